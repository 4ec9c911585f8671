#include <gtest/gtest.h>

#include <cmath>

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
    // Once round (181 passes) the animation stops and offers its keys.
    int guard = 0;
    bool stopped = false;
    poll_hook::install(5, [&](int) {
        uint32_t x, y;
        if (panel.pending() != 0) return;
        if (zone_centre(4, &x, &y) && zone_centre(1, &x, &y)) {
            stopped = true;
            write_png("rlc_example.png");
            EXPECT_TRUE(has_color(124, 60, 304, 180, static_cast<uint8_t>(system_setup_record.channel_colors[4])));
            tap(291, 10);
        } else if (++guard > 2000) {
            tap(291, 10);
        }
    });
    EXPECT_EQ(rlc_example(3, 1), 6);
    EXPECT_TRUE(stopped);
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
