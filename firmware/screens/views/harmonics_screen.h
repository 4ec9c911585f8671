#pragma once

#include <cstdint>

struct draw_context_type;
struct harmonic_handover_type;

// Bits of the harmonics screen's options word.
constexpr uint16_t harm_percent = 0x0001;
constexpr uint16_t harm_normalised = 0x0002;
constexpr uint16_t harm_list = 0x0004;
constexpr uint16_t harm_sorted = 0x0008;
constexpr uint16_t harm_zoomed = 0x0010;
constexpr uint16_t harm_all_bins = 0x0020;
constexpr uint16_t harm_groups = 0x0040;
constexpr uint16_t harm_hertz = 0x0080;
constexpr uint16_t harm_scale_to_fund = 0x0100;

uint8_t harmonic_options_dialog(draw_context_type* context, uint16_t* options);
void draw_harmonic_spectrum(uint16_t phase, uint16_t quantity, const harmonic_handover_type* block, uint32_t low,
                            uint32_t high, uint16_t options, draw_context_type* context);
void draw_harmonic_groups(uint16_t phase, uint16_t quantity, const harmonic_handover_type* block, uint32_t low,
                          uint32_t high, uint16_t options, draw_context_type* context);
void draw_harmonic_watts(uint16_t phase, const harmonic_handover_type* block, uint32_t low, uint32_t high,
                         uint16_t options, draw_context_type* context);
// Scale top of a graph: rounded up to 1, 2 or 5 times a power of ten, at
// most 5000, in percent at least 1.
float harmonic_scale_top(float maximum, uint16_t options);
