/*
 * Draws soft keys and registers each one as a touch zone. The list functions walk a softkey_string
 * key by key, turn the leading digit into the key number and pass on a pointer into the same
 * string; draw_softkey finds the end of the label itself, at the comma. It also draws the dialog,
 * numbered and zoom keys, and builds its own display context on each call. The zoom keys are drawn
 * in two passes, first an empty face and then the magnifier on top, so that order matters.
 */
#include "display/softkeys.h"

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

constexpr uint32_t label_line_chars = 10;
constexpr uint32_t key_scan_limit = 120;

// The character after the next "," of the string (scanning at most 120
// characters), or nullptr at its end.
const char* next_key(const char* p) {
    // Testing byte by byte is enough even for double-byte labels: trail bytes start at 0x40, above
    // the comma's 0x2C. The limit starts afresh for each key, not for the whole string.
    for (uint32_t n = 0; n < key_scan_limit && *p != 0; ++n, ++p)
        if (*p == ',') return p + 1;
    return nullptr;
}

// Copies label characters up to one of the stops, at most 10 bytes and no
// double-byte pair cut; returns where the copy stopped in the label.
const char* copy_label_line(const char* label, char* line, bool stop_at_bar) {
    uint32_t n = 0;
    bool full = false;
    // The stops are tested only at the start of a character, because the trail byte of a pair can
    // have the same value as '|' (0x7C).
    while (*label != 0 && *label != ',' && !(stop_at_bar && *label == '|')) {
        const uint32_t bytes = text_char_bytes(label);
        // Once a character does not fit, full stays set, so a shorter one behind it cannot fill
        // the gap: with 9 bytes held and a pair next, the line ends at 9. The label pointer still
        // moves on, because the caller looks for '|' where the copy stopped.
        full |= n + bytes > label_line_chars;
        for (uint32_t k = 0; k < bytes; ++k, ++label)
            if (!full) line[n++] = *label;
    }
    line[n] = 0;
    return label;
}

}  // namespace

void draw_softkey(uint32_t x, uint32_t y, uint32_t n, const char* label, uint16_t mode) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_font(font_bold, &context);
    // Key 3 on the bar, for example, starts at 2 * softkey_width.
    if (x == 0 && y == 0) x = (n - 1) * softkey_width;
    uint32_t row1 = mode == 1 ? 4 : y + 4;
    uint32_t row2 = row1;

    char line1[label_line_chars + 1] = {};
    char line2[label_line_chars + 1] = {};
    if (label != nullptr) {
        const char* stop = copy_label_line(label, line1, true);
        if (*stop == '|') {
            copy_label_line(stop + 1, line2, false);
            // Rows count upward, so the first line takes the higher row: from a base row of 4 the
            // two lines land on rows 9 and 2.
            row1 += 5;
            row2 -= 2;
        }
    }

    add_touch_zone(static_cast<int32_t>(n), static_cast<int32_t>(x), static_cast<int32_t>(y),
                   static_cast<int32_t>(x + softkey_width), static_cast<int32_t>(y + softkey_height), 1);
    // The skin covers the key's area, so it has to be drawn before the label.
    draw_image(x, y, softkey_width, softkey_height, softkey_skin, &context);
    mark_box(&context, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + softkey_width - 1),
             static_cast<int32_t>(y + softkey_height - 1), box_softkey);

    set_draw_color(color_ink, &context);
    const char* lines[2] = {line1, line2};
    const uint32_t rows[2] = {row1, row2};
    for (int i = 0; i < 2; ++i) {
        if (lines[i][0] == 0) continue;
        uint32_t w = string_width(lines[i], font_bold);
        uint32_t text_x = x + (softkey_width - w) / 2;
        // The subtraction above is unsigned and wraps for a label wider than the key; such a label
        // starts at the key's left edge instead.
        if (w > softkey_width) text_x = x;
        move_text_cursor(text_x, rows[i], &context);
        draw_string(lines[i], &context);
    }
}

void draw_softkey_list(const char* softkey_string, uint16_t mode) {
    const char* p = softkey_string;
    while (p != nullptr && p[0] != 0) {
        uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(p[0]) - '0');
        // A key written as its digit alone has the terminator at p[1]; p + 2 would then point past
        // the end of the string.
        const char* label = p[1] != 0 ? p + 2 : p + 1;
        draw_softkey(0, 0, n, label, mode);
        p = next_key(p);
    }
}

void draw_softkeys(const char* softkey_string) { draw_softkey_list(softkey_string, 1); }
void draw_softkeys_relative(const char* softkey_string) { draw_softkey_list(softkey_string, 0); }

void draw_softkey_at(uint32_t x, uint32_t y, const char* key_text) {
    if (key_text == nullptr || key_text[0] == 0) return;
    uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(key_text[0]) - '0');
    const char* label = key_text + 1;
    // "12=OK" gives 1, then 1 * 10 + 2 = 12, with the label after the second digit; in "5=OK" the
    // '=' follows at once and the number stays 5.
    if (key_text[1] != 0 && key_text[1] != '=') {
        n = n * 10 + static_cast<uint32_t>(static_cast<uint8_t>(key_text[1]) - '0');
        label = key_text + 2;
    }
    if (*label == '=') ++label;
    draw_softkey(x, y, n, label, 0);
}

void draw_numbered_softkey(uint32_t n, uint32_t x, uint32_t y, const char* label) {
    char text[2 + 17 + 1];
    // One character carries the number even above 9: 10 becomes ':', and draw_softkey_at subtracts
    // '0' again and gets 10, since the '=' behind it rules out a second digit.
    text[0] = static_cast<char>('0' + n);
    text[1] = '=';
    size_t length = label ? strnlen(label, 17) : 0;
    if (length) std::memcpy(text + 2, label, length);
    text[2 + length] = 0;
    draw_softkey_at(x, y, text);
}

void draw_softkey_n(uint32_t n, const char* label) { draw_softkey(0, 0, n, label, 1); }
void draw_softkey_n_relative(uint32_t n, const char* label) { draw_softkey(0, 0, n, label, 0); }

void clear_softkey(uint32_t n) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    uint32_t x = (n - 1) * softkey_width;
    // Both corners are inclusive, so this clears 21 rows and exactly one key width.
    clear_rect(x, 0, x + softkey_width - 1, 20, &context);
}

void clear_softkeys(const char* softkey_string) {
    const char* p = softkey_string;
    while (p != nullptr && p[0] != 0) {
        clear_softkey(static_cast<uint32_t>(static_cast<uint8_t>(p[0]) - '0'));
        p = next_key(p);
    }
}

void blank_softkeys(const char* softkey_string) { clear_softkeys(softkey_string); }

void draw_zoom_in_key() {
    draw_softkey(0, 0, 1, " ", 1);
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_mono_bitmap(22, 4, 2, 10, magnifier_plus_bits, &context);
}

void draw_zoom_out_key(int32_t current_level) {
    draw_softkey(0, 0, 2, " ", 1);
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_mono_bitmap(75, 4, 2, 10, magnifier_minus_bits, &context);
    // The level stands just right of the 16-pixel magnifier: inside it the
    // digit would merge with the glass and could not be read.
    set_font(font_small, &context);
    move_text_cursor(75 + 16 + 1, 7, &context);
    draw_printf(&context, "%d", static_cast<int>(current_level));
}

void draw_zoom_keys(int32_t current_level) {
    draw_zoom_in_key();
    // At level 0 key 2 is left as it is on the screen; it is not cleared here.
    if (current_level != 0) draw_zoom_out_key(current_level);
}

void draw_cursor_softkeys(uint16_t narrow, uint16_t plus) {
    draw_softkeys("1=<-,2=->");
    draw_softkeys(narrow == 1 ? "3=<->" : "3=<--->");
    draw_softkeys(plus == 1 ? "5=+" : "5=x");
}
