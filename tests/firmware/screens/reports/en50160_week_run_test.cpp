// An EN 50160 run in fast mode on a quiet supply of the test's own: the
// firmware starts on the Saturday evening before the report's end (the
// midnight that starts Sunday), the instrument's clock follows the
// simulated time, and at that midnight the weekly report closes with the
// evening's ten-minute intervals and its two dips (characterised because
// someone looked at the Events screen before midnight). Reports -> EN50160 then
// lists it with its dates, and its summary and DISDIP table show what the
// engine counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/touch_keys.h"
#include "events/en50160.h"
#include "events/event_index.h"
#include "events/setup_defaults.h"
#include "report_script.h"
#include "screens/reports/en50160_report.h"
#include "screens/setup/setup_screens.h"
#include "sim/inputs.h"
#include "spine/startup.h"
#include "support/frame_png.h"
#include "support/screen_fixture.h"

namespace {

// Saturday 2026-12-26 22:30:00 UTC; the report ends at Sunday 00:00:00.
constexpr std::time_t saturday_evening = 1798324200;
constexpr uint32_t evening = static_cast<uint32_t>(saturday_evening - epoch_2000_unix);
constexpr uint32_t midnight = evening + 90 * 60;
std::time_t computer_clock() { return saturday_evening; }

// A steady 120 V, 60 Hz wye supply with a light load, pure sines, and two
// dips on phase A every twelve hours: 35 % deep (to 78 V) for 0.3 s a
// quarter of an hour in, and 70 % deep (to 36 V) for 2 s a quarter of an
// hour later, both clear of a depth class's edge (a "cycle" line holds at
// most 32767 cycles).
std::string quiet_script() {
    std::string s =
        "freqx100 6000\n"
        "wave 9 input 0 1 2 3 4 5 6 7\n"
        "rms 120 input 0 2 4\n"
        "phase 0 input 0\nphase -120 input 2\nphase 120 input 4\n"
        "rms 5 input 1 3 5\n"
        "phase -30 input 1\nphase -150 input 3\nphase 90 input 5\n"
        "rms 0 input 6 7\n"
        "repeat\n";
    auto hold_hours = [&s](double hours) {
        for (uint32_t cycles = static_cast<uint32_t>(hours * 3600 * 60); cycles > 0;) {
            const uint32_t n = cycles > 27000 ? 27000 : cycles;
            s += "cycle " + std::to_string(n) + "\n";
            cycles -= n;
        }
    };
    hold_hours(0.25);
    s += "rms 78 input 0\ncycle 18\nrms 120 input 0\n";
    hold_hours(0.25);
    s += "rms 36 input 0\ncycle 120\nrms 120 input 0\n";
    hold_hours(11.5);
    return s;
}

using report_script::active;
using report_script::count_color;
using report_script::idle_script;

class En50160WeekRun : public screen_test::ScreenTest {
protected:
    void SetUp() override {
        std::ofstream("zorudata.tst") << quiet_script();
        set_pc_clock_source(computer_clock);
        ScreenTest::SetUp();
        ASSERT_EQ(current_clock_pacing(), clock_pacing::fast);
        setup_block.monitoring_mode = mode_en50160;
        apply_mode_defaults(mode_en50160);  // reports end at the midnight that starts Sunday
        // The working report takes its end from the settings, as the EN 50160
        // setup's end-day page has it begin again when it is accepted.
        rtc_read_pc_clock();
        qos_start_report(&qos_report);
    }
    void TearDown() override {
        set_step_observer(nullptr);
        active = nullptr;
        std::memset(wave_tables, 0, sizeof wave_tables);
        clear_sim_inputs();
        set_pc_clock_source(nullptr);
        ScreenTest::TearDown();
    }
    std::function<void()> key(uint32_t n) {
        return [this, n] { tap((n - 1) * softkey_width + 26, 10); };
    }
    std::function<void()> touch(uint32_t x, uint32_t y) {
        return [this, x, y] { tap(x, y); };
    }
};

}  // namespace

TEST_F(En50160WeekRun, ReportClosesAtMidnightAndTheViewerShowsItsCountsAndDates) {
    setup_block.start_now = 1;
    wait_key();
    ASSERT_EQ(+setup_block.monitoring_on, 1);
    ASSERT_LT(current_time_seconds(), evening + 2);

    // At half past eleven someone looks at the Events screen, which has the
    // events characterised before it lists them (two passes over a quiet
    // record count, as two of its redraws).
    for (long poll = 0; poll < 40000000 && current_time_seconds() < midnight - 1800; ++poll) wait_key();
    update_event_characterisation();
    update_event_characterisation();
    // Until the report of the week is stored, and a few seconds beyond.
    uint32_t stored = 0;
    for (long poll = 0; poll < 40000000 && current_time_seconds() < midnight + 5; ++poll) wait_key();
    ASSERT_GE(current_time_seconds(), midnight + 5) << "the run stopped short";
    en50160_compliance_type report{};
    for (uint32_t n = 1; n <= setup_block.last_record_index; ++n) {
        db_generic_type* r = nullptr;
        if (db_read_record(n, &r) != 0 || r == nullptr) continue;
        if (load_field<uint16_t>(r->bytes, 4) != DB_EN50160) continue;
        ++stored;
        std::memcpy(&report, r->bytes, sizeof report);
    }
    setup_block.user_forced_off = 1;  // the monitoring menu's stop
    wait_key();
    ASSERT_EQ(+setup_block.monitoring_on, 0);


    // One report, from the evening to midnight; the next one began at
    // midnight, so the week closed when the clock reached it.
    ASSERT_EQ(stored, 1u);
    EXPECT_EQ(+report.week_end_time.seconds, midnight);
    EXPECT_EQ(+report.header.time.seconds, midnight);
    EXPECT_GE(+report.week_start_time, evening);
    EXPECT_LE(+report.week_start_time, evening + 2);
    EXPECT_GE(+qos_report.week_start_time, midnight);
    EXPECT_LE(+qos_report.week_start_time, midnight + 1);
    EXPECT_EQ(report.status_flags & 0x02, 0) << "not a full week";
    // Nine ten-minute ticks, the first skipped, and the interval of
    // the 2 s dip, whose seconds fell below the dip threshold, not counted;
    // the 0.3 s dip leaves no such second, but its phase A alone set the
    // unbalance beyond its limit.
    EXPECT_EQ(+report.interval_count, 7);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(+report.variation_ok[p], 7) << p;
        EXPECT_EQ(+report.harmonic_ok[p], 7) << p;
    }
    EXPECT_EQ(+report.unbalance_ok, 6);
    EXPECT_EQ(report.frequency_total, 7u * 60u);  // sixty 10-second values an interval
    EXPECT_EQ(report.frequency_range1_ok, report.frequency_total);
    // The dips: 35 % deep (row 30-60 %) for 0.3 s (0.1-0.5 s), and 70 %
    // deep (row 60-99 %) for 2 s (1-3 s); no other cell counts.
    uint32_t dips = 0;
    for (auto& row : report.dip_counts)
        for (uint16_t v : row) dips += v;
    EXPECT_EQ(dips, 2u);
    EXPECT_EQ(+report.dip_counts[3][1], 1);
    EXPECT_EQ(+report.dip_counts[4][3], 1);

    // Home -> Reports -> EN50160: the history, its newest row, then the
    // summary of that report and its DISDIP table.
    idle_script s;
    s.panel = &panel;
    std::vector<report_history_row> rows;
    s.steps = {
        [this] { ASSERT_TRUE(tap_zone(8)); },  // the Reports menu's EN50160
        key(1),                               // History
        [&] {
            rows.assign(history_rows, history_rows + history_row_count);
            touch(150, 195 - 13)();  // the top row: the newest report
        },
        key(2), key(2), key(6), key(6), key(6),
    };
    report_script::play(s, [this] { open_from_home(14); });

    ASSERT_GE(s.frames.size(), 6u);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_week_run_history.png", s.frames[2].data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_week_run_summary.png", s.frames[3].data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_week_run_disdip.png", s.frames[4].data()));
    ASSERT_EQ(rows.size(), size_t{history_row_count});
    EXPECT_EQ(rows[0].flags & 1, 1);
    EXPECT_EQ(+rows[0].week_end_time.seconds, midnight);
    EXPECT_EQ(rows[1].flags & 1, 0);  // the only stored report

    // The summary shows the stored report's percentages.
    EXPECT_EQ(s.states[3], 1);
    ASSERT_NE(viewed_report, nullptr);
    EXPECT_EQ(+viewed_report->week_end_time.seconds, midnight);
    for (uint32_t r : {16u, 17u, 18u, 6u, 7u, 8u, 20u}) EXPECT_FLOAT_EQ(summary_rows[r].percent, 100.0f) << r;
    EXPECT_NEAR(summary_rows[10].percent, 100.0f * 6 / 7, 0.01f);
    // The bars are drawn: green across the chart on the variation rows.
    EXPECT_GT(count_color(s.frames[3], 120, 31 + 9 * 17 + 4, 200, 31 + 9 * 17 + 4, color_green), 40);

    // The DISDIP table: the two cells that hold the dips read otherwise
    // than their neighbours, which show 0.
    EXPECT_EQ(s.states[4], 6);
    auto cell = [&](uint32_t column, uint32_t row) {
        const uint32_t x1 = 5 + 31 * (column - 1), y1 = 231 - 11 * row;
        std::vector<uint8_t> pixels;
        for (uint32_t y = y1 + 1; y <= y1 + 10; ++y)
            for (uint32_t x = x1 + 1; x <= x1 + 30; ++x) pixels.push_back(s.frames[4][y * lcd_width + x]);
        return pixels;
    };
    EXPECT_NE(cell(4, 9), cell(5, 9)) << "30-60 %, 0.1-0.5 s";
    EXPECT_NE(cell(6, 10), cell(5, 10)) << "60-99 %, 1-3 s";
    EXPECT_EQ(cell(5, 9), cell(7, 9));
    EXPECT_EQ(cell(5, 10), cell(7, 10));
}
