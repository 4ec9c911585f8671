// Fills, images, rounded shapes, markers, span fills, smooth lines and the
// clock face. Every write goes through the clip record of the buffer, so
// shapes that reach past an edge are cut there.
#include "display/shapes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/maths.h"
#include "base/records.h"
#include "display/draw_marks.h"
#include "display/viewport.h"

namespace {

// The buffer holds one byte a pixel, so the higher bits of a colour are dropped.
uint8_t low_byte(int32_t color) { return static_cast<uint8_t>(color); }

// Pixel coordinates worked out around a shape may step below 0; such
// positions lie outside, like every other one past the buffer.
void write_span(int64_t x1, int64_t x2, int64_t y, uint8_t color, draw_context_type* context) {
    // The tests run on 64-bit values before narrowing; otherwise a position just past 32 bits
    // would wrap and land inside the buffer.
    if (x2 < x1 || x2 < 0 || y < 0 || x1 > UINT32_MAX || y > UINT32_MAX) return;
    // A span from -3 to 5 is cut to 0..5 here; the right and upper limits follow from the clip
    // below.
    uint32_t cx1 = static_cast<uint32_t>(x1 < 0 ? 0 : x1);
    uint32_t cx2 = static_cast<uint32_t>(x2 > UINT32_MAX ? UINT32_MAX : x2);
    uint32_t cy1 = static_cast<uint32_t>(y);
    uint32_t cy2 = cy1;
    if (!clip_rectangle(buffer_clip(context), cx1, cy1, cx2, cy2)) return;
    // Rows follow each other at a distance of width bytes. With width 320, a span 5..9 on row 2
    // starts at byte 645 and covers 5 bytes, as both ends are included.
    std::memset(context->buffer + size_t{cy1} * context->width + cx1, color, cx2 - cx1 + 1);
}

// The range is trimmed to the buffer's rows before the loop, so a very tall column costs no more
// steps than the buffer has rows. An empty buffer gives an upper end of -1 and no steps.
void write_column(int64_t x, int64_t y1, int64_t y2, uint8_t color, draw_context_type* context) {
    if (y2 < y1) return;
    const int64_t low = y1 < 0 ? 0 : y1;
    const int64_t high = y2 < int64_t{context->height} ? y2 : int64_t{context->height} - 1;
    for (int64_t y = low; y <= high; ++y) write_span(x, x, y, color, context);
}

void write_pixel(int64_t x, int64_t y, uint8_t color, draw_context_type* context) {
    write_span(x, x, y, color, context);
}

// Calls `visit(x, y)` for each pixel of the rectangle that lies in the
// buffer, as pointers into it.
template <typename Visit>
void for_each_in_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context, Visit visit) {
    // Clipping changes the local corner values in place and reports false when nothing is left.
    // Both ends are inclusive, so a rectangle with equal corners is one pixel.
    if (!clip_rectangle(buffer_clip(context), x1, y1, x2, y2)) return;
    for (uint32_t y = y1; y <= y2; ++y) {
        uint8_t* row = context->buffer + size_t{y} * context->width;
        for (uint32_t x = x1; x <= x2; ++x) visit(row[x]);
    }
}

// Copies an image row by row; `keep(v)` true leaves the pixel as it was.
template <typename Keep>
void copy_image(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t* pixels, draw_context_type* context,
                Keep keep) {
    // An empty image has no last column or row, and the minus one below would give a wrong end.
    if (w == 0 || h == 0) return;
    uint32_t x1 = x;
    uint32_t y1 = y;
    // The sum is made in 64 bits and capped: x = 4294967290 with a width of 10 ends at 4294967295
    // instead of wrapping to 3.
    uint32_t x2 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{x} + w - 1, UINT32_MAX));
    uint32_t y2 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{y} + h - 1, UINT32_MAX));
    if (!clip_rectangle(buffer_clip(context), x1, y1, x2, y2)) return;
    for (uint32_t row = y1; row <= y2; ++row) {
        // The source position is measured from the unclipped origin, so cut rows and columns are
        // skipped and the image does not shift. If clipping moves the left edge from 1 to 4, three
        // source pixels are passed over.
        const uint8_t* source = pixels + size_t{row - y} * w + (x1 - x);
        uint8_t* target = context->buffer + size_t{row} * context->width + x1;
        for (uint32_t i = 0; i <= x2 - x1; ++i) {
            if (!keep(source[i])) target[i] = source[i];
        }
    }
}

// The corner profile seen from the top-left corner: (column offset, row
// offset below the top edge) of each pixel that is not part of an edge.
struct offset {
    int dx;
    int dy;
};
// These bridge the straight edge, which starts at column 8, and the diagonal corner. For a box
// with its top-left corner at (60, 225), the edge starts at x = 68, this piece covers 65..67 on
// row 224, and the corner runs from (64, 223) to (61, 218).
constexpr offset corner_short_piece[] = {{5, 1}, {6, 1}, {7, 1}};
constexpr offset corner_pixels[] = {{4, 2}, {3, 3}, {2, 4}, {1, 5}, {1, 6}, {1, 7}};

// One copy of the rounded outline, `inset` pixels inside the nominal one.
void round_outline(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int inset, uint8_t color,
                   draw_context_type* context) {
    // The straight sides stop 8 pixels short of the corners. On a box too small for that, the span
    // is reversed and write_span draws nothing.
    write_span(x1 + 8, x2 - 8, y2 - inset, color, context);
    write_span(x1 + 8, x2 - 8, y1 + inset, color, context);
    write_column(x1 + inset, y1 + 8, y2 - 8, color, context);
    write_column(x2 - inset, y1 + 8, y2 - 8, color, context);
    // One table serves four corners by mirroring the offsets in x and y.
    for (const offset& o : corner_short_piece) {
        // The short pieces repeat on the rows inside.
        write_pixel(x1 + o.dx, y2 - o.dy - inset, color, context);
        write_pixel(x2 - o.dx, y2 - o.dy - inset, color, context);
        write_pixel(x1 + o.dx, y1 + o.dy + inset, color, context);
        write_pixel(x2 - o.dx, y1 + o.dy + inset, color, context);
    }
    for (const offset& o : corner_pixels) {
        // Corner pixels step inward along the diagonal.
        write_pixel(x1 + o.dx + inset, y2 - o.dy - inset, color, context);
        write_pixel(x2 - o.dx - inset, y2 - o.dy - inset, color, context);
        write_pixel(x1 + o.dx + inset, y1 + o.dy + inset, color, context);
        write_pixel(x2 - o.dx - inset, y1 + o.dy + inset, color, context);
    }
}

// Picks one of six shades from a distance of 0 to 255 across the line; a smaller distance selects
// an earlier band. A pixel at 64 gets 84, and its partner at 191 gets 114.
uint8_t aa_color(uint32_t distance) {
    if (distance < 25) return 4;
    if (distance < 75) return 84;
    if (distance < 175) return 88;
    if (distance < 200) return 114;
    if (distance < 225) return 188;
    return 232;
}

// A negative value becomes a very large unsigned one: -1 gives 4294967295. The bounded marker
// functions reject it as outside, and draw_smooth_line casts it back to a signed number.
uint32_t as_coordinate(int64_t v) { return static_cast<uint32_t>(v); }

// Tip of a hand at angle a (degrees, clockwise from twelve) and length L.
void hand_point(int32_t cx, int32_t cy, float length, float angle, int32_t& x, int32_t& y) {
    // Sine drives x and cosine drives y because the angle starts at twelve, with y growing
    // upwards. A length of 10 gives (cx, cy + 10) at 0 degrees and (cx + 10, cy) at 90.
    x = cx + static_cast<int32_t>(round_nearest(length * sin_degrees(angle)));
    y = cy + static_cast<int32_t>(round_nearest(length * cos_degrees(angle)));
}

struct clock_geometry {
    int32_t cx;
    int32_t cy;
    int32_t r;
};

// Centre and radius come from the clip window, so the caller places and sizes the clock by setting
// it. The radius uses the width alone: columns 100 to 201 give a centre of 150 and a radius of 51.
clock_geometry clock_of(const draw_context_type* context) {
    const uint16_t cx = static_cast<uint16_t>((context->clip_x1 + context->clip_x2) / 2);
    const uint16_t cy = static_cast<uint16_t>((context->clip_y1 + context->clip_y2) / 2);
    const int16_t r = static_cast<int16_t>(context->clip_x2 - cx);
    return {cx, cy, r};
}

void smooth(int32_t x1, int32_t y1, int32_t x2, int32_t y2, draw_context_type* context) {
    draw_smooth_line(as_coordinate(x1), as_coordinate(y1), as_coordinate(x2), as_coordinate(y2), context);
}

// A hand with width: centre to each side point, each side point to the tip.
void wide_hand(const clock_geometry& g, float angle, float length, float half_width,
               draw_context_type* context) {
    int32_t tx, ty, s1x, s1y, s2x, s2y;
    hand_point(g.cx, g.cy, length, angle, tx, ty);
    // The side points lie at right angles to the hand. At angle 0 with length 85 and half width 5,
    // the tip is (cx, cy + 85) and the sides are (cx + 5, cy) and (cx - 5, cy). Four lines join
    // them into an unfilled outline.
    hand_point(g.cx, g.cy, half_width, angle + 90.0f, s1x, s1y);
    hand_point(g.cx, g.cy, half_width, angle - 90.0f, s2x, s2y);
    smooth(g.cx, g.cy, s1x, s1y, context);
    smooth(s1x, s1y, tx, ty, context);
    smooth(g.cx, g.cy, s2x, s2y, context);
    smooth(s2x, s2y, tx, ty, context);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rectangles

void fill_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context) {
    const uint8_t color = low_byte(context->color);
    for_each_in_rect(x1, y1, x2, y2, context, [color](uint8_t& p) { p = color; });
}

// The context's colour plays no part here and is left unchanged.
void clear_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context) {
    for_each_in_rect(x1, y1, x2, y2, context, [](uint8_t& p) { p = color_white; });
}

// Pixels of other colours stay, so a background can be tinted after text or lines have been drawn
// on it.
void tint_white_pixels(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context) {
    const uint8_t color = low_byte(context->color);
    for_each_in_rect(x1, y1, x2, y2, context, [color](uint8_t& p) {
        if (p == color_white) p = color;
    });
}

// The tint takes its colour from the context, so light grey is set for the call and the caller's
// colour put back.
void highlight_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context) {
    const int32_t previous = context->color;
    context->color = color_light_grey;
    tint_white_pixels(x1, y1, x2, y2, context);
    context->color = previous;
}

// ---------------------------------------------------------------------------
// Images

void draw_image(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t* pixels, draw_context_type* context) {
    // The test refuses to keep old pixels, so the whole image is copied.
    copy_image(x, y, w, h, pixels, context, [](uint8_t) { return false; });
}

void draw_image_transparent(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t* pixels,
                            draw_context_type* context) {
    // Source values 251 to 255 act as transparent and leave the pixel below in place.
    copy_image(x, y, w, h, pixels, context, [](uint8_t v) { return v > 250; });
}

// Set bits are painted in the context's colour; clear bits leave the buffer as it was. A row is a
// whole number of bytes, so its width is a multiple of 8 pixels.
void draw_mono_bitmap(uint32_t x, uint32_t y, uint32_t bytes_per_row, uint32_t rows, const uint8_t* bits,
                      draw_context_type* context) {
    const uint8_t color = low_byte(context->color);
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* source = bits + size_t{row} * bytes_per_row;
        for (uint32_t column = 0; column < bytes_per_row * 8u; ++column) {
            // The highest bit of a byte is its leftmost pixel: column 10 is in byte 1 under the
            // mask 0x20.
            if ((source[column / 8] & (0x80u >> (column % 8))) != 0) {
                // Widening before the addition stops a position near the 32-bit limit from
                // wrapping to the left or lower edge.
                write_pixel(int64_t{x} + column, int64_t{y} + row, color, context);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Rounded shapes

void draw_round_box(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t filled, draw_context_type* context) {
    const uint8_t color = low_byte(context->color);
    // Signed 64-bit copies let the subtractions below go under zero, where the writers cut them
    // off.
    const int64_t l = x1;
    const int64_t b = y1;
    const int64_t r = x2;
    const int64_t t = y2;
    // The outline path also reports the box through mark_box; the filled path does not.
    if (filled == 0) {
        round_outline(l, b, r, t, 0, color, context);
        mark_box(context, static_cast<int32_t>(l), static_cast<int32_t>(b), static_cast<int32_t>(r),
                 static_cast<int32_t>(t), box_frame);
        return;
    }
    // The full-width body leaves out 8 rows at the top and bottom. Its range is limited to the
    // buffer first, so oversized coordinates do not lengthen the loop.
    const int64_t body_top = std::min<int64_t>(t - 8, int64_t{context->height} - 1);
    for (int64_t y = std::max<int64_t>(b + 8, 0); y <= body_top; ++y) write_span(l, r, y, color, context);
    // The bands from here on follow the outline's corner table, so filled and outlined boxes have
    // the same shape. With the left side at 60, the rows start at 61 here, then at 62, 63, 64 and
    // 65, and at 68 on the edge row.
    for (int i = 5; i <= 7; ++i) {
        write_span(l + 1, r - 1, t - i, color, context);
        write_span(l + 1, r - 1, b + i, color, context);
    }
    for (int i = 2; i <= 4; ++i) {
        // Rows 2, 3, 4 in from the edge start 4, 3, 2 columns in.
        write_span(l + 6 - i, r - 6 + i, t - i, color, context);
        write_span(l + 6 - i, r - 6 + i, b + i, color, context);
    }
    write_span(l + 5, r - 5, t - 1, color, context);
    write_span(l + 5, r - 5, b + 1, color, context);
    write_span(l + 8, r - 8, t, color, context);
    write_span(l + 8, r - 8, b, color, context);
}

void draw_round_frame(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t thickness, uint16_t shadow,
                      draw_context_type* context) {
    const int64_t l = x1;
    const int64_t b = y1;
    const int64_t r = x2;
    const int64_t t = y2;
    // The shadow comes first because it shares pixels with the bottom and right sides, and the
    // frame must lie on top. It reaches two pixels past the box on those sides.
    if (shadow != 0) {
        const uint8_t s = color_dark_grey;
        write_span(l + 6, r - 2, b, s, context);
        write_span(l + 7, r - 3, b - 1, s, context);
        write_span(l + 10, r - 6, b - 2, s, context);
        write_column(r - 1, b + 1, b + 4, s, context);
        write_column(r, b + 2, t - 6, s, context);
        write_column(r + 1, b + 3, t - 7, s, context);
        write_column(r + 2, b + 6, t - 10, s, context);
        write_span(r - 4, r - 2, b + 1, s, context);
        write_span(r - 3, r - 2, b + 2, s, context);
        write_pixel(r - 2, b + 3, s, context);
    }
    // Ink stays selected after the call; the caller's colour is not restored.
    context->color = color_ink;
    // A thickness of 0 is drawn as 1. A thickness of 3 draws insets 0, 1 and 2, so the frame grows
    // inwards and its outer size stays the same.
    const int copies = thickness == 0 ? 1 : thickness;
    for (int inset = 0; inset < copies; ++inset) round_outline(l, b, r, t, inset, color_ink, context);
    mark_box(context, static_cast<int32_t>(l), static_cast<int32_t>(b), static_cast<int32_t>(r),
             static_cast<int32_t>(t), box_frame);
}

// ---------------------------------------------------------------------------
// Markers

void put_pixel_bounded(uint32_t x, uint32_t y, draw_context_type* context) {
    // Coordinates are unsigned, so one comparison per axis also rejects positions that wrapped
    // below zero.
    if (x < context->width && y < context->height) put_pixel(x, y, context);
}

void put_pixel_clipped(uint32_t x, uint32_t y, draw_context_type* context) {
    // The limit here is the context's window, not the whole buffer, so plotted markers stay inside
    // the plot.
    if (clip_contains(window_clip(context), x, y)) put_pixel(x, y, context);
}

void draw_x_marker(uint32_t x, uint32_t y, draw_context_type* context) {
    put_pixel_bounded(x, y, context);
    // At x = 0 this wraps to 4294967295 and is dropped, so a marker on the edge loses just the
    // pixels that fall outside.
    put_pixel_bounded(x - 1, y - 1, context);
    put_pixel_bounded(x + 1, y - 1, context);
    put_pixel_bounded(x - 1, y + 1, context);
    put_pixel_bounded(x + 1, y + 1, context);
}

void draw_dot_marker(uint32_t x, uint32_t y, draw_context_type* context) {
    const int32_t previous = context->color;
    // White is borrowed for the centre; the ring of eight neighbours then uses the caller's
    // colour, so the middle stays open over whatever was drawn before.
    context->color = color_white;
    put_pixel_bounded(x, y, context);
    context->color = previous;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0) put_pixel_bounded(x + dx, y + dy, context);
        }
    }
}

void plot_vp_x_marker(uint32_t world_x, float world_y, draw_context_type* context) {
    int32_t px = 0;
    int32_t py = 0;
    // A nonzero result from the conversion means no marker is drawn.
    if (convert_vp_point_pix(world_x, world_y, &px, &py, context) != 0) return;
    const uint32_t x = as_coordinate(px);
    const uint32_t y = as_coordinate(py);
    // The five pixels are tested one by one, so a marker at the window's edge is cut rather than
    // left out.
    put_pixel_clipped(x, y, context);
    put_pixel_clipped(x - 1, y - 1, context);
    put_pixel_clipped(x + 1, y - 1, context);
    put_pixel_clipped(x - 1, y + 1, context);
    put_pixel_clipped(x + 1, y + 1, context);
}

void plot_vp_dot_marker(uint32_t world_x, float world_y, draw_context_type* context) {
    int32_t px = 0;
    int32_t py = 0;
    if (convert_vp_point_pix(world_x, world_y, &px, &py, context) != 0) return;
    const uint32_t x = as_coordinate(px);
    const uint32_t y = as_coordinate(py);
    const int32_t previous = context->color;
    context->color = color_white;
    put_pixel_clipped(x, y, context);
    // The colour is restored before the loop because the ring is drawn in it.
    context->color = previous;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0) put_pixel_clipped(x + dx, y + dy, context);
        }
    }
}

// ---------------------------------------------------------------------------
// Span fills

void fill_outline_vertical(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t fill, uint8_t key,
                           draw_context_type* context) {
    // Note the order of the last two byte arguments: fill comes before key here, while
    // fill_outline_horizontal takes key first. Swapping them compiles without complaint.
    const clip_record_type bounds = buffer_clip(context);
    if (clip_is_empty(bounds) || y2 < y1) return;
    // The right column is left out while the last row is included, so neighbouring calls can share
    // a column without filling it twice.
    const uint32_t x_end = x2 < bounds.x2 + 1 ? x2 : bounds.x2 + 1;  // columns x1 <= x < x2
    const uint32_t y_last = y2 < bounds.y2 ? y2 : bounds.y2;
    // Both marks carry over from one column to the next.
    int64_t open_end = 0;
    // Each mark holds the row just past the boundary run seen last, which tells a thick boundary
    // from a new one.
    int64_t close_end = 0;
    for (uint32_t x = x1; x < x_end; ++x) {
        // A column that meets an opening boundary and no closing one is not filled.
        bool inside = false;
        for (uint32_t y = y1; y <= y_last; ++y) {
            if (context->buffer[size_t{y} * context->width + x] != key) continue;
            if (!inside) {
                // Take key pixels on rows 10, 11, 20 and 21. Row 10 opens, row 11 extends the
                // opening to 12, row 20 fills 12..19 and closes, and row 21 equals close_end and
                // so extends the closing instead of opening a new span.
                if (y == close_end) {
                    close_end = int64_t{y} + 1;  // the closing boundary goes on
                } else {
                    inside = true;
                    open_end = int64_t{y} + 1;
                }
            } else if (y == open_end) {
                open_end = int64_t{y} + 1;  // the opening boundary goes on
            } else {
                // Everything between the boundaries is overwritten, whatever its colour.
                write_column(x, open_end, int64_t{y} - 1, fill, context);
                inside = false;
                close_end = int64_t{y} + 1;
            }
        }
    }
}

void fill_outline_horizontal(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t key, uint8_t fill,
                             draw_context_type* context) {
    // The fill colour stays set in the context afterwards, even when the rectangle is clipped
    // away.
    context->color = fill;
    uint32_t cx1 = x1;
    uint32_t cy1 = y1;
    uint32_t cx2 = x2;
    uint32_t cy2 = y2;
    if (!clip_rectangle(buffer_clip(context), cx1, cy1, cx2, cy2)) return;
    for (uint32_t y = cy1; y <= cy2; ++y) {
        uint8_t* row = context->buffer + size_t{y} * context->width;
        uint32_t x = cx1;
        while (x <= cx2 && row[x] != key) ++x;  // the first run of key pixels
        while (x <= cx2 && row[x] == key) ++x;
        // With key pixels at 3, 4 and 9, start is 5 and the scan stops at 9, so columns 5..8 are
        // filled. Later gaps on the same row are not looked at.
        const uint32_t start = x;
        while (x <= cx2 && row[x] != key) ++x;  // up to the next key pixel
        // Without a second key pixel the row has no closing side and is left alone.
        if (x > cx2) continue;
        for (uint32_t i = start; i < x; ++i) {
            // Other colours between the two sides, such as text or grid lines, are preserved.
            if (row[i] == color_white) row[i] = fill;
        }
    }
}

// This is a simple row scan, not a full flood fill. From the seed it moves up and then down along
// column x, filling sideways to the boundary, so areas that cannot be seen straight across from
// that column are not reached. The fill must differ from the boundary, or the first filled pixel
// would stop the scan.
void fill_region_from(uint32_t x, uint32_t y, uint8_t fill, uint8_t boundary, draw_context_type* context) {
    const clip_record_type bounds = buffer_clip(context);
    if (!clip_contains(bounds, x, y)) return;
    auto fill_row = [&](uint32_t row_y) -> bool {
        uint8_t* row = context->buffer + size_t{row_y} * context->width;
        // A boundary pixel in the seed column ends the walk in that direction.
        if (row[x] == boundary) return false;
        // The index is signed so the loop can end after column 0; an unsigned one would wrap and
        // go on.
        for (int64_t i = x; i >= 0 && row[i] != boundary; --i) {
            // Only white is replaced, but the scan passes over other colours until it meets the
            // boundary.
            if (row[i] == color_white) row[i] = fill;
        }
        for (uint32_t i = x; i <= bounds.x2 && row[i] != boundary; ++i) {
            if (row[i] == color_white) row[i] = fill;
        }
        return true;
    };
    for (uint32_t row = y; row <= bounds.y2; ++row) {
        if (!fill_row(row)) break;
    }
    // The seed row is visited a second time. That changes nothing, and it lets the walk continue
    // to the row below.
    for (uint32_t row = y; row >= 1; --row) {
        if (!fill_row(row)) break;
    }
}

// ---------------------------------------------------------------------------
// Smooth lines and the clock

void put_aa_pixel(uint32_t x, uint32_t y, uint32_t distance, draw_context_type* context) {
    // The context's colour is overwritten, so a caller that needs its own must save it, as
    // draw_smooth_line does.
    context->color = aa_color(distance);
    put_pixel(x, y, context);
}

void draw_smooth_line(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context) {
    const int32_t previous = context->color;
    // The casts bring back negative coordinates that were passed as unsigned.
    int64_t ax = static_cast<int32_t>(x1);
    int64_t ay = static_cast<int32_t>(y1);
    int64_t bx = static_cast<int32_t>(x2);
    int64_t by = static_cast<int32_t>(y2);
    int64_t dx = bx - ax;
    int64_t dy = by - ay;
    const int64_t adx = dx < 0 ? -dx : dx;
    const int64_t ady = dy < 0 ? -dy : dy;
    // The line is stepped along its longer axis, so there are no gaps. Equal lengths use the
    // vertical branch, and two identical points match neither branch and draw nothing.
    if (adx > ady) {
        // Swapping the ends makes the walk run towards larger x. Both differences change sign with
        // it, so the slope is the same.
        if (dx < 0) {
            std::swap(ax, bx);
            std::swap(ay, by);
            dx = -dx;
            dy = -dy;
        }
        // The slope is kept in 1/65536 of a pixel. From (0, 0) to (4, 1) it is 16384, so at x = 1
        // the line is a quarter of the way from row 0 to row 1.
        const int64_t slope = (dy * 65536) / dx;
        // Columns outside the buffer draw nothing: start at the first one
        // inside, with the fixed-point y it would have reached.
        const int64_t first = std::max<int64_t>(ax, 0);
        // The end is exclusive, so the pixel at the larger x is not drawn.
        const int64_t end = std::min<int64_t>(bx, int64_t{context->width});
        // A line starting at x = -10 with slope 16384 begins at column 0 already 163840 units up,
        // which is 2.5 rows.
        int64_t fixed = ay * 65536 + slope * (first - ax);
        for (int64_t x = first; x < end; ++x) {
            const int64_t whole = fixed >> 16;
            const uint32_t fraction = static_cast<uint32_t>((fixed >> 8) & 0xFF);
            // Two neighbouring pixels share the line, with distances adding up to 255. A fraction
            // of 64 gives the shades for 64 and 191.
            put_aa_pixel(as_coordinate(x), as_coordinate(whole), fraction, context);
            put_aa_pixel(as_coordinate(x), as_coordinate(whole + 1), 255 - fraction, context);
            fixed += slope;
        }
    } else if (ady > 0) {
        // This branch mirrors the one above with x and y exchanged: the two shaded pixels lie side
        // by side.
        if (dy < 0) {
            std::swap(ax, bx);
            std::swap(ay, by);
            dx = -dx;
            dy = -dy;
        }
        const int64_t slope = (dx * 65536) / dy;
        const int64_t first = std::max<int64_t>(ay, 0);
        const int64_t end = std::min<int64_t>(by, int64_t{context->height});
        int64_t fixed = ax * 65536 + slope * (first - ay);
        for (int64_t y = first; y < end; ++y) {
            const int64_t whole = fixed >> 16;
            const uint32_t fraction = static_cast<uint32_t>((fixed >> 8) & 0xFF);
            put_aa_pixel(as_coordinate(whole), as_coordinate(y), fraction, context);
            put_aa_pixel(as_coordinate(whole + 1), as_coordinate(y), 255 - fraction, context);
            fixed += slope;
        }
    }
    // The shading has changed the colour for each pixel, so the caller's is put back.
    context->color = previous;
}

void draw_clock_face(draw_context_type* context) {
    const clock_geometry g = clock_of(context);
    context->color = color_ink;
    // Twelve marks, 30 degrees apart, lie on the full radius.
    for (int angle = 0; angle < 360; angle += 30) {
        int32_t px;
        int32_t py;
        hand_point(g.cx, g.cy, static_cast<float>(g.r), static_cast<float>(angle), px, py);
        // A mark is four pixels around its point; the point itself is not painted.
        put_pixel(as_coordinate(px - 1), as_coordinate(py), context);
        put_pixel(as_coordinate(px + 1), as_coordinate(py), context);
        put_pixel(as_coordinate(px), as_coordinate(py - 1), context);
        put_pixel(as_coordinate(px), as_coordinate(py + 1), context);
    }
}

// Hands use the same geometry as the face, so the clip window must not change between the two
// calls. They are drawn in the shades of the smooth lines, not in the context's colour.
void draw_clock_hands(uint16_t second, uint16_t minute, uint16_t hour, draw_context_type* context) {
    const clock_geometry g = clock_of(context);
    const float r = static_cast<float>(g.r);

    int32_t tx;
    int32_t ty;
    const float second_angle = static_cast<float>(second) * 6.0f;
    hand_point(g.cx, g.cy, 0.95f * r, second_angle, tx, ty);
    smooth(g.cx, g.cy, tx, ty, context);

    // Seconds move the minute hand on: 15 minutes and 30 seconds give 15.5 * 6 = 93 degrees.
    const float minute_angle = (static_cast<float>(minute) + static_cast<float>(second) / 60.0f) * 6.0f;
    wide_hand(g, minute_angle, 0.85f * r, 0.05f * r, context);

    // Hours 13 to 23 become 1 to 11. Hour 12 stays and gives 360 degrees, the same direction as
    // hour 0.
    const uint16_t h = hour >= 13 ? static_cast<uint16_t>(hour - 12) : hour;
    // At 15:30 this is 3.5 * 30 = 105 degrees, halfway between three and four.
    const float hour_angle = (static_cast<float>(h) + static_cast<float>(minute) / 60.0f) * 30.0f;
    wide_hand(g, hour_angle, 0.7f * r, 0.08f * r, context);
}

void set_channel_color(uint16_t channel, draw_context_type* context) {
    // A channel above 10 leaves the current colour in force instead of reading past the last index
    // used here.
    if (channel > 10) return;
    const uint16_t color = system_setup_record.channel_colors[channel];
    context->color = color;
}
