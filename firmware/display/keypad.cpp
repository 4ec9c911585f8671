/*
 * Lets the user type a number into a row of character cells and turns the result into a float or
 * an integer. The range-checked entries cover the screen, draw the keypad once and then repeat:
 * blank the buffer, edit, parse, compare with the limits, and show a message on failure. The
 * editor finds its field through the text cursor and font advance in the draw context, so both
 * must be set before it runs. The long entry uses that editor directly on the caller's screen.
 * Typed characters overwrite blanks in the buffer, and the blanks left over end the number for the
 * parser.
 */
#include "display/keypad.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"

namespace {

// Ids 3, 5 and 6 double as the results handed to callers, so renumbering those keys changes the
// interface.
constexpr uint8_t key_backspace = 1;
constexpr uint8_t key_x1000 = 2;
constexpr uint8_t key_disable = 3;
constexpr uint8_t key_sign = 4;
constexpr uint8_t key_ok = 5;
constexpr uint8_t key_cancel = 6;
constexpr uint8_t key_digit_0 = 7;
constexpr uint8_t key_digit_9 = 16;
constexpr uint8_t key_point = 57;
// This id is swallowed without the beep that other unknown keys cause.
constexpr uint8_t key_ignored = 58;

// The field starts 18 pixels inside its frame at x = 70, because the minus sign is drawn one cell
// to its left.
constexpr uint32_t field_x = 88;
constexpr uint32_t field_y = 188;

const lang_text keys_disable = {{"3=Disable"}};
const lang_text text_enter_between = {{"Enter value between"}};

// One cell of the field, drawn opaque or over what is there.
void draw_cell(uint32_t x, uint32_t y, char c, bool opaque, draw_context_type* context) {
    // The caller's text mode is put back afterwards, so later strings on this context are drawn as
    // before.
    int32_t was = context->opaque_text;
    context->opaque_text = opaque ? 1 : 0;
    draw_char_at(x, y, static_cast<uint8_t>(c), context);
    context->opaque_text = was;
}

// The buffer needs 16 bytes: 15 blanks and the end. After typing 42 it holds those digits and 13
// blanks, and parsing stops at the first of them.
void fill_blanks(char* buffer) {
    std::memset(buffer, ' ', keypad_buffer_chars);
    buffer[keypad_buffer_chars] = 0;
}

// The number typed into the field; false when there is none or it does
// not fit 64 bits.
bool parse_integer(const char* text, int64_t* value) {
    // strtoll reports overflow through errno and does not reset it on success, so an old ERANGE
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    // A field of blanks alone leaves end at the start of the text, which tells "nothing typed"
    // apart from a typed 0.
    if (end == text || errno == ERANGE) return false;
    *value = v;
    return true;
}

}  // namespace

// Leaves the large font selected and the text cursor at the start of the field, ready for the
// editor. The old touch zones are dropped before the buttons are drawn.
void draw_keypad(uint16_t decimal_point, uint16_t x1000, uint16_t disable, draw_context_type* context) {
    set_draw_color(color_ink, context);
    clear_rect(60, 15, 260, 225, context);
    draw_round_box(60, 15, 260, 225, 0, context);
    draw_round_box(61, 16, 259, 224, 0, context);
    draw_rect(70, 185, 250, 209, line_solid, context);
    clear_touch_zones();
    set_font(font_large, context);

    // Rows 1 2 3, 4 5 6, 7 8 9, then the point, 0 and the sign key.
    const char layout[4][3] = {{'1', '2', '3'}, {'4', '5', '6'}, {'7', '8', '9'}, {'.', '0', '+'}};
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t column = 0; column < 3; ++column) {
            char c = layout[row][column];
            uint32_t x = 70 + 40 * column;
            // Rows go down the screen as y falls. The 5 is row 1, column 1: x = 110, y = 105, id =
            // 7 + 5 = 12.
            uint32_t y = 145 - 40 * row;
            // A skipped point leaves a gap in the grid; the other keys keep their places.
            if (c == '.' && !decimal_point) continue;
            int32_t id = c == '.' ? key_point : c == '+' ? key_sign : key_digit_0 + (c - '0');
            draw_button(id, x, y, 30, 30, context);
            // Font and colour are chosen again after the button, so the label does not depend on
            // what draw_button leaves set.
            set_font(font_large, context);
            set_draw_color(color_ink, context);
            // The sign key is labelled with three overlapping characters stepping downwards, to
            // fit +/- on a 30-pixel button.
            if (c == '+') {
                draw_char_at(x + 2, y + 8, '+', context);
                draw_char_at(x + 10, y + 5, '/', context);
                draw_char_at(x + 16, y - 2, '-', context);
            } else {
                draw_char_at(x + 10, y + 6, static_cast<uint8_t>(c), context);
            }
        }

    draw_softkey_at(200, 155, "1=\x1b");
    if (x1000) draw_softkey_at(200, 125, "2=x1000");
    if (disable) draw_softkey_at(200, 95, lang(keys_disable));
    draw_softkey_at(200, 55, lang(keys_ok));
    draw_softkey_at(200, 25, lang(keys_cancel));
    update_display(context);
    // The editor takes its cell width from the font in the context, so the large font is selected
    // again after the soft keys.
    set_font(font_large, context);
    move_text_cursor(field_x, field_y, context);
}

// Editing starts with an empty field, whatever the buffer holds, and does not write a terminator
// after the digits; the caller fills the buffer with blanks first. The sign and x1000 keys change
// the multiplier and leave the buffer alone, so the caller must combine the two.
uint8_t edit_number_field(uint16_t disable_allowed, uint16_t editable, char* buffer, uint32_t max_chars,
                          uint16_t float_mode, float* multiplier, draw_context_type* context) {
    // With at most 15 characters written, the terminator at index 15 survives.
    if (max_chars > keypad_buffer_chars) max_chars = keypad_buffer_chars;
    const uint32_t start_x = static_cast<uint32_t>(context->text_x);
    const uint32_t start_y = static_cast<uint32_t>(context->text_y);
    const uint32_t cell = static_cast<uint32_t>(context->font_advance);
    // With 12-pixel cells, a field of 8 from x = 88 has its sign at 76 and its prefix at 88 + 7 *
    // 12 = 172. The test keeps the unsigned subtraction from wrapping near the left edge.
    const uint32_t sign_x = start_x >= cell ? start_x - cell : 0;
    const uint32_t prefix_x = start_x + (max_chars > 0 ? max_chars - 1 : 0) * cell;
    bool point_allowed = float_mode != 0;
    bool disabled = false;
    bool sign_shown = false;
    uint32_t count = 0;

    // The cursor of a full field stands one cell past it: that cell is
    // cleared too, or an earlier entry's cursor would stay beside the new one.
    for (uint32_t i = 0; i <= max_chars; ++i) draw_cell(start_x + i * cell, start_y, ' ', true, context);

    uint8_t key = 0;
    for (;;) {
        uint32_t cursor_x = start_x + count * cell;
        // The cursor is drawn over the cell without clearing it; the opaque character typed next
        // erases it.
        draw_cell(cursor_x, start_y, '_', false, context);
        update_display(context);
        key = wait_for_key();

        if (key >= key_digit_0 && key <= key_digit_9) {
            // Further digits in a full field are ignored without a beep.
            if (count < max_chars) {
                char digit = static_cast<char>('0' + (key - key_digit_0));
                draw_cell(cursor_x, start_y, digit, true, context);
                buffer[count++] = digit;
            }
        } else if (key == key_point) {
            // One point is allowed in float mode and none in integer mode; a refused point beeps.
            if (point_allowed && count < max_chars) {
                draw_cell(cursor_x, start_y, '.', true, context);
                buffer[count++] = '.';
                point_allowed = false;
            } else {
                beep();
            }
        } else if (key == key_backspace) {
            // Without editable, backspace does nothing, while digits are still accepted.
            if (editable && count > 0) {
                --count;
                // Deleting the point makes it available again.
                if (buffer[count] == '.') point_allowed = true;
                buffer[count] = ' ';
                // Two cells are cleared: the one with the old cursor and the one with the deleted
                // character.
                draw_cell(cursor_x, start_y, ' ', true, context);
                draw_cell(start_x + count * cell, start_y, ' ', true, context);
                // An emptied field starts afresh, so a sign or x1000 chosen earlier does not apply
                // to the next number.
                if (count == 0) {
                    *multiplier = 1.0f;
                    sign_shown = false;
                    draw_cell(sign_x, start_y, ' ', true, context);
                    draw_cell(prefix_x, start_y, ' ', true, context);
                }
            }
        } else if (key == key_x1000) {
            // The steps 1, 1e3, 1e6 and back to 1, keeping the sign.
            *multiplier *= 1000.0f;
            // From 1 the presses give 1e3, 1e6, then 1e9, which is divided back to 1. A negative
            // multiplier goes through the same steps as -1e3, -1e6 and -1.
            if (std::fabs(*multiplier) >= 1e9f) *multiplier /= 1e9f;
            if (float_mode) {
                float scaled = std::fabs(*multiplier);
                // The prefix is worked out on a copy, so the multiplier keeps its value whatever
                // the call does to its argument.
                char prefix = scale_si_prefix(scaled);
                draw_cell(prefix_x, start_y, prefix, true, context);
            }
        } else if (key == key_sign) {
            // In integer mode the sign key has no effect and makes no sound.
            if (float_mode) {
                *multiplier = -*multiplier;
                sign_shown = !sign_shown;
                draw_cell(sign_x, start_y, sign_shown ? '-' : ' ', true, context);
            }
        } else if (key == key_disable && disable_allowed) {
            // Disable ends the edit at once. When it is not allowed, the key falls through to the
            // beep.
            disabled = !disabled;
            break;
        } else if (key == key_ok || key == key_cancel) {
            break;
        } else if (key != key_ignored) {
            beep();
        }
        move_text_cursor(start_x + count * cell, start_y, context);
    }
    // A disabled field comes back as an empty string.
    if (disabled) buffer[0] = 0;
    move_text_cursor(start_x, start_y, context);
    return key;
}

uint8_t edit_float_field(uint16_t disable_allowed, char* buffer, uint32_t max_chars, float* multiplier,
                         draw_context_type* context) {
    return edit_number_field(disable_allowed, 1, buffer, max_chars, 1, multiplier, context);
}

uint8_t edit_int_field(uint16_t disable_allowed, uint16_t editable, char* buffer, uint32_t max_chars,
                       draw_context_type* context) {
    // Integer mode still needs a multiplier for the x1000 key to change; this one is discarded, so
    // the typed digits stand unscaled.
    float unused = 1.0f;
    return edit_number_field(disable_allowed, editable, buffer, max_chars, 0, &unused, context);
}

namespace {

// The keypad covers the caller's screen: that screen and its keys come
// back when the keypad closes, whatever closed it.
struct keypad_cover {
    explicit keypad_cover(draw_context_type* c) : context(c) {
        // The destructor undoes both pushes in reverse order on every return path, then updates
        // the display so the restored screen shows.
        push_popup_background();
        push_touch_zones();
    }
    ~keypad_cover() {
        pop_touch_zones();
        pop_popup_background();
        update_display(context);
    }
    draw_context_type* context;
};

}  // namespace

uint8_t enter_float_value(float* out, uint32_t max_chars, float min, float max, uint16_t disable_allowed,
                          draw_context_type* context) {
    keypad_cover cover(context);
    draw_keypad(1, 1, disable_allowed, context);
    float multiplier = 1.0f;
    char buffer[keypad_buffer_chars + 1];
    for (;;) {
        // A rejected entry is still in the buffer, so it is blanked before the next try.
        fill_blanks(buffer);
        move_text_cursor(field_x, field_y, context);
        uint8_t key = edit_float_field(disable_allowed, buffer, max_chars, &multiplier, context);
        // Cancel and Disable leave without touching the output.
        if (key == 6 || key == 3) return key;
        // An empty or unreadable field counts as out of range.
        char* end = nullptr;
        double number = std::strtod(buffer, &end);
        bool parsed = end != buffer && std::isfinite(number);
        // Typing 2.5 and pressing x1000 once gives 2500, and that scaled value is compared with
        // the limits.
        float value = static_cast<float>(number) * multiplier;
        if (parsed && value >= min && value <= max) {
            *out = value;
            return 5;
        }
        beep();
        char message[96];
        fmt_to_buffer_bounded(message, sizeof message, "%s\n%#.4G to %#.4G", lang(text_enter_between),
                              static_cast<double>(min), static_cast<double>(max));
        message_box(message, lang(keys_ok));
    }
}

uint8_t enter_int_value(uint32_t* out, uint32_t max_chars, uint32_t min, uint32_t max, uint16_t disable_allowed,
                        draw_context_type* context) {
    keypad_cover cover(context);
    // The keypad has no point and no x1000 key here, since the value is a whole number.
    draw_keypad(0, 0, disable_allowed, context);
    char buffer[keypad_buffer_chars + 1];
    for (;;) {
        fill_blanks(buffer);
        move_text_cursor(field_x, field_y, context);
        uint8_t key = edit_int_field(disable_allowed, 1, buffer, max_chars, context);
        if (key == 6 || key == 3) return key;
        // Parsed into 64 bits, so an overflowing entry is out of range
        // rather than a wrapped number.
        int64_t value = 0;
        bool parsed = parse_integer(buffer, &value);
        // The 64-bit bounds are tested before the cast; otherwise 4294967297 would turn into 1 and
        // could pass the range check.
        if (parsed && value >= 0 && value <= 0xFFFFFFFFll && static_cast<uint32_t>(value) >= min &&
            static_cast<uint32_t>(value) <= max) {
            *out = static_cast<uint32_t>(value);
            return 5;
        }
        beep();
        char message[96];
        fmt_to_buffer_bounded(message, sizeof message, "%s\n%d to %d.", lang(text_enter_between),
                              static_cast<int32_t>(min), static_cast<int32_t>(max));
        message_box(message, lang(keys_ok));
    }
}

// The caller sets font and text cursor beforehand, as no keypad is drawn. Disable is not offered.
uint8_t enter_long_value(int32_t* out, uint16_t editable, uint32_t max_chars, draw_context_type* context) {
    char buffer[keypad_buffer_chars + 1];
    fill_blanks(buffer);
    uint8_t key = edit_int_field(0, editable, buffer, max_chars, context);
    if (key == 5) {
        // Like "%8ld": at most eight characters, read into 64 bits and kept
        // only when the number fits the field.
        char first[9];
        // Ten typed digits 1234567890 are read as 12345678.
        std::memcpy(first, buffer, 8);
        first[8] = 0;
        int64_t value = 0;
        if (parse_integer(first, &value) && value >= INT32_MIN && value <= INT32_MAX)
            *out = static_cast<int32_t>(value);
    }
    // OK on an empty field still returns 5 and leaves the output as it was, so 5 alone does not
    // prove that a number was stored.
    return key;
}
