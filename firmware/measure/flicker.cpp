#include "measure/flicker.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "base/console.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "measure/clones.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_program.h"
#include "measure/measure_links.h"
#include "measure/registers.h"

// ============================================================================
// Processor side
// ============================================================================

namespace {

constexpr uint16_t kMaxTaps1 = 19;
constexpr uint16_t kMaxTaps2 = 70;
constexpr uint16_t kMaxWindowSamples = 3072;
constexpr uint16_t kMaxChainSamples = kMaxWindowSamples / 8;
constexpr float kPinstScale = 123.84f;

// Section coefficients, 50 Hz column then 60 Hz column.
struct section_set {
    float high_pass[3];
    float low_pass[3][5];
    float weighting[2][5];
    float smoothing[3];
};

const section_set kSections[2] = {
    {{0.999901831f, -0.999901831f, 0.999803662f},
     {{0.004553844f, 0.009107688f, 0.004553844f, -0.931506097f, 1.913290739f},
      {0.004298847f, 0.008597694f, 0.004298847f, -0.823349595f, 1.806154251f},
      {0.004164221f, 0.008328442f, 0.004164221f, -0.766248107f, 1.749591231f}},
     {{-0.030918926f, 0.0f, 0.030918926f, -0.968624651f, 1.967352867f},
      {-0.022007095f, 0.000197909f, 0.022205004f, -0.913139939f, 1.912744164f}},
     {0.001040583f, 0.001040583f, 0.997918844f}},
    {{0.999918222f, -0.999918222f, 0.999836385f},
     // The weighting low-pass of 60 Hz systems cuts at 42 Hz (IEC 61000-4-15),
     // where 50 Hz systems cut at 35 Hz: the same 6th-order Butterworth by the
     // prewarped bilinear transform. 42 Hz at 1,920 Hz is the same fraction of
     // the rate as 35 Hz at 1,600 Hz, so the sections are the 50 Hz ones.
     {{0.004553844f, 0.009107688f, 0.004553844f, -0.931506097f, 1.913290739f},
      {0.004298847f, 0.008597694f, 0.004298847f, -0.823349595f, 1.806154251f},
      {0.004164221f, 0.008328442f, 0.004164221f, -0.766248107f, 1.749591231f}},
     {{-0.023962133f, 0.0f, 0.023962133f, -0.973097444f, 1.972227097f},
      {-0.012975754f, 0.000125441f, 0.013101195f, -0.940595448f, 1.940344572f}},
     {0.000867303f, 0.000867303f, 0.998265386f}},
};

struct flicker_phase_state {
    int16_t delay1[kMaxTaps1];
    int16_t delay2[kMaxTaps2];
    uint16_t position1;
    uint16_t position2;
    float level;
    float high_pass[3];      // x[n-1], y[n-1], spare
    float low_pass[3][5];    // x[n-1], x[n-2], y[n-1], y[n-2], spare
    float weighting[2][5];
    float smoothing[3];
    uint16_t started;        // the chain has taken its start from a window
};

struct flicker_processor_state {
    flicker_phase_state phase[3];
    const section_set* sections;
    int16_t fir[kMaxTaps1 + kMaxTaps2];
    uint16_t taps1;
    uint16_t taps2;
    float class_bounds[kFlickerClasses];
    uint16_t bounds_ready;
};

flicker_processor_state fp;

int16_t window_samples[kMaxWindowSamples];
int16_t stage1_out[kMaxWindowSamples / 4];
int16_t stage2_out[kMaxChainSamples];
float chain_values[kMaxChainSamples];
flicker_block_type out_block;

bool sixty_hz_system() { return dsp_state.setup.words[setup_system_frequency] == 60; }

// A symmetric low-pass FIR (Hamming-windowed sinc) of unit DC gain; c is
// the cut-off as a fraction of half the input rate.
void design_low_pass(float* taps, uint16_t count, double c) {
    const double pi = 3.14159265358979323846;
    const double centre = (count - 1) / 2.0;
    double sum = 0.0;
    double h[kMaxTaps2];
    for (uint16_t n = 0; n < count; ++n) {
        const double t = n - centre;
        const double sinc = t == 0.0 ? 1.0 : std::sin(pi * c * t) / (pi * c * t);
        const double window = 0.54 - 0.46 * std::cos(2.0 * pi * n / (count - 1));
        h[n] = c * sinc * window;
        sum += h[n];
    }
    for (uint16_t n = 0; n < count; ++n) taps[n] = static_cast<float>(h[n] / sum);
}

// The two decimation filters of the system in floats (stage 1 then 2).
uint16_t float_decimation_filters(float* out, uint16_t* taps1, uint16_t* taps2) {
    if (sixty_hz_system()) {
        *taps1 = 16;
        *taps2 = 34;
        design_low_pass(out, 16, 0.23);
        design_low_pass(out + 16, 34, 0.40);
    } else {
        *taps1 = 19;
        *taps2 = 70;
        design_low_pass(out, 19, 0.25);
        design_low_pass(out + 19, 70, 0.4287);
    }
    return static_cast<uint16_t>(*taps1 + *taps2);
}

void make_class_bounds() {
    for (uint16_t i = 0; i < kFlickerClasses; ++i)
        fp.class_bounds[i] = static_cast<float>(std::pow(10.0, -2.5 + 5.5 * i / 256.0));
    fp.bounds_ready = 1;
}

float level_average(float level, float mean) { return 0.9967f * level + 0.0033f * mean; }

void flicker_normalise(const int16_t* x, float* q, uint16_t n, flicker_phase_state& s, flicker_block_type* block) {
    float sum = 0.0f;
    for (uint16_t i = 0; i < n; ++i) {
        q[i] = static_cast<float>(static_cast<int32_t>(x[i]) * x[i]);
        sum += q[i];
    }
    const float mean = n ? sum / static_cast<float>(n) : 0.0f;
    if (!s.started) s.level = mean;
    s.level = level_average(s.level, mean);
    // A phase without voltage has no level to normalise to; its values stay
    // 0 so the section states remain usable once a voltage appears.
    if (!(s.level > 0.0f) || !std::isfinite(s.level)) {
        if (!std::isfinite(s.level)) s.level = 0.0f;
        for (uint16_t i = 0; i < n; ++i) q[i] = 0.0f;
    } else {
        const float gain = 50.0f / s.level;
        for (uint16_t i = 0; i < n; ++i) q[i] *= gain;
    }
    block->level = s.level;
}

// The high-pass, the three low-pass and the two weighting sections in one
// pass, each value through all six before the next: every section still
// sees its inputs in order, y = c0 x[n-2] + c1 x[n-1] + c2 x[n] + c3 y[n-2]
// + c4 y[n-1] summed left to right, but its state stays in registers and
// the six recurrences overlap.
struct section_registers {
    float s0, s1, s2, s3;
    void load(const float* state) {
        s0 = state[0];
        s1 = state[1];
        s2 = state[2];
        s3 = state[3];
    }
    void save(float* state) const {
        state[0] = s0;
        state[1] = s1;
        state[2] = s2;
        state[3] = s3;
    }
    float step(float x, const float* c) {
        const float y = c[0] * s1 + c[1] * s0 + c[2] * x + c[3] * s3 + c[4] * s2;
        s1 = s0;
        s0 = x;
        s3 = s2;
        s2 = y;
        return y;
    }
};

void band_pass_and_weighting(float* v, uint16_t n, flicker_phase_state& s) {
    const section_set& c = *fp.sections;
    float hp_x = s.high_pass[0];
    float hp_y = s.high_pass[1];
    section_registers lp[3];
    section_registers w[2];
    for (int k = 0; k < 3; ++k) lp[k].load(s.low_pass[k]);
    for (int k = 0; k < 2; ++k) w[k].load(s.weighting[k]);
    for (uint16_t i = 0; i < n; ++i) {
        const float x = v[i];
        float y = c.high_pass[0] * x + c.high_pass[1] * hp_x + c.high_pass[2] * hp_y;
        hp_x = x;
        hp_y = y;
        for (int k = 0; k < 3; ++k) y = lp[k].step(y, c.low_pass[k]);
        for (int k = 0; k < 2; ++k) y = w[k].step(y, c.weighting[k]);
        v[i] = y;
    }
    s.high_pass[0] = hp_x;
    s.high_pass[1] = hp_y;
    for (int k = 0; k < 3; ++k) lp[k].save(s.low_pass[k]);
    for (int k = 0; k < 2; ++k) w[k].save(s.weighting[k]);
}

void flicker_square_smooth(float* v, uint16_t n, flicker_phase_state& s) {
    // The first-order section y = c0 x[n] + c1 x[n-1] + c2 y[n-1], its state
    // in registers for the pass.
    const float* c = fp.sections->smoothing;
    float x1 = s.smoothing[0];
    float y1 = s.smoothing[1];
    for (uint16_t i = 0; i < n; ++i) {
        const float sq = v[i] * v[i];
        const float y = c[0] * sq + c[1] * x1 + c[2] * y1;
        x1 = sq;
        y1 = y;
        v[i] = y * kPinstScale;
    }
    s.smoothing[0] = x1;
    s.smoothing[1] = y1;
}

// A chain fresh from a reset would meet the supply as a step from nothing
// and ring for some fifteen seconds with flicker that is not in it, enough
// to spoil the first short-term periods. The first window instead starts the
// sections as if it had always been there: the high-pass holds its mean,
// and the sections run over the window, whole cycles that repeat without a
// seam, until their own ringing (the smoothing's 0.3 s the longest) is gone.
constexpr int kSettleWindows = 25;

void settle_sections(const float* q, uint16_t n, flicker_phase_state& s) {
    if (n == 0) return;
    float sum = 0.0f;
    for (uint16_t i = 0; i < n; ++i) sum += q[i];
    s.high_pass[0] = sum / static_cast<float>(n);
    s.high_pass[1] = 0.0f;
    float v[kMaxChainSamples];
    for (int r = 0; r < kSettleWindows; ++r) {
        std::memcpy(v, q, n * sizeof(float));
        band_pass_and_weighting(v, n, s);
        flicker_square_smooth(v, n, s);
    }
}

float flicker_block_max(const float* v, uint16_t n) {
    float m = 0.0f;
    for (uint16_t i = 0; i < n; ++i)
        if (v[i] > m) m = v[i];
    return m > 1000.0f ? 1000.0f : m;
}

void flicker_classify(const float* v, uint16_t n, flicker_block_type* block) {
    std::memset(block->counts, 0, sizeof block->counts);
    for (uint16_t i = 0; i < n; ++i) {
        const uint16_t c = flicker_classify_value(v[i]);
        uint16_t count = 0;
        std::memcpy(&count, &block->counts[c], sizeof count);
        ++count;
        std::memcpy(&block->counts[c], &count, sizeof count);
    }
}

}  // namespace

void flicker_coefficient_hook(const float*, uint16_t) {}
void flicker_sample_hook(const float*, uint16_t) {}

float flicker_class_bound(uint16_t i) {
    if (!fp.bounds_ready) make_class_bounds();
    return fp.class_bounds[i < kFlickerClasses ? i : kFlickerClasses - 1];
}

uint16_t flicker_classify_value(float p) {
    if (!fp.bounds_ready) make_class_bounds();
    if (!(p > fp.class_bounds[0])) return 0;
    uint16_t lo = 0;
    uint16_t hi = kFlickerClasses - 1;
    while (lo < hi) {
        const uint16_t mid = static_cast<uint16_t>((lo + hi + 1) / 2);
        if (fp.class_bounds[mid] <= p) lo = mid;
        else hi = static_cast<uint16_t>(mid - 1);
    }
    return lo;
}

void flicker_init() {
    for (flicker_phase_state& s : fp.phase) {
        s.level = 0.0f;
        s.started = 0;
        std::memset(s.high_pass, 0, sizeof s.high_pass);
        std::memset(s.low_pass, 0, sizeof s.low_pass);
        std::memset(s.weighting, 0, sizeof s.weighting);
        std::memset(s.smoothing, 0, sizeof s.smoothing);
    }
    fp.sections = &kSections[sixty_hz_system() ? 1 : 0];
    flicker_coefficient_hook(&fp.sections->high_pass[0], sizeof(section_set) / sizeof(float));
    if (!fp.bounds_ready) make_class_bounds();
}

void flicker_scale_fir() {
    float f[kMaxTaps1 + kMaxTaps2];
    const uint16_t total = float_decimation_filters(f, &fp.taps1, &fp.taps2);
    float m = 0.0f;
    for (uint16_t i = 0; i < total; ++i)
        if (std::fabs(f[i]) > m) m = std::fabs(f[i]);
    for (uint16_t i = 0; i < total; ++i) {
        const double v = m > 0.0f ? static_cast<double>(f[i]) * 32700.0 / m : 0.0;
        fp.fir[i] = static_cast<int16_t>(v >= 0.0 ? std::floor(v + 0.5) : std::ceil(v - 0.5));
    }
}

void flicker_scale_decimation() { flicker_scale_fir(); }

const int16_t* flicker_fir_coefficients(uint16_t* taps1, uint16_t* taps2) {
    *taps1 = fp.taps1;
    *taps2 = fp.taps2;
    return fp.fir;
}

float flicker_phase_level(uint16_t phase) { return phase < 3 ? fp.phase[phase].level : 0.0f; }

namespace {

// The output of one decimation sum: x 2^-16, rounded half away from zero,
// held to +-32767.
int16_t fir_output(double sum) {
    double v = sum * (1.0 / 65536.0);
    v = v >= 0.0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    if (v > 32767.0) v = 32767.0;
    if (v < -32767.0) v = -32767.0;
    return static_cast<int16_t>(v);
}

// The decimation one sample at a time through the circular line, for lines
// and inputs longer than the filters in use.
uint16_t fir_decimate_circular(const int16_t* source, int16_t* delay, uint16_t position,
                               const int16_t* coefficients, int16_t* output, uint16_t outputs, uint16_t taps,
                               uint16_t factor) {
    for (uint16_t o = 0; o < outputs; ++o) {
        for (uint16_t j = 0; j < factor; ++j) {
            delay[position] = *source++;
            position = static_cast<uint16_t>(position + 1 >= taps ? 0 : position + 1);
        }
        double sum = 0.0;
        uint16_t at = position;
        for (uint16_t j = 0; j < taps; ++j) {
            sum += static_cast<double>(static_cast<int32_t>(coefficients[j]) * delay[at]);
            at = static_cast<uint16_t>(at + 1 >= taps ? 0 : at + 1);
        }
        output[o] = fir_output(sum);
    }
    return position;
}

// The lane values never cross a call between functions built for
// different processors, so how such calls pass them does not concern them.
#pragma GCC diagnostic ignored "-Wpsabi"

// The decimation sums over the straight line, eight taps at a time. Each
// product fits 31 bits and 128 of them fit 38, far inside the 53 bits a
// double holds exactly: the integer sum, in any order, is the double sum
// taken one tap after the other.
typedef int32_t fir_lanes __attribute__((vector_size(32)));
typedef int16_t fir_samples __attribute__((vector_size(16)));
typedef double fir_wide_lanes __attribute__((vector_size(32)));

PQ_CLONES void fir_sums(const int16_t* line, const int16_t* coefficients, uint16_t taps, uint16_t outputs,
                        uint16_t factor, int16_t* output) {
    const int groups = (taps + 7) / 8;
    fir_lanes c[16];
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < 8; ++k) c[g][k] = g * 8 + k < taps ? coefficients[g * 8 + k] : 0;
    for (uint16_t o = 0; o < outputs; ++o) {
        const int16_t* x = line + static_cast<uint32_t>(o + 1) * factor;
        fir_wide_lanes acc_low = {};
        fir_wide_lanes acc_high = {};
        for (int g = 0; g < groups; ++g) {
            fir_samples raw;
            std::memcpy(&raw, x + g * 8, sizeof raw);
            const fir_lanes v = __builtin_convertvector(raw, fir_lanes);
            const fir_lanes p = v * c[g];
            acc_low += __builtin_convertvector(__builtin_shufflevector(p, p, 0, 1, 2, 3), fir_wide_lanes);
            acc_high += __builtin_convertvector(__builtin_shufflevector(p, p, 4, 5, 6, 7), fir_wide_lanes);
        }
        const fir_wide_lanes acc = acc_low + acc_high;
        output[o] = fir_output((acc[0] + acc[1]) + (acc[2] + acc[3]));
    }
}

// The same sums with the processor's multiply-and-add of 16-bit pairs: two
// products of a tap at most 32,700 (the scaled filters' largest) and a
// sample add up to less than 2^31, so each pair sum is exact in 32 bits; the
// pair sums are widened before they are added. The rounding of sum x 2^-16
// half away from zero is done on the exact integer sum, as the double it
// equals would round. Answers false, computing nothing, for a larger tap.
int16_t fir_output_exact(int64_t sum) {
    int64_t v = sum >= 0 ? (sum + 32768) >> 16 : -((-sum + 32768) >> 16);
    if (v > 32767) v = 32767;
    if (v < -32767) v = -32767;
    return static_cast<int16_t>(v);
}

PQ_CLONES bool fir_pair_sums(const int16_t* line, const int16_t* coefficients, uint16_t taps, uint16_t outputs,
                             uint16_t factor, int16_t* output) {
#if defined(__SSE2__)
    typedef short pairs8 __attribute__((vector_size(16)));
    typedef int sums4 __attribute__((vector_size(16)));
    typedef int64_t wide4 __attribute__((vector_size(32)));
    const int groups = (taps + 7) / 8;
    pairs8 c[16];
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < 8; ++k) {
            const int16_t v = g * 8 + k < taps ? coefficients[g * 8 + k] : 0;
            if (v > 32700 || v < -32700) return false;
            c[g][k] = v;
        }
    for (uint16_t o = 0; o < outputs; ++o) {
        const int16_t* x = line + static_cast<uint32_t>(o + 1) * factor;
        wide4 acc = {};
        for (int g = 0; g < groups; ++g) {
            pairs8 v;
            std::memcpy(&v, x + g * 8, sizeof v);
            const sums4 pair = __builtin_ia32_pmaddwd128(v, c[g]);
            acc += __builtin_convertvector(pair, wide4);
        }
        output[o] = fir_output_exact((acc[0] + acc[1]) + (acc[2] + acc[3]));
    }
    return true;
#else
    (void)line;
    (void)coefficients;
    (void)taps;
    (void)outputs;
    (void)factor;
    (void)output;
    return false;
#endif
}

}  // namespace

uint16_t fir_decimate(const int16_t* source, int16_t* delay, uint16_t position, const int16_t* coefficients,
                      int16_t* output, uint16_t outputs, uint16_t taps, uint16_t factor) {
    if (taps == 0) return 0;
    // The delay line, oldest entry first, followed by this call's input:
    // output o sees taps entries from (o + 1) x factor on, as the circular
    // line holds them after its factor new samples.
    constexpr uint32_t most_taps = 128;  // 16 groups of eight
    constexpr uint32_t most_inputs = 4096;
    const uint32_t inputs = static_cast<uint32_t>(outputs) * factor;
    if (taps > most_taps || inputs > most_inputs) return fir_decimate_circular(source, delay, position, coefficients,
                                                                               output, outputs, taps, factor);
    // Eight zeros past the end, read against zero coefficients by the last
    // group of eight taps.
    int16_t line[most_taps + most_inputs + 8];
    for (uint16_t j = 0; j < taps; ++j) line[j] = delay[(position + j) % taps];
    if (inputs > 0) std::memcpy(line + taps, source, inputs * sizeof(int16_t));
    std::memset(line + taps + inputs, 0, 8 * sizeof(int16_t));
    if (!fir_pair_sums(line, coefficients, taps, outputs, factor, output))
        fir_sums(line, coefficients, taps, outputs, factor, output);
    const uint16_t end = static_cast<uint16_t>((position + inputs) % taps);
    for (uint16_t j = 0; j < taps; ++j) delay[(end + j) % taps] = line[inputs + j];
    return end;
}

// The weighted values of a window, kept for the flicker scope (defined
// with the host state below).
void store_flicker_graph(uint16_t phase, const float* values, uint16_t count);

// The values a window gives the chain, bounded by its buffers.
uint16_t chain_length() {
    const uint16_t n = dsp_state.setup.words[setup_flicker_length];
    return n > kMaxChainSamples ? kMaxChainSamples : n;
}

void flicker_chain(const int16_t* samples, flicker_block_type* block, uint16_t phase) {
    if (phase >= 3) return;
    flicker_phase_state& s = fp.phase[phase];
    const uint16_t n = chain_length();
    flicker_normalise(samples, chain_values, n, s, block);
    if (!s.started) settle_sections(chain_values, n, s);
    s.started = 1;
    band_pass_and_weighting(chain_values, n, s);
    flicker_sample_hook(chain_values, n);
    store_flicker_graph(phase, chain_values, n);
    flicker_square_smooth(chain_values, n, s);
    block->maximum = flicker_block_max(chain_values, n);
    flicker_classify(chain_values, n, block);
}

namespace {

void flicker_not_started(flicker_block_type* block, uint16_t phase) {
    const uint16_t n = chain_length();
    std::memset(chain_values, 0, sizeof chain_values);
    store_flicker_graph(phase, chain_values, n);
    block->maximum = 0.0f;
    block->level = fp.phase[phase].level;
    flicker_classify(chain_values, n, block);
}

}  // namespace

void flicker_decimate(const int16_t* samples, flicker_block_type* block, uint16_t phase) {
    if (phase >= 3) return;
    flicker_phase_state& s = fp.phase[phase];
    const uint16_t length = sixty_hz_system() ? 3072 : 2560;
    // The window holds whole cycles, so its end leads on into its start: a
    // first pass fills the delay lines as if the supply had been there
    // before, where empty lines would ramp the first window's values up
    // from zero and lower its level.
    for (int pass = s.started ? 1 : 2; pass > 0; --pass) {
        s.position1 = fir_decimate(samples, s.delay1, s.position1, fp.fir, stage1_out, length / 4, fp.taps1, 4);
        s.position2 = fir_decimate(stage1_out, s.delay2, s.position2, fp.fir + fp.taps1, stage2_out, length / 8,
                                   fp.taps2, 2);
    }
    flicker_chain(stage2_out, block, phase);
}

void dsp_flicker_window() {
    const uint16_t half_cycles = sixty_hz_system() ? 24 : 20;
    for (uint16_t k = 0; k < 3; ++k) {
        const bool started = fp.phase[k].started != 0;
        bool live = true;
        for (uint16_t h = 0; h < half_cycles; ++h) {
            int16_t* half = window_samples + 128 * h;
            read_hc_channel_samples(static_cast<uint16_t>(dsp_state.window_start + h), static_cast<uint16_t>(2 * k),
                                    half);
            if (!started) live = live && std::any_of(half, half + 128, [](int16_t v) { return v != 0; });
        }
        // A window soon after a reset can reach back over half-cycles the
        // processor never received, and a phase may have no voltage yet: the
        // chain takes its start from the first window with the supply in
        // every half-cycle, and measures no flicker until then.
        if (!started && !live) flicker_not_started(&out_block, k);
        else flicker_decimate(window_samples, &out_block, k);
        out_block.count = dsp_state.flicker_block_count;
        dsp_post_words(&out_block, &dsp_memory.space0[kDspFlickerWord + kDspFlickerBlockWords * k], 0,
                       sizeof out_block);
    }
    dsp_state.flicker_block_count = static_cast<uint16_t>(dsp_state.flicker_block_count + 1);
}

// ============================================================================
// Host side
// ============================================================================

namespace {

struct pinst_second_type {
    float newest;
    float lpf;
    float maximum;
    float lpf_root;
    float maximum_root;
};

struct pinst_histogram_type {
    float maximum;
    uint32_t bins[kFlickerClasses];
};

struct flicker_graph_type {
    float buffer[2][3 * kFlickerGraphPoints];
};

struct flicker_host_state {
    uint16_t pending;
    timestamp_type window_stamp;
    uint16_t block_new;
    uint16_t second_bank;
    uint32_t last_second;
    pinst_second_type second[2][3];
    float pinst_lpf[3];
    uint16_t histogram_bank;
    uint16_t histogram_windows[2];
    pinst_histogram_type histogram[2][3];
    uint16_t pst_interval_seconds;
    uint16_t plt_interval_seconds;
    uint16_t psts_per_plt;
    uint16_t samples_per_block;
    uint16_t pst_pending;
    uint16_t pst_valid;
    timestamp_type pst_stamp;
    uint16_t pst_count;
    uint16_t pst_ring_index;
    pst_state_type pst[3];
    float published_pst[3];
    float published_plt_slide[3];
    float published_plt[3];
    float published_pinst[12];
    hyst_limit_type st_limits[6];
    uint16_t st_configured[6];
    hyst_limit_type lt_limits[3];
    uint16_t lt_configured[3];
    flicker_graph_type graph;
    uint16_t graph_bank;
    uint16_t graph_block_count;
    uint16_t graph_ready;
    uint16_t graph_window;  // windows of the current second stored so far
};

flicker_host_state fh;
flicker_block_type fetched[3];

constexpr float kBinsPerDecade = 46.545456f;
constexpr float kBinOffset = 116.36364f;

uint8_t classify_value(hyst_limit_type* limit, uint16_t configured, float v) {
    if (!configured) return 0;
    limit->value = v;
    return static_cast<uint8_t>(classify_limit_crossing(limit) & 0xFF);
}

// Writes the record, and once more as an exceedance when a value crossed.
void write_flicker_journal(journal_data_type& j, bool crossed) {
    db_generic_type record{};
    std::memcpy(record.bytes, &j, sizeof j);
    db_write_record(&record);
    if (crossed) {
        j.value_kind = VALUE_EXC;
        std::memset(&record, 0, sizeof record);
        std::memcpy(record.bytes, &j, sizeof j);
        db_write_record(&record);
    }
}

void start_flicker_journal(journal_data_type& j, uint16_t category) {
    std::memset(&j, 0, sizeof j);
    j.header.record_type = DB_JOURNAL;
    j.header.time = fh.pst_stamp;
    j.journal_kind = category;
    j.value_kind = VALUE_PRS;
}

journal_data_type flicker_journal;

}  // namespace

void flicker_host_init() {
    std::memset(&fh, 0, sizeof fh);
    fh.pst_interval_seconds = setup_block.journal_intervals[7];
    fh.plt_interval_seconds = setup_block.journal_intervals[8];
    uint32_t n = fh.pst_interval_seconds ? fh.plt_interval_seconds / fh.pst_interval_seconds : 0;
    if (n > kFlickerMaxPsts) {
        put_console_text(" Plt/Pst int too large ");
        n = kFlickerMaxPsts;
    }
    // A Plt interval shorter than the Pst interval still averages one Pst.
    if (n == 0) n = 1;
    fh.psts_per_plt = static_cast<uint16_t>(n);
    const float f = setup_block.nominal_frequency;
    fh.samples_per_block = (f >= 45.0f && f <= 55.0f) ? 320 : 384;
}

void flicker_latch_time(const timestamp_type* stamp) {
    fh.window_stamp = *stamp;
    if (fh.pending) put_console_text(" F_S ");
    fh.pending = 1;
}

uint16_t flicker_block_ready() {
    if (!fh.pending) return 0;
    fetch_flicker_blocks();
    accumulate_flicker_blocks();
    fh.pending = 0;
    fh.block_new = 1;
    return 1;
}

void fetch_flicker_blocks() { dsp_read_chunked(fetched, kDspFlickerWord, 0, sizeof fetched); }

void add_flicker_histogram(const flicker_block_type* block, uint32_t* bins) {
    for (uint16_t i = 0; i < kFlickerClasses; ++i) {
        uint16_t c = 0;
        std::memcpy(&c, &block->counts[i], sizeof c);
        bins[i] += c;
    }
}

void accumulate_flicker_blocks() {
    for (uint16_t i = 0; i < 3; ++i) {
        float v = 0.0f;
        std::memcpy(&v, &fetched[i].maximum, sizeof v);
        pinst_second_type& s = fh.second[fh.second_bank][i];
        s.newest = v;
        if (v > s.maximum) s.maximum = v;
        pinst_histogram_type& h = fh.histogram[fh.histogram_bank][i];
        if (v > h.maximum) h.maximum = v;
        add_flicker_histogram(&fetched[i], h.bins);
    }
    ++fh.graph_window;
    if (fh.graph_ready == 0) {
        if (++fh.graph_block_count >= 5) {
            fh.graph_block_count = 0;
            fh.graph_ready = 1;
        }
    }
    if (fh.window_stamp.seconds != fh.last_second) {
        fh.last_second = fh.window_stamp.seconds;
        fh.second_bank ^= 1;
        fh.graph_bank ^= 1;
        fh.graph_block_count = 0;
        fh.graph_window = 0;
        for (pinst_second_type& s : fh.second[fh.second_bank]) s.maximum = 0.0f;
    }
    ++fh.histogram_windows[fh.histogram_bank];
}

uint16_t flicker_ten_minute() {
    if (!fh.block_new) return 0;
    fh.block_new = 0;
    if (fh.pst_interval_seconds == 0) return 0;
    const uint32_t seconds = fh.window_stamp.seconds;
    const uint32_t m = seconds == 0 ? 1 : seconds % fh.pst_interval_seconds;
    uint16_t result = 0;
    if (m == 0) {
        fh.histogram_bank ^= 1;
        fh.histogram_windows[fh.histogram_bank] = 0;
        if (fh.pst_pending) put_console_text(" Fl_10_ovrun ");
        fh.pst_pending = 1;
        fh.pst_stamp = fh.window_stamp;
        fh.pst_stamp.microseconds = 0;
        put_console_text(" Fl_10 ");
        result = 1;
    }
    const uint16_t done = fh.second_bank ^ 1;
    for (uint16_t i = 0; i < 3; ++i) {
        pinst_second_type& s = fh.second[done][i];
        fh.pinst_lpf[i] = 0.9835f * fh.pinst_lpf[i] + 0.01653f * s.maximum;
        s.lpf = fh.pinst_lpf[i];
        s.lpf_root = std::sqrt(s.lpf / 2.0f);
        s.maximum_root = std::sqrt(s.maximum / 2.0f);
        fh.published_pinst[i] = s.maximum;
        fh.published_pinst[3 + i] = fh.pinst_lpf[i];
        fh.published_pinst[6 + i] = s.maximum_root;
        fh.published_pinst[9 + i] = std::sqrt(fh.pinst_lpf[i] / 2.0f);
    }
    return result;
}

float pst_from_histogram(const uint32_t* c, uint32_t total, float maximum) {
    static const float fractions[15] = {0.001f, 0.007f, 0.01f, 0.015f, 0.022f, 0.03f, 0.04f, 0.06f,
                                        0.08f,  0.10f,  0.13f, 0.17f,  0.30f,  0.50f, 0.80f};
    // No window, no flicker: nothing to take percentiles of.
    if (total == 0) return 0.0f;
    const float top = maximum > 0.0f ? 20.214434f * std::log(maximum) + kBinOffset : 0.0f;
    float t[15];
    float x[15];
    for (int k = 0; k < 15; ++k) {
        t[k] = static_cast<float>(total) * fractions[k];
        x[k] = 0.0f;
    }
    int32_t s = 0;
    int32_t s1 = 0;
    int32_t s2 = 0;
    int k = 0;
    for (int i = 255; i >= 0 && k < 15; --i) {
        s2 = s1;
        s1 = s;
        s += static_cast<int32_t>(c[i]);
        while (k < 15 && static_cast<float>(s) >= t[k]) {
            const float b = static_cast<float>(4 * s1 - 3 * s - s2) / 2.0f;
            const float a = static_cast<float>(s2 + s - 2 * s1);
            float pos;
            if (a != 0.0f) {
                float d = b * b - 2.0f * a * (static_cast<float>(s) - t[k]);
                if (d < 0.0f) d = 0.0f;
                pos = static_cast<float>(i) - (std::sqrt(d) + b) / a;
            } else {
                pos = static_cast<float>(i + 1) - (t[k] - static_cast<float>(s1)) / static_cast<float>(s - s1);
            }
            if (pos > top) pos = top;
            x[k] = pos;
            ++k;
        }
    }
    float p[15];
    for (int j = 0; j < 15; ++j) p[j] = std::pow(10.0f, (x[j] - kBinOffset) / kBinsPerDecade);
    const float sum = 0.0314f * p[0] + 0.0175f * (p[1] + p[2] + p[3]) + 0.0219f * (p[4] + p[5] + p[6]) +
                      0.056f * (p[7] + p[8] + p[9] + p[10] + p[11]) + 0.026666667f * (p[12] + p[13] + p[14]);
    return std::sqrt(sum);
}

void flicker_background_step() {
    if (!fh.pst_pending) return;
    const uint16_t was_valid = fh.pst_valid;
    fh.pst_pending = 0;
    fh.pst_valid = 1;
    put_console_text(" bgFl_Time ");
    const bool plt_boundary =
        fh.plt_interval_seconds != 0 && fh.pst_stamp.seconds % fh.plt_interval_seconds == 0;
    const uint16_t hb = fh.histogram_bank ^ 1;
    const uint32_t total = static_cast<uint32_t>(fh.histogram_windows[hb]) * fh.samples_per_block;
    const uint16_t n = fh.psts_per_plt;
    bool plt_ready = false;
    if (fh.pst_count + 1 >= n) {
        fh.pst_count = n;
        plt_ready = true;
    } else {
        ++fh.pst_count;
    }
    bool plt_due = false;
    for (uint16_t i = 0; i < 3; ++i) {
        pst_state_type& st = fh.pst[i];
        pinst_histogram_type& h = fh.histogram[hb][i];
        st.period_maximum = h.maximum;
        h.maximum = 0.0f;
        st.pst = pst_from_histogram(h.bins, total, st.period_maximum);
        st.ring[fh.pst_ring_index] = st.pst;
        if (plt_ready) {
            double cubes = 0.0;
            int at = fh.pst_ring_index;
            for (uint16_t j = 0; j < n; ++j) {
                const double v = st.ring[at];
                cubes += v * v * v;
                at = at == 0 ? kFlickerMaxPsts - 1 : at - 1;
            }
            st.plt_slide = static_cast<float>(std::cbrt(cubes / n));
            if (plt_boundary) {
                st.plt = st.plt_slide;
                plt_due = true;
            }
        }
        st.period_maximum = 0.0f;
    }
    fh.pst_ring_index = static_cast<uint16_t>(fh.pst_ring_index + 1 >= kFlickerMaxPsts ? 0 : fh.pst_ring_index + 1);
    for (uint16_t i = 0; i < 3; ++i) {
        std::memset(fh.histogram[hb][i].bins, 0, sizeof fh.histogram[hb][i].bins);
        fh.published_pst[i] = fh.pst[i].pst;
        fh.published_plt_slide[i] = fh.pst[i].plt_slide;
        fh.published_plt[i] = fh.pst[i].plt;
    }

    if (setup_block.monitoring_on && was_valid) {
        journal_data_type& j = flicker_journal;
        start_flicker_journal(j, FlkrST);
        bool crossed = false;
        const uint16_t count = plt_ready ? 6 : 3;
        for (uint16_t v = 0; v < count; ++v) {
            const float value = v < 3 ? fh.pst[v].pst : fh.pst[v - 3].plt_slide;
            j.values[v] = value;
            j.transitions[v] = classify_value(&fh.st_limits[v], fh.st_configured[v], value);
            if (j.transitions[v]) crossed = true;
        }
        measure_links.qos_check_flicker(&j);
        write_flicker_journal(j, crossed);
    }
    // Long-term records belong to a recording: after a stop they would be
    // appended to the finished one.
    if (plt_due && setup_block.monitoring_on) {
        journal_data_type& j = flicker_journal;
        start_flicker_journal(j, FlkrLT);
        bool crossed = false;
        for (uint16_t v = 0; v < 3; ++v) {
            j.values[v] = fh.pst[v].plt;
            j.transitions[v] = classify_value(&fh.lt_limits[v], fh.lt_configured[v], fh.pst[v].plt);
            if (j.transitions[v]) crossed = true;
        }
        write_flicker_journal(j, crossed);
    }
}

void flicker_copy_results() {
    float* out = metered_values.values;
    for (uint16_t i = 0; i < 3; ++i) {
        out[metered_flkr_st + i] = fh.pst_valid ? fh.published_pst[i] : 0.0f;
        out[metered_flkr_st + 3 + i] = fh.pst_valid ? fh.published_plt_slide[i] : 0.0f;
        out[metered_flkr_lt + i] = fh.pst_valid ? fh.published_plt[i] : 0.0f;
    }
    for (uint16_t i = 0; i < 12; ++i) out[metered_flkr_i + i] = fh.published_pinst[i];
}

void set_pst_limit(const float* definition, uint16_t index) {
    if (index >= 6) return;
    load_limit_definition(&fh.st_limits[index], definition);
    fh.st_configured[index] = 1;
}

void set_plt_limit(const float* definition, uint16_t index) {
    if (index >= 3) return;
    load_limit_definition(&fh.lt_limits[index], definition);
    fh.lt_configured[index] = 1;
}

// Window k of the current second lands at k x count in its phase's row of
// the bank being filled; the scope reads the other bank, the second before.
void store_flicker_graph(uint16_t phase, const float* values, uint16_t count) {
    if (phase >= 3) return;
    const uint32_t at = static_cast<uint32_t>(fh.graph_window) * count;
    if (at >= kFlickerGraphPoints) return;
    const uint32_t n = std::min<uint32_t>(count, kFlickerGraphPoints - at);
    std::memcpy(&fh.graph.buffer[fh.graph_bank][phase * kFlickerGraphPoints + at], values, n * sizeof(float));
}

uint16_t wait_flicker_graph(const float** buffer, uint16_t* points, uint16_t* stride) {
    for (;;) {
        const key_code key = wait_key();
        if (key) return key;
        if (fh.graph_ready) {
            *buffer = fh.graph.buffer[fh.graph_bank ^ 1];
            *stride = kFlickerGraphPoints;
            *points = static_cast<uint16_t>(fh.samples_per_block * 5);
            return 0;
        }
    }
}

void release_flicker_graph() { fh.graph_ready = 0; }

uint16_t flicker_psts_per_plt() { return fh.psts_per_plt; }
uint16_t flicker_samples_per_block() { return fh.samples_per_block; }
uint16_t flicker_pst_valid() { return fh.pst_valid; }
const pst_state_type* flicker_pst_state(uint16_t phase) { return phase < 3 ? &fh.pst[phase] : nullptr; }
const float* flicker_pinst_values() { return fh.published_pinst; }
uint16_t flicker_histogram_windows() { return fh.histogram_windows[fh.histogram_bank]; }
