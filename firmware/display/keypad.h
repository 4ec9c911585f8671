#pragma once

// The full-screen numeric keypad: edits a number in a field and checks it
// against a range. Keys: 7 the digit 0 and 8..16 the digits 1..9, 57 the
// decimal point, 4 the sign; soft keys 1 backspace, 2 x1000, 3 disable,
// 5 OK, 6 Cancel. Results: 5 accepted, 3 disabled, 6 cancelled; the output
// is written only on 5.
#include <cstdint>

struct draw_context_type;

constexpr uint32_t keypad_buffer_chars = 15;

uint8_t enter_float_value(float* out, uint32_t max_chars, float min, float max, uint16_t disable_allowed,
                          draw_context_type* context);
uint8_t enter_int_value(uint32_t* out, uint32_t max_chars, uint32_t min, uint32_t max, uint16_t disable_allowed,
                        draw_context_type* context);
// Edits on the caller's screen (no keypad drawn, no range); out is written
// on 5 when the text holds a number that fits.
uint8_t enter_long_value(int32_t* out, uint16_t editable, uint32_t max_chars, draw_context_type* context);
void draw_keypad(uint16_t decimal_point, uint16_t x1000, uint16_t disable, draw_context_type* context);
// Edits buffer (at least max_chars + 1 bytes, at most 15 characters) at the
// text cursor; returns 3, 5 or 6.
uint8_t edit_number_field(uint16_t disable_allowed, uint16_t editable, char* buffer, uint32_t max_chars,
                          uint16_t float_mode, float* multiplier, draw_context_type* context);
uint8_t edit_float_field(uint16_t disable_allowed, char* buffer, uint32_t max_chars, float* multiplier,
                         draw_context_type* context);
uint8_t edit_int_field(uint16_t disable_allowed, uint16_t editable, char* buffer, uint32_t max_chars,
                       draw_context_type* context);
