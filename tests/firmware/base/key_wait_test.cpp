/*
 * Exercises the firmware's waiting loop and what hangs on it: control_monitoring, which starts and
 * stops recording from the schedule in setup_block; wait_key, which runs the background work, that
 * schedule check and the touch poll in a fixed order; and the home screen's passes, key filter and
 * dispatch. These parts share global state such as setup_block, rtc_calendar and monitoring_guard,
 * so the tests reset what they depend on. Time is set by writing the calendar, and touches come
 * from a fake panel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/dialogs.h"
#include "display/touch_keys.h"
#include "firmware/spine/spine_fixture.h"
#include "link/vantor.h"
#include "measure/dsp_program.h"
#include "measure/interval.h"
#include "screens/background_service.h"
#include "spine/startup.h"
#include "storage/card_info.h"
#include "support/fake_panel.h"

using spine_test::val;

using spine_test::appear_in_order;
using spine_test::console_text;
using spine_test::steps;

namespace {

constexpr uint32_t T = 248227200;  // 2007-11-13 00:00:00

// Writes the calendar directly, without the computer's clock, so a test can place the present at
// an exact second on either side of a limit.
void set_now(uint32_t seconds) { seconds_to_calendar(seconds, &rtc_calendar); }

// Each test starts with an empty setup, no schedule and a usable card, then sets only the fields
// it is about.
class ControlMonitoring : public ::testing::Test {
 protected:
    void SetUp() override {
        std::memset(&setup_block, 0, sizeof setup_block);
        // Zero would be a real time, the start of 2000, so an absent schedule has to be written as
        // no_time after the memset.
        setup_block.start_time = no_time;
        setup_block.stop_time = no_time;
        // A guard left at 1 would make every control_monitoring call return without doing
        // anything.
        monitoring_guard = 0;
        card_info_default();  // a present, usable card
    }
    void TearDown() override { std::memset(&rtc_calendar, 0, sizeof rtc_calendar); }
    spine_test::spine_capture capture;
};

}  // namespace

TEST_F(ControlMonitoring, IdleWithoutSchedule) {
    set_now(T);
    control_monitoring();
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
    EXPECT_EQ(val(setup_block.recording_done), 0);
    EXPECT_TRUE(console_text().empty());
}

TEST_F(ControlMonitoring, TimedStartAtTheStartTime) {
    setup_block.start_time = T;
    setup_block.stop_time = T + 100;
    // The counters and warnings get leftovers that are not zero, so that the checks after the
    // start prove that the start itself clears them.
    setup_block.cycles_saved = 7;
    setup_block.events_saved = 8;
    setup_block.last_record_index = 9;
    setup_block.recording_start.seconds = 10;
    setup_block.card_write_retries = 3;
    setup_block.card_overrun_warning = 1;
    for (int c = 0; c < 10; ++c) setup_block.journal_counters[c] = 5;

    // One second early nothing may happen; the start time itself already counts as inside the
    // window.
    set_now(T - 1);
    control_monitoring();
    EXPECT_EQ(val(setup_block.monitoring_on), 0);

    set_now(T);
    control_monitoring();
    EXPECT_EQ(val(setup_block.monitoring_on), 1);
    // The start message has to come before the setup is sent to the signal processor.
    EXPECT_TRUE(appear_in_order(console_text(), {"\nStart Monitoring! ", " setups_to_dsp: 512 "}));
    EXPECT_EQ(val(setup_block.cycles_saved), 0u);
    EXPECT_EQ(val(setup_block.events_saved), 0u);
    EXPECT_EQ(val(setup_block.last_record_index), 0u);
    EXPECT_EQ(val(setup_block.recording_start.seconds), 0u);
    EXPECT_EQ(val(setup_block.card_write_retries), 0);
    EXPECT_EQ(val(setup_block.card_overrun_warning), 0);
    for (int c = 0; c < 10; ++c) EXPECT_EQ(val(setup_block.journal_counters[c]), 0u);
    // The guard is released on the way out; otherwise the next check would be taken for a nested
    // one.
    EXPECT_EQ(monitoring_guard, 0);
}

// The window includes its start but not its stop, so T + 100 is too late. In the second part T +
// 50 lies inside the window, and recording_done alone prevents the start.
TEST_F(ControlMonitoring, NoStartAtOrAfterTheStopTimeOrWhenDone) {
    setup_block.start_time = T;
    setup_block.stop_time = T + 100;
    set_now(T + 100);
    control_monitoring();
    EXPECT_EQ(val(setup_block.monitoring_on), 0);

    setup_block.recording_done = 1;
    set_now(T + 50);
    control_monitoring();
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
}

TEST_F(ControlMonitoring, TimedStopWithoutRepeat) {
    setup_block.monitoring_on = 1;
    setup_block.start_time = T;
    setup_block.stop_time = T + 100;
    set_now(T + 99);
    control_monitoring();
    EXPECT_EQ(val(setup_block.monitoring_on), 1);
    set_now(T + 100);
    control_monitoring();
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
    EXPECT_EQ(val(setup_block.recording_done), 1);
    // Without a repeat the schedule stays as it was, and recording_done keeps it from starting
    // again.
    EXPECT_EQ(val(setup_block.start_time), T);
    EXPECT_EQ(val(setup_block.stop_time), T + 100);
    EXPECT_TRUE(appear_in_order(console_text(), {"\nStop Monitoring ", " setups_to_dsp: 2304 "}));
    EXPECT_EQ(console_text().find("Start Monitoring"), std::string::npos);
}

TEST_F(ControlMonitoring, TimedStopWithRepeatRearmsAnEqualWindow) {
    setup_block.monitoring_on = 1;
    setup_block.repeat_kind = 1;
    setup_block.start_time = T;
    setup_block.stop_time = T + 100;
    set_now(T + 100);
    control_monitoring();
    // The new window begins at the old stop and keeps the old length: stop - start is 100, which
    // gives T + 100 to T + 200.
    EXPECT_EQ(val(setup_block.start_time), T + 100);
    EXPECT_EQ(val(setup_block.stop_time), T + 200);
    // The next window has begun, so the same check starts it.
    EXPECT_EQ(val(setup_block.recording_done), 0);
    EXPECT_EQ(val(setup_block.monitoring_on), 1);
    EXPECT_TRUE(appear_in_order(console_text(), {"\nStop Monitoring ", "\nStart Monitoring! "}));
}

TEST_F(ControlMonitoring, MissedRepeatWindowsAreSkippedWhole) {
    setup_block.monitoring_on = 1;
    setup_block.repeat_kind = 1;
    setup_block.start_time = T;
    setup_block.stop_time = T + 100;
    struct row {
        uint32_t now, start, stop;
    };
    // A check long after the stop: the window that holds now is the next.
    const row rows[] = {{T + 200, T + 200, T + 300}, {T + 250, T + 200, T + 300}, {T + 399, T + 300, T + 400}};
    // The setup is written afresh for each row because the check moves the window. At T + 399 the
    // windows up to T + 300 are over, so T + 300 to T + 400 is taken; at T + 200 the window that
    // starts there wins over the one that ends there.
    for (const row& r : rows) {
        setup_block.monitoring_on = 1;
        setup_block.start_time = T;
        setup_block.stop_time = T + 100;
        set_now(r.now);
        control_monitoring();
        EXPECT_EQ(val(setup_block.start_time), r.start) << r.now - T;
        EXPECT_EQ(val(setup_block.stop_time), r.stop) << r.now - T;
        EXPECT_GT(val(setup_block.stop_time), r.now);
        EXPECT_EQ(val(setup_block.monitoring_on), 1) << r.now - T;
    }
}

// A stop by the user wins over the repeat setting. The stop time moves to the present, T + 40, so
// the schedule shows when recording really ended, and the request flag is cleared once it has been
// acted on.
TEST_F(ControlMonitoring, UserStopDoesNotRearm) {
    setup_block.monitoring_on = 1;
    setup_block.repeat_kind = 1;
    setup_block.user_forced_off = 1;
    setup_block.start_time = T;
    setup_block.stop_time = T + 100;
    set_now(T + 40);
    control_monitoring();
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
    EXPECT_EQ(val(setup_block.recording_done), 1);
    EXPECT_EQ(val(setup_block.user_forced_off), 0);
    EXPECT_EQ(val(setup_block.start_time), T);
    EXPECT_EQ(val(setup_block.stop_time), T + 40);
    EXPECT_TRUE(appear_in_order(console_text(), {" user_force_off ", "\nStop Monitoring "}));
    EXPECT_EQ(console_text().find("Start Monitoring"), std::string::npos);
}

// The request is used up by one check: the start time becomes the present and the stop time
// no_time, so the recording has no timed end.
TEST_F(ControlMonitoring, StartNow) {
    setup_block.start_now = 1;
    set_now(T + 5);
    control_monitoring();
    EXPECT_EQ(val(setup_block.start_now), 0);
    EXPECT_EQ(val(setup_block.start_time), T + 5);
    EXPECT_EQ(val(setup_block.stop_time), no_time);
    EXPECT_EQ(val(setup_block.monitoring_on), 1);
}

// The times are rewritten even when the recording is done, but recording_done still blocks the
// start itself.
TEST_F(ControlMonitoring, StartNowWhenDoneOnlyMovesTheStartTime) {
    setup_block.start_now = 1;
    setup_block.recording_done = 1;
    set_now(T + 5);
    control_monitoring();
    EXPECT_EQ(val(setup_block.start_time), T + 5);
    EXPECT_EQ(val(setup_block.stop_time), no_time);
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
}

TEST_F(ControlMonitoring, ANestedCallReturnsAtOnce) {
    setup_block.start_now = 1;
    // Set by hand to stand for an outer call in progress. Without it the pending start_now would
    // begin a recording, so finding start_now still at 1 shows that the nested call touched
    // nothing.
    monitoring_guard = 1;
    set_now(T);
    control_monitoring();
    EXPECT_EQ(val(setup_block.start_now), 1);
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
    monitoring_guard = 0;
}

class WaitKey : public ::testing::Test {
 protected:
    void SetUp() override {
        std::memset(&setup_block, 0, sizeof setup_block);
        setup_block.start_time = no_time;
        setup_block.stop_time = no_time;
        service_features_word = 1;
        // No interval that an earlier test's cycles closed is still queued.
        init_interval_accumulators();
    }
    void TearDown() override { service_features_word = 0; }
    spine_test::spine_capture capture;
};

TEST_F(WaitKey, TakesItsStepsInOrder) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_EQ(Init4Win(), 0);
    EXPECT_EQ(wait_key(), 0);
    // The half-cycle service runs only when the processor finished a cycle.
    std::vector<std::string> taken;
    // isr_tick depends on when the processor finishes a cycle, so its place and number can vary
    // from run to run; the other steps must match exactly.
    for (const std::string& s : steps())
        if (s != "isr_tick") taken.push_back(s);
    const std::vector<std::string> expected = {
        "background_step",    "FakeCardWrite",   "qos_tick",   "control_monitoring",
        "poll_touch_word",    "sim_tick",        "dsp_window_process", "poll_aux_input",
        "filter_key",         "card_info_default",
    };
    // Exact equality means that a step added, dropped or moved in wait_key fails here. sim_tick
    // and dsp_window_process belong to the cycle that poll_touch_word runs between its asks, and
    // filter_key runs even when no key came.
    EXPECT_EQ(taken, expected);
}

TEST_F(WaitKey, AFatalCardWarningHoldsTheSchedule) {
    scoped_rendezvous_dir no_panel;
    setup_block.card_fatal_warning = 1;
    setup_block.start_now = 1;
    set_now(T);
    wait_key();
    // The schedule check is left out altogether, so the request is kept, not lost.
    EXPECT_EQ(val(setup_block.start_now), 1);
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
    for (const std::string& s : steps()) EXPECT_NE(s, "control_monitoring");

    // With the warning gone, the next key wait runs the check and takes up the request that was
    // still pending.
    setup_block.card_fatal_warning = 0;
    wait_key();
    EXPECT_EQ(val(setup_block.monitoring_on), 1);
}

// Without a panel no cycle runs, and a panel that starts later is found by
// the key wait, which sends it the palette.
TEST_F(WaitKey, WithoutAPanelNoCycleRunsUntilAPanelIsFound) {
    scoped_rendezvous_dir no_panel;
    // Binding where no panel listens leaves the link without one, whatever
    // an earlier test of this process connected (a link whose panel went
    // away answers 0, and cycles would run).
    ASSERT_EQ(Init4Win(), -1);
    ASSERT_EQ(CheckInput(), -1);
    // Drops the steps recorded so far, so that only the next key wait is examined.
    steps().clear();
    EXPECT_EQ(wait_key(), 0);
    for (const std::string& s : steps()) EXPECT_NE(s, "sim_tick");

    // The panel is started on the same rendezvous directory that the firmware has been searching
    // in vain, which is what lets the key wait find it.
    fake_panel panel(platform::panel_title, no_panel.path());
    ASSERT_TRUE(panel.running());
    // The limit ends the test with a failure instead of a hang if the panel is never found.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // It looks once a second.
    while (panel.palette_messages() == 0 && std::chrono::steady_clock::now() < deadline) {
        wait_key();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The palette goes out once on connection, and the key waits do not repeat it.
    EXPECT_EQ(panel.palette_messages(), 1);
    EXPECT_NE(spine_test::console_text().find("Init OK - we're good to go Tavo\n"), std::string::npos);
    EXPECT_GE(CheckInput(), 0);
    // The processor the cycles started goes back to its start, as the
    // other tests of this program find it.
    dsp_init();
}

namespace {
int data_polls = 0;
// Answers 0, 0, 1 and so on, so the first fresh values appear on the third question.
uint16_t data_every_third() { return ++data_polls % 3 == 0 ? 1 : 0; }
}  // namespace

TEST_F(WaitKey, OrDataReturnsWhenFreshValuesArrive) {
    scoped_rendezvous_dir no_panel;
    data_polls = 0;
    set_data_ready_source(data_every_third);
    // The return is 0, since no key was pressed. Fresh data ended the wait, and the count of 3
    // shows that it ended at the first positive answer.
    EXPECT_EQ(wait_key_or_data(), 0);
    EXPECT_EQ(data_polls, 3);
    set_data_ready_source(nullptr);
}

namespace {
// The touch word on key `key` of a message box with this text and keys,
// read from the zones the box registers when drawn.
uint32_t box_key_word(const char* text, const char* keys, int key) {
    // The zone table is shared with the real screens, so it is emptied before the layout, to find
    // only this box's keys, and again afterwards.
    clear_touch_zones();
    layout_message_box(text, 120, keys);
    uint32_t word = 0;
    for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
        const touch_zone_type& z = touch_zone_table.zones[i];
        // The word aims at the middle of the key. A zone with x from 100 to 140 and y from 150 to
        // 170 gives x 120 and y 160, so the word is 0x80A00078. If no zone has the wanted id, the
        // result stays 0.
        if (z.id == key) word = 0x80000000u | uint32_t((z.y1 + z.y2) / 2) << 16 | uint32_t((z.x1 + z.x2) / 2);
    }
    clear_touch_zones();
    return word;
}
}  // namespace

TEST(HomeLoop, CardWarningFilterPassesKeysItNeedNotStop) {
    std::memset(&setup_block, 0, sizeof setup_block);
    // No warning is set yet and no panel has been started, so these keys must pass without a
    // prompt that would need an answer.
    for (int key : {0, 6, 7, 8, 12, 13, 14, 15}) EXPECT_EQ(home_filter_card_warnings(key), key);
    // Only the fatal warning drops START/SETUP. The prompts are answered
    // on the panel: OK on the notice, NO on the question.
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_EQ(Init4Win(), 0);
    const uint32_t ok = box_key_word(
        "Last monitoring session used BAD memory card and monitoring was terminated!", "5=OK", 5);
    const uint32_t no = box_key_word("Are you using a NEW card now?", "5=Yes,6=NO", 6);
    // A 0 would mean that the key was not found in the layout, and the prompts below would then
    // not get the answer they wait for.
    ASSERT_NE(ok, 0u);
    ASSERT_NE(no, 0u);
    setup_block.card_overrun_warning = 1;
    for (int key : {6, 8, 12, 13, 14}) {
        // The answers are queued before the call, because the filter returns only after its
        // prompts are answered. Key 8 gets none, as it must pass without a prompt; key 6 gets OK
        // for the notice and then NO for the question, in that order.
        if (key != 8) panel.feed(ok), panel.feed(ok);
        if (key == 6) panel.feed(no), panel.feed(no);
        EXPECT_EQ(home_filter_card_warnings(key), key);
        // An empty queue shows that the prompts appeared and used up every answer; a word left
        // over would mean that one of them was not shown.
        EXPECT_EQ(panel.pending(), 0u) << key;
    }
    setup_block.card_overrun_warning = 0;
}

TEST(HomeLoop, DispatchOpensNothingForKeysOutsideTheHomeButtons) {
    spine_test::spine_capture capture;
    std::memset(&setup_block, 0, sizeof setup_block);
    home_loop_state state = {255, 0};
    // Every home button opens a modal screen that waits on the panel; the
    // screens' own tests open each of them from the home screen through one.
    for (int key : {0, 1, 2, 3, 4, 5, 7, 16, 200}) {
        // Cleared for each key, so that a step can be traced to the key that caused it.
        steps().clear();
        home_dispatch(static_cast<key_code>(key), &state);
        EXPECT_TRUE(steps().empty()) << key;
    }
    // Ignored keys must also leave the loop's own state as it was.
    EXPECT_EQ(val(state.scope_channel_mask), 255);
}

TEST(HomeLoop, OnePassDrawsAndRedrawsOnlyWhenTheSecondChanges) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_EQ(Init4Win(), 0);
    std::memset(&setup_block, 0, sizeof setup_block);
    setup_block.start_time = no_time;
    setup_block.stop_time = no_time;
    home_loop_state state = {255, 0};
    set_now(T + 5);
    // The outer pass draws the background and leaves previous_second at 0. The inner step compares
    // that with the calendar's second, so 5 against 0 leads to a redraw and 5 is remembered.
    home_outer_pass(&state);
    int after_background = panel.image_messages();
    EXPECT_GE(after_background, 1);
    EXPECT_EQ(state.previous_second, 0);

    EXPECT_EQ(home_inner_step(&state), 0);
    EXPECT_EQ(state.previous_second, 5);
    int after_clock = panel.image_messages();
    EXPECT_GT(after_clock, after_background);
    // The same second: no redraw.
    EXPECT_EQ(home_inner_step(&state), 0);
    EXPECT_EQ(panel.image_messages(), after_clock);
    // At second 0 of a fresh pass nothing is redrawn until the next second.
    set_now(T);
    // A fresh pass puts previous_second back to 0, which equals the calendar's second here, so the
    // inner step finds no change and sends no image.
    home_outer_pass(&state);
    int again = panel.image_messages();
    home_inner_step(&state);
    EXPECT_EQ(panel.image_messages(), again);
    // No fixture cleans up after this test, so it clears the shared calendar itself.
    std::memset(&rtc_calendar, 0, sizeof rtc_calendar);
}
