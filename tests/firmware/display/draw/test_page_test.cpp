// A page of the toolkit's drawing, sent to the panel through the real link
// and written as a PNG (test-output/draw_test_page.png) for a person to
// look at: fonts, shapes, the clock and a plotted graph with axes.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/hw_hooks.h"
#include "base/maths.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/text.h"
#include "display/viewport.h"
#include "draw_fixture.h"
#include "link/vantor.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"

namespace {

// Lists the fonts from the top of the page downward. Since rows count upward, y shrinks, and each
// step uses the height of the line just drawn, so fonts of different sizes do not overlap. The
// font constants also index font_metrics.
void draw_fonts(draw_context_type* ctx) {
    set_font(font_bold, ctx);
    draw_string_at(4, 228, "Toolkit test page", ctx);
    const struct {
        int32_t font;
        const char* text;
    } lines[] = {{font_regular, "Regular 0123456789"}, {font_large, "Large 50.0Hz"},
                 {font_small, "Small 230.0V \xb0"},   {font_medium, "Medium 12.5A"},
                 {font_bold, "Bold 98.7%"}};
    uint32_t y = 214;
    for (const auto& line : lines) {
        set_font(line.font, ctx);
        draw_string_at(4, y, line.text, ctx);
        y -= static_cast<uint32_t>(font_metrics[line.font].height) + 4;
    }
    set_font(font_big_digits, ctx);
    // After the loop y is already below the last line; the digits go 30 rows lower, 18 columns
    // apart, at 4, 22, 40 and 58.
    for (uint16_t d = 0; d < 4; ++d) draw_char_at(4 + d * 18, y - 30, static_cast<uint16_t>('1' + d), ctx);
}

void draw_shapes(draw_context_type* ctx) {
    ctx->color = color_light_grey;
    draw_round_box(212, 20, 262, 60, 1, ctx);
    // The frame goes over the filled box with the same corners, so its border must be drawn
    // second. It leaves ctx.color at ink, hence the new colour before the next shape.
    draw_round_frame(212, 20, 262, 60, 2, 1, ctx);
    ctx->color = color_blue;
    draw_shadow_rect(272, 24, 310, 58, line_solid, ctx);
    ctx->color = color_red;
    draw_x_marker(280, 40, ctx);
    draw_dot_marker(290, 40, ctx);
    ctx->color = color_green;
    fill_rect(298, 34, 304, 46, ctx);
    draw_smooth_line(214, 70, 310, 84, ctx);
    draw_smooth_line(214, 90, 240, 110, ctx);
    uint8_t image[16 * 8];
    // The left eight columns are a flat 26. The right eight change by row, from 100 at the bottom
    // to 7 * 8 + 100 = 156 at the top.
    for (int i = 0; i < 16 * 8; ++i) image[i] = static_cast<uint8_t>(i % 16 < 8 ? 26 : (i / 16) * 8 + 100);
    draw_image(250, 92, 16, 8, image, ctx);
    const uint8_t check[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    ctx->color = color_ink;
    draw_mono_bitmap(275, 92, 1, 8, check, ctx);
    draw_rect(290, 90, 310, 110, line_dashed, ctx);
}

void draw_clock(draw_context_type* ctx) {
    // This window sets the dial: centre (266, 166), radius 40. The frame lies 6 pixels outside it,
    // and the hands show 10:17:42.
    set_clip_window(226, 126, 306, 206, ctx);
    draw_round_frame(220, 120, 312, 212, 1, 0, ctx);
    draw_clock_face(ctx);
    draw_clock_hands(42, 17, 10, ctx);
}

void draw_graph(draw_context_type* ctx) {
    // A second of a 50 Hz wave with a little noise, on a round axis.
    constexpr uint32_t points = 200;
    float values[points];
    seed_random15(5);
    float clean[points];
    // Three periods are spread over the 200 points. At 50 Hz that is 60 ms, which matches the
    // labels from 0ms to 60ms below.
    for (uint32_t i = 0; i < points; ++i) clean[i] = 230.0f * sin_degrees(i * 360.0f * 3 / points);
    add_noise(clean, values, 1.0f, 8.0f, points);
    // The difference between noisy and clean is reused as a relative error: a difference of 0.02
    // on 230 gives 234.6, and a clean value of 0 stays 0.
    for (uint32_t i = 0; i < points; ++i) values[i] = clean[i] * (1.0f + (values[i] - clean[i]));
    float high = 0;
    float low = 0;
    min_max_float(values, points, &high, &low);
    // Widens high and low in place to round limits and returns a quarter of the new span, so the
    // labels and the viewport below must use the updated values.
    const float step = auto_scale_axis(&high, &low, 4, 0);

    const uint32_t x1 = 34, y1 = 16, x2 = 200, y2 = 100;
    ctx->color = color_pale_grey;
    draw_vgrid(x1, x2, y1, y2, (x2 - x1) / 4, line_dotted, ctx);
    draw_hgrid(y1, y2, x1, x2, (y2 - y1) / 4, line_dotted, ctx);
    ctx->color = color_ink;
    draw_rect(x1, y1, x2, y2, line_solid, ctx);
    set_font(font_small, ctx);
    for (int i = 0; i <= 4; ++i) {
        move_text_cursor(2, y1 + (y2 - y1) * i / 4 - 3, ctx);
        draw_printf(ctx, "%4.0f", low + step * i);
        move_text_cursor(x1 + (x2 - x1) * i / 4 - 6, y1 - 9, ctx);
        draw_printf(ctx, "%dms", i * 15);
    }
    set_clip_window(x1, y1, x2, y2, ctx);
    // The clip window equals the axis rectangle, so low lands on y1, high on y2, and the last
    // index, points - 1, on x2.
    set_vp_window(low, high, 0, points - 1, ctx);
    ctx->color = color_red;
    for (uint32_t i = 0; i < points; ++i) plot_vp_point(i, values[i], line_solid, ctx);
    ctx->color = color_blue;
    // Drawn after the curve so the markers stay on top; they show the clean values at every
    // twentieth point.
    for (uint32_t i = 0; i < points; i += 20) plot_vp_dot_marker(i, clean[i], ctx);
}

// The order matters: the panel must be running before the link is opened, and the palette is sent
// before any image. ASSERT is used where later steps would be meaningless or read missing data.
TEST(DrawTestPage, GoesToThePanelAsDrawn) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_EQ(Init4Win(), 0);
    send_palette();
    ASSERT_TRUE(panel.palette_loaded());

    draw_context_type ctx;
    init_draw_context(context_display, &ctx);
    clear_display(&ctx);
    draw_fonts(&ctx);
    draw_shapes(&ctx);
    draw_clock(&ctx);
    draw_graph(&ctx);

    const int before = panel.image_messages();
    draw_context_type none;
    init_draw_context(context_null, &none);
    update_display(&none);  // the null device sends nothing
    EXPECT_EQ(panel.image_messages(), before);

    update_display(&ctx);
    ASSERT_EQ(panel.image_messages(), before + 1);
    const std::vector<uint8_t> image = panel.last_image();
    ASSERT_GE(image.size(), 4 + lcd_frame_bytes);
    // The message starts with width and height, low byte first: 320 arrives as 64 and 1, and 64 +
    // 256 = 320. The pixels follow from byte 4.
    EXPECT_EQ(image[0] | image[1] << 8, 320);
    EXPECT_EQ(image[2] | image[3] << 8, 240);
    EXPECT_EQ(std::memcmp(image.data() + 4, lcd_frame_buffer, lcd_frame_bytes), 0);  // bottom row first

    // The panel shows the firmware's palette colours.
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> rgb = panel.last_image_rgb(&width, &height);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    const uint8_t corner = lcd_frame_buffer[0];  // bottom-left pixel = last row of the picture
    // The decoded picture has its top row first, so row 0 of the frame buffer is picture row 239,
    // at three bytes a pixel.
    const uint8_t* shown = &rgb[(239 * 320) * 3];
    EXPECT_EQ(shown[0], lcd_palette[corner].red);
    EXPECT_EQ(shown[1], lcd_palette[corner].green);
    EXPECT_EQ(shown[2], lcd_palette[corner].blue);

    const std::string dir = test_output_dir();
    // One picture comes from what the panel received, the other straight from the frame buffer, so
    // a fault in the link shows as a difference between them.
    EXPECT_TRUE(panel.write_png(dir + "/draw_test_page.png"));
    EXPECT_TRUE(write_frame_png(dir + "/draw_test_page_frame.png", lcd_frame_buffer));
}

}  // namespace
