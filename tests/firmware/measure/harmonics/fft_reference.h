/*
 * Transforms a real window of five or six rows of 512 samples in 16-bit integers with a common
 * exponent. The caller fills ref_real and calls ref_rc_fft_run, which scales the window, runs a
 * short DFT with twiddle factors down each of the 512 columns, then a radix-2 transform along each
 * row, and finally shifts the rows to one exponent. The result replaces the buffers' contents, and
 * a stored value times two to the returned exponent gives the transform's value. Rows pass through
 * the shared row_re and row_im, so runs must not overlap; traces pile up in ref_console until the
 * caller clears it.
 */
#pragma once
// The row-column transform as first written: double ldexp, rounding and
// frexp per element, the stage loops in their textbook order. Faster
// versions must give its bits exactly, traces included; it works on its own
// buffers and tables.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "measure/fft.h"

namespace fft_reference {

inline int16_t ref_real[fft_window_elements];
inline int16_t ref_imag[fft_window_elements];
inline std::string ref_console;

inline void ref_trace(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ref_console += text;
}

namespace detail {

// Covers the highest index fft_columns reads: r * q up to 4 * 511 = 2,044, plus the cosine offset
// of 640, is 2,684.
constexpr int twiddle5_entries = 2685;  // 2,560 + 2,560 / 4 + 5
// Likewise 5 * 511 = 2,555 plus 768 is 3,323.
constexpr int twiddle6_entries = 3324;  // 3,072 + 3,072 / 4 + 4
constexpr int row_table_entries = 640;  // sine 0..511, cosine read at + 128

inline int16_t twiddle5[twiddle5_entries];
inline int16_t twiddle6[twiddle6_entries];
inline bool twiddles_built = false;
inline float row_sine[row_table_entries];
inline bool row_table_built = false;

inline int16_t last_input_exponent = 0;
inline int16_t last_row_exponent = 0;

inline float row_re[fft_row_length];
inline float row_im[fft_row_length];

// Round half away from zero, as the processor's converter does.
inline double round_away(double x) { return x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

// The low 16 bits of an integer-valued double (out-of-range values wrap as
// the processor's store does; beyond 64 bits there is nothing left to keep).
inline int16_t low16(double v) {
    // The negated test also sends NaN to 0. Below 9.0e18 the conversion to int64_t is defined, as
    // 2^63 is about 9.22e18.
    if (!(std::fabs(v) < 9.0e18)) return 0;
    // 40000 becomes -25536: the value wraps and does not saturate.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(v) & 0xFFFF));
}

// One sine table serves both functions, the cosine being read a quarter turn further on. Entries
// are scaled by 32767, which fft_columns divides out again.
inline void build_twiddles() {
    if (twiddles_built) return;
    for (int i = 0; i < twiddle5_entries; ++i)
        twiddle5[i] = static_cast<int16_t>(round_away(32767.0 * std::sin(2.0 * M_PI * i / 2560.0)));
    for (int i = 0; i < twiddle6_entries; ++i)
        twiddle6[i] = static_cast<int16_t>(round_away(32767.0 * std::sin(2.0 * M_PI * i / 3072.0)));
    twiddles_built = true;
}

inline void build_row_table() {
    if (row_table_built) return;
    for (int i = 0; i < row_table_entries; ++i) {
        float s = static_cast<float>(std::sin(2.0 * M_PI * i / 512.0));
        // Makes the zero crossings exact, such as sin(pi), which comes out near 1e-16. The
        // smallest other entry is about 0.012, so nothing else is touched.
        if (std::fabs(s) < 0.001f) s = 0.0f;
        row_sine[i] = s;
    }
    row_table_built = true;
}

// Base-2 exponent of the largest magnitude (frexp's exponent), at least
// `start`; the exponent grows with the magnitude, so one frexp suffices.
inline int largest_exponent(const float* a, int n, int start) {
    float largest = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float m = std::fabs(a[i]);
        // Infinities are passed over because frexp gives no defined exponent for them; a NaN
        // already fails the comparison.
        if (m > largest && std::isfinite(m)) largest = m;
    }
    if (largest == 0.0f) return start;
    int e = 0;
    std::frexp(largest, &e);
    return e > start ? e : start;
}

// Keep the row below 2^13: shift it down when it grew past that, and
// count the shift into the row's exponent.
inline void normalise_row(int* row_exponent) {
    int e = largest_exponent(row_re, fft_row_length, 13);
    // Starts from the real part's exponent, so both parts get the same shift.
    e = largest_exponent(row_im, fft_row_length, e);
    const int s = e - 13;
    // A row that needs no shift keeps its fractions for the next stage; only a shifted row is
    // rounded to whole numbers.
    if (s < 1) return;
    for (int i = 0; i < fft_row_length; ++i) {
        // Rounding can land on the limit itself: 16383 shifted by 1 is 8191.5 and becomes 8192.
        row_re[i] = static_cast<float>(low16(round_away(std::ldexp(static_cast<double>(row_re[i]), -s))));
        row_im[i] = static_cast<float>(low16(round_away(std::ldexp(static_cast<double>(row_im[i]), -s))));
    }
    *row_exponent += s;
}

// One decimation-in-frequency stage of the given span.
inline void fft_stage(int span, int step) {
    const int half = span / 2;
    for (int i = 0; i < half; ++i) {
        const float sw = row_sine[i * step];
        const float cw = row_sine[i * step + 128];
        for (int a = i; a < fft_row_length; a += span) {
            const int b = a + half;
            // Both differences must be taken before the sums overwrite element a. The difference
            // is then turned by cw - j sw; from parts of at most 8192 it reaches about 23,170, so
            // a stage costs a shift of 2 at most.
            const float dr = row_re[a] - row_re[b];
            const float di = row_im[a] - row_im[b];
            row_re[a] = row_re[a] + row_re[b];
            row_im[a] = row_im[a] + row_im[b];
            row_re[b] = cw * dr + sw * di;
            row_im[b] = cw * di - sw * dr;
        }
    }
}

// Mirrors the nine index bits: 1 becomes 256 and 3 becomes 384.
inline int bit_reverse9(int i) {
    int r = 0;
    for (int b = 0; b < 9; ++b)
        if (i & (1 << b)) r |= 1 << (8 - b);
    return r;
}

// Eight stages (spans 512 down to 4): the span-2 stage is not run, which
// halves a whole-bin sinusoid; the harmonic window's scale allows for it.
inline void fft_radix2(int* row_exponent) {
    for (int i = 0; i < 8; ++i) {
        const int span = fft_row_length >> i;
        fft_stage(span, fft_row_length / span);
        normalise_row(row_exponent);
    }
    for (int i = 0; i < fft_row_length; ++i) {
        const int j = bit_reverse9(i);
        // Swaps each pair once; without the test the second visit would undo the swap.
        if (i < j) {
            float t = row_re[i];
            row_re[i] = row_re[j];
            row_re[j] = t;
            t = row_im[i];
            row_im[i] = row_im[j];
            row_im[j] = t;
        }
    }
}

// Drops the fraction toward zero, unlike the rounding in normalise_row: -8191.9 becomes -8191.
inline int16_t truncate16(float v) { return low16(std::trunc(static_cast<double>(v))); }

inline int fft_row(int r) {
    int exponent = 0;
    int16_t* re = ref_real + fft_row_length * r;
    int16_t* im = ref_imag + fft_row_length * r;
    for (int i = 0; i < fft_row_length; ++i) {
        row_re[i] = static_cast<float>(re[i]);
        row_im[i] = static_cast<float>(im[i]);
    }
    // The column pass can leave values up to 24,576, so the row is brought down before the first
    // stage adds to them.
    normalise_row(&exponent);
    fft_radix2(&exponent);
    for (int i = 0; i < fft_row_length; ++i) {
        re[i] = truncate16(row_re[i]);
        im[i] = truncate16(row_im[i]);
    }
    return exponent;
}

inline void align_row_exponent(int16_t* row, int shift) {
    if (shift <= 0) return;
    for (int i = 0; i < fft_row_length; ++i) {
        const int32_t v = row[i];
        // Shifts the magnitude so that negative values also go toward zero: -5 by 1 gives -2,
        // where a plain arithmetic shift would give -3.
        row[i] = static_cast<int16_t>(v >= 0 ? v >> shift : -((-v) >> shift));
    }
}

// Bring the whole buffer (all 3,072 elements, whatever the window length)
// below 2^13; answers the shift.
inline int normalise_window() {
    // The limit leaves headroom for the columns: six values of at most 8192, summed and halved,
    // stay within 24,576.
    int e_max = 13;
    for (int i = 0; i < fft_window_elements; ++i) {
        if (ref_real[i] == 0) continue;
        int e = 0;
        // frexp gives 13 for 8191, 14 for 8192 and 16 for -32768, hence shifts of 0, 1 and 3.
        std::frexp(static_cast<double>(ref_real[i]), &e);
        if (e > e_max) e_max = e;
    }
    const int s = e_max - 13;
    if (s < 1) return 0;
    for (int i = 0; i < fft_window_elements; ++i)
        ref_real[i] = low16(round_away(std::ldexp(static_cast<double>(ref_real[i]), -s)));
    return s;
}

inline void fft_columns(int rows, const int16_t* table) {
    const int n = fft_row_length * rows;
    float cos_r[6];
    float sin_r[6];
    for (int i = 0; i < rows; ++i) {
        // The angle and the cosine are single precision; working them out in double could change
        // the last bits of the sums.
        cos_r[i] = std::cos(2.0f * static_cast<float>(M_PI) * static_cast<float>(i) / static_cast<float>(rows));
        sin_r[i] = std::sin(2.0f * static_cast<float>(M_PI) * static_cast<float>(i) / static_cast<float>(rows));
    }
    for (int q = 0; q < fft_row_length; ++q) {
        float x[6];
        float out_re[6];
        float out_im[6];
        // Copies the column first, since the results are written back over the same elements.
        for (int r = 0; r < rows; ++r) x[r] = static_cast<float>(ref_real[q + fft_row_length * r]);
        for (int k = 0; k < rows; ++k) {
            float c = 0.0f;
            float s = 0.0f;
            for (int j = 0; j < rows; ++j) {
                // The angle repeats after a full turn, so the index wraps: with five rows, j = 3
                // and k = 4 give 12 % 5 = 2.
                const int idx = (j * k) % rows;
                c += x[j] * cos_r[idx];
                s += x[j] * sin_r[idx];
            }
            out_re[k] = c / 2.0f;
            out_im[k] = -s / 2.0f;
            if (out_re[k] > 32767.0f || out_re[k] < -32768.0f || out_im[k] > 32767.0f || out_im[k] < -32768.0f)
                ref_trace("\nDFT Int Overflow: real: %g, imag: %g ", static_cast<double>(out_re[k]),
                               static_cast<double>(out_im[k]));
        }
        for (int r = 0; r < rows; ++r) {
            const int t = r * q;
            const float cw = static_cast<float>(table[t + n / 4]);
            const float sw = static_cast<float>(table[t]);
            // Multiplies by the conjugate twiddle, a turn of -2 pi r q / n; row 0 and column 0 are
            // not turned.
            const float re = out_re[r] * cw + out_im[r] * sw;
            const float im = out_im[r] * cw - out_re[r] * sw;
            if (re > 2147483648.0f || re < -2147483648.0f) ref_trace("\nRC Int Overflow1: %g", static_cast<double>(re));
            if (im > 2147483648.0f || im < -2147483648.0f) ref_trace("\nRC Int Overflow2: %g", static_cast<double>(im));
            // The division is done in float and only its result widened, an order that the exact
            // bits depend on.
            ref_real[fft_row_length * r + q] = low16(round_away(static_cast<double>(re / 32767.0f)));
            ref_imag[fft_row_length * r + q] = low16(round_away(static_cast<double>(im / 32767.0f)));
        }
    }
}


}  // namespace detail

inline int16_t ref_rc_fft_run(uint16_t rows) {
    // Any count other than 6 runs as five rows.
    const int r_count = rows == 6 ? 6 : 5;
    detail::build_twiddles();
    detail::build_row_table();
    const int16_t* table = r_count == 6 ? detail::twiddle6 : detail::twiddle5;
    const int input_exponent = detail::normalise_window();
    detail::fft_columns(r_count, table);
    int row_exponent[6] = {0, 0, 0, 0, 0, 0};
    int largest = 0;
    for (int r = 0; r < r_count; ++r) {
        row_exponent[r] = detail::fft_row(r);
        if (row_exponent[r] > largest) largest = row_exponent[r];
    }
    for (int r = 0; r < r_count; ++r) {
        // Rows with a smaller exponent are shifted down to the largest: with exponents 3 and 1,
        // the second row moves by 2.
        detail::align_row_exponent(ref_real + fft_row_length * r, largest - row_exponent[r]);
        detail::align_row_exponent(ref_imag + fft_row_length * r, largest - row_exponent[r]);
    }
    detail::last_input_exponent = static_cast<int16_t>(input_exponent);
    detail::last_row_exponent = static_cast<int16_t>(largest);
    // Both scalings add up: an input shift of 3 and a row exponent of 4 give 7, so stored values
    // count in units of 128.
    return static_cast<int16_t>(input_exponent + largest);
}


}  // namespace fft_reference
