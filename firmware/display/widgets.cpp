/*
 * Draws titles, menus, wrapped text, buttons, fields and tabs through the display primitives and
 * registers touch zones for the parts that answer to a key. Rows count upward from the bottom of
 * the screen, so a larger y is higher. Text is first copied into bounded buffers by copy_until_bar
 * or wrap_text_lines, then measured and drawn. Most functions draw into the caller's context, but
 * draw_menu and draw_tab_strip set up their own and end with update_display. Button faces and
 * wrapped lines are built in static buffers that the next call overwrites, so these functions must
 * not run concurrently.
 */
#include "display/widgets.h"

#include <cstring>

#include "base/draw_context.h"
#include "display/artwork.h"
#include "display/draw_marks.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/text.h"
#include "display/touch_keys.h"

namespace {

// The character limits leave out the terminator, so buffers sized by them add one byte.
constexpr uint32_t title_chars = 53;
constexpr uint32_t menu_lines = 12;
constexpr uint32_t menu_line_chars = 53;
constexpr uint32_t tab_label_chars = 30;
constexpr uint32_t tab_count_limit = 20;

// Button-face scratch images, row 0 at the bottom.
uint8_t button_face[60 * 60];
uint8_t large_button_face[120 * 120];

// Text up to the first "|" (or the end), at most limit characters.
void copy_until_bar(const char* text, char* out, uint32_t limit) {
    // A null text leaves n at 0, so out becomes an empty string and the caller can measure and
    // draw it as usual.
    uint32_t n = 0;
    if (text != nullptr) {
        const char* bar = find_text_mark(text, limit, '|');
        // The cut goes through whole_char_bytes so that a limit falling inside a double-byte pair
        // does not leave half a character. The buffer needs limit + 1 bytes, for the terminator.
        n = whole_char_bytes(text, bar != nullptr ? static_cast<uint32_t>(bar - text) : limit);
        std::memcpy(out, text, n);
    }
    out[n] = 0;
}

// Needed before a signed position is cast to uint32_t: -4 would otherwise become a huge
// coordinate. Only the lower side is limited.
int32_t clamp_to_screen(int32_t v) { return v < 0 ? 0 : v; }

// A menu's second column: its buttons start here.
constexpr uint32_t second_column_x = 170;

// Breaks a one-line label at its last blank whose first part fits in
// width pixels (in font 5), the second line indented by one blank; false
// when no blank gives such a break.
bool split_label(char* label, uint32_t* length, uint32_t width) {
    // -1 means no blank found yet. Later fitting blanks replace earlier ones, so the first line
    // ends up as long as the width allows.
    int32_t best = -1;
    for (uint32_t k = 0; k < *length; ++k) {
        if (label[k] != ' ') continue;
        // The label is cut at this blank for the measurement only; the blank is put back straight
        // after.
        label[k] = 0;
        if (string_width(label, font_bold) <= width) best = static_cast<int32_t>(k);
        label[k] = ' ';
    }
    // A blank at index 0 would give an empty first line, so it counts as no break. The second test
    // keeps the label, one character longer, inside the 2 * menu_line_chars + 1 bytes that
    // draw_menu provides.
    if (best <= 0 || *length + 1 > 2 * menu_line_chars) return false;
    // Makes room for one extra character. In "Open valve" the blank is at 4 and the length is 10:
    // 6 bytes, "valve" and its terminator, move from 5 to 6, giving "Open\n valve" with length 11.
    std::memmove(label + best + 2, label + best + 1, *length - static_cast<uint32_t>(best));
    label[best] = '\n';
    label[best + 1] = ' ';
    ++*length;
    label[*length] = 0;
    return true;
}

// Builds a w x h face from the skin's 10-pixel borders: skin columns 0 to 9 form the left side, 43
// to 52 the right, skin rows 0 to 9 the bottom and 10 to 19 the top. What lies between is
// stretched. The buffer is side x side, and the part outside the face stays white.
void build_face(uint8_t* face, uint32_t side, uint32_t w, uint32_t h) {
    std::memset(face, color_white, static_cast<size_t>(side) * side);
    const uint8_t* s = softkey_skin;
    // Gives null for a pixel outside the face, so the border loops can run their full 10 pixels
    // even when the face is smaller than that.
    auto b = [&](int32_t row, int32_t col) -> uint8_t* {
        if (row < 0 || col < 0 || row >= static_cast<int32_t>(h) || col >= static_cast<int32_t>(w)) return nullptr;
        return face + static_cast<size_t>(row) * side + static_cast<size_t>(col);
    };
    auto skin = [&](uint32_t row, uint32_t col) { return s[row * softkey_width + col]; };
    int32_t W = static_cast<int32_t>(w), H = static_cast<int32_t>(h);
    // Edges first, so that corners win where a small face makes them meet.
    for (int32_t row = 10; row <= H - 11; ++row)
        for (int32_t c = 0; c < 10; ++c) {
            // Skin row 10 is repeated up the straight part of both sides. The row loop is empty
            // for faces of 20 rows or fewer, where the corners cover the whole height.
            if (uint8_t* p = b(row, c)) *p = skin(10, static_cast<uint32_t>(c));
            if (uint8_t* p = b(row, W - 10 + c)) *p = skin(10, static_cast<uint32_t>(43 + c));
        }
    for (int32_t r = 0; r < 10; ++r)
        for (int32_t c = 0; c < 10; ++c) {
            if (uint8_t* p = b(r, c)) *p = skin(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
            if (uint8_t* p = b(H - 10 + r, c)) *p = skin(static_cast<uint32_t>(10 + r), static_cast<uint32_t>(c));
            if (uint8_t* p = b(r, W - 10 + c)) *p = skin(static_cast<uint32_t>(r), static_cast<uint32_t>(43 + c));
            if (uint8_t* p = b(H - 10 + r, W - 10 + c))
                *p = skin(static_cast<uint32_t>(10 + r), static_cast<uint32_t>(43 + c));
        }
    // Must follow the corners and edges, because each row's middle is filled with the pixel
    // already placed in column 9. A face 24 wide fills columns 10 to 13 this way.
    for (int32_t row = 0; row < H; ++row) {
        uint8_t* edge = b(row, 9);
        if (edge == nullptr) continue;
        // No null test is needed here: the row is below H and c stays below W - 10.
        for (int32_t c = 10; c <= W - 11; ++c) *b(row, c) = *edge;
    }
}

void face_button(uint8_t* face, uint32_t side, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                 draw_context_type* context) {
    // A larger face would overrun the scratch buffer. Only the drawing is skipped; draw_button and
    // draw_large_button still register their touch zone.
    if (w > side || h > side) return;
    build_face(face, side, w, h);
    draw_image_transparent(x, y, side, side, face, context);
    mark_box(context, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w - 1),
             static_cast<int32_t>(y + h - 1), box_button);
}

// Leaves the given font selected, so a caller that needs its own font afterwards has to set it
// again.
void draw_glyph(uint32_t x, uint32_t y, int32_t font, uint8_t glyph, draw_context_type* context) {
    set_font(font, context);
    draw_char_at(x, y, glyph, context);
}

}  // namespace

// Each pass of the outer loop measures one line from p, copies take characters and moves on by
// take + skip. Null gives no lines, an empty text gives one empty line, and text beyond max_lines
// is dropped. With break_on_reach a line whose width equals the limit is already full; without it,
// that line still fits.
uint32_t wrap_text_lines(const char* text, uint32_t width_limit, bool break_on_reach,
                         char (*lines)[wrap_line_chars + 1], uint32_t max_lines) {
    uint32_t count = 0;
    const char* p = text;
    if (p == nullptr) return 0;
    while (count < max_lines) {
        uint32_t n = 0, width = 0;
        int32_t last_blank = -1;
        uint32_t take = 0;      // characters of the line
        uint32_t skip = 0;      // characters consumed after them
        bool end = false;
        for (;;) {
            char c = p[n];
            if (c == 0) {
                take = n;
                end = true;
                break;
            }
            if (c == '\n') {
                take = n;
                skip = 1;
                break;
            }
            // Noted before the width test, so a blank that itself passes the limit still ends the
            // line and the word in front of it stays whole.
            if (c == ' ') last_blank = static_cast<int32_t>(n);
            // A double-byte pair is measured and kept whole: a line never
            // ends between its lead and its trail.
            const uint32_t bytes = text_char_bytes(p + n);
            for (uint32_t k = 0; k < bytes; ++k) width += char_width(static_cast<uint8_t>(p[n + k]), font_bold);
            bool full = break_on_reach ? width >= width_limit : width > width_limit;
            // The character count also ends a line, which keeps narrow glyphs under a wide limit
            // from overrunning lines[count].
            if (full || n + bytes > wrap_line_chars) {
                if (last_blank >= 0) {
                    take = static_cast<uint32_t>(last_blank);
                    // The blank at the break is consumed, so the next line starts with the
                    // following character.
                    skip = 1;
                } else {
                    // A word longer than the line is cut where it reaches
                    // the limit rather than blanking the text.
                    take = n > 0 ? n : bytes;
                }
                break;
            }
            n += bytes;
        }
        std::memcpy(lines[count], p, take);
        lines[count][take] = 0;
        ++count;
        p += take + skip;
        // Stopping here as well as at the terminator means that a newline ending the text adds no
        // empty line: "A\n" gives one line, while "A\n\nB" gives three.
        if (end || *p == 0) break;
    }
    return count;
}

void draw_screen_title(const char* title, draw_context_type* context) {
    char text[title_chars + 1];
    copy_until_bar(title, text, title_chars);
    // The font is saved and restored for the caller. The draw colour is not saved: it is left at
    // color_ink.
    int32_t font = context->font;
    uint32_t w = string_width(text, font_bold);
    bool wide = is_double_byte_language() != 0;
    if (wide) w += 12;
    set_draw_color(color_dark_grey, context);
    // The double-byte glyphs, up to 16 rows, take a body of 20 rows: a
    // row clear of their ink above and below.
    uint32_t body_bottom = wide ? 220 : 227;
    const uint32_t body_top = wide ? 239 : 238;
    fill_rect(0, body_bottom, w + 6, body_top, context);
    mark_box(context, 0, static_cast<int32_t>(body_bottom), static_cast<int32_t>(w + 6),
             static_cast<int32_t>(body_top), box_tab);
    // The taller double-byte body moves everything to its right by 12 pixels, and this block fills
    // the lower part beside the end glyph. The dotted line then starts at w + 28 instead of w +
    // 18.
    if (wide) fill_rect(w + 18, 220, w + 28, 227, context);
    draw_glyph(w + 6, 223, font_large, 0, context);
    uint32_t dots_from = wide ? w + 28 : w + 18;
    // A long title can leave no room before the right edge at 319; the line is then left out.
    if (dots_from < 319) draw_line(dots_from, body_bottom, 319, body_bottom, line_dotted, context);
    set_draw_color(color_white, context);
    set_font(font_regular, context);
    move_text_cursor(6, wide ? 224 : 229, context);
    draw_string(text, context);
    set_draw_color(color_ink, context);
    set_font(font, context);
}

// The tab hangs below y: for y = 100 it covers rows 80 to 91, or 80 to 99 in a double-byte
// language. The coordinates are unsigned, so y must be at least 20.
void draw_tab_title(uint32_t x, uint32_t y, const char* text, draw_context_type* context) {
    char label[title_chars + 1];
    copy_until_bar(text, label, title_chars);
    // Measured in the font it is drawn in, whatever the caller's font is.
    uint32_t w = string_width(label, font_bold);
    bool wide = is_double_byte_language() != 0;
    int32_t font = context->font;
    set_draw_color(color_dark_grey, context);
    // The double-byte glyphs take a taller tab, a row clear of them above.
    const uint32_t top = wide ? y - 1 : y - 9;
    fill_rect(x, y - 20, x + w + 18, top, context);
    mark_box(context, static_cast<int32_t>(x), static_cast<int32_t>(y) - 20, static_cast<int32_t>(x + w + 18),
             static_cast<int32_t>(top), box_tab);
    set_draw_color(color_white, context);
    set_font(font_bold, context);
    move_text_cursor(x + 12, wide ? y - 16 : y - 18, context);
    draw_string(label, context);
    set_draw_color(color_ink, context);
    set_font(font, context);
}

void draw_text_screen(const char* text, draw_context_type* context) {
    draw_screen_title(text, context);
    // The title is cut at 53 characters, but the bar is looked for in the first 106, so an
    // overlong title still has its body drawn. Without a bar the text is only a title.
    const char* bar = find_text_mark(text, 106, '|');
    if (bar == nullptr) return;
    const char* body = bar + 1;
    // Kept between calls only as storage; each call refills the lines it draws.
    static char lines[wrap_max_lines][wrap_line_chars + 1];
    uint32_t count = wrap_text_lines(body, 317, false, lines, wrap_max_lines);
    set_font(font_regular, context);
    move_text_cursor(0, 204, context);
    for (uint32_t i = 0; i < count; ++i) {
        draw_string(lines[i], context);
        put_char('\n', context);
    }
}

void draw_wrapped_text(uint32_t x1, uint32_t x2, uint32_t y, const char* text, draw_context_type* context) {
    static char lines[wrap_max_lines][wrap_line_chars + 1];
    // An x2 at or left of x1 gives a limit of 0 instead of a wrapped difference. Every character
    // is then full at once, so each line holds a single character, or nothing for a blank.
    uint32_t limit = x2 > x1 ? x2 - x1 : 0;
    // Widths are measured in font 5, but the lines are drawn in whatever font and colour the
    // caller has set.
    uint32_t count = wrap_text_lines(text, limit, true, lines, wrap_max_lines);
    move_text_cursor(x1, y, context);
    for (uint32_t i = 0; i < count; ++i) {
        draw_string(lines[i], context);
        put_char('\n', context);
    }
}

namespace {

// The width of a text as put_char draws it from font 0: each bold toggle
// switches between fonts 0 and 5 and takes no room itself.
uint32_t styled_string_width(const char* text) {
    // The count starts in the regular font because draw_menu selects that font before drawing the
    // title. The two must stay in step, or the title body no longer matches its text.
    uint32_t total = 0;
    int32_t font = font_regular;
    for (uint32_t i = 0; text[i] != 0 && text[i] != text_newline; ++i) {
        if (text[i] == text_bold_toggle) {
            font = font == font_regular ? font_bold : font_regular;
            continue;
        }
        total += char_width(static_cast<uint8_t>(text[i]), font);
    }
    return total;
}

}  // namespace

void draw_menu(const char* menu_string) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    bool wide = is_double_byte_language() != 0;

    char title[title_chars + 1];
    copy_until_bar(menu_string, title, title_chars);
    set_draw_color(color_dark_grey, &context);
    draw_glyph(1, 223, font_large, 1, &context);
    // The text starts at x = 13, so this is the column just after it, where the body ends and the
    // closing glyph begins.
    uint32_t end = 13 + styled_string_width(title);
    uint32_t body_bottom = 227;
    if (wide) {
        end += 12;
        body_bottom = 221;
        fill_rect(end, 221, end + 10, 227, &context);
    }
    fill_rect(12, body_bottom, end, 238, &context);
    draw_glyph(end, 223, font_large, 0, &context);
    if (end + 12 < 319) draw_line(end + 12, body_bottom, 319, body_bottom, line_dotted, &context);
    fill_rect(1, 155, 12, 226, &context);
    draw_glyph(1, 143, font_large, 2, &context);
    set_draw_color(color_white, &context);
    set_font(font_regular, &context);
    move_text_cursor(13, wide ? 224 : 229, &context);
    draw_string(title, &context);
    set_draw_color(color_ink, &context);
    set_font(font_bold, &context);

    const char* p = menu_string;
    if (p == nullptr) return;
    while (*p != 0 && *p != '|') p += text_char_bytes(p);
    // The title was skipped a whole character at a time, so a trail byte with the value of "|"
    // does not end it early. The bar itself is passed here.
    if (*p == '|') ++p;

    bool has_second_column = false;
    // The whole menu is searched beforehand, because a first-column label must know about a second
    // column that appears only later in the string.
    for (const char* q = p; *q != 0; q += text_char_bytes(q)) has_second_column |= *q == '\n';
    uint32_t offset = 0;
    int32_t row = 236;
    bool second_column = false;
    uint32_t cursor_x = 12;
    int32_t cursor_y = 236;
    for (uint32_t line = 0; line < menu_lines && *p != 0; ++line) {
        // A "\r" becomes two characters, so 53 input characters can grow to 106, plus the
        // terminator.
        char label[2 * menu_line_chars + 1];
        uint32_t length = 0;
        bool dropped = false;  // an item past the last row of its column
        uint32_t n = 0;
        // A line longer than menu_line_chars without a bar is not lost: its remainder is taken as
        // the next line and uses up one of the 12.
        for (; n < menu_line_chars && p[n] != 0 && p[n] != '|'; ++n) {
            char c = p[n];
            // A digit followed by a blank starts an item wherever it stands in the line, so label
            // text must not contain that pair. "3 " gives a button with id 10.
            if (c >= '0' && c <= '9' && p[n + 1] == ' ') {
                // The text gathered so far belongs to the previous item and must be drawn before
                // the cursor moves to the new one.
                if (length > 0 && !dropped) {
                    label[length] = 0;
                    move_text_cursor(cursor_x, static_cast<uint32_t>(clamp_to_screen(cursor_y)), &context);
                    draw_string(label, &context);
                }
                length = 0;
                // "\n" only sets a flag; the column changes at the next item, whose button then
                // starts at 150 + 20 = 170, which is second_column_x.
                if (second_column) {
                    second_column = false;
                    offset = 150;
                    row = 236;
                }
                // Rows go down by 40 from 236, giving items at 196, 156, 116, 76 and 36. A sixth
                // item in a column is dropped together with its text.
                if (row - 40 < 36) {
                    dropped = true;
                    ++n;
                    continue;
                }
                dropped = false;
                row -= 40;
                draw_button(c - '0' + 7, offset + 20, static_cast<uint32_t>(row - 5), 24, 24, &context);
                set_font(font_bold, &context);
                cursor_x = offset + 49;
                cursor_y = row;
                ++n;  // the blank after the digit
                continue;
            }
            if (c == '\r') {
                // A broken label starts 7 pixels higher, so its two lines lie around the height of
                // the button.
                label[length++] = '\n';
                label[length++] = ' ';
                cursor_y = row + 7;
                continue;
            }
            if (c == '\n') {
                second_column = true;
                continue;
            }
            if (text_char_bytes(p + n) == 2) {
                // A pair that would cross the line limit is left whole for the next pass.
                // Otherwise the lead byte is stored here and the trail byte by the common store
                // below.
                if (n + 2 > menu_line_chars) break;
                label[length++] = c;
                ++n;
                c = p[n];
            }
            label[length++] = c;
        }
        if (length > 0 && !dropped) {
            // The split applies only while cursor_y is still row, which leaves out labels already
            // broken by "\r". At the usual x of 49 the first part may take 170 - 8 - 49 = 113
            // pixels.
            label[length] = 0;
            // A first-column label too long for its column would run under
            // the second column's buttons: it takes two lines, as "\r" does.
            if (has_second_column && offset == 0 && cursor_y == row &&
                cursor_x + string_width(label, font_bold) > second_column_x - 8 &&
                split_label(label, &length, second_column_x - 8 - cursor_x))
                cursor_y = row + 7;
            move_text_cursor(cursor_x, static_cast<uint32_t>(clamp_to_screen(cursor_y)), &context);
            draw_string(label, &context);
            // A following line that has no item of its own continues where this text ended.
            cursor_x = static_cast<uint32_t>(context.text_x);
        }
        p += n;
        if (*p == '|') ++p;
    }
    update_display(&context);
}

void move_to_list_line(uint32_t n, draw_context_type* context) {
    // Uses the same rows and label column as draw_menu: n = 0 gives 196 and n = 4 gives 36. From n
    // = 5 on the result is negative and is held at 0.
    int32_t y = 196 - 40 * static_cast<int32_t>(n);
    if (context->font == font_medium) y -= 2;
    move_text_cursor(49, static_cast<uint32_t>(clamp_to_screen(y)), context);
}

void draw_list_number(uint32_t n, draw_context_type* context) {
    move_to_list_line(n, context);
    draw_printf(context, "%d. ", static_cast<int>(n));
}

void draw_round_button(uint32_t x, uint32_t y, uint32_t w, uint32_t h, draw_context_type* context) {
    face_button(button_face, 60, x, y, w, h, context);
}

void draw_button(int32_t id, uint32_t x, uint32_t y, uint32_t w, uint32_t h, draw_context_type* context) {
    draw_round_button(x, y, w, h, context);
    // The zone runs to x + w and y + h, one pixel beyond the box marked by face_button, and is
    // registered even if no face was drawn.
    add_touch_zone(id, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w),
                   static_cast<int32_t>(y + h), 1);
}

void draw_large_button(int32_t id, uint32_t x, uint32_t y, uint32_t w, uint32_t h, draw_context_type* context) {
    face_button(large_button_face, 120, x, y, w, h, context);
    add_touch_zone(id, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w),
                   static_cast<int32_t>(y + h), 1);
}

void draw_icon_label(uint32_t x, uint32_t y, const uint8_t* icon, const char* label, draw_context_type* context) {
    draw_image(x, y + 10, home_icon_size, home_icon_size, icon, context);
    // The width is held as a signed value so that a label wider than the 48-pixel icon gives a
    // negative shift: 60 pixels start 6 to the left of x.
    int32_t w = string_width(label, context->font);
    move_text_cursor(static_cast<uint32_t>(clamp_to_screen(static_cast<int32_t>(x) + (48 - w) / 2)), y, context);
    draw_string(label, context);
}

void draw_home_button(int32_t id, uint32_t x, uint32_t y, const uint8_t* icon, const char* label,
                      draw_context_type* context) {
    draw_image(x, y + 10, home_icon_size, home_icon_size, icon, context);
    int32_t w = string_width(label, context->font);
    // The taller double-byte glyphs sit lower, clear of the icon.
    uint32_t text_y = is_double_byte_language() ? y - 5 : y;
    move_text_cursor(static_cast<uint32_t>(clamp_to_screen(static_cast<int32_t>(x) + (48 - w) / 2)), text_y,
                     context);
    draw_string(label, context);
    append_touch_zone(id, static_cast<int32_t>(x), static_cast<int32_t>(y + 10), static_cast<int32_t>(x + 48),
                      static_cast<int32_t>(y + 58), 1);
}

// Dark lines along the top and left, with ink lines just inside them, give the sunken look. The
// grey fill covers the interior, so contents must be drawn after the frame. The size tests keep
// the unsigned differences from wrapping on very small frames.
void draw_sunken_frame(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context) {
    set_draw_color(color_dark_grey, context);
    if (x2 > x1) draw_line(x1, y2, x2 - 1, y2, line_solid, context);
    draw_line(x1, y1 + 1, x1, y2, line_solid, context);
    set_draw_color(color_light_grey, context);
    if (x2 > x1 + 1 && y2 > y1 + 1) fill_rect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, context);
    set_draw_color(color_ink, context);
    if (x2 > x1 + 2 && y2 > 0) draw_line(x1 + 1, y2 - 1, x2 - 2, y2 - 1, line_solid, context);
    if (y2 > y1 + 2) draw_line(x1 + 1, y1 + 2, x1 + 1, y2 - 1, line_solid, context);
    mark_box(context, static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
             static_cast<int32_t>(y2), box_frame);
}

namespace {
void draw_field_box(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t enabled, draw_context_type* context) {
    clear_rect(x, y, x + w, y + h, context);
    draw_sunken_frame(x, y, x + w, y + h, context);
    set_draw_color(enabled ? color_white : color_light_grey, context);
    // The 2-pixel inset keeps the frame lines visible; a box of 4 pixels or less has no interior
    // to fill.
    if (w > 4 && h > 4) fill_rect(x + 2, y + 2, x + w - 2, y + h - 2, context);
    set_draw_color(color_ink, context);
}
}  // namespace

void draw_float_field(int32_t id, uint32_t x, uint32_t y, uint16_t enabled, uint16_t with_zone,
                      uint32_t width_chars, float value, draw_context_type* context) {
    // The size comes from the caller's font and must be taken before the bold font is selected
    // below. That font stays selected afterwards when the field is enabled.
    uint32_t w = (width_chars + 2) * static_cast<uint32_t>(context->font_advance);
    uint32_t h = 2 * static_cast<uint32_t>(context->font_height);
    // The button goes first, since the field covers its middle and leaves a raised border. x and y
    // must be at least 4, and the border appears only while w + 9 and h + 10 are at most 60.
    if (with_zone) draw_button(id, x - 4, y - 4, w + 9, h + 10, context);
    draw_field_box(x, y, w, h, enabled, context);
    if (enabled) {
        set_font(font_bold, context);
        move_text_cursor(x + 3, y + 3, context);
        fmt_value_4g(value, context);
    }
}

void draw_int_field(int32_t id, uint32_t x, uint32_t y, uint16_t enabled, uint16_t with_zone, uint32_t digits,
                    int32_t value, draw_context_type* context) {
    uint32_t advance = static_cast<uint32_t>(context->font_advance);
    uint32_t w = digits * advance + 6;
    uint32_t h = 2 * static_cast<uint32_t>(context->font_height);
    if (with_zone) draw_button(id, x - 4, y - 4, digits * advance + 15, h + 10, context);
    draw_field_box(x, y, w, h, enabled, context);
    if (enabled) {
        move_text_cursor(x + 3, y + 3, context);
        // Fields of one or two digits are padded with a zero: 7 shows as "07" with digits = 2 and
        // as "7" with digits = 3.
        draw_printf(context, digits <= 2 ? "%02d" : "%d", static_cast<int>(value));
    }
}

void draw_check_box(int32_t id, uint32_t x, uint32_t y, uint32_t size, uint16_t checked, uint16_t disabled,
                    draw_context_type* context) {
    // A disabled box gets neither a button nor a touch zone, only a grey ground under its frame.
    if (!disabled) {
        draw_button(id, x - 4, y - 4, size + 9, size + 10, context);
        clear_rect(x, y, x + size, y + size, context);
    } else {
        set_draw_color(color_light_grey, context);
        if (size >= 4) fill_rect(x + 1, y + 2, x + size - 2, y + size - 2, context);
    }
    draw_sunken_frame(x, y, x + size, y + size, context);
    // The check mark is a glyph of the large font; the label that follows a
    // box is drawn in the caller's font, so that font comes back here.
    if (checked) {
        const int32_t caller_font = context->font;
        draw_glyph(x + 2, y >= 3 ? y - 3 : 0, font_large, 251, context);
        set_font(caller_font, context);
    }
}

void draw_direction_glyphs(uint16_t right_left, uint16_t large, draw_context_type* context) {
    // Both forms leave their own font selected. The small form uses the same two glyphs for either
    // direction and only swaps their order.
    if (large) {
        set_font(font_large, context);
        put_char(right_left ? 6 : 7, context);
        return;
    }
    set_font(font_medium, context);
    put_char(right_left ? 27 : 26, context);
    put_char(right_left ? 26 : 27, context);
}

void draw_tab_strip(int32_t first_id, uint32_t x_left, uint32_t x_right, uint32_t y_top, uint32_t selected,
                    const char* labels) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_font(font_bold, &context);
    uint32_t th = is_double_byte_language() ? 19 : 16;
    uint8_t outline = theme_color();

    // Widths first: a slope depends on whether the next tab is selected.
    char names[tab_count_limit][tab_label_chars + 1];
    uint32_t count = 0;
    const char* p = labels;
    while (p != nullptr && count < tab_count_limit) {
        uint32_t n = 0;
        while (p[n] != 0 && p[n] != '\n') {
            // Characters past the limit are dropped, but n goes on counting so that the next name
            // starts after the newline. A newline at the end of labels therefore adds a tab with
            // an empty name.
            if (n < tab_label_chars) names[count][n] = p[n];
            ++n;
        }
        names[count][n < tab_label_chars ? n : tab_label_chars] = 0;
        ++count;
        if (p[n] == 0) break;
        p += n + 1;
    }

    uint32_t h = x_left;
    for (uint32_t i = 0; i < count; ++i) {
        // Each side has an 8-pixel slope. A label of 40 pixels makes a tab of 56, and the next one
        // starts 48 further on, so neighbouring slopes share 8 pixels.
        uint32_t tw = string_width(names[i], font_bold) + 16u;
        if (tw < 24) tw = 24;
        // The zone covers only the flat part, so the zones of neighbouring tabs do not overlap on
        // the shared slopes.
        add_touch_zone(first_id + static_cast<int32_t>(i), static_cast<int32_t>(h + 8),
                       static_cast<int32_t>(y_top - th), static_cast<int32_t>(h + tw - 8),
                       static_cast<int32_t>(y_top), 1);
        set_draw_color(color_ink, &context);
        move_text_cursor(h + 8, y_top - th + 4, &context);
        draw_string(names[i], &context);

        set_draw_color(outline, &context);
        // Neighbouring slopes cross at half height. The first and the selected tab show their
        // whole left slope; another tab starts at the crossing, which makes it appear behind the
        // one to its left.
        if (i == 0 || i == selected)
            draw_line(h, y_top - th, h + 8, y_top, line_solid, &context);
        else
            draw_line(h + 4, y_top - th / 2, h + 8, y_top, line_solid, &context);
        draw_line(h + 8, y_top, h + tw - 8, y_top, line_solid, &context);
        // The tab before the selected one gives up the lower half of its right slope, so that the
        // selected tab lies in front.
        if (i + 1 == selected)
            draw_line(h + tw - 8, y_top, h + tw - 4, y_top - th / 2, line_solid, &context);
        else
            draw_line(h + tw - 8, y_top, h + tw, y_top - th, line_solid, &context);
        // The base line is drawn only on either side of the selected tab, which leaves that tab
        // open towards the panel below.
        if (i == selected) {
            if (h > x_left) draw_line(x_left, y_top - th, h, y_top - th, line_solid, &context);
            if (x_right > h + tw) draw_line(h + tw, y_top - th, x_right, y_top - th, line_solid, &context);
        }
        mark_box(&context, static_cast<int32_t>(h + 4), static_cast<int32_t>(y_top - th), static_cast<int32_t>(h + tw - 4),
                 static_cast<int32_t>(y_top), box_tab);
        h += tw - 8;
    }
    set_draw_color(color_ink, &context);
    update_display(&context);
}

void draw_top_tabs(uint32_t selected, const char* labels) { draw_tab_strip(60, 0, 319, 239, selected, labels); }

void draw_tab_panel(int32_t first_id, uint32_t selected, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2,
                    uint16_t rounded, const char* labels) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    uint32_t t = y2 >= 16 ? y2 - 16 : 0;
    set_draw_color(color_ink, &context);
    if (rounded) {
        draw_round_box(x1, y1, x2, t, 0, &context);
        // Moves the tabs to the right, clear of the rounded corner.
        x1 += 12;
    } else {
        draw_rect(x1, y1, x2, t, line_solid, &context);
    }
    if (labels == nullptr || labels[0] == 0) return;
    set_draw_color(color_white, &context);
    // Blanks the panel's upper edge where the tabs stand; the strip then draws its own base line
    // there, with the gap under the selected tab.
    if (x2 >= x1 + 12) draw_line(x1, t, x2 - 12, t, line_solid, &context);
    draw_tab_strip(first_id, x1, x2 - 12, y2, selected, labels);
}
