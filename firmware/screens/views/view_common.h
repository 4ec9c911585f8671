#pragma once

// Small drawing helpers shared by the live view screens.
#include <cstdint>

#include "base/records.h"

struct draw_context_type;

extern const lang_text view_key_chan;  // "1=Chan"
extern const lang_text view_text_per_div;  // "/Div"

// Text centred between x1 and x2 at base y in the context's font; a text
// wider than the gap starts at x1.
void view_text_between(uint32_t x1, uint32_t x2, uint32_t y, const char* text, draw_context_type* context);
// A "|" splits the text into a first line at y_first and a second at
// y_second, both centred between x1 and x2; without one, one line at y_single.
void view_label_lines(uint32_t x1, uint32_t x2, uint32_t y_first, uint32_t y_second, uint32_t y_single,
                      const char* text, uint32_t max_chars, draw_context_type* context);
// A filled square with an ink outline in the given colour.
void view_legend_square(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t channel,
                        draw_context_type* context);
// Reads the panel until a touch word arrives, without the rest of the key
// wait; each read is reported to the step observer as the key wait's are.
uint32_t view_poll_touch();
