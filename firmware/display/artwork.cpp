// The toolkit's own pictures, painted at compile time from a few shapes so
// that their geometry stays readable here.
#include "display/artwork.h"

#include <cstddef>

namespace {

// White lies above the transparency limit of 250, so it vanishes where a picture is drawn
// transparently; the other colours here stay below the limit and are painted.
constexpr uint8_t white = 255;
constexpr uint8_t ink = 4;
constexpr uint8_t dark_grey = 84;
constexpr uint8_t grey = 88;
constexpr uint8_t light_grey = 114;
constexpr uint8_t pale_grey = 188;
constexpr uint8_t palest_grey = 232;
constexpr uint8_t red = 26;
constexpr uint8_t blue = 46;
constexpr uint8_t green = 64;
constexpr uint8_t amber = 146;

// A picture of w x h pixels, row 0 at the bottom.
template <int W, int H>
struct canvas {
    // The initialiser is needed for use in constant expressions, and pixels that no shape touches
    // stay at index 0.
    uint8_t p[W * H]{};

    // The shapes all write through here, so they may run over the edge and are clipped. Without
    // the test on x, column 48 of row 0 in an icon would land on the first pixel of row 1.
    constexpr void set(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < W && y < H) p[y * W + x] = c;
    }
    // Both corners are included, so 0 to 52 paints 53 columns; a reversed range paints nothing.
    constexpr void fill(int x1, int y1, int x2, int y2, uint8_t c) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) set(x, y, c);
    }
    constexpr void frame(int x1, int y1, int x2, int y2, uint8_t c) {
        for (int x = x1; x <= x2; ++x) set(x, y1, c), set(x, y2, c);
        for (int y = y1; y <= y2; ++y) set(x1, y, c), set(x2, y, c);
    }
    // Bresenham's line with both ends painted. From (0,0) to (3,1), dx = 3, dy = 1 and err starts
    // at 2, and the pixels are (0,0), (1,0), (2,1) and (3,1). The signs sx and sy let it run in
    // any direction.
    constexpr void line(int x1, int y1, int x2, int y2, uint8_t c) {
        int dx = x2 > x1 ? x2 - x1 : x1 - x2;
        int dy = y2 > y1 ? y2 - y1 : y1 - y2;
        int sx = x1 < x2 ? 1 : -1;
        int sy = y1 < y2 ? 1 : -1;
        int err = dx - dy;
        for (;;) {
            set(x1, y1, c);
            if (x1 == x2 && y1 == y2) break;
            // Doubled once before both tests, so that the x step does not sway the y decision;
            // when both tests pass the step is diagonal.
            int e2 = 2 * err;
            if (e2 > -dy) err -= dy, x1 += sx;
            if (e2 < dx) err += dx, y1 += sy;
        }
    }
    // Three copies, shifted right and up, keep the stroke about two pixels wide at any slope. It
    // therefore reaches one pixel past the given ends on those sides.
    constexpr void thick_line(int x1, int y1, int x2, int y2, uint8_t c) {
        line(x1, y1, x2, y2, c);
        line(x1 + 1, y1, x2 + 1, y2, c);
        line(x1, y1 + 1, x2, y2 + 1, c);
    }
    // Pixels whose centre lies within radius r (disc) or on a ring of
    // width about 1.5 at radius r (circle).
    constexpr void disc(int cx, int cy, int r, uint8_t c) {
        // The added r / 2 rounds the outline: for r = 2 the limit is 5, so offset (2,1) is painted
        // and (2,2), at 8, is not.
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r + r / 2) set(x, y, c);
    }
    constexpr void circle(int cx, int cy, int r, uint8_t c) {
        for (int y = cy - r - 1; y <= cy + r + 1; ++y)
            for (int x = cx - r - 1; x <= cx + r + 1; ++x) {
                int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                // The outer limit equals that of disc, so a circle drawn over a disc of the same
                // radius recolours exactly its rim. For r = 5 the ring takes squared distances 18
                // to 27.
                if (d >= (r - 1) * (r - 1) + (r - 1) / 2 && d <= r * r + r / 2) set(x, y, c);
            }
    }
    // A box with corners cut by radius r (corner pixels keep what they had).
    constexpr void round_box(int x1, int y1, int x2, int y2, int r, uint8_t c) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                // ex and ey measure how far a pixel reaches into a corner zone and are 0 between
                // the zones. With r = 4 and the corner at (0,0), pixel (1,1) gives 9 + 9 = 18,
                // above 16, and is skipped; (2,1) gives 4 + 9 = 13 and is painted. Along the
                // straight edges one of them is 0, so these are painted in full.
                int ex = x < x1 + r ? x1 + r - x : (x > x2 - r ? x - (x2 - r) : 0);
                int ey = y < y1 + r ? y1 + r - y : (y > y2 - r ? y - (y2 - r) : 0);
                if (ex * ex + ey * ey <= r * r) set(x, y, c);
            }
    }
};

// Sine of a whole number of degrees, for the few curves of the icons.
constexpr double sine_degrees(int degrees) {
    degrees %= 360;
    // The remainder keeps the sign of a negative angle. -60 becomes 300, then 120 with the sign
    // turned, then 60, which gives -sin 60.
    if (degrees < 0) degrees += 360;
    double sign = 1.0;
    if (degrees >= 180) degrees -= 180, sign = -1.0;
    if (degrees > 90) degrees = 180 - degrees;
    // Folding to 0 to 90 degrees keeps x below 1.6, where ten terms of the series are far more
    // exact than a pixel needs.
    double x = degrees * 3.14159265358979323846 / 180.0;
    double term = x, sum = x;
    for (int n = 1; n < 10; ++n) {
        // Each term comes from the one before: n = 1 turns x into -x^3 / 6, so no powers or
        // factorials are computed.
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sign * sum;
}
// Rounds halves away from zero, 2.5 to 3 and -2.5 to -3, so curves stay symmetrical about their
// centre line.
constexpr int round_to_int(double v) { return v >= 0 ? static_cast<int>(v + 0.5) : -static_cast<int>(-v + 0.5); }

// ------------------------------------------------------------------ skins

struct skin_colors {
    uint8_t edge, base, mid, light;
};

// A key face: rounded corners left white, a one-pixel edge, and three
// bands that lighten towards the top.
constexpr canvas<53, 20> paint_skin(skin_colors c) {
    canvas<53, 20> s;
    // White has to go first, because round_box leaves the cut corners as they were.
    s.fill(0, 0, 52, 19, white);
    s.round_box(0, 0, 52, 19, 4, c.edge);
    s.round_box(1, 1, 51, 18, 3, c.base);
    s.round_box(1, 7, 51, 18, 3, c.mid);
    // The box above has its lower corners cut too; this fill squares off rows 7 to 9, so that the
    // band meets the base in a straight line. The light band does the same for its rows 12 and 13.
    s.fill(1, 7, 51, 9, c.mid);
    s.round_box(2, 12, 50, 17, 2, c.light);
    s.fill(2, 12, 50, 13, c.light);
    return s;
}

struct skin_set {
    uint8_t data[softkey_skin_count][softkey_skin_bytes];
};
constexpr skin_set paint_skins() {
    // The rows are indexed by softkey_skin_id and must keep its order.
    const skin_colors colors[softkey_skin_count] = {
        {139, 152, 157, 181},  // peach
        {108, 109, 110, 125},  // light blue
        {136, 149, 151, 158},  // amber
        {55, 132, 134, 135},   // red
    };
    skin_set set{};
    for (uint32_t k = 0; k < softkey_skin_count; ++k) {
        canvas<53, 20> s = paint_skin(colors[k]);
        for (uint32_t i = 0; i < softkey_skin_bytes; ++i) set.data[k][i] = s.p[i];
    }
    return set;
}
constexpr skin_set skins = paint_skins();
// Pixel 100 is row 1, column 47, since 100 = 53 + 47. That is above the edge row and below the mid
// band, which starts at row 7.
static_assert(skins.data[skin_light_blue][100] == 109, "the accent is the base band");

// ------------------------------------------------------------------ icons

using icon = canvas<48, 48>;

// The common tile: a white ground with a rounded grey plate.
constexpr icon tile(uint8_t plate) {
    icon c;
    c.fill(0, 0, 47, 47, white);
    // The plate is one pixel smaller on each side, so the dark box remains visible as an outline.
    c.round_box(1, 1, 46, 46, 6, dark_grey);
    c.round_box(2, 2, 45, 45, 5, plate);
    return c;
}

constexpr icon paint_scope() {
    icon c = tile(palest_grey);
    c.fill(6, 8, 41, 39, ink);
    for (int x = 6; x <= 41; x += 2) c.set(x, 24, dark_grey);
    for (int y = 8; y <= 39; y += 2) c.set(24, y, dark_grey);
    int prev = 24;
    for (int x = 7; x <= 40; ++x) {
        // The 34 columns span one cycle; at x = 24 the angle is 17 * 360 / 34 = 180 and the trace
        // is back on the centre line.
        int y = 24 + round_to_int(12.0 * sine_degrees((x - 7) * 360 / 34));
        // Joining each point to the previous column closes the gaps on steep parts.
        c.line(x - 1, prev, x, y, amber);
        prev = y;
    }
    prev = 24;
    for (int x = 7; x <= 40; ++x) {
        // Half the height of the first trace and 60 degrees behind it.
        int y = 24 + round_to_int(6.0 * sine_degrees((x - 7) * 360 / 34 - 60));
        c.line(x - 1, prev, x, y, green);
        prev = y;
    }
    return c;
}

constexpr icon paint_meter() {
    icon c = tile(palest_grey);
    c.fill(6, 6, 41, 41, white);
    c.frame(6, 6, 41, 41, grey);
    // Dial arc from 150 to 30 degrees, ticks, needle.
    for (int a = 30; a <= 150; a += 2) {
        // Angles run anticlockwise from the right, and sine_degrees(90 - a) serves as the cosine.
        // At 90 degrees the point is (24, 31), straight above the pivot.
        int x = 24 + round_to_int(15.0 * sine_degrees(90 - a));
        int y = 16 + round_to_int(15.0 * sine_degrees(a));
        c.set(x, y, ink);
    }
    for (int a = 30; a <= 150; a += 20) {
        int x1 = 24 + round_to_int(12.0 * sine_degrees(90 - a));
        int y1 = 16 + round_to_int(12.0 * sine_degrees(a));
        int x2 = 24 + round_to_int(15.0 * sine_degrees(90 - a));
        int y2 = 16 + round_to_int(15.0 * sine_degrees(a));
        c.line(x1, y1, x2, y2, ink);
    }
    // The red zone lies one pixel inside the arc, over its right-hand end.
    for (int a = 30; a <= 60; a += 2) {
        int x = 24 + round_to_int(14.0 * sine_degrees(90 - a));
        int y = 16 + round_to_int(14.0 * sine_degrees(a));
        c.set(x, y, red);
    }
    c.thick_line(24, 16, 33, 27, red);
    // Drawn after the needle to cover its foot.
    c.disc(24, 16, 2, ink);
    c.fill(11, 9, 36, 11, light_grey);
    return c;
}

constexpr icon paint_trend() {
    icon c = tile(palest_grey);
    c.fill(6, 6, 41, 41, white);
    c.line(9, 9, 9, 38, ink);
    c.line(9, 9, 39, 9, ink);
    for (int y = 15; y <= 38; y += 6)
        for (int x = 10; x <= 39; x += 2) c.set(x, y, light_grey);
    const int points[][2] = {{10, 18}, {15, 22}, {20, 19}, {25, 27}, {30, 24}, {35, 32}, {39, 30}};
    // Each segment needs the point before it, so i starts at 1; the bound must follow the number
    // of points.
    for (int i = 1; i < 7; ++i) c.thick_line(points[i - 1][0], points[i - 1][1], points[i][0], points[i][1], blue);
    const int low[][2] = {{10, 12}, {17, 14}, {24, 13}, {31, 16}, {39, 15}};
    for (int i = 1; i < 5; ++i) c.line(low[i - 1][0], low[i - 1][1], low[i][0], low[i][1], red);
    return c;
}

constexpr icon paint_preferences() {
    icon c = tile(palest_grey);
    // A gear: eight teeth round a wheel, a hole in the middle.
    for (int a = 0; a < 360; a += 45) {
        int x = 24 + round_to_int(15.0 * sine_degrees(90 - a));
        int y = 24 + round_to_int(15.0 * sine_degrees(a));
        c.disc(x, y, 3, grey);
    }
    // The wheel covers the inner parts of the teeth, whose tips reach radius 18, so it must come
    // after them and before the hole.
    c.disc(24, 24, 13, grey);
    c.circle(24, 24, 13, dark_grey);
    c.disc(24, 24, 5, palest_grey);
    c.circle(24, 24, 5, dark_grey);
    // A screwdriver across it.
    c.thick_line(10, 38, 34, 14, amber);
    c.thick_line(34, 14, 39, 9, ink);
    return c;
}

constexpr icon paint_phasor() {
    icon c = tile(palest_grey);
    c.disc(24, 24, 19, white);
    c.circle(24, 24, 19, grey);
    for (int x = 6; x <= 42; x += 2) c.set(x, 24, light_grey);
    for (int y = 6; y <= 42; y += 2) c.set(24, y, light_grey);
    const uint8_t colors[3] = {red, blue, green};
    for (int k = 0; k < 3; ++k) {
        // The first pointer stands at 90 degrees, straight up; the others follow clockwise at -30
        // and -150.
        int a = 90 - 120 * k;
        int x = 24 + round_to_int(16.0 * sine_degrees(90 - a));
        int y = 24 + round_to_int(16.0 * sine_degrees(a));
        c.thick_line(24, 24, x, y, colors[k]);
        c.disc(x, y, 2, colors[k]);
    }
    c.disc(24, 24, 2, ink);
    return c;
}

constexpr icon paint_harmonics() {
    icon c = tile(palest_grey);
    c.fill(6, 6, 41, 41, white);
    c.line(8, 8, 40, 8, ink);
    const int heights[] = {30, 4, 18, 3, 11, 2, 7, 2, 5};
    for (int i = 0; i < 9; ++i) {
        // i / 2 leaves one blank column after every second bar: the bars start at 9, 12, 16, 19
        // and so on, each three pixels wide.
        int x = 9 + i * 3 + i / 2;
        c.fill(x, 9, x + 2, 9 + heights[i], i == 0 ? grey : blue);
    }
    return c;
}

constexpr icon paint_events() {
    icon c = tile(palest_grey);
    c.fill(6, 8, 41, 39, white);
    c.frame(6, 8, 41, 39, grey);
    int prev = 24;
    for (int x = 8; x <= 40; ++x) {
        double amplitude = (x >= 19 && x <= 29) ? 4.0 : 10.0;  // a sag
        // A cycle takes 8 columns, so each column advances 45 degrees. The reduced amplitude
        // covers columns 19 to 29, the same ones that the red lines mark.
        int y = 24 + round_to_int(amplitude * sine_degrees((x - 8) * 360 / 8));
        c.line(x - 1, prev, x, y, blue);
        prev = y;
    }
    c.line(19, 9, 19, 38, red);
    c.line(29, 9, 29, 38, red);
    // A warning flag at the top.
    c.fill(19, 34, 26, 38, red);
    return c;
}

constexpr icon paint_en50160() {
    icon c = tile(palest_grey);
    // A page with a green tick and a few ruled lines.
    c.fill(10, 5, 37, 42, white);
    c.frame(10, 5, 37, 42, grey);
    for (int y = 34; y >= 24; y -= 5) c.line(14, y, 33, y, light_grey);
    c.fill(14, 36, 33, 39, blue);
    c.thick_line(15, 15, 20, 10, green);
    c.thick_line(20, 10, 32, 22, green);
    return c;
}

constexpr icon paint_reports() {
    icon c = tile(palest_grey);
    // Two stacked pages, the front one with text lines and a small chart.
    c.fill(14, 8, 39, 41, pale_grey);
    c.frame(14, 8, 39, 41, grey);
    // The front page overlaps the back one, so it has to be painted second.
    c.fill(8, 5, 33, 38, white);
    c.frame(8, 5, 33, 38, dark_grey);
    for (int y = 33; y >= 25; y -= 4) c.line(11, y, 30, y, grey);
    c.fill(12, 9, 14, 15, blue);
    c.fill(17, 9, 19, 19, red);
    c.fill(22, 9, 24, 13, green);
    c.fill(27, 9, 29, 17, amber);
    return c;
}

constexpr icon paint_status() {
    icon c = tile(palest_grey);
    const uint8_t cells[3][3] = {{green, green, red}, {green, amber, green}, {green, green, green}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            int x = 7 + k * 12;
            // Row 0 of the table belongs at the top while y grows upwards, so the rows sit at 31,
            // 19 and 7. Cells of 11 pixels at a pitch of 12 leave a one-pixel gap.
            int y = 31 - r * 12;
            c.fill(x, y, x + 10, y + 10, cells[r][k]);
            c.frame(x, y, x + 10, y + 10, dark_grey);
        }
    return c;
}

struct icon_set {
    uint8_t data[home_icon_count][home_icon_bytes];
};
constexpr icon_set paint_icons() {
    // The order must match home_icon_id, whose values index the finished table.
    const icon pictures[home_icon_count] = {
        paint_scope(),  paint_meter(),  paint_trend(),   paint_preferences(), paint_phasor(),
        paint_harmonics(), paint_events(), paint_en50160(), paint_reports(),  paint_status(),
    };
    icon_set set{};
    for (uint32_t k = 0; k < home_icon_count; ++k)
        for (uint32_t i = 0; i < home_icon_bytes; ++i) set.data[k][i] = pictures[k].p[i];
    return set;
}
constexpr icon_set icons = paint_icons();

}  // namespace

// References to the arrays inside the painted sets, so other modules use them without a copy and
// without knowing the wrapper types.
const uint8_t (&softkey_skin_images)[softkey_skin_count][softkey_skin_bytes] = skins.data;
const uint8_t (&home_icons)[home_icon_count][home_icon_bytes] = icons.data;

// Rows as drawn, top first: .....####........ and so on; stored bottom first.
const uint8_t magnifier_plus_bits[20] = {
    0x00, 0x0C, 0x00, 0x18, 0x00, 0x30, 0x0F, 0x60, 0x30, 0xC0,
    0x46, 0x20, 0x5F, 0xA0, 0x46, 0x20, 0x30, 0xC0, 0x0F, 0x00,
};
const uint8_t magnifier_minus_bits[20] = {
    0x00, 0x0C, 0x00, 0x18, 0x00, 0x30, 0x0F, 0x60, 0x30, 0xC0,
    0x40, 0x20, 0x5F, 0xA0, 0x40, 0x20, 0x30, 0xC0, 0x0F, 0x00,
};
