#pragma once
// Stateless numeric helpers shared by the measurement engine, the event
// analysis and the screens: angles in degrees from constant tables, the
// 256-step sine, an in-place complex FFT, symmetrical components, unbalance,
// rounding, minimum and maximum of arrays, test-signal noise from a 15-bit
// random generator of our own, and the 16-bit packed decade number.
// Single-precision arithmetic unless a function says otherwise.

#include <cstdint>

// tan(i degrees), i = 0..89; cos(i degrees), i = 0..90; sin(2 pi i / 256).
// Each value rounded to six significant digits.
extern const float tangent_table[90];
extern const float cosine_table[91];
extern const float sine_table_256[256];

// Angle of the vector re + j im in degrees, 0 <= angle < 360 (imaginary
// part first).
float angle_degrees(float im, float re);
float cos_degrees(float x);
float sin_degrees(float x);
// 256 steps a turn; single lookups.
float sin_byte_angle(uint16_t i);
float cos_byte_angle(uint16_t i);

// Radix-2 transform in place, unscaled, of n complex points stored as
// interleaved (real, imaginary) pairs; n a power of two of at least 2.
// Point k becomes the sum over j of x[j] e^(+i direction 2 pi j k / n).
void complex_fft(float* data, uint32_t n, int32_t direction);

// Zero-, positive- and negative-sequence magnitudes of three phasors given
// as magnitudes and angles in degrees.
void calc_sequence_components(float mag_a, float mag_b, float mag_c, float ang_a, float ang_b, float ang_c,
                              float* zero, float* positive, float* negative);

// Largest deviation from the mean in percent of the mean; each value's
// deviation goes to the outputs. A mean of 0 or less gives 0 and leaves the
// outputs untouched.
float calc_unbalance_percent(float a, float b, float c, float* dev_a, float* dev_b, float* dev_c);

// x + 0.5 for x > 0, x - 0.5 for x < 0, x for 0: truncating the result
// rounds half away from zero.
float round_nearest(float x);

void min_max_float(const float* values, uint16_t count, float* max, float* min);
float max_float(const float* values, uint16_t count);
void min_max_short(const int16_t* values, uint16_t count, int16_t* max, int16_t* min);
void min_max_ushort(const uint16_t* values, uint16_t count, uint16_t* max, uint16_t* min);

// dst = a * (src + s * (b / 100) * r / 32767) with a random sign s and a
// random r in 0..32767, from random15.
void add_noise(const float* src, float* dst, float a, float b, uint16_t count);

// The 15-bit generator (0..32767) behind add_noise; seed 1 at start.
uint16_t random15();
void seed_random15(uint32_t seed);

// Bits 0-12 mantissa m, bits 13-15 exponent e: m * 10^(e - 6).
uint16_t pack_decade_value(float x);
float unpack_decade_value(uint16_t word);
