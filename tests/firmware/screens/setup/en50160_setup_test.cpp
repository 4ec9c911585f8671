#include <gtest/gtest.h>

#include <vector>

#include "display/fonts.h"
#include "events/en50160.h"
#include "screen_text.h"
#include "screens/setup/en50160_setup.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/setup/setup_wizard.h"
#include "setup_fixture.h"

using namespace setup_test;
using spine_test::val;

namespace {

class En50160Setup : public SetupScreens {
 protected:
    void SetUp() override {
        SetupScreens::SetUp();
        setup_block.monitoring_mode = mode_en50160;
        setup_block.en50160_limits_set = 0;
        setup_block.nominal_frequency = 50.0f;
        setup_block.nominal_volts = 230.0f;
        for (int i = 0; i < 5; ++i) setup_block.signalling_frequencies[i] = 1605 + 100 * uint32_t(i);
    }
    void add(std::vector<int> k) {
        for (int id : k) script().keys.push_back(id);
    }
};

}  // namespace

// In EN 50160 mode the trigger menu offers "1 EN50160": the options dialog.
TEST_F(En50160Setup, OptionsFromTheTriggerMenu) {
    frame_catcher frames;
    frames.want("options", [] { return has_zone(17) && has_zone(57) && has_zone(12); });
    keys({10, 8, 8});  // Monitoring menu, trigger menu, "1 EN50160"; Frequency 1
    add(digits("52"));
    add({9, 3});   // Frequency 2 disabled
    add({16, 5});  // Medium Voltage, OK
    keys({6, 6});
    EXPECT_EQ(monitoring_menu(), 6);
    EXPECT_EQ(val(setup_block.signalling_frequencies[0]), 50u);
    EXPECT_EQ(val(setup_block.signalling_frequencies[1]), 0u);
    EXPECT_EQ(val(setup_block.signalling_frequencies[2]), 1805u);
    EXPECT_EQ(val(setup_block.en50160_level), 2);
    EXPECT_FLOAT_EQ(val(setup_block.nominal_volts), 11000.0f);
    ASSERT_TRUE(frames.show("options"));
    EXPECT_TRUE(shows_text(173, 147, font_bold, "Frequency 1:", color_ink));
    // The title stays whole above the first field's rim.
    EXPECT_TRUE(shows_text(168, 178, font_regular,
                           "Mains Signalling Frequencies\n\b(Set in 5 Hz. Increments)\b", color_ink));
    picture("en50160_options");

    // "Leave as is" keeps the nominal voltage; Cancel stores nothing.
    setup_block.nominal_volts = 240.0f;
    keys({14, 5});
    EXPECT_EQ(en50160_options_dialog(), 5);
    EXPECT_FLOAT_EQ(val(setup_block.nominal_volts), 240.0f);
    keys({17, 6});
    EXPECT_EQ(en50160_options_dialog(), 6);
    EXPECT_EQ(val(setup_block.en50160_limits_set), 0);
}

// The wizard's advanced options reach the four other dialogs while strict
// compliance is off.
TEST_F(En50160Setup, PassFailLimitsHarmonicsAndEndDayFromTheWizard) {
    frame_catcher frames;
    frames.want("pass_fail", [] { return has_zone(14) && zone_left(8) > 200 && !has_zone(15); });
    frames.want("limits", [] { return has_zone(15) && has_zone(8) && !has_zone(16); });
    frames.want("harmonics", [] { return has_zone(1) && has_zone(2) && has_zone(9) && !has_zone(10); });
    frames.want("day", [] { return has_zone(14) && zone_left(8) >= 0 && zone_left(8) < 100 && !has_zone(15); });
    setup_block.en50160_options = 0x0C;  // Saturday stored
    keys({9, 8});  // pass/fail, Power Frequency
    add(digits("100"));
    add({9});
    add(digits("100.5"));  // refused with a message, the keypad again, cancelled
    add({5, 6, 5});
    keys({10, 15});  // limits, InterHarmonic Voltage
    add(digits("1.5"));
    add({5});
    keys({11, 9});  // harmonics: order 3
    add(digits("25"));
    add({5});
    keys({12, 5});  // end day: OK at once
    keys({5});      // the advanced page's Next
    EXPECT_EQ(advanced_options_page(), 5);
    EXPECT_FLOAT_EQ(val(setup_block.en50160_pass_percent[0]), 1.0f);
    EXPECT_FLOAT_EQ(val(setup_block.en50160_limits.interharmonic_limit), 1.5f);
    EXPECT_FLOAT_EQ(val(setup_block.en50160_limits.harmonic_limits[3]), 0.25f);
    EXPECT_EQ(val(setup_block.en50160_options) & 0x0E, 0);  // Monday
    ASSERT_TRUE(frames.show("pass_fail"));
    picture("en50160_pass_fail");
    ASSERT_TRUE(frames.show("limits"));
    picture("en50160_limits");
    ASSERT_TRUE(frames.show("harmonics"));
    // 25 % against a scale of 10 % (the largest limit still below it when
    // the dialog opened) is a full-height bar.
    picture("en50160_harmonic_limits");
    ASSERT_TRUE(frames.show("day"));
    EXPECT_TRUE(shows_text(45, 201, font_bold, "Monday", color_ink));
    picture("en50160_end_day");
}
