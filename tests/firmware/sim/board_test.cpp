#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/records.h"
#include "sim/board.h"
#include "sim/calibrator.h"
#include "sim/inputs.h"

namespace {

std::string captured;
void capture(const char* data, std::size_t n) { captured.append(data, n); }

class SimBoard : public ::testing::Test {
protected:
    void SetUp() override {
        clear_sim_inputs();
        clear_sample_block();
        std::memset(&dsp_memory, 0, sizeof dsp_memory);
        for (int ch = 0; ch < 8; ++ch) {
            setup_block.lf_channel_scale[ch] = 0.01f;
            setup_block.hf_channel_scale[ch] = 1.0f;
        }
        setup_block.metering_mode = 0;
        setup_block.nominal_frequency = 60.0f;
        pending_capture = 0;
        captured.clear();
        set_console_sink(capture);
        // No fast trigger armed until a test arms one.
        uint16_t* copy = const_cast<uint16_t*>(dsp_setup_copy());
        std::memset(copy + 224, 0, 17 * sizeof(uint16_t));
    }
    // The processor's fast trigger of channel ch as build_dsp_setups sends
    // it: the mask bit and the threshold (i32, channel 7 first).
    static void arm_fast_trigger(int ch, int32_t threshold) {
        uint16_t* copy = const_cast<uint16_t*>(dsp_setup_copy());
        copy[224] = static_cast<uint16_t>(copy[224] | (256u << ch));
        std::memcpy(copy + 225 + 2 * (7 - ch), &threshold, sizeof threshold);
    }
    void TearDown() override { set_console_sink(nullptr); }

    static int16_t frame(int f, int ch) { return sample_block[f * 8 + ch]; }
    static double rms_counts(int ch, int n = 256) {
        double sum = 0;
        for (int f = 0; f < n; ++f) sum += double(frame(f, ch)) * frame(f, ch);
        return std::sqrt(sum / n);
    }
    static int peak(int ch, int n = 256) {
        int p = 0;
        for (int f = 0; f < n; ++f) p = std::max(p, std::abs(int(frame(f, ch))));
        return p;
    }
    static void sine(int ch, int rms, int degrees) {
        input_settings.input[ch].wave = 9;
        input_settings.input[ch].rms = static_cast<int16_t>(rms);
        input_settings.input[ch].phase_degrees = static_cast<int16_t>(degrees);
    }
    // Table t holds one sine cycle in 128 values of RMS 378880.
    static void sine_table(int t) {
        for (int i = 0; i < 128; ++i) wave_tables[t][i] = int32_t(std::lround(378880.0 * std::sqrt(2.0) * std::sin(2 * M_PI * i / 128)));
    }
    // The wave a table stands for, as a closed form: its harmonics below
    // `limit` (its Fourier series, worked here from the values), at table
    // position x (fractions between two values).
    static double table_wave(const int32_t* t, int limit, double x) {
        double y = 0.0;
        for (int h = 0; h < limit; ++h) {
            double c = 0.0, q = 0.0;
            for (int i = 0; i < 128; ++i) {
                c += t[i] * std::cos(2 * M_PI * h * i / 128);
                q += t[i] * std::sin(2 * M_PI * h * i / 128);
            }
            const double w = h == 0 ? 1.0 / 128 : 2.0 / 128;
            y += w * (c * std::cos(2 * M_PI * h * x / 128) + q * std::sin(2 * M_PI * h * x / 128));
        }
        return y;
    }
    // Counts of that wave at a scale, rounded and limited as samples are.
    static double table_counts(const int32_t* t, int limit, double x, double scale) {
        return std::min(32767.0, std::max(-32767.0, std::round(table_wave(t, limit, x) * scale)));
    }
};

TEST_F(SimBoard, SineRmsTimesGainIsTheScriptRms) {
    struct Case { int rms; float lf; int degrees; };
    const Case cases[] = {{120, 0.0342857f, 0}, {120, 0.0342857f, -120}, {10, 0.0083333f, 90}, {1, 0.0001f, 33}, {5, 0.01f, 0}};
    for (const Case& c : cases) {
        SetUp();
        setup_block.lf_channel_scale[2] = c.lf;
        sine(2, c.rms, c.degrees);
        synthesise_cycle();
        // Independent check: the RMS of a rounded sine of this amplitude.
        EXPECT_NEAR(rms_counts(2) * c.lf, c.rms, c.rms * 2e-3 + 0.5 * c.lf) << c.rms << " " << c.degrees;
        // Its phase: the first sample is A sin(phi).
        const double a = c.rms * std::sqrt(2.0) / c.lf;
        EXPECT_NEAR(frame(0, 2), a * std::sin(c.degrees * M_PI / 180), 0.5001);
        EXPECT_NEAR(frame(64, 2), a * std::cos(c.degrees * M_PI / 180), 0.5001);
    }
}

TEST_F(SimBoard, SinePeaksAndClips) {
    sine(0, 100, 0);
    sine(1, 300, 0);
    sine(3, 0, 0);
    sine(4, 100, 0);
    setup_block.lf_channel_scale[4] = 0.0f;
    synthesise_cycle();
    EXPECT_EQ(peak(0), 14142);
    EXPECT_EQ(frame(64, 0), 14142);
    EXPECT_EQ(peak(1), 32767);
    EXPECT_EQ(frame(192, 1), -32767);
    EXPECT_EQ(peak(3), 0);
    EXPECT_EQ(peak(4), 0);
}

TEST_F(SimBoard, WaveTablePlaysAtTheScriptRms) {
    sine_table(1);
    for (int ch : {1, 3}) {
        input_settings.input[ch].wave = 1;
        input_settings.input[ch].rms = 10;
        setup_block.lf_channel_scale[ch] = 0.0083333f;
    }
    input_settings.input[3].phase = 64;  // a quarter cycle ahead
    synthesise_cycle();
    // The script's rms exactly, to the rounding of the samples.
    EXPECT_NEAR(rms_counts(1) * 0.0083333f, 10.0, 10.0 * 1e-4);
    // Frame f lies at table position f / 2: the frames between two table
    // values are the wave's own values there, so the wave does not lag.
    const double scale = 10.0 / (378880.0 * 0.0083333f);
    for (int f : {0, 1, 2, 63, 64, 65, 127, 200, 255})
        EXPECT_NEAR(frame(f, 1), 378880.0 * std::sqrt(2.0) * std::sin(2 * M_PI * f / 256) * scale, 1.0) << f;
    EXPECT_EQ(frame(0, 3), frame(64, 1));
    EXPECT_EQ(frame(201, 3), frame(9, 1));
}

// The scale is exact: rms 0 plays the table divided by 32767, lf 0 with an
// rms is silent, a large rms clips, and a small one keeps its fraction.
TEST_F(SimBoard, WaveTableScalingEdges) {
    sine_table(0);
    input_settings.input[0].wave = 0;
    input_settings.input[1].wave = 0;
    input_settings.input[1].rms = 10;
    setup_block.lf_channel_scale[1] = 0.0f;
    input_settings.input[2].wave = 0;
    input_settings.input[2].rms = 30000;
    setup_block.lf_channel_scale[2] = 0.00001f;
    input_settings.input[3].wave = 0;
    input_settings.input[3].rms = 1;
    setup_block.lf_channel_scale[3] = 0.342857f;
    input_settings.input[4].wave = 0;
    input_settings.input[4].rms = 120;
    setup_block.lf_channel_scale[4] = 120.0f / 3500.0f;
    synthesise_cycle();
    EXPECT_EQ(frame(64, 0), std::lround(535821.0 / 32767));
    EXPECT_EQ(peak(1), 0);
    EXPECT_EQ(peak(2), 32767);
    EXPECT_GT(frame(32, 2), 0);
    EXPECT_EQ(frame(64, 3), std::lround(535821.0 / (378880.0 * 0.342857f)));
    // 120 V at the default voltage scale: 3500 counts RMS, not the 0.23 %
    // more of a divisor cut to a whole number.
    EXPECT_NEAR(rms_counts(4), 3500.0, 0.35);
}

TEST_F(SimBoard, PhasesAndWaveNumbersStayInsideTheTables) {
    sine_table(0);
    const int16_t phases[] = {256, 300, 511, 32767, -1, -32768};
    for (int16_t ph : phases) {
        clear_sample_block();
        input_settings.input[0].wave = 0;
        input_settings.input[0].phase = ph;
        input_settings.input[1].wave = 12;
        input_settings.input[2].wave = -3;
        input_settings.input[3].inrush_on = 1;
        input_settings.inrush_position = 25599;
        for (uint16_t mode : {0, 1}) {
            setup_block.metering_mode = mode;
            synthesise_cycle();
        }
        EXPECT_EQ(peak(1), 0);
        EXPECT_EQ(peak(2), 0);
    }
}

TEST_F(SimBoard, InrushPlaysFromThePosition) {
    for (int i = 0; i < 512; ++i) inrush_store[5][i] = i * 1000;
    input_settings.input[5].inrush_on = 1;
    input_settings.input[5].rms = 0;  // the recording divided by 32767
    input_settings.inrush_position = 256;
    synthesise_cycle();
    EXPECT_EQ(frame(0, 5), std::lround(256000.0 / 32767));
    EXPECT_EQ(frame(255, 5), std::lround(511000.0 / 32767));
    // The recording's first cycle at RMS 378880 plays at rms / lf counts.
    for (int i = 0; i < 256; ++i) inrush_store[5][i] = int32_t(std::lround(378880.0 * std::sqrt(2.0) * std::sin(2 * M_PI * i / 256)));
    input_settings.inrush_position = 0;
    input_settings.input[5].rms = 60;
    setup_block.lf_channel_scale[5] = 0.0083333f;
    synthesise_cycle();
    EXPECT_NEAR(rms_counts(5) * 0.0083333f, 60.0, 60.0 * 1e-4);
}

TEST_F(SimBoard, ImpulseOnAWaveTableFiresAtHalfItsPosition) {
    sine_table(0);
    input_settings.input[6].wave = 0;  // rms 0: the table divided by 32767
    input_settings.input[6].imp = 1;
    input_settings.input[6].iphase = 64;
    // The processor's scale of channel 6 (curve float 0) is 1.0.
    const float one = 1.0f;
    std::memcpy(const_cast<uint16_t*>(dsp_setup_copy()) + 24 + 22 * 6, &one, sizeof one);
    arm_fast_trigger(6, 2);
    synthesise_cycle();
    // Position 64 is table value 32, the sine's crest.
    const int crest = static_cast<int>(std::lround(535821.0 / 32767));
    EXPECT_EQ(frame(64, 6), crest);
    ASSERT_EQ(pending_capture, 1);
    const uint16_t* slot = dsp_memory.space3;
    EXPECT_EQ(slot[0], 1);
    EXPECT_EQ(slot[1], 256 << 6);
    EXPECT_EQ(slot[2], 1);
    EXPECT_EQ(slot[3], 640);
    // The burst starts at the fast channel's zero offset plus lf_value, in
    // the slot's first sample word (a capture of one channel).
    EXPECT_EQ(static_cast<int16_t>(slot[36]), crest + static_cast<int>(board_fast_offset_counts));
    for (int b = 0; b < 8; ++b) {
        EXPECT_EQ(slot[4 + 4 * b], 3);
        EXPECT_EQ(slot[4 + 4 * b + 2], 64);
        // The cycle's first half cycle is measured next, with the count as
        // it stands.
        EXPECT_EQ(slot[4 + 4 * b + 3], dsp_hc_count());
    }
}

TEST_F(SimBoard, ImpulseCapturesOnlyWhatTheFastTriggerSees) {
    // A 600 V impulse on VC at 0.05 V a fast count: 12,000 counts, which
    // the trigger sees as twice that against the threshold.
    struct row {
        const char* name;
        bool armed;
        int32_t threshold;
        float hf_scale;
        uint16_t captured;
    };
    const row rows[] = {
        {"armed, 200 V", true, 8000, 0.05f, 1},
        {"threshold at twice the amplitude", true, 24000, 0.05f, 1},
        {"threshold one above", true, 24001, 0.05f, 0},
        {"1e6 V", true, 40000000, 0.05f, 0},
        {"threshold off", true, -1, 0.05f, 0},
        {"mask bit clear", false, 8000, 0.05f, 0},
        {"inverted channel", true, -8000, -0.05f, 1},
        {"inverted channel, above", true, -24001, -0.05f, 0},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        SetUp();
        sine(4, 120, 120);
        setup_block.lf_channel_scale[4] = 0.0342857f;
        setup_block.hf_channel_scale[4] = w.hf_scale;
        input_settings.input[4].imp = 600;
        input_settings.input[4].iphase = 32;
        if (w.armed) arm_fast_trigger(4, w.threshold);
        arm_fast_trigger(2, 3000);  // another channel's trigger does not count
        synthesise_cycle();
        EXPECT_EQ(pending_capture, w.captured);
        EXPECT_EQ(dsp_memory.space3[1], w.captured ? 256 << 4 : 0);
        // The cycle's samples are the same either way.
        EXPECT_NEAR(frame(0, 4), 120 * std::sqrt(2.0) * std::sin(120 * M_PI / 180) / 0.0342857, 1.0);
    }
}

TEST_F(SimBoard, BurstIsADampedOscillationOfTheScriptsAmplitudeOnTheZeroOffset) {
    // The oscillation's period grows from 8 to 32 samples as it decays to
    // a twentieth; its largest excursion, two samples in, is the amplitude.
    auto shape = [](int n) {
        return std::sin(2 * M_PI * (10 / (1 + 3.0 * n / 640)) * n / 80) / (1 + 19.0 * n / 640);
    };
    double shape_peak = 0.0;
    for (int n = 0; n < 640; ++n) shape_peak = std::max(shape_peak, std::fabs(shape(n)));
    EXPECT_NEAR(shape_peak, 0.9439, 1e-4);
    inject_hf_transient(2, 200, 0, 0.0f, 1000.0f);
    const int16_t* s = reinterpret_cast<const int16_t*>(dsp_memory.space3) + 36;
    const double zero = board_fast_offset_counts;
    for (int n : {0, 2, 5, 100, 639}) {
        const double want = std::trunc(zero + 1000.0 / shape_peak * shape(n));
        EXPECT_EQ(s[n], want) << n;
    }
    int high = -32768, low = 32767;
    for (int n = 0; n < 640; ++n) {
        high = std::max(high, int(s[n]));
        low = std::min(low, int(s[n]));
    }
    EXPECT_NEAR(high, 1000 + zero, 1.0);
    EXPECT_GT(low, -1000 + static_cast<int>(zero));
    // A position in the second half cycle is written as it lies in the
    // cycle; the capture takes it to the next half cycle.
    EXPECT_EQ(dsp_memory.space3[4 + 2], 200);
    EXPECT_EQ(dsp_memory.space3[4 + 3], dsp_hc_count());
    dsp_memory.space3[36 + 700] = 1234;
    inject_hf_transient(0, 10, 0, 30000.0f, 20000.0f);
    const int16_t* t = reinterpret_cast<const int16_t*>(dsp_memory.space3) + 36;
    high = 0;
    for (int n = 0; n < 640; ++n) high = std::max(high, int(t[n]));
    EXPECT_EQ(high, 32767);
    EXPECT_EQ(dsp_memory.space3[36 + 700], 0);  // the slot was zeroed first
}

TEST_F(SimBoard, FourHundredHertzUsesThirtyTwoFrames) {
    setup_block.metering_mode = 1;
    sine(0, 100, 0);
    input_settings.input[0].imp = 5;
    input_settings.input[0].iphase = 40;  // beyond frame 31: never fires
    arm_fast_trigger(0, 2);
    synthesise_cycle();
    EXPECT_EQ(frame(8, 0), 14142);
    EXPECT_NEAR(rms_counts(0, 32) * 0.01, 100.0, 0.05);
    EXPECT_EQ(frame(40, 0), 0);
    EXPECT_EQ(pending_capture, 0);
    sine_table(0);
    input_settings.input[1].wave = 0;
    input_settings.input[1].rms = 0;
    synthesise_cycle();
    // Step 8: frame f lies at table value 4 f, its own value where the
    // table has one and the wave's value between.
    EXPECT_EQ(frame(2, 1), std::lround(wave_tables[0][8] / 32767.0));
    EXPECT_EQ(frame(8, 1), std::lround(wave_tables[0][32] / 32767.0));
    EXPECT_NEAR(frame(1, 1), 535821.0 * std::sin(2 * M_PI * 4 / 128) / 32767, 0.5001);
}

// The board passes nothing at or above half the rate at which a mode steps
// through a table (64 harmonics at step 1, 8 at step 8): such content is
// lost, not folded onto a lower harmonic. A table without it plays its own
// values at its own points, as the table divided by the scale gives them.
TEST_F(SimBoard, TableContentAtOrAboveTheSteppingLimitIsLost) {
    struct limit_case {
        const char* name;
        uint16_t mode;
        int harmonic;      // added at 20 % of the fundamental
        int limit;         // harmonics kept
    };
    const limit_case cases[] = {
        {"60 Hz, 63rd kept", 0, 63, 64},   {"60 Hz, 64th lost", 0, 64, 64}, {"400 Hz, 7th kept", 1, 7, 8},
        {"400 Hz, 9th lost", 1, 9, 8},     {"400 Hz, 13th lost", 1, 13, 8}, {"400 Hz, 15th lost", 1, 15, 8},
        {"60 Hz, 3rd kept", 0, 3, 64},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        setup_block.metering_mode = c.mode;
        for (int i = 0; i < 128; ++i)
            wave_tables[4][i] = int32_t(std::lround(300000.0 * (std::sin(2 * M_PI * i / 128) +
                                                                0.2 * std::cos(2 * M_PI * c.harmonic * i / 128))));
        input_settings.input[2].wave = 4;
        input_settings.input[2].rms = 0;
        input_settings.input[2].phase = 6;  // from table value 3
        synthesise_cycle();
        const int frames = c.mode == 1 ? 32 : 256;
        const int step = c.mode == 1 ? 8 : 1;
        const bool kept = c.harmonic < c.limit;
        for (int f = 0; f < frames; ++f) {
            const double x = 3 + f * step / 2.0;
            const double want = table_counts(wave_tables[4], c.limit, x, 1.0 / 32767);
            ASSERT_NEAR(frame(f, 2), want, 1.0) << f;
            if (kept && f % 2 == 0) {
                ASSERT_EQ(frame(f, 2), std::lround(wave_tables[4][(3 + f * step / 2) % 128] / 32767.0)) << f;
            }
            if (!kept) {
                // What is left is the fundamental alone.
                ASSERT_NEAR(frame(f, 2), 300000.0 * std::sin(2 * M_PI * x / 128) / 32767, 1.0) << f;
            }
        }
    }
}

TEST_F(SimBoard, HalfCycleSamplesWithOffsetsAndInversion) {
    dsp_init();  // the processor takes 128 samples a half cycle in metering mode 0
    for (int f = 0; f < 256; ++f)
        for (int ch = 0; ch < 8; ++ch) sample_block[f * 8 + ch] = int16_t(f * 10 + ch);
    const int16_t offsets[8] = {0, 1, 2, 3, 4, 5, 6, -32768};
    const int16_t inverts[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    static int16_t out[8 * 128];
    const uint16_t n = dsp_samples_per_half_cycle();
    ASSERT_EQ(n, 128);
    read_half_cycle_samples(1, offsets, inverts, out);
    EXPECT_EQ(out[0], 1280);
    EXPECT_EQ(out[n + 0], 1 - 1281);
    EXPECT_EQ(out[2 * n + 5], 1330);
    EXPECT_EQ(out[7 * n], int16_t(1287 + 32768));  // 16-bit arithmetic
}

TEST_F(SimBoard, NominalFrequencyFieldsAndReset) {
    uint8_t block[48] = {};
    setup_block.nominal_frequency = 50.0f;
    load_nominal_frequency(block);
    for (int at : {36, 40, 44}) {
        float f = 0;
        std::memcpy(&f, block + at, 4);
        EXPECT_EQ(f, 50.0f);
    }
    set_dsp_sw_reset();
    EXPECT_NE(captured.find(" set_dsp_sw_reset "), std::string::npos);
    half_cycle_pending = 0;
    set_half_cycle_pending();
    EXPECT_EQ(half_cycle_pending, 1);
}

TEST_F(SimBoard, FlickerTestStepsThroughTheTableOfTheSystemFrequency) {
    setup_block.nominal_frequency = 50.0f;
    clear_flicker_test();
    flicker_test_step();
    EXPECT_EQ(captured, "Freq=0.5, Sine Mod=2.325%;   ");
    EXPECT_FLOAT_EQ(flicker_test_depth, 0.02325f);
    for (int i = 1; i < 36; ++i) flicker_test_step();
    captured.clear();
    flicker_test_step();
    EXPECT_EQ(captured, "Freq=33.33, Sine Mod=2.128%;   ");
    setup_block.nominal_frequency = 60.0f;
    captured.clear();
    flicker_test_step();  // wraps to the first point, 60 Hz table
    EXPECT_EQ(captured, "Freq=0.5, Sine Mod=2.453%;   ");
    EXPECT_FLOAT_EQ(flicker_test_frequency, 0.5f);
}

}  // namespace

namespace {

// A tick is one simulated cycle: two half-cycle blocks in 50/60 Hz systems,
// one whole-cycle block in the 400 Hz mode, so no cycle is posted twice.
TEST_F(SimBoard, TickPostsEachCycleOnce) {
    struct tick_case {
        uint16_t metering_mode;
        uint16_t blocks;
    };
    for (const tick_case c : {tick_case{0, 2}, tick_case{2, 2}, tick_case{1, 1}}) {
        SCOPED_TRACE(c.metering_mode);
        std::memset(&dsp_memory, 0, sizeof dsp_memory);
        setup_block.metering_mode = c.metering_mode;
        dsp_memory.space0[20 + 223] = c.metering_mode;  // the processor's setup block
        dsp_init();
        const uint16_t before = dsp_hc_count();
        sim_tick();
        EXPECT_EQ(static_cast<uint16_t>(dsp_hc_count() - before), c.blocks);
        sim_tick();
        EXPECT_EQ(static_cast<uint16_t>(dsp_hc_count() - before), 2 * c.blocks);
    }
}

}  // namespace

// Each cycle's sine follows the settings of that cycle, however few of
// them changed since the cycle before: every sample is the rounded sine.
TEST_F(SimBoard, EachCycleFollowsItsOwnSineSettings) {
    struct Step { int rms; int degrees; float lf; uint16_t mode; };
    const Step steps[] = {{100, 0, 0.01f, 0},  {100, 0, 0.01f, 0},  {90, 0, 0.01f, 0},   {90, 30, 0.01f, 0},
                          {90, 30, 0.02f, 0},  {90, 30, 0.02f, 1},  {90, 30, 0.02f, 0},  {0, 30, 0.02f, 0},
                          {90, 30, 0.0f, 0},   {90, 30, 0.02f, 0}};
    for (const Step& s : steps) {
        sine(6, s.rms, s.degrees);
        setup_block.lf_channel_scale[6] = s.lf;
        setup_block.metering_mode = s.mode;
        clear_sample_block();
        synthesise_cycle();
        const int n = s.mode == 1 ? 32 : 256;
        const double amplitude = s.lf == 0.0f ? 0.0 : s.rms * std::sqrt(2.0) / s.lf;
        const double phi = s.degrees * M_PI / 180.0;
        for (int k = 0; k < 256; ++k) {
            double want = 0.0;
            if (k < n) want = std::min(32767.0, std::max(-32767.0, std::round(amplitude * std::sin(2.0 * M_PI * k / n + phi))));
            ASSERT_EQ(frame(k, 6), static_cast<int16_t>(want)) << "rms " << s.rms << " deg " << s.degrees << " lf " << s.lf
                                                               << " mode " << s.mode << " k " << k;
        }
    }
}

// A table input plays each cycle what its table and scaling say in that
// cycle: a changed table value, rms, scale or phase shows at once.
TEST_F(SimBoard, EachCycleFollowsItsOwnTableAndScaling) {
    sine_table(2);
    input_settings.input[3].wave = 2;
    struct Step { int rms; float lf; int phase; int changed_value; };
    const Step steps[] = {{10, 0.01f, 0, -1}, {10, 0.01f, 0, -1}, {10, 0.01f, 0, 5},  {12, 0.01f, 0, -1},
                          {12, 0.02f, 0, -1}, {12, 0.02f, 64, -1}, {0, 0.02f, 64, 77}, {12, 0.02f, 64, 77}};
    for (const Step& s : steps) {
        if (s.changed_value >= 0) wave_tables[2][s.changed_value] += 1000003;
        input_settings.input[3].rms = static_cast<int16_t>(s.rms);
        input_settings.input[3].phase = static_cast<int16_t>(s.phase);
        setup_block.lf_channel_scale[3] = s.lf;
        synthesise_cycle();
        const double scale = s.rms == 0 ? 1.0 / 32767 : s.rms / (378880.0 * s.lf);
        for (int f = 0; f < 256; ++f) {
            const double want = table_counts(wave_tables[2], 64, s.phase / 2 + f / 2.0, scale);
            ASSERT_NEAR(frame(f, 3), want, 1.0) << "rms " << s.rms << " lf " << s.lf << " phase " << s.phase << " frame " << f;
        }
    }
}

// Every sample of both halves, at full scale, with every channel's offset
// and inversion its own: out = s - offset, or offset - s when inverted, in
// 16-bit arithmetic, channel after channel.
TEST_F(SimBoard, HalfCycleSamplesEveryValueOfBothHalves) {
    dsp_init();
    const uint16_t n = dsp_samples_per_half_cycle();
    ASSERT_EQ(n, 128);
    uint32_t x = 12345;
    for (int16_t& s : sample_block) {
        x = x * 1103515245u + 12345u;
        s = static_cast<int16_t>(x >> 16);
    }
    sample_block[3] = -32768;
    const int16_t offsets[8] = {0, -32768, 32767, 1, -1, 1000, -2000, 7};
    const int16_t inverts[8] = {1, 1, 0, 0, 1, 0, 1, 0};
    static int16_t out[8 * 128];
    for (uint16_t half : {uint16_t{0}, uint16_t{1}}) {
        read_half_cycle_samples(half, offsets, inverts, out);
        for (int ch = 0; ch < 8; ++ch)
            for (int j = 0; j < n; ++j) {
                const int16_t s = sample_block[(half * n + j) * 8 + ch];
                const int16_t want = static_cast<int16_t>(inverts[ch] ? offsets[ch] - s : s - offsets[ch]);
                ASSERT_EQ(out[ch * n + j], want) << "half " << half << " channel " << ch << " sample " << j;
            }
    }
}
