// The report screens on recordings the engine made through the wizard's
// Standard PQ limits: a report period with scripted dips, an interruption
// and an impulse, read back from the EN50160 viewer's DISDIP pages and its
// history; the trend of the default scenario; the status panel's tiles
// over their limits; and Cancel in the "Searching Database" boxes of the
// trend and the event text view over a full store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/console.h"
#include "display/fonts.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/viewport.h"
#include "events/en50160.h"
#include "firmware/events/e2e/events_e2e_fixture.h"
#include "measure/registers.h"
#include "screens/reports/en50160_report.h"
#include "screens/reports/report_screens.h"
#include "screens/reports/status_panel.h"
#include "screens/reports/trend.h"

namespace {

using events_e2e::script_log;
using events_e2e::start_standard_pq;
using events_e2e::stop_monitoring;

// A clock the test moves: the firmware reads it as the computer's time.
std::time_t& clock_now() {
    static std::time_t t = 0;
    return t;
}
std::time_t moving_clock() { return clock_now(); }

// Sunday 2026-12-20 23:40:00 UTC; the report of weekday code 0 (Monday)
// ends 20 minutes later.
constexpr std::time_t sunday_2340 = 1797810000;
constexpr std::time_t monday_0000 = sunday_2340 + 20 * 60;

// What the screen shows in a cell: the whole number drawn with `font`
// centred between x1 and x2 at y, as the page draws its counts; -1 when the
// cell holds nothing else than ink of no number up to `largest`.
int read_number(const std::vector<uint8_t>& frame, int32_t font, uint32_t x1, uint32_t x2, uint32_t y,
                int largest = 99) {
    static uint8_t kept[lcd_frame_bytes];
    std::memcpy(kept, lcd_frame_buffer, lcd_frame_bytes);
    int found = -1;
    for (int n = 0; n <= largest && found < 0; ++n) {
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        draw_context_type c;
        init_draw_context(context_display, &c);
        set_font(font, &c);
        set_draw_color(color_ink, &c);
        char text[12];
        std::snprintf(text, sizeof text, "%d", n);
        draw_string_between(x1, x2, y, text, &c);
        close_draw_context(&c);
        // Every pixel of the number is ink on the screen, and the screen has
        // no other ink in the number's rows between the cell's edges.
        bool all = true;
        uint32_t drawn = 0, top = 0, bottom = lcd_height;
        for (uint32_t py = 0; py < lcd_height && all; ++py)
            for (uint32_t px = x1; px <= x2; ++px) {
                if (lcd_frame_buffer[py * lcd_width + px] != color_ink) continue;
                ++drawn;
                top = std::max(top, py);
                bottom = std::min(bottom, py);
                if (frame[py * lcd_width + px] != color_ink) {
                    all = false;
                    break;
                }
            }
        if (!all || drawn == 0) continue;
        uint32_t ink = 0;
        for (uint32_t py = bottom; py <= top; ++py)
            for (uint32_t px = x1 + 1; px < x2; ++px) ink += frame[py * lcd_width + px] == color_ink;
        if (ink == drawn) found = n;
    }
    std::memcpy(lcd_frame_buffer, kept, lcd_frame_bytes);
    return found;
}

// A scripted user on the report screens: before each poll that finds the
// panel idle, the frame is kept and the next step's touches are fed.
struct user_script {
    fake_panel* panel = nullptr;
    std::vector<std::function<void()>> steps;
    std::vector<std::vector<uint8_t>> frames;
    size_t next = 0;
    bool started = false;
};
user_script* active = nullptr;

void tap(uint32_t x, uint32_t y) {
    active->panel->feed(screen_test::press(x, y));
    active->panel->feed(screen_test::press(x, y));
}
std::function<void()> key(uint32_t n) {
    return [n] { tap((n - 1) * softkey_width + 26, 10); };
}
std::function<void()> touch(uint32_t x, uint32_t y) {
    return [x, y] { tap(x, y); };
}
std::function<void()> zone(int32_t id) {
    return [id] {
        uint32_t x = 0, y = 0;
        if (!screen_test::zone_centre(id, &x, &y)) {
            ADD_FAILURE() << "no zone " << id;
            return;
        }
        tap(x, y);
    };
}

void user_observer(const char* step) {
    if (active == nullptr || std::strcmp(step, "poll_touch_word") != 0) return;
    if (active->panel->pending() != 0) return;
    if (active->next > active->steps.size() + 40) return;
    active->frames.emplace_back(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    if (active->next < active->steps.size()) {
        active->steps[active->next++]();
        return;
    }
    // A script that ran out leaves whatever is open.
    ++active->next;
    key(6)();
}

// From the home screen, with the steps run at the idle polls that follow.
void run_from_home(fake_panel& panel, user_script& s, uint8_t button) {
    s.panel = &panel;
    active = &s;
    home_loop_state home{255, 0};
    home_outer_pass(&home);
    uint32_t x = 0, y = 0;
    ASSERT_TRUE(screen_test::zone_centre(button, &x, &y));
    tap(x, y);
    key_code k = 0;
    for (int guard = 0; guard < 50 && k == 0; ++guard) k = home_inner_step(&home);
    ASSERT_EQ(k, button);
    set_step_observer(user_observer);
    home_dispatch(k, &home);
    set_step_observer(nullptr);
    active = nullptr;
}

// A run folder holding an input script of its own.
class script_folder {
 public:
    explicit script_folder(const std::string& script) {
        char templ[] = "/tmp/report-run-XXXXXX";
        if (!mkdtemp(templ)) return;
        dir_ = templ;
        old_ = std::filesystem::current_path();
        std::ofstream(dir_ / "zorudata.tst") << script;
        std::ofstream(dir_ / "zoruwave.tst") << sine_table();
        std::filesystem::current_path(dir_);
        clear_sim_inputs();
    }
    ~script_folder() {
        if (dir_.empty()) return;
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    bool ok() const { return !dir_.empty(); }

 private:
    static std::string sine_table() {
        std::ostringstream out;
        out << "wave 0\n";
        for (int k = 0; k < 128; ++k) out << std::lround(535817.0 * std::sin(2 * M_PI * k / 128.0)) << "\n";
        return out.str();
    }
    std::filesystem::path dir_, old_;
};

using screen_test::lagging_supply;

class ReportRun : public ::testing::Test {
 protected:
    void SetUp() override {
        set_console_sink(screen_test::quiet_console);
        clock_now() = sunday_2340;
        set_pc_clock_source(moving_clock);
        script_log().clear();
    }
    void TearDown() override {
        set_step_observer(nullptr);
        setup_test::script() = setup_test::key_script{};
        set_pc_clock_source(nullptr);
        set_console_sink(nullptr);
    }
    // Key waits until the script log holds `cycles` more cycles.
    static void run_cycles(std::size_t cycles) {
        const std::size_t until = script_log().size() + cycles;
        while (script_log().size() < until && setup_block.monitoring_on) wait_key();
    }
};

std::vector<en50160_compliance_type> stored_reports() {
    std::vector<en50160_compliance_type> out;
    for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
        db_generic_type* r = nullptr;
        if (db_read_record(i, &r) != 0 || r == nullptr) break;
        if (load_field<uint16_t>(r->bytes, 4) != DB_EN50160) continue;
        en50160_compliance_type report;
        std::memcpy(&report, r->bytes, sizeof report);
        out.push_back(report);
    }
    return out;
}

// A 35 % dip of 4 cycles, a 2 s interruption, a 17 % dip of 200 s and a
// 600 V impulse, then the report's end: Home, Reports, EN50160 (its notice
// answered), History, the stored report, DISDIP pages 1 and 2. Depths off
// the class bounds: a dip scripted at exactly 30 % measures a few
// millivolts either side of its bound.
TEST_F(ReportRun, DisdipPagesShowTheScriptedEventsWhereTheirDepthAndDurationName) {
    const std::string script = std::string(lagging_supply) +
                               "rms 78 input 0\ncycle 4\nrms 120 input 0\ncycle 1800\n"  // 35 %, 67 ms
                               "rms 0 input 0 1 2 3 4 5\ncycle 120\n"                      // 2 s
                               "rms 120 input 0 2 4\nrms 10 input 1 3 5\ncycle 1800\n"
                               "rms 100 input 0 2 4\ncycle 12000\nrms 120 input 0 2 4\ncycle 1800\n"  // 17 %, 200 s
                               "imp 600 input 4\niphase 45 input 4\ncycle 1\nimp 0 input 4\n"
                               "cycle 100000\n";
    script_folder folder(script);
    ASSERT_TRUE(folder.ok());
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    start_standard_pq(panel);
    run_cycles(1800 + 4 + 1800 + 120 + 1800 + 12000 + 1800 + 1 + 1200);
    ASSERT_EQ(+setup_block.monitoring_on, 1) << "the card filled before the report's end";
    force_event_characterisation();

    // The report's end comes while monitoring: the next ten-minute tick
    // stores it.
    clock_now() = monday_0000 + 30;
    for (int guard = 0; guard < 20000 && stored_reports().empty(); ++guard) wait_key();
    stop_monitoring();
    const std::vector<en50160_compliance_type> reports = stored_reports();
    ASSERT_EQ(reports.size(), 1u);

    // What the event index holds of the period: three RMS events, and the
    // transients (the dips' edges, the impulse).
    uint32_t rms = 0, transients = 0;
    db_generic_type e;
    for (uint32_t n = 0; UpdateDB(n, &e) == 1; ++n) {
        if (e.header.record_type == DB_LF_EVENT) ++rms;
        if (e.header.record_type == DB_TR_CHAR) ++transients;
    }
    EXPECT_EQ(rms, 3u);
    ASSERT_GE(transients, 1u);

    user_script s;
    s.steps = {zone(8), zone(5), key(1), touch(150, 195 - 13), key(2), key(2), key(6), key(1), key(6), key(6)};
    run_from_home(panel, s, 14);
    ASSERT_GE(s.frames.size(), 8u);
    const std::vector<uint8_t>& history = s.frames[3];
    const std::vector<uint8_t>& table = s.frames[5];
    const std::vector<uint8_t>& transient_page = s.frames[6];
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/report_run_history.png", history.data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/report_run_disdip.png", table.data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/report_run_transients.png", transient_page.data()));

    // The history row of the stored report: its two event counts.
    auto history_count = [&](uint32_t column) {
        const uint32_t x = 7 + 61 * column;
        return read_number(history, font_regular, x, x + 59, 170);
    };
    EXPECT_EQ(history_count(3), 3);
    EXPECT_EQ(history_count(4), static_cast<int>(transients));

    // Page 1, every count cell: dips by depth rows 0-10, 10-15, 15-30,
    // 30-60, 60-99, the interruption row, the five overvoltage rows; the
    // eight duration columns. The 35 % dip of 67 ms, the 2 s interruption
    // and the 17 % dip of 200 s, nothing else.
    int want[11][8] = {};
    want[3][0] = 1;  // 30-60 %, under 100 ms
    want[5][3] = 1;  // interruption, 1-3 s
    want[2][7] = 1;  // 15-30 %, 3 minutes and more
    for (int row = 0; row < 11; ++row) {
        const uint32_t y = row < 5 ? 167 - 11 * row : (row == 5 ? 101 : 79 - 11 * (row - 6));
        for (int column = 0; column < 8; ++column) {
            const uint32_t x = 67 + 31 * column;
            EXPECT_EQ(read_number(table, font_small, x, x + 31, y), want[row][column]) << row << "," << column;
        }
    }
    // Page 2: the impulse, 600 V on a nominal peak of 170 V, above 200 %.
    const int want_transients[5] = {0, 0, 0, 0, 1};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(read_number(transient_page, font_regular, 196, 269, 170 - 21 * row), want_transients[row]) << row;
}

// The default inputs' scenario through the wizard's Standard PQ limits.
class DefaultScenario : public ReportRun {
 protected:
    // Records until the store holds `records` records, or for `cycles`.
    void record(fake_panel& panel, uint32_t records, std::size_t cycles) {
        start_standard_pq(panel);
        const std::size_t until = script_log().size() + cycles;
        while (setup_block.monitoring_on && setup_block.last_record_index < records && script_log().size() < until)
            wait_key();
        stop_monitoring();
        force_event_characterisation();
    }
    screen_test::run_folder folder;
};

struct journal_point {
    uint32_t seconds;
    uint16_t category, value_kind;
    float values[3];
};

std::vector<journal_point> exceedances() {
    std::vector<journal_point> out;
    for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
        db_generic_type* r = nullptr;
        if (db_read_record(i, &r) != 0 || r == nullptr) break;
        if (load_field<uint16_t>(r->bytes, 4) != DB_JOURNAL) continue;
        journal_data_type j;
        std::memcpy(&j, r->bytes, sizeof j);
        if (j.value_kind != VALUE_EXC || j.journal_kind > AMPS) continue;
        journal_point p{j.header.time.seconds, j.journal_kind, j.value_kind, {}};
        std::memcpy(p.values, j.values, sizeof p.values);
        out.push_back(p);
    }
    return out;
}

// A pixel of one of these colours within a pixel of (x, y).
bool colour_near(const std::vector<uint8_t>& frame, int32_t x, int32_t y, std::initializer_list<uint8_t> colours) {
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= 320 || py >= 240) continue;
            for (uint8_t c : colours)
                if (frame[static_cast<size_t>(py) * lcd_width + static_cast<size_t>(px)] == c) return true;
        }
    return false;
}

// The sag (84 V on phase A for half a second), the interruption (6 cycles
// of nothing) and the motor start (60 A for a cycle) as the journal's
// exceedance values hold them, marked on the trend's plots from Home.
TEST_F(DefaultScenario, TrendMarksTheSagTheInterruptionAndTheMotorStart) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    record(panel, 0xFFFFFFFFu, 60 * 170);
    trend_reset_params();
    const std::vector<journal_point> marks = exceedances();
    // The journal's values of the three events.
    const journal_point* sag = nullptr;
    const journal_point* interruption = nullptr;
    const journal_point* motor = nullptr;
    for (const journal_point& p : marks) {
        const bool all_low = p.values[0] < 119.0f && p.values[1] < 119.0f && p.values[2] < 119.0f;
        if (p.category == VOLTS && !sag && p.values[0] < 108.0f && p.values[1] > 119.0f) sag = &p;
        if (p.category == VOLTS && !interruption && all_low) interruption = &p;
        if (p.category == AMPS && !motor && p.values[0] > 20.0f) motor = &p;
    }
    ASSERT_NE(sag, nullptr);
    ASSERT_NE(interruption, nullptr);
    ASSERT_NE(motor, nullptr);

    user_script s;
    s.steps = {[] {}, key(6)};
    run_from_home(panel, s, 12);
    ASSERT_GE(s.frames.size(), 1u);
    const std::vector<uint8_t>& frame = s.frames[0];
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/report_run_trend.png", frame.data()));

    trend_view& v = trend_views[0];
    auto colour = [](uint32_t n) { return static_cast<uint8_t>(system_setup_record.channel_colors[n]); };
    const struct {
        const char* what;
        const journal_point* point;
        int plot;
        uint32_t channel;
        std::initializer_list<uint8_t> colours;
    } checks[] = {
        {"sag", sag, 0, 0, {colour(0)}},
        // The three phases' marks lie on one another: any of their colours.
        {"interruption", interruption, 0, 2, {colour(0), colour(1), colour(2)}},
        {"motor start", motor, 1, 0, {colour(4), colour(5), colour(6)}},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.what);
        trend_plot& p = v.plots[c.plot];
        ASSERT_EQ(p.has_data, 1);
        const float value = c.point->values[c.channel];
        EXPECT_LE(p.value_min, value);
        EXPECT_GE(p.value_max, value);
        int32_t px = 0, py = 0;
        ASSERT_EQ(convert_vp_point_pix(c.point->seconds - v.base_time, value, &px, &py, &p.plot_context), 0);
        EXPECT_TRUE(colour_near(frame, px, py, c.colours)) << px << "," << py << " " << value;
    }
}

std::string& console_text() {
    static std::string text;
    return text;
}
void keep_console(const char* data, std::size_t n) { console_text().append(data, n); }

// The progress box's "6=Cancel" key, pressed.
constexpr uint32_t cancel_press = screen_test::press(160, 98);

// Over a store of 2,000 records the trend's search shows its bar moving;
// Cancel ends the search and the screen: no scan trace, no plot drawn, the
// home screen back.
TEST_F(DefaultScenario, CancelInTheTrendsSearchEndsIt) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    record(panel, 2000, 60 * 60 * 30);
    ASSERT_GE(setup_block.last_record_index, 2000u);
    trend_reset_params();
    console_text().clear();
    set_console_sink(keep_console);
    const int images_before = panel.image_messages();
    // The home button's tap is two words; Cancel comes at the box's sixth
    // touch poll, which it makes only when the bar moves.
    home_loop_state home{255, 0};
    home_outer_pass(&home);
    uint32_t x = 0, y = 0;
    ASSERT_TRUE(screen_test::zone_centre(12, &x, &y));
    panel.feed(screen_test::press(x, y));
    panel.feed(screen_test::press(x, y));
    key_code k = 0;
    for (int guard = 0; guard < 50 && k == 0; ++guard) k = home_inner_step(&home);
    ASSERT_EQ(k, 12);
    panel.feed_after_polls(6, cancel_press);
    panel.feed(cancel_press);
    home_dispatch(k, &home);
    set_console_sink(screen_test::quiet_console);
    const int images = panel.image_messages() - images_before;
    // The box, five moves of the bar, the move that read Cancel, the close.
    EXPECT_GE(images, 6);
    EXPECT_LT(images, 20) << "the search ran on";
    EXPECT_EQ(console_text().find("min:"), std::string::npos) << "the scan finished";
    EXPECT_EQ(trend_views[0].plots[0].value_min, 1e30f);
    home_outer_pass(&home);
    EXPECT_TRUE(screen_test::zone_centre(12, &x, &y)) << "the home screen is not back";
}


// The event display opened on the newest event and walked back (key 3) to
// the newest RMS event, then its detail (key 1) and the text view (key 4),
// whose search over the event's records shows the "Searching Database"
// box: Cancel there ends the search, and the view, before its page is
// drawn; the display stands as it stood before key 4.
TEST_F(DefaultScenario, CancelInTheEventTextViewsSearchEndsIt) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    record(panel, 2000, 60 * 60 * 30);
    ASSERT_GE(setup_block.last_record_index, 2000u);
    std::vector<db_generic_type> events;
    db_generic_type e;
    for (uint32_t n = 0; UpdateDB(n, &e) == 1; ++n) events.push_back(e);
    ASSERT_EQ(events.size(), setup_block.events_saved);
    int rms = -1;
    for (int n = static_cast<int>(events.size()) - 1; n >= 0 && rms < 0; --n)
        if (events[static_cast<size_t>(n)].header.record_type == DB_LF_EVENT) rms = n;
    ASSERT_GE(rms, 0);
    lf_event_type ev;
    std::memcpy(&ev, events[static_cast<size_t>(rms)].bytes, sizeof ev);
    ASSERT_GT(ev.last_record - ev.first_record + 1, 30u) << "a short event shows no box";

    // The tap of key 4 is two words: the wait reads the first, the box's
    // first move the second; Cancel comes at its sixth move.
    int images_before = -1, images_after = -1;
    size_t key4_step = 0;
    user_script s;
    for (int n = static_cast<int>(events.size()) - 1; n > rms; --n) s.steps.push_back(key(3));
    s.steps.push_back(key(1));
    key4_step = s.steps.size();
    s.steps.push_back([&] {
        key(4)();
        images_before = panel.image_messages();
        panel.feed_after_polls(6, cancel_press);
        panel.feed(cancel_press);
    });
    s.steps.push_back([&] {
        images_after = panel.image_messages();
        key(6)();
    });
    run_from_home(panel, s, 13);
    ASSERT_GE(images_after, 0);
    ASSERT_GT(s.frames.size(), key4_step + 1);
    const std::vector<uint8_t>& before = s.frames[key4_step];
    const std::vector<uint8_t>& after = s.frames[key4_step + 1];
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/report_run_event_detail.png", before.data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/report_run_after_cancel.png", after.data()));
    // The box: its opening, six moves, its close, and the display redrawn.
    EXPECT_GE(images_after - images_before, 8);
    size_t differ = 0;
    for (size_t k = 0; k < before.size(); ++k) differ += before[k] != after[k];
    EXPECT_LT(differ, before.size() / 100) << "the text page was drawn";
}

// Limits set below the running supply's present values, as the limits
// editor leaves them, the preset loaded again: every tile over its limit
// shows it at once, before any journal interval has closed, whatever the
// parameter. Reports, Status, from Home.
TEST_F(DefaultScenario, StatusTilesOverTheirLimitsShowWarningOrAlarm) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    start_standard_pq(panel);
    run_cycles(1200);
    ASSERT_EQ(+setup_block.monitoring_on, 1);
    publish_metered_values();
    ASSERT_GT(parameter_value(0, VOLTS), 100.0f);
    auto limits = [](uint16_t category, uint16_t index, uint32_t flags, float very_high, float high, float low,
                     float very_low, float nominal) {
        threshold_record_type t{};
        read_limit_record(index, &t, category);
        t.limit_flags = flags;
        t.limit_very_high = very_high;
        t.limit_high = high;
        t.limit_low = low;
        t.limit_very_low = very_low;
        t.limit_nominal = nominal;
        write_limit_record(index, &t, category);
    };
    constexpr uint8_t alarm = 0, warning = 146, armed = 64;
    // Standard PQ: RMS voltage (2, 0), current (2, 1), frequency (2, 2),
    // voltage THD (0, 1), active power (0, 2).
    const struct {
        const char* what;
        uint16_t category, first, channels;
        uint32_t flags;
        float very_high, high, low, very_low, nominal;
        uint32_t row, column;
        uint8_t shows;
    } rows[] = {
        {"high alone", VOLTS, 0, 3, limit_high_on, 0, 100.0f, 0, 0, 0, 2, 0, alarm},
        {"high of a pair", AMPS, 0, 3, limit_very_high_on | limit_high_on, 50.0f, 5.0f, 0, 0, 0, 2, 1, warning},
        {"very low", VOLTS, 72, 1, limit_low_on | limit_very_low_on, 0, 0, 65.0f, 62.0f, 0, 2, 2, alarm},
        {"THD", HARM, 0, 3, limit_high_on, 0, 0.01f, 0, 0, 0, 0, 1, alarm},
        {"percent of nominal", POWER, 0, 3, limit_high_on | limit_percent_of_nominal, 0, 10.0f, 0, 0, 1000.0f, 0, 2,
         alarm},
    };
    for (const auto& r : rows)
        for (uint16_t i = 0; i < r.channels; ++i)
            limits(r.category, static_cast<uint16_t>(r.first + i), r.flags, r.very_high, r.high, r.low, r.very_low,
                   r.nominal);
    // The supply is steady so far: its Pst, from the first short period, is
    // near 0, and far below the wizard's limit. Its limit goes below it too.
    const float present_pst = parameter_value(0, FlkrST);
    ASSERT_GT(present_pst, 0.0f);
    ASSERT_LT(present_pst, 0.1f);
    for (uint16_t i = 0; i < 3; ++i) limits(FlkrST, i, limit_high_on, 0, present_pst / 2.0f, 0, 0, 0);
    status_panel_load_preset();
    status_panel_restart();

    user_script s;
    s.steps = {zone(9), [] {}, [] {}, [] {}, key(6), key(6)};
    run_from_home(panel, s, 14);
    ASSERT_GE(s.frames.size(), 4u);
    const std::vector<uint8_t>& frame = s.frames[3];
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/report_run_status_over_limits.png", frame.data()));
    auto fill = [&](uint32_t row, uint32_t column) { return frame[(row * 72 + 21 + 8) * lcd_width + column * 106 + 53]; };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const uint8_t shown = fill(r.row, r.column);
        if (r.shows == alarm) {
            EXPECT_TRUE(shown == 26 || shown == 16) << int(shown);  // either phase of the blink
        } else {
            EXPECT_EQ(shown, r.shows);
        }
    }
    // Pst over its limit, and no journal interval has said so yet.
    threshold_record_type pst{};
    read_limit_record(0, &pst, FlkrST);
    ASSERT_TRUE(pst.limit_flags & limit_high_on);
    EXPECT_GT(parameter_value(0, FlkrST), pst.limit_high);
    const uint8_t pst_shown = fill(0, 0);
    EXPECT_TRUE(pst_shown == 26 || pst_shown == 16) << int(pst_shown);
    // The event tiles, with no event yet, stay armed.
    EXPECT_EQ(fill(1, 0), armed);
    stop_monitoring();
}

}  // namespace
