// The event display's zoom stack: the default channel sets per circuit and
// the placement of the stacked plots.
#include <gtest/gtest.h>

#include "base/draw_context.h"
#include "base/records.h"
#include "screens/views/event_display.h"
#include "screens/views/view_screens.h"

namespace {

TEST(EventDisplay, ZoomStackDefaultsAndLayout) {
    struct row {
        uint16_t circuit, currents;
        uint32_t masks[4];
    };
    // Each mask bit is one channel, so 17 (1 + 16) pairs AV with AI, while wye without currents
    // keeps just 1, 2 and 4. Delta pairs bits 8 to 10 with bits 4 to 6, as in 272 = 256 + 16.
    // Circuit 9 expects the single-phase masks.
    const row rows[] = {
        {circuit_single_phase, 1, {1, 16, 0, 0}}, {circuit_wye, 1, {17, 34, 68, 0}},
        {circuit_wye, 0, {1, 2, 4, 0}},           {circuit_generic, 1, {17, 34, 68, 136}},
        {circuit_delta, 1, {272, 544, 1088, 0}},  {9, 1, {1, 16, 0, 0}},
    };
    for (const row& r : rows) {
        // Both settings go in before init_event_display, which derives the masks from them.
        setup_block.circuit_type = r.circuit;
        setup_block.currents_enabled = r.currents;
        init_event_display();
        for (int p = 0; p < 4; ++p) EXPECT_EQ(event_zoom_stack[0].plots[p].channel_mask, r.masks[p]) << r.circuit;
    }
    // Four plots without a current axis, then one with AV and AI.
    event_zoom_level level{};
    for (int p = 0; p < 4; ++p) level.plots[p].channel_mask = 1u << p;
    level.window_end = 1000.0f;
    layout_event_plots({0, 20, 319, 185}, &level);
    // Plot 0 is uppermost, as y grows upwards. Each plot spans 32 rows and starts 38 below the
    // last: 185 - 3 * 38 = 71, ending at 39.
    const uint32_t tops[4] = {185, 147, 109, 71};
    const uint32_t bottoms[4] = {153, 115, 77, 39};
    for (int p = 0; p < 4; ++p) {
        const clip_record_type c = window_clip(&level.plots[p].volts_context);
        EXPECT_EQ(c.y2, tops[p]);
        EXPECT_EQ(c.y1, bottoms[p]);
        EXPECT_EQ(c.x1, 32u);
        EXPECT_EQ(c.x2, 319u);
    }
    event_zoom_level one{};
    one.plots[0].channel_mask = 17;
    one.plots[0].dual_axis = 1;
    layout_event_plots({0, 20, 319, 185}, &one);
    const clip_record_type c = window_clip(&one.plots[0].volts_context);
    EXPECT_EQ(c.y1, 37u);
    EXPECT_EQ(c.y2, 185u);
    // The second axis takes 36 columns on the right: 319 - 36 = 283.
    EXPECT_EQ(c.x2, 283u);
}

}  // namespace
