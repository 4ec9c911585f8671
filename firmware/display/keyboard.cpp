/*
 * Runs a modal on-screen keyboard on a private copy of the caller's text. A loop draws the keys
 * and the text line, waits for a key id, applies it to the state and draws again when something
 * changed. Drawing registers a touch zone under the id of its key, and the same row tables later
 * turn that id back into a character, so picture and input stay in step. The entry functions
 * differ in the flags they pass; the caller's text is read at the start and written back on OK.
 */
#include "display/keyboard.h"

#include <cstring>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/text.h"
#include "display/touch_keys.h"

namespace {

// Appending stops at this count, which keeps the last byte of the text zero.
constexpr uint32_t text_limit = keyboard_text_bytes - 1;  // 31 characters
// Ten keys from x = 1 start at 1, 30 and so on up to 262; backspace then starts at 291 and ends at
// 317, the right edge of the bottom keys.
constexpr uint32_t key_pitch = 29;
constexpr uint32_t key_side = 26;

// Ids share one number space with the rows below, which take 7..16, 18..27, 28..36, 37..44 and
// 45..55. A new key needs an id outside these ranges.
constexpr uint8_t key_caps = 1;
constexpr uint8_t key_shift = 2;
constexpr uint8_t key_clear_all = 3;
constexpr uint8_t key_space = 4;
constexpr uint8_t key_ok = 5;
constexpr uint8_t key_cancel = 6;
constexpr uint8_t key_backspace = 17;

// Key i of a row has the id first_id + i and the character at index i of either set. The row
// length is taken from the plain set, so both sets must be equally long.
struct key_row_type {
    uint8_t first_id;
    uint32_t x;
    uint32_t y;  // the keys' top row
    const char* plain;
    const char* shifted;
    bool caps_shifts;  // CAPS also selects the second set
};

// The digit row ignores CAPS: with CAPS on, its first key still gives 1 while the q key gives Q.
// Shift turns both, to ! and Q.
const key_row_type key_rows[] = {
    {7, 1, 145, "1234567890", "!<>${}[]()", false},
    {18, 15, 116, "qwertyuiop", "QWERTYUIOP", true},
    {28, 30, 87, "asdfghjkl", "ASDFGHJKL", true},
    {37, 44, 58, "zxcvbnm-", "ZXCVBNM_", true},
};
// The blanks at the end pad the second set to the eleven characters of the first; a key over one
// of them enters a space.
const key_row_type punctuation_row = {45, 1, 174, ".,&#\\:;+=/?", "@%^*|~\"'   ", true};

const lang_text label_caps = {{"CAPS"}};
const lang_text label_shift = {{"Shift"}};
const lang_text label_clear_all = {{"Clear All"}};
const lang_text label_space = {{"Space"}};
const lang_text label_ok = {{"OK"}};
const lang_text label_cancel = {{"Cancel"}};
const lang_text text_invalid_entry = {{"Invalid Entry!"}};

const lang_text site_name_help = {{
    "\t\bSite/File Name\b\nThe instrument records data directly into the memory card using a \bname\b of your "
    "choosing. The name identifies the data of one monitoring session on the card and in the files taken "
    "from it.\n\nA number is \bautomatically appended\b to the name, and incremented every time you start "
    "monitoring.",
    nullptr,
    "xxxx",
    "xxxx",
    "xxxx",
}};

// Bytes past count stay zero through every edit, so text is a terminated string at all times and
// count is at most 31.
struct keyboard_state_type {
    char text[keyboard_text_bytes];
    uint32_t count;
    // CAPS and Shift exclude each other, since switching one clears the other. CAPS stays until
    // pressed again; Shift ends with the next key.
    bool caps;
    bool shift;
    bool masked;  // a secret: one mask character a letter, never the letters
};

constexpr char mask_character = '*';

// The outline and its touch zone share one rectangle, with y as the upper edge. The accent colour
// stays set afterwards, so callers choose a colour again before drawing the label.
void draw_key_outline(int32_t id, uint32_t x1, uint32_t x2, uint32_t y, draw_context_type* context) {
    set_draw_color(skin_accent_color(), context);
    draw_rect(x1, y - key_side, x2, y, line_solid, context);
    add_touch_zone(id, static_cast<int32_t>(x1), static_cast<int32_t>(y - key_side), static_cast<int32_t>(x2),
                   static_cast<int32_t>(y), 1);
}

void draw_row(const key_row_type& row, const keyboard_state_type& state, draw_context_type* context) {
    bool second = state.shift || (row.caps_shifts && state.caps);
    const char* set = second ? row.shifted : row.plain;
    uint32_t n = static_cast<uint32_t>(std::strlen(row.plain));
    for (uint32_t i = 0; i < n; ++i) {
        // For example, e is index 2 of its row: x = 15 + 2 * 29 = 73, id = 18 + 2 = 20.
        uint32_t x = row.x + i * key_pitch;
        draw_key_outline(row.first_id + static_cast<int32_t>(i), x, x + key_side, row.y, context);
        set_draw_color(color_ink, context);
        draw_char_at(x + 9, row.y - 18, static_cast<uint8_t>(set[i]), context);
    }
}

void draw_labelled_key(int32_t id, uint32_t x1, uint32_t x2, uint32_t y, const char* label, bool lit,
                       draw_context_type* context) {
    draw_key_outline(id, x1, x2, y, context);
    set_draw_color(lit ? color_red : color_ink, context);
    draw_string_between(x1, x2, y - 18, label, context);
    set_draw_color(color_ink, context);
}

void draw_keyboard(const char* title, const keyboard_state_type& state, bool with_punctuation,
                   draw_context_type* context) {
    clear_display(context);
    // The old zones go before the rows add theirs, or touches could still land on keys of the
    // previous screen or frame.
    clear_touch_zones();
    set_font(font_bold, context);
    for (const key_row_type& row : key_rows) draw_row(row, state, context);
    // Backspace closes the digit row.
    uint32_t back_x = key_rows[0].x + 10 * key_pitch;
    draw_key_outline(key_backspace, back_x, back_x + key_side, key_rows[0].y, context);
    set_draw_color(color_ink, context);
    // The numeric keypad shows the same character code on its backspace key.
    draw_char_at(back_x + 9, key_rows[0].y - 18, 27, context);
    if (with_punctuation) draw_row(punctuation_row, state, context);

    draw_labelled_key(key_caps, 1, 41, 58, lang(label_caps), state.caps, context);
    draw_labelled_key(key_shift, 276, 317, 58, lang(label_shift), state.shift, context);
    draw_labelled_key(key_clear_all, 1, 85, 29, lang(label_clear_all), false, context);
    draw_labelled_key(key_space, 88, 230, 29, lang(label_space), false, context);
    draw_labelled_key(key_ok, 233, 273, 29, lang(label_ok), false, context);
    draw_labelled_key(key_cancel, 276, 317, 29, lang(label_cancel), false, context);

    set_draw_color(color_ink, context);
    move_text_cursor(6, 222, context);
    draw_string(title ? title : "", context);
    move_text_cursor(6, 186, context);
    if (state.masked) {
        // The zeroed array is one byte longer than the largest count, so the mask characters stay
        // terminated.
        char shown[keyboard_text_bytes] = {};
        std::memset(shown, mask_character, state.count);
        draw_printf(context, "%s_", shown);
    } else {
        // The text goes in as an argument, not as the format, because a user can type % on the
        // punctuation row.
        draw_printf(context, "%s_", state.text);
    }
    update_display(context);
}

// The keyboard's copy of a secret does not outlive the entry.
void wipe_text(char* text) {
    // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
    // not read again. The array must hold the full 32 bytes.
    volatile char* p = text;
    for (uint32_t i = 0; i < keyboard_text_bytes; ++i) p[i] = 0;
}

// The character of a row key for the present CAPS and Shift, or 0.
char row_character(uint8_t key, const keyboard_state_type& state, bool with_punctuation) {
    auto pick = [&](const key_row_type& row) -> char {
        uint32_t n = static_cast<uint32_t>(std::strlen(row.plain));
        // Zero can mean "not in this row" because neither set contains a zero character.
        if (key < row.first_id || key >= row.first_id + n) return 0;
        bool second = state.shift || (row.caps_shifts && state.caps);
        return (second ? row.shifted : row.plain)[key - row.first_id];
    };
    for (const key_row_type& row : key_rows)
        if (char c = pick(row)) return c;
    if (with_punctuation) return pick(punctuation_row);
    return 0;
}

}  // namespace

namespace {

// Returns 5 or 6 as the header describes. The caller's array must have room for 32 bytes even for
// a short text, since OK copies the whole buffer.
uint8_t run_keyboard(const char* title, char* text, bool with_punctuation, bool masked) {
    keyboard_state_type state = {};
    // The caller's text may come from a data file: never read or count past
    // the 31 characters the keyboard edits.
    state.count = static_cast<uint32_t>(strnlen(text, text_limit));
    // No terminator is copied; the zeroed state already supplies it.
    std::memcpy(state.text, text, state.count);
    state.caps = false;
    state.shift = false;
    state.masked = masked;
    draw_context_type context;
    init_draw_context(context_display, &context);
    // Each frame is sent once: only a key that changes the text, the
    // letter set or what is shown draws the keyboard again.
    bool redraw = true;
    for (;;) {
        if (redraw) draw_keyboard(title, state, with_punctuation, &context);
        redraw = false;
        uint8_t key = wait_key();
        if (key == 0) continue;
        // The copy taken before the key is applied shows afterwards whether a new frame is needed.
        keyboard_state_type before = state;
        if (key == key_caps) {
            state.caps = !state.caps;
            state.shift = false;
        } else if (key == key_shift) {
            state.shift = !state.shift;
            state.caps = false;
        } else if (char c = row_character(key, state, with_punctuation)) {
            // A full text drops the character without a beep, but Shift is still released below.
            if (state.count < text_limit) state.text[state.count++] = c;
            state.shift = false;
        } else {
            state.shift = false;
            if (key == key_clear_all) {
                state.count = 0;
                std::memset(state.text, 0, sizeof state.text);
            } else if (key == key_space) {
                if (state.count < text_limit) state.text[state.count++] = ' ';
            } else if (key == key_ok) {
                // An empty text is refused and the loop goes on; a single space counts as one
                // character and passes.
                if (state.count > 0) {
                    std::memcpy(text, state.text, keyboard_text_bytes);
                    wipe_text(state.text);
                    return 5;
                }
                beep();
                message_box(lang(text_invalid_entry), lang(keys_ok));
                // The message box has drawn over the keyboard while the state may be unchanged, so
                // the comparison below would not ask for a new frame.
                redraw = true;
            } else if (key == key_cancel) {
                wipe_text(state.text);
                return 6;
            } else if (key == key_backspace) {
                if (state.count > 0) state.text[--state.count] = 0;
            }
        }
        if (std::memcmp(&before, &state, sizeof state) != 0) redraw = true;
        wipe_text(before.text);
    }
}

}  // namespace

uint8_t keyboard_entry_ex(const char* title, char* text, uint16_t with_punctuation) {
    return run_keyboard(title, text, with_punctuation != 0, false);
}

// No punctuation row is offered here, though Shift still reaches the symbols on the digit row.
uint8_t keyboard_entry_secret(const char* title, char* text) { return run_keyboard(title, text, false, true); }

uint8_t keyboard_entry(const char* title, char* text) { return keyboard_entry_ex(title, text, 0); }
uint8_t keyboard_entry_punct(const char* title, char* text) { return keyboard_entry_ex(title, text, 1); }

void show_site_name_help() { show_help_screen(lang(site_name_help)); }
