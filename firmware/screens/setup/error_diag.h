#pragma once

// The "Error Diag" screen: the error counters and missed-cycle words, live,
// with "1=Clear". Returns the key that ended it.
#include <cstdint>

struct draw_context_type;

uint8_t error_diag_screen();
// The listing alone, at the context's text cursor.
void draw_error_diag_lines(draw_context_type* context);
