#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/touch_keys.h"
#include "firmware/spine/spine_fixture.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/setup_screens.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"

namespace {

// 2007-11-13 10:08:30 UTC.
std::time_t fixed_clock() { return 1194948510; }
std::time_t clock_now = 0;
std::time_t moving_clock() { return clock_now; }

constexpr uint32_t press(uint32_t x, uint32_t y) { return 0x80000000u | (y << 16) | x; }

class Preferences : public ::testing::Test {
 protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(panel.running());
        set_pc_clock_source(fixed_clock);
        system_init();
        rtc_read_pc_clock();
        language_index = lang_english;
    }
    void TearDown() override {
        set_pc_clock_source(nullptr);
        language_index = lang_english;
        instrument_identity.instrument_type = saved_type;
    }
    void tap(uint32_t x, uint32_t y) {
        panel.feed(press(x, y));
        panel.feed(press(x, y));
    }
    void tap_softkey(uint32_t n) { tap((n - 1) * softkey_width + 26, 10); }
    // The middle of the zone with this id on the screen drawn last.
    bool zone_centre(int32_t id, uint32_t* x, uint32_t* y) {
        for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
            const touch_zone_type& z = touch_zone_table.zones[i];
            if (z.id == id) {
                *x = uint32_t(z.x1 + z.x2) / 2;
                *y = uint32_t(z.y1 + z.y2) / 2;
                return true;
            }
        }
        return false;
    }
    void write_png(const char* name) {
        const std::string png = test_output_dir() + "/" + name;
        EXPECT_TRUE(panel.write_png(png)) << png;
    }
    spine_test::run_folder folder;
    spine_test::spine_capture capture;
    fake_panel panel;
    uint16_t saved_type = instrument_identity.instrument_type;
};

TEST_F(Preferences, OpensFromTheHomeScreenAndLeavesWithoutSaving) {
    home_loop_state state{255, 0};
    home_outer_pass(&state);
    EXPECT_EQ(home_inner_step(&state), 0);
    tap(258 + 24, 30 + 34);  // Preferences
    key_code key;
    do {
        key = home_inner_step(&state);
    } while (key == 0);
    ASSERT_EQ(key, 15);
    tap_softkey(6);
    home_dispatch(key, &state);
    EXPECT_TRUE(spine_test::appear_in_order(
        [] {
            std::string all;
            for (const std::string& s : spine_test::steps()) all += s + ",";
            return all;
        }(),
        {"instrument_settings_menu"}));
    write_png("instrument_settings.png");
    // Nothing changed: no box after the menu's own frame.
    uint32_t x, y;
    EXPECT_TRUE(zone_centre(2, &x, &y));   // the reset button
    EXPECT_TRUE(zone_centre(9, &x, &y));   // the language item
    EXPECT_TRUE(zone_centre(57, &x, &y));  // the hidden corner (service features on)
    EXPECT_EQ(x, 12u);
}

TEST_F(Preferences, SavesOnlyWhenTheRecordChanged) {
    // Find the language item's button on a first pass.
    tap_softkey(6);
    instrument_settings_menu();
    uint32_t lx, ly;
    ASSERT_TRUE(zone_centre(9, &lx, &ly));

    // Leaving unchanged leaves the menu as the last frame the panel got.
    tap_softkey(6);
    instrument_settings_menu();
    const std::vector<uint8_t> menu_only = panel.last_image();

    // German chosen and stored: the record changed, the box is shown.
    tap(lx, ly);
    tap(30, 100);  // German's check box (fourth row of the first column)
    tap_softkey(5);
    tap_softkey(6);
    instrument_settings_menu();
    EXPECT_EQ(language_index, uint32_t(lang_german));
    EXPECT_EQ(spine_test::val(system_setup_record.saved_language), uint32_t(lang_german));
    // The saving box over the menu (drawn in German now).
    EXPECT_NE(panel.last_image(), menu_only);
    write_png("saving_setup.png");

    // Changed and changed back inside the sub-screens: no change.
    tap(lx, ly);
    tap(30, 204 - 11 + 6);  // English
    tap_softkey(5);
    tap(lx, ly);
    tap(30, 100);  // German again
    tap_softkey(5);
    tap_softkey(6);
    instrument_settings_menu();
    EXPECT_EQ(language_index, uint32_t(lang_german));
    std::vector<uint8_t> german_menu_only = panel.last_image();
    tap_softkey(6);
    instrument_settings_menu();
    EXPECT_EQ(panel.last_image(), german_menu_only);
    write_png("instrument_settings_german.png");
}

TEST_F(Preferences, LanguageSwitchesLiveAndCancelKeepsTheSavedOne) {
    uint32_t saved = lang_english;
    tap(30, 100);  // German
    panel.feed(0);
    tap_softkey(6);
    EXPECT_EQ(language_select_screen(&saved), 6);
    EXPECT_EQ(language_index, uint32_t(lang_german));
    EXPECT_EQ(saved, uint32_t(lang_english));
    write_png("language_german.png");

    // The second column: Chinese (Simplified) is language 6, drawn in its
    // own glyphs.
    tap(166, 204 - 11 + 6);
    tap_softkey(5);
    EXPECT_EQ(language_select_screen(&saved), 5);
    EXPECT_EQ(saved, uint32_t(lang_chinese_simplified));
    write_png("language_chinese.png");
}

TEST_F(Preferences, OfferedLanguagesByInstrumentType) {
    struct row {
        uint16_t type;
        uint32_t count;
        uint32_t first, last;
    };
    const row rows[] = {
        {0, 11, lang_english, lang_korean}, {2, 11, lang_english, lang_korean},
        {3, 1, lang_spanish, lang_spanish}, {4, 2, lang_japanese, lang_korean},
        {5, 9, lang_english, lang_finnish}, {6, 3, lang_english, lang_french},
        {7, 3, lang_english, lang_french},  {99, 11, lang_english, lang_korean},
    };
    for (const row& r : rows) {
        uint32_t l[language_count];
        ASSERT_EQ(offered_languages(r.type, l), r.count) << r.type;
        EXPECT_EQ(l[0], r.first) << r.type;
        EXPECT_EQ(l[r.count - 1], r.last) << r.type;
    }

    // Type 4: two boxes in the second column; the second selects Korean.
    instrument_identity.instrument_type = 4;
    uint32_t saved = lang_english;
    tap(166, 204 - 33 - 11 + 6);
    tap_softkey(5);
    EXPECT_EQ(language_select_screen(&saved), 5);
    EXPECT_EQ(saved, uint32_t(lang_korean));
    uint32_t x, y;
    EXPECT_TRUE(zone_centre(8, &x, &y));
    EXPECT_TRUE(zone_centre(9, &x, &y));
    EXPECT_FALSE(zone_centre(18, &x, &y));
}

TEST_F(Preferences, HiddenCornersOpenTheServiceMenuOnlyInTime) {
    // With the service features off the corner is no zone.
    service_features_word = 0;
    tap_softkey(6);
    instrument_settings_menu();
    uint32_t x, y;
    EXPECT_FALSE(zone_centre(57, &x, &y));
    service_features_word = 1;

    // Corner, another touch (dropped), the other corner: two click beeps.
    clock_now = fixed_clock();
    set_pc_clock_source(moving_clock);
    const int beeps = panel.beeps();
    tap(5, 230);
    tap(150, 120);
    tap(310, 230);
    tap_softkey(6);  // leaves the Diag menu
    tap_softkey(6);  // leaves the settings menu
    instrument_settings_menu();
    EXPECT_GE(panel.beeps() - beeps, 2);
    EXPECT_EQ(panel.pending(), 0u);  // both exits were taken: the Diag menu was open
    EXPECT_FALSE(zone_centre(58, &x, &y));  // the menu was drawn anew
}

}  // namespace
