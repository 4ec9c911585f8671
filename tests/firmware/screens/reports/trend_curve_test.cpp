// Trend curves through a dip: the zoomed view draws the dip to its true
// depth, and a point the plot cannot place breaks the line instead of
// joining it to coordinates that were never worked out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/key_wait.h"
#include "core/records.h"
#include "core/startup.h"
#include "display/draw_context.h"
#include "display/viewport.h"
#include "screens/reports/report_screens.h"
#include "screens/reports/trend.h"
#include "storage/record_store.h"
#include "storage/records.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"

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
        namespace fs = std::filesystem;
        char templ[] = "/tmp/trend-dip-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        old = fs::current_path();
        for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
            fs::copy_file(fs::path(PQ_SOURCE_DIR) / "assets/inputs" / name, fs::path(templ) / name);
        fs::current_path(templ);
    }
    static void TearDownTestSuite() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    static inline std::string dir;
    static inline std::filesystem::path old;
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
