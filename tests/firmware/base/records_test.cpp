/*
 * Checks how the setup and system settings are accepted, repaired or replaced by defaults at
 * start-up, and how text and language follow the instrument type. The tests put bytes into the
 * stored images, run the load or version check, then compare the working records, the flags and
 * the exact console text, which tells which branch ran. new_version_flag links the two halves: the
 * version check raises it, and load_system_settings gives different results for the same framed
 * block depending on it. The images, flags and identity are globals, so a test sets them before
 * the call it examines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/records.h"
#include "display/touch_calibration.h"
#include "events/setup_defaults.h"
#include "firmware/spine/spine_fixture.h"

using spine_test::val;

using spine_test::console_text;

namespace {

// Zeroed images carry no frame words and match no version, so a test starts from "nothing stored"
// and adds only what it needs. Type 1 is set because clock style and site name depend on the type.
// SetUp itself does not clear setup_block.
class Records : public ::testing::Test {
 protected:
    void SetUp() override {
        std::memset(&stored_setup_image, 0, sizeof stored_setup_image);
        std::memset(&nv_settings_block, 0, sizeof nv_settings_block);
        std::memset(&system_settings, 0, sizeof system_settings);
        new_version_flag = 0;
        instrument_identity.instrument_type = 1;
    }
    spine_test::spine_capture capture;
};

// Builds a block that passes the frame check: both the head and the tail word must be in place.
// The clearing has to come first, as it would wipe the defaults and frames. Callers change single
// fields afterwards.
void framed_block(system_settings_block* block) {
    std::memset(block, 0, sizeof *block);
    default_system_settings(&block->record);
    block->head_frame = nv_frame_word;
    block->tail_frame = nv_frame_word;
}

}  // namespace

// The final check returns 0 because the defaults just written to setup_block carry the current
// version, although the flag stays 1.
TEST_F(Records, ZeroStoredImageIsANewVersion) {
    check_version_defaults();
    EXPECT_EQ(console_text(), "\n New version ");
    EXPECT_EQ(new_version_flag, 1);
    EXPECT_EQ(check_new_version(), 0);
}

// The first call fills setup_block with valid defaults to copy into the image. Its flag and
// console text must then be cleared, or they would hide what the second call does. Circuit type 5
// surviving shows that defaults were not loaded again.
TEST_F(Records, StoredImageOfTheSameBuildStaysInUse) {
    check_version_defaults();
    setup_block.circuit_type = 5;
    setup_block.version_stamp.build = 9;  // the build byte is not compared
    std::memcpy(&stored_setup_image, &setup_block, sizeof setup_block);
    new_version_flag = 0;
    console_text().clear();
    check_version_defaults();
    EXPECT_EQ(val(setup_block.circuit_type), 5);
    EXPECT_EQ(new_version_flag, 0);
    EXPECT_TRUE(console_text().empty());
    EXPECT_EQ(compare_setup_image(), 1);

    struct change {
        int offset;
        uint8_t value;
    };
    // Offsets are raw byte positions in setup_block, so moving its fields means updating this
    // table.
    const change changes[] = {{0x46, 'E'}, {0x47, 1}, {0x48, 8}, {0x00, 'x'}, {0x3f, 'x'}};
    for (const change& c : changes) {
        // Restoring the whole image on each pass leaves exactly one differing byte, so every
        // offset is proved to matter by itself.
        std::memcpy(&setup_block, &stored_setup_image, sizeof setup_block);
        reinterpret_cast<uint8_t*>(&setup_block)[c.offset] = c.value;
        EXPECT_EQ(check_new_version(), 1) << c.offset;
    }
}

TEST_F(Records, SiteNameByInstrumentType) {
    // Indexed by instrument type, so the order matters and a new type needs its entry here and a
    // higher loop limit.
    const char* names[] = {"Meridane Site", "Power Quorvane Site", "QT9 QT7 Site", "Sitio de Meridana",
                           "Solvantis Site", "Solvantis Site", "HN5170 Site", "HN5172 Site", "Meridane Site"};
    for (uint16_t type = 0; type < 9; ++type) {
        instrument_identity.instrument_type = type;
        set_default_site_name(setup_block);
        EXPECT_STREQ(setup_block.site_name, names[type]) << type;
    }
}

TEST_F(Records, UnframedBlockIsRebuiltWithTheTouchDefaults) {
    new_version_flag = 1;
    load_system_settings();
    EXPECT_EQ(console_text(), "No Valid Setup ");
    EXPECT_EQ(val(system_settings.head_frame), nv_frame_word);
    EXPECT_EQ(val(system_settings.tail_frame), nv_frame_word);
    EXPECT_EQ(get_first_setup_flag(), 1);
    EXPECT_EQ(val(system_setup_record.touch_points[2]), 3595);
    EXPECT_EQ(val(system_setup_record.touch_points[5]), 3379);
    EXPECT_EQ(val(system_setup_record.touch_mode), 0u);
    EXPECT_EQ(val(run_state.not_calibrated), 1);  // no calibration stored
}

TEST_F(Records, FactoryTouchCalibrationBehindItsMarker) {
    new_version_flag = 1;
    // The marker takes the first word of the block and the six points follow it directly. Contrast
    // 40 below shows that the other settings still come from the defaults.
    uint32_t words[7] = {nv_factory_touch_marker, 11, 12, 13, 14, 15, 16};
    std::memcpy(&nv_settings_block, words, sizeof words);
    load_system_settings();
    EXPECT_EQ(get_first_setup_flag(), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(val(system_setup_record.touch_points[i]), 11 + i);
    EXPECT_EQ(val(system_setup_record.contrast), 40);
    // The working calibration follows the loaded points, x and y paired.
    const int32_t paired[6] = {11, 14, 12, 15, 13, 16};
    // Stored points hold three x values, then three y values: pair 0 takes points 0 and 3, giving
    // 11 and 14.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(touch_cal_points[i], paired[i]) << i;
}

TEST_F(Records, FramedBlockAfterANewVersionGetsDefaultsButKeepsTouchAndNetwork) {
    new_version_flag = 1;
    framed_block(&nv_settings_block);
    nv_settings_block.record.touch_points[0] = 777;
    nv_settings_block.record.ip_address.octets[0] = 192;
    // 90 is a contrast the range repair would keep, so reading back 40 proves that the defaults
    // were loaded.
    nv_settings_block.record.contrast = 90;
    load_system_settings();
    EXPECT_EQ(console_text(), "Loading defaults ");
    EXPECT_EQ(val(system_setup_record.touch_points[0]), 777);
    EXPECT_EQ(val(system_setup_record.ip_address.octets[0]), 192);
    EXPECT_EQ(val(system_setup_record.contrast), 40);
}

TEST_F(Records, ValidBlockIsRepaired) {
    struct row {
        int32_t clock_style, date_order;
        uint16_t contrast;
        uint32_t language;
        int32_t want_clock, want_order;
        uint16_t want_contrast;
        uint32_t want_language;
    };
    // The first row holds the highest accepted values, the second goes one past each and gets the
    // replacements, and the third shows that zero is accepted, even for contrast.
    const row rows[] = {
        {2, 2, 100, 10, 2, 2, 100, 10},
        {3, 3, 101, 11, 2, 1, 40, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        // SetUp runs once per test, not per row, so the block is framed anew and the console
        // emptied on each pass.
        framed_block(&nv_settings_block);
        nv_settings_block.record.clock_style = r.clock_style;
        nv_settings_block.record.date_order = r.date_order;
        nv_settings_block.record.contrast = r.contrast;
        nv_settings_block.record.saved_language = r.language;
        console_text().clear();
        load_system_settings();
        EXPECT_EQ(console_text(), "Valid Setup Found\n");
        EXPECT_EQ(val(system_setup_record.clock_style), r.want_clock);
        EXPECT_EQ(val(system_setup_record.date_order), r.want_order);
        EXPECT_EQ(val(system_setup_record.contrast), r.want_contrast);
        EXPECT_EQ(val(system_setup_record.saved_language), r.want_language);
    }
}

// Contrast 0 would survive in a framed block, so 40 here shows that the defaults replaced it.
TEST_F(Records, ValidBranchStillChecksTheFrame) {
    // Not rebuilt, but the block carries no frame: it is never used as it is.
    nv_settings_block.record.contrast = 0;
    load_system_settings();
    EXPECT_EQ(console_text(), "No Valid Setup ");
    EXPECT_EQ(val(system_setup_record.contrast), 40);
    EXPECT_EQ(val(system_setup_record.baud_rate), 115200u);
}

TEST_F(Records, TwentyFourHourClockForTypeTwo) {
    system_setup_type record = {};
    instrument_identity.instrument_type = 2;
    default_system_settings(&record);
    EXPECT_EQ(val(record.clock_style), 1);
    instrument_identity.instrument_type = 1;
    default_system_settings(&record);
    EXPECT_EQ(val(record.clock_style), 2);
}

TEST(LanguageRule, ByInstrumentType) {
    struct row {
        uint16_t type;
        uint32_t saved, language;
    };
    // Types 3 and 4 ignore the saved language and give 2 and 9. Types 6 and 7 turn values outside
    // their own set into 4, as with 6 and 5. For the others 10 is kept, while 11 becomes 0.
    const row rows[] = {
        {3, 0, 2},  {3, 7, 2},  {4, 0, 9},  {4, 5, 9},  {6, 0, 0},  {6, 3, 3},  {6, 4, 4}, {6, 5, 4},
        {7, 10, 4}, {7, 3, 3},  {1, 10, 10}, {1, 11, 0}, {0, 6, 6},  {2, 99, 0}, {5, 8, 8},
    };
    for (const row& r : rows) EXPECT_EQ(language_for_instrument(r.type, r.saved), r.language) << r.type << " " << r.saved;
}

// Index 4 has no text in this table and 99 lies far outside it; both give the first entry. The
// index is global, so it is put back to 0 for later tests.
TEST(LangText, FallsBackToEnglish) {
    const lang_text t = {{"Yes", "Ja"}};
    language_index = 1;
    EXPECT_STREQ(lang(t), "Ja");
    language_index = 4;
    EXPECT_STREQ(lang(t), "Yes");
    language_index = 99;
    EXPECT_STREQ(lang(t), "Yes");
    language_index = 0;
}

// No fixture runs here, so lcd_type is set by hand. The null arguments show that these calls need
// no buffer.
TEST(NonVolatileStandIns, KeepNothing) {
    instrument_identity.lcd_type = 0;
    EXPECT_EQ(read_calibration_flash(nullptr), 0);
    EXPECT_EQ(write_calibration_flash(nullptr), 1);
    EXPECT_EQ(write_identity_flash(&instrument_identity), 1);
    EXPECT_EQ(write_settings_flash(&system_settings), 1);
    // This returns 0 where the flash writes above return 1, so the results cannot be tested alike.
    EXPECT_EQ(save_system_settings(&system_setup_record), 0);
    EXPECT_EQ(val(nv_blocks[0].size), 200u);
    EXPECT_EQ(val(nv_blocks[1].size), 200u);
    EXPECT_EQ(val(nv_blocks[2].size), 190u);
}
