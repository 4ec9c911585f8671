#pragma once

// When a change of a channel's RMS value triggers an event (High, Low and
// Very Low per trigger channel) and how many cycles are kept around it.
#include <cstdint>

struct draw_context_type;

// The two-page wizard; "6=Cancel" on either page restores the capture
// setup and the trigger limits as they were on entry. Returns 5 or 6.
uint8_t rms_variation_setup();
// 5 "5=Next" (all rows valid and written) or 6 "6=Cancel".
uint8_t rms_variation_thresholds_page();
// 4 "4=Prev", 5 "5=Finish" or 6 "6=Cancel"; edits capture_setup in place.
uint8_t rms_variation_cycles_page();
// A light grey bracket over the world cycles x1..x2 of the current viewport
// from world height y up, with a 4 x 4 square of the colour in its middle.
void draw_cycle_bracket(uint32_t x1, uint32_t x2, int32_t y, uint8_t colour, draw_context_type* context);
