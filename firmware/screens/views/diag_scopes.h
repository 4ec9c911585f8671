#pragma once

// Service scopes of the Diag menu: the flicker graph's per-phase series and
// the samples of a fast-capture waveform, each with the zoom-range picker.
#include <cstdint>

// Both return 6.
uint8_t flicker_scope_screen();
uint8_t fast_scope_screen();

// The ranges a scope has zoomed through: level k's x range is entry k, so
// zooming out returns to the range that level showed.
struct scope_zoom_ranges {
    uint32_t start[16];
    uint32_t end[16];
    uint16_t level;
};
// Level 0 spans first..last (end exclusive); deeper levels are dropped.
void scope_zoom_reset(scope_zoom_ranges* z, uint32_t first, uint32_t end);
// After the picker: key 1 stored a new range at the new level, key 2
// stepped back to a level whose range is restored.
void scope_zoom_after_picker(scope_zoom_ranges* z, uint8_t key, uint32_t start, uint32_t end);

// The flicker plot's value range for series between low and high: a tenth
// of each extreme's size beyond it, so that signed values stay inside too;
// an empty or flat range is widened by one.
void flicker_axis_range(float low, float high, float* bottom, float* top);
