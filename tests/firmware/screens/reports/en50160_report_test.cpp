// The EN 50160 report viewer, opened from the home screen's Reports button
// and its EN50160 item through the fake panel, on reports written straight
// into the store: the history with its paging and real dates, the summary's
// pass and fail colours for a week with a voltage violation and for a clean
// week, the detail pages, DISDIP tables and chart, and the min/max pages.
#include <cstring>
#include <functional>
#include <vector>

#include "../views/views_fixture.h"
#include "base/record_store.h"
#include "base/stored_records.h"
#include "display/viewport.h"
#include "events/en50160.h"
#include "report_script.h"
#include "screens/reports/en50160_report.h"

using views_test::ViewsTest;

namespace {

constexpr uint32_t week = 604800;
// Monday 2025-01-06 00:00:00.
constexpr uint32_t first_week_end = 789436800;

using report_script::active;
using report_script::count_color;
using report_script::has_zone;
using report_script::idle_script;
using report_script::pixel;

en50160_compliance_type fresh_report() {
    en50160_compliance_type r;
    qos_start_report(&r);
    return r;
}

// A whole week of 1008 intervals, every quantity within its limits.
en50160_compliance_type clean_week(uint32_t week_end) {
    en50160_compliance_type r = fresh_report();
    r.week_end_time.seconds = week_end;
    r.week_start_time = week_end - week;
    r.header.time.seconds = week_end;
    r.status_flags = 0x06;
    r.interval_count = 1008;
    for (int p = 0; p < 3; ++p) {
        r.variation_ok[p] = 1008;
        r.flicker_ok[p] = 1008;
        r.harmonic_ok[p] = 1008;
        r.interharmonic_ok[p] = 1008;
        for (int g = 0; g < 25; ++g) {
            r.harmonic_group_ok[g][p] = 1008;
            r.interharmonic_group_ok[g][p] = 1008;
        }
    }
    r.unbalance_ok = 1008;
    r.frequency_total = 60480;
    r.frequency_range1_ok = 60480;
    r.frequency_range2_ok = 60480;
    r.signalling_total = 10080;
    r.signalling_ok = 10080;
    return r;
}

// Phase B's supply voltage outside its limits for 1 interval in 10.
en50160_compliance_type violated_week(uint32_t week_end) {
    en50160_compliance_type r = clean_week(week_end);
    r.variation_ok[1] = 907;
    r.status_flags = 0x02;
    return r;
}

void store(const en50160_compliance_type& report) {
    db_generic_type rec{};
    std::memcpy(rec.bytes, &report, sizeof report);
    db_write_record(&rec);
}

void store_filler() {
    db_generic_type rec{};
    journal_data_type j{};
    j.header.record_type = DB_JOURNAL;
    j.journal_kind = VOLTS;
    j.value_kind = VALUE_AVG;
    std::memcpy(rec.bytes, &j, sizeof j);
    db_write_record(&rec);
}

// Bar row r of a 21-row chart: 7 pixels from y 31 + 9r + 1.
uint32_t summary_row_y(uint32_t r) { return 31 + 9 * r + 1 + 3; }

class En50160Viewer : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        db_store_reset();
        setup_block.monitoring_mode = mode_en50160;  // no configuration message
    }
    void TearDown() override {
        set_step_observer(nullptr);
        active = nullptr;
        db_store_reset();
        ViewsTest::TearDown();
    }
    // Home, Reports, EN50160, then the script.
    void run(idle_script& s) {
        s.panel = &panel;
        // The first step is the Reports menu's EN50160 item.
        s.steps.insert(s.steps.begin(), [this] { ASSERT_TRUE(tap_zone(8)); });
        report_script::play(s, [this] { open_from_home(14); });
    }
    std::function<void()> key(uint32_t n) {
        return [this, n] { tap((n - 1) * softkey_width + 26, 10); };
    }
    std::function<void()> touch(uint32_t x, uint32_t y) {
        return [this, x, y] { tap(x, y); };
    }
};

TEST_F(En50160Viewer, HistoryListsEveryStoredReportNewestFirstAndPages) {
    // Seven weekly reports between journal records; the newest is the last
    // record of the database.
    for (uint32_t k = 0; k < 7; ++k) {
        store_filler();
        en50160_compliance_type r = k % 2 == 0 ? clean_week(first_week_end + k * week)
                                               : violated_week(first_week_end + k * week);
        r.rms_event_count = static_cast<uint16_t>(10 + k);
        store(r);
    }
    const uint32_t newest = setup_block.last_record_index;
    idle_script s;
    std::vector<report_history_row> page1, page2, page1_again;
    s.steps = {
        key(1),
        [&] {
            page1.assign(history_rows, history_rows + 6);
            key(2)();
        },
        [&] {
            page2.assign(history_rows, history_rows + 6);
            key(1)();
        },
        [&] {
            page1_again.assign(history_rows, history_rows + 6);
            touch(150, 195 - 13)();  // the top row: the newest report
        },
        key(6),
        key(6),
    };
    run(s);
    ASSERT_GE(s.frames.size(), 6u);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_history.png", s.frames[2].data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_history_page2.png", s.frames[3].data()));
    EXPECT_EQ(report_count, 7u);
    EXPECT_EQ(newest_report, newest);

    // Page 1: the six newest, newest first, with their own dates and counts.
    ASSERT_EQ(page1.size(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t k = 6 - i;
        EXPECT_EQ(page1[i].flags & 1, 1);
        EXPECT_EQ(+page1[i].week_end_time.seconds, first_week_end + k * week) << i;
        EXPECT_EQ(page1[i].rms_events, 10 + k);
        EXPECT_EQ(page1[i].flags & 6, k % 2 == 0 ? 6 : 2);
    }
    EXPECT_EQ(page1[0].record_number, newest);
    EXPECT_EQ(s.states[2], 2);
    EXPECT_FALSE(has_zone(s.zones[2], 1));  // no "1=Prev" on the first page
    EXPECT_TRUE(has_zone(s.zones[2], 2));
    // "2=Next": the sixth and the seventh (oldest) report.
    EXPECT_EQ(+page2[0].week_end_time.seconds, first_week_end + 1 * week);
    EXPECT_EQ(+page2[1].week_end_time.seconds, first_week_end);
    EXPECT_EQ(page2[2].flags, 0);
    EXPECT_TRUE(has_zone(s.zones[3], 1));
    EXPECT_FALSE(has_zone(s.zones[3], 2));
    // "1=Prev" returns to the newest six.
    EXPECT_EQ(+page1_again[0].week_end_time.seconds, +page1[0].week_end_time.seconds);
    EXPECT_EQ(+page1_again[5].week_end_time.seconds, +page1[5].week_end_time.seconds);

    // The drawn list: the title in white on the header band, "Pass" in
    // green on the clean weeks' rows and "Fail" in red on the others.
    const std::vector<uint8_t>& list = s.frames[2];
    EXPECT_EQ(pixel(list, 8, 228), color_dark_grey);
    EXPECT_GT(count_color(list, 7, 221, 313, 229, color_white), 20);
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t lower = 170 - 27 * i;
        const bool passed = (page1[i].flags & 4) != 0;
        EXPECT_GT(count_color(list, 129, lower, 188, lower + 14, passed ? color_green : color_red), 10) << i;
        EXPECT_EQ(count_color(list, 129, lower, 188, lower + 14, passed ? color_red : color_green), 0) << i;
    }

    // A picked report replaces the live one on the summary.
    EXPECT_EQ(s.states[5], 1);
    ASSERT_NE(viewed_report, nullptr);
    EXPECT_NE(viewed_report, &qos_report);
    EXPECT_EQ(+viewed_report->week_end_time.seconds, first_week_end + 6 * week);
}

// A week stored without EN 50160 limits reads as not judged in the
// history: neither a green "Pass" nor a red "Fail", but "---".
TEST_F(En50160Viewer, WeekWithoutLimitsShowsAsNotJudged) {
    en50160_compliance_type judged = clean_week(first_week_end);
    en50160_compliance_type not_judged = clean_week(first_week_end + week);
    not_judged.status_flags = 0x02 | 0x08;
    store(judged);
    store(not_judged);
    idle_script s;
    s.steps = {key(1), key(6), key(6)};
    run(s);
    ASSERT_GE(s.frames.size(), 3u);
    const std::vector<uint8_t>& list = s.frames[2];
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_history_not_judged.png", list.data()));
    // Newest first: the week without limits on top.
    EXPECT_EQ(count_color(list, 129, 170, 188, 184, color_green), 0);
    EXPECT_EQ(count_color(list, 129, 170, 188, 184, color_red), 0);
    EXPECT_GT(count_color(list, 129, 170, 188, 184, color_ink), 5) << "its dashes";
    EXPECT_GT(count_color(list, 129, 170 - 27, 188, 184 - 27, color_green), 10) << "the judged week's Pass";
}

TEST_F(En50160Viewer, ExactlySixReportsHaveNoPageKeys) {
    for (uint32_t k = 0; k < 6; ++k) store(clean_week(first_week_end + k * week));
    idle_script s;
    s.steps = {key(1), key(6), key(6)};
    run(s);
    ASSERT_GE(s.frames.size(), 3u);
    EXPECT_FALSE(has_zone(s.zones[2], 1));
    EXPECT_FALSE(has_zone(s.zones[2], 2));
    EXPECT_TRUE(has_zone(s.zones[2], 6));
}

// A store without reports after an opening that listed some: the history
// is empty, and a touch where a row was does nothing.
TEST_F(En50160Viewer, EmptyHistoryAfterAnEarlierOpening) {
    for (uint32_t k = 0; k < 3; ++k) store(clean_week(first_week_end + k * week));
    idle_script first;
    first.steps = {key(1), key(6), key(6)};
    run(first);
    ASSERT_EQ(history_rows[0].flags & 1, 1);
    db_store_reset();
    store_filler();
    idle_script s;
    s.steps = {key(1), touch(150, 195 - 13), key(6), key(6)};
    run(s);
    ASSERT_GE(s.states.size(), 4u);
    EXPECT_EQ(report_count, 0u);
    for (const report_history_row& row : history_rows) EXPECT_EQ(row.flags, 0);
    EXPECT_EQ(s.states[3], 2);  // the touch opened nothing
    EXPECT_EQ(viewed_report, &qos_report);
}

TEST_F(En50160Viewer, SummaryMarksTheViolatedWeekRedAndTheCleanWeekGreen) {
    struct week_case {
        const char* name;
        en50160_compliance_type report;
        uint32_t red_rows;  // bit r: summary row r fails
    } cases[] = {
        {"clean", clean_week(first_week_end), 0},
        {"violated", violated_week(first_week_end), 1u << 17},
    };
    for (week_case& c : cases) {
        SCOPED_TRACE(c.name);
        qos_report = c.report;  // the live report
        idle_script s;
        s.steps = {key(6)};
        run(s);
        ASSERT_GE(s.frames.size(), 2u);
        const std::vector<uint8_t>& f = s.frames[1];
        EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_summary_" + c.name + ".png", f.data()));
        for (uint32_t r : {0u, 2u, 3u, 4u, 6u, 7u, 8u, 10u, 12u, 13u, 14u, 16u, 17u, 18u, 20u}) {
            const bool red = (c.red_rows >> r) & 1;
            EXPECT_EQ(summary_rows[r].color, red ? color_red : color_green) << r;
            // The bar's colour half-way along it (every bar reaches beyond 90 %).
            EXPECT_GT(count_color(f, 120, summary_row_y(r), 200, summary_row_y(r), red ? color_red : color_green), 40)
                << r;
        }
        if (c.red_rows != 0) {
            EXPECT_NEAR(summary_rows[17].percent, 90.0f, 0.02f);
        }
    }
}

TEST_F(En50160Viewer, EvaluationRules) {
    struct rule_case {
        const char* name;
        std::function<void(en50160_compliance_type&)> change;
        uint32_t row;
        uint32_t color;
        float percent;
    } cases[] = {
        {"range 2 one short", [](en50160_compliance_type& r) { r.frequency_range2_ok = r.frequency_total - 1; }, 20,
         color_red, 100.0f},
        {"signalling 98.5", [](en50160_compliance_type& r) { r.signalling_ok = 9929; }, 0, color_red, 98.5f},
        {"no signalling samples", [](en50160_compliance_type& r) { r.signalling_total = r.signalling_ok = 0; }, 0,
         color_green, 0.0f},
        {"flicker 95.0", [](en50160_compliance_type& r) { r.flicker_ok[2] = 958; }, 14, color_green, 95.04f},
        {"harmonics 94.9", [](en50160_compliance_type& r) { r.harmonic_ok[0] = 957; }, 6, color_red, 94.94f},
    };
    for (rule_case& c : cases) {
        SCOPED_TRACE(c.name);
        en50160_compliance_type r = clean_week(first_week_end);
        c.change(r);
        build_summary_rows(&r);
        EXPECT_EQ(summary_rows[c.row].color, c.color);
        EXPECT_NEAR(summary_rows[c.row].percent, c.percent, 0.01f);
    }
    // A fresh report: no intervals, every row 0 % and green.
    en50160_compliance_type fresh = fresh_report();
    build_summary_rows(&fresh);
    for (const percent_bar_row& row : summary_rows) {
        EXPECT_EQ(row.percent, 0.0f);
        EXPECT_EQ(row.color, color_green);
    }
}

// The lift of a tap that opened a report from the history lands on the
// summary where the harmonic bars are; it must not open the harmonic page.
TEST_F(En50160Viewer, TheLiftOfAHistoryTapDoesNotActOnTheSummary) {
    for (uint32_t k = 0; k < 4; ++k) store(clean_week(first_week_end + k * week));
    idle_script s;
    // History row 3 (y 87..114) lies over summary row 6 (the harmonic bars).
    s.steps = {key(1), touch(150, 95), key(6)};
    run(s);
    ASSERT_GE(s.frames.size(), 4u);
    EXPECT_EQ(s.states[3], 1);
    ASSERT_NE(viewed_report, nullptr);
    EXPECT_EQ(+viewed_report->week_end_time.seconds, first_week_end + 0 * week);
}

TEST_F(En50160Viewer, DetailPagesFromTheSummaryBars) {
    qos_report = violated_week(first_week_end);
    idle_script s;
    // Row 20 power frequency; back; row 7 harmonics, Next, Next, Prev;
    // back; row 3 interharmonics; back and leave.
    s.steps = {touch(150, 31 + 9 * 20 + 4), key(6), touch(150, 31 + 9 * 7 + 4), key(2), key(2), key(1),
               key(6), touch(150, 31 + 9 * 3 + 4), key(6), key(6)};
    std::vector<int32_t> offsets;
    for (size_t i = 3; i <= 6; ++i) {
        auto step = s.steps[i];
        s.steps[i] = [step, &offsets] {
            offsets.push_back(harmonic_row_offset);
            step();
        };
    }
    run(s);
    ASSERT_GE(s.frames.size(), 11u);
    EXPECT_EQ(s.states[2], 3);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_frequency.png", s.frames[2].data()));
    EXPECT_EQ(s.states[4], 4);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_harmonics.png", s.frames[4].data()));
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, 44, 55, 11}));
    EXPECT_EQ(s.states[9], 5);
    // Rows 1 and 3 of the frequency chart: both ranges at 100 %, green.
    EXPECT_EQ(frequency_rows[1].color, color_green);
    EXPECT_EQ(frequency_rows[3].color, color_green);
    EXPECT_STREQ(harmonic_rows[1].label, "THD");
    EXPECT_STREQ(harmonic_rows[4].label, "H2");
    EXPECT_STREQ(harmonic_rows[73].label, "H25");
}

TEST_F(En50160Viewer, DisdipTablesAndChartShowTheReportsCounts) {
    en50160_compliance_type r = clean_week(first_week_end);
    r.dip_counts[0][0] = 3;    // 0-10 %, 10-100 ms
    r.dip_counts[3][4] = 12;   // 30-60 %, 3-20 s
    r.dip_counts[5][7] = 1;    // interruption over 3 minutes
    r.transient_overvoltage_counts[2] = 7;
    r.transient_overvoltage_counts[3] = 65535;  // the blank marker
    store(r);
    idle_script s;
    s.steps = {key(1), touch(150, 195 - 13), key(2), key(2), key(3), key(6), key(6)};
    run(s);
    ASSERT_GE(s.frames.size(), 7u);
    EXPECT_EQ(s.states[4], 6);
    const std::vector<uint8_t>& table = s.frames[4];
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_disdip_table.png", table.data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_transients.png", s.frames[5].data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_disdip_3d.png", s.frames[6].data()));
    // Title bar and count cells: ink in the cells that hold counts, none in
    // the cell of the blank marker or in empty columns of the same row.
    EXPECT_EQ(pixel(table, 300, 229), color_dark_grey);
    auto cell_ink = [&](uint32_t column, uint32_t row) {
        const uint32_t x1 = 5 + 31 * (column - 1), y1 = 231 - 11 * row;
        return count_color(table, x1 + 1, y1 + 1, x1 + 30, y1 + 10, color_ink);
    };
    EXPECT_GT(cell_ink(3, 6), 0);    // dips 0-10 %, first duration
    EXPECT_GT(cell_ink(7, 9), 0);    // 30-60 %, 3-20 s
    EXPECT_GT(cell_ink(10, 12), 0);  // the interruption
    // Page 2: the count of 7 and, for 65535, a blank cell.
    const std::vector<uint8_t>& transients = s.frames[5];
    auto count_ink = [&](uint32_t row) {
        const uint32_t y = 170 - 21 * row;
        return count_color(transients, 197, y, 268, y + 8, color_ink);
    };
    EXPECT_GT(count_ink(2), 0);
    EXPECT_EQ(count_ink(3), 0);
    EXPECT_GT(count_ink(4), 0);

    // The chart: scale 100 for a largest count of 12; the tall bar (row i
    // = 10 - 3, column 4) is filled with its row's colour.
    EXPECT_EQ(disdip_scale, 100);
    const std::vector<uint8_t>& chart = s.frames[6];
    const point3 top1 = disdip_projected_vertex(7, 4, 1), top3 = disdip_projected_vertex(7, 4, 3);
    const point3 foot = disdip_projected_vertex(7, 4, 5);
    const uint32_t mid_x = static_cast<uint32_t>((top1.x + top3.x) / 2);
    const uint32_t mid_y = static_cast<uint32_t>((top1.y + foot.y) / 2);
    EXPECT_GT(count_color(chart, mid_x - 1, mid_y - 1, mid_x + 1, mid_y + 1, 46), 0);
}

// Outside the EN50160 PQ mode the summary first says that the set-up is not
// strictly EN 50160: once per opening, answered with its OK key.
TEST_F(En50160Viewer, ConfigurationNoticeOncePerOpening) {
    setup_block.monitoring_mode = 0;
    idle_script s;
    auto ok = [this] {
        for (uint32_t i = 0; i < touch_zone_table.count; ++i)
            if (touch_zone_table.zones[i].id == 5) {
                const touch_zone_type& z = touch_zone_table.zones[i];
                tap(static_cast<uint32_t>(z.x1 + z.x2) / 2, static_cast<uint32_t>(z.y1 + z.y2) / 2);
                return;
            }
        ADD_FAILURE() << "no OK key";
    };
    s.steps = {ok, key(1), key(6), key(6)};
    run(s);
    ASSERT_GE(s.zones.size(), 5u);
    // The notice: its OK key alone, none of the summary's keys.
    EXPECT_TRUE(has_zone(s.zones[1], 5));
    EXPECT_FALSE(has_zone(s.zones[1], 1));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_notice.png", s.frames[1].data()));
    // Back on the summary from the history: no second notice.
    EXPECT_EQ(s.states[4], 1);
    EXPECT_TRUE(has_zone(s.zones[4], 1));
    EXPECT_FALSE(has_zone(s.zones[4], 5));
    EXPECT_EQ(show_config_message, 0);
}

TEST(DisdipProjection, FloorCornersAndHeight) {
    build_disdip_3d_model(nullptr);  // no report: nothing changes
    en50160_compliance_type r{};
    build_disdip_3d_model(&r);
    EXPECT_EQ(disdip_scale, 10);
    draw_context_type c;
    init_draw_context(context_null, &c);
    draw_disdip_3d_chart(&c);  // fills the angle tables and projects
    struct corner {
        point3 in;
        int32_t x, y;
    } corners[] = {{{0, 0, 0}, 190, 145}, {{165, 0, 0}, 59, 99}, {{0, 0, 120}, 262, 101}, {{165, 0, 120}, 131, 54}};
    for (const corner& k : corners) {
        point3 out{};
        rotate_points(&out, &k.in, 1);
        offset_points(&out, 1);
        EXPECT_EQ(out.x, k.x);
        EXPECT_EQ(out.y, k.y);
    }
    point3 up{0, 100, 0}, out{};
    rotate_points(&out, &up, 1);
    offset_points(&out, 1);
    EXPECT_EQ(out.y - 145, 88);
    r.dip_counts[0][0] = 2500;
    build_disdip_3d_model(&r);
    EXPECT_EQ(disdip_scale, 1000);
}

TEST_F(En50160Viewer, MinMaxPagesShowNaForAFreshReportAndPage) {
    qos_report = fresh_report();
    idle_script s;
    std::vector<std::pair<uint16_t, uint16_t>> positions;
    auto note = [&](std::function<void()> step) {
        return [&, step] {
            positions.emplace_back(minmax_page, minmax_offset);
            step();
        };
    };
    s.steps = {key(3),       note(key(2)), note(key(2)), note(key(2)), note(key(2)), note(key(1)),
               note(key(1)), note(key(1)), note(key(1)), note(key(2)), note(key(2)), note(key(6)),
               key(3),       note(key(6)), key(6)};
    run(s);
    ASSERT_GE(s.frames.size(), 12u);
    EXPECT_EQ(s.states[2], 7);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_minmax.png", s.frames[2].data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/en50160_harmonic_maxima.png", s.frames[3].data()));
    const std::vector<std::pair<uint16_t, uint16_t>> want = {
        {0, 0}, {1, 0}, {1, 5}, {1, 10}, {1, 10}, {1, 5}, {1, 0}, {0, 0}, {0, 0}};
    using positions_type = std::vector<std::pair<uint16_t, uint16_t>>;
    ASSERT_EQ(positions.size(), 12u);
    EXPECT_EQ(positions_type(positions.begin(), positions.begin() + 9), want);
    // Coming back during the same opening keeps the page.
    EXPECT_EQ(positions.back(), (std::pair<uint16_t, uint16_t>{1, 5}));
    // The main table's pale header and ink text in the value cells ("NA").
    const std::vector<uint8_t>& f = s.frames[2];
    EXPECT_EQ(pixel(f, 10, 229), color_palest_grey);
    EXPECT_GT(count_color(f, 161, 198, 235, 212, color_ink), 0);
}

}  // namespace
