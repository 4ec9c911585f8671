#pragma once

// The setup summary: every setting of the working setup that decides what
// is recorded, as lines of text in a scrolling list.
#include <cstdint>

struct draw_context_type;

// Shows the list; returns when "6=Exit" is pressed.
void setup_summary_screen();
// Prints the report into a context (a text page on the instrument).
void print_setup_summary(draw_context_type* context);
// The circuit-type name of a type (a neutral text beyond the table).
const char* circuit_type_name(uint16_t type);
