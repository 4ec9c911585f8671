/*
 * Drives the time and date setup screen and its two editors through a fake touch panel, and checks
 * the calendar's month lengths against the C library. A screen call returns only once a key ends
 * it, so the taps are queued first and the call then works through them and returns the number of
 * that key. The zone table is shared state: zones left by one call supply tap positions for the
 * next, so the order of calls matters. Results are read from the setup record, the calendar struct
 * and the zones still registered.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/records.h"
#include "display/fonts.h"
#include "display/keypad.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "firmware/spine/spine_fixture.h"
#include "screens/setup/time_date.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"

namespace {

// 2007-11-13 10:08:30 UTC, a Tuesday.
std::time_t clock_now = 1194948510;
std::time_t test_clock() { return clock_now; }

// Bit 31 marks a touch, y sits above bit 16 and x below it: press(26, 10) is 0x800A001A. Nothing
// is masked, so x must stay under 65536.
constexpr uint32_t press(uint32_t x, uint32_t y) { return 0x80000000u | (y << 16) | x; }

class TimeDate : public ::testing::Test {
 protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(panel.running());
        clock_now = 1194948510;
        set_pc_clock_source(test_clock);
        system_init();
        // Comes after the clock source is set, so that the time read is the fixed one.
        rtc_read_pc_clock();
        language_index = lang_english;
    }
    void TearDown() override {
        // The clock source and setup_block are globals that outlive the fixture, so they are put
        // back for the next test.
        set_pc_clock_source(nullptr);
        setup_block.monitoring_on = 0;
    }
    void tap(uint32_t x, uint32_t y) {
        panel.feed(press(x, y));
        panel.feed(press(x, y));
    }
    // Keys count from 1: key 3 is tapped at x = 2 * softkey_width + 26.
    void tap_softkey(uint32_t n) { tap((n - 1) * softkey_width + 26, 10); }
    // Takes the first zone with this id. When there is none, x and y keep their old values, so
    // callers must check the result.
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
    // The keypad's digit zones, from a keypad opened and cancelled.
    void learn_keypad() {
        // The keypad's own zones, as it registers them when it is drawn.
        draw_context_type context;
        init_draw_context(context_display, &context);
        draw_keypad(0, 0, 0, &context);
        // Digit d has zone id 7 + d, from 7 for 0 to 16 for 9. A failed assertion here leaves this
        // helper but not the calling test.
        for (int d = 0; d < 10; ++d) ASSERT_TRUE(zone_centre(d == 0 ? 7 : 7 + d, &digit_x[d], &digit_y[d]));
    }
    // Needs learn_keypad first, or each tap lands at (0, 0). Characters other than 0 to 9 would
    // index outside the arrays.
    void type_digits(const char* digits) {
        for (const char* p = digits; *p; ++p) tap(digit_x[*p - '0'], digit_y[*p - '0']);
    }
    // Month and day count from 0, so month 10 and day 12 mean 13 November.
    calendar_type at(uint8_t h, uint8_t m, uint8_t s, uint8_t month, uint8_t day, uint16_t year) {
        calendar_type c = {h, m, s, month, day, 0, 0};
        std::memcpy(&c.year, &year, sizeof year);
        return c;
    }
    uint16_t year_of(const calendar_type& c) {
        uint16_t y;
        std::memcpy(&y, &c.year, sizeof y);
        return y;
    }
    spine_test::run_folder folder;
    spine_test::spine_capture capture;
    fake_panel panel;
    uint32_t digit_x[10] = {}, digit_y[10] = {};
};

TEST_F(TimeDate, StylesTakeEffectOnlyOnOk) {
    system_setup_record.date_order = 0;
    system_setup_record.clock_style = 2;
    tap_softkey(3);
    tap_softkey(4);
    tap_softkey(4);
    tap_softkey(6);
    EXPECT_EQ(time_date_screen(&system_setup_record), 6);
    EXPECT_EQ(spine_test::val(system_setup_record.date_order), 0);
    EXPECT_EQ(spine_test::val(system_setup_record.clock_style), 2);

    // Starts again from 0 and 2: two taps on each key give 2 and 1, which would differ had the
    // cancelled run left its choices behind.
    tap_softkey(3);
    tap_softkey(3);
    tap_softkey(4);
    tap_softkey(4);
    tap_softkey(5);
    EXPECT_EQ(time_date_screen(&system_setup_record), 5);
    EXPECT_EQ(spine_test::val(system_setup_record.date_order), 2);
    EXPECT_EQ(spine_test::val(system_setup_record.clock_style), 1);
    const std::string png = test_output_dir() + "/time_date_24h.png";
    EXPECT_TRUE(panel.write_png(png)) << png;
}

TEST_F(TimeDate, TimeEditorWritesOnlyOnOk) {
    learn_keypad();
    calendar_type c = at(10, 8, 30, 10, 12, 2007);
    uint32_t x, y;
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_font(font_large, &context);
    tap(233 + 26, 31 + 10);  // the box's "6=Cancel"
    EXPECT_EQ(edit_time_dialog(0, &c, &context), 6);
    EXPECT_EQ(c.hour, 10);
    // The cancelled editor left its zones behind: 8 is the hour, 9 the minute, 10 the second. They
    // are read now because the whole next script must be queued before the editor opens.
    ASSERT_TRUE(zone_centre(9, &x, &y));
    uint32_t mx = x, my = y;
    ASSERT_TRUE(zone_centre(10, &x, &y));
    uint32_t sx = x, sy = y;
    ASSERT_TRUE(zone_centre(8, &x, &y));

    // 23:59:59 accepted field by field.
    tap(x, y);
    type_digits("23");
    tap(226, 65);  // the keypad's OK
    tap(mx, my);
    type_digits("59");
    tap(226, 65);  // the keypad's OK
    tap(sx, sy);
    type_digits("59");
    tap(226, 65);  // the keypad's OK
    const std::string png = test_output_dir() + "/time_editor.png";
    tap(233 + 20, 31 + 10);  // "5=OK" of the box
    EXPECT_EQ(edit_time_dialog(1, &c, &context), 5);
    EXPECT_TRUE(panel.write_png(png)) << png;
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.minute, 59);
    EXPECT_EQ(c.second, 59);
    EXPECT_EQ(c.month, 10);  // the date is not touched
}

TEST_F(TimeDate, DateEditorMonthsDaysAndFallback) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    // A year before 2003 opens on 1 January 2003; OK writes it.
    calendar_type c = at(1, 2, 3, 5, 9, 2002);
    // With 1 as the first argument the key here returns 5; with 0 the same spot is Cancel and
    // returns 6, and OK lies further left.
    tap(237 + 20, 13 + 10);
    EXPECT_EQ(edit_date_dialog(1, &c, &context), 5);
    EXPECT_EQ(c.month, 0);
    EXPECT_EQ(c.day, 0);
    EXPECT_EQ(year_of(c), 2003);
    EXPECT_EQ(c.hour, 1);  // the time is not touched

    // A month byte of 12 (one past December) is no month either.
    c = at(0, 0, 0, 12, 0, 2010);
    tap(237 + 20, 13 + 10);
    EXPECT_EQ(edit_date_dialog(1, &c, &context), 5);
    EXPECT_EQ(year_of(c), 2003);

    // November 2007 starts on a Thursday: day 1 in column 4, 30 days.
    c = at(0, 0, 0, 10, 12, 2007);
    tap(184 + 20, 13 + 10);
    EXPECT_EQ(edit_date_dialog(0, &c, &context), 5);
    uint32_t x, y;
    ASSERT_TRUE(zone_centre(7, &x, &y));
    // Columns are 24 pixels wide from x 108 with Sunday as column 0, so Thursday's centre is 108 +
    // 96 + 12 = 216.
    EXPECT_EQ(x, 108u + 24 * 4 + 12);
    EXPECT_TRUE(zone_centre(7 + 29, &x, &y));
    // Day zones run from 7, so zone 37 would be a 31st, which November lacks.
    EXPECT_FALSE(zone_centre(7 + 30, &x, &y));
    const std::string png = test_output_dir() + "/date_editor.png";
    EXPECT_TRUE(panel.write_png(png)) << png;

    // Choosing March resets the day to the 1st; then the 31st; Cancel keeps all.
    ASSERT_TRUE(zone_centre(38 + 2, &x, &y));
    tap(x, y);
    tap(184 + 20, 13 + 10);
    EXPECT_EQ(edit_date_dialog(0, &c, &context), 5);
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.day, 0);
    // Zone 37 exists now because the last call ended on March.
    ASSERT_TRUE(zone_centre(7 + 30, &x, &y));
    tap(x, y);
    tap(237 + 20, 13 + 10);
    EXPECT_EQ(edit_date_dialog(0, &c, &context), 6);
    EXPECT_EQ(c.day, 0);
}

TEST_F(TimeDate, DaysInEveryMonthFollowTheCalendar) {
    for (uint16_t year = 2003; year <= 2100; ++year) {
        for (uint8_t month = 0; month < 12; ++month) {
            std::tm t = {};
            t.tm_year = year - 1900;
            t.tm_mon = month + 1;
            // Day 0 of the following month is normalised by timegm to the last day of this one:
            // for February 2004, tm_mon 2 and day 0 give 29. December's tm_mon of 12 rolls into
            // the next year, and 2100 covers a century year without a leap day.
            t.tm_mday = 0;  // the last day of month
            std::time_t last = timegm(&t);
            std::tm back;
            gmtime_r(&last, &back);
            calendar_type c = at(0, 0, 0, month, 0, year);
            ASSERT_EQ(days_in_month(c), back.tm_mday) << year << "-" << int(month);
        }
    }
}

}  // namespace
