#pragma once
// Row-column (four-step) transform of the metering processor: a 200 ms
// window of 512 x R samples (R = 5 or 6) in 16-bit fixed point with block
// floating point. R-point DFTs down the 512 columns, a twiddle
// multiplication, 512-point radix-2 transforms along the R rows, and one
// shared exponent. The lowest 128 x R bins are meaningful.

#include <cstdint>

constexpr int fft_window_elements = 3072;  // 512 x 6, the longest window
constexpr int fft_row_length = 512;
constexpr int fft_bins_per_row = 128;

// The window buffer: real parts (the samples on input, shared with the
// window's sample fetch), and the imaginary parts. Row r of the result is
// at elements 512r .. 512r + 511.
extern int16_t fft_real[fft_window_elements];
extern int16_t fft_imag[fft_window_elements];

// Transform the window buffer in place for `rows` rows (5 or 6; any other
// value takes 5) and answer the block exponent: a stored value times
// 2^exponent is the transform of the input.
int16_t rc_fft_run(uint16_t rows);

// Exponents of the last transform: the input shift (max(E - 13, 0) for the
// largest sample in [2^(E-1), 2^E)) and the largest row exponent.
int16_t fft_input_exponent();
int16_t fft_row_exponent();

// Bins in frequency order: out[k x R + r] := part k of row r, k = 0..127.
void fft_copy_bins(int16_t* real_out, int16_t* imag_out, uint16_t rows);

// 600 magnitudes in percent of the fundamental bin (bin 12 when rows is 6,
// else bin 10; factor 1 when that bin is 0); below 0.01 gives 0.
void harmonic_spectrum_percent(const int16_t* re, const int16_t* im, uint16_t rows, float* out);

// Copy `count` values from `source`, step `step`, into consecutive `out`.
void strided_copy(const int16_t* source, int step, int16_t* out, int count);
