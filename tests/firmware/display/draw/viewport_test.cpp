/*
 * Checks the conversion between world values and pixels, the lines plotted through it, and the
 * rounding rules for graph axes. Setting the clip window and then the world window gives a scale
 * and an origin for each axis in ctx, which the converters and plot calls share. The converters
 * report 0 for success and 1 for failure, and the plot calls keep a pen position between points.
 * The axis functions need no ctx and are checked with tables of inputs and results.
 */
#include <cmath>

#include <string>

#include "base/console.h"
#include "display/viewport.h"
#include "draw_fixture.h"

namespace {

// The console sink is a plain function and cannot carry state, so the text collects in this
// global. It may arrive in several pieces, hence append.
std::string console_seen;
void capture_console(const char* data, std::size_t n) { console_seen.append(data, n); }

class ViewportTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        // The world window takes its y limits before its x limits. With 300 columns for 600 units
        // and 200 rows for 100 units, the scales are 0.5 and 2.
        set_clip_window(19, 20, 319, 220, &ctx);
        set_vp_window(0.0f, 100.0f, 0, 600, &ctx);
    }
};

// x 300 gives 300 * 0.5 + 19 = 169. The two failures differ: a value too far right leaves px
// alone, while one below the origin writes the left column. A caller must therefore go by the
// return value and not by px.
TEST_F(ViewportTest, IntegerXMapsOntoTheClipWindow) {
    EXPECT_FLOAT_EQ(ctx.x_scale, 0.5f);
    EXPECT_FLOAT_EQ(ctx.y_scale, 2.0f);
    int32_t px = -1;
    EXPECT_EQ(convert_vp_x_pix(300, &px, &ctx), 0);
    EXPECT_EQ(px, 169);
    EXPECT_EQ(convert_vp_x_pix(0, &px, &ctx), 0);
    EXPECT_EQ(px, 19);
    px = -1;
    EXPECT_EQ(convert_vp_x_pix(1000000, &px, &ctx), 1);
    EXPECT_EQ(px, -1);  // not written
    ctx.world_x_origin_int = 100;
    EXPECT_EQ(convert_vp_x_pix(50, &px, &ctx), 1);
    EXPECT_EQ(px, 19);  // below the origin: the left column, and a failure
}

// The offset is scaled, cut to a whole number and added to row 20: 99.9 gives 199.8, then 199,
// then 219. Rows below the window still succeed as long as they are not negative, so -9.9 works
// but -50, at row -80, fails. Huge values and NaN must fail as well, since converting them to an
// integer is undefined.
TEST_F(ViewportTest, FloatYTruncatesTowardZero) {
    int32_t py = -1;
    EXPECT_EQ(convert_vp_y_pix(0.0f, &py, &ctx), 0);
    EXPECT_EQ(py, 20);
    EXPECT_EQ(convert_vp_y_pix(-0.2f, &py, &ctx), 0);  // -0.4 truncates to 0
    EXPECT_EQ(py, 20);
    py = -1;
    EXPECT_EQ(convert_vp_y_pix(-50.0f, &py, &ctx), 1);
    EXPECT_EQ(py, -1);
    EXPECT_EQ(convert_vp_y_pix(-9.9f, &py, &ctx), 0);  // row 20 - 19 = 1 still succeeds
    EXPECT_EQ(py, 1);
    EXPECT_EQ(convert_vp_y_pix(1e30f, &py, &ctx), 1);
    EXPECT_EQ(convert_vp_y_pix(std::nanf(""), &py, &ctx), 1);
    EXPECT_EQ(convert_vp_y_pix(99.9f, &py, &ctx), 0);
    EXPECT_EQ(py, 219);
}

TEST_F(ViewportTest, IntegerYRoundsHalfAwayFromZero) {
    set_vp_window_int(-10, 10, 0, 600, &ctx);  // 200 rows over 20 units: 10 a unit
    int32_t py = 0;
    EXPECT_EQ(convert_vp_yi_pix(0, &py, &ctx), 0);
    EXPECT_EQ(py, 120);
    // Setting the scale by hand makes one unit from the origin at -10 an exact half, 2.5 rows,
    // which tells rounding from the truncation of the float version.
    ctx.y_scale = 2.5f;
    EXPECT_EQ(convert_vp_yi_pix(-9, &py, &ctx), 0);  // 2.5 -> 3
    EXPECT_EQ(py, 23);
    EXPECT_EQ(convert_vp_yi_pix(-11, &py, &ctx), 0);  // -2.5 -> -3
    EXPECT_EQ(py, 17);
}

// An empty or reversed span falls back to a scale of 1, which avoids dividing by zero and a
// mirrored axis. With x from -1 to 1 the scale is 150 columns a unit, so 0 lands on 19 + 150 =
// 169. Below the origin the float version behaves like the integer one: left column and failure.
TEST_F(ViewportTest, FloatXAndSpansThatAreNotPositive) {
    set_vp_window_float(5.0f, 5.0f, 10.0f, 10.0f, &ctx);
    EXPECT_FLOAT_EQ(ctx.x_scale, 1.0f);
    EXPECT_FLOAT_EQ(ctx.y_scale, 1.0f);
    set_vp_window_float(0.0f, 100.0f, -1.0f, 1.0f, &ctx);
    int32_t px = 0;
    int32_t py = 0;
    EXPECT_EQ(convert_vp_point_pix_float(0.0f, 50.0f, &px, &py, &ctx), 0);
    EXPECT_EQ(px, 169);
    EXPECT_EQ(py, 120);
    EXPECT_EQ(convert_vp_point_pix_float(-2.0f, 50.0f, &px, &py, &ctx), 1);
    EXPECT_EQ(px, 19);
    set_vp_window(0.0f, 100.0f, 600, 600, &ctx);
    EXPECT_FLOAT_EQ(ctx.x_scale, 1.0f);
    set_vp_window_int(3, -3, 0, 1, &ctx);
    EXPECT_FLOAT_EQ(ctx.y_scale, 1.0f);
}

TEST_F(ViewportTest, PixelsConvertBackToWorldValues) {
    uint32_t x = 0;
    // (169 - 19) / 0.5 is 300; the half unit added after it disappears when the result is cut to
    // an integer, but stays in the float version below. The y conversion adds no half, so row 120
    // gives exactly 50.
    convert_xpix_vp_point(169, &x, &ctx);
    EXPECT_EQ(x, 300u);
    float xf = 0;
    set_vp_window_float(0.0f, 100.0f, 0.0f, 600.0f, &ctx);
    convert_xpix_vp_point_float(169, &xf, &ctx);
    EXPECT_FLOAT_EQ(xf, 300.5f);  // the half unit is added, nothing truncated
    float y = 0;
    convert_ypix_vp_point(120, &y, &ctx);
    EXPECT_FLOAT_EQ(y, 50.0f);
    set_vp_window_int(-10, 10, 0, 600, &ctx);
    int32_t yi = 0;
    convert_ypix_vp_point_int(125, &yi, &ctx);
    EXPECT_EQ(yi, 0);  // 0.5 truncates
    convert_pix_vp_point_int(19, 220, &x, &yi, &ctx);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(yi, 10);
}

// A zero scale would mean dividing by zero, so each converter returns early. The odd starting
// values show that nothing was written. The x message is expected twice because the float version
// prints the same text as the integer one.
TEST_F(ViewportTest, ZeroScalesLeaveTheOutputUnchanged) {
    ctx.x_scale = 0.0f;
    ctx.y_scale = 0.0f;
    uint32_t x = 77;
    float xf = 7.5f;
    float y = 8.5f;
    int32_t yi = 9;
    console_seen.clear();
    set_console_sink(capture_console);
    convert_xpix_vp_point(100, &x, &ctx);
    convert_xpix_vp_point_float(100, &xf, &ctx);
    convert_ypix_vp_point(100, &y, &ctx);
    convert_ypix_vp_point_int(100, &yi, &ctx);  // no message for this one
    // Detaches the sink so that output from later tests does not end up in console_seen.
    set_console_sink(nullptr);
    EXPECT_EQ(console_seen,
              " convert_xpix_vp_point Div Zero\n convert_xpix_vp_point Div Zero\n"
              " convert_ypix_vp_point Div Zero\n");
    EXPECT_EQ(x, 77u);
    EXPECT_EQ(xf, 7.5f);
    EXPECT_EQ(y, 8.5f);
    EXPECT_EQ(yi, 9);
}

TEST_F(ViewportTest, FailedPointJoinsTheNeighboursDirectly) {
    plot_vp_point(0, 0.0f, line_solid, &ctx);
    EXPECT_TRUE(inked().empty());  // the first point only moves the pen
    EXPECT_EQ(ctx.pen_down, 1);
    // The failed point leaves the pen down at (19, 20), so the next good point draws one straight
    // line along row 20, with neither a gap nor a spike. After vp_pen_up the next point again only
    // moves the pen.
    plot_vp_point(300, 1e9f, line_solid, &ctx);  // fails
    EXPECT_EQ(ctx.pen_x, 19);
    EXPECT_EQ(ctx.pen_y, 20);
    plot_vp_point(600, 0.0f, line_solid, &ctx);
    pixel_set row;
    for (uint32_t x = 19; x <= 319; ++x) row.insert({x, 20});
    EXPECT_EQ(inked(), row);
    vp_pen_up(&ctx);
    plot_vp_point(0, 50.0f, line_solid, &ctx);
    EXPECT_EQ(inked(), row);
}

// One unit is one pixel here. After the change of window the pen is still at (19, 220), so the
// next point draws a slanting line to (319, 20) before the upright at column 319. The pixel pen is
// separate: the viewport pen is still down, yet the first pixel point draws nothing and the second
// gives just columns 0 to 5.
TEST_F(ViewportTest, IntegerAndFloatPolylinesAndThePixelPen) {
    set_vp_window_int(0, 200, 0, 300, &ctx);
    plot_vp_point_int(0, 0, line_solid, &ctx);
    plot_vp_point_int(0, 200, line_solid, &ctx);
    EXPECT_EQ(at(19, 20), color_ink);
    EXPECT_EQ(at(19, 220), color_ink);
    set_vp_window_float(0.0f, 200.0f, 0.0f, 300.0f, &ctx);
    plot_vp_point_float(300.0f, 0.0f, line_solid, &ctx);  // set_vp_window does not lift the pen
    plot_vp_point_float(300.0f, 200.0f, line_solid, &ctx);
    EXPECT_EQ(at(319, 120), color_ink);
    clear_display(&ctx);
    plot_pixel_point(0, 0, line_solid, &ctx);
    plot_pixel_point(5, 0, line_solid, &ctx);
    EXPECT_EQ(inked().size(), 6u);
    pixel_pen_up(&ctx);
    plot_pixel_point(9, 9, line_solid, &ctx);
    EXPECT_EQ(inked().size(), 6u);
}

// The first two arguments may come in either order, and both ends are included: 50 and 10 with
// step 20 give rows 10, 30 and 50, each 21 pixels long.
TEST_F(ViewportTest, GridsDrawEveryStepAndTreatAZeroStepAsOne) {
    draw_hgrid(50, 10, 5, 25, 20, line_solid, &ctx);
    for (uint32_t y : {10u, 30u, 50u}) {
        EXPECT_EQ(at(5, y), color_ink);
        EXPECT_EQ(at(25, y), color_ink);
    }
    EXPECT_EQ(inked().size(), 3u * 21u);
    clear_display(&ctx);
    draw_vgrid(3, 3, 0, 4, 7, line_solid, &ctx);  // at least one line
    EXPECT_EQ(inked().size(), 5u);
    clear_display(&ctx);
    draw_vgrid(0, 4, 0, 0, 0, line_solid, &ctx);  // step 0 ends
    EXPECT_EQ(inked().size(), 5u);
    clear_display(&ctx);
    draw_hgrid(0, 0, 30, 10, 1, line_solid, &ctx);  // x_a > x_b: the single column x_b
    EXPECT_EQ(inked(), (pixel_set{{10, 0}}));
    clear_display(&ctx);
    // 0xFFFFFFF0 + 0x7FFFFFFF wraps to 0x7FFFFFEF, which is still below the end, so a loop
    // comparing only the wrapped sum would not stop there. The rows are off the display, so
    // nothing shows.
    draw_hgrid(0xFFFFFFF0u, 0xFFFFFFFFu, 0, 10, 0x7FFFFFFF, line_solid, &ctx);  // ends without wrapping
    EXPECT_TRUE(inked().empty());
}

TEST_F(ViewportTest, SegmentListEndsAtAZeroByte) {
    // Four bytes make a segment, x1, y1, x2, y2. The first covers 5 pixels and the second 3. The
    // zero in the third ends the list even though it is not the first byte of its group, so that
    // segment and the one after it are not drawn, and no coordinate can be 0.
    const uint8_t segments[] = {1, 1, 5, 1, 10, 10, 10, 12, 20, 0, 30, 30, 40, 40, 50, 50};
    draw_segment_list(segments, line_solid, &ctx);
    EXPECT_EQ(inked().size(), 5u + 3u);
}

TEST(AxisTest, RoundToNiceValue) {
    const float list[] = {10, 20, 50, 100};
    struct c {
        float value;
        int16_t down;
        float result;
    };
    // The list is scaled by powers of ten to suit the value: 370 is treated like 37 and gives 500.
    // Down means strictly lower, so 20 gives 10, and for negative values it means further from
    // zero, so -37 gives -50. The tolerance is relative, so a result of 0 must be exact.
    const c cases[] = {{37, 0, 50},   {37, 1, 20},     {20, 1, 10},    {-37, 0, -20}, {-37, 1, -50},
                       {0, 0, 0},     {370, 0, 500},   {3.7f, 1, 2},   {95, 0, 100},  {12, 1, 10},
                       {10, 1, 0},    {0.037f, 0, 0.05f}};
    for (const c& k : cases) {
        EXPECT_NEAR(round_to_nice_value(list, 4, k.value, k.down), k.result, std::fabs(k.result) * 1e-6f)
            << k.value << " down " << k.down;
    }
}

TEST(AxisTest, AutoScaleAxis) {
    struct c {
        float high, low;
        int16_t no_presets;
        float new_high, new_low;
    };
    const c cases[] = {
        {50.2f, 49.7f, 0, 51, 49},     // a mains-frequency preset
        {49.7f, 50.2f, 0, 51, 49},     // order of the inputs does not matter
        {60.5f, 59.5f, 0, 61, 59},     // the first preset that holds the range
        {124, 116, 0, 125, 115},       //
        {47, 3.2f, 0, 48, 0},          // low under a tenth of high starts at zero
        {10, -9, 0, 11, -11},          // nearly symmetric: symmetric
        {-9, 10, 0, 11, -11},          //
        {50.2f, 49.7f, 1, 50.3f, 49.6f},  // no presets: one decimal, margin 0.01
        {-3, -47, 0, 1, -48},          // both negative: the near end keeps its margin past zero
        {10, -5, 0, 11, -6},           // crosses zero, not symmetric
        {0, 0, 0, 1, 0},               // nothing to measure: a unit range
    };
    for (const c& k : cases) {
        // The limits are overwritten in place, so the test works on copies and keeps the case
        // intact for the messages. Without presets, 50.2 + 0.01 = 50.21 rounds outward to 50.3,
        // and 49.69 to 49.6.
        float high = k.high;
        float low = k.low;
        const float step = auto_scale_axis(&high, &low, 4, k.no_presets);
        EXPECT_NEAR(high, k.new_high, 1e-4f) << k.high << " " << k.low;
        EXPECT_NEAR(low, k.new_low, 1e-4f) << k.high << " " << k.low;
        EXPECT_NEAR(step, (k.new_high - k.new_low) / 4, 1e-4f);
    }
}

TEST(AxisTest, TimeAxisDivision) {
    struct c {
        uint32_t span;
        uint16_t unit;
        uint32_t division;
        uint16_t label;
    };
    // Spans and divisions are in seconds, and the label is the division in the chosen unit: 28800
    // s is 8 hours under unit 0, 600 s is 10 minutes under unit 1. A span equal to a limit takes
    // the finer division, so 172800 gives 8 hours and 172801 a full day.
    const c cases[] = {{172801, 0, 86400, 24}, {172800, 0, 28800, 8}, {57601, 0, 28800, 8}, {57600, 0, 3600, 1},
                       {7201, 0, 3600, 1},     {7200, 1, 600, 10},    {3600, 1, 600, 10},   {1800, 1, 300, 5},
                       {601, 1, 300, 5},       {600, 1, 60, 1},       {121, 1, 60, 1},      {120, 2, 10, 10},
                       {21, 2, 10, 10},        {20, 2, 1, 1},         {0, 2, 1, 1}};
    for (const c& k : cases) {
        // Starts at a value no case expects, because 0 is a valid unit and would hide a missing
        // write.
        uint16_t unit = 99;
        uint32_t division = 0;
        uint16_t label = 0;
        time_axis_division(k.span, &unit, &division, &label);
        EXPECT_EQ(unit, k.unit) << k.span;
        EXPECT_EQ(division, k.division) << k.span;
        EXPECT_EQ(label, k.label) << k.span;
    }
}

TEST(AxisTest, ValueAxisStep) {
    struct c {
        uint32_t value;
        uint16_t code;
        uint32_t step, label;
    };
    // Up to 2000 the code is 4 and the label equals the step; above that the code is 3 and the
    // label counts thousands, so a step of 20000 is labelled 20. The step changes just past a
    // limit: 1000 gives 200, 1001 gives 500. It never falls below 1 here, even for 0, so an axis
    // loop can advance.
    const c cases[] = {{1500, 4, 500, 500}, {2500, 3, 1000, 1}, {1000, 4, 200, 200}, {1001, 4, 500, 500},
                       {3, 4, 1, 1},        {1, 4, 1, 1},       {0, 4, 1, 1},        {60000, 3, 20000, 20},
                       {2000, 4, 500, 500}};
    for (const c& k : cases) {
        uint16_t code = 0;
        uint32_t step = 0;
        uint32_t label = 0;
        value_axis_step(k.value, &code, &step, &label);
        EXPECT_EQ(code, k.code) << k.value;
        EXPECT_EQ(step, k.step) << k.value;
        EXPECT_EQ(label, k.label) << k.value;
    }
}

}  // namespace
