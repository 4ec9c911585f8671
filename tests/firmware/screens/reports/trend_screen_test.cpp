// The trend: journals recorded by a few simulated minutes of monitoring on
// the default input files, then the screen opened through the fake panel,
// its curve checked against the stored values, one zoom and the exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/touch_keys.h"
#include "display/viewport.h"
#include "events/event_index.h"
#include "measure/registers.h"
#include "screens/reports/pq_status.h"
#include "screens/reports/report_screens.h"
#include "screens/reports/trend.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"
#include "support/screen_fixture.h"

namespace {

// 2026-12-21 10:03:17 UTC.
constexpr std::time_t start_unix = 1797847397;
std::time_t fixed_clock() { return start_unix; }
constexpr uint32_t start_seconds = static_cast<uint32_t>(start_unix - epoch_2000_unix);

constexpr uint32_t press_word(uint32_t x, uint32_t y) { return 0x80000000u | (y << 16) | x; }

struct stored_journal {
    uint32_t seconds;
    uint16_t kind;
    uint16_t value_kind;
    float values[8];
};

std::vector<stored_journal> stored_journals() {
    std::vector<stored_journal> out;
    for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
        db_generic_type* r = nullptr;
        if (db_read_record(i, &r) != 0) break;
        uint16_t type;
        std::memcpy(&type, r->bytes + 4, 2);
        if (type != DB_JOURNAL) continue;
        stored_journal j;
        std::memcpy(&j.seconds, r->bytes + 6, 4);
        std::memcpy(&j.kind, r->bytes + 16, 2);
        std::memcpy(&j.value_kind, r->bytes + 18, 2);
        std::memcpy(j.values, r->bytes + 220, sizeof j.values);
        out.push_back(j);
    }
    return out;
}

// Scripted keys: at the n-th poll of the key wait (counted from 0) the
// taps of script entry n are fed; after each poll the frame is kept.
struct key_script {
    fake_panel* panel = nullptr;
    std::vector<std::vector<uint32_t>> taps;  // soft-key numbers or packed (x, y) points
    std::vector<std::vector<uint8_t>> frames;
    size_t polls = 0;
};
key_script* script = nullptr;

void tap_word(uint32_t what) {
    uint32_t x, y;
    if (what <= 6) {
        x = (what - 1) * softkey_width + 26;
        y = 10;
    } else {
        x = what & 0xFFFF;
        y = what >> 16;
    }
    script->panel->feed(press_word(x, y));
    script->panel->feed(press_word(x, y));
}

void on_step(const char* step) {
    if (script == nullptr || std::strcmp(step, "poll_touch_word") != 0) return;
    script->frames.emplace_back(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    size_t n = script->polls++;
    if (n < script->taps.size()) {
        for (uint32_t t : script->taps[n]) tap_word(t);
    } else {
        tap_word(6);  // a script that ran out leaves the screen
    }
}

bool near_color(const std::vector<uint8_t>& frame, int32_t x, int32_t y, uint8_t color) {
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            int32_t px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= 320 || py >= 240) continue;
            if (frame[static_cast<size_t>(py) * lcd_width + static_cast<size_t>(px)] == color) return true;
        }
    return false;
}

class TrendRecorded : public ::testing::Test {
 protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(folder.enter("trend-run"));
        set_pc_clock_source(fixed_clock);
    }
    static void TearDownTestSuite() {
        set_pc_clock_source(nullptr);
        folder.leave();
    }
    // Monitoring with one-minute VOLTS and AMPS journals for six minutes.
    void record(fake_panel& panel) {
        (void)panel;
        system_init();
        rtc_read_pc_clock();
        wait_key();
        setup_block.journal_intervals[VOLTS] = 60;
        setup_block.journal_intervals[AMPS] = 60;
        setup_block.start_now = 1;
        wait_key();
        ASSERT_EQ(+setup_block.monitoring_on, 1);
        // Six minutes from the first journal interval seen.
        uint32_t first = 0;
        for (long poll = 0; poll < 100000; ++poll) {
            wait_key();
            uint32_t stamp = journal_registers.register_stamp.seconds;
            if (first == 0) first = stamp;
            if (first != 0 && stamp >= first + 5 * 60) break;
        }
        trend_reset_params();
    }
    void run_trend(fake_panel& panel, key_script& s) {
        s.panel = &panel;
        script = &s;
        set_step_observer(on_step);
        trend_screen();
        set_step_observer(nullptr);
        script = nullptr;
    }
    static inline screen_test::suite_run_folder folder;
};

TEST_F(TrendRecorded, CurveFollowsTheJournalAndZoomNarrowsTheWindow) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    record(panel);
    std::vector<stored_journal> all = stored_journals();
    std::vector<const stored_journal*> volts;
    for (const auto& j : all)
        if (j.kind == VOLTS && j.value_kind != VALUE_PRS) volts.push_back(&j);
    ASSERT_GE(volts.size(), 9u);  // MAX, MIN and AVG of at least three minutes

    // Channel A alone, so that no later channel covers its line.
    trend_views[0].plots[0].channel_mask = 0x01;
    // Zoom in, accept the middle third at once, then leave with 6.
    key_script s;
    s.taps = {{1, 1}, {6}};
    run_trend(panel, s);
    ASSERT_EQ(s.polls, 2u);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/trend_level0.png", s.frames[0].data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/trend_level1.png", s.frames[1].data()));

    // The scan sized the voltage plot around every recorded value.
    trend_view& v0 = trend_views[0];
    const trend_plot& p = v0.plots[0];
    ASSERT_EQ(p.has_data, 1);
    EXPECT_EQ(p.channel_set, 1u);
    for (const stored_journal* j : volts)
        for (int ch = 0; ch < 3; ++ch) {
            if ((p.channel_mask & (1u << ch)) == 0) continue;
            EXPECT_LE(p.value_min, j->values[ch]);
            EXPECT_GE(p.value_max, j->values[ch]);
        }
    // The window covers the recording in whole minutes.
    EXPECT_LE(+v0.window_start.seconds, +setup_block.recording_start.seconds);
    EXPECT_EQ(v0.window_start.seconds % 60, 0u);
    EXPECT_EQ(v0.window_end.seconds % 60, 0u);
    EXPECT_EQ(v0.x_span, v0.window_end.seconds - v0.window_start.seconds);

    // Each AVG point of channel A lies on a pixel of channel A's colour.
    const uint8_t color_a = static_cast<uint8_t>(system_setup_record.channel_colors[0]);
    int checked = 0;
    for (const stored_journal* j : volts) {
        if (j->value_kind != VALUE_AVG) continue;
        int32_t px, py;
        convert_vp_point_pix(j->seconds - v0.base_time, j->values[0], &px, &py,
                             const_cast<draw_context_type*>(&p.plot_context));
        EXPECT_TRUE(near_color(s.frames[0], px, py, color_a)) << j->seconds << " " << j->values[0];
        ++checked;
    }
    EXPECT_GE(checked, 3);

    // Level 1 is the middle third of level 0, rounded to whole minutes.
    const trend_view& v1 = trend_views[1];
    EXPECT_GT(+v1.window_start.seconds, +v0.window_start.seconds);
    EXPECT_LT(v1.x_span, v0.x_span);
    EXPECT_EQ(v1.base_time, +v1.window_start.seconds);
    EXPECT_GT(+v1.window_end.seconds, +v1.window_start.seconds);
}

uint16_t always_fresh() { return 1; }

TEST_F(TrendRecorded, PqStatusCellsAfterTheScriptedSagAndSwell) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    record(panel);
    // Monitoring start set the summary up at the start of the recording.
    EXPECT_EQ(pq_status_state.marker, 0xABCD);
    EXPECT_LE(+pq_status_state.since.seconds, +setup_block.recording_start.seconds);
    // The events of the recording are characterised, the values published.
    force_event_characterisation();
    // The default inputs give only snapshots in six minutes: a scripted
    // sag, interruption and swell are added as the event detection writes
    // them, the last one starting before the summary was set up.
    struct scripted {
        uint16_t kind;
        uint32_t start;
    } scripted_events[] = {{1, pq_status_state.since.seconds + 60},
                           {3, pq_status_state.since.seconds + 90},
                           {2, pq_status_state.since.seconds + 120},
                           {2, pq_status_state.since.seconds - 5}};
    for (const scripted& e : scripted_events) {
        db_generic_type rec{};
        lf_event_type ev{};
        ev.header.record_type = DB_LF_EVENT;
        ev.header.time.seconds = e.start;
        ev.start_time.seconds = e.start;
        ev.end_time.seconds = e.start + 1;
        ev.event_kind = e.kind;
        std::memcpy(rec.bytes, &ev, sizeof ev);
        db_write_record(&rec);
        setup_block.events_saved += 1;
    }
    // The index is brought up to date as the event screens find it.
    static db_generic_type scratch;
    event_index.rebuild = 1;
    UpdateDB(0xFFFFFFFFu, &scratch);
    publish_metered_values();

    // Fresh data at once: the first wait draws; then the voltage cell opens
    // its trend, which is left with 6, and the summary is left with 6.
    set_data_ready_source(always_fresh);
    key_script s;
    s.taps = {{}, {(190u << 16) | 56u}, {6}, {}, {6}};
    s.panel = &panel;
    script = &s;
    set_step_observer(on_step);
    pq_status_screen();
    set_step_observer(nullptr);
    set_data_ready_source(nullptr);
    script = nullptr;
    ASSERT_GE(s.frames.size(), 5u);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/pq_status.png", s.frames[1].data()));

    const pq_status_state_type& st = pq_status_state;
    EXPECT_EQ(st.sag_count, 2);    // the sag and the interruption
    EXPECT_EQ(st.swell_count, 1);  // the earlier swell is passed over
    EXPECT_EQ(st.cells[3].status, 0);  // sags
    EXPECT_EQ(st.cells[4].status, 0);  // swells
    EXPECT_EQ(st.cells[8].status, 1);  // monitoring on in Standard PQ
    EXPECT_STREQ(st.cells[8].slots[0].text, "ON");
    EXPECT_GT(st.event_position, 0u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(st.cells[0].slots[k].value, 120.0f, 15.0f) << k;
    // The trend opened on the voltage cell's parameters.
    EXPECT_EQ(trend_views[0].plots[0].channel_mask, st.cells[0].channel_mask);
    EXPECT_EQ(trend_views[0].plots[0].category, 0u);
    EXPECT_EQ(trend_views[0].plots[1].channel_mask, 0u);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/pq_status_trend.png", s.frames[2].data()));

    // "1=Clear": counts back to 0 and the same events are not counted again.
    uint32_t events = st.event_position;
    pq_status_init(1);
    pq_status_state.event_position = events;
    pq_status_state.record_position = setup_block.last_record_index;
    pq_status_refresh();
    EXPECT_EQ(st.sag_count, 0);
    EXPECT_EQ(st.cells[3].status, 1);

    // Monitoring in the Motor Quality mode reads OFF.
    const uint16_t mode = setup_block.monitoring_mode;
    setup_block.monitoring_mode = mode_motor_quality;
    pq_status_refresh();
    EXPECT_EQ(st.cells[8].status, 0);
    EXPECT_STREQ(st.cells[8].slots[0].text, "OFF");
    setup_block.monitoring_mode = mode;
}

// An empty store: the search finds nothing, the plots hold no data and
// the screen waits for its Exit. Over a recorded store, Cancel at the
// search box's first move ends the search and the screen: nothing sized,
// no key awaited.
TEST_F(TrendRecorded, EmptyStoreShowsNoDataAndCancelledSearchLeaves) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    system_init();
    trend_reset_params();
    key_script s;
    s.taps = {{6}};
    run_trend(panel, s);
    EXPECT_EQ(s.polls, 1u);
    EXPECT_EQ(trend_views[0].plots[0].has_data, 0);
    EXPECT_EQ(trend_views[0].plots[0].value_max, 0.0f);
    EXPECT_GT(+trend_views[0].window_end.seconds, +trend_views[0].window_start.seconds);

    record(panel);
    ASSERT_GT(setup_block.last_record_index, 2u);
    // The box's "6=Cancel" key, tapped (two words) before the search: the
    // bar's first move reads it.
    panel.feed(press_word(160, 98));
    panel.feed(press_word(160, 98));
    key_script cancel;
    run_trend(panel, cancel);
    EXPECT_EQ(cancel.polls, 0u) << "the screen waited for a key after the cancel";
    EXPECT_EQ(panel.pending(), 0u);
    EXPECT_EQ(trend_views[0].plots[0].value_min, 1e30f) << "the search ran to its end";
}

TEST(TrendWindow, RoundsToWholeSteps) {
    struct row {
        uint32_t start, end, want_start, want_end;
    } rows[] = {
        {1000, 1000 + 25 * 60, 600, 1000 + 25 * 60 + 600 - (1000 + 25 * 60) % 600},  // 25 minutes: 10-minute marks
        {1030, 1030 + 300, 1020, 1380},                                               // 5 minutes: whole minutes
        {1200, 1800, 1200, 2400},                                                     // end on a mark still moves
        {500, 500, 500, 501},                                                         // no length: one second
        {500, 530, 500, 531},
        {5000, 1303, 5000, 5001},  // the latest cycle before the start: no length, not 2^32 s
    };
    for (const row& r : rows) {
        timestamp_type s{}, e{};
        s.seconds = r.start;
        e.seconds = r.end;
        trend_round_window(&s, &e);
        EXPECT_EQ(+s.seconds, r.want_start) << r.start << ".." << r.end;
        EXPECT_EQ(+e.seconds, r.want_end) << r.start << ".." << r.end;
    }
}

TEST(TrendDefaults, PlotsByCircuitAndPowerTotals) {
    struct row {
        uint16_t circuit, currents;
        uint32_t vmask, imask;
    } rows[] = {{0, 1, 0x01, 0x01}, {2, 1, 0x70, 0x07}, {2, 0, 0x70, 0}, {3, 1, 0x07, 0x07},
                {5, 1, 0x0F, 0x0F}, {6, 1, 0x05, 0x07}, {9, 1, 0x01, 0x01}};
    const uint16_t circuit = setup_block.circuit_type, currents = setup_block.currents_enabled;
    for (const row& r : rows) {
        setup_block.circuit_type = r.circuit;
        setup_block.currents_enabled = r.currents;
        trend_reset_params();
        EXPECT_EQ(trend_views[0].plots[0].channel_mask, r.vmask) << r.circuit;
        EXPECT_EQ(trend_views[0].plots[1].channel_mask, r.imask) << r.circuit;
        EXPECT_EQ(trend_views[0].plots[1].category, r.currents ? 1u : 0u);
    }
    setup_block.circuit_type = circuit;
    setup_block.currents_enabled = currents;
    EXPECT_EQ(trend_value_index(2, 19, 4), 5u);
    EXPECT_EQ(trend_value_index(2, 23, 4), 38u);
    EXPECT_EQ(trend_value_index(2, 27, 4), 42u);
    EXPECT_EQ(trend_value_index(2, 19, 2), 21u);
    EXPECT_EQ(trend_value_index(0, 0, 6), 6u);
}

}  // namespace
