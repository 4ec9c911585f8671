#pragma once

#include <cstdint>

struct draw_context_type;

// Marks a sub-range of the x axis of the plot that the context's viewport
// shows, by touch. Key 1 stores the marked range and adds 1 to the level,
// key 2 takes 1 from the level, key 6 changes nothing; returns the key.
uint8_t zoom_range_picker(draw_context_type* context, uint32_t* start, uint32_t* end, uint16_t* level);
// One touch at column x applied to the marked columns x1..x2; a column
// outside left..right is ignored.
void zoom_picker_touch(int32_t x, int32_t left, int32_t right, int32_t* x1, int32_t* x2);
