// The processor's harmonic window, run through the processor program on
// synthesised cycles: spectrum lines, distortion, telephone influence,
// K-factor and harmonic power of waves with known content, in 50, 60 and
// 400 Hz systems.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../engine_fixture.h"
#include "measure/dsp_window.h"
#include "measure/harmonic_handover.h"

using namespace engine_test;

namespace {

harmonic_handover_type handover;

void read_handover() { dsp_read_words(&handover, kDspHarmonicWord, 0, sizeof handover); }

// Runs whole seconds so that several windows were computed.
void run(engine& e, int seconds) {
    e.start();
    e.run_intervals(seconds);
    read_handover();
}

double bin_angle(const harmonic_channel_block_type& b, int k) {
    return std::atan2(static_cast<double>(b.im[k]), static_cast<double>(b.re[k])) * 180.0 / M_PI;
}

double bin_rms(const harmonic_channel_block_type& b, int k) {
    return std::hypot(static_cast<double>(b.re[k]), static_cast<double>(b.im[k])) * b.bin_scale;
}

// Squares of the telephone-influence weights of harmonics 1 and 5.
constexpr double w1_60 = 0.5 * 0.5, w5_60 = 225.0 * 225.0;
constexpr double w1_50 = 0.2 * 0.2, w5_50 = 125.0 * 125.0;

}  // namespace

class HarmonicWindow : public testing::Test {
protected:
    engine e;
    void load(double v_phase = 0.0) {
        // VA: 120 V with 6 V of 5th harmonic; IA: 10 A at -30 degrees with 2 A of 5th.
        e.inputs[0] = {120.0, v_phase, 5, 6.0, 30.0};
        e.inputs[1] = {10.0, v_phase - 30.0, 5, 2.0, 0.0};
        e.inputs[2] = {120.0, -120.0};
        e.inputs[4] = {120.0, 120.0};
    }
};

TEST_F(HarmonicWindow, SixtyHertzLinesDistortionAndPowers) {
    engine::default_setup(3, 60.0f);
    load();
    run(e, 2);
    const harmonic_channel_block_type& v = handover.channel[0];
    const harmonic_channel_block_type& i = handover.channel[1];
    const float* vs = handover.summary[0].entry;
    const float* is = handover.summary[1].entry;

    // 12 cycles: the fundamental at bin 12, harmonic h at bin 12h.
    EXPECT_NEAR(bin_rms(v, 12), 120.0, 0.3);
    EXPECT_NEAR(bin_rms(v, 60), 6.0, 0.05);
    EXPECT_LT(bin_rms(v, 11), 0.05);
    EXPECT_LT(bin_rms(v, 13), 0.05);
    EXPECT_NEAR(bin_rms(i, 12), 10.0, 0.03);
    EXPECT_NEAR(bin_rms(i, 60), 2.0, 0.02);
    // Line powers are mean squares: DC, then harmonic / band pairs; all 104 written.
    EXPECT_NEAR(v.line_power[2], 120.0 * 120.0, 60.0);
    EXPECT_NEAR(v.line_power[10], 36.0, 0.6);
    EXPECT_LT(v.line_power[3], 0.05);
    EXPECT_LT(v.line_power[0], 0.01);
    EXPECT_LT(v.line_power[103], 0.05);

    // Angles: the current lags 30 degrees at the fundamental; at the 5th the
    // voltage is 30 degrees ahead of its own fundamental's 5-fold phase.
    EXPECT_NEAR(angle_difference(bin_angle(v, 12), bin_angle(i, 12)), 30.0, 0.3);
    EXPECT_NEAR(angle_difference(bin_angle(v, 60), bin_angle(i, 60)), 30.0, 0.5);

    EXPECT_NEAR(vs[summary_thd], 5.0, 0.03);
    EXPECT_NEAR(is[summary_thd], 20.0, 0.1);
    EXPECT_LT(vs[summary_tid], 0.05);
    EXPECT_NEAR(vs[summary_harmonic_rss], 6.0, 0.05);
    EXPECT_NEAR(vs[summary_dc], 0.0, 0.02);
    const double v_rms = std::sqrt(120.0 * 120.0 + 36.0);
    EXPECT_NEAR(vs[summary_rms], v_rms, 0.1);
    EXPECT_NEAR(vs[summary_crest], vs[summary_peak] / vs[summary_rms], 1e-5);
    EXPECT_GT(vs[summary_peak], 120.0 * std::sqrt(2.0) - 8.0);
    EXPECT_EQ(vs[8], 0.0f);
    // Voltage channels carry no K-factor or harmonic powers.
    EXPECT_EQ(vs[summary_k_factor], 0.0f);
    EXPECT_EQ(vs[summary_signed_power], 0.0f);

    // Telephone influence, 60 Hz weights. The rounding of the synthesised
    // samples adds harmonics of some 10 mV, which the weights of up to
    // 10,600 lift by about 1.4: the bound still tells the two tables apart.
    const double p1 = 120.0 * 120.0, p5 = 36.0;
    EXPECT_NEAR(vs[summary_tif_total], std::sqrt((w1_60 * p1 + w5_60 * p5) / (p1 + p5)), 1.6);
    EXPECT_NEAR(vs[summary_tif_fundamental], std::sqrt((w1_60 * p1 + w5_60 * p5) / p1), 1.6);
    EXPECT_GT(vs[summary_tif_fundamental], vs[summary_tif_total]);

    // Current channel: K = (1 x 100 + 25 x 4) / 104, derating with b = 1.
    const double k = 200.0 / 104.0;
    EXPECT_NEAR(is[summary_k_factor], k, 0.01);
    EXPECT_NEAR(is[summary_derating], std::sqrt(2.0 / (k + 1.0)), 0.003);
    EXPECT_NEAR(is[summary_tif_product], is[summary_tif_fundamental] * is[summary_rms], 1e-3);
    // Harmonic power of the 5th: 6 V x 2 A x cos 30.
    EXPECT_NEAR(is[summary_signed_power], 12.0 * std::cos(M_PI / 6.0), 0.15);
    EXPECT_NEAR(is[summary_unsigned_power], 12.0 * std::cos(M_PI / 6.0), 0.3);
}

TEST_F(HarmonicWindow, FiftyHertzWindowUsesTenCyclesAndItsOwnWeights) {
    engine::default_setup(3, 50.0f);
    load();
    run(e, 2);
    EXPECT_EQ(dsp_state.setup.words[setup_window_cycles], 10);
    EXPECT_EQ(dsp_state.setup.words[setup_fft_rows], 5);
    const harmonic_channel_block_type& v = handover.channel[0];
    const float* vs = handover.summary[0].entry;
    EXPECT_NEAR(bin_rms(v, 10), 120.0, 0.3);
    EXPECT_NEAR(bin_rms(v, 50), 6.0, 0.05);
    EXPECT_NEAR(v.line_power[10], 36.0, 0.6);
    // Harmonics to the 50th, as at 60 Hz; the transform's bins end at 640.
    EXPECT_EQ(dsp_state.setup.words[setup_harmonic_count], 50);
    for (int k = 640; k < 768; ++k) {
        EXPECT_EQ(v.re[k], 0);
        EXPECT_EQ(v.im[k], 0);
    }
    EXPECT_NEAR(vs[summary_thd], 5.0, 0.03);
    const double p1 = 120.0 * 120.0, p5 = 36.0;
    // The rounding's harmonics of some 10 mV now count to the 49th, where
    // the weights pass 10,000; the bound still tells the two tables apart
    // (13.5 with the 60 Hz weights).
    EXPECT_NEAR(vs[summary_tif_total], std::sqrt((w1_50 * p1 + w5_50 * p5) / (p1 + p5)), 2.5);
    EXPECT_NEAR(handover.summary[1].entry[summary_k_factor], 200.0 / 104.0, 0.01);
}

// A 50 Hz system counts its harmonics to the 50th, as a 60 Hz one does: a
// 5 % harmonic of each order from 42 to 50 shows in its line power, in THD
// and (below the 50th) in the harmonic power and the telephone influence.
TEST_F(HarmonicWindow, FiftyHertzHarmonicsFortyTwoToFifty) {
    for (int h = 42; h <= 50; ++h) {
        SCOPED_TRACE(h);
        engine::default_setup(3, 50.0f);
        e = engine();
        e.inputs[0] = {120.0, 0.0, h, 6.0, 0.0};
        e.inputs[1] = {10.0, 0.0, h, 0.5, 0.0};
        e.inputs[2] = {120.0, -120.0};
        e.inputs[4] = {120.0, 120.0};
        run(e, 2);
        const harmonic_channel_block_type& v = handover.channel[0];
        const float* vs = handover.summary[0].entry;
        const float* is = handover.summary[1].entry;
        EXPECT_NEAR(bin_rms(v, 10 * h), 6.0, 0.06);
        EXPECT_NEAR(v.line_power[2 * h], 36.0, 0.7);
        EXPECT_NEAR(vs[summary_thd], 5.0, 0.05);
        EXPECT_NEAR(is[summary_thd], 5.0, 0.05);
        if (h < 50) {
            EXPECT_NEAR(is[summary_signed_power], 6.0 * 0.5, 0.1);
            // The harmonic's weight lifts the influence far above the
            // fundamental's 0.2.
            const double w = 8000.0;
            EXPECT_GT(vs[summary_tif_fundamental], 0.05 * w);
        } else {
            EXPECT_NEAR(is[summary_signed_power], 0.0, 0.05);
        }
    }
}

TEST_F(HarmonicWindow, FourHundredHertzModeHasNoInfluenceOrKFactor) {
    engine::default_setup(3, 400.0f, 1);
    load();
    run(e, 2);
    EXPECT_EQ(dsp_state.setup.words[setup_window_cycles], 80);
    const harmonic_channel_block_type& v = handover.channel[0];
    const float* vs = handover.summary[0].entry;
    const float* is = handover.summary[1].entry;
    // 80 cycles of 32 samples: 400 Hz at bin 80; the 5th lies beyond the
    // eight harmonics counted.
    EXPECT_NEAR(bin_rms(v, 80), 120.0, 0.5);
    EXPECT_NEAR(v.line_power[2], 120.0 * 120.0, 120.0);
    EXPECT_NEAR(v.line_power[10], 36.0, 1.0);
    // The ninth group lies beyond the computed bins.
    EXPECT_EQ(v.line_power[16], 0.0f);
    EXPECT_EQ(v.line_power[17], 0.0f);
    EXPECT_EQ(vs[summary_tif_total], 0.0f);
    EXPECT_EQ(vs[summary_tif_fundamental], 0.0f);
    EXPECT_EQ(is[summary_k_factor], 0.0f);
    EXPECT_EQ(is[summary_derating], 0.0f);
    // Harmonics 2..H-1 = 2..7: the 5th counts.
    EXPECT_NEAR(is[summary_signed_power], 12.0 * std::cos(M_PI / 6.0), 0.3);
    EXPECT_NEAR(vs[summary_thd], 5.0, 0.1);
}

// A 400 Hz window is 80 cycles of 2.5 ms, each taken once: 200 ms, so a
// line 5 Hz above the fundamental lies on its own bin 81 with its full
// magnitude, and a second holds five windows.
TEST_F(HarmonicWindow, FourHundredHertzWindowSpansTwoHundredMilliseconds) {
    engine::default_setup(3, 400.0f, 1);
    load();
    const harmonic_line beside[1] = {{405.0 / 400.0, 6.0, 0.0}};
    e.inputs[0].lines = beside;
    e.inputs[0].line_count = 1;
    e.start();
    e.run_intervals(2);
    const int flags_before = e.window_flags;
    e.run_intervals(2);
    EXPECT_EQ(e.window_flags - flags_before, 10);
    read_handover();
    const harmonic_channel_block_type& v = handover.channel[0];
    EXPECT_NEAR(bin_rms(v, 80), 120.0, 0.5);
    EXPECT_NEAR(bin_rms(v, 81), 6.0, 0.06);
    EXPECT_LT(bin_rms(v, 82), 0.06);
    EXPECT_LT(bin_rms(v, 79), 0.06);
}

TEST_F(HarmonicWindow, WindowRecordsDeviationFromNominal) {
    struct case_t {
        const char* name;
        double va, vb;
        double under_va, over_va, over_vab;
    } cases[] = {
        {"low", 114.0, 120.0, 5.0, 0.0, 0.0},
        {"high", 126.0, 126.0, 0.0, 5.0, 5.0},
        {"nominal", 120.0, 120.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::default_setup(3, 60.0f);
        e.inputs[0] = {c.va, 0.0};
        e.inputs[2] = {c.vb, -120.0};
        e.inputs[4] = {120.0, 120.0};
        run(e, 2);
        const window_record& a = handover.window[0];
        const window_record& ab = handover.window[8];
        EXPECT_NEAR(a.rms, c.va, 0.05);
        EXPECT_NEAR(a.under_percent, c.under_va, 0.05);
        EXPECT_NEAR(a.over_percent, c.over_va, 0.05);
        EXPECT_NEAR(ab.over_percent, c.over_vab, 0.05);
        // VD has no deviation; the summary's RMS is its block row's.
        EXPECT_EQ(handover.window[3].under_percent, 0.0f);
        EXPECT_EQ(handover.summary[0].entry[summary_rms], a.rms);
    }
}

TEST_F(HarmonicWindow, CurrentsOffGiveZeroCurrentChannels) {
    engine::default_setup(3, 60.0f);
    setup_block.currents_enabled = 0;
    load();
    run(e, 2);
    const harmonic_channel_block_type& i = handover.channel[1];
    const float* is = handover.summary[1].entry;
    EXPECT_EQ(i.bin_scale, 0.0f);
    for (int j = 0; j < 104; ++j) EXPECT_EQ(i.line_power[j], 0.0f);
    EXPECT_EQ(is[summary_dc], 0.0f);
    EXPECT_EQ(is[summary_peak], 0.0f);
    EXPECT_EQ(is[summary_rms], 0.0f);
    // No fundamental: distortion and crest factor are 0, not NaN.
    EXPECT_EQ(is[summary_thd], 0.0f);
    EXPECT_EQ(is[summary_crest], 0.0f);
    EXPECT_EQ(is[summary_k_factor], 0.0f);
    EXPECT_NEAR(handover.summary[0].entry[summary_thd], 5.0, 0.03);
}

TEST_F(HarmonicWindow, SecondFlagBeforeProcessingDropsBothWindows) {
    engine::default_setup(3, 60.0f);
    e.start();
    e.run_intervals(1);
    console_text().clear();
    dsp_state.window_pending = 1;
    const uint16_t flag = 1;
    dsp_write_words(&flag, kDspWindowFlagWord, 0, sizeof flag);
    dsp_window_control();
    EXPECT_EQ(dsp_state.window_pending, 0);
    EXPECT_NE(console_text().find("X2"), std::string::npos);
    EXPECT_EQ(dsp_memory.space0[kDspWindowFlagWord], 4);

    // A first flag starts a window 2n half cycles back.
    dsp_state.count = 1000;
    dsp_write_words(&flag, kDspWindowFlagWord, 0, sizeof flag);
    dsp_window_control();
    EXPECT_EQ(dsp_state.window_pending, 1);
    EXPECT_EQ(dsp_state.window_start, 1000 - 24);
    // Any other flag value is only acknowledged.
    dsp_state.window_pending = 0;
    const uint16_t other = 7;
    dsp_write_words(&other, kDspWindowFlagWord, 0, sizeof other);
    dsp_window_control();
    EXPECT_EQ(dsp_state.window_pending, 0);
    EXPECT_EQ(dsp_memory.space0[kDspWindowFlagWord], 4);
}

TEST_F(HarmonicWindow, SkipCountSuspendsWindows) {
    engine::default_setup(3, 60.0f);
    load();
    run(e, 2);
    // A skipped window writes nothing and reports no harmonic bit.
    std::memset(&dsp_memory.space0[kDspHarmonicWord], 0, kDspHarmonicWords * 2);
    harmonic_skip_count = 2;
    dsp_state.window_pending = 1;
    dsp_window_process();
    EXPECT_EQ(harmonic_skip_count, 1);
    EXPECT_EQ(dsp_state.status.window_bits & 2, 0);
    EXPECT_EQ(dsp_memory.space0[kDspHarmonicTrailerWord], 0);
    EXPECT_EQ(dsp_harmonic_window(), 0);
    EXPECT_EQ(harmonic_skip_count, 0);
    EXPECT_EQ(dsp_harmonic_window(), 1);
    read_handover();
    EXPECT_NEAR(handover.summary[0].entry[summary_thd], 5.0, 0.03);
}

TEST(HarmonicArithmetic, GroupsKFactorDeratingAndInfluence) {
    int16_t re[768] = {}, im[768] = {};
    re[0] = 3;                  // DC
    re[12] = 1000;              // harmonic 1
    im[13] = 10;                // band above harmonic 1
    re[23] = -20;               // same band
    re[24] = 100;               // harmonic 2
    im[36] = -32768;            // harmonic 3 at full scale
    re[36] = -32768;
    uint32_t g[104] = {};
    harmonic_group_powers(re, im, 52, 12, g);
    EXPECT_EQ(g[0], 9u);
    EXPECT_EQ(g[1], 0u);
    EXPECT_EQ(g[2], 1000000u);
    EXPECT_EQ(g[3], 500u);
    EXPECT_EQ(g[4], 10000u);
    EXPECT_EQ(g[6], 2147483648u);
    EXPECT_EQ(bin_power(-32768, -32768), 2147483648u);

    // A band of 11 full-scale bins saturates rather than wrapping.
    int16_t full[768];
    for (auto& x : full) x = -32768;
    uint32_t s[104] = {};
    harmonic_group_powers(full, full, 2, 12, s);
    EXPECT_EQ(s[1], 0xFFFFFFFFu);

    // K over harmonics 1..49 of {1: 1000000, 2: 10000, 3: 2^31}.
    const float k = k_factor(50, g);
    EXPECT_NEAR(k, (1e6 + 4 * 1e4 + 9 * 2147483648.0) / (1e6 + 1e4 + 2147483648.0), 1e-3);
    uint32_t none[104] = {};
    EXPECT_EQ(k_factor(50, none), 0.0f);
    EXPECT_FLOAT_EQ(transformer_derating(1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(transformer_derating(0.5f, 1.0f), 1.0f);  // above 1 is 1
    EXPECT_NEAR(transformer_derating(3.0f, 1.0f), std::sqrt(0.5), 1e-6);

    float summary[16] = {};
    tif_weighted_ratios(50, 60, none, summary);
    EXPECT_EQ(summary[summary_tif_total], 0.0f);
    EXPECT_EQ(summary[summary_tif_fundamental], 0.0f);
    harmonic_distortion_ratios(50, none, summary, 1.0f);
    EXPECT_EQ(summary[summary_thd], 0.0f);
    EXPECT_EQ(summary[summary_tid], 0.0f);

    // Distortion counts harmonics 2 .. H/2 + 1: with H = 4 only 2 and 3.
    uint32_t h[104] = {};
    h[2] = 10000;
    h[4] = 100;
    h[6] = 100;
    h[8] = 100;
    harmonic_distortion_ratios(4, h, summary, 0.5f);
    EXPECT_NEAR(summary[summary_thd], 100.0 * std::sqrt(200.0 / 10000.0), 1e-4);
    EXPECT_NEAR(summary[summary_harmonic_rss], 0.5 * std::sqrt(200.0), 1e-4);
}

TEST_F(HarmonicWindow, SixteenAndTwoThirdsHertzModeUsesTenCycles) {
    engine::default_setup(3, 16.666667f, 2);
    setup_block.tracking_min = 15.0f;
    setup_block.tracking_max = 18.0f;
    load();
    run(e, 3);
    EXPECT_EQ(dsp_state.setup.words[setup_window_cycles], 10);
    EXPECT_EQ(dsp_state.setup.words[setup_fft_rows], 5);
    const harmonic_channel_block_type& v = handover.channel[0];
    const float* vs = handover.summary[0].entry;
    EXPECT_NEAR(bin_rms(v, 10), 120.0, 0.5);
    EXPECT_NEAR(bin_rms(v, 50), 6.0, 0.1);
    EXPECT_NEAR(vs[summary_thd], 5.0, 0.1);
    // The 60 Hz weights (11.2 plus the rounding harmonics; the other table
    // would give 6.2), and no K-factor outside metering mode 0.
    const double p1 = 120.0 * 120.0, p5 = 36.0;
    EXPECT_NEAR(vs[summary_tif_total], std::sqrt((w1_60 * p1 + w5_60 * p5) / (p1 + p5)), 2.0);
    EXPECT_EQ(handover.summary[1].entry[summary_k_factor], 0.0f);
    EXPECT_NEAR(handover.summary[1].entry[summary_signed_power], 12.0 * std::cos(M_PI / 6.0), 0.3);
}

// THD runs over harmonics 2 to 50, held to the highest harmonic a system's
// window computes: 7 in the 400 Hz mode, where harmonic 8 (bin 640) lies
// past the transform's bins, and 41 for a list of only 42 groups.
TEST(HarmonicArithmetic, DistortionRangeOfEachSystem) {
    struct range_case {
        const char* name;
        uint16_t groups, n, rows;
        int top;  // highest harmonic counted
    };
    const range_case cases[] = {
        {"60 Hz", 52, 12, 6, 50},
        {"50 Hz", 52, 10, 5, 50},
        {"42 groups", 42, 10, 5, 41},
        {"16 2/3 and 20 Hz", 52, 10, 5, 50},
        {"400 Hz", 9, 80, 5, 7},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t count = distortion_entry_count(c.groups, c.n, c.rows);
        // Fundamental 10000 and 1 in every harmonic and band: the sums count
        // the harmonics 2..top and the bands above 1..top - 1.
        uint32_t g[104] = {};
        for (int e = 3; e < 104; ++e) g[e] = 1;
        g[2] = 10000;
        float summary[16] = {};
        harmonic_distortion_ratios(count, g, summary, 1.0f);
        EXPECT_NEAR(summary[summary_thd], 100.0 * std::sqrt((c.top - 1) / 10000.0), 1e-4);
        EXPECT_NEAR(summary[summary_tid], 100.0 * std::sqrt((c.top - 1) / 10000.0), 1e-4);
    }
}
