// The flicker and fast-capture scopes opened from the Diag menu: live data
// drawn, the zoom-range picker, the point mode, and back on the exit key.
#include "firmware/screens/events/event_fixture.h"
#include "firmware/screens/views/views_fixture.h"

#include "screens/setup/instrument_settings.h"
#include "screens/views/diag_scopes.h"

namespace {

using event_test::find_text;
using event_test::has_zone;
using event_test::panel_script;
using event_test::point;
using event_test::zoom_out_level_shown;

uint8_t phase_color(int ch) { return static_cast<uint8_t>(system_setup_record.channel_colors[ch]); }

class DiagScopes : public views_test::ViewsTest {};

bool menu() { return has_zone(11) && has_zone(13); }
bool plotted() { return has_zone(1) && has_zone(2) && has_zone(6) && !has_zone(11); }
// The zoom-range picker over a zoomed plot: its zoom-out key is there.
bool picking_zoomed() { return has_zone(1) && has_zone(2) && !has_zone(11) && !has_zone(3); }

TEST_F(DiagScopes, FlickerScopeDrawsTheSeriesZoomsAndReturns) {
    ASSERT_EQ(+setup_block.monitoring_on, 0);
    panel_script s(&panel);
    s.steps = {
        {"", menu, nullptr, {11}},
        {"diag_flicker", plotted,
         [] {
             // The flickermeter's weighted values of the second before:
             // each phase's series leaves the plot's floor.
             for (int p = 0; p < 3; ++p)
                 EXPECT_TRUE(views_test::has_color(80, 60, 319, 230, phase_color(p))) << p;
             for (int p = 0; p < 3; ++p)
                 EXPECT_TRUE(views_test::has_color(61, 222 - 40 * p, 67, 228 - 40 * p, phase_color(p))) << p;
             EXPECT_TRUE(find_text("V", font_bold, color_ink, nullptr, nullptr, 18, 221, 18, 221));
         },
         {2}},
        {"diag_flicker_picker", [] { return has_zone(1) && !has_zone(2) && has_zone(6); }, nullptr,
         {point(100, 120)}},  // the left quarter: the left edge moves in
        {"", [] { return has_zone(1) && !has_zone(2); }, nullptr, {1}},
        {"diag_flicker_zoomed", plotted, nullptr, {2}},
        // The zoom-out key stands at level 1 and says so; one more zoom in
        // reads 2.
        {"diag_flicker_picker_level1", picking_zoomed, [] { EXPECT_TRUE(zoom_out_level_shown(1)); }, {1}},
        {"", plotted, nullptr, {2}},
        {"diag_flicker_picker_level2", picking_zoomed, [] { EXPECT_TRUE(zoom_out_level_shown(2)); }, {2}},
        {"", plotted, nullptr, {2}},
        {"", picking_zoomed, [] { EXPECT_TRUE(zoom_out_level_shown(1)); }, {2}},
        {"", plotted, nullptr, {6}},
        {"", menu, nullptr, {6}},
    };
    s.start();
    diag_menu();
    s.stop();
    EXPECT_EQ(s.done, s.steps.size());
    EXPECT_FALSE(s.stuck);
}

TEST_F(DiagScopes, FastScopeDrawsTheCaptureAndSwitchesToPoints) {
    ASSERT_EQ(+setup_block.monitoring_on, 0);

    panel_script s(&panel);
    auto box = [](const char* text) { return [text] { return find_text(text, font_bold, color_ink); }; };
    s.steps = {
        {"", menu, nullptr, {13}},
        {"", box("Requesting Status"), nullptr, {5}},
        {"", box("Press to Check"), nullptr, {5}},
        {"", [] { return has_zone(6) && !has_zone(5) && !has_zone(13); }, nullptr, {6}},
        {"", box("Force all on?"), nullptr, {5}},
        // Without a trigger the board hands out the capture buffer as the
        // scope cleared it: every channel at its zero offset.
        {"diag_fast", [] { return has_zone(3) && has_zone(4) && has_zone(6); },
         [] {
             EXPECT_TRUE(find_text("Points", font_bold, color_ink));
             EXPECT_TRUE(find_text("Max-Min", font_bold, color_ink));
             for (int k = 0; k < 4; ++k)
                 EXPECT_TRUE(views_test::has_color(61, 222 - 40 * k, 67, 228 - 40 * k, phase_color(k))) << k;
         },
         {2}},
        // Zoomed once, the picker's zoom-out key reads level 1.
        {"", [] { return has_zone(1) && !has_zone(2) && !has_zone(3); }, nullptr, {1}},
        {"", [] { return has_zone(3) && has_zone(4) && has_zone(6); }, nullptr, {2}},
        {"diag_fast_picker_level1", [] { return has_zone(1) && has_zone(2) && !has_zone(3); },
         [] { EXPECT_TRUE(zoom_out_level_shown(1)); }, {6}},
        {"", [] { return has_zone(3) && has_zone(4) && has_zone(6); }, nullptr, {3}},
        {"diag_fast_points", [] { return has_zone(3) && has_zone(4) && find_text("Smooth", font_bold, color_ink); },
         nullptr, {6}},
        {"", menu, nullptr, {6}},
    };
    s.start();
    diag_menu();
    s.stop();
    EXPECT_EQ(s.done, s.steps.size());
    EXPECT_FALSE(s.stuck);
}

}  // namespace

namespace {

// Every series value lies inside the flicker plot's range, whatever the
// signs of its extremes.
TEST(FlickerAxisRange, HoldsSignedAndFlatSeries) {
    struct range_case {
        float low, high;
    };
    const range_case cases[] = {{1.0f, 2.0f}, {-2.0f, -1.0f}, {-1.0f, 2.0f}, {-3.0f, 0.0f},
                                {0.0f, 0.0f}, {-0.5f, -0.5f}, {4.0f, 4.0f}};
    for (const range_case& c : cases) {
        float bottom = 0.0f, top = 0.0f;
        flicker_axis_range(c.low, c.high, &bottom, &top);
        EXPECT_LT(bottom, top) << c.low << " .. " << c.high;
        EXPECT_LE(bottom, c.low) << c.low << " .. " << c.high;
        EXPECT_GE(top, c.high) << c.low << " .. " << c.high;
    }
    float bottom = 0.0f, top = 0.0f;
    flicker_axis_range(-2.0f, -1.0f, &bottom, &top);
    EXPECT_FLOAT_EQ(top, -0.9f);
    EXPECT_FLOAT_EQ(bottom, -2.2f);
}

}  // namespace
