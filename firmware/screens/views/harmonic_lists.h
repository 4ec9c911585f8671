#pragma once

#include <cstdint>

struct draw_context_type;
struct harmonic_channel_block_type;
struct harmonic_handover_type;

// The detail lists behind the harmonics graphs; each returns on key 6.
void harmonic_bin_list(uint16_t phase, uint16_t quantity, const harmonic_handover_type* record, uint32_t low,
                       uint32_t high, uint16_t options, draw_context_type* context);
void harmonic_group_list(uint16_t phase, uint16_t quantity, const harmonic_handover_type* record, uint32_t low,
                         uint32_t high, uint16_t options, draw_context_type* context);
void harmonic_watts_list(uint16_t phase, const harmonic_handover_type* record, uint32_t low, uint32_t high,
                         uint16_t options, draw_context_type* context);
// Order of entries by repeated selection of the largest value: of equal
// values the later entry first. Marks the values as it goes.
void harmonic_sort_order(float* values, uint16_t* order, uint32_t count);

// Real power of one bin of a voltage and a current channel, in watts.
float harmonic_bin_watts(const harmonic_channel_block_type& voltage, const harmonic_channel_block_type& current,
                         uint32_t bin);
