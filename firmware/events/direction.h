#pragma once

// The pieces of the disturbance-direction analysis (the analysis itself is
// declared in event_analysis.h), open to tests.
#include <cstdint>

// Where the disturbance of one voltage (per unit of the mean peak) starts
// and ends against a sine fitted to its first cycle; (0, 0) when there is
// none. rms: of the scaled signal over the cycle from the start.
void find_disturbance_window(float nominal_frequency, const float* signal, int32_t count, int32_t* start,
                             int32_t* end, float* rms);

// Half-wave peaks of runs longer than 64 samples, at most `room` of each
// sign, and the signal's extremes.
void direction_peaks(int32_t count, const float* signal, float* positive_peaks, float* negative_peaks, int32_t room,
                     int32_t* positive_count, int32_t* negative_count, float* minimum, float* maximum);

// Positive- and negative-sequence phasors of three 256-sample waveforms;
// line_to_line 1 converts line-to-line voltages to phase values.
void sequence_phasors(int32_t line_to_line, const float* a, const float* b, const float* c, float* pos_re,
                      float* pos_im, float* neg_re, float* neg_im);

void complex_divide(float a_re, float a_im, float b_re, float b_im, float* re, float* im);
void three_rms_256(const float* a, const float* b, const float* c, float* rms_a, float* rms_b, float* rms_c);

// The decision on the positive-sequence angle (current against voltage, in
// degrees) before and after the disturbance, the current growth beyond
// twice, the negative-sequence impedance and clipping: 1, -1 or 0.
int32_t direction_decision(float pre, float post, bool growth, float z2_re, float z2_im, bool clipped);
