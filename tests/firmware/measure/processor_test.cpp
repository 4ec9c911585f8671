// The metering processor's half-cycle program against closed forms of
// synthesised sines.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

using engine_test::engine;

// The block of a half-cycle count, read back from the ring.
hc_block_type posted_block(uint16_t count) {
    // Cleared first because a 400 Hz block is shorter: the rest of the structure then reads as
    // zero, not as leftovers.
    hc_block_type block{};
    const hc_ring_place_type p = hc_ring_place(count, setup_block.metering_mode);
    dsp_read_words(&block, p.word, p.space, setup_block.metering_mode == 1 ? hc_block_bytes_400 : hc_block_bytes);
    return block;
}

// The count is already that of the next block, hence the minus one; the cast keeps it in 16 bits,
// so 0 goes back to 65535.
hc_block_type last_block() { return posted_block(static_cast<uint16_t>(dsp_state.count - 1)); }

class Processor : public ::testing::Test {
protected:
    engine e;
    // The setup has to be in place before the engine starts. Tests that change setup_block
    // themselves call default_setup and e.start() separately and make their changes in between.
    void start(uint16_t circuit = 3, uint16_t mode = 0, float nominal = 60.0f) {
        engine::default_setup(circuit, nominal, mode);
        e.start();
    }
};

TEST_F(Processor, ResetSequenceAndFirstStatusPost) {
    start();
    // The reset command waits in the mailbox until the first even half cycle.
    EXPECT_EQ(dsp_memory.space0[kDspCommandWord], 1);
    e.cycle();
    EXPECT_EQ(dsp_memory.space0[kDspCommandWord], 0);
    EXPECT_NE(engine_test::console_text().find("Reset "), std::string::npos);
    EXPECT_EQ(dsp_memory.space0[kDspSetupHandshakeWord], 2);
    EXPECT_EQ(dsp_state.status.magic, 0xBEEF);
    EXPECT_EQ(dsp_state.status.version[0], 86);
    EXPECT_EQ(dsp_state.status.version[3], 10);
    int first_post = -1;
    // The status count is read once the word after it is 1. The bound of 20 cycles makes a missing
    // post fail with -1 instead of looping forever.
    for (int i = 0; i < 20 && first_post < 0; ++i) {
        e.cycle();
        if (dsp_memory.space0[kDspStatusWord + 2] == 1) first_post = dsp_memory.space0[kDspStatusWord + 1];
    }
    EXPECT_EQ(first_post, 27);
    EXPECT_EQ(dsp_state.started, 1);
}

// Channels alternate voltage and current, while rows hold the voltages first: IC arrives on
// channel 5 and fills row 6.
struct sine_case {
    const char* name;
    int channel;       // processor channel
    int row;           // block row it fills (wye)
    double rms;
    double phase;
    bool invert;
};

TEST_F(Processor, RowsOfPureSines) {
    const sine_case cases[] = {
        {"VA 120 V at 0", 0, 0, 120.0, 0.0, false},
        {"VB 230 V at -120", 2, 1, 230.0, -120.0, false},
        {"IC 10 A at 45", 5, 6, 10.0, 45.0, false},
        {"VA inverted", 0, 0, 120.0, 30.0, true},
        {"ID 2.5 A at 170", 7, 7, 2.5, 170.0, false},
    };
    for (const sine_case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::default_setup();
        setup_block.channel_invert[c.channel] = c.invert ? 1 : 0;
        // A new engine for each case, so that the inputs and history of the previous sine do not
        // reach this one.
        e = engine();
        e.start();
        e.inputs[c.channel] = {c.rms, c.phase};
        for (int i = 0; i < 40; ++i) e.cycle();
        const hc_channel_row_type& row = last_block().results.rows[c.row];
        const double s = setup_block.lf_channel_scale[c.channel];
        // The reference cosine peaks at 32767, not 32768, so the two components come out low by
        // this factor: a 169.7056 V peak reads about 169.7004.
        const double table = 32767.0 / 32768.0;
        const double sign = c.invert ? -1.0 : 1.0;
        const double peak = c.rms * std::sqrt(2.0);
        EXPECT_NEAR(row.field[row_rms], c.rms, c.rms * 2e-4);
        // Squaring doubles a relative error, hence twice the tolerance of the rms.
        EXPECT_NEAR(row.field[row_mean_square], c.rms * c.rms, c.rms * c.rms * 4e-4);
        EXPECT_NEAR(row.field[row_mean], 0.0, s);
        const double phi = c.phase * M_PI / 180.0;
        // The sine field carries the in-phase part and the cosine field the quadrature part: 10 A
        // at 45 degrees gives about 10 in both. Inversion changes the sign of both.
        EXPECT_NEAR(row.field[row_sine], sign * peak * std::cos(phi) * table, peak * 2e-4);
        EXPECT_NEAR(row.field[row_cosine], sign * peak * std::sin(phi) * table, peak * 2e-4);
        const double expected_phase = c.invert ? c.phase + 180.0 : c.phase;
        // Turning both components round adds 180 degrees, so 30 becomes 210. The comparison goes
        // through angle_difference because the same angle can also be written as -150.
        EXPECT_NEAR(engine_test::angle_difference(row.field[row_phase], expected_phase), 0.0, 0.05);
        // The peak is taken from whole counts, so it may miss the true crest by about one count,
        // which is s in volts or amperes.
        EXPECT_NEAR(row.field[row_peak], peak, s * 1.01);
        EXPECT_NEAR(row.field[row_wave_change], 0.0, 1e-3);   // a steady wave does not change
        EXPECT_EQ(hc_row_flags(row), 0u);
    }
}

TEST_F(Processor, LineToLineRowsOfABalancedWye) {
    start(3);
    e.inputs[0] = {120.0, 0.0};
    e.inputs[2] = {120.0, -120.0};
    e.inputs[4] = {120.0, 120.0};
    for (int i = 0; i < 40; ++i) e.cycle();
    const hc_block_type b = last_block();
    // On a wye the line-to-line rows are derived, 120 x sqrt(3) = 207.85 V. They carry an rms
    // value, while peak and phase stay 0.
    for (int r = 8; r < 11; ++r) {
        EXPECT_NEAR(b.results.rows[r].field[row_rms], 120.0 * std::sqrt(3.0), 0.05) << r;
        EXPECT_EQ(b.results.rows[r].field[row_peak], 0.0f);
        EXPECT_EQ(b.results.rows[r].field[row_phase], 0.0f);
    }
}

TEST_F(Processor, DeltaRowsHoldMeasuredLineVoltagesAndDerivedPhases) {
    start(2);
    // Line-to-line voltages of a balanced 120 V wye: 207.8 V at 30, -90, 150.
    const double vll = 120.0 * std::sqrt(3.0);
    e.inputs[0] = {vll, 30.0};
    e.inputs[2] = {vll, -90.0};
    e.inputs[4] = {vll, 150.0};
    for (int i = 0; i < 40; ++i) e.cycle();
    const hc_block_type b = last_block();
    for (int r = 8; r < 11; ++r) EXPECT_NEAR(b.results.rows[r].field[row_rms], vll, vll * 2e-4) << r;
    // Here the roles are exchanged: rows 8 to 10 are measured and the phase rows are derived as
    // 207.85 / sqrt(3) = 120 V, with no sine component.
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(b.results.rows[r].field[row_rms], 120.0, 0.05) << r;
        EXPECT_EQ(b.results.rows[r].field[row_sine], 0.0f);
    }
}

TEST_F(Processor, TwoAndAHalfElementDerivedVoltage) {
    for (uint16_t circuit : {6, 7}) {
        SCOPED_TRACE(circuit);
        engine::default_setup(circuit);
        e = engine();
        e.start();
        e.inputs[0] = {120.0, 0.0};
        // Type 6 measures VA and VC and derives VB; type 7 measures VA and VB and derives VC. Two
        // 120 V phasors 120 degrees apart add up to 120 V, so the derived phase must read 120 as
        // well.
        if (circuit == 6) e.inputs[4] = {120.0, 120.0};
        else e.inputs[2] = {120.0, -120.0};
        e.inputs[3] = {5.0, -120.0};
        e.inputs[5] = {5.0, 120.0};
        for (int i = 0; i < 40; ++i) e.cycle();
        const hc_block_type b = last_block();
        const int derived_row = circuit == 6 ? 1 : 2;
        EXPECT_NEAR(b.results.rows[derived_row].field[row_rms], 120.0, 0.05);
        EXPECT_EQ(b.results.rows[derived_row].field[row_wave_change], 0.0f);
        // The derived product: minus VA x IB (type 6) or VB x IC (type 7).
        const int v = circuit == 6 ? 0 : 2;
        const int i = circuit == 6 ? 3 : 5;
        double dot = 0.0;
        // Samples lie channel after channel, 128 per half cycle, so channel 3 starts at index 384.
        // The sum is formed in double to keep its own rounding out of the comparison.
        for (int j = 0; j < 128; ++j) dot += double(b.samples[v * 128 + j]) * b.samples[i * 128 + j];
        EXPECT_NEAR(b.results.products[13], -dot, std::fabs(dot) * 1e-5);
    }
    // Other circuit types leave the derived product untouched.
    start(3);
    // The working block persists from one half cycle to the next, so a marker put into it shows up
    // in the posted block unless the program overwrites it.
    dsp_state.block.results.products[13] = 123.0f;
    e.cycle();
    EXPECT_EQ(last_block().results.products[13], 123.0f);
}

TEST_F(Processor, PairProductsOfOneHalfCycle) {
    start(3);
    e.inputs[0] = {120.0, 0.0};
    e.inputs[1] = {10.0, -30.0};
    for (int i = 0; i < 40; ++i) e.cycle();
    const hc_block_type b = last_block();
    // Sum over 128 samples of va * ia in counts: 128 x Vp Ip cos(30) / 2.
    const double vp = 120.0 * std::sqrt(2.0) / setup_block.lf_channel_scale[0];
    const double ip = 10.0 * std::sqrt(2.0) / setup_block.lf_channel_scale[1];
    // The double-frequency part of the product cancels over a half cycle and leaves the constant
    // part, about 55.4 x Vp Ip. The tolerance of 0.05 Vp Ip is roughly 0.09 % of that.
    EXPECT_NEAR(b.results.products[0], 128.0 * vp * ip * std::cos(M_PI / 6) / 2.0, vp * ip * 0.05);
}

TEST_F(Processor, WaveshapeDeviationFlagsAJump) {
    engine::default_setup();
    setup_block.trigger_limits[0].value[5] = 5.0f;     // 5 V
    // 5 % of the 256 samples in a cycle is 12.8, which becomes a run of 13. Both limits are set
    // before the start so that the engine takes them over.
    setup_block.trigger_limits[0].value[6] = 5.0f;     // 5 % of a cycle -> 13 samples
    e.start();
    e.inputs[0] = {120.0, 0.0};
    for (int i = 0; i < 40; ++i) e.cycle();
    EXPECT_EQ(hc_row_flags(last_block().results.rows[0]), 0u);
    // The difference from the cycle before reaches about 85 V at the crest, far above the 5 V
    // limit and for much longer than 13 samples.
    e.inputs[0] = {60.0, 0.0};   // halved from one cycle to the next
    e.cycle();
    EXPECT_EQ(hc_row_flags(last_block().results.rows[0]), 1u);
    EXPECT_GT(last_block().results.rows[0].field[row_wave_change], 10.0f);
}

TEST(DeviationScan, RunCounterRules) {
    struct scan_case {
        const char* name;
        std::vector<int> diff;   // x - r per sample
        uint16_t run, limit;
        int expected;
    };
    // Without a completed run the scan gives the last index, 3 for four quiet samples, while a run
    // that follows a quiet sample gives 0. Deviation from the very first sample gives the sample
    // count instead, 4. Quiet samples work a short run off again.
    const scan_case cases[] = {
        {"test off", {100, 100, 100}, 0, 5, 2},
        {"quiet", {0, 0, 0, 0}, 2, 5, 3},
        {"limit itself does not deviate", {5, 5, 5, 5}, 2, 5, 3},
        {"run after a quiet sample", {0, 9, 9, 0}, 2, 5, 0},
        {"deviating from the start", {9, 9, 9, 9}, 2, 5, 4},
        {"worked off", {0, 9, 0, 0, 0}, 3, 5, 4},
        {"full-scale flip is not wrapped", {0, 60000, 60000, 0}, 2, 5, 0},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> x(c.diff.size()), r(c.diff.size());
        for (size_t i = 0; i < c.diff.size(); ++i) {
            const int d = c.diff[i];
            // Splits the difference over both signals so that each part fits in 16 bits: 60000
            // becomes 30000 and -30000, and 9 becomes 4 and -5.
            x[i] = static_cast<int16_t>(d / 2);
            r[i] = static_cast<int16_t>(d / 2 - d);
        }
        EXPECT_EQ(deviation_run_scan(x.data(), r.data(), static_cast<int>(x.size()), c.run, c.limit), c.expected);
    }
}

TEST_F(Processor, LinearisationFactor) {
    start();
    dsp_state.setup.words[setup_multipoint] = 1;
    auto curve = [&](std::initializer_list<float> t, std::initializer_list<float> r) {
        // Clears the five thresholds and the five ratios first, so that a shorter curve leaves
        // zeros behind it and no points of the previous curve.
        for (int j = 0; j < 5; ++j) {
            set_dsp_setup_float(dsp_state.setup, dsp_curve_word(0, 1 + j), 0.0f);
            set_dsp_setup_float(dsp_state.setup, dsp_curve_word(0, 6 + j), 0.0f);
        }
        int j = 0;
        for (float v : t) set_dsp_setup_float(dsp_state.setup, dsp_curve_word(0, 1 + j++), v);
        j = 0;
        for (float v : r) set_dsp_setup_float(dsp_state.setup, dsp_curve_word(0, 6 + j++), v);
    };
    curve({}, {});
    EXPECT_EQ(dsp_linearise_gain(0, 1000.0f), 0.0f);   // all ratios 0: the first ratio
    // Between two points the ratio is interpolated: 1500 lies halfway, which gives 1.05. Below the
    // first point the first ratio holds, and above the last one filled in its ratio holds, so the
    // zero points are not used.
    curve({1000.0f, 2000.0f}, {1.0f, 1.1f});
    EXPECT_FLOAT_EQ(dsp_linearise_gain(0, 500.0f), 1.0f);
    EXPECT_FLOAT_EQ(dsp_linearise_gain(0, 1500.0f), 1.05f);
    EXPECT_FLOAT_EQ(dsp_linearise_gain(0, 2500.0f), 1.1f);
    curve({1000.0f, 2000.0f, 3000.0f, 4000.0f, 5000.0f}, {1.0f, 1.1f, 1.2f, 1.3f, 1.4f});
    EXPECT_FLOAT_EQ(dsp_linearise_gain(0, 6000.0f), 1.4f);
    EXPECT_FLOAT_EQ(dsp_linearise_gain(0, 4500.0f), 1.35f);
    // With the multipoint switch off the curve is ignored and the factor is exactly 1.
    dsp_state.setup.words[setup_multipoint] = 0;
    EXPECT_EQ(dsp_linearise_gain(0, 4500.0f), 1.0f);
}

TEST_F(Processor, FourHundredHertzBlocksAreWholeCycles) {
    start(3, 1, 400.0f);
    e.inputs[0] = {120.0, 60.0};
    for (int i = 0; i < 60; ++i) e.cycle();
    EXPECT_EQ(dsp_state.samples_per_half, 32);
    const hc_block_type a = last_block();
    // The block before the last must give the same rms, since it also covers a complete cycle and
    // not the other half of one.
    const hc_block_type b = posted_block(static_cast<uint16_t>(dsp_state.count - 2));
    EXPECT_NEAR(a.results.rows[0].field[row_rms], 120.0, 0.1);
    EXPECT_NEAR(a.results.rows[0].field[row_phase], 60.0, 0.1);
    EXPECT_FLOAT_EQ(a.results.rows[0].field[row_rms], b.results.rows[0].field[row_rms]);
}

TEST_F(Processor, RingPlacement) {
    struct place_case {
        uint16_t count, mode, space, word;
    };
    // At 60 Hz a space holds 32 blocks of 1274 words, so 31 goes to word 39494 and the ring
    // repeats after 64. In 400 Hz mode it holds 60 blocks of 506 words: 65535 modulo 120 is 15,
    // which lies in the first space.
    const place_case cases[] = {
        {31, 0, 1, 39494}, {32, 0, 2, 0}, {64, 0, 1, 0}, {65535, 0, 2, 31 * 1274},
        {59, 1, 1, 29854}, {60, 1, 2, 0}, {65535, 1, 1, 15 * 506},
    };
    for (const place_case& c : cases) {
        const hc_ring_place_type p = hc_ring_place(c.count, c.mode);
        EXPECT_EQ(p.space, c.space) << c.count;
        EXPECT_EQ(p.word, c.word) << c.count;
    }
}

TEST_F(Processor, CommandBitsReloadTheirWords) {
    start();
    // The reset command has to be worked off first, because the command written below uses the
    // same mailbox word.
    e.cycle();   // reset
    // Starts from the block built last, so the words not changed here keep their present values.
    dsp_setup_type block = last_built_dsp_setup();
    block.words[setup_offsets] = 7;
    set_dsp_setup_float(block, dsp_curve_word(0, 0), 0.5f);
    block.words[setup_waveshape] = 99;
    // Changes the shared memory; the processor's own copy in dsp_state.setup takes the new words
    // over when it carries out the command.
    dsp_write_words(block.words, kDspSetupWord, 0, sizeof block);
    uint16_t command = 0x1000 | 0x200;
    dsp_write_words(&command, kDspCommandWord, 0, sizeof command);
    // Emptied so that the text found below can come from this command and not from the reset.
    engine_test::console_text().clear();
    e.cycle();
    EXPECT_EQ(dsp_memory.space0[kDspCommandWord], 0);
    EXPECT_NE(engine_test::console_text().find("Rec_Cal "), std::string::npos);
    EXPECT_EQ(dsp_state.setup.words[setup_offsets], 7);
    EXPECT_FLOAT_EQ(dsp_setup_float(dsp_state.setup, dsp_curve_word(0, 0)), 0.5f);
    EXPECT_EQ(dsp_state.setup.words[setup_waveshape], 99);
}

TEST(CosineTable, Entries) {
    // 256 entries make one cycle: 64 is a quarter and 128 a half. Entry 96 stands at 135 degrees,
    // about -23170, and 319 = 256 + 63 shows that the table continues past a full cycle.
    EXPECT_EQ(dsp_cosine_entry(0), 32767);
    EXPECT_EQ(dsp_cosine_entry(64), 0);
    EXPECT_EQ(dsp_cosine_entry(128), -32767);
    EXPECT_EQ(dsp_cosine_entry(64 + 32), static_cast<int16_t>(std::lround(-32767 * std::sin(M_PI / 4))));
    EXPECT_EQ(dsp_cosine_entry(319), dsp_cosine_entry(63));
}

}  // namespace
