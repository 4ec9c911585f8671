/*
 * Queues touches on a fake panel, then calls the channel colour and display setup screens, which
 * consume them until a leaving key ends the call. Taps must therefore be fed beforehand and in the
 * order the screen meets them. Results are read from the global system_setup_record, whose values
 * carry over from one screen call to the next within a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/records.h"
#include "display/touch_keys.h"
#include "firmware/spine/spine_fixture.h"
#include "screens/setup/instrument_settings.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"

namespace {

std::time_t fixed_clock() { return 1194948510; }
// Packs a touch into one word: bit 31 set, y from bit 16 up, x in the low half. press(26, 10)
// gives 0x800A001A.
constexpr uint32_t press(uint32_t x, uint32_t y) { return 0x80000000u | (y << 16) | x; }

class DisplayPrefs : public ::testing::Test {
 protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(panel.running());
        // Set ahead of system_init and rtc_read_pc_clock, so the clock they could read is already
        // the fixed one.
        set_pc_clock_source(fixed_clock);
        system_init();
        rtc_read_pc_clock();
        language_index = lang_english;
    }
    void TearDown() override { set_pc_clock_source(nullptr); }
    void tap(uint32_t x, uint32_t y) {
        panel.feed(press(x, y));
        panel.feed(press(x, y));
    }
    void tap_softkey(uint32_t n) { tap((n - 1) * softkey_width + 26, 10); }
    // Reads colour n from the record's raw bytes, two per colour from offset 0x32, so colour 5
    // sits at 0x3C. Moving fields in the record breaks this.
    uint16_t color(int n) {
        uint16_t c;
        std::memcpy(&c, reinterpret_cast<const uint8_t*>(&system_setup_record) + 0x32 + 2 * n, sizeof c);
        return c;
    }
    spine_test::run_folder folder;
    spine_test::spine_capture capture;
    fake_panel panel;
};

TEST_F(DisplayPrefs, ChannelColorsPickerDefaultAndCancel) {
    const uint16_t before_ib = color(5);
    // IB (id 12, second row of the current column) to the first swatch
    // (palette 4), then another swatch and back: OK stores the last one.
    tap(126 + 30, 132 + 12);
    tap(42 + 10, 159 + 10);        // swatch 0: 4
    // Replaces the 4 picked just before, so OK stores 84.
    tap(42 + 36 + 10, 159 + 10);   // swatch 1: 84
    tap(198 + 26, 14 + 10);        // the picker's OK
    tap_softkey(5);
    channel_colors_screen();
    EXPECT_EQ(color(5), 84);
    EXPECT_NE(before_ib, 84);

    // The event marker from the last row's swatch 6 (14); picker Cancel
    // keeps it, OK stores it.
    tap(250 + 30, 52 + 12);
    tap(42 + 6 * 36 + 10, 159 - 3 * 36 + 10);
    const std::string png = test_output_dir() + "/color_picker.png";
    tap(251 + 26, 14 + 10);  // Cancel
    tap(250 + 30, 52 + 12);
    tap(42 + 6 * 36 + 10, 159 - 3 * 36 + 10);
    tap(198 + 26, 14 + 10);
    tap_softkey(5);
    channel_colors_screen();
    EXPECT_EQ(spine_test::val(system_setup_record.event_marker_color), 14);

    // "1=Default" then Cancel changes nothing; then OK restores defaults.
    tap_softkey(1);
    tap_softkey(6);
    channel_colors_screen();
    EXPECT_EQ(color(5), 84);
    tap_softkey(1);
    tap_softkey(5);
    channel_colors_screen();
    const uint16_t defaults[11] = {26, 146, 46, 88, 18, 137, 40, 14, 26, 146, 46};
    for (int n = 0; n < 11; ++n) EXPECT_EQ(color(n), defaults[n]) << n;
    EXPECT_EQ(spine_test::val(system_setup_record.event_marker_color), 14);
    EXPECT_TRUE(panel.write_png(test_output_dir() + "/channel_colors.png"));
}

TEST_F(DisplayPrefs, BacklightCyclesAndIsStoredOnLeaving) {
    // The record is not reset between passes, so each single tap steps on from the value stored
    // last: 15 to 0xBABE, then 1, then 2. Key 6 stores here; it does not cancel.
    system_setup_record.backlight = 15;
    const uint16_t expected[] = {0xBABE, 1, 2};
    for (uint16_t want : expected) {
        // Backlight item: key 8 (the first item's button).
        tap(12 + 12, 236 - 40 + 12);
        tap_softkey(6);
        EXPECT_EQ(display_setup_menu(&system_setup_record), 6);
        EXPECT_EQ(spine_test::val(system_setup_record.backlight), want);
    }
    EXPECT_TRUE(panel.write_png(test_output_dir() + "/display_setup.png"));
}

}  // namespace
