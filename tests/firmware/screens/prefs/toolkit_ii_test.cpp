// Toolkit pieces of the preference screens: the keyboard's frames and its
// mask for secrets, menu titles measured as drawn, the resume password
// that guards itself, and the flash test's locations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/keyboard.h"
#include "display/widgets.h"
#include "prefs_fixture.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/password_digest.h"
#include "screens/setup/service_screens.h"
#include "screens/setup/setup_screens.h"

using namespace prefs_test;
using spine_test::val;

namespace {

class ToolkitII : public PrefsScreens {};

TEST_F(ToolkitII, IdleKeyboardSendsNoFrames) {
    char text[keyboard_text_bytes] = "abc";
    const int images = panel.image_messages();
    const uint64_t polls = panel.polls();
    keys({-4000, 6});
    EXPECT_EQ(keyboard_entry("Idle", text), 6);
    ASSERT_EQ(shots().images.size(), 1u);
    EXPECT_GE(shots().polls[0] - polls, 2000u);
    EXPECT_LE(shots().images[0] - images, 1);  // the keyboard's own first frame
    EXPECT_STREQ(text, "abc");
}

TEST_F(ToolkitII, KeysThatChangeNothingSendNoFrame) {
    char text[keyboard_text_bytes] = "";
    // Backspace on an empty text changes nothing; a letter does.
    keys({17, -50, 28, -50, 6});
    keyboard_entry("Keys", text);
    ASSERT_EQ(shots().images.size(), 3u);
    // A press shows its look (and takes it back) either way; only the
    // letter adds the keyboard's new frame.
    const int backspace = shots().images[1] - shots().images[0];
    const int letter = shots().images[2] - shots().images[1];
    EXPECT_EQ(letter, backspace + 1);
    EXPECT_TRUE(shows(2, "a_"));
}

TEST_F(ToolkitII, SecretEntryShowsMaskCharactersOnly) {
    char text[keyboard_text_bytes] = "";
    keys({1, 28, 1, 41, 5});  // CAPS, A, CAPS off, b, OK
    EXPECT_EQ(keyboard_entry_secret("Secret", text), 5);
    EXPECT_STREQ(text, "Ab");
    EXPECT_TRUE(shows(4, "**_"));
    EXPECT_FALSE(shows(4, "Ab_"));
    EXPECT_FALSE(shows(2, "A_"));
    EXPECT_TRUE(shows(2, "*_"));
    shot_picture(4, "secret_keyboard");
}

// Each menu's title tab ends after the title's last letter: the text is
// whole on screen and the tab's grey continues past it.
TEST_F(ToolkitII, MenuTitlesAreMeasuredInTheFontTheyAreDrawnIn) {
    const char* const titles[] = {
        "\bInstrument Settings\b Setup Menu",
        "Display Setup Menu",
        "Set Threshold Beeper",
        "Communications Settings",
        "\bDiag Menu\b",
        "\bHTML DB Dump to Card Menu\b",
        "\bCalibration Menu\b",
        "\bLanguage Selection\b",
    };
    for (const char* title : titles) {
        draw_context_type context;
        init_draw_context(context_display, &context);
        clear_display(&context);
        draw_menu((std::string(title) + "|1 Item").c_str());
        EXPECT_TRUE(screen_text::shows(title, font_regular)) << title;
        // The last column of the title's ink, found on a scratch drawing.
        const screen_text::ink_pattern p = screen_text::pattern_of(title, font_regular);
        const uint32_t last_x = 13 + uint32_t(p.w);
        EXPECT_EQ(lcd_frame_buffer[233 * lcd_width + last_x + 1], color_dark_grey) << title;
        if (std::strstr(title, "Instrument")) picture("menu_title");
    }
}

TEST_F(ToolkitII, ResumePasswordIsAskedBeforeItIsSwitchedOff) {
    system_setup_record.resume_lock_on = 0;
    // Display Preferences, Password Protect, Yes, "Ab" then "ab".
    keys({10, 10, 5, 1, 28, 1, 41, 5, 28, 41, 5, 6, 6});
    instrument_settings_menu();
    ASSERT_EQ(val(system_setup_record.resume_lock_on), 1);
    uint8_t digest[password_digest_bytes];
    std::memcpy(digest, system_setup_record.resume_password_digest, sizeof digest);
    EXPECT_EQ(password_matches("ab", digest), 1);

    // A wrong current password leaves the protection as it was.
    keys({10, 10, 38, 5, 5, 6, 6});
    instrument_settings_menu();
    EXPECT_TRUE(shows(15, "Please enter password:"));
    EXPECT_TRUE(shows(16, "*_"));
    EXPECT_FALSE(shows(16, "x_"));
    EXPECT_TRUE(shows(17, "Invalid Password!"));
    EXPECT_EQ(val(system_setup_record.resume_lock_on), 1);
    // Cancelling the current-password entry changes nothing either.
    keys({10, 10, 6, 6, 6});
    instrument_settings_menu();
    EXPECT_EQ(val(system_setup_record.resume_lock_on), 1);

    // The right one (any case) gives the question; "6=NO" switches it off.
    keys({10, 10, 1, 28, 41, 1, 5, 6, 6, 6});
    instrument_settings_menu();
    EXPECT_TRUE(shows(32, "On resume, password"));
    shot_picture(32, "password_question");
    EXPECT_EQ(val(system_setup_record.resume_lock_on), 0);
    EXPECT_EQ(std::memcmp(digest, system_setup_record.resume_password_digest, sizeof digest), 0);
}

TEST_F(ToolkitII, FlashTestShowsTableOffsetsNotAddresses) {
    // From the Diag menu: Calibration, Memory Tests, the flash test.
    keys({57, 58, 12, 15, 9, 5, 6, 6, 6, 6, 6});
    instrument_settings_menu();
    EXPECT_TRUE(shows(6, "Testing section 6 at: 0x000000c8", font_regular));  // after the 200-byte block 0
    shot_picture(6, "flash_test");
    EXPECT_TRUE(shows(4, "Destructive FLASH Test"));
    shot_picture(4, "memory_tests");
}

}  // namespace
