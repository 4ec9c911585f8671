#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "display/dialogs.h"

#include "measure/half_cycle_service.h"
#include "screens/views/phasor_screen.h"
#include "views_fixture.h"
#include "firmware/screens/events/event_fixture.h"
#include "display/fonts.h"

using namespace views_test;

TEST(PhasorAngles, RelativeToTheFirstVoltage) {
    phasor_entry_type e[8] = {};
    const float in[8] = {30, 30, 270, 0, 150, 10, 29.5f, 390};
    // A whole turn is 0, never 360.
    const float out[8] = {0, 0, 240, 330, 120, 340, 359.5f, 0};
    for (int i = 0; i < 8; ++i) e[i].angle = in[i];
    angles_relative_to_first(e);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(e[i].angle, out[i]) << i;
}

TEST_F(ViewsTest, PhasorScreenFromHome) {
    run_seconds(3);
    bool seen = false;
    data_hook::install([&](int n) {
        if (n == 1) {
            phasor_entry_type e[8];
            read_phasor_entries(e);
            // Default inputs: 120 V at 0/-120/+120, 10 A lagging by 30,
            // at the script's phases to the tenth of a degree.
            EXPECT_FLOAT_EQ(e[0].angle, 0);
            EXPECT_NEAR(e[2].angle, 240, 0.05);
            EXPECT_NEAR(e[4].angle, 120, 0.05);
            EXPECT_NEAR(e[1].angle, 330, 0.05);
            EXPECT_NEAR(e[3].angle, 210, 0.05);
            EXPECT_NEAR(e[5].angle, 90, 0.05);
            EXPECT_NEAR(e[0].magnitude, 120, 0.012);
            EXPECT_NEAR(e[1].magnitude, 10, 0.001);
            EXPECT_GT(e[0].counts, 100);
            EXPECT_GT(e[1].counts, 30);
            // The arrows are the fundamentals: the distorted load current's
            // is shorter than its RMS, and the neutral, 4 A of third
            // harmonics, has no arrow at all.
            EXPECT_LT(e[1].fundamental, e[1].magnitude);
            EXPECT_GT(e[1].fundamental, 9.8f);
            EXPECT_NEAR(e[7].magnitude, 4, 0.01);
            EXPECT_LT(e[7].counts, 30);
            // Rings, the left panel, a voltage arrow in V A's colour.
            EXPECT_TRUE(has_color(1, 5, 100, 230, color_light_grey));
            EXPECT_TRUE(has_color(240, 120, 300, 140,
                                  static_cast<uint8_t>(system_setup_record.channel_colors[0])));
            // The 0 degree label ends on the screen.
            EXPECT_TRUE(event_test::find_text("0`", font_small, color_ink, nullptr, nullptr, 280, 120, 319, 145));
            write_png("phasor.png");
            seen = true;
            ASSERT_TRUE(tap_zone(5));  // the demo, left after it ran a while
            panel.feed_after_polls(300, press(291, 10));
            panel.feed(press(291, 10));
        }
        if (n == 2) {
            ASSERT_TRUE(tap_zone(6));
        }
    });
    open_from_home(11);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(home_is_back());
}

TEST_F(ViewsTest, RlcExampleRunsAndStops) {
    // Running, the demo offers Stop beside Exit and sends a frame for each
    // of its steps; once round (181 steps, the waves drawn across the whole
    // axis) it stops, offers its keys and sends nothing more until a key.
    int images_at_start = -1, images_at_stop = -1, polls_stopped = 0;
    bool running_keys = true, still = true;
    std::vector<uint8_t> stopped_frame;
    poll_hook::install(1, [&](int n) {
        if (panel.pending() != 0) return;
        if (images_at_start < 0) images_at_start = panel.image_messages();
        uint32_t x, y;
        if (!(zone_centre(4, &x, &y) && zone_centre(1, &x, &y))) {
            if (!zone_centre(3, &x, &y) || zone_centre(1, &x, &y)) running_keys = false;
            if (n > 20000) tap(291, 10);  // never stopped: leave
            return;
        }
        if (images_at_stop < 0) {
            images_at_stop = panel.image_messages();
            stopped_frame.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
            write_png("rlc_example.png");
        }
        if (panel.image_messages() != images_at_stop ||
            std::memcmp(stopped_frame.data(), lcd_frame_buffer, lcd_frame_bytes) != 0)
            still = false;
        if (++polls_stopped == 100) tap(291, 10);
    });
    EXPECT_EQ(rlc_example(3, 1), 6);
    ASSERT_GE(images_at_stop, 0) << "the demo never stopped";
    EXPECT_TRUE(running_keys) << "a running demo offers Stop and Exit alone";
    EXPECT_GE(images_at_stop - images_at_start, 180);
    EXPECT_TRUE(still) << "the stopped demo went on drawing";
    // The voltage and current waves of phase A run from the axis's start to
    // its end.
    const uint8_t colours[2] = {static_cast<uint8_t>(system_setup_record.channel_colors[0]),
                                static_cast<uint8_t>(system_setup_record.channel_colors[4])};
    std::memcpy(lcd_frame_buffer, stopped_frame.data(), lcd_frame_bytes);
    for (uint8_t c : colours) {
        EXPECT_TRUE(has_color(124, 60, 127, 180, c)) << int(c);
        EXPECT_TRUE(has_color(301, 60, 304, 180, c)) << int(c);
    }
}

namespace {

// The demo steps at most once per 20 ms of the instrument's clock: with the
// clock held to 5 ms a poll, 400 polls (2 s) give at most 101 frames, and
// the demo still turns.
TEST_F(ViewsTest, RlcExampleStepsOncePerTwentyMilliseconds) {
    int frames_at_start = 0;
    int frames = 0;
    simulated_clock_type base{};
    poll_hook::install(1, [&](int n) {
        if (n == 1) {
            base = simulated_clock;
            frames_at_start = panel.image_messages();
        }
        const uint64_t us = uint64_t{base.microseconds} + 5000u * static_cast<uint64_t>(n);
        simulated_clock.seconds = base.seconds + static_cast<uint32_t>(us / 1000000u);
        simulated_clock.microseconds = static_cast<uint32_t>(us % 1000000u);
        if (n == 400) {
            frames = panel.image_messages() - frames_at_start;
            tap(291, 10);
        }
    });
    EXPECT_EQ(rlc_example(3, 1), 6);
    EXPECT_LE(frames, 101);
    EXPECT_GE(frames, 60);
}

}  // namespace

namespace {

using frame = std::vector<uint8_t>;
using pixel_set = std::set<std::pair<uint32_t, uint32_t>>;

// Pixels of `color` at a distance from r1 to r2 of (cx, cy).
pixel_set ring_pixels(const frame& f, uint8_t color, double cx, double cy, double r1, double r2) {
    pixel_set out;
    for (uint32_t y = 0; y < lcd_height; ++y)
        for (uint32_t x = 0; x < 124; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (d >= r1 && d <= r2 && f[y * lcd_width + x] == color) out.insert({x, y});
        }
    return out;
}

// Rows holding `color` between the arrows and the waves: the projection
// lines of the frame, and the phase letters of the trace's start.
std::set<uint32_t> projection_rows(const frame& f, uint8_t color) {
    std::set<uint32_t> rows;
    for (uint32_t y = 0; y < lcd_height; ++y)
        for (uint32_t x = 117; x <= 122; ++x)
            if (f[y * lcd_width + x] == color) rows.insert(y);
    return rows;
}

}  // namespace

// Two frames of the demo some steps apart: the earlier frame's arrow and
// projection line are gone from the later one, while the trace of the
// turning phasor stays; also when the pop-up levels are all taken.
TEST_F(ViewsTest, RlcExampleErasesItsLastArrows) {
    const uint8_t va = static_cast<uint8_t>(system_setup_record.channel_colors[0]);
    for (uint32_t taken : {0u, 4u}) {
        for (uint32_t k = 0; k < taken; ++k) push_popup_background();
        frame early, late;
        int first = -1;
        poll_hook::install(1, [&](int) {
            if (first < 0) first = panel.image_messages();
            const int frames = panel.image_messages() - first;
            if (early.empty() && frames >= 10) early.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
            if (late.empty() && frames >= 40) {
                late.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
                if (taken == 0) write_png("rlc_example_running.png");
                tap(291, 10);
            }
        });
        EXPECT_EQ(rlc_example(3, 1), 6);
        poll_hook::remove();
        for (uint32_t k = 0; k < taken; ++k) drop_popup_background();
        ASSERT_FALSE(early.empty());
        ASSERT_FALSE(late.empty());

        // The voltage arrow of phase A, from (58, 120) to 50 pixels out.
        const pixel_set arrow_early = ring_pixels(early, va, 58, 120, 12, 47);
        const pixel_set arrow_late = ring_pixels(late, va, 58, 120, 12, 47);
        ASSERT_GT(arrow_early.size(), 20u) << taken;
        ASSERT_GT(arrow_late.size(), 20u) << taken;
        size_t stale = 0;
        for (const auto& p : arrow_early) stale += arrow_late.count(p);
        EXPECT_LT(stale * 4, arrow_early.size()) << "the earlier arrow stays, levels taken " << taken;

        // The earlier projection line's row is empty later.
        const std::set<uint32_t> rows_early = projection_rows(early, va);
        const std::set<uint32_t> rows_late = projection_rows(late, va);
        size_t gone = 0;
        for (uint32_t r : rows_early) gone += rows_late.count(r) == 0;
        EXPECT_GT(gone, 0u) << "the earlier projection line stays, levels taken " << taken;
        EXPECT_LE(rows_late.size(), rows_early.size() + 1) << taken;

        // The trace dots of phase A's voltage, round (60, 122), are kept.
        const pixel_set trace_early = ring_pixels(early, color_ink, 60, 122, 46, 54);
        const pixel_set trace_late = ring_pixels(late, color_ink, 60, 122, 46, 54);
        ASSERT_GT(trace_early.size(), 10u);
        size_t kept = 0;
        for (const auto& p : trace_early) kept += trace_late.count(p);
        EXPECT_GE(kept * 10, trace_early.size() * 9) << taken;
        EXPECT_GT(trace_late.size(), trace_early.size()) << taken;
    }
}
