// Calibration records: fakes, derivation, checks, and the processor block
// restored after a calibration.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

using engine_test::engine;

// The tests share global records, so the fixture rebuilds a known state before each one. Some
// tests then overwrite parts of cal_block and derive from it again.
class Calibration : public ::testing::Test {
protected:
    // The console sink is a global hook, so TearDown has to detach it. not_calibrated is cleared
    // here so that a later 1 can only come from the test's own calls.
    void SetUp() override {
        engine::default_setup();
        set_console_sink(engine_test::capture_console);
        run_state.not_calibrated = 0;
    }
    void TearDown() override { set_console_sink(nullptr); }
};

// With no stored calibration, each gain is the fake point divided by its fake counts: LF volts
// 120/3500 = 0.0342857, LF amps 1/120 = 0.0083333, HF volts 400/14000 = 0.0285714, HF amps 1/8550
// = 0.000116959. Odd channels carry currents. Only the first point is filled in, so ratio 0 is 1
// and the other four are 0.
TEST_F(Calibration, FreshStartFakesBothRecords) {
    EXPECT_EQ(check_calibration_records(), 0);
    EXPECT_EQ(engine_test::val(run_state.not_calibrated), 1);
    EXPECT_EQ(engine_test::val(cal_block.lf_magic), cal_magic);
    EXPECT_EQ(engine_test::val(cal_block.hf_magic), cal_magic);
    EXPECT_EQ(engine_test::val(cal_block.lf_version), 0);
    EXPECT_STREQ(cal_block.lf.cal_text, "Fake Cal");
    for (int ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        const channel_cal_row_type& row = channel_cal_rows[ch];
        EXPECT_NEAR(row.lf_gain, (ch & 1) ? 0.0083333 : 0.0342857, 1e-6 * row.lf_gain * 10);
        EXPECT_NEAR(row.hf_gain, (ch & 1) ? 0.000116959 : 0.0285714, 1e-5 * row.hf_gain);
        EXPECT_EQ(row.hf_offset, -1700.0f);
        EXPECT_EQ(row.ratios[0], 1.0f);
        for (int j = 1; j < 5; ++j) EXPECT_EQ(row.ratios[j], 0.0f);
    }
    EXPECT_EQ(verify_lf_calibration(), 0);   // the fake current gain lies outside the range
    EXPECT_EQ(verify_hf_calibration(), 1);
}

// Counts are 29 times the point throughout, so the curve is linear and a used point gets the ratio
// 1. The zero at index 2 ends the list: 360 and 480 after it must not reach the derived row, which
// is why points[3] is expected to be 0 although the record holds 360 there.
TEST_F(Calibration, ZeroPointEndsTheRatioList) {
    check_calibration_records();
    std::memset(&cal_block.lf, 0, sizeof cal_block.lf);
    const float points[5] = {120.0f, 240.0f, 0.0f, 360.0f, 480.0f};
    for (int j = 0; j < 5; ++j) {
        cal_block.lf.points[j][0] = points[j];
        cal_block.lf.points[j][1] = 1.0f;
        for (int ch = 0; ch < 8; ++ch) cal_block.lf.counts[j][ch] = points[j] * 29.0f;
    }
    // A channel without a reading at point 1, and a reference point out of range.
    cal_block.lf.counts[1][2] = 0.0f;
    // Only five points exist, so index 9 cannot select one. The expectations below still require
    // ratio 0 to be 1 and the gain to be finite.
    cal_block.lf.reference_point[0] = 9;
    cal_block.lf_magic = cal_magic;
    cal_block.lf_version = 1;
    // Derivation only: reading the (empty) flash would fake again.
    verify_lf_calibration();
    const channel_cal_row_type& row0 = channel_cal_rows[0];
    EXPECT_FLOAT_EQ(row0.ratios[0], 1.0f);
    EXPECT_FLOAT_EQ(row0.ratios[1], 1.0f);
    EXPECT_EQ(row0.ratios[2], 0.0f);
    EXPECT_EQ(row0.ratios[3], 0.0f);
    EXPECT_EQ(row0.points[3], 0.0f);
    const channel_cal_row_type& row2 = channel_cal_rows[2];
    // Channel 2 has zero counts at point 1, where a plain division would give infinity. A ratio of
    // 0 stands for "no correction known" and leaves the channel's other values usable.
    EXPECT_TRUE(std::isfinite(row2.ratios[1]));
    EXPECT_EQ(row2.ratios[1], 0.0f);
    EXPECT_TRUE(std::isfinite(row2.lf_gain));
}

// Here the zero count sits at the reference point itself, so no gain can be formed for channel 1.
// Both its gain and its first ratio must become 0.
TEST_F(Calibration, NoReadingMeansNotCalibratedRatherThanInfinity) {
    check_calibration_records();
    cal_block.lf.counts[0][1] = 0.0f;
    verify_lf_calibration();
    EXPECT_EQ(channel_cal_rows[1].lf_gain, 0.0f);
    EXPECT_EQ(channel_cal_rows[1].ratios[0], 0.0f);
}

// The record is stored as raw bytes, so a moved member would change the meaning of stored data.
// Offset 0x145 is 325, an odd number, which shows that no alignment gap precedes hf.
TEST_F(Calibration, BlockLayoutOffsets) {
    EXPECT_EQ(sizeof(cal_block_type), 438u);
    EXPECT_EQ(offsetof(cal_block_type, hf), 0x145u);
    EXPECT_EQ(offsetof(lf_cal_record_type, reference_point), 0x10Cu);
}

TEST_F(Calibration, MeasuringStepCancelledByKeySixRestoresTheWorkingBlock) {
    engine e;
    e.start();
    // A copy, not a reference: the step may load another block meanwhile, and the comparison needs
    // the words as they were before it.
    const dsp_setup_type working = last_built_dsp_setup();
    // The wait sees key 6 at once: nothing is stored, the block is restored.
    set_calibration_wait([]() -> uint8_t { return 6; });
    // Null values go with step 0, which measures offsets and needs no applied volts or amps.
    const uint16_t refs[2] = {0, 0};
    EXPECT_EQ(run_lf_calibration_step(nullptr, 0, 0, refs), 0);
    set_calibration_wait(nullptr);
    dsp_setup_type sent;
    // Reads what the processor would see in space 0, rather than the host's own copy, so the test
    // proves that the block was really sent again.
    dsp_read_words(sent.words, kDspSetupWord, 0, sizeof sent);
    EXPECT_EQ(std::memcmp(&sent, &working, sizeof sent), 0);
    EXPECT_EQ(dsp_memory.space0[kDspCommandWord], 1);
    EXPECT_EQ(engine_test::val(cal_block.lf_version), 0);   // the fake record is still in place
}

TEST_F(Calibration, OffsetStepMeasuresTheMeanOfFiveIntervals) {
    engine e;
    e.start();
    // A lambda passed as a plain function pointer cannot capture e, so it reaches the engine
    // through this static. The assignment is separate because a static initializer runs only once.
    static engine* running = nullptr;
    running = &e;
    e.inputs[0] = {0.0, 0.0};
    // The wait runs the simulation until a newer interval is published.
    set_calibration_wait([]() -> uint8_t {
        for (;;) {
            // Each turn advances the simulation by one cycle. Returning 0 means that no key was
            // pressed, whereas the 6 in the cancel test aborts the step.
            running->cycle();
            if (publish_metered_values()) return 0;
        }
    });
    const uint16_t refs[2] = {0, 0};
    EXPECT_EQ(run_lf_calibration_step(nullptr, 0, 0, refs), 1);
    EXPECT_EQ(engine_test::val(cal_block.lf_version), 0);   // committed only at the finish step
    const float values[2] = {120.0f, 1.0f};
    e.inputs[0] = {0.5, 0.0};   // half a count-volt on the unity block
    // The remaining steps run in the order 3, 1, 2. The version is still 0 after the offset step
    // and must be 1 once all of them have succeeded.
    EXPECT_EQ(run_lf_calibration_step(values, 3, 0, refs), 1);
    EXPECT_EQ(run_lf_calibration_step(values, 1, 0, refs), 1);
    EXPECT_EQ(run_lf_calibration_step(values, 2, 0, refs), 1);
    // The wait uses e through the static pointer, so it is removed before e goes out of scope.
    set_calibration_wait(nullptr);
    EXPECT_EQ(engine_test::val(cal_block.lf_version), 1);
    EXPECT_EQ(engine_test::val(cal_block.lf.points[0][0]), 120.0f);
    // The working block is back: curve float 0 is the channel scale again.
    dsp_setup_type sent;
    dsp_read_words(sent.words, kDspSetupWord, 0, sizeof sent);
    EXPECT_EQ(sent.words[setup_circuit_type], engine_test::val(setup_block.circuit_type));
    EXPECT_EQ(std::memcmp(&sent, &last_built_dsp_setup(), sizeof sent), 0);
}

}  // namespace

#include "base/draw_context.h"

namespace {

TEST_F(Calibration, TablesPrintOffsetsPointsAndReferences) {
    check_calibration_records();
    draw_context_type context;
    init_draw_context(context_text_page, &context);
    print_calibration_tables(&context);
    std::string page;
    for (uint32_t row = 0; row < text_page_rows; ++row) {
        // Rows of the text page are fixed-width cells without a terminator, so the length is given
        // explicitly.
        std::string line(reinterpret_cast<const char*>(&text_page[row * text_page_columns]), text_page_columns);
        // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
        // line is erased and the next test drops it.
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) page += line + "\n";
    }
    EXPECT_NE(page.find("LF Offset, HF Offset\n"), std::string::npos) << page;
    EXPECT_NE(page.find("0,  -1700\n"), std::string::npos) << page;
    EXPECT_NE(page.find("LF Cal Point, Counts, Ver:0 cal'd at: "), std::string::npos) << page;
    // These are the same fake points and counts that give the gains 120/3500 and 1/120; the unused
    // four print as 0=0.
    EXPECT_NE(page.find("120=3500; 0=0; 0=0; 0=0; 0=0;\n"), std::string::npos) << page;
    EXPECT_NE(page.find("1=120; 0=0; 0=0; 0=0; 0=0;\n"), std::string::npos) << page;
    EXPECT_NE(page.find("400=14000;\n"), std::string::npos) << page;
    EXPECT_NE(page.find("1=8550;\n"), std::string::npos) << page;
    EXPECT_NE(page.find("Idx: 0, 0;"), std::string::npos) << page;
}

}  // namespace
