// The title tab of menus and screens: its end pieces are drawn glyphs, so
// the tab reads as one shape from its rounded left end to its slanted
// right end, and the left bar ends in a rounded foot.
#include <gtest/gtest.h>

#include "base/draw_context.h"
#include "display/fonts.h"
#include "display/text.h"
#include "display/widgets.h"
#include "support/frame_png.h"
#include "widgets_fixture.h"

using widgets_test::panel_test;

namespace {

uint8_t at(uint32_t x, uint32_t y) { return lcd_frame_buffer[y * lcd_width + x]; }

}  // namespace

TEST_F(panel_test, MenuTabEndsAreShapedNotBoxes) {
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    draw_menu("Monitoring Menu|1 Start Now!|");
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/menu_tab.png", lcd_frame_buffer));

    // The rounded left end: its top-left corner is cut, the rest filled.
    EXPECT_EQ(at(2, 238), color_white);
    EXPECT_EQ(at(2, 230), color_dark_grey);
    EXPECT_EQ(at(10, 238), color_dark_grey);
    // Between the end and the left bar the tab is filled, not outlined.
    EXPECT_EQ(at(6, 224), color_dark_grey);

    // The slanted right end: the tab body ends at `end`, the slant narrows
    // upwards, and a hollow box would have ink on its far edge.
    uint32_t end = 13 + string_width("Monitoring Menu", font_regular);
    EXPECT_EQ(at(end + 1, 238), color_dark_grey);
    EXPECT_EQ(at(end + 8, 238), color_white);
    EXPECT_EQ(at(end + 8, 228), color_dark_grey);
    EXPECT_EQ(at(end + 12, 227), color_dark_grey);

    // The left bar's foot is rounded: full width above, corners cut below.
    EXPECT_EQ(at(6, 150), color_dark_grey);
    EXPECT_EQ(at(2, 146), color_white);
    EXPECT_EQ(at(7, 146), color_dark_grey);
    EXPECT_EQ(at(7, 141), color_white);
}
