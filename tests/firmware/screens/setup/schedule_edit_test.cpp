#include <gtest/gtest.h>

#include "base/date_time.h"
#include "base/key_wait.h"
#include "screen_text.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/setup/setup_wizard.h"
#include "setup_fixture.h"

using namespace setup_test;
using spine_test::val;

namespace {

class ScheduleEdit : public SetupScreens {};

uint32_t local_seconds(int year, int month, int day, int hour) {
    calendar_type c{};
    c.year = uint16_t(year);
    c.month = uint8_t(month - 1);
    c.day = uint8_t(day - 1);
    c.hour = uint8_t(hour);
    return calendar_to_seconds(c);
}

}  // namespace

// The clock reads Tuesday 2007-11-13 10:00. Through the Monitoring menu the
// user moves the proposed start to the 15th at 14:00 and the end to the
// 16th at 09:00 with the date and time editors; the run then starts at that
// moment and not before.
TEST_F(ScheduleEdit, EditedStartAndEndTimesArmATimedStart) {
    keys({9, 8,          // 2 Monitor using Start and End times., Start & End time
          8, 7 + 14, 5,  // start date: the 15th, OK
          9, 8, 8, 11, 5, 5,  // start time: hour field, keypad "1" "4", OK, OK
          10, 7 + 15, 5,      // end date: the 16th
          11, 8, 16, 5, 5,    // end time: hour "9"
          5});                // the schedule's OK
    EXPECT_EQ(monitoring_menu(), 6);
    const uint32_t start = local_seconds(2007, 11, 15, 14);
    const uint32_t stop = local_seconds(2007, 11, 16, 9);
    EXPECT_EQ(val(setup_block.start_time), start);
    EXPECT_EQ(val(setup_block.stop_time), stop);

    set_clock(std::time_t(1194948000) + (start - current_time_seconds()) - 1);
    wait_key();
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
    set_clock(clock_now() + 1);
    wait_key();
    EXPECT_EQ(val(setup_block.monitoring_on), 1);
    picture("schedule_armed");
}

// Every item of the trigger-parameters menu opens its screen, and each
// screen's Cancel or Exit comes back to the menu.
TEST_F(ScheduleEdit, TriggerMenuReachesEveryItem) {
    instrument_identity.instrument_type = 2;
    setup_block.monitoring_mode = 0;
    setup_block.currents_enabled = 1;
    struct row {
        int item;
        const char* screen;
        bool (*shown)();
    };
    const row rows[] = {
        {8, "transients", [] { return has_zone(57) && has_zone(60) && !has_zone(10); }},
        {9, "rms variation", [] { return has_zone(57) && has_zone(16) && has_zone(10) && has_zone(60); }},
        {10, "capture", [] { return has_zone(17) && has_zone(8) && has_zone(11) && !has_zone(60); }},
        {11, "characterizer", [] { return has_zone(7) && has_zone(9) && !has_zone(10) && !has_zone(16); }},
        {12, "journal limits", [] { return has_zone(1) && has_zone(5) && has_zone(14) && !has_zone(16); }},
        {13, "journal intervals", [] { return has_zone(5) && has_zone(11) && !has_zone(12); }},
        {14, "site name", [] { return touch_zone_table.count > 30; }},  // the keyboard
        {15, "scale factors", [] { return has_zone(5) && has_zone(7) && has_zone(14) && !has_zone(15); }},
        {16, "current probes", [] { return !has_zone(16) && !has_zone(12); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.screen);
        frame_catcher frames;
        frames.want(r.screen, r.shown);
        keys({10, r.item, 6, 6, 6});
        EXPECT_EQ(monitoring_menu(), 6);
        EXPECT_TRUE(frames.show(r.screen));
    }
}

// The wizard's advanced options open the same screens.
TEST_F(ScheduleEdit, AdvancedOptionsReachTheTriggerAndJournalScreens) {
    instrument_identity.instrument_type = 2;
    setup_block.monitoring_mode = 0;
    setup_block.currents_enabled = 1;
    struct row {
        int item;
        const char* screen;
        bool (*shown)();
    };
    const row rows[] = {
        {8, "transients", [] { return has_zone(57) && has_zone(60) && !has_zone(10); }},
        {10, "rms variation", [] { return has_zone(57) && has_zone(16) && has_zone(10) && has_zone(60); }},
        {11, "journal limits", [] { return has_zone(1) && has_zone(5) && has_zone(14) && !has_zone(16); }},
        {12, "capture", [] { return has_zone(17) && has_zone(8) && has_zone(11) && !has_zone(60); }},
        {13, "journal intervals", [] { return has_zone(5) && has_zone(11) && !has_zone(12); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.screen);
        frame_catcher frames;
        frames.want(r.screen, r.shown);
        keys({r.item, 6, 6});
        EXPECT_EQ(advanced_options_page(), 6);
        EXPECT_TRUE(frames.show(r.screen));
    }
}

// A schedule may not end past the calendar's last day, 2100-12-31.
TEST_F(ScheduleEdit, ScheduleEndingAfter2100IsRefused) {
    keys({9, 8,                          // Start & End time
          8, 1, 9, 8, 7, 7, 5, 49, 37, 5,  // start date: year "2100", December, the 31st
          5, 5,                          // OK: "Invalid Entry!", its OK
          6, 6});                        // Cancel, Exit
    EXPECT_EQ(monitoring_menu(), 6);
    EXPECT_EQ(val(setup_block.start_time), no_time);
    EXPECT_EQ(val(setup_block.stop_time), no_time);
}
