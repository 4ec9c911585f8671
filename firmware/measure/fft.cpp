#include "measure/fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "measure/clones.h"

int16_t fft_real[fft_window_elements];
int16_t fft_imag[fft_window_elements];

namespace {

constexpr int twiddle5_entries = 2685;  // 2,560 + 2,560 / 4 + 5
constexpr int twiddle6_entries = 3324;  // 3,072 + 3,072 / 4 + 4
constexpr int row_table_entries = 640;  // sine 0..511, cosine read at + 128
constexpr int row_stages = 8;

int16_t twiddle5[twiddle5_entries];
int16_t twiddle6[twiddle6_entries];
bool twiddles_built = false;
float row_sine[row_table_entries];
bool row_table_built = false;

// The column twiddles of each row as floats, in column order, and each row
// stage's twiddles in butterfly order: the values the stages read, laid out
// so that four neighbours load at once.
float column_cos[2][6][fft_row_length];
float column_sin[2][6][fft_row_length];
float stage_cos[row_stages][fft_row_length / 2];
float stage_sin[row_stages][fft_row_length / 2];
int16_t bit_reversed[fft_row_length];

int16_t last_input_exponent = 0;
int16_t last_row_exponent = 0;

alignas(16) float row_re[fft_row_length];
alignas(16) float row_im[fft_row_length];

// Round half away from zero, as the processor's converter does.
double round_away(double x) { return x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

// The low 16 bits of an integer-valued double (out-of-range values wrap as
// the processor's store does; beyond 64 bits there is nothing left to keep).
int16_t low16(double v) {
    if (!(std::fabs(v) < 9.0e18)) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(v) & 0xFFFF));
}

int bit_reverse9(int i) {
    int r = 0;
    for (int b = 0; b < 9; ++b)
        if (i & (1 << b)) r |= 1 << (8 - b);
    return r;
}

void build_twiddles() {
    if (twiddles_built) return;
    for (int i = 0; i < twiddle5_entries; ++i)
        twiddle5[i] = static_cast<int16_t>(round_away(32767.0 * std::sin(2.0 * M_PI * i / 2560.0)));
    for (int i = 0; i < twiddle6_entries; ++i)
        twiddle6[i] = static_cast<int16_t>(round_away(32767.0 * std::sin(2.0 * M_PI * i / 3072.0)));
    for (int t = 0; t < 2; ++t) {
        const int rows = t == 0 ? 5 : 6;
        const int16_t* table = t == 0 ? twiddle5 : twiddle6;
        const int quarter = fft_row_length * rows / 4;
        for (int r = 0; r < rows; ++r)
            for (int q = 0; q < fft_row_length; ++q) {
                column_cos[t][r][q] = static_cast<float>(table[r * q + quarter]);
                column_sin[t][r][q] = static_cast<float>(table[r * q]);
            }
    }
    twiddles_built = true;
}

void build_row_table() {
    if (row_table_built) return;
    for (int i = 0; i < row_table_entries; ++i) {
        float s = static_cast<float>(std::sin(2.0 * M_PI * i / 512.0));
        if (std::fabs(s) < 0.001f) s = 0.0f;
        row_sine[i] = s;
    }
    for (int stage = 0; stage < row_stages; ++stage) {
        const int span = fft_row_length >> stage;
        const int step = fft_row_length / span;
        for (int i = 0; i < span / 2; ++i) {
            stage_sin[stage][i] = row_sine[i * step];
            stage_cos[stage][i] = row_sine[i * step + 128];
        }
    }
    for (int i = 0; i < fft_row_length; ++i) bit_reversed[i] = static_cast<int16_t>(bit_reverse9(i));
    row_table_built = true;
}

// Eight lanes of single precision (f8) and of 32-bit integers. Each lane
// does the very operation that the one-value loop does on one value, so the
// results are that loop's, eight at a time. The helpers are inlined into
// the callers, which are built for the processor they run on.
// The eight-lane values never cross a call that is not inlined, so the
// note about how such values are passed between functions built for
// different processors does not concern them.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float f8 __attribute__((vector_size(32)));
template <class F>
using lanes_int = decltype(F{} < F{});
template <class F>
constexpr int lane_count = static_cast<int>(sizeof(F) / sizeof(float));

#define PQ_INLINE inline __attribute__((always_inline))

template <class F>
PQ_INLINE F loadv(const float* p) {
    F v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class F>
PQ_INLINE void storev(float* p, const F& v) {
    std::memcpy(p, &v, sizeof v);
}
template <class F>
PQ_INLINE F splat(float x) {
    F v;
    for (int i = 0; i < lane_count<F>; ++i) v[i] = x;
    return v;
}
template <class F>
PQ_INLINE lanes_int<F> splat_i(int32_t x) {
    lanes_int<F> v;
    for (int i = 0; i < lane_count<F>; ++i) v[i] = x;
    return v;
}
template <class F>
PQ_INLINE lanes_int<F> bits_of(const F& v) {
    lanes_int<F> b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
template <class F>
PQ_INLINE F float_of(const lanes_int<F>& b) {
    F v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

template <class F>
PQ_INLINE F magnitude(const F& v) {
    return float_of<F>(bits_of(v) & splat_i<F>(0x7FFFFFFF));
}

// The larger magnitude lane by lane; a NaN in v leaves `largest` as it was
// (the comparison is false), as the exponent search passes over NaNs.
template <class F>
PQ_INLINE F keep_larger(const F& largest, const F& v) {
    const F m = magnitude(v);
    return m > largest ? m : largest;
}

// The magnitude bits of the largest finite value of the row, from the lanes
// of the largest magnitudes seen. Bits of finite magnitudes order as the
// magnitudes do. An infinity among them sends the search through the row
// again, value by value, to pass over it as over a NaN.
template <class F>
PQ_INLINE int32_t largest_finite_bits(const F& largest) {
    int32_t m = 0;
    for (int k = 0; k < lane_count<F>; ++k) {
        int32_t b;
        const float lane = largest[k];
        std::memcpy(&b, &lane, sizeof b);
        if (b > m) m = b;
    }
    if (m < 0x7F800000) return m;
    m = 0;
    for (const float* row : {row_re, row_im})
        for (int i = 0; i < fft_row_length; ++i) {
            int32_t b;
            std::memcpy(&b, &row[i], sizeof b);
            b &= 0x7FFFFFFF;
            if (b < 0x7F800000 && b > m) m = b;
        }
    return m;
}

// The exponent of a frexp decomposition (a value in [2^(E-1), 2^E) has E)
// of the float with magnitude bits `bits`, at least `start`; subnormals lie
// far below any start in use.
PQ_INLINE int exponent_of_bits(int32_t bits, int start) {
    const int field = bits >> 23;
    if (field == 0) return start;
    const int e = field - 126;
    return e > start ? e : start;
}

// Each lane v becomes ldexp(v, -s) rounded half away from zero (scale is
// 2^-s), for finite v below 2^(13 + s) in magnitude, so that the 16-bit
// store keeps every bit; infinities and NaNs give 0, as their store does.
// The scaling by a power of two is exact (a result too small for a normal
// float rounds to 0 either way), and so is the fraction that truncation
// leaves, which decides the rounding.
template <class F>
PQ_INLINE F shift_round(const F& v, const F& scale) {
    using I = lanes_int<F>;
    const I finite = (bits_of(v) & splat_i<F>(0x7FFFFFFF)) < splat_i<F>(0x7F800000);
    const F y = float_of<F>(bits_of(v * scale) & finite);
    I t = __builtin_convertvector(y, I);
    const F fraction = y - __builtin_convertvector(t, F);
    t -= fraction >= splat<F>(0.5f);  // a true comparison is -1
    t += fraction <= splat<F>(-0.5f);
    return __builtin_convertvector(t, F);
}

// Each lane truncated toward zero, for finite values that fit 16 bits;
// infinities and NaNs give 0.
template <class F>
PQ_INLINE lanes_int<F> truncate_lanes(const F& v) {
    const lanes_int<F> finite = (bits_of(v) & splat_i<F>(0x7FFFFFFF)) < splat_i<F>(0x7F800000);
    return __builtin_convertvector(float_of<F>(bits_of(v) & finite), lanes_int<F>);
}

// Keep the row below 2^13: shift it down when it grew past that (the
// largest magnitude bits of the row are given), and count the shift into
// the row's exponent.
PQ_INLINE void normalise_row(int32_t largest_bits, int* row_exponent) {
    const int s = exponent_of_bits(largest_bits, 13) - 13;
    if (s < 1) return;
    const f8 scale = splat<f8>(std::ldexp(1.0f, -s));
    for (int i = 0; i < fft_row_length; i += lane_count<f8>) {
        storev(row_re + i, shift_round(loadv<f8>(row_re + i), scale));
        storev(row_im + i, shift_round(loadv<f8>(row_im + i), scale));
    }
    *row_exponent += s;
}

// One decimation-in-frequency stage whose runs of butterflies (half the
// span) are a whole number of lanes; answers the largest magnitude bits of
// its results.
template <class F>
PQ_INLINE int32_t fft_stage_wide(int stage) {
    const int span = fft_row_length >> stage;
    const int half = span / 2;
    const float* cw_row = stage_cos[stage];
    const float* sw_row = stage_sin[stage];
    F largest = splat<F>(0.0f);
    for (int a0 = 0; a0 < fft_row_length; a0 += span) {
        float* ra = row_re + a0;
        float* ia = row_im + a0;
        float* rb = ra + half;
        float* ib = ia + half;
        for (int i = 0; i < half; i += lane_count<F>) {
            const F cw = loadv<F>(cw_row + i);
            const F sw = loadv<F>(sw_row + i);
            const F xr = loadv<F>(ra + i);
            const F xi = loadv<F>(ia + i);
            const F yr = loadv<F>(rb + i);
            const F yi = loadv<F>(ib + i);
            const F dr = xr - yr;
            const F di = xi - yi;
            const F sr = xr + yr;
            const F si = xi + yi;
            const F tr = cw * dr + sw * di;
            const F ti = cw * di - sw * dr;
            storev(ra + i, sr);
            storev(ia + i, si);
            storev(rb + i, tr);
            storev(ib + i, ti);
            largest = keep_larger(keep_larger(keep_larger(keep_larger(largest, sr), si), tr), ti);
        }
    }
    return largest_finite_bits(largest);
}

// The stages of span 8 and 4 (the last two run), whose runs of butterflies
// (4 and 2) are shorter than the lanes: sixteen values at a time, the a and
// b halves of their blocks gathered into two sets of lanes and put back.
template <int half>
PQ_INLINE int32_t fft_stage_short(int stage) {
    static_assert(half == 4 || half == 2);
    const float* c = stage_cos[stage];
    const float* s = stage_sin[stage];
    f8 cwv;
    f8 swv;
    for (int k = 0; k < lane_count<f8>; ++k) {
        cwv[k] = c[k % half];
        swv[k] = s[k % half];
    }
    f8 largest = splat<f8>(0.0f);
    for (int a0 = 0; a0 < fft_row_length; a0 += 16) {
        f8 x[2];
        f8 y[2];
        for (int part = 0; part < 2; ++part) {
            float* row = part == 0 ? row_re : row_im;
            const f8 v0 = loadv<f8>(row + a0);
            const f8 v1 = loadv<f8>(row + a0 + 8);
            if constexpr (half == 4) {
                x[part] = __builtin_shufflevector(v0, v1, 0, 1, 2, 3, 8, 9, 10, 11);
                y[part] = __builtin_shufflevector(v0, v1, 4, 5, 6, 7, 12, 13, 14, 15);
            } else {
                x[part] = __builtin_shufflevector(v0, v1, 0, 1, 4, 5, 8, 9, 12, 13);
                y[part] = __builtin_shufflevector(v0, v1, 2, 3, 6, 7, 10, 11, 14, 15);
            }
        }
        const f8 dr = x[0] - y[0];
        const f8 di = x[1] - y[1];
        const f8 sr = x[0] + y[0];
        const f8 si = x[1] + y[1];
        const f8 tr = cwv * dr + swv * di;
        const f8 ti = cwv * di - swv * dr;
        for (int part = 0; part < 2; ++part) {
            float* row = part == 0 ? row_re : row_im;
            const f8 sum = part == 0 ? sr : si;
            const f8 twiddled = part == 0 ? tr : ti;
            if constexpr (half == 4) {
                storev(row + a0, __builtin_shufflevector(sum, twiddled, 0, 1, 2, 3, 8, 9, 10, 11));
                storev(row + a0 + 8, __builtin_shufflevector(sum, twiddled, 4, 5, 6, 7, 12, 13, 14, 15));
            } else {
                storev(row + a0, __builtin_shufflevector(sum, twiddled, 0, 1, 8, 9, 2, 3, 10, 11));
                storev(row + a0 + 8, __builtin_shufflevector(sum, twiddled, 4, 5, 12, 13, 6, 7, 14, 15));
            }
        }
        largest = keep_larger(keep_larger(keep_larger(keep_larger(largest, sr), si), tr), ti);
    }
    return largest_finite_bits(largest);
}

// Eight stages (spans 512 down to 4): the span-2 stage is not run, which
// halves a whole-bin sinusoid; the harmonic window's scale allows for it.
// The results are left in bit-reversed order; the row's store reorders them.
PQ_INLINE void fft_radix2(int* row_exponent) {
    for (int stage = 0; stage < row_stages; ++stage) {
        const int half = (fft_row_length >> stage) / 2;
        int32_t largest;
        if (half >= lane_count<f8>) largest = fft_stage_wide<f8>(stage);
        else if (half == 4) largest = fft_stage_short<4>(stage);
        else largest = fft_stage_short<2>(stage);
        normalise_row(largest, row_exponent);
    }
}

PQ_CLONES int fft_row(int r) {
    int exponent = 0;
    int16_t* re = fft_real + fft_row_length * r;
    int16_t* im = fft_imag + fft_row_length * r;
    typedef int16_t samples8 __attribute__((vector_size(16)));
    f8 largest = splat<f8>(0.0f);
    for (int i = 0; i < fft_row_length; i += lane_count<f8>) {
        samples8 raw_re;
        samples8 raw_im;
        std::memcpy(&raw_re, re + i, sizeof raw_re);
        std::memcpy(&raw_im, im + i, sizeof raw_im);
        const f8 vr = __builtin_convertvector(raw_re, f8);
        const f8 vi = __builtin_convertvector(raw_im, f8);
        storev(row_re + i, vr);
        storev(row_im + i, vi);
        largest = keep_larger(keep_larger(largest, vr), vi);
    }
    normalise_row(largest_finite_bits(largest), &exponent);
    fft_radix2(&exponent);
    // Every value is below 2^13 now, so truncation keeps all its bits.
    // Truncated in order, then reordered by 512-point bit reversal: element
    // i takes the value at the reversed index.
    int16_t truncated_re[fft_row_length];
    int16_t truncated_im[fft_row_length];
    for (int i = 0; i < fft_row_length; i += lane_count<f8>) {
        const samples8 tr = __builtin_convertvector(truncate_lanes(loadv<f8>(row_re + i)), samples8);
        const samples8 ti = __builtin_convertvector(truncate_lanes(loadv<f8>(row_im + i)), samples8);
        std::memcpy(truncated_re + i, &tr, sizeof tr);
        std::memcpy(truncated_im + i, &ti, sizeof ti);
    }
    for (int i = 0; i < fft_row_length; ++i) {
        re[i] = truncated_re[bit_reversed[i]];
        im[i] = truncated_im[bit_reversed[i]];
    }
    return exponent;
}

// Each value v becomes v >> shift for v >= 0 and -((-v) >> shift) below,
// eight at a time in 32-bit lanes.
PQ_INLINE void align_row_exponent(int16_t* row, int shift) {
    if (shift <= 0) return;
    typedef int16_t samples8 __attribute__((vector_size(16)));
    using I = lanes_int<f8>;
    for (int i = 0; i < fft_row_length; i += lane_count<f8>) {
        samples8 raw;
        std::memcpy(&raw, row + i, sizeof raw);
        const I v = __builtin_convertvector(raw, I);
        const I sign = v >> 31;
        const I magnitude = ((v ^ sign) - sign) >> shift;
        const samples8 out = __builtin_convertvector((magnitude ^ sign) - sign, samples8);
        std::memcpy(row + i, &out, sizeof out);
    }
}

// Bring the whole buffer (all 3,072 elements, whatever the window length)
// below 2^13; answers the shift. A nonzero sample of magnitude m has
// frexp's exponent bit_width(m), and the shift down with rounding half away
// from zero is exact in integers.
PQ_INLINE int normalise_window() {
    typedef int16_t samples8 __attribute__((vector_size(16)));
    lanes_int<f8> lanes_largest = splat_i<f8>(0);
    for (int i = 0; i < fft_window_elements; i += lane_count<f8>) {
        samples8 raw;
        std::memcpy(&raw, fft_real + i, sizeof raw);
        const lanes_int<f8> v = __builtin_convertvector(raw, lanes_int<f8>);
        const lanes_int<f8> sign = v >> 31;
        const lanes_int<f8> m = (v ^ sign) - sign;
        lanes_largest = m > lanes_largest ? m : lanes_largest;
    }
    int32_t largest = 0;
    for (int k = 0; k < lane_count<f8>; ++k) largest = std::max(largest, static_cast<int32_t>(lanes_largest[k]));
    const int s = static_cast<int>(std::bit_width(static_cast<uint32_t>(largest))) - 13;
    if (s < 1) return 0;
    const int32_t half = 1 << (s - 1);
    for (int i = 0; i < fft_window_elements; ++i) {
        const int32_t v = fft_real[i];
        fft_real[i] = static_cast<int16_t>(v >= 0 ? (v + half) >> s : -((-v + half) >> s));
    }
    return s;
}

// The column DFTs and twiddles of eight neighbouring columns at once, for
// inputs of at most 2^13 in magnitude: a DFT output is then at most
// 6 x 2^13 / 2 = 24,576 (the overflow trace starts above 32,767), a twiddled
// value at most 2 x 24,576 x 32,767, about 1.6e9 (the trace starts above
// 2^31), and its quotient by 32767 fits 32 bits, so no lane traces and no
// lane needs more than the integer truncation. The rounding (divide by
// 32767, half away from zero, low 16 bits) is done on the integer part and
// the exact fraction.
template <int rows>
PQ_INLINE void fft_columns8(int q, const f8 (*cos_jk)[6], const f8 (*sin_jk)[6], int table) {
    using I = lanes_int<f8>;
    f8 x[rows];
    f8 out_re[rows];
    f8 out_im[rows];
    typedef int16_t samples8 __attribute__((vector_size(16)));
    for (int r = 0; r < rows; ++r) {
        samples8 raw;
        std::memcpy(&raw, fft_real + q + fft_row_length * r, sizeof raw);
        x[r] = __builtin_convertvector(raw, f8);
    }
    for (int k = 0; k < rows; ++k) {
        f8 c = splat<f8>(0.0f);
        f8 s = splat<f8>(0.0f);
        for (int j = 0; j < rows; ++j) {
            c += x[j] * cos_jk[k][j];
            s += x[j] * sin_jk[k][j];
        }
        out_re[k] = c / splat<f8>(2.0f);
        out_im[k] = -s / splat<f8>(2.0f);
    }
    f8 re[rows];
    f8 im[rows];
    for (int r = 0; r < rows; ++r) {
        const f8 cw = loadv<f8>(&column_cos[table][r][q]);
        const f8 sw = loadv<f8>(&column_sin[table][r][q]);
        const f8 rr = out_re[r] * cw + out_im[r] * sw;
        const f8 ii = out_im[r] * cw - out_re[r] * sw;
        re[r] = rr / splat<f8>(32767.0f);
        im[r] = ii / splat<f8>(32767.0f);
    }
    for (int r = 0; r < rows; ++r) {
        for (const bool imaginary : {false, true}) {
            const f8 y = imaginary ? im[r] : re[r];
            I t = __builtin_convertvector(y, I);
            const f8 fraction = y - __builtin_convertvector(t, f8);
            t -= fraction >= splat<f8>(0.5f);
            t += fraction <= splat<f8>(-0.5f);
            // The low 16 bits of each lane, as the processor's store keeps them.
            const samples8 low = __builtin_convertvector(t, samples8);
            std::memcpy((imaginary ? fft_imag : fft_real) + fft_row_length * r + q, &low, sizeof low);
        }
    }
}

// One column the plain way, with its overflow traces.
void fft_column(int q, int rows, const float* cos_r, const float* sin_r, const int16_t* table) {
    const int n = fft_row_length * rows;
    float x[6];
    float out_re[6];
    float out_im[6];
    for (int r = 0; r < rows; ++r) x[r] = static_cast<float>(fft_real[q + fft_row_length * r]);
    for (int k = 0; k < rows; ++k) {
        float c = 0.0f;
        float s = 0.0f;
        for (int j = 0; j < rows; ++j) {
            const int idx = (j * k) % rows;
            c += x[j] * cos_r[idx];
            s += x[j] * sin_r[idx];
        }
        out_re[k] = c / 2.0f;
        out_im[k] = -s / 2.0f;
        if (out_re[k] > 32767.0f || out_re[k] < -32768.0f || out_im[k] > 32767.0f || out_im[k] < -32768.0f)
            console_printf("\nDFT Int Overflow: real: %g, imag: %g ", static_cast<double>(out_re[k]),
                           static_cast<double>(out_im[k]));
    }
    for (int r = 0; r < rows; ++r) {
        const int t = r * q;
        const float cw = static_cast<float>(table[t + n / 4]);
        const float sw = static_cast<float>(table[t]);
        const float re = out_re[r] * cw + out_im[r] * sw;
        const float im = out_im[r] * cw - out_re[r] * sw;
        if (re > 2147483648.0f || re < -2147483648.0f) console_printf("\nRC Int Overflow1: %g", static_cast<double>(re));
        if (im > 2147483648.0f || im < -2147483648.0f) console_printf("\nRC Int Overflow2: %g", static_cast<double>(im));
        fft_real[fft_row_length * r + q] = low16(round_away(static_cast<double>(re / 32767.0f)));
        fft_imag[fft_row_length * r + q] = low16(round_away(static_cast<double>(im / 32767.0f)));
    }
}

// The column step; `bounded` tells that every input is at most 2^13 in
// magnitude, as the window's normalisation leaves it.
PQ_CLONES void fft_columns(int rows, const int16_t* table, bool bounded) {
    float cos_r[6];
    float sin_r[6];
    for (int i = 0; i < rows; ++i) {
        cos_r[i] = std::cos(2.0f * static_cast<float>(M_PI) * static_cast<float>(i) / static_cast<float>(rows));
        sin_r[i] = std::sin(2.0f * static_cast<float>(M_PI) * static_cast<float>(i) / static_cast<float>(rows));
    }
    // cos and sin of 2 pi jk / R, looked up once rather than per column.
    f8 cos_jk[6][6];
    f8 sin_jk[6][6];
    for (int k = 0; k < rows; ++k)
        for (int j = 0; j < rows; ++j) {
            cos_jk[k][j] = splat<f8>(cos_r[(j * k) % rows]);
            sin_jk[k][j] = splat<f8>(sin_r[(j * k) % rows]);
        }
    const int t = rows == 6 ? 1 : 0;
    for (int q = 0; q < fft_row_length; q += lane_count<f8>) {
        if (!bounded) {
            for (int k = 0; k < lane_count<f8>; ++k) fft_column(q + k, rows, cos_r, sin_r, table);
        } else if (rows == 6) {
            fft_columns8<6>(q, cos_jk, sin_jk, t);
        } else {
            fft_columns8<5>(q, cos_jk, sin_jk, t);
        }
    }
}

}  // namespace

PQ_CLONES int16_t rc_fft_run(uint16_t rows) {
    const int r_count = rows == 6 ? 6 : 5;
    build_twiddles();
    build_row_table();
    const int16_t* table = r_count == 6 ? twiddle6 : twiddle5;
    const int input_exponent = normalise_window();
    // The normalisation leaves every sample below 2^13 in magnitude, or at
    // 2^13 where the rounding carries up.
    fft_columns(r_count, table, true);
    int row_exponent[6] = {0, 0, 0, 0, 0, 0};
    int largest = 0;
    for (int r = 0; r < r_count; ++r) {
        row_exponent[r] = fft_row(r);
        if (row_exponent[r] > largest) largest = row_exponent[r];
    }
    for (int r = 0; r < r_count; ++r) {
        align_row_exponent(fft_real + fft_row_length * r, largest - row_exponent[r]);
        align_row_exponent(fft_imag + fft_row_length * r, largest - row_exponent[r]);
    }
    last_input_exponent = static_cast<int16_t>(input_exponent);
    last_row_exponent = static_cast<int16_t>(largest);
    return static_cast<int16_t>(input_exponent + largest);
}

int16_t fft_input_exponent() { return last_input_exponent; }
int16_t fft_row_exponent() { return last_row_exponent; }

void strided_copy(const int16_t* source, int step, int16_t* out, int count) {
    for (int i = 0; i < count; ++i) out[i * step] = source[i];
}

void fft_copy_bins(int16_t* real_out, int16_t* imag_out, uint16_t rows) {
    const int r_count = rows == 6 ? 6 : 5;
    for (int r = 0; r < r_count; ++r) {
        strided_copy(fft_real + fft_row_length * r, r_count, real_out + r, fft_bins_per_row);
        strided_copy(fft_imag + fft_row_length * r, r_count, imag_out + r, fft_bins_per_row);
    }
}

void harmonic_spectrum_percent(const int16_t* re, const int16_t* im, uint16_t rows, float* out) {
    const int fundamental = rows == 6 ? 12 : 10;
    const auto magnitude = [&](int k) {
        const float a = static_cast<float>(re[k]);
        const float b = static_cast<float>(im[k]);
        return std::sqrt(a * a + b * b);
    };
    float base = magnitude(fundamental);
    if (base == 0.0f) base = 1.0f;
    for (int k = 0; k < 600; ++k) {
        float v = magnitude(k) * 100.0f / base;
        if (v < 0.01f) v = 0.0f;
        out[k] = v;
    }
}
