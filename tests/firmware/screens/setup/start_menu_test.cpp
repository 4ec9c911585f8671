#include <gtest/gtest.h>

#include <cstring>

#include "display/text.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/setup/setup_screens.h"
#include "screens/setup/setup_summary.h"
#include "setup_fixture.h"
#include "spine/home_draw.h"
#include "storage/card_info.h"

using namespace setup_test;
using spine_test::val;

namespace {

std::string& captured() {
    static std::string s;
    return s;
}
uint16_t capture_char(uint16_t ch) {
    captured().push_back(char(ch));
    return ch;
}
void no_op() {}

std::string printed(void (*print)(draw_context_type*)) {
    static const dump_sink_type sink = {no_op, no_op, capture_char};
    const dump_sink_type* previous_sink = set_dump_sink(&sink);
    captured().clear();
    draw_context_type dump;
    init_draw_context(context_html_dump, &dump);
    print(&dump);
    close_draw_context(&dump);
    set_dump_sink(previous_sink);
    return captured();
}

class StartMenu : public SetupScreens {};

}  // namespace

TEST_F(StartMenu, StartNowFromHomeThenStopFromTheControlMenu) {
    setup_block.start_menu_word = 1;  // a setup was completed before
    keys({10, 8});  // 3 Monitor same circuit., 1 Start Now!
    // The home screen's START/SETUP key (6) opens the Start Menu.
    home_loop_state state{255, 0};
    home_outer_pass(&state);
    home_dispatch(6, &state);
    picture("monitoring_menu");
    wait_key();
    EXPECT_EQ(val(setup_block.start_now), 0);  // taken by the key waits of the home redraw
    EXPECT_EQ(val(setup_block.monitoring_on), 1);
    EXPECT_EQ(val(setup_block.stop_time), no_time);
    EXPECT_EQ(val(run_state.start_menu_variant), 0);

    // The home status shows the run.
    home_outer_pass(&state);
    home_inner_step(&state);
    picture("home_monitoring");

    // Stop Now only asks; the next key wait stops.
    keys({8});
    EXPECT_EQ(monitoring_control_menu(), 8);
    EXPECT_EQ(val(setup_block.user_forced_off), 1);
    EXPECT_EQ(val(setup_block.monitoring_on), 1);
    wait_key();
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
}

TEST_F(StartMenu, StartNowRequestIsSetByTheMonitoringMenu) {
    setup_block.start_time = 123;
    keys({8});
    EXPECT_EQ(monitoring_menu(), 8);
    EXPECT_EQ(val(setup_block.start_now), 1);
    EXPECT_EQ(val(setup_block.user_forced_off), 0);
    EXPECT_EQ(val(setup_block.start_time), no_time);
    EXPECT_EQ(val(setup_block.repeat_kind), 0);
}

TEST_F(StartMenu, ExitDisarmsAnEarlierSchedule) {
    setup_block.start_time = 1000;
    setup_block.stop_time = 2000;
    setup_block.repeat_kind = 1;
    keys({6});
    EXPECT_EQ(monitoring_menu(), 6);
    EXPECT_EQ(val(setup_block.start_time), no_time);
    EXPECT_EQ(val(setup_block.stop_time), no_time);
    EXPECT_EQ(val(setup_block.repeat_kind), 0);
}

TEST_F(StartMenu, PreviousSetupNotFoundStaysInTheMenu) {
    setup_block.start_menu_word = 0;
    run_state.start_menu_variant = 0;
    keys({10, 5, 6});  // the message's OK, then Exit
    EXPECT_EQ(start_menu(), 6);
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
}

TEST_F(StartMenu, CancelledRoadRestoresTheCopyTakenOnEntry) {
    // The stand-in roads cancel at once; whatever they changed goes back.
    working_state_type before;
    save_working_state(&before);
    // The automatic setup finds no signal on the start-up inputs.
    keys({8, 5, 9, 6, 6});  // automatic setup and its message, wizard and its Cancel, Exit
    EXPECT_EQ(start_menu(), 6);
    working_state_type after;
    save_working_state(&after);
    // Every cycle stamps its time, whatever menu is open.
    before.setup.last_cycle_time = after.setup.last_cycle_time;
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(StartMenu, AbortAnswersNoThenYes) {
    // A run started the normal way.
    setup_block.start_now = 1;
    wait_key();
    ASSERT_EQ(val(setup_block.monitoring_on), 1);
    setup_block.last_record_index = 40;
    setup_block.cycles_saved = 3;
    setup_block.events_saved = 2;
    setup_block.journal_counters[4] = 7;
    keys({9, 6});  // Abort., NO
    EXPECT_EQ(monitoring_control_menu(), 9);
    EXPECT_EQ(val(setup_block.last_record_index), 40u);
    EXPECT_EQ(val(setup_block.monitoring_on), 1);

    keys({9, 5});  // Abort., Yes
    EXPECT_EQ(monitoring_control_menu(), 9);
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
    EXPECT_EQ(val(setup_block.recording_done), 1);
    EXPECT_EQ(val(setup_block.last_record_index), 0u);
    EXPECT_EQ(val(setup_block.cycles_saved), 0u);
    EXPECT_EQ(val(setup_block.events_saved), 0u);
    EXPECT_EQ(val(setup_block.journal_counters[4]), 0u);
}

TEST_F(StartMenu, StartEndScheduleProposesTheNextHour) {
    // 10:00:00 and 10:00:01 both propose 11:00:00.
    for (std::time_t now : {std::time_t(1194948000), std::time_t(1194948001)}) {
        set_clock(now);
        uint32_t expected = current_time_seconds() - (current_time_seconds() % 3600) + 3600;
        keys({5});
        EXPECT_EQ(start_end_schedule_screen(), 5);
        EXPECT_EQ(val(setup_block.start_time), expected);
        EXPECT_EQ(val(setup_block.stop_time), expected + 604800u);
    }
    picture("start_end_schedule");
}

TEST_F(StartMenu, IntervalSchedules) {
    struct row {
        int key;
        uint32_t period;
    };
    const row rows[] = {{10, 86400}, {11, 604800}, {12, 1209600}};
    for (const row& r : rows) {
        setup_block.repeat_kind = 0;
        keys({r.key, 5});
        EXPECT_EQ(interval_schedule_screen(), 5);
        EXPECT_EQ(val(setup_block.repeat_kind), 1);
        EXPECT_EQ(val(setup_block.stop_time) - val(setup_block.start_time), r.period);
        EXPECT_EQ(val(setup_block.start_time) % 3600, 0u);
    }
    picture("interval_schedule");
}

TEST_F(StartMenu, AcceptedScheduleClearsTheCountersAndLeavesTheMenu) {
    setup_block.events_saved = 5;
    setup_block.cycles_saved = 6;
    setup_block.journal_counters[0] = 9;
    keys({9, 8, 5});  // 2 Monitor using Start and End times., Start & End time, OK
    EXPECT_EQ(monitoring_menu(), 6);
    EXPECT_NE(val(setup_block.start_time), no_time);
    EXPECT_EQ(val(setup_block.events_saved), 0u);
    EXPECT_EQ(val(setup_block.cycles_saved), 0u);
    EXPECT_EQ(val(setup_block.journal_counters[0]), 0u);
}

TEST_F(StartMenu, SummaryReport) {
    std::string text = printed(print_setup_summary);
    const std::string sep(44, '=');
    EXPECT_EQ(text.compare(0, 44, sep), 0);
    EXPECT_NE(text.find("\nVersion:\t3V 2.7.0"), std::string::npos) << text;
    EXPECT_NE(text.find("\nInstrument S/N:\t3QT9_SIM0000"), std::string::npos);
    EXPECT_NE(text.find("\nCircuit Type:\t3"), std::string::npos);
    EXPECT_NE(text.find("\n\bTrigger\t2Saved Waveforms\b"), std::string::npos);
    // A site name is shown as typed: the screen is no HTML.
    std::strcpy(setup_block.site_name, "Bay <2> & \"East\"");
    text = printed(print_setup_summary);
    EXPECT_NE(text.find("\nSite Name:\t3Bay <2> & \"East\""), std::string::npos) << text;

    setup_block.currents_enabled = 0;
    text = printed(print_setup_summary);
    EXPECT_NE(text.find("\n\bCurrent Probes:\b Not Used"), std::string::npos);

    // Delta: the voltage transient columns are the line-to-line channels.
    setup_block.circuit_type = 2;
    text = printed(print_setup_summary);
    EXPECT_NE(text.find("\n\bTransient Limits\t3VAB\t4VBC\t5VCA\t6VD\t7\b"), std::string::npos) << text;

    // Out-of-range words of a loaded file print neutral texts.
    setup_block.circuit_type = 99;
    setup_block.tracking_mode = 9;
    setup_block.sync_channel = 200;
    text = printed(print_setup_summary);
    EXPECT_NE(text.find("\nCircuit Type:\t3?"), std::string::npos);

    // The scrolling screen itself.
    setup_block.circuit_type = 3;
    softkey(6);
    setup_summary_screen();
    picture("summary");
}
