// The threshold beeper screen, the contrast slider and the factory reset,
// each reached from the Instrument Settings menu.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/hw_hooks.h"
#include "base/records.h"
#include "prefs_fixture.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/password_digest.h"
#include "screens/setup/setup_screens.h"
#include "storage/card_info.h"

using namespace prefs_test;
using spine_test::val;

namespace {

class PreferencesII : public PrefsScreens {};

TEST_F(PreferencesII, BeeperTogglesAndIsStoredOnLeaving) {
    system_setup_record.beeper = 1;
    keys({11, 8, 6, 6});
    instrument_settings_menu();
    EXPECT_EQ(val(system_setup_record.beeper), 0);
    // The screen showed OFF after the toggle, ON before it.
    EXPECT_TRUE(shows(1, "ON"));
    EXPECT_TRUE(shows(1, "Set Threshold Beeper", font_regular));
    EXPECT_TRUE(shows(2, "OFF"));
    EXPECT_TRUE(shows(2, "Threshold Beeper:"));
    shot_picture(2, "beeper_off");

    // Toggled twice: there is no cancel, leaving stores what it had.
    keys({11, 8, 8, 6, 6});
    instrument_settings_menu();
    EXPECT_EQ(val(system_setup_record.beeper), 0);
}

// The slider maps x 82..238 onto 0..100; only touches in the knob's band
// (y 132..157) move it.
TEST_F(PreferencesII, ContrastFollowsTheTrackAndCancelSetsTheDisplayBack) {
    system_setup_record.contrast = 40;
    lcd_set_contrast(40);
    const struct {
        uint32_t x, y;
        uint16_t value;
    } touches[] = {{160, 140, 50}, {238, 132, 100}, {82, 157, 0}, {200, 170, 0}, {200, 131, 0}, {121, 145, 25}};
    for (const auto& t : touches) tap(t.x, t.y);
    tap(150 + 26, 58 + 10);  // 5=OK
    EXPECT_EQ(lcd_contrast_dialog(&system_setup_record.contrast), 5);
    EXPECT_EQ(val(system_setup_record.contrast), 25);
    EXPECT_EQ(lcd_contrast_shown(), 25);
    EXPECT_TRUE(screen_text::shows("LCD contrast 25%"));
    // The knob's face stands over column 121 (value 25), not over 160.
    EXPECT_NE(lcd_frame_buffer[140 * 320 + 121], color_white);
    EXPECT_EQ(lcd_frame_buffer[150 * 320 + 160], color_white);
    picture("contrast");

    // Cancel after a move: the record keeps 25, the display shows it again.
    tap(238, 140);
    tap(203 + 26, 58 + 10);
    EXPECT_EQ(lcd_contrast_dialog(&system_setup_record.contrast), 6);
    EXPECT_EQ(val(system_setup_record.contrast), 25);
    EXPECT_EQ(lcd_contrast_shown(), 25);
}

TEST_F(PreferencesII, ContrastFollowsThePenWhileItMoves) {
    system_setup_record.contrast = 40;
    // A move with the pen held (bit 31 clear) over column 199, then OK.
    panel.feed((140u << 16) | 199u);
    tap(150 + 26, 58 + 10);
    EXPECT_EQ(lcd_contrast_dialog(&system_setup_record.contrast), 5);
    EXPECT_EQ(val(system_setup_record.contrast), 75);
}

TEST_F(PreferencesII, ContrastOpensFromTheDisplaySetupMenu) {
    system_setup_record.contrast = 40;
    // The dialog reads raw touches: a tap on the track, then OK.
    keys({10, 9, raw_tap(160, 140), 5, 6, 6});
    instrument_settings_menu();
    EXPECT_EQ(val(system_setup_record.contrast), 50);
    EXPECT_TRUE(shows(2, "LCD contrast 50%"));  // shot 2: the OK press
    EXPECT_TRUE(shows(3, "50%", font_regular));  // the Display Setup menu value column
}

class FactoryReset : public PrefsScreens {
 protected:
    void change_everything() {
        system_setup_record.contrast = 77;
        system_setup_record.beeper = 0;
        system_setup_record.saved_language = lang_german;
        for (int i = 0; i < 6; ++i) system_setup_record.touch_points[i] = 1000 + i;
        system_setup_record.touch_mode = 2;
        system_setup_record.ip_address = network_address_type{{10, 1, 2, 3}, 0x0A010203};
        system_setup_record.ip_gateway = network_address_type{{10, 1, 2, 254}, 0x0A0102FE};
        system_setup_record.resume_lock_on = 1;
        uint8_t digest[password_digest_bytes];
        make_password_digest("ab", digest);
        std::memcpy(system_setup_record.resume_password_digest, digest, sizeof digest);
        std::strcpy(setup_block.site_name, "Plant 7");
        setup_block.nominal_volts = 230.0f;
        setup_block.circuit_type = 3;
        setup_block.last_record_index = 500;
        setup_block.journal_counters[2] = 17;
        setup_block.cycles_saved = 9;
        setup_block.events_saved = 4;
    }
};

TEST_F(FactoryReset, RebuildsTheSetupAndPreferencesButKeepsTouchAndNetwork) {
    change_everything();
    // Reset, the resume password "ab", then Yes.
    keys({2, 28, 41, 5, 5, 6});
    instrument_settings_menu();
    EXPECT_TRUE(shows(1, "Please enter password:"));
    EXPECT_TRUE(shows(4, "Reset to Factory"));
    shot_picture(4, "factory_reset_confirm");
    // The working setup as a new version builds it.
    EXPECT_EQ(val(setup_block.nominal_volts), 120.0f);
    EXPECT_EQ(val(setup_block.circuit_type), uint16_t(circuit_wye));
    EXPECT_STRNE(setup_block.site_name, "Plant 7");
    // The database counters are cleared.
    EXPECT_EQ(val(setup_block.last_record_index), 0u);
    EXPECT_EQ(val(setup_block.journal_counters[2]), 0u);
    EXPECT_EQ(val(setup_block.cycles_saved), 0u);
    EXPECT_EQ(val(setup_block.events_saved), 0u);
    // The default preferences...
    EXPECT_EQ(val(system_setup_record.contrast), 40);
    EXPECT_EQ(val(system_setup_record.beeper), 1);
    EXPECT_EQ(val(system_setup_record.saved_language), 0u);
    EXPECT_EQ(val(system_setup_record.resume_lock_on), 0);
    EXPECT_EQ(language_index, uint32_t(lang_english));
    // ...but the touch calibration and the network addresses stay.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(val(system_setup_record.touch_points[i]), 1000 + i) << i;
    EXPECT_EQ(val(system_setup_record.touch_mode), 2u);
    EXPECT_EQ(system_setup_record.ip_address.octets[3], 3);
    EXPECT_EQ(val(system_setup_record.ip_address.value), 0x0A010203u);
    EXPECT_EQ(val(system_setup_record.ip_gateway.value), 0x0A0102FEu);
}

TEST_F(FactoryReset, AnsweringNoOrMonitoringChangesNothing) {
    change_everything();
    keys({2, 28, 41, 5, 6, 6});
    instrument_settings_menu();
    EXPECT_EQ(val(setup_block.nominal_volts), 230.0f);
    EXPECT_EQ(val(system_setup_record.contrast), 77);

    card_query_space(&card_info);  // a card in: monitoring goes on undisturbed
    setup_block.monitoring_on = 1;
    keys({2, 5, 6});
    instrument_settings_menu();
    EXPECT_TRUE(shows(7, "Not available while"));  // shots 0-5 were the first run
    shot_picture(7, "factory_reset_refused");
    EXPECT_EQ(val(setup_block.nominal_volts), 230.0f);
    EXPECT_EQ(val(setup_block.last_record_index), 500u);
    EXPECT_EQ(val(system_setup_record.contrast), 77);
    setup_block.monitoring_on = 0;
}

}  // namespace


// The reset also switches the resume password off, so it asks for the
// password first: a wrong one, none at all or a cancel leave everything.
TEST_F(FactoryReset, TakesTheResumePasswordWhenOneIsSet) {
    change_everything();
    struct attempt {
        const char* what;
        std::vector<int> keys;
        const char* message;  // shown before key `at`, or null
        size_t at;
    };
    const attempt refused[] = {
        {"wrong password", {2, 38, 5, 5, 6}, "Invalid Password!", 3},
        {"empty password", {2, 5, 5, 6, 6}, "Invalid Entry!", 2},
        {"cancelled", {2, 6, 6}, nullptr, 0},
    };
    for (const attempt& a : refused) {
        SCOPED_TRACE(a.what);
        shots() = shot_log{};
        for (int k : a.keys) setup_test::script().keys.push_back(k);
        instrument_settings_menu();
        if (a.message) {
            EXPECT_TRUE(shows(a.at, a.message));
        }
        EXPECT_EQ(val(setup_block.nominal_volts), 230.0f);
        EXPECT_EQ(val(system_setup_record.contrast), 77);
        EXPECT_EQ(val(system_setup_record.resume_lock_on), 1);
    }
    // Without a password set, the question comes straight away.
    system_setup_record.resume_lock_on = 0;
    shots() = shot_log{};
    keys({2, 5, 6});
    instrument_settings_menu();
    EXPECT_TRUE(shows(1, "Reset to Factory"));
    EXPECT_EQ(val(setup_block.nominal_volts), 120.0f);
}