/*
 * Drives the journal interval dialogs from the monitoring menu and checks what they leave in
 * setup_block. Each test sets starting intervals, sends one dialog's keys through through_menus,
 * and reads back the interval, the enabled word and any linked setting. Several calls in one test
 * build on each other, because setup_block keeps its values between them. The last test checks the
 * unit split on its own, without the menus.
 */
#include <gtest/gtest.h>

#include "display/fonts.h"
#include "screen_text.h"
#include "screens/setup/journal_intervals.h"
#include "screens/setup/monitoring_menu.h"
#include "setup_fixture.h"

using namespace setup_test;
using spine_test::val;

namespace {

class JournalIntervals : public SetupScreens {
 protected:
    void SetUp() override {
        SetupScreens::SetUp();
        setup_block.monitoring_mode = 0;
        // All ten journals start at 600 s and disabled, so a changed interval or an enabled word
        // of 1 comes from the dialog under test.
        for (int i = 0; i < 10; ++i) {
            setup_block.journal_intervals[i] = 600;
            setup_block.journal_enabled[i] = 0;
        }
        setup_block.capture_setup.snapshot_interval = 0;
    }
    // Monitoring menu, "3 Modify Trigger Parameters and Intervals.", "6 Journal
    // Interval", then the given keys, "5=Finish", "6=Exit", "6=Exit".
    void through_menus(std::initializer_list<int> dialog_keys) {
        // keys appends to the script, so the way in, the dialog's keys and the way out have to be
        // queued in this order before monitoring_menu runs.
        keys({10, 13});
        keys(dialog_keys);
        keys({5, 6, 6});
        EXPECT_EQ(monitoring_menu(), 6);
    }
};

}  // namespace

TEST_F(JournalIntervals, PowerValuesStepPastAnHourToOneSecondAndSetAllThree) {
    frame_catcher frames;
    frames.want("power", [] { return has_zone(8) && has_zone(9) && !has_zone(10); });
    // The first 8 opens the power dialog; the other four step the interval. Key 9 then switches
    // the snapshot on and 5 accepts.
    through_menus({8, 8, 8, 8, 8, 9, 5});  // 600 -> 900 -> 3600 -> 1 -> 10, snapshot on
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(val(setup_block.journal_intervals[i]), 10) << i;
        EXPECT_EQ(val(setup_block.journal_enabled[i]), 1) << i;
    }
    // The snapshot has no length of its own: switched on, it takes the power interval of 10 s.
    EXPECT_EQ(val(setup_block.capture_setup.snapshot_interval), 10);
    ASSERT_TRUE(frames.show("power"));
    EXPECT_TRUE(shows_text(266, 159, font_bold, "10 SECS", color_ink));
    EXPECT_TRUE(shows_text(266, 123, font_bold, "ON", color_ink));
    picture("journal_interval_power");

    // Cancel stores nothing but the copies and the snapshot still follow [0].
    setup_block.journal_intervals[1] = 77;
    through_menus({8, 8, 9, 6});
    EXPECT_EQ(val(setup_block.journal_intervals[0]), 10);
    EXPECT_EQ(val(setup_block.journal_intervals[1]), 10);
    EXPECT_EQ(val(setup_block.capture_setup.snapshot_interval), 10);
}

TEST_F(JournalIntervals, DemandShowsTheWholeIntervalAndTurnsOffOnlyPast900) {
    setup_block.journal_intervals[4] = 900;
    setup_block.demand_subintervals = 6;
    frame_catcher frames;
    frames.want("demand", [] { return has_zone(8) && has_zone(9) && !has_zone(10); });
    through_menus({9, 5});
    ASSERT_TRUE(frames.show("demand"));
    // 900 s times 6 subintervals is 5400 s. The display uses whole units of the largest size that
    // fits, so 1.5 hours reads as 1 HRS.
    EXPECT_TRUE(shows_text(48, 159, font_bold, "Demand Interval = 1 HRS", color_dark_grey));
    EXPECT_TRUE(shows_text(266, 123, font_bold, "15 MINS", color_ink));
    picture("journal_interval_demand");

    through_menus({9, 8, 5});  // past 900: both off
    EXPECT_EQ(val(setup_block.journal_intervals[4]), 0);
    EXPECT_EQ(val(setup_block.demand_subintervals), 0);
    // Key 9 opens the dialog, and the second 9 steps the count from 0 to 1. A count without a
    // length would be no interval, so the length becomes 1 s.
    through_menus({9, 9, 5});  // the count switched on brings a 1 s length
    EXPECT_EQ(val(setup_block.journal_intervals[4]), 1);
    EXPECT_EQ(val(setup_block.demand_subintervals), 1);
    EXPECT_EQ(val(setup_block.journal_enabled[4]), 1);
}

TEST_F(JournalIntervals, HarmonicsPastAnHourAreOffAndKeepTheirEnabledWord) {
    setup_block.journal_intervals[3] = 3600;
    setup_block.journal_enabled[3] = 0;
    // 3600 s is the last choice, so one step gives 0, which is off, and the enabled word stays 0.
    through_menus({10, 8, 5});
    EXPECT_EQ(val(setup_block.journal_intervals[3]), 0);
    EXPECT_EQ(val(setup_block.journal_enabled[3]), 0);
    // From 0 two steps lead over 1 to 10 s, and storing a nonzero interval sets the enabled word.
    through_menus({10, 8, 8, 5});
    EXPECT_EQ(val(setup_block.journal_intervals[3]), 10);
    EXPECT_EQ(val(setup_block.journal_enabled[3]), 1);
}

// A long-term flicker interval needs a short-term one to be built from.
TEST_F(JournalIntervals, FlickerNeverStoresPltWithoutPst) {
    setup_block.journal_intervals[7] = 0;
    setup_block.journal_intervals[8] = 7200;
    frame_catcher frames;
    frames.want("flicker", [] { return has_zone(8) && has_zone(9) && !has_zone(10); });
    // OK without any step is enough: the short-term interval [7] is raised from 0 to 1 because the
    // long-term one [8] is set.
    through_menus({11, 5});
    EXPECT_EQ(val(setup_block.journal_intervals[7]), 1);
    EXPECT_EQ(val(setup_block.journal_intervals[8]), 7200);
    ASSERT_TRUE(frames.show("flicker"));
    EXPECT_TRUE(shows_text(266, 123, font_bold, "2 HRS", color_ink));
    picture("journal_interval_flicker");

    // Past 8 hours both go to their first nonzero choice.
    setup_block.journal_intervals[7] = 900;
    setup_block.journal_intervals[8] = 28800;
    // 28800 s is 8 hours, the last choice for [8], so one press of 9 wraps it to 3600 and takes
    // [7] from 900 to 1.
    through_menus({11, 9, 5});
    EXPECT_EQ(val(setup_block.journal_intervals[7]), 1);
    EXPECT_EQ(val(setup_block.journal_intervals[8]), 3600);
}

TEST(SplitIntervalUnits, Table) {
    struct row {
        uint16_t in, value, unit;
    };
    // Units are 0 for hours, 1 for minutes and 2 for seconds, and the remainder is dropped: 3599 /
    // 60 gives 59 minutes. Values on both sides of 3600 and 60 pin the borders, and 0 stays in
    // seconds.
    for (row r : {row{5400, 1, 0}, row{3600, 1, 0}, row{3599, 59, 1}, row{60, 1, 1}, row{59, 59, 2}, row{0, 0, 2}}) {
        // Starts at 9, which is no unit, so the result must have been written by the call.
        uint16_t v = r.in, u = 9;
        split_interval_units(&v, &u);
        EXPECT_EQ(v, r.value) << r.in;
        EXPECT_EQ(u, r.unit) << r.in;
    }
}
