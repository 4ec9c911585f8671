// The processor setup block as the host builds it from the working setup.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

using engine_test::engine;

// Runs build_dsp_setups against simulated processor memory and compares the words that land there
// with values worked out from the working setup. A test changes setup_block, the trigger limits or
// the calibration rows, calls update_channel_scales when something the scales depend on has
// changed, and then calls build, which returns the block together with the console trace. The last
// two tests bypass build and look at the command word and setup words in dsp_memory directly. The
// fixture resets this shared global state before each test.
struct built_block {
    dsp_setup_type block;
    std::string trace;
};

// Clearing the console text first means the returned trace belongs to this build alone. The flags
// are cut to their low 16 bits.
built_block build(uint32_t flags) {
    engine_test::console_text().clear();
    set_console_sink(engine_test::capture_console);
    build_dsp_setups(static_cast<uint16_t>(flags));
    built_block b;
    // Reading the block back from processor memory makes the checks cover what was written there,
    // not an intermediate copy.
    dsp_read_words(b.block.words, kDspSetupWord, 0, sizeof b.block);
    b.trace = engine_test::console_text();
    return b;
}

class SetupBlock : public ::testing::Test {
protected:
    // The scales are computed last, after the defaults and calibration state are in place. The
    // processor memory is zeroed so that no test reads words left by an earlier one.
    void SetUp() override {
        engine::default_setup();
        set_console_sink(engine_test::capture_console);
        std::memset(&dsp_memory, 0, sizeof dsp_memory);
        check_calibration_records();
        set_multipoint_cal(1);
        update_channel_scales();
    }
    void TearDown() override { set_console_sink(nullptr); }
};

struct band_case {
    float nominal;
    uint16_t mode;
    uint16_t window, flicker, system, w214, harmonics, fft;
};

TEST_F(SetupBlock, FrequencyBandsAndMeteringModes) {
    // The 50 Hz band includes both its ends: 45 and 55 give a 10-cycle window, while 44.99 and
    // 55.01 fall back to the 60 Hz values. Twelve cycles at 60 Hz and 80 cycles at 400 Hz both
    // last 0.2 s.
    const band_case cases[] = {
        {60.0f, 0, 12, 384, 60, 120, 50, 6},
        {45.0f, 0, 10, 320, 50, 240, 50, 5},
        {55.0f, 0, 10, 320, 50, 240, 50, 5},
        {44.99f, 0, 12, 384, 60, 120, 50, 6},
        {55.01f, 0, 12, 384, 60, 120, 50, 6},
        {16.67f, 2, 10, 384, 60, 120, 50, 5},
        {400.0f, 1, 80, 320, 400, 240, 8, 5},
    };
    for (const band_case& c : cases) {
        SCOPED_TRACE(c.nominal);
        setup_block.nominal_frequency = c.nominal;
        setup_block.metering_mode = c.mode;
        const built_block b = build(0);
        EXPECT_EQ(b.block.words[setup_window_cycles], c.window);
        EXPECT_EQ(b.block.words[setup_flicker_length], c.flicker);
        EXPECT_EQ(b.block.words[setup_system_frequency], c.system);
        EXPECT_EQ(b.block.words[setup_word_214], c.w214);
        EXPECT_EQ(b.block.words[setup_harmonic_count], c.harmonics);
        EXPECT_EQ(b.block.words[setup_fft_rows], c.fft);
        // Building also stores the chosen window length back in the working setup, so the call
        // changes more than the processor's memory.
        EXPECT_EQ(engine_test::val(setup_block.window_cycles), c.window);
        EXPECT_EQ(b.block.words[setup_metering_mode], c.mode);
        EXPECT_FLOAT_EQ(dsp_setup_float(b.block, setup_nominal_frequency), c.nominal);
        EXPECT_EQ(b.block.words[setup_handshake], 1);
    }
}

TEST_F(SetupBlock, FastThresholdsFromTriggerLimits) {
    struct threshold_case {
        float v;        // wanted threshold field / scale
        bool invert;
        int32_t expected;
        bool mask;
    };
    // Thresholds do not follow the limit proportionally: 1000 and 1499 both give 3000, and 2000.4
    // gives 4000. A limit of 0 turns the channel off, with -1 as threshold and its mask bit clear.
    const threshold_case cases[] = {
        {1000.0f, false, 3000, true},
        {2000.4f, false, 4000, true},
        {0.0f, false, -1, false},
        {1000.0f, true, -2000, true},
        {1499.0f, false, 3000, true},
    };
    for (const threshold_case& c : cases) {
        SCOPED_TRACE(c.v);
        setup_block.channel_invert[0] = c.invert ? 1 : 0;
        // Inversion shows up as the sign of the fast scale, so the scales must be recomputed
        // before hf is read.
        update_channel_scales();
        const float hf = setup_block.hf_channel_scale[0];
        // The limit itself stays positive on an inverted channel; the negative scale alone turns
        // 1000 into the expected -2000.
        setup_block.trigger_limits[0].value[7] = c.v * std::fabs(hf);
        const built_block b = build(0x100);
        EXPECT_NE(b.trace.find(" Snd_HF_Thr "), std::string::npos);
        // channel 0 is stored last (words 239-240)
        const int32_t t = dsp_setup_i32(b.block, setup_fast_thresholds + 14);
        EXPECT_NEAR(t, c.expected, 1);
        // Bit 8 of the mask belongs to channel 0, although its threshold is the last of the eight
        // pairs.
        EXPECT_EQ((b.block.words[setup_fast_mask] >> 8) & 1, c.mask ? 1 : 0);
    }
}

TEST_F(SetupBlock, ForcedFastThresholds) {
    // Both values include 0x100. Adding 0x400 forces every threshold to 4200, and adding 0x800
    // forces every one to -1, yet the mask has all eight channels set in both cases.
    const built_block on = build(0x500);
    const built_block off = build(0x900);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(dsp_setup_i32(on.block, setup_fast_thresholds + 2 * k), 4200);
        EXPECT_EQ(dsp_setup_i32(off.block, setup_fast_thresholds + 2 * k), -1);
    }
    EXPECT_EQ(on.block.words[setup_fast_mask], 0xFF00);
    EXPECT_EQ(off.block.words[setup_fast_mask], 0xFF00);
    // The two builds before this one left nonzero thresholds in memory, so zeros here show that
    // the fields are overwritten even when no fast thresholds are requested.
    const built_block none = build(0x200);
    EXPECT_EQ(none.block.words[setup_fast_mask], 0);
    EXPECT_EQ(dsp_setup_i32(none.block, setup_fast_thresholds), 0);
}

TEST_F(SetupBlock, OffsetsRoundHalfAwayFromZero) {
    // Halves move away from zero, so -2.5 becomes -3 and 100.5 becomes 101. The 1e9 entry must
    // stop at 32767, the top of a signed 16-bit word.
    const float offsets[] = {-2.5f, 2.5f, 2.49f, -0.4f, 0.0f, 100.5f, -32767.0f, 1e9f};
    const int16_t expected[] = {-3, 3, 2, 0, 0, 101, -32767, 32767};
    for (int k = 0; k < 8; ++k) channel_cal_rows[k].lf_offset = offsets[k];
    const built_block b = build(0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(static_cast<int16_t>(b.block.words[k]), expected[k]) << k;
}

TEST_F(SetupBlock, CurveBreakpointsOnlyWhereRatiosAreSet) {
    channel_cal_row_type& row = channel_cal_rows[2];
    const float points[5] = {100.0f, 200.0f, 300.0f, 400.0f, 500.0f};
    // A ratio of 0 marks an unused point. The points after it keep their own slots instead of
    // moving down.
    const float ratios[5] = {1.0f, 1.01f, 0.0f, 0.99f, 1.02f};
    for (int j = 0; j < 5; ++j) {
        row.points[j] = points[j];
        row.ratios[j] = ratios[j];
    }
    row.lf_gain = 0.05f;
    const built_block b = build(0);
    for (int j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        // Word 0 of a channel's curve is its scale, words 1 to 5 are breakpoints and words 6 to 10
        // are ratios. Breakpoints are divided by the row's gain, so 100 / 0.05 is stored as 2000.
        const float breakpoint = dsp_setup_float(b.block, dsp_curve_word(2, 1 + j));
        const float ratio = dsp_setup_float(b.block, dsp_curve_word(2, 6 + j));
        if (ratios[j] == 0.0f) {
            EXPECT_EQ(breakpoint, 0.0f);
            EXPECT_EQ(ratio, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(breakpoint, points[j] / 0.05f);
            EXPECT_FLOAT_EQ(ratio, ratios[j]);
        }
    }
    EXPECT_FLOAT_EQ(dsp_setup_float(b.block, dsp_curve_word(2, 0)), engine_test::val(setup_block.lf_channel_scale[2]));
}

TEST_F(SetupBlock, ChannelScalesFollowGainsProbesAndCurrents) {
    setup_block.scale_factors[1] = 2.0f;
    setup_block.probe_scale[0] = 10.0f;
    setup_block.channel_invert[2] = 1;
    update_channel_scales();
    EXPECT_FLOAT_EQ(engine_test::val(setup_block.lf_channel_scale[0]), 120.0f / 3500.0f);
    // The first probe scale applies to channel 1, giving 1/120 x 2 x 10, about 0.167.
    EXPECT_FLOAT_EQ(engine_test::val(setup_block.lf_channel_scale[1]), 1.0f / 120.0f * 2.0f * 10.0f);
    // Inverting a channel negates only its fast scale; the low-frequency scale stays positive.
    EXPECT_LT(engine_test::val(setup_block.hf_channel_scale[2]), 0.0f);
    EXPECT_GT(engine_test::val(setup_block.lf_channel_scale[2]), 0.0f);
    setup_block.currents_enabled = 0;
    update_channel_scales();
    // The odd channels carry the currents, so disabling currents zeroes both of their scales.
    for (int k = 1; k < 8; k += 2) {
        EXPECT_EQ(engine_test::val(setup_block.lf_channel_scale[k]), 0.0f);
        EXPECT_EQ(engine_test::val(setup_block.hf_channel_scale[k]), 0.0f);
    }
    // A channel whose scale is 0 gets no waveshape limit.
    setup_block.trigger_limits[4].value[5] = 10.0f;
    const built_block b = build(0);
    // Limit row 4 feeds processor channel 1, and each channel takes two waveshape words.
    EXPECT_EQ(b.block.words[setup_waveshape + 2 * 1], 0);
}

TEST_F(SetupBlock, WaveshapeWordsAndSyncRow) {
    setup_block.trigger_limits[0].value[5] = 12.0f;   // volts
    setup_block.trigger_limits[0].value[6] = 10.0f;   // percent of a cycle
    setup_block.sync_channel = 2;
    setup_block.circuit_type = 2;
    update_channel_scales();
    // Rows 0 and 8 hold the same limits, so the expected words are the same whichever row is used.
    setup_block.trigger_limits[8].value[5] = 12.0f;   // delta: channel 0 is VAB
    setup_block.trigger_limits[8].value[6] = 10.0f;
    const built_block b = build(0);
    // 12 V divided by 120/3500 V per count is 350 counts; adding 0.5 before the cut to an integer
    // rounds to nearest.
    EXPECT_EQ(b.block.words[setup_waveshape], static_cast<uint16_t>(12.0f / (120.0f / 3500.0f) + 0.5f));
    EXPECT_EQ(b.block.words[setup_waveshape + 1], 26);   // 10 x 256 / 100 + 0.5
    EXPECT_EQ(b.block.words[setup_sync_row], 9);          // VBC in a delta circuit
    EXPECT_EQ(b.block.words[setup_circuit_type], 2);
}

// Unusable values are replaced or limited: sync channel 900 becomes row 0, a NaN frequency becomes
// 60, and an enormous limit stops at 65535, the most a 16-bit word holds.
TEST_F(SetupBlock, SetupFileValuesAreMadeSafe) {
    setup_block.sync_channel = 900;
    setup_block.nominal_frequency = std::nanf("");
    setup_block.trigger_limits[0].value[5] = 1e30f;
    const built_block b = build(0);
    EXPECT_EQ(b.block.words[setup_sync_row], 0);
    EXPECT_FLOAT_EQ(dsp_setup_float(b.block, setup_nominal_frequency), 60.0f);
    EXPECT_EQ(b.block.words[setup_waveshape], 65535);
}

TEST_F(SetupBlock, SendWritesLowCommandBitsAndTraces) {
    engine_test::console_text().clear();
    set_console_sink(engine_test::capture_console);
    dsp_setup_type block{};
    block.words[5] = 77;
    acq_service_off();
    // Only the low 16 bits, 0x0500, reach the command word, and the trace prints them in decimal
    // as 1280.
    EXPECT_EQ(setups_to_dsp(block, 0x12340500u), 1);
    EXPECT_EQ(dsp_memory.space0[kDspCommandWord], 0x0500);
    EXPECT_EQ(dsp_memory.space0[kDspSetupWord + 5], 77);
    EXPECT_EQ(acquisition_on, 1);
    EXPECT_EQ(engine_test::console_text(), " setups_to_dsp: 1280 ");
}

TEST_F(SetupBlock, ResendOnlyWithFastBoard) {
    // Zeroing the command word first makes any send visible: it stays 0 without a fast board and
    // becomes 0x500 with one.
    dsp_memory.space0[kDspCommandWord] = 0;
    setup_block.fast_board_word = 0;
    resend_dsp_setups();
    EXPECT_EQ(dsp_memory.space0[kDspCommandWord], 0);
    setup_block.fast_board_word = 1;
    resend_dsp_setups();
    EXPECT_EQ(dsp_memory.space0[kDspCommandWord], 0x500);
}

}  // namespace
