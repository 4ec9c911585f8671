/*
 * Draws small shapes into the frame buffer through the fixture's ctx and reads the result back,
 * either one pixel at a time with at() or as the set of non-white pixels with inked(). That set
 * holds positions only, so colour is checked separately. Rows count upward from 0 at the bottom of
 * a 320 by 240 display. Drawing accumulates within a test, so steps that need an empty display
 * call clear_display first. The colour a call leaves in ctx is part of its contract and is checked
 * as well.
 */
#include <random>
#include <cstring>
#include <vector>

#include "base/records.h"
#include "display/shapes.h"
#include "display/viewport.h"
#include "draw_fixture.h"

namespace {

using ShapesTest = DrawTest;

// Both corners belong to the rectangle, so equal corners give one pixel, while a start beyond the
// end on either axis gives none. Nothing is cleared between the calls: the last count is the pixel
// at (5, 5) plus columns 300 to 319 by rows 230 to 239.
TEST_F(ShapesTest, FillRectIsInclusiveAndEmptyWhenReversed) {
    fill_rect(10, 10, 9, 20, &ctx);
    fill_rect(10, 20, 20, 19, &ctx);
    EXPECT_TRUE(inked().empty());
    fill_rect(5, 5, 5, 5, &ctx);
    EXPECT_EQ(inked(), (pixel_set{{5, 5}}));
    fill_rect(300, 230, 400, 300, &ctx);  // cut at the edges
    EXPECT_EQ(inked().size(), 1u + 20u * 10u);
    // As an unsigned value -10 is 4294967286, which is greater than the end column 3, so the
    // rectangle counts as reversed instead of being cut at column 0.
    fill_rect(static_cast<uint32_t>(-10), 0, 3, 0, &ctx);  // "negative" start lies far right: nothing
    EXPECT_EQ(at(0, 0), color_white);
}

// The steps build on each other. The cleared square at (2, 2) is white again, so highlight_rect
// turns it light grey along with the empty area at (15, 3), while red at (5, 3) survives because
// only white pixels change. The highlight has its own colour, yet ctx.color must still be green
// afterwards.
TEST_F(ShapesTest, ClearTintAndHighlight) {
    ctx.color = color_red;
    fill_rect(0, 0, 9, 9, &ctx);
    clear_rect(2, 2, 3, 3, &ctx);
    EXPECT_EQ(at(2, 2), color_white);
    EXPECT_EQ(at(4, 4), color_red);
    ctx.color = color_green;
    tint_white_pixels(0, 0, 20, 0, &ctx);
    EXPECT_EQ(at(0, 0), color_red);
    EXPECT_EQ(at(15, 0), color_green);
    highlight_rect(0, 1, 20, 5, &ctx);
    EXPECT_EQ(at(2, 2), color_light_grey);
    EXPECT_EQ(at(15, 3), color_light_grey);
    EXPECT_EQ(at(5, 3), color_red);
    EXPECT_EQ(ctx.color, color_green);
}

// The first three bytes land on row 20 and the next three on row 21. In the transparent call 250
// is still drawn, while 251 and 255 leave the red beneath them.
TEST_F(ShapesTest, ImagesDrawBottomRowFirstAndTransparencyStartsAbove250) {
    const uint8_t image[6] = {1, 2, 3, 250, 251, 255};  // 3 x 2
    draw_image(10, 20, 3, 2, image, &ctx);
    EXPECT_EQ(at(10, 20), 1);
    EXPECT_EQ(at(12, 20), 3);
    EXPECT_EQ(at(10, 21), 250);
    EXPECT_EQ(at(12, 21), 255);
    clear_display(&ctx);
    ctx.color = color_red;
    fill_rect(0, 0, 50, 50, &ctx);
    draw_image_transparent(10, 20, 3, 2, image, &ctx);
    EXPECT_EQ(at(10, 21), 250);
    EXPECT_EQ(at(11, 21), color_red);
    EXPECT_EQ(at(12, 21), color_red);
    // Past the right and top edges only the part inside is drawn.
    std::vector<uint8_t> big(40 * 40, 9);
    draw_image(300, 230, 40, 40, big.data(), &ctx);
    EXPECT_EQ(at(319, 239), 9);
    EXPECT_EQ(at(299, 239), color_white);
}

// The top bit of a byte is its leftmost pixel, so 0x81 sets columns 0 and 7. The width is given in
// bytes: a two-byte row at column 315 spans 315 to 330, where 0x80 sets 315 and the last bit of
// 0x01 would be column 330.
TEST_F(ShapesTest, MonoBitmapSetsOnlyItsSetBits) {
    const uint8_t bits[1] = {0x81};
    draw_mono_bitmap(0, 0, 1, 1, bits, &ctx);
    EXPECT_EQ(inked(), (pixel_set{{0, 0}, {7, 0}}));
    clear_display(&ctx);
    const uint8_t rows[4] = {0x80, 0x01, 0xFF, 0x00};  // 2 bytes a row, 2 rows
    draw_mono_bitmap(315, 239, 2, 2, rows, &ctx);  // second row and columns >= 320 fall outside
    EXPECT_EQ(inked(), (pixel_set{{315, 239}}));
}

TEST_F(ShapesTest, RoundBoxOutlineFollowsTheCornerProfile) {
    draw_round_box(0, 0, 20, 20, 0, &ctx);
    struct probe {
        uint32_t x, y;
        bool set;
    };
    // Counted in rows from the edge, the outline is inset by 8, 5, 4, 3, 2, then 1 for three rows,
    // and 0 from offset 8 on. For a box of 0 to 20 the top edge therefore runs from 8 to 12. The
    // other corners mirror this. The false probes sit just past the end of a piece, except (10,
    // 10), which shows that the inside stays empty.
    const probe probes[] = {{8, 20, true},  {12, 20, true}, {7, 20, false}, {5, 19, true},  {4, 19, false},
                            {0, 12, true},  {0, 13, false}, {1, 13, true},  {4, 18, true},  {3, 17, true},
                            {2, 16, true},  {1, 15, true},  {20, 8, true},  {20, 7, false}, {19, 7, true},
                            {15, 1, true},  {16, 2, true},  {12, 0, true},  {13, 0, false}, {10, 10, false},
                            {15, 19, true}, {16, 19, false}};
    for (const probe& p : probes) {
        EXPECT_EQ(at(p.x, p.y) == color_ink, p.set) << p.x << "," << p.y;
    }
}

TEST_F(ShapesTest, FilledRoundBoxRows) {
    draw_round_box(0, 0, 30, 30, 1, &ctx);
    // Row by row: the first and last filled column, bottom half mirrored.
    struct row {
        uint32_t y, first, last;
    };
    // The insets match the outline's, with each row filled across: row 29 is one row in from the
    // top, so it runs from 0 + 5 to 30 - 5.
    const row rows[] = {{30, 8, 22}, {29, 5, 25}, {28, 4, 26}, {27, 3, 27}, {26, 2, 28}, {25, 1, 29},
                        {23, 1, 29}, {22, 0, 30}, {8, 0, 30},  {7, 1, 29},  {4, 2, 28},  {2, 4, 26},
                        {1, 5, 25},  {0, 8, 22}};
    for (const row& r : rows) {
        // The pixel left of the first column must not be ink. When first is 0 there is no such
        // pixel, so the index stays at 0 and the expectation turns round: column 0 itself must be
        // ink.
        EXPECT_EQ(at(r.first - (r.first > 0 ? 1 : 0), r.y) == color_ink, r.first == 0) << r.y;
        EXPECT_EQ(at(r.first, r.y), color_ink) << r.y;
        EXPECT_EQ(at(r.last, r.y), color_ink) << r.y;
        if (r.last < 30) {
            EXPECT_EQ(at(r.last + 1, r.y), color_white) << r.y;
        }
    }
}

// The frame switches ctx.color to ink and leaves it so. The red set here therefore has no effect,
// the plain box drawn last comes out in ink too, and a caller that goes on drawing must set its
// colour again.
TEST_F(ShapesTest, RoundFrameOfThicknessZeroEqualsOneAndIsAlwaysInk) {
    ctx.color = color_red;
    draw_round_frame(10, 10, 60, 50, 0, 0, &ctx);
    const pixel_set zero = inked();
    EXPECT_EQ(ctx.color, color_ink);
    EXPECT_EQ(at(30, 50), color_ink);
    clear_display(&ctx);
    draw_round_frame(10, 10, 60, 50, 1, 0, &ctx);
    EXPECT_EQ(zero, inked());
    clear_display(&ctx);
    draw_round_box(10, 10, 60, 50, 0, &ctx);
    EXPECT_EQ(zero, inked());
}

TEST_F(ShapesTest, ThickRoundFrameStepsInward) {
    draw_round_frame(10, 10, 60, 50, 3, 0, &ctx);
    for (uint32_t y : {50u, 49u, 48u}) EXPECT_EQ(at(30, y), color_ink);
    EXPECT_EQ(at(30, 47), color_white);
    for (uint32_t x : {10u, 11u, 12u}) EXPECT_EQ(at(x, 30), color_ink);
    EXPECT_EQ(at(13, 30), color_white);
    // The outer outline has a corner pixel at (14, 48), inset 4 on the second row in; two steps
    // right and down give (16, 46). The short piece at (15, 49) moves straight down instead, to
    // (15, 47).
    EXPECT_EQ(at(10 + 4 + 2, 50 - 2 - 2), color_ink);  // corner pixel two steps along the diagonal
    EXPECT_EQ(at(15, 47), color_ink);                  // short piece repeated two rows inside
}

// The last argument adds a grey shadow two pixels deep, below and to the right of the frame. The
// farther strip is the shorter one: column 151 reaches down to at least 103 and up to 133, column
// 152 only runs from 106 to 130. The frame's own edge stays ink.
TEST_F(ShapesTest, RoundFrameShadowPieces) {
    draw_round_frame(100, 100, 150, 140, 1, 1, &ctx);
    struct probe {
        uint32_t x, y;
        uint8_t color;
    };
    const probe probes[] = {{108, 99, color_dark_grey},  {147, 99, color_dark_grey},  {106, 99, color_white},
                            {110, 98, color_dark_grey},  {144, 98, color_dark_grey},  {109, 98, color_white},
                            {151, 103, color_dark_grey}, {151, 133, color_dark_grey}, {151, 134, color_white},
                            {152, 106, color_dark_grey}, {152, 130, color_dark_grey}, {152, 105, color_white},
                            {149, 101, color_dark_grey}, {148, 103, color_dark_grey}, {150, 120, color_ink},
                            {108, 100, color_ink}};
    for (const probe& p : probes) EXPECT_EQ(at(p.x, p.y), p.color) << p.x << "," << p.y;
}

// Covers sizes and positions that the corner profile does not fit: a box of 6 by 6 pixels, smaller
// than the inset of 8, a box running past the top right, and a frame whose start wraps to just
// under 2 to the 32. The pixel checks look at the markers: only the arm (1, 1) of the x at the
// origin is on the display.
TEST_F(ShapesTest, ShapesAtTheEdgesStayInsideTheBuffer) {
    // Under the sanitizer build any write past the frame buffer fails here.
    draw_round_box(0, 0, 5, 5, 1, &ctx);
    draw_round_box(300, 220, 330, 260, 1, &ctx);
    draw_round_frame(0, 0, 319, 239, 4, 1, &ctx);
    draw_round_frame(static_cast<uint32_t>(-3), static_cast<uint32_t>(-3), 10, 10, 2, 1, &ctx);
    draw_x_marker(0, 0, &ctx);
    draw_dot_marker(319, 239, &ctx);
    EXPECT_EQ(at(1, 1), color_ink);
    EXPECT_EQ(at(318, 238), color_ink);
    EXPECT_EQ(at(319, 239), color_white);
}

// The dot marker is a ring of eight pixels in the current colour round a white centre, so it
// erases the red pixel that was at (60, 60). The clip window includes its own edge: column 10 is
// drawn, column 9 is not. Column 320 is one past the last column of the display.
TEST_F(ShapesTest, MarkersAreBoundedAndClipped) {
    draw_x_marker(50, 50, &ctx);
    EXPECT_EQ(inked(), (pixel_set{{50, 50}, {49, 49}, {51, 49}, {49, 51}, {51, 51}}));
    clear_display(&ctx);
    ctx.color = color_red;
    fill_rect(60, 60, 60, 60, &ctx);
    draw_dot_marker(60, 60, &ctx);
    EXPECT_EQ(at(60, 60), color_white);
    EXPECT_EQ(at(61, 61), color_red);
    EXPECT_EQ(inked().size(), 8u);
    EXPECT_EQ(ctx.color, color_red);
    clear_display(&ctx);
    set_clip_window(10, 10, 20, 20, &ctx);
    put_pixel_clipped(9, 15, &ctx);
    put_pixel_clipped(10, 15, &ctx);
    put_pixel_bounded(320, 0, &ctx);
    EXPECT_EQ(inked(), (pixel_set{{10, 15}}));
}

TEST_F(ShapesTest, ViewportMarkersDrawNothingOutsideTheViewport) {
    set_clip_window(19, 20, 319, 220, &ctx);
    set_vp_window(0.0f, 100.0f, 0, 600, &ctx);
    plot_vp_x_marker(300, 50.0f, &ctx);  // column 169, row 20 + 100
    EXPECT_EQ(inked(), (pixel_set{{169, 120}, {168, 119}, {170, 119}, {168, 121}, {170, 121}}));
    clear_display(&ctx);
    plot_vp_x_marker(1000000, 50.0f, &ctx);
    plot_vp_dot_marker(300, -1000.0f, &ctx);
    EXPECT_TRUE(inked().empty());
    // The centre falls on (19, 20) and is white, so inked() does not report it. Of the eight
    // pixels round it, those in column 18 or row 19 lie outside the window, which leaves three.
    plot_vp_dot_marker(0, 0.0f, &ctx);  // at the window's corner: the part inside only
    EXPECT_EQ(inked(), (pixel_set{{20, 21}, {20, 20}, {19, 21}}));
}

TEST_F(ShapesTest, AntiAliasRampThresholds) {
    struct step {
        uint32_t distance;
        uint8_t color;
    };
    // The rows come in pairs, the first and last distance of a band, so 24 and 25 fix the border
    // between 4 and 84. The chosen colour stays in ctx.color, unlike after draw_smooth_line, which
    // ends with the caller's colour.
    const step steps[] = {{0, 4},   {24, 4},   {25, 84},  {74, 84},  {75, 88},   {174, 88},
                          {175, 114}, {199, 114}, {200, 188}, {224, 188}, {225, 232}, {255, 232}};
    for (const step& s : steps) {
        put_aa_pixel(3, 3, s.distance, &ctx);
        EXPECT_EQ(at(3, 3), s.color) << s.distance;
        EXPECT_EQ(ctx.color, s.color);
    }
}

// Each step along the longer axis writes two neighbouring pixels, coloured by their distance from
// the true line. On a flat line one pixel is at distance 0 and gets 4, and its neighbour falls in
// the last band and gets 232. Ten steps make 20 pixels. The end point is left out, so a line of
// length zero draws nothing.
TEST_F(ShapesTest, SmoothLineDrawsTwoPixelsAStepAndLeavesTheLastColumn) {
    ctx.color = color_red;
    draw_smooth_line(0, 0, 10, 0, &ctx);
    for (uint32_t x = 0; x < 10; ++x) {
        EXPECT_EQ(at(x, 0), 4) << x;
        EXPECT_EQ(at(x, 1), 232) << x;
    }
    EXPECT_EQ(at(10, 0), color_white);
    EXPECT_EQ(inked().size(), 20u);
    EXPECT_EQ(ctx.color, color_red);
    clear_display(&ctx);
    draw_smooth_line(10, 0, 0, 0, &ctx);  // reversed: the same pixels
    EXPECT_EQ(inked().size(), 20u);
    clear_display(&ctx);
    draw_smooth_line(40, 40, 40, 40, &ctx);
    EXPECT_TRUE(inked().empty());
    // Half way between rows: both pixels of a step at mid grey.
    draw_smooth_line(0, 100, 0, 110, &ctx);  // vertical: pixels (0, y) and (1, y)
    EXPECT_EQ(at(0, 105), 4);
    EXPECT_EQ(at(1, 105), 232);
    clear_display(&ctx);
    // At x = 1 the true line is at y = 50.5, so both rows are about half the 0 to 255 range away,
    // inside the 75 to 174 band that gives 88.
    draw_smooth_line(0, 50, 2, 51, &ctx);  // slope 1/2: second step sits at fraction 0.5
    EXPECT_EQ(at(1, 50), 88);
    EXPECT_EQ(at(1, 51), 88);
}

class ClockTest : public DrawTest {
protected:
    // The clock takes its centre and radius from the clip window: (100 + 200) / 2 and (200 - 100)
    // / 2. The window is set after the base set-up so that nothing done there can replace it.
    void SetUp() override {
        DrawTest::SetUp();
        set_clip_window(100, 100, 200, 200, &ctx);  // centre (150, 150), radius 50
    }
};

// Twelve marks of four pixels make 48, so the count also proves that no two marks share a pixel.
// The hour point itself stays white.
TEST_F(ClockTest, FaceMarksAreFourPixelsAroundEachHourPoint) {
    ctx.color = color_red;
    draw_clock_face(&ctx);
    EXPECT_EQ(ctx.color, color_ink);
    EXPECT_EQ(inked().size(), 48u);
    // Twelve at the top, three at the right, six and nine.
    for (auto [x, y] : {std::pair{150u, 200u}, {200u, 150u}, {150u, 100u}, {100u, 150u}}) {
        EXPECT_EQ(at(x, y), color_white);
        EXPECT_EQ(at(x - 1, y), color_ink);
        EXPECT_EQ(at(x + 1, y), color_ink);
        EXPECT_EQ(at(x, y - 1), color_ink);
        EXPECT_EQ(at(x, y + 1), color_ink);
    }
    // One o'clock: 50 sin 30 = 25, 50 cos 30 = 43.3.
    EXPECT_EQ(at(174, 193), color_ink);
    EXPECT_EQ(at(175, 192), color_ink);
}

TEST_F(ClockTest, HandsPointWhereTheTimeSays) {
    draw_clock_hands(0, 0, 3, &ctx);
    // Second and minute hands point up; only the hour hand reaches right,
    // its tip 0.7 r = 35 right of the centre.
    uint32_t rightmost = 0;
    // The arguments are second, minute and hour. Columns up to 156 are skipped because the upright
    // hands have some width; whatever lies beyond must belong to the hour hand, within 5 rows of
    // the centre row 150. Its tip at 150 + 35 = 185 may be off by one for rounding.
    for (const auto& [x, y] : inked()) {
        if (x > 156) {
            EXPECT_LE(y, 155u);
            EXPECT_GE(y, 145u);
            rightmost = std::max(rightmost, x);
        }
    }
    EXPECT_GE(rightmost, 184u);
    EXPECT_LE(rightmost, 186u);
    bool top = false;
    for (const auto& [x, y] : inked()) top = top || (y >= 196 && x >= 149 && x <= 151);
    EXPECT_TRUE(top);  // second hand up to 0.95 r

    clear_display(&ctx);
    draw_clock_hands(15, 0, 12, &ctx);
    // The second hand points right, to 150 + 47.5 rounded away = 198.
    bool right = false;
    for (const auto& [x, y] : inked()) right = right || (x >= 196 && y >= 149 && y <= 151);
    EXPECT_TRUE(right);
    clear_display(&ctx);
    draw_clock_hands(0, 0, 15, &ctx);  // 15 o'clock is 3 o'clock
    const pixel_set fifteen = inked();
    clear_display(&ctx);
    draw_clock_hands(0, 0, 3, &ctx);
    EXPECT_EQ(fifteen, inked());
}

// The fill colour comes before the boundary colour here; fill_outline_horizontal takes them the
// other way round. In column 15 the red at rows 10 and 20 encloses rows 11 to 19, and the white
// above row 20 is left alone.
TEST_F(ShapesTest, OutlineFillVerticalFillsBetweenBoundaries) {
    ctx.color = color_red;
    draw_rect(10, 10, 20, 20, line_solid, &ctx);
    fill_outline_vertical(11, 0, 20, 30, color_green, color_red, &ctx);
    EXPECT_EQ(at(15, 15), color_green);
    EXPECT_EQ(at(15, 11), color_green);
    EXPECT_EQ(at(15, 19), color_green);
    EXPECT_EQ(at(15, 10), color_red);
    EXPECT_EQ(at(15, 21), color_white);
    EXPECT_EQ(at(10, 15), color_red);  // column x1 - 1 untouched; x2 not scanned
    EXPECT_EQ(at(20, 15), color_red);
    EXPECT_EQ(ctx.color, color_red);
}

// On row 0 the red at 10 and 11 acts as one thick opening edge, 12 to 19 is filled up to the red
// at 20, and the pixel at 30 does not lead to a second span. On row 4 the line at 20 has already
// ended. ctx.color ends as the fill colour, unlike with the vertical fill.
TEST_F(ShapesTest, OutlineFillHorizontalFillsOneSpanOfWhitePerRow) {
    ctx.color = color_red;
    draw_vline(10, 0, 5, &ctx);
    draw_vline(11, 0, 5, &ctx);
    draw_vline(20, 0, 3, &ctx);
    put_pixel(30, 0, &ctx);
    ctx.color = color_blue;
    put_pixel(15, 1, &ctx);
    fill_outline_horizontal(0, 0, 40, 5, color_red, color_green, &ctx);
    EXPECT_EQ(at(12, 0), color_green);
    EXPECT_EQ(at(19, 0), color_green);
    EXPECT_EQ(at(25, 0), color_white);  // one span a row
    EXPECT_EQ(at(15, 1), color_blue);   // only white turns
    EXPECT_EQ(at(15, 4), color_white);  // no closing key pixel on row 4
    EXPECT_EQ(ctx.color, color_green);
}

// The first start point is inside the rectangle, so green reaches the inner corners and none
// escapes. The second is outside on the top row, and blue spreads past the rectangle to the far
// side.
TEST_F(ShapesTest, RegionFillStopsAtBoundaries) {
    ctx.color = color_red;
    draw_rect(10, 10, 30, 30, line_solid, &ctx);
    fill_region_from(20, 20, color_green, color_red, &ctx);
    EXPECT_EQ(at(11, 11), color_green);
    EXPECT_EQ(at(29, 29), color_green);
    EXPECT_EQ(at(9, 20), color_white);
    EXPECT_EQ(at(20, 31), color_white);
    fill_region_from(5, 239, color_blue, color_red, &ctx);
    EXPECT_EQ(at(0, 239), color_blue);
    EXPECT_EQ(at(319, 1), color_blue);
    EXPECT_EQ(at(319, 0), color_white);  // the downward pass ends at row 1
}

TEST_F(ShapesTest, ChannelColorComesFromTheSystemSetup) {
    const uint16_t saved = system_setup_record.channel_colors[3];
    system_setup_record.channel_colors[3] = 46;
    set_channel_color(3, &ctx);
    EXPECT_EQ(ctx.color, 46);
    set_channel_color(11, &ctx);
    EXPECT_EQ(ctx.color, 46);
    // The record is global, so the entry must be put back for other tests. A failed EXPECT does
    // not leave the function, so this line is reached either way.
    system_setup_record.channel_colors[3] = saved;
}

}  // namespace

namespace {

// No pixel is checked: the test passes when 4000 rounds finish without a crash or a sanitizer
// report. The engine's seed is fixed, so a given build repeats the same coordinates.
TEST_F(ShapesTest, ArbitraryCoordinatesNeverWriteOutsideTheBuffer) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> any;
    std::uniform_int_distribution<uint32_t> near(0, 400);
    // About a third of the values span the full 32 bits. The rest start within 0 to 400, and about
    // a quarter of those lose 50, so 20 becomes 4294967266, a wrapped negative.
    auto pick = [&] { return rng() % 3 == 0 ? any(rng) : near(rng) - (rng() % 4 == 0 ? 50u : 0u); };
    std::vector<uint8_t> image(64 * 64, 3);
    for (int i = 0; i < 4000; ++i) {
        set_clip_window(pick(), pick(), pick(), pick(), &ctx);
        const uint32_t x1 = pick(), y1 = pick(), x2 = pick(), y2 = pick();
        fill_rect(x1, y1, x2, y2, &ctx);
        tint_white_pixels(x1, y1, x2, y2, &ctx);
        draw_round_box(x1, y1, x2, y2, static_cast<uint16_t>(i & 1), &ctx);
        draw_round_frame(x1, y1, x2, y2, static_cast<uint16_t>(i % 4), 1, &ctx);
        // Width and height stay within 1 to 64, so at most 64 * 64 = 4096 bytes are read, exactly
        // the size of image. The bitmap below needs only 8 * 8.
        draw_image(x1, y1, 1 + i % 64, 1 + (i / 64) % 64, image.data(), &ctx);
        draw_mono_bitmap(x1, y1, 8, 8, image.data(), &ctx);
        draw_x_marker(x1, y1, &ctx);
        draw_dot_marker(x2, y2, &ctx);
        put_pixel_clipped(x1, y2, &ctx);
        // The remainders bound the length of the line and of the scans, yet still reach past the
        // 320 by 240 display.
        draw_smooth_line(x1 % 1000, y1 % 1000, x2 % 1000, y2 % 1000, &ctx);
        fill_outline_vertical(x1 % 400, y1 % 300, x2 % 400, y2 % 300, 5, 3, &ctx);
        fill_outline_horizontal(x1, y1, x2, y2, 3, 6, &ctx);
        if (i % 50 == 0) fill_region_from(x1 % 330, y1 % 250, 9, 3, &ctx);
        // When x2 % 1000 is 0 the x span is empty, which brings in the scale used for spans that
        // are not positive.
        set_vp_window(-1.0f, 1.0f, 0, x2 % 1000, &ctx);
        plot_vp_x_marker(x1 % 1000, 0.5f, &ctx);
        plot_vp_dot_marker(x1 % 1000, -0.5f, &ctx);
        draw_clock_face(&ctx);
        draw_clock_hands(static_cast<uint16_t>(i % 60), static_cast<uint16_t>(i % 60), static_cast<uint16_t>(i % 24),
                         &ctx);
        // Most rounds draw over what earlier ones left, so the fills meet stray pixels of colour
        // 3, their boundary colour and the value of every image byte.
        if (i % 9 == 0) clear_display(&ctx);
    }
    SUCCEED();
}

}  // namespace
