#pragma once
// Window control of the processor program: notes the start of each 10/12-cycle
// window that the host flags, and finishes pending windows between panel
// polls: the flicker input blocks and the harmonic window (spectrum of each
// channel, line powers, distortion, telephone influence, K-factor, harmonic
// powers and the window RMS of every block row), written into space 0.

#include <cstdint>

#include "measure/harmonic_handover.h"

void dsp_window_control();
void dsp_window_process();
// 1 when all eight channels were written, 0 when skipped or abandoned.
uint16_t dsp_harmonic_window();

// The channel's samples of consecutive half-cycle blocks from the ring
// (128 a block, from slot start AND 63), one block after another; the
// 400 Hz form takes 32-sample blocks from slot start mod 120.
void fetch_window_samples(uint16_t start, uint16_t channel, int16_t* buffer, uint16_t half_cycles);
void fetch_window_samples_400(uint16_t start, uint16_t channel, int16_t* buffer, uint16_t blocks);
// Sum of the mean squares (field 1) of a block row over a window: the odd
// blocks start + 1, + 3 ... of `cycles` cycles, or `cycles` whole-cycle blocks.
float window_mean_square_sum(uint16_t start, uint16_t row, uint16_t cycles);
float window_mean_square_sum_400(uint16_t start, uint16_t row, uint16_t cycles);

// Harmonic arithmetic over one channel's bins. The group-power list has 104
// entries: [2g] the power of bin g x n, [2g + 1] the bins between it and the
// next harmonic; sums saturate at the 32-bit limit.
uint32_t bin_power(int16_t re, int16_t im);
void harmonic_group_powers(const int16_t* re, const int16_t* im, uint16_t groups, uint16_t n, uint32_t* out);
float sum_harmonic_entries(const uint32_t* groups, int first, int count);
void harmonic_distortion_ratios(uint16_t h_count, const uint32_t* groups, float* summary, float bin_scale);
// The count for harmonic_distortion_ratios that takes THD over harmonics 2 to
// 50 (IEC 61000-4-7) and TID over the bands between them, held to the
// highest harmonic the window computes: its groups and the transform's
// 128 x rows bins at n bins a harmonic.
uint16_t distortion_entry_count(uint16_t groups, uint16_t n, uint16_t rows);
float k_factor(uint16_t count, const uint32_t* groups);
float transformer_derating(float k, float b);
void tif_weighted_ratios(uint16_t h_count, uint16_t frequency, const uint32_t* groups, float* summary);
void harmonic_power(uint16_t n, uint16_t h_count, float scale, const int16_t* vre, const int16_t* vim,
                    const int16_t* ire, const int16_t* iim, float* summary);
