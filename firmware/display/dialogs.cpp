/*
 * Draws dialogs straight into the LCD frame buffer and, where an answer is needed, runs the key
 * loop that ends them. Message and progress boxes copy the frame onto the pop-up stack first and
 * copy it back on closing; a pop changes only the buffer, so update_display has to follow to show
 * it. Screen y grows upward, so text and list rows run from high y to low. The progress box and
 * the scroll list each keep their state in one shared object, filled by the open call that must
 * precede the updates or runs.
 */
#include "display/dialogs.h"

#include <cstring>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/preference_hooks.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/fonts.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"

// Nonzero: the help viewer puts the saved background back on leaving. Zero: it offers the Quit key
// as well and leaves its last page in the frame buffer.
uint16_t help_popup_mode = 1;
// Filled by open_scroll_list and read by run_scroll_list, so only the list opened last can be run.
scroll_list_state scroll_list = {};

namespace {

// ---------------------------------------------------------------- pop-up stack

constexpr uint32_t popup_depth = 4;
// Level n keeps its frame at index n - 1; each entry is a whole display frame.
uint8_t popup_frames[popup_depth][lcd_frame_bytes];
// May run past the depth: those levels keep and restore nothing.
uint32_t popup_level = 0;

// ---------------------------------------------------------------- texts

const lang_text keys_quit = {{"5=Quit"}};
const lang_text keys_no = {{"6=NO"}};
const lang_text keys_accept = {{"5=Accept", "5=OK"}};
const lang_text help_screen_tag = {{" HELP SCREEN"}};

// The \b characters stand in pairs around phrases. read_help_line copies them to the line like
// other characters and adds their char_width to the line's width.
const char safety_text_english[] =
    "\bWARNING!  \bImproper connection of this instrument could result in the loss of life, physical harm or a "
    "fire hazard.\n\nAlso, connection of this instrument must be performed in compliance with the \bNational "
    "Electrical Code\b (ANSI/NFPA 70-2005) or any other additional safety requirements applicable to your "
    "installation.\n\nInstallation, operation, and maintenance of this instrument must be performed only by "
    "qualified personnel.\n\nThe \bNational Electrical Code\b defines a qualified person as one familiar with "
    "the construction and operation of the equipment and the hazards involved.";
// One text a language; the translations repeat the English one.
const lang_text safety_text = {{safety_text_english}};

// ---------------------------------------------------------------- message box

constexpr uint32_t message_lines = 10;
// Counted in bytes, not characters. Wrapping starts once a line would reach 40 bytes, so at most
// 39 are stored and the terminator fits.
constexpr uint32_t message_line_chars = 40;
constexpr uint32_t message_wrap_width = 160;

// ---------------------------------------------------------------- progress box

struct progress_state_type {
    // Kept between calls with its clip window on the bar, so updates can paint only there.
    draw_context_type context;
    // Set while the box holds a pop-up level and a touch zone level; both are popped when it is
    // cleared.
    uint16_t open;
    uint16_t cancellable;
    uint32_t first;          // value at the bar's left end
    uint32_t last;           // value at its right end: the box closes at last - 1
    uint16_t counting_up;    // 0: the value given runs from last down to first
    uint32_t last_position;  // pixel column the bar was drawn to
    uint8_t bar_color;
};
progress_state_type progress = {};
uint16_t progress_hidden = 0;

// ---------------------------------------------------------------- help viewer

constexpr uint32_t help_lines_per_page = 23;
constexpr uint32_t help_line_chars = 256;
constexpr uint32_t help_pages = 20;

// The two extra bytes of text take the line feed added by a wrap and the terminating zero after
// 256 characters read.
struct help_line_type {
    char text[help_line_chars + 2];
    bool heading;
    bool end_of_text;
    bool end_of_page;
};

// Reads one line of a help text from p (advanced past it).
void read_help_line(const char*& p, uint32_t width_limit, bool headings, bool form_feed_ends_text,
                    help_line_type* line) {
    uint32_t n = 0, width = 0;
    int32_t last_blank = -1;
    const char* blank_at = nullptr;
    line->heading = false;
    line->end_of_text = false;
    line->end_of_page = false;
    // Bounds the characters read, dropped tabs included, so text cannot overflow even when
    // width_limit is never reached.
    for (uint32_t read = 0; read < help_line_chars; ++read) {
        char c = *p;
        // p stays on the terminating zero, so reading again gives an empty line with end_of_text
        // set.
        if (c == 0) {
            line->end_of_text = true;
            break;
        }
        ++p;
        // A tab is never stored. Anywhere in the line it marks a heading when headings are wanted,
        // otherwise it just disappears.
        if (c == '\t') {
            if (headings) line->heading = true;
            continue;
        }
        if (c == '\n') {
            line->text[n++] = c;
            break;
        }
        // The form feed is already consumed here, so the next page starts at the character behind
        // it.
        if (c == '\f') {
            if (form_feed_ends_text)
                line->end_of_text = true;
            else
                line->end_of_page = true;
            break;
        }
        if (c == ' ') {
            last_blank = static_cast<int32_t>(n);
            blank_at = p;
        }
        line->text[n++] = c;
        width += char_width(static_cast<uint8_t>(c), font_regular);
        // Tested after the character is stored. With a blank in the line, the text is cut there
        // and p goes back behind the blank: "ab cd" reaching the limit at "d" gives "ab" and a
        // line feed, and the next line starts at "c". Without a blank, the character that reached
        // the limit stays on this line.
        if (width >= width_limit) {
            if (last_blank >= 0) {
                n = static_cast<uint32_t>(last_blank);
                line->text[n++] = '\n';
                p = blank_at;
            } else {
                line->text[n++] = '\n';
            }
            break;
        }
    }
    line->text[n] = 0;
}

// Centres a glyph, the title and the small tag as one group: 12 pixels for the glyph plus both
// string widths. A group 200 pixels wide starts at x = (318 - 200) / 2 = 59.
void draw_help_heading(const char* text, draw_context_type* context) {
    char plain[help_line_chars + 2];
    size_t n = 0;
    // Stops at the line feed, which would otherwise move the cursor before the tag is drawn beside
    // the title.
    for (const char* q = text; *q != 0 && *q != '\n' && n < help_line_chars; ++q) plain[n++] = *q;
    plain[n] = 0;
    uint32_t w = string_width(plain, font_regular) + 12 + string_width(lang(help_screen_tag), font_small);
    uint32_t x = w < 318 ? (318 - w) / 2 : 0;
    uint32_t y = static_cast<uint32_t>(context->text_y > 8 ? context->text_y - 8 : 0);
    set_font(font_large, context);
    draw_char_at(x, y, 1, context);
    uint32_t base = y + 4;
    set_font(font_regular, context);
    move_text_cursor(x + 12, y + 6, context);
    draw_string(plain, context);
    set_font(font_small, context);
    draw_string(lang(help_screen_tag), context);
    // The cursor now stands behind the tag; the bar on the right is drawn from there to the screen
    // edge.
    uint32_t end = static_cast<uint32_t>(context->text_x);
    if (x >= 2) draw_line(0, base, x - 2, base, line_dotted, context);
    if (end < 319) highlight_rect(end, base, 319, base + 11, context);
    set_font(font_regular, context);
    // Body text goes on 12 rows below the heading. From a cursor at 224, y is 216 and the next
    // line is at 204.
    move_text_cursor(0, y >= 12 ? y - 12 : 0, context);
}

// Draws one page from start; answers where the drawing stopped and whether
// the text ended on it.
const char* draw_help_page(const char* start, bool* last_page, draw_context_type* context) {
    clear_display(context);
    set_font(font_regular, context);
    move_text_cursor(0, 224, context);
    const char* p = start;
    *last_page = false;
    help_line_type line;
    for (uint32_t i = 0; i < help_lines_per_page; ++i) {
        read_help_line(p, 318, true, false, &line);
        if (line.heading)
            draw_help_heading(line.text, context);
        else
            draw_string(line.text, context);
        // Tested after drawing, because the line that ends the text can still hold characters.
        if (line.end_of_text) {
            *last_page = true;
            break;
        }
        if (line.end_of_page) break;
    }
    // Where the next page starts, whether the page ended by line count or by a form feed.
    return p;
}

// ---------------------------------------------------------------- scroll list

uint32_t scroll_first_limit() { return scroll_list.count > scroll_list.rows ? scroll_list.count - scroll_list.rows : 0; }

}  // namespace

void push_popup_background() {
    // The level is counted even when no frame can be kept, so that pushes and pops stay paired:
    // after five pushes the first pop copies nothing and the second restores the fourth frame.
    if (popup_level < popup_depth) std::memcpy(popup_frames[popup_level], lcd_frame_buffer, lcd_frame_bytes);
    ++popup_level;
}

void pop_popup_background() {
    // An unmatched pop is ignored; the unsigned level would otherwise wrap.
    if (popup_level == 0) return;
    --popup_level;
    if (popup_level < popup_depth) std::memcpy(lcd_frame_buffer, popup_frames[popup_level], lcd_frame_bytes);
}

void restore_popup_top() {
    // Beyond the depth the top level has no frame of its own, and copying the fourth one would
    // show the wrong screen.
    if (popup_level > 0 && popup_level <= popup_depth)
        std::memcpy(lcd_frame_buffer, popup_frames[popup_level - 1], lcd_frame_bytes);
}

void renew_popup_top() {
    if (popup_level > 0 && popup_level <= popup_depth)
        std::memcpy(popup_frames[popup_level - 1], lcd_frame_buffer, lcd_frame_bytes);
}

void drop_popup_background() {
    if (popup_level > 0) --popup_level;
}

uint32_t popup_stack_level() { return popup_level; }

// ---------------------------------------------------------------- message box

void layout_message_box(const char* text, uint32_t, const char* keys) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_font(font_bold, &context);

    char lines[message_lines][message_line_chars + 1];
    uint32_t count = 0;
    uint32_t widest = 0;
    const char* p = text ? text : "";
    bool text_ended = false;
    // Text beyond ten lines is not drawn. Each pass cuts one line from p and moves p to the start
    // of the next.
    for (uint32_t i = 0; i < message_lines && !text_ended; ++i) {
        uint32_t n = 0, width = 0;
        int32_t last_blank = -1;
        for (;;) {
            char c = p[n];
            if (c == 0) {
                text_ended = true;
                std::memcpy(lines[i], p, n);
                lines[i][n] = 0;
                break;
            }
            if (c == '\n') {
                std::memcpy(lines[i], p, n);
                lines[i][n] = 0;
                p += n + 1;
                break;
            }
            // Noted before the width test, so a blank that itself reaches the limit ends the line.
            if (c == ' ') last_blank = static_cast<int32_t>(n);
            // A double-byte pair is one step: no line ends inside it.
            const uint32_t bytes = text_char_bytes(p + n);
            for (uint32_t k = 0; k < bytes; ++k) width += char_width(static_cast<uint8_t>(p[n + k]), font_bold);
            // Counts the character that reaches the limit too, so the box can come out wider than
            // the wrapped lines.
            if (width > widest) widest = width;
            if (width >= message_wrap_width || n + bytes >= message_line_chars) {
                if (last_blank >= 0) {
                    std::memcpy(lines[i], p, static_cast<size_t>(last_blank));
                    lines[i][last_blank] = 0;
                    // Skips the blank, so the next line does not begin with it.
                    p += last_blank + 1;
                } else {
                    // A word longer than the line is cut at the limit.
                    uint32_t take = n > 0 ? n : bytes;
                    // Takes at least one whole character, which keeps p moving even when the first
                    // one reaches the limit.
                    std::memcpy(lines[i], p, take);
                    lines[i][take] = 0;
                    p += take;
                }
                // A text that ends exactly at a wrap gets no empty line after it.
                if (*p == 0) text_ended = true;
                break;
            }
            n += bytes;
        }
        ++count;
    }

    uint32_t w = widest + 24;
    if (w < 118) w = 118;
    if (w > 318) w = 318;
    // Three lines give h = 36 + 54 = 90, so the box runs from y = 75 to 165. Ten lines give 216,
    // which still fits the 240 rows.
    uint32_t h = 36 + 18 * count;
    uint32_t x1 = (320 - w) / 2, x2 = x1 + w;
    uint32_t y1 = (240 - h) / 2, y2 = y1 + h;
    set_draw_color(color_white, &context);
    draw_round_box(x1, y1, x2, y2, 1, &context);
    draw_round_frame(x1, y1, x2, y2, 2, 0, &context);
    set_draw_color(color_ink, &context);

    bool has_keys = keys != nullptr && keys[0] != 0;
    // The height is the same with or without keys; without them the text starts 9 rows lower to
    // fill the key strip.
    uint32_t y = has_keys ? y2 - 18 : y2 - 27;
    uint32_t step = is_double_byte_language() ? 17 : 13;
    for (uint32_t i = 0; i < count; ++i) {
        draw_string_between(x1, x2, y, lines[i], &context);
        y -= step;
    }

    if (has_keys) {
        // Keys split at ","; one of 10 or more characters is shown and ends the list.
        const char* starts[8];
        uint32_t n = 0;
        const char* k = keys;
        while (*k != 0 && n < 8) {
            starts[n++] = k;
            uint32_t length = 0;
            while (k[length] != 0 && k[length] != ',') ++length;
            if (length >= 10 || k[length] == 0) break;
            k += length + 1;
        }
        // Each key gets a 53-pixel slot and the row is centred: two keys in a box 118 wide start 6
        // pixels from its left edge. A row wider than the box starts at that edge.
        uint32_t x = x1 + (w > 53 * n ? (w - 53 * n) / 2 : 0);
        for (uint32_t i = 0; i < n; ++i, x += 53) draw_softkey_at(x, y1 + 4, starts[i]);
    }
    update_display(&context);
}

uint8_t message_box(const char* text, const char* keys) {
    push_popup_background();
    push_touch_zones();
    // Must come before the layout draws the keys, so that the covered screen's zones are gone and
    // the box's own stay.
    clear_touch_zones();
    layout_message_box(text, 120, keys);
    uint8_t key = wait_for_key();
    pop_touch_zones();
    close_message();
    return key;
}

void show_message(const char* text) {
    // Takes a pop-up level that close_message has to give back. Touch zones are left alone, since
    // this box has no keys.
    push_popup_background();
    layout_message_box(text, 120, "");
}

void show_message_width(const char* text, uint32_t) { show_message(text); }

uint8_t show_message_wait(const char* text) {
    show_message(text);
    for (uint32_t i = 0; i < 4094; ++i) {
        uint8_t key = wait_key();
        if (key != 0) return key;
    }
    return 0;
}

void close_message() {
    // With an empty stack nothing is copied and the call merely refreshes the display.
    pop_popup_background();
    draw_context_type context;
    init_draw_context(context_display, &context);
    update_display(&context);
}

// ---------------------------------------------------------------- progress box

uint16_t set_progress_dialogs_hidden(uint16_t hidden) {
    // Returned so that nested users can put back the setting they found.
    const uint16_t was = progress_hidden;
    progress_hidden = hidden;
    return was;
}

void open_progress_dialog(uint32_t first, uint32_t last, const char* title, uint16_t cancellable,
                          uint16_t counting_up) {
    if (progress_hidden) return;
    // There is a single state object, so the older box must pop its frame and zones before this
    // one pushes.
    if (progress.open) close_progress_dialog();
    draw_context_type* context = &progress.context;
    init_draw_context(context_display, context);
    set_font(font_bold, context);
    push_popup_background();
    push_touch_zones();
    uint32_t bottom = cancellable ? 84 : 93;
    uint32_t w = string_width(title ? title : "", font_bold);
    // Titles wider than 154 pixels widen the box equally on both sides: 300 pixels give g = 73 and
    // a box from x = 10 to 310. The cap of 80 keeps it within 3 to 317.
    uint32_t g = w < 155 ? 0 : (w - 154) / 2;
    if (g > 80) g = 80;
    uint32_t top = is_double_byte_language() ? 147 : 143;
    set_draw_color(color_white, context);
    draw_round_box(83 - g, bottom, 237 + g, top, 1, context);
    draw_round_frame(83 - g, bottom, 237 + g, top, 2, 0, context);
    set_draw_color(color_ink, context);
    draw_string_centered(is_double_byte_language() ? 131 : 130, title ? title : "", context);
    draw_rect(93, 118, 227, 127, line_solid, context);
    if (cancellable) draw_softkey_at(136, bottom + 4, lang(keys_cancel));
    // Set only after frame, title and key are drawn, as they lie outside this window.
    set_clip_window(93, 118, 227, 127, context);
    progress.open = 1;
    progress.cancellable = cancellable;
    progress.first = first;
    progress.last = last;
    progress.counting_up = counting_up;
    // Below the bar's first column, 93, so the first update that does not close the box draws.
    progress.last_position = 0;
    progress.bar_color = theme_color();
    update_display(context);
}

uint8_t update_progress_dialog(uint32_t value) {
    if (progress_hidden || !progress.open) return 0;
    draw_context_type* context = &progress.context;
    // Turns a falling value into a rising one: with last = 100, a value of 70 becomes 30. A value
    // above last wraps to a huge number and closes the box below.
    if (progress.counting_up == 0) value = progress.last - value;
    // Zero is tested first because last - 1 would wrap and the box would hardly ever close.
    if (progress.last == 0 || value >= progress.last - 1) {
        pop_popup_background();
        pop_touch_zones();
        progress.open = 0;
        return 0;
    }
    // At least 1, so an empty or reversed range does not divide by zero.
    uint32_t span = progress.last > progress.first ? progress.last - progress.first : 1;
    uint32_t offset = value > progress.first ? value - progress.first : 0;
    // The 64-bit product cannot overflow for large ranges. With first 0, last 200 and value 50, p
    // = 93 + 50 * 134 / 200 = 126.
    uint32_t p = 93 + static_cast<uint32_t>(static_cast<uint64_t>(offset) * (227 - 93) / span);
    if (p > progress.last_position) {
        // Asks for three more columns before the next redraw, one stripe's step: after p = 126 the
        // bar is redrawn from p = 129 on.
        progress.last_position = p + 2;
        if (p > 225) p = 225;
        set_draw_color(progress.bar_color, context);
        // Redraws all stripes from the left, one every three columns; for p = 126 they start at
        // 95, 98 and so on up to 125.
        for (uint32_t x = 95; x <= p; x += 3) fill_rect(x, 120, x + 1 > 225 ? 225 : x + 1, 125, context);
        update_display(context);
        if (progress.cancellable) return touch_to_key(poll_touch_word());
        return 0;
    }
    filter_key(0, 0);
    return 0;
}

void close_progress_dialog() {
    // An update that reached the end has already popped both stacks; the flag prevents a second
    // pop that would take an outer box's levels.
    if (progress_hidden || !progress.open) return;
    progress.open = 0;
    pop_popup_background();
    update_display(&progress.context);
    pop_touch_zones();
}

// ---------------------------------------------------------------- help viewer

void set_help_popup_mode(uint16_t value) { help_popup_mode = value; }
void help_background_reset() {}

uint8_t show_help_screen(const char* text) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    save_help_background();
    // The page keys come and go with the pages; the caller's zones are
    // given back as they were.
    uint32_t zones_before = touch_zone_table.count;
    // Page lengths depend on wrapping and form feeds, so going back needs the recorded start of
    // each page.
    const char* page_starts[help_pages];
    uint32_t page = 0;
    page_starts[0] = text ? text : "";
    bool more_pages = true;
    for (;;) {
        // Drops the keys of the page shown before, which would otherwise pile up with each redraw.
        touch_zone_table.count = zones_before;
        bool last_page = false;
        const char* next = draw_help_page(page_starts[page], &last_page, &context);
        // A text that fits one page shows no page keys and ignores keys 3 and 4.
        if (last_page && page == 0) more_pages = false;
        if (more_pages) {
            if (page > 0) draw_softkeys("3=\x18\x18");
            if (!last_page) draw_softkeys("4=\x19\x19");
        }
        if (help_popup_mode == 0) draw_softkeys(lang(keys_quit));
        draw_softkeys(lang(keys_ok));
        update_display(&context);
        for (;;) {
            uint8_t key = wait_key();
            if (key == 3 && more_pages && page > 0) {
                --page;
                break;
            }
            if (key == 4 && more_pages && !last_page) {
                // In the twentieth slot the page number stays and the start is overwritten:
                // reading forward goes on, while key 3 leads to the nineteenth page.
                if (page + 1 < help_pages) ++page;
                page_starts[page] = next;
                break;
            }
            if (key == 5 || key == 6) {
                // The background must be back in the buffer before update_display shows it.
                if (help_popup_mode) restore_help_background();
                touch_zone_table.count = zones_before;
                update_display(&context);
                return key;
            }
        }
    }
}

void layout_help_text(uint32_t x_left, uint32_t, uint32_t x_right, uint32_t y_top, const char* text) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    // Saved here but not put back; this function returns with the text still drawn.
    save_help_background();
    set_font(font_regular, &context);
    move_text_cursor(x_left, y_top, &context);
    // Guards the unsigned subtraction: reversed edges would otherwise give a huge limit and no
    // wrapping.
    uint32_t limit = x_right > x_left ? x_right - x_left : 1;
    const char* p = text ? text : "";
    help_line_type line;
    // The taller double-byte lines take more rows: a blank line between
    // paragraphs takes two, so that the text stays in its box.
    const int32_t gap = is_double_byte_language() ? text_line_height(&context) : 0;
    for (uint32_t i = 0; i < help_lines_per_page; ++i) {
        // Here a form feed ends the text, since there are no further pages, and tabs are dropped
        // without making headings.
        read_help_line(p, limit, false, true, &line);
        draw_string(line.text, &context);
        // Adding raises the cursor, taking back one line height after an empty line.
        if (gap != 0 && line.text[0] == '\n') set_text_y(static_cast<uint32_t>(context.text_y + gap), &context);
        if (line.end_of_text) break;
    }
    update_display(&context);
}

// ---------------------------------------------------------------- safety warning

uint8_t show_safety_warning() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    // The zones are not pushed first and the covered frame is not restored, so the caller has to
    // set up its own screen again afterwards.
    clear_touch_zones();
    bool wide = is_double_byte_language() != 0;
    uint32_t x1 = wide ? 6 : 18, x2 = wide ? 314 : 302, y1 = 9, y2 = 231;
    set_draw_color(color_white, &context);
    draw_round_box(x1, y1, x2, y2, 1, &context);
    set_draw_color(color_ink, &context);
    draw_round_box(x1, y1, x2, y2, 0, &context);
    // Starts 27 rows above the box's lower edge, leaving a strip for the accept key.
    draw_rect(x1 + 12, y1 + 27, x2 - 12, y2 - 9, line_solid, &context);
    // The first line's glyphs clear the frame's top: the 16-row ones
    // reach two rows higher than the 13-row ones.
    set_font(font_regular, &context);
    const uint32_t top = y2 - 22 - (text_line_height(&context) > 13 ? 3 : 0);
    layout_help_text(x1 + 18, 0, x2 - 18, top, lang(safety_text));
    draw_softkey_at(x2 - 66, y1 + 5, lang(keys_accept));
    update_display(&context);
    while (wait_key() != 5) {
    }
    return 5;
}

// The same text in the paged viewer, which key 6 leaves as well as key 5.
uint8_t show_safety_help() { return show_help_screen(lang(safety_text)); }

// ---------------------------------------------------------------- yes / no page

uint8_t ask_yes_no_page(const char* text, uint32_t, uint16_t quit) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_display(&context);
    // The previous screen and its zones are not given back; the caller draws anew after the
    // answer.
    clear_touch_zones();
    set_font(font_bold, &context);
    draw_text_screen(text, &context);
    draw_softkeys(lang(keys_no));
    draw_softkeys(lang(keys_yes));
    if (quit) draw_softkeys(lang(keys_quit));
    update_display(&context);
    for (;;) {
        uint8_t key = wait_key();
        // All three are accepted whatever the quit flag says; the caller tells them apart.
        if (key == 1 || key == 5 || key == 6) return key;
    }
}

// ---------------------------------------------------------------- scroll list

void open_scroll_list(uint32_t count, uint32_t, const char* title, uint16_t selectable, uint32_t rows_per_page,
                      draw_context_type* context) {
    clear_display(context);
    clear_touch_zones();
    set_font(font_bold, context);
    // The arrow buttons at the ends of the bar; run_scroll_list takes keys 8 and 9 as one item up
    // and one item down.
    draw_button(8, 280, 200, 20, 20, context);
    draw_button(9, 280, 30, 20, 20, context);
    set_font(font_bold, context);
    set_draw_color(color_ink, context);
    draw_char_at(287, 205, 24, context);
    draw_char_at(287, 35, 25, context);
    draw_string_centered(227, title ? title : "", context);
    draw_softkeys(selectable ? lang(keys_ok_cancel) : lang(keys_exit));
    set_draw_color(color_grey, context);
    draw_rect(3, 30, 277, 219, line_solid, context);
    draw_rect(280, 51, 299, 198, line_solid, context);
    set_draw_color(color_ink, context);
    // Zero would divide by zero in the row height below.
    if (rows_per_page == 0) rows_per_page = 1;
    scroll_list.count = count;
    scroll_list.rows = rows_per_page;
    // The list frame is 219 - 30 = 189 rows high; nine items a page get 21 rows each.
    scroll_list.row_height = 189 / rows_per_page;
    scroll_list.selectable = selectable;
    scroll_list.scroll_bar = count > rows_per_page ? 1 : 0;
}

// Handles one touch per call: the caller draws the visible rows, calls this, then redraws from the
// new first item. The result is 1 in every case, so the outcome is read from key.
uint16_t run_scroll_list(uint32_t* first_visible, uint32_t* selected, uint8_t* key, draw_context_type* context) {
    uint32_t first = *first_visible;
    uint32_t selection = *selected;
    uint32_t rows = scroll_list.rows ? scroll_list.rows : 1;
    uint32_t rh = scroll_list.row_height;
    if (first > scroll_first_limit()) first = scroll_first_limit();

    if (scroll_list.selectable && selection >= first && selection < first + rows) {
        // Same row position the caller draws at: with rh = 21, first = 10 and selection = 12, y =
        // 222 - 63 = 159. The tint comes after the text and is meant for white pixels.
        uint32_t y = 222 - rh * (selection - first + 1);
        set_draw_color(skin_accent_color(), context);
        tint_white_pixels(3, y - 3, 277, y + 12, context);
        set_draw_color(theme_color(), context);
        draw_rect(3, y - 3, 277, y + 12, line_solid, context);
        set_draw_color(color_ink, context);
    }
    // The bar maps item positions 0..count onto rows 51..168 (the thumb's
    // bottom), first item at the top.
    uint32_t count = scroll_list.count ? scroll_list.count : 1;
    if (scroll_list.scroll_bar) {
        // With 50 items, first = 0 puts the thumb at 168 and first = 40 puts it at 51 + 10 * 117 /
        // 50 = 74.
        uint32_t thumb = 51 + (scroll_list.count - first) * (198 - 51 - 30) / count;
        draw_round_button(280, thumb, 20, 30, context);
    }
    update_display(context);
    uint32_t word;
    do {
        observe_step("poll_touch_word");
        word = poll_touch_word();
    } while (word == 0);
    uint8_t k = touch_to_key(word);
    uint32_t x = word & 0xFFFFu;
    // The word holds x in its low 16 bits and y in the next 15; the top bit is masked off.
    uint32_t y = (word >> 16) & 0x7FFFu;
    if (k == 8) {
        if (first > 0) --first;
    } else if (k == 9) {
        // Stops once the last item is on the page, the same limit as scroll_first_limit.
        if (first + rows < scroll_list.count) ++first;
    } else if (k != 5 && k != 6) {
        uint32_t list_bottom = 222 - rh * rows;
        if (x < 256 && y >= list_bottom && rh > 0) {
            // r counts rows from the bottom, so it is turned round for the item. With rh = 21 and
            // nine rows, y = 180 gives r = (180 - 33) / 21 = 7, the second visible item. Touches
            // below the end of a short list select nothing.
            uint32_t r = (y - list_bottom) / rh;
            if (r < rows && first + (rows - r - 1) < scroll_list.count) selection = rows - r - 1 + first;
        } else if (x > 280 && y >= 51 && y <= 199 && scroll_list.scroll_bar) {
            // Reverses the thumb's mapping: with 50 items, y = 110 gives position 25 and first =
            // 25. Touches above 168 pass the count and are capped, or the subtraction would wrap.
            uint32_t position = (y - 51) * count / (198 - 51 - 30);
            if (position > scroll_list.count) position = scroll_list.count;
            first = scroll_list.count - position;
            if (first > scroll_first_limit()) first = scroll_first_limit();
        }
    }
    *first_visible = first;
    *selected = selection;
    *key = k;
    return 1;
}
