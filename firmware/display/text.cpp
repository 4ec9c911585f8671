/*
 * Turns bytes into text on a drawing context: pixels, cells of a text page, or characters for the
 * dump sink. The string functions place the cursor, measure first where they centre, and feed
 * put_char one byte at a time. set_font loads the metrics that drawing, line steps and edge checks
 * rely on, so it comes before them. A double-byte character arrives as two calls with its lead
 * byte held in file-wide state in between; drawing and measuring hold separate ones, so a string
 * can be measured without upsetting one being drawn. Pixel rows count upward, text page rows
 * downward.
 */
#include "display/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/draw_context.h"
#include "base/records.h"
#include "display/draw_marks.h"
#include "display/fonts.h"

namespace {

// A held lead byte and whether one is held.
struct held_byte_type {
    uint8_t byte;
    bool pending;
};

held_byte_type pending_lead_byte{0, false};  // put_char's
held_byte_type width_lead_byte{0, false};    // the width state machine's

struct pushed_language_type {
    uint32_t language;
    bool pushed;
};
pushed_language_type pushed_language{0, false};

text_observer_fn text_observer = nullptr;

constexpr uint32_t text_page_limit_rows = text_page_rows;
constexpr uint32_t text_page_limit_columns = text_page_columns;
// Counted in bytes, so a string of double-byte characters ends after 240 of them.
constexpr int max_string_characters = 480;
constexpr int max_label_line = 39;
constexpr uint32_t tab_limit = 320;

bool language_is_chinese() { return language_index == 6 || language_index == 7; }
bool language_is_japanese() { return language_index == 9; }
bool language_is_korean() { return language_index == 10; }

bool is_lead_byte(uint8_t c) { return c >= 0x81 && c <= 0xFE; }

// The IBM PC code of each Latin-1 character from 0xA0 (0: none there).
constexpr uint8_t latin1_to_ibm_pc[96] = {
    0xFF, 0xAD, 0x9B, 0x9C, 0x00, 0x9D, 0x00, 0x00, 0x00, 0x00, 0xA6, 0xAE,
    0xAA, 0x00, 0x00, 0x00, 0xF8, 0xF1, 0xFD, 0x00, 0x00, 0xE6, 0x00, 0xFA,
    0x00, 0x00, 0xA7, 0xAF, 0xAC, 0xAB, 0x00, 0xA8, 0x00, 0x00, 0x00, 0x00,
    0x8E, 0x8F, 0x92, 0x80, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xA5, 0x00, 0x00, 0x00, 0x00, 0x99, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x9A, 0x00, 0x00, 0xE1, 0x85, 0xA0, 0x83, 0x00, 0x84, 0x86, 0x91, 0x87,
    0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B, 0x00, 0xA4, 0x95, 0xA2,
    0x93, 0x00, 0x94, 0xF6, 0x00, 0x97, 0xA3, 0x96, 0x81, 0x00, 0x00, 0x98,
};

// Coordinates are 64-bit and signed so that a glyph hanging over the left or bottom edge gives a
// negative value that is dropped here, rather than wrapping into the buffer.
void write_pixel(draw_context_type *context, int64_t x, int64_t y, uint8_t color) {
    if (x < 0 || y < 0 || x >= context->width || y >= context->height) return;
    context->buffer[static_cast<size_t>(y) * context->width + static_cast<size_t>(x)] = color;
}

// The ink box of a glyph as it is drawn, for the draw-mark observer.
struct ink_box {
    // Room for 17 rows of 16 pixels. Beyond that the box still grows, but further pixels are not
    // listed.
    static constexpr uint32_t capacity = 17 * 16;
    // The box starts inside out, so the first pixel sets all four sides, and x2 < x1 in report
    // means that no pixel was added.
    int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
    int32_t xs[capacity];
    int32_t ys[capacity];
    uint32_t count = 0;
    void add(int64_t x, int64_t y) {
        if (x < x1) x1 = x;
        if (x > x2) x2 = x;
        if (y < y1) y1 = y;
        if (y > y2) y2 = y;
        if (count < capacity) {
            xs[count] = static_cast<int32_t>(x);
            ys[count] = static_cast<int32_t>(y);
            ++count;
        }
    }
    // The mark points at the arrays inside this object, which is a local of the drawing function,
    // so the pointers are good only until that function returns.
    void report(const draw_context_type *context, uint16_t code) const {
        if (x2 < x1) return;
        mark_glyph(context, glyph_mark_type{static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                                            static_cast<int32_t>(x2), static_cast<int32_t>(y2),
                                            static_cast<uint8_t>(context->color), 0, context->font,
                                            current_text_run(), context->text_y, xs, ys, count, code});
    }
};

// An unknown font gets zero metrics: draw_glyph then has no rows to draw.
void load_metrics(int32_t font, draw_context_type *context) {
    if (font >= 0 && font < font_count) {
        context->font_height = font_metrics[font].height;
        context->font_advance = font_metrics[font].advance;
        context->font_row_shift = font_metrics[font].row_shift;
    } else {
        context->font_height = 0;
        context->font_advance = 0;
        context->font_row_shift = 0;
    }
}

// Here text_x and text_y are a column and a row, not pixels. Lines do not wrap: past the last
// column characters are refused, with the cursor unmoved, until a newline comes. A negative
// position turns into a huge unsigned value and is refused by the same test.
uint16_t put_text_page_char(uint8_t c, draw_context_type *context) {
    if (c == text_newline) {
        context->text_y += 1;
        context->text_x = context->left_margin;
        return c;
    }
    uint32_t row = static_cast<uint32_t>(context->text_y);
    uint32_t column = static_cast<uint32_t>(context->text_x);
    if (row >= text_page_limit_rows || column >= text_page_limit_columns) return text_refused;
    context->buffer[row * text_page_limit_columns + column] = c;
    context->text_x += 1;
    return c;
}

void newline(draw_context_type *context) {
    switch (context->font) {
    // Vertical text runs upward, so its next line is a column to the left, starting again at the
    // anchor row that move_text_cursor stored.
    case font_vertical:
        context->text_y = context->text_anchor_y;
        context->text_x -= context->font_advance;
        break;
    case font_regular:
    case font_bold:
        // With Chinese text this steps 14 + 2 = 16 rows, with Japanese or Korean 13 + 2 = 15.
        context->text_y -= text_line_height(context) + 2;
        context->text_x = context->left_margin;
        break;
    case font_small:
        context->text_y -= context->font_height + 1;
        context->text_x = context->left_margin;
        break;
    default:  // 1, 4, 6: back to the margin on the same row
        context->text_x = context->left_margin;
        break;
    }
}

void draw_glyph(uint8_t c, draw_context_type *context) {
    uint8_t color = static_cast<uint8_t>(context->color);
    int32_t height = context->font_height;
    const bool marking = glyph_marks_wanted();
    ink_box ink;
    for (int32_t r = 0; r < height; ++r) {
        // The shift moves the row's bits to the top of the 16-bit value, where the leftmost pixels
        // are taken from: with a shift of 8, bit 7 becomes bit 15 and lands at text_x + 1.
        uint16_t value = static_cast<uint16_t>(font_glyph_row(context->font, c, r) << context->font_row_shift);
        if (value == 0) continue;
        // Row 0 of the glyph is its top, so it gets the highest y, and the last row lies on
        // text_y.
        int64_t y = static_cast<int64_t>(context->text_y) + height - 1 - r;
        for (int k = 15; k >= 0; --k)
            if (value >> k & 1) {
                const int64_t x = static_cast<int64_t>(context->text_x) + 16 - k;
                write_pixel(context, x, y, color);
                // Pixels that write_pixel drops at the buffer's edge are added too, so the ink box
                // shows where the whole glyph would be.
                if (marking) ink.add(x, y);
            }
    }
    if (marking) ink.report(context, c);
}

// Blanks the cell (opaque text); rows past the buffer are left alone.
void fill_cell(draw_context_type *context) {
    int64_t x1 = context->text_x;
    int64_t x2 = x1 + context->font_advance - 1;
    int64_t y1 = context->text_y;
    // The end row is inclusive, so font_height + 1 rows are blanked, the extra one just above the
    // glyph.
    int64_t y2 = y1 + context->font_height;
    for (int64_t y = y1; y <= y2; ++y)
        for (int64_t x = x1; x <= x2; ++x) write_pixel(context, x, y, 255);
}

}  // namespace

void set_text_observer(text_observer_fn observer) { text_observer = observer; }

// Text that broke off between a lead and its trail leaves a byte held, and the next byte would be
// taken for the trail; this drops both held bytes. A pushed language is forgotten, not restored:
// language_index keeps its present value.
void reset_text_state() {
    pending_lead_byte = {0, false};
    width_lead_byte = {0, false};
    pushed_language = {0, false};
}

// Moves the column only; left_margin stays, so a later newline returns to the older margin. A
// column outside the context is ignored, though a new text run starts all the same.
void set_text_x(uint32_t x, draw_context_type *context) {
    next_text_run();
    if (x < context->width) context->text_x = static_cast<int32_t>(x);
}

void set_text_y(uint32_t y, draw_context_type *context) {
    next_text_run();
    if (y < context->height) context->text_y = static_cast<int32_t>(y);
}

// Also sets the margin and the anchor row that newline returns to. The two coordinates are checked
// apart: with x out of range and y in range, the row changes while column and margin keep their
// old values.
void move_text_cursor(uint32_t x, uint32_t y, draw_context_type *context) {
    next_text_run();
    if (x < context->width) {
        context->left_margin = static_cast<int32_t>(x);
        context->text_x = static_cast<int32_t>(x);
    }
    if (y < context->height) {
        context->text_anchor_y = static_cast<int32_t>(y);
        context->text_y = static_cast<int32_t>(y);
    }
}

// Scales by the metrics of the font now loaded: column 3 with an advance of 6 is pixel 18.
void move_text_cursor_cell(uint32_t column, uint32_t row, draw_context_type *context) {
    move_text_cursor(column * static_cast<uint32_t>(context->font_advance),
                     row * static_cast<uint32_t>(context->font_height), context);
}

// The small font switches the global language_index to 0, and choosing another font brings the
// language back, so the choice affects other contexts as well. Opaque text is switched off each
// time, so set_text_opaque has to follow set_font.
void set_font(int32_t font, draw_context_type *context) {
    if (font == font_small)
        push_english_language();
    else
        pop_language();
    context->font = font;
    load_metrics(font, context);
    context->opaque_text = 0;
}

void set_text_opaque(draw_context_type *context) { context->opaque_text = 1; }

// Only one language can be held. A repeated push finds language_index already 0 and does nothing,
// which keeps the saved language intact.
void push_english_language() {
    if (language_index == 6 || language_index == 7 || language_index == 9 || language_index == 10) {
        pushed_language = {language_index, true};
        language_index = 0;
    }
}

uint16_t pop_language() {
    if (!pushed_language.pushed) return 0;
    pushed_language.pushed = false;
    language_index = pushed_language.language;
    return 1;
}

uint16_t is_double_byte_language() {
    return language_index == 6 || language_index == 7 || language_index == 9 || language_index == 10;
}

// A lead byte directly before the terminator counts as one byte, so stepping by this result cannot
// jump over the end of the string.
uint32_t text_char_bytes(const char *text) {
    if (text == nullptr || text[0] == 0) return 0;
    if (is_double_byte_language() && is_lead_byte(static_cast<uint8_t>(text[0])) && text[1] != 0) return 2;
    return 1;
}

// Steps by whole characters, so a trail byte with the same value as the mark is not mistaken for
// it.
const char *find_text_mark(const char *text, uint32_t limit, char mark) {
    if (text == nullptr) return nullptr;
    for (uint32_t n = 0; n < limit && text[n] != 0;) {
        if (text[n] == mark) return text + n;
        n += text_char_bytes(text + n);
    }
    return nullptr;
}

// The longest prefix within the limit that splits no pair: 20 pairs against a limit of 39 give 38
// bytes.
uint32_t whole_char_bytes(const char *text, uint32_t limit) {
    if (text == nullptr) return 0;
    uint32_t n = 0;
    while (n < limit && text[n] != 0) {
        uint32_t step = text_char_bytes(text + n);
        if (n + step > limit) break;
        n += step;
    }
    return n;
}

int32_t text_line_height(draw_context_type *context) {
    if (language_index == 9 || language_index == 10) return 13;
    // The Chinese glyphs are 16 rows: a line of them steps as far.
    if (language_is_chinese() && (context->font == font_regular || context->font == font_bold)) return 14;
    return context->font_height;
}

// The order of the steps matters. The observer sees each byte sent to the display, control codes
// included; dump and text page contexts leave before the pixel code. Bold toggle, tab and newline
// are handled before a pending tab, so they do not use it up. What remains is checked against the
// edges and drawn. The result is the character, or text_refused when it had no room.
uint16_t put_char(uint16_t character, draw_context_type *context) {
    uint8_t c = static_cast<uint8_t>(character);
    if (text_observer != nullptr && context->kind == context_display) text_observer(c);
    if (context->kind == context_html_dump) return dump_sink_put_char(c);
    if (context->kind == context_text_page) return put_text_page_char(c, context);

    // Only the font number changes; the loaded metrics, the language and the opaque setting stay
    // as they were, which a call to set_font would not ensure.
    if (c == text_bold_toggle) {
        if (context->font == font_bold)
            context->font = font_regular;
        else if (context->font == font_regular)
            context->font = font_bold;
        return c;
    }
    if (c == text_tab) {
        context->tab_pending = 1;
        return c;
    }
    if (c == text_newline) {
        newline(context);
        return c;
    }
    // The character after a tab is the number of the stop and is not drawn. With a margin of 10
    // and a tab_width of 40, '3' moves to 10 + 3 * 40 = 130; a character other than 1 to 9 counts
    // as 1. A stop at or past tab_limit is refused and leaves the cursor in place.
    if (context->tab_pending) {
        context->tab_pending = 0;
        uint16_t n = static_cast<uint16_t>(c - '0');
        if (n < 1 || n > 9) n = 1;
        uint16_t x = static_cast<uint16_t>(context->left_margin + n * context->tab_width);
        if (x >= tab_limit) return text_refused;
        context->text_x = x;
        return c;
    }

    // Big digits: a digit is drawn four rows up; anything else in font 1.
    bool big = context->font == font_big_digits;
    bool big_digit = big && c >= '0' && c <= '9';
    int32_t saved_y = context->text_y;
    if (big) {
        if (big_digit)
            context->text_y += 4;
        else
            set_font(font_large, context);
    }
    // From here on the returns go through finish, because the row and font may have been changed
    // for big digits; a plain return would leave the context in font_large or four rows too high.
    auto finish = [&](uint16_t result) -> uint16_t {
        if (big) {
            context->text_y = saved_y;
            set_font(font_big_digits, context);
        }
        return result;
    };

    // The whole cell must fit, even if the glyph's ink is narrower. A negative sum becomes a huge
    // unsigned number and is refused too.
    if (static_cast<uint32_t>(context->text_x + context->font_advance) > context->width ||
        static_cast<uint32_t>(context->text_y + context->font_height) > context->height) {
        // A refused visible character is still reported, flagged 1 and with its cell in place of
        // an ink box, since no pixels exist to list.
        if (c > ' ' && glyph_marks_wanted())
            mark_glyph(context, glyph_mark_type{context->text_x + 1, context->text_y,
                                                context->text_x + context->font_advance,
                                                context->text_y + context->font_height - 1,
                                                static_cast<uint8_t>(context->color), 1, context->font,
                                                current_text_run(), context->text_y, nullptr, nullptr, 0, c});
        return finish(text_refused);
    }

    if (context->opaque_text) fill_cell(context);

    if (is_double_byte_language() && (context->font == font_regular || context->font == font_bold)) {
        // The lead byte draws nothing and does not move the cursor, so the trail is checked at the
        // same position. Whatever byte comes next is taken as the trail, without regard to its
        // value.
        if (!pending_lead_byte.pending) {
            if (is_lead_byte(c)) {
                pending_lead_byte = {c, true};
                return finish(c);
            }
        } else {
            pending_lead_byte.pending = false;
            draw_double_byte_glyph(pending_lead_byte.byte, c, context);
            return finish(c);
        }
    }

    draw_glyph(c, context);

    // Vertical text moves up by one glyph height, so a string reads from bottom to top until a
    // newline.
    if (context->font == font_vertical)
        context->text_y += context->font_height;
    else if (big_digit)
        context->text_x += 3;
    else
        context->text_x += char_width(c, context->font);
    return finish(c);
}

// Picks a block of glyphs by the lead byte and the glyph in it by the trail. Without a block or a
// valid index it returns with nothing drawn and the cursor unmoved. The rows reach below text_y,
// and those under the buffer's bottom edge are dropped by write_pixel.
void draw_double_byte_glyph(uint8_t lead, uint8_t trail, draw_context_type *context) {
    const uint16_t *block = nullptr;
    const uint8_t *widths = nullptr;
    uint8_t base = 0x40;
    int32_t height = japanese_glyph_rows;
    int32_t drawn_width = 16;
    int32_t start = context->text_y - 2;
    bool chinese = false;
    if (language_is_chinese()) {
        chinese = true;
        height = chinese_glyph_rows;
        drawn_width = 17;
        start = context->text_y - 3;
        if (lead >= 0x80) block = chinese_glyph_block(lead);
    } else if (language_is_japanese()) {
        if (lead >= 0x80) {
            block = japanese_glyph_block(lead);
            widths = japanese_width_block(lead);
        }
    } else if (language_is_korean()) {
        // The Korean blocks start at a different trail depending on the lead: trail 0xA1 is index
        // 0 under lead 0xC6, but index 33 under lead 0x81. double_byte_char_width has to use the
        // same bases.
        base = lead >= 0xC6 && lead <= 0xFD ? 0xA1 : 0x80;
        if (lead >= 0x80) {
            block = korean_glyph_block(lead);
            widths = korean_width_block(lead);
        }
    } else {
        return;
    }
    if (block == nullptr) return;
    uint8_t index = static_cast<uint8_t>(trail - base);
    // A trail byte outside the block (mis-encoded text) has no glyph.
    if (index >= double_byte_block_glyphs) return;

    const uint16_t *glyph = block + static_cast<size_t>(index) * height;
    uint8_t color = static_cast<uint8_t>(context->color);
    const bool marking = glyph_marks_wanted();
    ink_box ink;
    for (int32_t i = 0; i < height; ++i) {
        uint16_t row = glyph[i];
        if (row == 0) continue;
        // The first stored row is the top one. For a 16-row Chinese glyph the rows run from text_y
        // + 13 down to text_y - 2.
        int64_t y = static_cast<int64_t>(start) + height - i;
        for (int b = 0; b < 16; ++b)
            if (row >> b & 1) {
                const int64_t x = static_cast<int64_t>(context->text_x) + drawn_width - b;
                write_pixel(context, x, y, color);
                if (marking) ink.add(x, y);
            }
    }
    if (marking) ink.report(context, static_cast<uint16_t>(lead << 8 | trail));
    // These steps have to match what double_byte_char_width reports, or centred text would be off:
    // 16 is its 8 for each byte, and the width plus 1 is its answer for the trail.
    if (chinese)
        context->text_x += 16;
    else
        context->text_x += (widths != nullptr ? widths[index] : 0) + 1;
}

uint16_t draw_char(uint16_t character, draw_context_type *context) {
    return put_char(static_cast<uint8_t>(character), context);
}

uint16_t draw_char_at(uint32_t x, uint32_t y, uint16_t character, draw_context_type *context) {
    move_text_cursor(x, y, context);
    return draw_char(character, context);
}

void draw_string(const char *text, draw_context_type *context) {
    if (text == nullptr) return;
    // A refused character does not end the loop; those after it are still tried.
    for (int i = 0; i < max_string_characters && text[i] != 0; ++i)
        put_char(static_cast<uint8_t>(text[i]), context);
}

void draw_string_vertical(const char *text, draw_context_type *context) {
    if (text == nullptr) return;
    for (int i = 0; i < max_string_characters && text[i] != 0; ++i) {
        put_char(static_cast<uint8_t>(text[i]), context);
        put_char(text_newline, context);
    }
}

void draw_string_at(uint32_t x, uint32_t y, const char *text, draw_context_type *context) {
    move_text_cursor(x, y, context);
    draw_string(text, context);
}

// For text wider than the context the unsigned difference wraps, move_text_cursor ignores the
// resulting column, and the text starts at the previous one.
void draw_string_centered(uint32_t y, const char *text, draw_context_type *context) {
    uint32_t w = string_width(text, context->font);
    uint32_t x = (context->width - w) / 2;
    move_text_cursor(x, y, context);
    draw_string(text, context);
}

void draw_string_between(uint32_t x1, uint32_t x2, uint32_t y, const char *text,
                         draw_context_type *context) {
    if (text == nullptr) return;
    if (text[0] == ' ') ++text;
    uint32_t w = string_width(text, context->font);
    // With x1 = 100, x2 = 160 and a width of 20 the text starts at 130 - 10 = 120. One leading
    // space has been skipped, so it does not shift the centre.
    uint32_t x = x1 + (x2 - x1) / 2 - w / 2;
    move_text_cursor(x, y, context);
    draw_string(text, context);
}

void draw_two_line_label(uint32_t x1, uint32_t x2, uint32_t y, const char *label,
                         draw_context_type *context) {
    if (label == nullptr) return;
    char first[max_label_line + 1];
    char second[max_label_line + 1];
    size_t length = strnlen(label, 80);
    const char *bar = find_text_mark(label, static_cast<uint32_t>(length), '|');
    if (bar == nullptr) {
        char whole[81];
        std::memcpy(whole, label, length);
        whole[length] = 0;
        draw_string_between(x1, x2, y, whole, context);
        return;
    }
    // Each half is cut to 39 bytes at a character boundary, which leaves room for the terminator
    // in its 40-byte buffer.
    size_t n1 = whole_char_bytes(label, static_cast<uint32_t>(bar - label) < max_label_line
                                            ? static_cast<uint32_t>(bar - label) : max_label_line);
    std::memcpy(first, label, n1);
    first[n1] = 0;
    const char *rest = bar + 1;
    // Only what is left of the 80 bytes is searched: for "Start|Stop" the length is 10 and the
    // rest begins at 6, so at most 4 bytes are taken.
    size_t n2 = strnlen(rest, length - static_cast<size_t>(rest - label));
    n2 = whole_char_bytes(rest, n2 < max_label_line ? static_cast<uint32_t>(n2) : max_label_line);
    std::memcpy(second, rest, n2);
    second[n2] = 0;
    // Rows count upward, so the first half goes above y and the second below it.
    draw_string_between(x1, x2, y + 4, first, context);
    draw_string_between(x1, x2, y - 4, second, context);
}

void text_idle() {}

// Measures a byte stream, so the bytes of a string must be passed once each and in order. 0 means
// that the byte is no part of a pair and the font's own width applies; 255 means that it adds no
// width, as for a Japanese or Korean lead or a trail without a glyph. Other values are the width
// in pixels.
uint16_t double_byte_char_width(uint16_t character, int32_t font) {
    uint8_t byte = static_cast<uint8_t>(character);
    if (font == font_large) return 0;
    if (language_is_chinese()) {
        // Each byte of a pair is half the glyph's 16 columns. The trail is
        // known by the lead before it, not by its value: in GBK it can be
        // any byte from 0x40, which alone would measure as a Latin letter.
        if (width_lead_byte.pending) {
            width_lead_byte.pending = false;
            return 8;
        }
        if (!is_lead_byte(byte)) return 0;
        width_lead_byte = {byte, true};
        return 8;
    }
    if (!language_is_japanese() && !language_is_korean()) return 0;
    if (!width_lead_byte.pending) {
        if (is_lead_byte(byte)) {
            width_lead_byte = {byte, true};
            return 255;
        }
        return 0;
    }
    uint8_t lead = width_lead_byte.byte;
    width_lead_byte.pending = false;
    uint8_t index;
    const uint8_t *widths;
    if (language_is_japanese()) {
        index = static_cast<uint8_t>(byte - 0x40);
        if (index >= 189) return 255;
        widths = japanese_width_block(lead);
    } else {
        index = static_cast<uint8_t>(lead >= 0xC6 && lead <= 0xFD ? byte - 0xA1 : byte - 0x80);
        if (index >= double_byte_block_glyphs) return 255;
        widths = korean_width_block(lead);
    }
    if (widths == nullptr) return 255;
    return static_cast<uint16_t>(widths[index] + 1);
}

uint16_t char_width(uint16_t character, int32_t font) {
    uint8_t c = static_cast<uint8_t>(character);
    if (is_double_byte_language()) {
        uint16_t w = double_byte_char_width(c, font);
        // A Japanese or Korean pair thus counts 0 for its lead and the full width for its trail.
        if (w == 255) return 0;
        if (w != 0) return w;
    }
    switch (font) {
    case font_regular:
    case font_small:
    case font_bold:
        return static_cast<uint16_t>(font_ink_width(font, c) + 1);
    case font_large:
        return 12;
    case font_medium:
        return 6;
    case font_big_digits:
        return 16;
    default:
        return 0;
    }
}

// Measures the first line only, up to a newline or the end.
uint16_t string_width(const char *text, int32_t font) {
    if (text == nullptr) return 0;
    uint16_t total = 0;
    for (int i = 0; text[i] != 0 && text[i] != text_newline; ++i)
        total = static_cast<uint16_t>(total + char_width(static_cast<uint8_t>(text[i]), font));
    return total;
}

// max_chars counts source bytes, not what they expand to: a single '&' can send five characters to
// the dump. Other contexts get the bytes unchanged.
void draw_untrusted_string(const char *text, uint32_t max_chars, draw_context_type *context) {
    if (text == nullptr) return;
    for (uint32_t i = 0; i < max_chars && text[i] != 0; ++i) {
        const char c = text[i];
        if (context->kind != context_html_dump) {
            put_char(static_cast<uint8_t>(c), context);
            continue;
        }
        const char *entity = nullptr;
        switch (c) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
        default: break;
        }
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative in the
        // printed value.
        const uint8_t byte = static_cast<uint8_t>(c);
        char shown[8];
        if (entity == nullptr && (byte < 0x20 || byte > 0x7E)) {
            // A control byte or one of an unknown code page: the page has no
            // charset, so it is written as its value, readable and inert.
            std::snprintf(shown, sizeof shown, "\\x%02X", byte);
            entity = shown;
        }
        if (entity == nullptr) {
            put_char(byte, context);
        } else {
            for (const char *e = entity; *e != 0; ++e) put_char(static_cast<uint8_t>(*e), context);
        }
    }
}

// The largest column at which the last character still passes put_char's edge check. That check
// wants the font's full advance, so the last character counts with it and those before with their
// own widths: 24 pixels before and an advance of 6 give lcd_width - 30. Text too wide for the
// display gives 0.
uint32_t rightmost_text_x(const char *text, int32_t font) {
    if (text == nullptr || text[0] == 0 || font < 0 || font >= font_count) return lcd_width;
    uint32_t before = 0;
    for (const char *p = text; p[1] != 0; ++p) before += char_width(static_cast<uint8_t>(*p), font);
    const uint32_t need = before + font_metrics[font].advance;
    return need < lcd_width ? lcd_width - need : 0;
}

// Callers must use the returned pointer, since text itself comes back, with out untouched, when no
// conversion applies. Otherwise the result lives in out and is cut to size - 1 characters.
const char *text_for_font(const char *text, int32_t font, char *out, uint32_t size) {
    if (text == nullptr || size == 0) return "";
    if ((font != font_large && font != font_medium) || is_double_byte_language()) return text;
    uint32_t n = 0;
    for (; text[n] != 0 && n + 1 < size; ++n) {
        const uint8_t c = static_cast<uint8_t>(text[n]);
        // Codes from 0xA0 index the 96 entries, 0xFF being the last at 95. An entry of 0 keeps the
        // original byte, which also prevents a terminator in mid-string.
        const uint8_t mapped = c >= 0xA0 ? latin1_to_ibm_pc[c - 0xA0] : c;
        out[n] = static_cast<char>(mapped != 0 ? mapped : c);
    }
    out[n] = 0;
    return out;
}
