// Trend curves through a dip: the zoomed view draws the dip to its true
// depth, and a point the plot cannot place breaks the line instead of
// joining it to coordinates that were never worked out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/viewport.h"
#include "firmware/screens/events/event_fixture.h"
#include "screens/reports/report_screens.h"
#include "screens/reports/trend.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"
#include "support/screen_fixture.h"

namespace {

constexpr uint32_t base = 800000000;  // a whole ten minutes
// Minute MIN values of phase A: steady, a dip to 10 V and 5 V, steady again.
const float minima[] = {120, 120, 121, 120, 119, 10, 5, 118, 120, 121, 120, 120, 120, 119, 120};
constexpr int count = sizeof minima / sizeof minima[0];

void write_minima() {
    db_store_reset();
    for (int i = 0; i < count; ++i) {
        db_generic_type rec{};
        journal_data_type j{};
        j.header.record_type = DB_JOURNAL;
        j.header.time.seconds = base + 60u * static_cast<uint32_t>(i);
        j.journal_kind = VOLTS;
        j.value_kind = VALUE_MIN;
        for (int c = 0; c < 3; ++c) j.values[c] = minima[i];
        std::memcpy(rec.bytes, &j, sizeof j);
        db_write_record(&rec);
    }
}

void voltage_plot_only(trend_view* view) {
    trend_reset_params();
    for (auto& p : view->plots) p.channel_mask = 0;
    trend_plot& p = view->plots[0];
    p.channel_mask = 0x01;
    p.channel_set = 1;
    p.category = VOLTS;
    p.index = 0;
    p.is_harmonic = 0;
}

uint8_t color_a() { return static_cast<uint8_t>(system_setup_record.channel_colors[0]); }

bool color_near(int32_t x, int32_t y, uint8_t color) {
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            int32_t px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= 320 || py >= 240) continue;
            if (lcd_frame_buffer[static_cast<size_t>(py) * lcd_width + static_cast<size_t>(px)] == color) return true;
        }
    return false;
}

int color_in_columns(int32_t x1, int32_t x2, uint8_t color, const draw_context_type& pc) {
    int n = 0;
    for (int32_t x = x1; x <= x2; ++x)
        for (uint32_t y = pc.clip_y1; y <= pc.clip_y2; ++y)
            if (lcd_frame_buffer[y * lcd_width + static_cast<uint32_t>(x)] == color) ++n;
    return n;
}

class TrendDip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(folder.enter("trend-dip"));
    }
    static void TearDownTestSuite() {
        folder.leave();
    }
    static inline screen_test::suite_run_folder folder;
    void SetUp() override {
        ASSERT_TRUE(panel.running());
        system_init();
        write_minima();
    }
    void TearDown() override { db_store_reset(); }
    void draw(trend_view* view) {
        trend_rect rect = {0, 21, 319, 234};
        trend_layout(&rect, view);
        trend_draw_axes(&rect, view);
        trend_plot_records(view);
    }
    fake_panel panel;
};

TEST_F(TrendDip, ZoomedViewDrawsTheDipToItsDepth) {
    trend_view& v0 = trend_views[0];
    voltage_plot_only(&v0);
    ASSERT_NE(trend_scan_database(&v0), 0);
    ASSERT_EQ(v0.plots[0].has_data, 1);
    ASSERT_LE(v0.plots[0].value_min, 5.0f);
    // Zoomed as the band would leave it: minutes 3 to 9, full height.
    trend_view& v1 = trend_views[1];
    v1 = v0;
    v1.window_start.seconds = base + 180;
    v1.window_end.seconds = base + 540;
    v1.base_time = base + 180;
    v1.x_min = 0;
    v1.x_span = 360;
    draw(&v1);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/trend_zoomed_dip.png", lcd_frame_buffer));
    draw_context_type* pc = &v1.plots[0].plot_context;
    for (int i = 3; i <= 9; ++i) {
        int32_t px = 0, py = 0;
        ASSERT_EQ(convert_vp_point_pix(60u * static_cast<uint32_t>(i) - 180u, minima[i], &px, &py, pc), 0);
        EXPECT_TRUE(color_near(px, py, color_a())) << "minute " << i << " at " << px << "," << py;
    }
}

// Records the curves never draw (a value kind past EXC) leave the axes
// alone, and a harmonic plot set past the record's 50 positions has no
// data instead of the 49th harmonic's.
TEST_F(TrendDip, OnlyDrawnValuesSizeTheAxes) {
    for (uint16_t kind : {uint16_t{5}, uint16_t{0x7FFF}}) {
        db_generic_type rec{};
        journal_data_type j{};
        j.header.record_type = DB_JOURNAL;
        j.header.time.seconds = base + 90;
        j.journal_kind = VOLTS;
        j.value_kind = kind;
        for (int c = 0; c < 3; ++c) j.values[c] = 1e6f;
        std::memcpy(rec.bytes, &j, sizeof j);
        db_write_record(&rec);
    }
    db_generic_type rec{};
    harmonics_200msec_type h{};
    h.header.record_type = DB_HARM_200;
    h.header.time.seconds = base + 120;
    h.input_channel = 0;
    h.value_kind = VALUE_AVG;
    for (int k = 0; k < 50; ++k) h.harmonics[k] = 2.0f + static_cast<float>(k);
    std::memcpy(rec.bytes, &h, sizeof h);
    db_write_record(&rec);

    trend_view& v0 = trend_views[0];
    voltage_plot_only(&v0);
    const struct {
        uint32_t number;
        uint16_t has_data;
    } harmonics[] = {{49, 1}, {50, 0}, {200, 0}};
    for (const auto& c : harmonics) {
        trend_plot& hp = v0.plots[4];
        hp = trend_plot{};
        hp.channel_mask = 0x01;
        hp.is_harmonic = 1;
        hp.harmonic_number = c.number;
        ASSERT_NE(trend_scan_database(&v0), 0);
        EXPECT_EQ(hp.has_data, c.has_data) << c.number;
        if (c.has_data) {
            EXPECT_LE(hp.value_min, 51.0f);
            EXPECT_GE(hp.value_max, 51.0f);
        }
        const trend_plot& p = v0.plots[0];
        ASSERT_EQ(p.has_data, 1);
        EXPECT_LE(p.value_min, 5.0f);
        EXPECT_LT(p.value_max, 1000.0f) << "a BAD record widened the axis";
    }
}

TEST_F(TrendDip, PointsThePlotCannotPlaceBreakTheLine) {
    trend_view& v0 = trend_views[0];
    voltage_plot_only(&v0);
    ASSERT_NE(trend_scan_database(&v0), 0);
    // Zoomed into the steady values only: 10 V and 5 V lie thousands of
    // pixels below the plot.
    trend_view& v1 = trend_views[1];
    v1 = v0;
    v1.window_start.seconds = base;
    v1.window_end.seconds = base + 60u * (count - 1);
    v1.base_time = base;
    v1.x_min = 0;
    v1.x_span = 60u * (count - 1);
    v1.plots[0].value_min = 118.9f;
    v1.plots[0].value_max = 121.1f;
    v1.plots[0].value_step = 0.5f;
    draw(&v1);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/trend_broken_at_dip.png", lcd_frame_buffer));
    draw_context_type* pc = &v1.plots[0].plot_context;
    int32_t x4 = 0, x7 = 0, py = 0;
    convert_vp_point_pix(240, 119.0f, &x4, &py, pc);
    convert_vp_point_pix(420, 118.9f, &x7, &py, pc);
    // Minutes 5 and 6 break the line: nothing is drawn between minute 4
    // and minute 7 (minute 7's 118 V is below the plot too).
    EXPECT_EQ(color_in_columns(x4 + 2, x7 - 2, color_a(), *pc), 0);
    // The steady stretches are drawn.
    for (int i : {0, 1, 2, 3, 9, 10, 11}) {
        int32_t px = 0;
        ASSERT_EQ(convert_vp_point_pix(60u * static_cast<uint32_t>(i), minima[i], &px, &py, pc), 0);
        EXPECT_TRUE(color_near(px, py, color_a())) << "minute " << i;
    }
}

}  // namespace

// ------------------------------------------------ the parameter dialog

#include "../views/views_fixture.h"
#include "screens/setup/journal_catalog.h"

namespace {

struct dialog_script {
    fake_panel* panel = nullptr;
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    bool armed = false;
};
dialog_script* dialog = nullptr;

void dialog_observer(const char* step) {
    if (dialog == nullptr) return;
    if (std::strcmp(step, "trend_screen") == 0) dialog->armed = true;
    if (!dialog->armed || std::strcmp(step, "poll_touch_word") != 0 || dialog->panel->pending() != 0) return;
    if (dialog->next < dialog->steps.size()) {
        dialog->steps[dialog->next++]();
        return;
    }
    // A script that ran out leaves whatever is open with soft key 6.
    dialog->panel->feed(0x80000000u | (10u << 16) | (5 * softkey_width + 26));
    dialog->panel->feed(0x80000000u | (10u << 16) | (5 * softkey_width + 26));
}

class TrendParamDialog : public views_test::ViewsTest {
protected:
    void tap_id(int32_t id) {
        for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
            const touch_zone_type& z = touch_zone_table.zones[i];
            if (z.id != id) continue;
            tap(static_cast<uint32_t>(z.x1 + z.x2) / 2, static_cast<uint32_t>(z.y1 + z.y2) / 2);
            return;
        }
        ADD_FAILURE() << "no zone " << id;
    }
    std::function<void()> id(int32_t n) {
        return [this, n] { tap_id(n); };
    }
};

// Every VOLTS value of a record is 100 + its index, so that each parameter
// draws its own level.
void write_volts_averages() {
    db_store_reset();
    for (uint32_t i = 0; i < 10; ++i) {
        db_generic_type rec{};
        journal_data_type j{};
        j.header.record_type = DB_JOURNAL;
        j.header.time.seconds = base + 60 * i;
        j.journal_kind = VOLTS;
        j.value_kind = VALUE_AVG;
        for (uint32_t v = 0; v < MAX_NUM_DB_POWER_VALUES; ++v) j.values[v] = 100.0f + static_cast<float>(v);
        std::memcpy(rec.bytes, &j, sizeof j);
        db_write_record(&rec);
    }
}

}  // namespace

TEST_F(TrendParamDialog, SwitchesPlotOneBetweenTwoJournalParameters) {
    instrument_identity.instrument_type = 2;
    setup_block.currents_enabled = 1;
    write_volts_averages();
    // The trend's window runs from the recording's start to the latest cycle.
    setup_block.recording_start.seconds = base;
    setup_block.last_cycle_time.seconds = base + 540;  // monitoring is off: it stays
    int32_t freq_cat = 0, freq_index = 0, rms_cat = 0, rms_index = 0;
    journal_param_key(0, 0, 2, 0, &freq_cat, &freq_index);  // "Frequency"
    journal_param_key(0, 0, 0, 0, &rms_cat, &rms_index);    // "RMS Voltage", row A
    ASSERT_NE(freq_index, rms_index);
    trend_plot first{}, second{};
    std::vector<uint8_t> first_frame, second_frame;
    dialog_script s;
    s.panel = &panel;
    auto keep = [&](trend_plot* p, std::vector<uint8_t>* frame) {
        *p = trend_views[0].plots[0];
        frame->assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    };
    auto softkey = [this](uint32_t n) {
        return [this, n] { tap((n - 1) * softkey_width + 26, 10); };
    };
    s.steps = {
        softkey(5),  // 5=Param
        id(7),       // Plot 1, Param 1
        id(8),       // 1 Standard List.
        id(10),      // Frequency: picked at once
        id(5),       // 5=OK
        [&] {
            keep(&first, &first_frame);
            softkey(5)();
        },
        id(7), id(8),
        id(8),  // RMS Voltage
        id(5),  // its channel box: OK
        id(5),  // the dialog's OK
        [&] {
            keep(&second, &second_frame);
            softkey(6)();
        },
    };
    dialog = &s;
    set_step_observer(dialog_observer);
    open_from_home(12);
    set_step_observer(nullptr);
    dialog = nullptr;
    ASSERT_EQ(s.next, s.steps.size());
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/trend_param_frequency.png", first_frame.data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/trend_param_rms.png", second_frame.data()));

    struct shown {
        const trend_plot& plot;
        const std::vector<uint8_t>& frame;
        int32_t index;
        uint8_t color;  // a single value is drawn in ink, phase A in its channel colour
    } cases[] = {{first, first_frame, freq_index, color_ink},
                 {second, second_frame, rms_index, static_cast<uint8_t>(system_setup_record.channel_colors[0])}};
    for (const shown& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.plot.category, static_cast<uint32_t>(VOLTS));
        EXPECT_EQ(c.plot.index, static_cast<uint32_t>(c.index));
        EXPECT_EQ(c.plot.channel_mask, 1u);
        ASSERT_EQ(c.plot.has_data, 1);
        // The plot's range holds the parameter's own level, and its curve
        // is drawn there in the middle of the window.
        const float level = 100.0f + static_cast<float>(c.index);
        EXPECT_LE(c.plot.value_min, level);
        EXPECT_GE(c.plot.value_max, level);
        int32_t px = 0, py = 0;
        trend_plot p = c.plot;
        ASSERT_GE(base + 240, trend_views[0].base_time);
        ASSERT_EQ(convert_vp_point_pix(base + 240 - trend_views[0].base_time, level, &px, &py, &p.plot_context), 0);
        bool drawn = false;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const size_t at = static_cast<size_t>(py + dy) * lcd_width + static_cast<size_t>(px + dx);
                if (c.frame[at] == c.color) drawn = true;
            }
        EXPECT_TRUE(drawn) << px << "," << py;
    }
}

// The dialog's boxes hold what they describe: the default plots of a wye
// circuit, three phases of voltage and of current, and a frequency plot
// with its channels' frequencies; no text runs out below a box.
TEST_F(TrendParamDialog, ChoicesStayInsideTheirBoxes) {
    setup_block.circuit_type = 3;
    setup_block.currents_enabled = 1;
    write_volts_averages();
    setup_block.recording_start.seconds = base;
    setup_block.last_cycle_time.seconds = base + 540;
    std::vector<uint8_t> frame;
    dialog_script s;
    s.panel = &panel;
    s.steps = {
        [this] { tap(4 * softkey_width + 26, 10); },  // 5=Param
        [&] {
            frame.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
            tap_id(6);  // the dialog's Cancel
        },
        [this] { tap(5 * softkey_width + 26, 10); },  // the trend's Exit
    };
    trend_reset_params();
    trend_views[0].plots[2] = trend_views[0].plots[0];
    trend_views[0].plots[2].category = 0xFEED;  // the user frequencies of the voltages
    dialog = &s;
    set_step_observer(dialog_observer);
    open_from_home(12);
    set_step_observer(nullptr);
    dialog = nullptr;
    ASSERT_EQ(s.next, s.steps.size());
    ASSERT_FALSE(frame.empty());
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/trend_param_dialog.png", frame.data()));
    // Box v spans rows 195 - 45 v - 13 .. + 13; the rows between it and the
    // next box below hold nothing inside the boxes' columns.
    for (uint32_t v = 0; v < 3; ++v) {
        const uint32_t bottom = 195 - 45 * v - 13;
        uint32_t ink = 0;
        for (uint32_t y = bottom - 18; y < bottom - 1; ++y)
            for (uint32_t x = 79; x < 180; ++x) ink += frame[y * lcd_width + x] == color_ink;
        EXPECT_EQ(ink, 0u) << "text below the box of plot " << v + 1;
    }
}

// Zoomed through the screen: soft key 1 opens the band over the middle
// third of the window and soft key 1 accepts it; the zoomed plot draws the
// dip down to 10 V and 5 V.
TEST_F(TrendParamDialog, ZoomKeysNarrowOntoTheDipAndDrawIt) {
    write_minima();
    setup_block.recording_start.seconds = base;
    setup_block.last_cycle_time.seconds = base + 60 * (count - 1);  // monitoring is off: it stays
    std::vector<uint8_t> zoomed;
    dialog_script s;
    s.panel = &panel;
    auto softkey = [this](uint32_t n) {
        return [this, n] { tap((n - 1) * softkey_width + 26, 10); };
    };
    s.steps = {
        [&] {
            // Channel A alone on plot 1, as the dialog would leave it.
            ASSERT_EQ(trend_views[0].plots[0].category, static_cast<uint32_t>(VOLTS));
            // The band polls the panel itself: its accepting key goes in
            // behind the zoom key.
            softkey(1)();
            softkey(1)();
        },
        [&] {
            zoomed.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
            EXPECT_TRUE(event_test::zoom_out_level_shown(1));
            softkey(6)();
        },
    };
    trend_reset_params();
    trend_views[0].plots[0].channel_mask = 0x01;
    trend_views[0].plots[1].channel_mask = 0;
    dialog = &s;
    set_step_observer(dialog_observer);
    open_from_home(12);
    set_step_observer(nullptr);
    dialog = nullptr;
    ASSERT_EQ(s.next, s.steps.size());
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/trend_zoom_keys_dip.png", zoomed.data()));
    trend_view& v1 = trend_views[1];
    ASSERT_GT(+v1.window_start.seconds, base);
    ASSERT_LT(+v1.window_end.seconds, base + 60u * (count - 1));
    int inside = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t t = base + 60u * static_cast<uint32_t>(i);
        if (t < v1.window_start.seconds || t > v1.window_end.seconds) continue;
        int32_t px = 0, py = 0;
        ASSERT_EQ(convert_vp_point_pix(t - v1.base_time, minima[i], &px, &py, &v1.plots[0].plot_context), 0);
        bool drawn = false;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if (zoomed[static_cast<size_t>(py + dy) * lcd_width + static_cast<size_t>(px + dx)] == color_a())
                    drawn = true;
        EXPECT_TRUE(drawn) << "minute " << i;
        ++inside;
    }
    EXPECT_GE(inside, 3);
    EXPECT_LE(+v1.window_start.seconds, base + 300);  // the dip's minutes lie in the zoom
    EXPECT_GE(+v1.window_end.seconds, base + 360);
}
