#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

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
