// The flickermeter's weighting chain against its design curve
// (IEC 61000-4-15): the 0.05 Hz high-pass, the 6th-order Butterworth
// low-pass at 35 Hz (50 Hz systems) or 42 Hz (60 Hz systems) and the
// lamp-eye weighting of the 230 V or the 120 V lamp, scaled so that the
// standard's 8.8 Hz test point gives Pinst 1. The implemented chain, from
// the window's decimation on, is driven with sinusoidal modulations and
// each gain is compared with the curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <ostream>

#include "firmware/measure/engine_fixture.h"
#include "measure/flicker.h"

using engine_test::engine;

namespace {

using cplx = std::complex<double>;

constexpr double kPinstScale = 123.84;
constexpr double kSmoothingSeconds = 0.3;

struct lamp_model {
    double k, lambda, w1, w2, w3, w4;  // lambda and w in Hz
};
constexpr lamp_model kLamp230 = {1.74802, 4.05981, 9.15494, 2.27979, 1.22535, 21.9};
constexpr lamp_model kLamp120 = {1.6357, 4.167375, 9.077169, 2.939902, 1.394468, 17.31512};

struct system_model {
    float nominal;
    double cutoff;          // Hz
    lamp_model lamp;
    double depth_at_8_8;    // relative voltage change for Pinst 1 at 8.8 Hz
};
constexpr system_model kSystem50 = {50.0f, 35.0, kLamp230, 0.00250};
constexpr system_model kSystem60 = {60.0f, 42.0, kLamp120, 0.00321};

// |high-pass x low-pass x weighting| of the design, unscaled.
double design_gain(const system_model& m, double f) {
    const double two_pi = 2.0 * M_PI;
    const cplx s(0.0, two_pi * f);
    const cplx high_pass = s / (s + two_pi * 0.05);
    const double low_pass = 1.0 / std::sqrt(1.0 + std::pow(f / m.cutoff, 12.0));
    const lamp_model& l = m.lamp;
    const double lambda = two_pi * l.lambda, w1 = two_pi * l.w1, w2 = two_pi * l.w2, w3 = two_pi * l.w3,
                 w4 = two_pi * l.w4;
    const cplx lamp = l.k * lambda * s / (s * s + 2.0 * lambda * s + w1 * w1) * (1.0 + s / w2) /
                      ((1.0 + s / w3) * (1.0 + s / w4));
    return std::abs(high_pass) * low_pass * std::abs(lamp);
}

// Largest Pinst in steady state for a weighted sine of amplitude a: the
// first-order smoothing of a^2 sin^2 leaves its ripple at twice the
// modulation frequency on top of the mean a^2 / 2.
double steady_pinst_max(double a, double f) {
    const double ripple = 1.0 / std::sqrt(1.0 + std::pow(2.0 * M_PI * 2.0 * f * kSmoothingSeconds, 2.0));
    return kPinstScale * a * a / 2.0 * (1.0 + ripple);
}

// The normalised squared input is 50 (1 + d sin): its weighted amplitude is
// 50 d g. The design's scale makes the 8.8 Hz test point Pinst 1.
double expected_pinst_max(const system_model& m, double f, double depth) {
    const double a88 = 50.0 * m.depth_at_8_8 * design_gain(m, 8.8);
    const double scale = std::sqrt(1.0 / steady_pinst_max(a88, 8.8));
    return steady_pinst_max(50.0 * depth * scale * design_gain(m, f), f);
}

// Feeds the phase voltages with a modulated level whose square is exactly
// A^2 (1 + d sin(2 pi fm t)), without a carrier: the squaring of the chain
// then sees the modulation alone, and the decimation passes it unchanged.
struct envelope_engine : engine {
    double fm = 1.0;
    double depth = 0.05;
    double amplitude = 16000.0;
    double origin = 0.0;  // seconds; the modulation's zero crossing
    long cycle_number = 0;
    double nominal = 50.0;
    int window_cycles = 10;

    void envelope_cycle() {
        const int n = samples_per_cycle;
        std::memset(sample_block, 0, sizeof sample_block);
        for (int k = 0; k < n; ++k) {
            const double t = (static_cast<double>(cycle_number) * n + k) / (n * nominal) - origin;
            const double v = amplitude * std::sqrt(1.0 + depth * std::sin(2.0 * M_PI * fm * t));
            for (int ph = 0; ph < 3; ++ph) sample_block[8 * k + 2 * ph] = static_cast<int16_t>(std::lround(v));
        }
        ++cycle_number;
        const uint16_t ready = 1;
        dsp_write_words(&ready, kDspDataReadyWord, 0, sizeof ready);
        dsp_half_cycle();
        dsp_half_cycle();
    }

    // One flicker window over the cycles just run; answers the block of VA.
    flicker_block_type window() {
        for (int c = 0; c < window_cycles; ++c) envelope_cycle();
        dsp_state.window_start = static_cast<uint16_t>(dsp_state.count - 2 * window_cycles);
        dsp_flicker_window();
        flicker_block_type block;
        dsp_read_words(&block, kDspFlickerWord, 0, sizeof block);
        return block;
    }
};

// The largest Pinst of VA once the chain has settled.
double measured_pinst_max(const system_model& m, double fm, double depth) {
    envelope_engine e;
    engine::default_setup(3, m.nominal);
    e.nominal = m.nominal;
    e.window_cycles = m.nominal == 60.0f ? 12 : 10;
    e.fm = fm;
    e.depth = depth;
    e.start();
    // The processor takes its reset from the setup block in its first cycles.
    for (int c = 0; c < 40; ++c) e.envelope_cycle();
    // One window fills the decimation delay lines; the chain then starts
    // afresh as a reset leaves it, its level taken from a window centred
    // on a zero crossing of the modulation, so the level is the mean.
    e.window();
    flicker_init();
    e.origin = (static_cast<double>(e.cycle_number) + e.window_cycles / 2.0) / e.nominal;
    const int windows_per_second = 5;
    // The high-pass's own transient (3.2 s) must have died out against the
    // smallest weighted signal, at 0.5 Hz.
    const int settle = 25 * windows_per_second;
    const int measure = 8 * windows_per_second;
    float largest = 0.0f;
    for (int w = 0; w < settle + measure; ++w) {
        const flicker_block_type block = e.window();
        if (w >= settle) largest = std::max(largest, engine_test::val(block.maximum));
    }
    return largest;
}

struct weighting_case {
    const char* name;
    const system_model* model;
};

void PrintTo(const weighting_case& c, std::ostream* os) { *os << c.name; }

class WeightingChain : public ::testing::TestWithParam<weighting_case> {};

// Each gain lies within 2 % of the design curve from 0.5 Hz to 40 Hz; at
// 60 Hz a 40 Hz modulation keeps 0.80 of its amplitude through the 42 Hz
// low-pass (a 35 Hz cut would leave 0.41).
TEST_P(WeightingChain, GainFollowsTheDesignCurve) {
    const system_model& m = *GetParam().model;
    const double depth = 0.05;
    for (double fm : {0.5, 1.0, 2.0, 5.0, 8.8, 13.0, 18.0, 25.0, 30.0, 33.3, 36.0, 40.0}) {
        SCOPED_TRACE(fm);
        const double measured = measured_pinst_max(m, fm, depth);
        const double expected = expected_pinst_max(m, fm, depth);
        ASSERT_GT(measured, 0.0);
        EXPECT_NEAR(std::sqrt(measured / expected), 1.0, 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(Flicker, WeightingChain,
                         ::testing::Values(weighting_case{"FiftyHertz", &kSystem50},
                                           weighting_case{"SixtyHertz", &kSystem60}),
                         [](const ::testing::TestParamInfo<weighting_case>& info) { return info.param.name; });

}  // namespace
