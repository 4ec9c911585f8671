#pragma once

// The transient trigger thresholds of each channel (peak, high frequency,
// waveshape, RMS distortion) and the cycles kept around a transient. The
// pages edit a working table; only "5=Finish" on the last page writes it.
#include <cstdint>

struct draw_context_type;

// Runs the page sequence; returns 5 (written) or 6 (left unchanged).
uint8_t transient_limits_screen();
// Page 3 and the cycle page: 4 "4=Prev", 5 "5=Next"/"5=Finish", 6 "6=Cancel".
uint8_t rms_distortion_page(draw_context_type* context);
uint8_t transient_cycles_page(draw_context_type* context);
