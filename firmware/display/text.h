#pragma once
// Text: the one character renderer put_char and what is built on it
// (cursor setters, font selection, strings, labels) and text measuring.
// Glyph tables live in display/fonts.h.

#include <cstdint>

struct draw_context_type;

// put_char's answer for a character that did not fit (or a full text page).
inline constexpr uint16_t text_refused = 0xFFFF;

// In-band controls.
inline constexpr char text_bold_toggle = 8;
inline constexpr char text_tab = 9;
inline constexpr char text_newline = 10;

// Test seam: every character put to a display context, controls included,
// is handed to the observer too, so that a test can read what a screen
// wrote; null stops it.
using text_observer_fn = void (*)(uint8_t ch);
void set_text_observer(text_observer_fn observer);

// Cursor: each setter ignores a coordinate not below the context's width
// or height, so it does nothing on dump and text-page contexts.
void set_text_x(uint32_t x, draw_context_type *context);
void set_text_y(uint32_t y, draw_context_type *context);
void move_text_cursor(uint32_t x, uint32_t y, draw_context_type *context);
void move_text_cursor_cell(uint32_t column, uint32_t row, draw_context_type *context);

// Font and style.
void set_font(int32_t font, draw_context_type *context);
void set_text_opaque(draw_context_type *context);
void push_english_language();
// 1 when it restored a pushed language, else 0.
uint16_t pop_language();
uint16_t is_double_byte_language();
// Bytes of the character that starts at text: 2 for a lead byte and its
// trail in a double-byte language, else 1 (0 at the terminator). Scans for
// layout marks step by it, because a trail byte can equal "|".
uint32_t text_char_bytes(const char *text);
// The first byte equal to mark within the first limit bytes of text that is
// a character of its own (not the trail of a pair), or nullptr.
const char *find_text_mark(const char *text, uint32_t limit, char mark);
// How many of the first limit bytes of text (it may hold more) a copy takes
// without cutting a double-byte pair.
uint32_t whole_char_bytes(const char *text, uint32_t limit);
int32_t text_line_height(draw_context_type *context);

// Drawing.
uint16_t put_char(uint16_t character, draw_context_type *context);
uint16_t draw_char(uint16_t character, draw_context_type *context);
uint16_t draw_char_at(uint32_t x, uint32_t y, uint16_t character, draw_context_type *context);
void draw_string(const char *text, draw_context_type *context);
void draw_string_vertical(const char *text, draw_context_type *context);
void draw_string_at(uint32_t x, uint32_t y, const char *text, draw_context_type *context);
void draw_string_centered(uint32_t y, const char *text, draw_context_type *context);
void draw_string_between(uint32_t x1, uint32_t x2, uint32_t y, const char *text,
                         draw_context_type *context);
void draw_two_line_label(uint32_t x1, uint32_t x2, uint32_t y, const char *label,
                         draw_context_type *context);
void draw_double_byte_glyph(uint8_t lead, uint8_t trail, draw_context_type *context);
// A text from outside the program (a loaded setup, a file name, a card's
// identify strings), at most max_chars of it: drawn as it stands, but in a
// dump with & < > " ' written as entities, so that it cannot add markup,
// and control and non-ASCII bytes as the text \xNN.
void draw_untrusted_string(const char *text, uint32_t max_chars, draw_context_type *context);

// The text module's entry without arguments; it does nothing.
void text_idle();

// Measuring.
uint16_t char_width(uint16_t character, int32_t font);
uint16_t string_width(const char *text, int32_t font);
uint16_t double_byte_char_width(uint16_t byte, int32_t font);
// The largest x from which a one-line single-byte text in this font is drawn
// whole: a character is drawn only when the font's full advance fits the
// screen, so the last one needs that much room, not just its own width.
uint32_t rightmost_text_x(const char *text, int32_t font);

// Fonts 1 and 4 hold the IBM PC character set: a Latin-1 text of a
// single-byte language (a French month, "D\xE9c") drawn in them takes the
// IBM PC code of each accented letter, copied into out (size bytes); other
// fonts and languages get the text itself.
const char *text_for_font(const char *text, int32_t font, char *out, uint32_t size);

// Forgets held lead bytes and a pushed language (start-up and tests).
void reset_text_state();
