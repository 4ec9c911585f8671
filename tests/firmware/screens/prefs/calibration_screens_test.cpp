// The calibration menu and procedures, and the identity screens, through
// the Diag menu behind the Instrument Settings menu's hidden corners.
#include <gtest/gtest.h>

#include <cstring>

#include "base/hw_hooks.h"
#include "base/preference_hooks.h"
#include "base/records.h"
#include "measure/calibration.h"
#include "prefs_fixture.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/setup_screens.h"
#include "sim/calibrator.h"
#include "storage/card_info.h"
#include "storage/html_dump.h"

using namespace prefs_test;
using spine_test::val;

namespace {

// A measuring wait that answers "new values" until the given call, then
// the cancel key.
int waits_until_cancel = -1;
int waits = 0;
uint8_t counted_wait() { return ++waits >= waits_until_cancel ? 6 : 0; }

class Calibration : public PrefsScreens {
 protected:
    void TearDown() override {
        set_calibration_wait(nullptr);
        PrefsScreens::TearDown();
    }
    // Instrument Settings, the two corners, Diag item "5 Calibration".
    void to_calibration_menu() { keys({57, 58, 12}); }
    void leave_all() { keys({6, 6, 6}); }
    // Measuring steps wait for fresh metered values of the simulation.
    static constexpr int collecting = -3000;
};

// The procedures on the simulated inputs: each stimulus asked for is what
// the simulated calibrator puts on the inputs of the ideal board, so the
// check passes and the result is saved.
TEST_F(Calibration, AcCalibrationOnTheSimulatedInputsEndsWrittenToFlash) {
    cal_block.lf_magic = 0;
    to_calibration_menu();
    keys({7, 5, collecting});  // 0 LF Calib., offsets
    // Stimulus, sync, the scope left once its sync is stable, collecting.
    for (int point = 0; point < 3; ++point) keys({5, 5, -2000, 6, collecting});
    keys({6, 5, 5});  // the tables' Exit, "Save to Flash?" Yes, written
    leave_all();
    instrument_settings_menu();
    EXPECT_EQ(verify_lf_calibration(), 1);
    EXPECT_EQ(val(cal_block.lf_magic), cal_magic);  // finished and stamped
    EXPECT_EQ(val(cal_block.lf_version), 1);
    EXPECT_EQ(val(cal_block.lf.points[2][0]), 600.0f);
    EXPECT_EQ(val(cal_block.lf.points[2][1]), 2.8f);
    EXPECT_EQ(val(cal_block.lf.points[0][1]), 0.1f);
    // Each point read at the board's gains, shorted inputs at no offset.
    for (int ch = 0; ch < 8; ++ch) {
        const float gain = (ch & 1) ? 1.0f / 7400.0f : 120.0f / 3500.0f;
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(val(cal_block.lf.counts[j][ch]) * gain / val(cal_block.lf.points[j][ch & 1]), 1.0f, 0.002f)
                << "channel " << ch << " point " << j;
        EXPECT_NEAR(val(cal_block.lf.offsets[ch]), 0.0f, 1.0f) << ch;
    }

    EXPECT_TRUE(shows(3, "LF Calib."));
    EXPECT_TRUE(shows(4, "Short out inputs."));
    EXPECT_TRUE(shows(5, "Stimulus applied?"));
    EXPECT_TRUE(shows(5, "20 VAC to Volts connectors,", font_regular));
    EXPECT_TRUE(shows(6, "You will now view the"));
    EXPECT_TRUE(shows(11, "600 VAC to Volts connectors,", font_regular));
    EXPECT_TRUE(shows(15, "Save to Flash?"));
    EXPECT_TRUE(shows(16, "Written to Flash."));
    for (size_t shot = 0; shot < shots().frames.size(); ++shot)
        EXPECT_FALSE(shows(shot, "ERROR: Values are BAD")) << shot;
    shot_picture(3, "calibration_menu");
    shot_picture(11, "scale_cal");
    shot_picture(14, "calibration_tables");
    EXPECT_EQ(shots().keys[7], 6);  // the scope's Exit, three times
    EXPECT_EQ(shots().keys[10], 6);
    EXPECT_EQ(shots().keys[13], 6);
    // The inputs carry the input script's signals again.
    EXPECT_EQ(calibrator_connected(), 0);
}

// A calibrator set half as high again as each step asks for, on the
// voltage inputs.
void high_stimulus(uint16_t kind, float volts, float amps) { set_calibrator(kind, volts * 1.5f, amps); }
void asked_stimulus(uint16_t kind, float volts, float amps) { set_calibrator(kind, volts, amps); }

// A wrong stimulus: the check says "ERROR: Values are BAD", nothing is
// offered for saving, and the constants in use are the previous ones, so
// the inputs still read their true values.
TEST_F(Calibration, RejectedCalibrationKeepsThePreviousConstants) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast board" : "low frequency");
        check_calibration_records();
        const cal_block_type before = cal_block;
        channel_cal_row_type rows_before[8];
        std::memcpy(rows_before, channel_cal_rows, sizeof rows_before);
        register_calibration_stimulus(high_stimulus);
        to_calibration_menu();
        if (fast) {
            keys({8});
            for (int side = 0; side < 2; ++side) keys({5, -500, 5, -500});
        } else {
            keys({7, 5, collecting});
            for (int point = 0; point < 3; ++point) keys({5, 5, -2000, 6, collecting});
        }
        keys({5, 6});  // the error's OK, the tables' Exit: no save prompt
        leave_all();
        instrument_settings_menu();
        register_calibration_stimulus(asked_stimulus);
        bool bad = false;
        for (size_t shot = 0; shot < shots().frames.size(); ++shot) bad |= shows(shot, "ERROR: Values are BAD");
        EXPECT_TRUE(bad);
        for (size_t shot = 0; shot < shots().frames.size(); ++shot)
            EXPECT_FALSE(shows(shot, "Save to Flash?")) << shot;
        EXPECT_EQ(std::memcmp(&cal_block, &before, sizeof before), 0) << "the calibration in use changed";
        EXPECT_EQ(std::memcmp(channel_cal_rows, rows_before, sizeof rows_before), 0) << "its rows changed";
        EXPECT_EQ(calibrator_connected(), 0);
        shots() = shot_log{};
    }
}

TEST_F(Calibration, DcCalibrationOnTheSimulatedInputsEndsWrittenToFlash) {
    cal_block.hf_magic = 0;
    to_calibration_menu();
    keys({8});  // 1 FAST Bd. Calib.
    for (int side = 0; side < 2; ++side) keys({5, -500, 5, -500});  // short out, collect; stimulus, collect
    keys({6, 5, 5});  // the tables' Exit, "Save to Flash?" Yes, written
    leave_all();
    instrument_settings_menu();
    EXPECT_EQ(verify_hf_calibration(), 1);
    EXPECT_EQ(val(cal_block.hf_magic), cal_magic);
    EXPECT_EQ(val(cal_block.hf_version), 1);
    // Both sides kept: the current side's offsets did not erase the
    // voltage side's counts.
    for (int ch = 0; ch < 8; ++ch) {
        EXPECT_NEAR(val(cal_block.hf.offsets[ch]), -1700.0f, 1.0f) << ch;
        EXPECT_NEAR(val(cal_block.hf.counts[ch]), (ch & 1) ? 8550.0f : 14000.0f, 1.0f) << ch;
    }
    EXPECT_EQ(val(cal_block.hf.reference[0]), 400.0f);
    EXPECT_EQ(val(cal_block.hf.reference[1]), 1.0f);
    EXPECT_TRUE(shows(4, "Short out inputs."));
    EXPECT_TRUE(shows(5, "Stimulus applied?"));
    EXPECT_TRUE(shows(5, "400 VDC to Volts connector.", font_regular));
    EXPECT_TRUE(shows(7, "1 VDC to Amps conn.", font_regular));
    EXPECT_TRUE(shows(9, "Save to Flash?"));
    EXPECT_TRUE(shows(10, "Written to Flash."));
    for (size_t shot = 0; shot < shots().frames.size(); ++shot)
        EXPECT_FALSE(shows(shot, "ERROR: Values are BAD")) << shot;
    shot_picture(8, "fast_calibration_tables");
    EXPECT_EQ(calibrator_connected(), 0);
}

// Cancel while the fast capture is awaited ends the procedure without a
// save; the stimulus is taken off the inputs.
TEST_F(Calibration, DcCalibrationCancelledWhileCollecting) {
    const uint32_t magic = cal_block.hf_magic = 0;
    to_calibration_menu();
    keys({8, 5, 6});  // 1 FAST Bd. Calib., short out, cancel at once
    leave_all();
    instrument_settings_menu();
    EXPECT_TRUE(shows(4, "Short out inputs."));
    EXPECT_TRUE(shows(5, "Collecting samples ..."));
    EXPECT_TRUE(shows(6, "FAST Bd. Calib."));  // straight back in the menu
    EXPECT_EQ(val(cal_block.hf_magic), magic);
    EXPECT_EQ(calibrator_connected(), 0);
    shot_picture(5, "collecting_samples");
}

TEST_F(Calibration, CancelAtTheSecondPointLeavesWithoutSavePrompt) {
    cal_block.lf_magic = 0;
    // Offsets take six waits, the first point six more; the second point's
    // first wait is the cancel key.
    waits = 0;
    waits_until_cancel = 13;
    set_calibration_wait(counted_wait);
    to_calibration_menu();
    keys({7, 5, 5, 5, 6, 5, 5, 6});
    leave_all();
    instrument_settings_menu();
    EXPECT_EQ(val(cal_block.lf_magic), 0u);  // nothing stamped, nothing saved
    EXPECT_TRUE(shows(11, "LF Calib."));  // the key after the second scope is the menu's
}

// Up to three tries: the first that succeeds is reported written.
TEST_F(Calibration, SavePromptTriesThreeTimes) {
    keys({5, 5});
    EXPECT_EQ(save_calibration_prompt(), 1);
    EXPECT_TRUE(shows(1, "Written to Flash."));
    keys({6});
    EXPECT_EQ(save_calibration_prompt(), 0);

    fail_next_flash_writes(2);
    keys({5, 5, 5, 5});
    EXPECT_EQ(save_calibration_prompt(), 1);
    EXPECT_TRUE(shows(4, "Write Error."));
    EXPECT_TRUE(shows(6, "Written to Flash."));

    fail_next_flash_writes(3);
    keys({5, 5, 5, 5});
    EXPECT_EQ(save_calibration_prompt(), 0);
    EXPECT_TRUE(shows(10, "Write Error."));
    fail_next_flash_writes(0);
}

TEST_F(Calibration, WithoutAFastBoardOnlyTheLowFrequencyParts) {
    setup_block.fast_board_word = 0;
    to_calibration_menu();
    keys({8, 5, 12, 6, 6});
    leave_all();
    instrument_settings_menu();
    EXPECT_TRUE(shows(4, "Not installed."));
    EXPECT_TRUE(shows(6, "Replace Low Freq calib with"));
    // After the one question the menu is back: no FAST question.
    EXPECT_TRUE(shows(7, "Fake Cal."));
    setup_block.fast_board_word = 1;
}

TEST_F(Calibration, FakeCalibrationWithAFastBoardAsksBoth) {
    to_calibration_menu();
    keys({12, 5, 5, 6});
    leave_all();
    instrument_settings_menu();
    EXPECT_TRUE(shows(5, "Replace FAST HF Freq calib"));
    EXPECT_EQ(val(cal_block.lf_magic), cal_magic);
}

TEST_F(Calibration, RefusedWhileMonitoring) {
    card_query_space(&card_info);  // a card in: monitoring goes on undisturbed
    setup_block.monitoring_on = 1;
    keys({57, 58, 12, 5, 6, 6});
    instrument_settings_menu();
    EXPECT_TRUE(shows(3, "Not available while"));
    EXPECT_TRUE(shows(4, "Dump DB as HTML."));  // back in the Diag menu
    setup_block.monitoring_on = 0;
}

// The period keypad takes any number in +-1e9; only a period that gives a
// frequency has a factor.
TEST_F(Calibration, RtcFactorRefusesPeriodsWithoutAFrequency) {
    const struct {
        double period;
        uint16_t factor;
    } rows[] = {{1000.0, 0x3E8}, {0.0, 0}, {-5.0, 0}, {1e9, 0}, {15.26, 0xFFFB}, {15.25, 0}, {2000.0, 500}};
    for (const auto& r : rows) EXPECT_EQ(rtc_calibration_factor(r.period), r.factor) << r.period;

    // Through the menu: period 0 is "Invalid frequency!", 1000 ms asks to
    // save the factor 0x3E8.
    to_calibration_menu();
    keys({16, 5, 7, 5, 5});
    keys({16, 5, 8, 7, 7, 7, 5, 6});
    leave_all();
    instrument_settings_menu();
    EXPECT_TRUE(shows(5, "Enter measured period in ms"));
    EXPECT_TRUE(shows(7, "Invalid frequency!"));
    EXPECT_TRUE(shows(15, "Calibration factor is: 0x3E8"));
    EXPECT_TRUE(shows(15, "Save new calibration factor?"));
    shot_picture(15, "rtc_calibration");
}

TEST_F(Calibration, DumpMenuReportsWhetherTheFileWasWritten) {
    const std::string path = test_output_dir() + "/prefs_meters_dump.htm";
    set_html_dump_path(path.c_str());
    keys({57, 58, 8, 5, 6, 6});  // Diag "1 Dump METER as HTML."
    instrument_settings_menu();
    EXPECT_TRUE(shows(3, "File written to card."));
    set_html_dump_path("/nonexistent-dir/DB_dump.htm");
    keys({57, 58, 8, 5, 6, 6});
    instrument_settings_menu();
    EXPECT_TRUE(shows(9, "Error writing file to card."));
    EXPECT_FALSE(shows(9, "File written to card."));
    shot_picture(9, "dump_failed");
    set_html_dump_path(nullptr);
}

class Identity : public Calibration {};

TEST_F(Identity, ViewShowsTheLiveRecordAndSaveBuildsANewOne) {
    const instrument_identity_type live = instrument_identity;
    uint32_t writes = identity_flash_writes(nullptr);
    // 7 Set HW options; View; back; type 2; OK; serial entry kept; save.
    to_calibration_menu();
    keys({14, 1, 5, 10, 5, 5, 5, 5, 5, 6});
    leave_all();
    instrument_settings_menu();
    EXPECT_TRUE(shows(4, "PowerQuorvane QT9"));
    EXPECT_TRUE(shows(4, "HN 5172 (QT9)"));
    shot_picture(4, "instrument_type");
    EXPECT_TRUE(shows(5, "SN: QT9_SIM0000", font_regular));
    EXPECT_TRUE(shows(5, "PowerQuorvane QT9", font_regular));
    EXPECT_TRUE(shows(5, "Bit Flags:", font_regular));
    shot_picture(5, "identity_contents");
    EXPECT_TRUE(shows(9, "QT94_"));  // the keyboard starts from the type's code
    EXPECT_TRUE(shows(10, "Save to Flash?"));
    EXPECT_TRUE(shows(11, "Written to Flash."));

    instrument_identity_type written;
    ASSERT_EQ(identity_flash_writes(&written), writes + 1);
    EXPECT_EQ(written.instrument_type, 2);
    EXPECT_EQ(written.option_bits, 6u);
    EXPECT_STREQ(written.serial_number, "QT94");
    EXPECT_EQ(written.lcd_type, 0);
    EXPECT_EQ(written.init_time.seconds, current_time_seconds());
    // The live record is never changed here.
    EXPECT_EQ(std::memcmp(&live, &instrument_identity, sizeof live), 0);
}

TEST_F(Identity, ThreeFailedWritesGiveUp) {
    const uint32_t writes = identity_flash_writes(nullptr);
    fail_next_flash_writes(3);
    // OK on type 1, the serial box, the keyboard's OK, save, three errors.
    keys({5, 5, 5, 5, 5, 5, 5});
    instrument_type_screen();
    EXPECT_TRUE(shows(4, "Write Error."));
    EXPECT_TRUE(shows(6, "Write Error."));
    EXPECT_EQ(identity_flash_writes(nullptr), writes);
    fail_next_flash_writes(0);
}

TEST_F(Identity, CancelWritesNothingAndAnUnknownTypeStartsAtZero) {
    instrument_identity.instrument_type = 9;
    const uint32_t writes = identity_flash_writes(nullptr);
    keys({6});
    instrument_type_screen();
    EXPECT_EQ(identity_flash_writes(nullptr), writes);
    // Type 0's box is the checked one: its face differs from type 1's.
    EXPECT_TRUE(screen_text::shows("Meridane 6250"));
    EXPECT_NE(std::memcmp(lcd_frame_buffer + 179 * 320 + 30, lcd_frame_buffer + 139 * 320 + 30, 14), 0);
    instrument_identity.instrument_type = 1;
}

TEST_F(Identity, TypeSettersWriteAChangedCopyAndAnswerTheWrite) {
    const instrument_identity_type live = instrument_identity;
    EXPECT_EQ(set_touch_type(1), 1);
    instrument_identity_type written;
    identity_flash_writes(&written);
    EXPECT_EQ(written.touch_type, 1);
    written.touch_type = live.touch_type;
    EXPECT_EQ(std::memcmp(&written, &live, sizeof live), 0);
    EXPECT_EQ(set_lcd_type(1), 1);
    identity_flash_writes(&written);
    EXPECT_EQ(written.lcd_type, 1);
    EXPECT_EQ(val(instrument_identity.lcd_type), live.lcd_type);
}

}  // namespace
