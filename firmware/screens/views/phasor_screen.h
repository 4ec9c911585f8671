#pragma once

#include <cstdint>

struct phasor_entry_type {
    float angle;        // degrees
    float magnitude;    // RMS
    float counts;       // the fundamental in sample counts: the size of the arrow's signal
    float fundamental;  // RMS of the fundamental, the arrow's length
};

struct phasor_arrow_type {
    int16_t x;
    int16_t y;
    int16_t length;
    float angle;  // degrees, counter-clockwise from +x
    char label;
    int32_t line_type;
};

struct draw_context_type;

// The eight phasors (2p voltage, 2p + 1 current of phase p) from the
// metered values, angles relative to voltage A.
void read_phasor_entries(phasor_entry_type entries[8]);
// Entry 0's angle becomes 0; every other angle a becomes a + 360 - a0,
// reduced by 360 while 360 or above (a turn is 0).
void angles_relative_to_first(phasor_entry_type entries[8]);
void draw_phasor_arrow(const phasor_arrow_type& arrow, draw_context_type* context);
// The animated teaching example.
uint8_t rlc_example(uint16_t circuit_type, uint16_t currents_enabled);
