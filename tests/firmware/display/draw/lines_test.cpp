/*
 * Checks the drawing layer by calling it and then reading the frame buffer, the context and the
 * skyline back. The fixture hands over a white frame, so the set of non-white pixels is what a
 * test has drawn since the last clear. Clip window, line type and skyline outlast the call that
 * sets them, so the order of calls within a test matters, and clear_display separates its stages.
 * For random lines the expected pixels come from a slow reference walk; the last test feeds
 * arbitrary coordinates and checks no pixels at all.
 */
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "draw_fixture.h"

namespace {

// The line walk written the plain way: every step from one end to the other,
// each position tested against the bounds. The firmware skips the positions
// outside; both must give the same pixels and the same pattern phase.
pixel_set reference_line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint16_t type, int64_t bx1, int64_t by1,
                         int64_t bx2, int64_t by2) {
    // Each character is one step, 1 for ink and 0 for a gap. Types 0 and 4 share the one-step
    // pattern, so their phase stays at 0.
    const char* pattern = type == 1 ? "1100" : type == 2 ? "10" : type == 3 ? "100" : "1";
    const size_t n = std::strlen(pattern);
    // Walks from left to right whichever end came first. An upright line has equal x and keeps its
    // given direction, which decides where its pattern begins.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int64_t dx = x2 - x1;
    const int64_t dy = y2 - y1;
    const int64_t ady = std::llabs(dy);
    // Strictly greater, so a line with equal deltas steps in x.
    const bool y_major = ady > dx;
    const int64_t major = y_major ? ady : dx;
    const int64_t minor = y_major ? dx : ady;
    // Starting half a major length below zero centres the minor steps. From (0,0) to (7,3) the
    // error begins at -3, reaches 0 at x 1 and 3 at x 2, where y first rises; the rows are
    // 0,0,1,1,2,2,3,3.
    int64_t error = -(major / 2);
    int64_t x = x1;
    int64_t y = y1;
    size_t p = 0;
    pixel_set set;
    // Both ends are included, so a line of zero length still visits its one point.
    for (int64_t i = 0; i <= major; ++i) {
        if (x >= bx1 && x <= bx2 && y >= by1 && y <= by2) {
            // The checkerboard type depends on the pixel's own position, not on the phase: only
            // pixels whose x and y are both even or both odd are inked.
            if (pattern[p] == '1' && (type != 4 || ((x ^ y) & 1) == 0)) set.insert({uint32_t(x), uint32_t(y)});
            // The phase moves on for each position inside the bounds, gaps included, and stands
            // still outside. The pattern therefore begins at the first visible position.
            p = (p + 1) % n;
        }
        if (y_major) {
            y += dy < 0 ? -1 : 1;
        } else {
            ++x;
        }
        error += minor;
        if (error > 0) {
            error -= major;
            if (y_major) {
                ++x;
            } else {
                y += dy < 0 ? -1 : 1;
            }
        }
    }
    return set;
}

TEST_F(DrawTest, ReversedLineDrawsTheSamePixelsWithThePatternFromTheLeft) {
    draw_line(10, 5, 3, 5, line_dashed, &ctx);
    const pixel_set reversed = inked();
    clear_display(&ctx);
    draw_line(3, 5, 10, 5, line_dashed, &ctx);
    EXPECT_EQ(reversed, inked());
    // "1100" from x = 3: positions 1, 2, 5, 6 of the eight.
    EXPECT_EQ(inked(), (pixel_set{{3, 5}, {4, 5}, {7, 5}, {8, 5}}));
}

TEST_F(DrawTest, DashedLineStartsItsPatternAtTheFirstPixelInsideTheClipWindow) {
    set_clip_window(10, 0, 100, 50, &ctx);
    // Positions 7 to 9 lie left of the window and use up no pattern steps. Ink falls on 10 and 11,
    // the gap on 12 and 13, ink on 14 and 15, and the gap on 16 and 17.
    draw_line_clipped(7, 20, 17, 20, line_dashed, &ctx);
    EXPECT_EQ(inked(), (pixel_set{{10, 20}, {11, 20}, {14, 20}, {15, 20}}));
}

TEST_F(DrawTest, CheckerboardLineTypeGovernsLaterDirectPixels) {
    draw_line(0, 0, 5, 0, line_checkerboard, &ctx);
    clear_display(&ctx);
    // The line type is still in force after the clear. For (1,2) the parity of 1 ^ 2 is odd, so
    // the pixel is left out; for (2,2) it is even.
    put_pixel(1, 2, &ctx);
    put_pixel(2, 2, &ctx);
    EXPECT_EQ(inked(), (pixel_set{{2, 2}}));
    // This one-point line is drawn only to switch the type back to solid; it lies well away from
    // the pixel checked next.
    draw_line(0, 100, 0, 100, line_solid, &ctx);
    put_pixel(1, 2, &ctx);
    EXPECT_EQ(at(1, 2), color_ink);
}

TEST_F(DrawTest, FreshDisplayContextDefaults) {
    draw_context_type fresh;
    // Filled with a non-zero byte first, so a field that the initialiser leaves alone cannot pass
    // for a default.
    std::memset(&fresh, 0xA5, sizeof fresh);
    init_draw_context(context_display, &fresh);
    EXPECT_EQ(fresh.color, 4);
    EXPECT_EQ(fresh.font, 5);
    EXPECT_EQ(fresh.font_height, 0);
    EXPECT_EQ(fresh.font_advance, 0);
    EXPECT_EQ(fresh.font_row_shift, 0);
    EXPECT_EQ(fresh.tab_width, 24);
    EXPECT_EQ(fresh.width, 320u);
    EXPECT_EQ(fresh.height, 240u);
    EXPECT_EQ(fresh.buffer, lcd_frame_buffer);
    EXPECT_EQ(fresh.skyline, skyline_tops);
    EXPECT_EQ(fresh.clip_x1 | fresh.clip_y1 | fresh.clip_x2 | fresh.clip_y2, 0u);
    // A window of all zeros is not empty: its bounds are inclusive, so it still lets the pixel
    // (0,0) through.
    draw_line_clipped(0, 0, 50, 50, line_solid, &fresh);
    EXPECT_EQ(inked(), (pixel_set{{0, 0}}));
}

TEST_F(DrawTest, ContextKindsSetUpTheirOwnBuffers) {
    draw_context_type c;
    init_draw_context(context_null, &c);
    EXPECT_EQ(c.buffer, nullptr);
    EXPECT_EQ(c.width, 0u);
    EXPECT_EQ(c.color, 4);
    init_draw_context(7, &c);  // unknown kinds are displays
    EXPECT_EQ(c.buffer, lcd_frame_buffer);
    EXPECT_EQ(c.kind, 7);
    // A mark left in the page shows that setting up a text page context blanks it with spaces.
    text_page[123] = 'x';
    init_draw_context(context_text_page, &c);
    EXPECT_EQ(c.buffer, text_page);
    EXPECT_EQ(c.tab_width, 24);
    EXPECT_EQ(c.width, 0u);
    EXPECT_EQ(c.height, 0u);
    EXPECT_EQ(text_page[123], ' ');
    EXPECT_EQ(text_page[sizeof text_page - 1], ' ');
    init_draw_context(context_html_dump, &c);
    EXPECT_EQ(c.buffer, nullptr);
    EXPECT_EQ(c.font, 0);
    EXPECT_EQ(c.tab_width, 0);
    close_draw_context(&c);
}

TEST_F(DrawTest, NullAndTextPageContextsDrawNothing) {
    uint8_t page_before[sizeof text_page];
    draw_context_type page;
    init_draw_context(context_text_page, &page);
    std::memcpy(page_before, text_page, sizeof text_page);
    draw_context_type none;
    init_draw_context(context_null, &none);
    for (draw_context_type* c : {&page, &none}) {
        // The window covers the whole screen, so it is the kind of context, not clipping, that
        // keeps the lines from showing.
        set_clip_window(0, 0, 319, 239, c);
        draw_line(0, 0, 100, 100, line_solid, c);
        draw_line_clipped(0, 0, 100, 100, line_solid, c);
        draw_rect(1, 1, 50, 50, line_solid, c);
        put_pixel(3, 3, c);
        clear_display(c);
        set_hidden_line_mode(c);
        EXPECT_EQ(c->hidden_line, 1);
    }
    EXPECT_TRUE(inked().empty());
    EXPECT_EQ(std::memcmp(page_before, text_page, sizeof text_page), 0);
}

TEST_F(DrawTest, UnsortedClipWindowDrawsNothing) {
    // The two axes are treated differently: x bounds are stored as given, y bounds are sorted.
    // Here x runs from 300 to 10, which no column satisfies, while y becomes 20 to 200.
    set_clip_window(300, 200, 10, 20, &ctx);
    EXPECT_EQ(ctx.clip_x1, 300u);
    EXPECT_EQ(ctx.clip_x2, 10u);
    EXPECT_EQ(ctx.clip_y1, 20u);
    EXPECT_EQ(ctx.clip_y2, 200u);
    draw_line_clipped(0, 100, 319, 100, line_solid, &ctx);
    draw_line_clipped(150, 0, 150, 239, line_solid, &ctx);
    EXPECT_TRUE(inked().empty());
}

TEST_F(DrawTest, SetClipWindowLiftsThePen) {
    ctx.pen_down = 1;
    set_clip_window(0, 0, 10, 10, &ctx);
    EXPECT_EQ(ctx.pen_down, 0);
}

TEST_F(DrawTest, ShadowRectangleRestoresInk) {
    ctx.color = color_red;
    // The outline takes the context's colour, and the context is left on ink, not on the red it
    // had before. The shadow lies to the right and below, starting two columns in at x 12 and
    // ending two rows short of the top at y 38.
    draw_shadow_rect(10, 20, 30, 40, line_solid, &ctx);
    EXPECT_EQ(ctx.color, color_ink);
    EXPECT_EQ(at(10, 20), color_red);
    EXPECT_EQ(at(30, 40), color_red);
    EXPECT_EQ(at(12, 19), color_dark_grey);
    EXPECT_EQ(at(30, 18), color_dark_grey);
    EXPECT_EQ(at(11, 19), color_white);
    EXPECT_EQ(at(31, 18), color_dark_grey);
    EXPECT_EQ(at(32, 38), color_dark_grey);
    EXPECT_EQ(at(32, 39), color_white);
}

TEST_F(DrawTest, RectangleRestartsItsPatternOnEachSide) {
    draw_rect(0, 0, 7, 7, line_dotted, &ctx);
    // "10" from the left end of the bottom and top sides, from the first
    // point of the upright sides: (7,0) upward and (0,7) downward.
    pixel_set expected;
    for (uint32_t x : {0u, 2u, 4u, 6u}) {
        expected.insert({x, 0});
        expected.insert({x, 7});
    }
    for (uint32_t y : {0u, 2u, 4u, 6u}) expected.insert({7, y});
    // The left side starts at the top, so its ink falls on odd rows; (0,0) is inked by the bottom
    // side instead.
    for (uint32_t y : {7u, 5u, 3u, 1u}) expected.insert({0, y});
    EXPECT_EQ(inked(), expected);
}

TEST_F(DrawTest, SaveRectCopiesTheHalfOpenRectangleBottomRowFirst) {
    // Neighbouring pixels get different bytes, so a copy shifted by a row or column shows. The
    // pixel (10,20) holds 610 cut to a byte, which is 98.
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 30; ++x) lcd_frame_buffer[y * 320 + x] = uint8_t(y * 30 + x);
    // The rectangle is 5 by 2, ten bytes; the spare bytes behind it reveal a copy that includes
    // the far column or row.
    uint8_t saved[12];
    std::memset(saved, 0xEE, sizeof saved);
    save_rect(saved, 10, 20, 15, 22, &ctx);
    const uint8_t expected[10] = {uint8_t(20 * 30 + 10), uint8_t(20 * 30 + 11), uint8_t(20 * 30 + 12),
                                  uint8_t(20 * 30 + 13), uint8_t(20 * 30 + 14), uint8_t(21 * 30 + 10),
                                  uint8_t(21 * 30 + 11), uint8_t(21 * 30 + 12), uint8_t(21 * 30 + 13),
                                  uint8_t(21 * 30 + 14)};
    EXPECT_EQ(std::memcmp(saved, expected, 10), 0);
    EXPECT_EQ(saved[10], 0xEE);
    clear_display(&ctx);
    restore_rect(saved, 10, 20, 15, 22, &ctx);
    EXPECT_EQ(at(14, 21), expected[9]);
    EXPECT_EQ(at(15, 21), color_white);
}

TEST_F(DrawTest, RowAndRectangleCopiesStopAtTheBufferEdges) {
    std::vector<uint8_t> area(320 * 20, 0x11);
    // Rows 230 to 239 fill the first 3200 bytes; from there on the area must keep its old filling.
    save_rows(area.data(), 230, 249, &ctx);  // rows 240.. do not exist
    EXPECT_EQ(area[0], color_white);
    EXPECT_EQ(area[320 * 10 - 1], color_white);
    EXPECT_EQ(area[320 * 10], 0x11);
    std::vector<uint8_t> patch(40 * 40, 7);
    // Only the 20 by 20 corner from (300,220) to (319,239) is on the screen.
    restore_rect(patch.data(), 300, 220, 340, 260, &ctx);
    EXPECT_EQ(at(319, 239), 7);
    EXPECT_EQ(at(300, 220), 7);
    restore_rows(area.data(), 250, 240, &ctx);  // reversed: nothing
    save_rect(patch.data(), 5, 5, 5, 9, &ctx);  // empty: nothing
}

TEST_F(DrawTest, ScreenBackupsRoundTrip) {
    put_pixel(5, 5, &ctx);
    save_screen(&ctx);
    save_help_background();
    clear_display(&ctx);
    restore_screen(&ctx);
    EXPECT_EQ(at(5, 5), color_ink);
    // Cleared again, so the pixel can only come back from the help background and not from the
    // screen backup restored before.
    clear_display(&ctx);
    restore_help_background();
    EXPECT_EQ(at(5, 5), color_ink);
    draw_context_type none;
    init_draw_context(context_null, &none);
    clear_display(&ctx);
    restore_screen(&none);  // nothing for the null kind
    EXPECT_EQ(at(5, 5), color_white);
}

// Lines reaching far outside (negative numbers seen as unsigned), zero
// length, and clip windows that include column 320 and row 240.
TEST_F(DrawTest, LinesFarOutsideAreCutAtTheEdges) {
    const uint32_t minus_five = static_cast<uint32_t>(-5);
    draw_line(minus_five, 10, 20, 10, line_solid, &ctx);  // x1 is huge: runs from 20 to the right
    EXPECT_EQ(at(20, 10), color_ink);
    EXPECT_EQ(at(319, 10), color_ink);
    EXPECT_EQ(at(19, 10), color_white);
    clear_display(&ctx);
    draw_line(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, line_solid, &ctx);
    EXPECT_EQ(inked().size(), 240u);  // the diagonal up to row 239
    clear_display(&ctx);
    draw_line(5, 5, 5, 5, line_solid, &ctx);
    EXPECT_EQ(inked(), (pixel_set{{5, 5}}));
    clear_display(&ctx);
    // The window reaches one column and one row past the last ones, 319 and 239. The first two
    // lines lie wholly in that extra row and column and leave nothing; the third inks columns 0 to
    // 319.
    set_clip_window(0, 0, 320, 240, &ctx);
    draw_line_clipped(0, 240, 400, 240, line_solid, &ctx);
    draw_line_clipped(320, 0, 320, 300, line_solid, &ctx);
    draw_line_clipped(0, 239, 320, 239, line_solid, &ctx);
    EXPECT_EQ(inked().size(), 320u);
}

TEST_F(DrawTest, LinesMatchThePlainWalkForRandomEndsWindowsAndPatterns) {
    std::mt19937 rng(1234);
    // Ends reach up to 900 on a screen of 320 by 240, so many lines start, end or pass outside it.
    std::uniform_int_distribution<int64_t> coord(0, 900);
    std::uniform_int_distribution<int> type(0, 4);
    for (int i = 0; i < 3000; ++i) {
        const int64_t x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        const uint16_t t = static_cast<uint16_t>(type(rng));
        const bool clipped = i % 2 == 1;
        int64_t bx1 = 0, by1 = 0, bx2 = 319, by2 = 239;
        if (clipped) {
            std::uniform_int_distribution<int64_t> edge(0, 330);
            int64_t a = edge(rng), b = edge(rng), c = edge(rng), d = edge(rng);
            set_clip_window(uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d), &ctx);
            // The reference bounds copy the window's rules: x is taken unsorted, so a window may
            // be empty, y is sorted, and both are cut to the screen.
            bx1 = a;
            bx2 = std::min<int64_t>(c, 319);
            by1 = std::min(b, d);
            by2 = std::min<int64_t>(std::max(b, d), 239);
        }
        clear_display(&ctx);
        const uint32_t ux1 = uint32_t(x1), uy1 = uint32_t(y1), ux2 = uint32_t(x2), uy2 = uint32_t(y2);
        if (clipped) {
            draw_line_clipped(ux1, uy1, ux2, uy2, t, &ctx);
        } else {
            draw_line(ux1, uy1, ux2, uy2, t, &ctx);
        }
        const pixel_set expected = reference_line(ux1, uy1, ux2, uy2, t, bx1, by1, bx2, by2);
        ASSERT_EQ(inked(), expected) << "line " << x1 << "," << y1 << " - " << x2 << "," << y2 << " type " << t;
    }
}

TEST_F(DrawTest, LineOfEqualDeltasStepsInXAndHitsBothEnds) {
    draw_line(10, 10, 14, 6, line_solid, &ctx);
    EXPECT_EQ(inked(), (pixel_set{{10, 10}, {11, 9}, {12, 8}, {13, 7}, {14, 6}}));
    clear_display(&ctx);
    draw_line(0, 0, 7, 3, line_solid, &ctx);
    const pixel_set px = inked();
    EXPECT_EQ(px.size(), 8u);  // one pixel a column
    EXPECT_TRUE(px.count({0, 0}) && px.count({7, 3}));
    // No pixel may be more than half a row from the true line; the small extra absorbs
    // floating-point rounding.
    for (const auto& [x, y] : px) EXPECT_LE(std::abs(double(y) - x * 3.0 / 7.0), 0.5 + 1e-9);
}

TEST_F(DrawTest, HiddenLineModeKeepsLaterLinesBehindEarlierOnes) {
    set_clip_window(0, 0, 319, 239, &ctx);
    set_hidden_line_mode(&ctx);
    draw_line_clipped(0, 50, 100, 50, line_solid, &ctx);
    EXPECT_EQ(skyline_tops[40], 50);
    ctx.color = color_red;
    draw_line_clipped(0, 40, 100, 40, line_solid, &ctx);  // below the skyline: hidden
    EXPECT_EQ(at(40, 40), color_white);
    // Row 60 is above the skyline both where the first line raised it to 50, as at column 60, and
    // where it is still 0, as at column 120.
    draw_line_clipped(50, 60, 150, 60, line_solid, &ctx);  // above: drawn
    EXPECT_EQ(at(60, 60), color_red);
    EXPECT_EQ(at(120, 60), color_red);
    // A steep line raises each column it leaves to the last row it drew there.
    draw_line_clipped(200, 10, 202, 100, line_solid, &ctx);
    EXPECT_GT(skyline_tops[200], 10);
    EXPECT_EQ(skyline_tops[202], 0);  // the last column is not left
    // Clearing also switches hidden-line mode off. Once the mode is on again the skyline is back
    // at 0, so nothing drawn earlier hides new lines.
    clear_display(&ctx);
    EXPECT_EQ(ctx.hidden_line, 0);
    set_hidden_line_mode(&ctx);
    EXPECT_EQ(skyline_tops[40], 0);
}

TEST_F(DrawTest, FallingSteepLineMayReachOneRowBelowTheSkylineInItsFirstColumn) {
    set_clip_window(0, 0, 319, 239, &ctx);
    set_hidden_line_mode(&ctx);
    // The height is set directly, so the column starts from a known 50. The line comes down from
    // 60 and is still drawn at 49, and the stored height follows it down to 49.
    skyline_tops[10] = 50;
    draw_line_clipped(10, 60, 10, 40, line_solid, &ctx);
    EXPECT_EQ(at(10, 50), color_ink);
    EXPECT_EQ(at(10, 49), color_ink);
    EXPECT_EQ(at(10, 48), color_white);
    EXPECT_EQ(skyline_tops[10], 49);
}

}  // namespace

namespace {

// Arbitrary 32-bit ends and windows, hidden-line mode on and off: nothing
// may be written outside the buffer (the sanitizer build watches) and every
// line costs no more than the part that shows.
TEST_F(DrawTest, ArbitraryCoordinatesNeverWriteOutsideTheBuffer) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<uint32_t> any;
    std::uniform_int_distribution<uint32_t> near(0, 400);
    // A third of the values span all 32 bits. The others lie near the screen, and a quarter of
    // those have 50 taken off, which wraps below zero: 20 becomes 4294967266.
    auto pick = [&] { return rng() % 3 == 0 ? any(rng) : near(rng) - (rng() % 4 == 0 ? 50u : 0u); };
    for (int i = 0; i < 20000; ++i) {
        set_clip_window(pick(), pick(), pick(), pick(), &ctx);
        // The mode stays on until the next clear, so runs of lines are drawn both ways: rounds 5
        // and 6 with it, rounds 7 to 9 without.
        if (i % 5 == 0) set_hidden_line_mode(&ctx);
        if (i % 7 == 0) clear_display(&ctx);
        // Types run from 0 to 5, one more than the random comparison above covers.
        draw_line(pick(), pick(), pick(), pick(), static_cast<uint16_t>(i % 6), &ctx);
        draw_line_clipped(pick(), pick(), pick(), pick(), static_cast<uint16_t>(i % 6), &ctx);
        draw_shadow_rect(pick(), pick(), pick(), pick(), line_solid, &ctx);
        put_pixel(pick(), pick(), &ctx);
    }
    SUCCEED();
}

}  // namespace
