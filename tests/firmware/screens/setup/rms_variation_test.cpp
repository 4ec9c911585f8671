/*
 * Drives the two RMS variation pages through the real menus with scripted key ids, then checks the
 * thresholds and cycle counts left in setup_block. A test queues its whole key list before
 * monitoring_menu() runs, so the keys must follow the order in which pages, keypads and messages
 * appear. digits() already ends with the keypad's OK (5), so a 5 after it belongs to the page or
 * message beneath. Pictures come from frames caught during the run, because the menus have
 * returned by the time they are checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/fonts.h"
#include "screen_text.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/setup/rms_variation.h"
#include "setup_fixture.h"

using namespace setup_test;
using spine_test::val;

namespace {

class RmsVariation : public SetupScreens {
 protected:
    // The base SetUp comes first because it runs system_init(), which builds setup_block from
    // defaults and would overwrite these values.
    void SetUp() override {
        SetupScreens::SetUp();
        instrument_identity.instrument_type = 2;
        setup_block.monitoring_mode = 0;
        setup_block.currents_enabled = 1;
        setup_block.circuit_type = circuit_wye;
        setup_block.nominal_volts = 120.0f;
        setup_block.nominal_amps = 0.0f;
        // Zero is the baseline that the refused and cancelled edits are compared with.
        std::memset(setup_block.trigger_limits, 0, sizeof setup_block.trigger_limits);
        setup_block.trigger_limits[0].value[trig_peak_abs] = 255.0f;
        capture_setup_type& cs = setup_block.capture_setup;
        cs.rms_pre_cycles = 6;
        cs.rms_post_start_cycles = 6;
        cs.rms_post_end_cycles = 6;
        cs.wave_pre_cycles = 4;
        cs.wave_post_cycles = 4;
    }
    // Monitoring menu, trigger menu "2 RMS Variation", the pages' keys, then
    // "6=Exit" twice.
    void through_menus(std::vector<int> page_keys) {
        keys({10, 9});
        for (int k : page_keys) script().keys.push_back(k);
        keys({6, 6});
        EXPECT_EQ(monitoring_menu(), 6);
    }
    // Key 8 edits High on channel 0 when the page opens, and on channel 4 once Amps is pressed.
    static float limit(int channel, int field) { return val(setup_block.trigger_limits[channel].value[field]); }
};

}  // namespace

TEST_F(RmsVariation, PercentOfNominalStoresVolts) {
    frame_catcher frames;
    // Ids 57 and 10 are also the keypad's point and digit 3, so zone 60 is asked for as well.
    frames.want("thresholds", [] { return has_zone(57) && has_zone(10) && has_zone(60); });
    std::vector<int> k = {57, 8};  // % of Nominal, High
    for (int d : digits("110")) k.push_back(d);
    k.insert(k.end(), {5, 5});  // Next, Finish
    through_menus(k);
    // 110 % of the nominal 120 V is 132 V.
    EXPECT_FLOAT_EQ(limit(0, trig_rms_high), 132.0f);
    EXPECT_FLOAT_EQ(limit(0, trig_peak_abs), 255.0f);  // other floats kept
    ASSERT_TRUE(frames.show("thresholds"));
    EXPECT_TRUE(shows_text(204, 197, font_bold, "RMS Variation Setup", color_ink));
    picture("rms_thresholds_percent");
}

// A current row has no nominal before detection: its thresholds stay in
// amperes instead of dividing by zero.
TEST_F(RmsVariation, PercentModeKeepsAbsoluteValuesWithoutANominal) {
    std::vector<int> k = {57, 1, 8};  // % of Nominal, Amps, High
    for (int d : digits("50")) k.push_back(d);
    k.insert(k.end(), {5, 5});
    through_menus(k);
    // nominal_amps is 0 here, so the typed 50 is stored as 50 A and not as a percentage.
    EXPECT_FLOAT_EQ(limit(4, trig_rms_high), 50.0f);
}

TEST_F(RmsVariation, InconsistentRowsAreListedAndNothingIsWritten) {
    frame_catcher frames;
    // The message offers OK (5) but no Exit or Cancel (6), which tells it from the page.
    frames.want("message", [] { return has_zone(5) && !has_zone(6); });
    // High and Low both get 130, and that equal pair is enough for Next to be refused.
    std::vector<int> k = {8};
    for (int d : digits("130")) k.push_back(d);
    k.push_back(9);
    for (int d : digits("130")) k.push_back(d);
    k.insert(k.end(), {5, 5, 6});  // Next refused, the message's OK, Cancel
    through_menus(k);
    EXPECT_FLOAT_EQ(limit(0, trig_rms_high), 0.0f);
    EXPECT_FLOAT_EQ(limit(0, trig_rms_low), 0.0f);
    ASSERT_TRUE(frames.show("message"));
    picture("rms_thresholds_message");
}

TEST_F(RmsVariation, CancelOnTheCyclesPageRestoresTheThresholds) {
    std::vector<int> k = {8};
    for (int d : digits("140")) k.push_back(d);
    // The 5 accepts 140 on the first page, so the 6 has to undo a page already passed.
    k.insert(k.end(), {5, 6});
    through_menus(k);
    EXPECT_FLOAT_EQ(limit(0, trig_rms_high), 0.0f);
}

TEST_F(RmsVariation, CyclesPageKeepsTheWaveformWithinTheRmsCounts) {
    frame_catcher frames;
    frames.want("cycles", [] { return has_zone(12) && has_zone(1) && has_zone(4); });
    std::vector<int> k = {5, 8};  // Next, RMS Pre-Trigger
    for (int d : digits("2")) k.push_back(d);
    k.insert(k.end(), {5});  // Finish
    through_menus(k);
    EXPECT_EQ(val(setup_block.capture_setup.rms_pre_cycles), 2);
    // Only the RMS count was typed: the waveform's 4 cycles are pulled down to the new 2.
    EXPECT_EQ(val(setup_block.capture_setup.wave_pre_cycles), 2);
    ASSERT_TRUE(frames.show("cycles"));
    picture("rms_cycles");

    through_menus({5, 1, 5});  // Enable off
    EXPECT_EQ(val(setup_block.capture_setup.wave_pre_cycles), 0);
    EXPECT_EQ(val(setup_block.capture_setup.wave_post_cycles), 0u);
    // Switching back on gives 1 cycle each side, not the 2 and 4 held before.
    through_menus({5, 1, 5});  // on again
    EXPECT_EQ(val(setup_block.capture_setup.wave_pre_cycles), 1);
    EXPECT_EQ(val(setup_block.capture_setup.wave_post_cycles), 1u);
}

TEST_F(RmsVariation, PostCyclesAreLimitedToOneHundredOnTheSmallModels) {
    instrument_identity.instrument_type = 3;
    std::vector<int> k = {5, 9};
    for (int d : digits("150")) k.push_back(d);
    // The refused 150 leaves the keypad open, so it needs its own cancel before Finish, and the
    // count stays at 6.
    k.insert(k.end(), {5, 6, 5});  // the range message, cancel the keypad, Finish
    through_menus(k);
    EXPECT_EQ(val(setup_block.capture_setup.rms_post_start_cycles), 6u);
    instrument_identity.instrument_type = 2;
    k = {5, 9};
    for (int d : digits("150")) k.push_back(d);
    k.push_back(5);
    through_menus(k);
    EXPECT_EQ(val(setup_block.capture_setup.rms_post_start_cycles), 150u);
}
