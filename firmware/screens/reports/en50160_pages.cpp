// The EN 50160 viewer's table pages: the DISDIP event tables, the
// transient-overvoltage counts, the DISDIP 3-D bar chart and the min/max
// pages.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/date_time.h"
#include "base/records.h"
#include "display/date_print.h"
#include "display/fonts.h"
#include "display/shapes.h"
#include "display/text.h"
#include "events/en50160.h"
#include "screens/reports/en50160_report.h"

// Count that fills the height of the 3-D chart: 10, 100 or 1000. build_disdip_3d_model chooses it
// and scales the bars by it; draw_disdip_3d_chart prints the axis figures from it, so the two
// agree as long as the model was built first.
uint16_t disdip_scale = 10;

// Wraps a literal in the two brace levels of lang_text so that it can stand inside the constant
// cell tables.
#define T(s) lang_text{{s}}

namespace {

// Marks a grid cell that draw_count_grid leaves empty. The last overvoltage class uses it as its
// missing upper bound.
constexpr uint16_t blank = 0xFFFF;

// Copies of the viewed report's event tables (rows of 8 duration classes).
uint16_t dip_table[5][8];
// Holds the sixth row of the report's dip_counts, which the page shows in a section of its own.
uint16_t interruption_table[8];
uint16_t overvoltage_table[5][8];
uint16_t transient_table[5];

// Columns and rows are counted from 1, rows downwards from top while y grows upwards. A cell over
// several rows gets its text raised by half the extra height. "Depth (%)" covers columns 1 to 2
// and rows 2 to 3 of the DISDIP table: x runs from 5 to 67, and y is 231 - 33 + 5 + 2 = 205.
void draw_cell_text(const table_cell& cell, uint32_t x0, uint32_t width, uint32_t top, uint32_t height,
                    uint32_t raise, draw_context_type* c) {
    const uint32_t x1 = x0 + width * (cell.first_column - 1u);
    const uint32_t x2 = x0 + width * cell.last_column;
    const uint32_t base = top - height * cell.last_row + (height * (cell.last_row - cell.first_row)) / 2;
    const uint32_t y = base + raise;
    set_draw_color(static_cast<int32_t>(cell.color), c);
    // Bit 2 places the text between the cell's edges; without it the text starts 4 pixels in from
    // the left edge. Bit 0x10 has no effect here: draw_minmax_summary turns it into a larger
    // raise.
    if (cell.alignment & 2) draw_string_between(x1, x2, y, lang(cell.text), c);
    else draw_string_at(x1 + 4, y, lang(cell.text), c);
}

// -------------------------------------------------------- DISDIP table

const table_cell disdip_cells[] = {
    {3, 10, 2, 2, 2, color_ink, T("Duration")},
    {1, 2, 2, 3, 2, color_ink, T("Depth (%)")},
    {1, 1, 4, 4, 0, color_ink, T("From")},
    {2, 2, 4, 4, 0, color_ink, T("To <")},
    {3, 3, 3, 3, 2, color_ink, T("msec")},
    {4, 4, 3, 3, 2, color_ink, T("sec")},
    {5, 5, 3, 3, 2, color_ink, T("sec")},
    {6, 6, 3, 3, 2, color_ink, T("sec")},
    {7, 7, 3, 3, 2, color_ink, T("sec")},
    {8, 8, 3, 3, 2, color_ink, T("sec")},
    {9, 9, 3, 3, 2, color_ink, T("min")},
    {10, 10, 3, 3, 2, color_ink, T("min")},
    {3, 3, 4, 4, 2, color_ink, T("10<100")},
    {4, 4, 4, 4, 2, color_ink, T(".1<.5")},
    {5, 5, 4, 4, 2, color_ink, T("0.5<1")},
    {6, 6, 4, 4, 2, color_ink, T("1<3")},
    {7, 7, 4, 4, 2, color_ink, T("3<20")},
    {8, 8, 4, 4, 2, color_ink, T("20<60")},
    {9, 9, 4, 4, 2, color_ink, T("1<3")},
    {10, 10, 4, 4, 2, color_ink, T(">3")},
    {1, 10, 5, 5, 0, color_ink, T("Dips")},
    {1, 10, 11, 11, 0, color_ink, T("Interruptions")},
    {1, 10, 13, 13, 0, color_ink, T("Temporary Overvoltages")},
};

// Percent bounds printed in the two depth columns. They are labels alone, so their order must
// match the rows of dip_table.
const uint16_t dip_bounds[5][2] = {{0, 10}, {10, 15}, {15, 30}, {30, 60}, {60, 99}};
const uint16_t interruption_bounds[1][2] = {{99, 100}};
// Serves both the DISDIP table and the transient table, so both need their five classes in this
// order.
const uint16_t overvoltage_bounds[5][2] = {{110, 120}, {120, 140}, {140, 160}, {160, 200}, {200, blank}};

const lang_text text_disdip_title = {{"UNIPEDE DISDIP Statistics"}};
const lang_text text_transient_overvoltage = {{"Transient Overvoltage"}};
const lang_text text_counts = {{"Counts"}};

}  // namespace

// Fills the tables that draw_disdip_table and draw_transient_overvoltage_table read; it has to run
// before either of them.
void copy_disdip_tables(const en50160_compliance_type* report) {
    // Brings the week in progress up to date, whichever report is viewed.
    qos_classify_dips();
    // Without a report the tables keep what an earlier call put there.
    if (report == nullptr) return;
    for (int r = 0; r < 5; ++r)
        for (int j = 0; j < 8; ++j) {
            dip_table[r][j] = report->dip_counts[r][j];
            overvoltage_table[r][j] = report->overvoltage_counts[r][j];
        }
    // Rows 0 to 4 of dip_counts are the depth classes; row 5 is the 99 to 100 % class, the
    // interruptions.
    for (int j = 0; j < 8; ++j) interruption_table[j] = report->dip_counts[5][j];
    for (int r = 0; r < 5; ++r) transient_table[r] = report->transient_overvoltage_counts[r];
}

// Prints a row-major array of counts, the first row at y and each later one row_step lower. Mode 2
// puts a figure between its cell's edges, other modes start it at the cell's left edge.
void draw_count_grid(uint32_t x, uint32_t y, uint32_t columns, uint32_t rows, uint32_t cell_width,
                     uint32_t row_step, uint16_t mode, const uint16_t* values, draw_context_type* c) {
    // Room for the five digits of the largest 16-bit count and the terminator.
    char text[8];
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t cx = x;
        for (uint32_t col = 0; col < columns; ++col) {
            const uint16_t v = values[r * columns + col];
            if (v != blank) {
                std::snprintf(text, sizeof text, "%d", v);
                if (mode == 2) draw_string_between(cx, cx + cell_width, y, text, c);
                else draw_string_at(cx, y, text, c);
            }
            cx += cell_width;
        }
        y -= row_step;
    }
}

// The table is 18 rows of 11 pixels between y 231 and 33, and 10 columns of 31 between x 5 and
// 315. The backgrounds come first, then texts and counts, then the lines, because a later fill
// would wipe out what lies under it.
void draw_disdip_table(draw_context_type* c) {
    set_draw_color(color_white, c);
    fill_rect(5, 33, 315, 231, c);
    set_draw_color(color_palest_grey, c);
    fill_rect(5, 176, 315, 220, c);
    fill_rect(5, 33, 67, 231, c);
    fill_rect(5, 110, 315, 121, c);
    fill_rect(5, 88, 315, 99, c);
    set_draw_color(color_dark_grey, c);
    fill_rect(5, 220, 315, 231, c);
    set_draw_color(color_white, c);
    draw_report_time(201, 222, c);
    set_draw_color(color_white, c);
    set_font(font_bold, c);
    draw_string_at(15, 222, lang(text_disdip_title), c);
    set_font(font_small, c);
    for (const table_cell& cell : disdip_cells) draw_cell_text(cell, 5, 31, 231, 11, 2, c);
    set_draw_color(color_ink, c);
    // The y values follow from the row number plus the raise of 2 that the cell texts use: the
    // first dip row is row 6, whose lower edge is 231 - 66 = 165, giving 167. Rows 12 and 14 give
    // 101 and 79 in the same way.
    draw_count_grid(9, 167, 2, 5, 31, 11, 0, &dip_bounds[0][0], c);
    draw_count_grid(67, 167, 8, 5, 31, 11, 2, &dip_table[0][0], c);
    draw_count_grid(9, 101, 2, 1, 31, 11, 0, &interruption_bounds[0][0], c);
    draw_count_grid(67, 101, 8, 1, 31, 11, 2, interruption_table, c);
    draw_count_grid(9, 79, 2, 5, 31, 11, 0, &overvoltage_bounds[0][0], c);
    draw_count_grid(67, 79, 8, 5, 31, 11, 2, &overvoltage_table[0][0], c);
    draw_hline(5, 315, 220, c);
    draw_hline(67, 315, 209, c);
    // Lower edges of rows 3 to 17, from 198 down to 44; the shadowed frame closes row 18 at 33.
    for (uint32_t r = 3; r <= 17; ++r) draw_hline(5, 315, 231 - 11 * r, c);
    draw_vline(36, 187, 198, c);
    draw_vline(67, 187, 220, c);
    for (uint32_t col = 3; col <= 9; ++col) draw_vline(5 + 31 * col, 187, 209, c);
    // The column lines are drawn in three pieces so that they leave out rows 5, 11 and 13, whose
    // section titles run across the whole width.
    for (uint32_t col = 1; col <= 9; ++col) {
        const uint32_t x = 5 + 31 * col;
        draw_vline(x, 121, 176, c);
        draw_vline(x, 99, 110, c);
        draw_vline(x, 33, 88, c);
    }
    draw_shadow_rect(5, 33, 315, 231, line_solid, c);
    set_font(font_regular, c);
}

// Prints the counts that copy_disdip_tables left in transient_table. A header band from 210 to 189
// stands over five rows of 21 pixels; the first row's text is at 170, 2 above its lower edge at
// 168.
void draw_transient_overvoltage_table(draw_context_type* c) {
    set_draw_color(color_white, c);
    fill_rect(50, 81, 270, 210, c);
    set_font(font_regular, c);
    set_draw_color(color_palest_grey, c);
    fill_rect(50, 189, 270, 210, c);
    fill_rect(50, 81, 196, 189, c);
    set_draw_color(color_ink, c);
    draw_string_between(50, 196, 191, lang(text_transient_overvoltage), c);
    draw_string_between(196, 269, 191, lang(text_counts), c);
    draw_count_grid(54, 170, 2, 5, 73, 21, 0, &overvoltage_bounds[0][0], c);
    draw_count_grid(196, 170, 1, 5, 73, 21, 2, transient_table, c);
    for (uint32_t y : {189u, 168u, 147u, 126u, 105u}) draw_hline(50, 270, y, c);
    draw_vline(123, 81, 189, c);
    draw_vline(196, 81, 210, c);
    draw_shadow_rect(50, 81, 270, 210, line_solid, c);
}

// Draws the page that the pending command names, then clears the command. Command 0 draws nothing,
// which is why the viewer sets command 1 when it enters this state.
void draw_disdip_page(draw_context_type* c) {
    switch (report_page_command) {
        case 1:
            copy_disdip_tables(viewed_report);
            draw_disdip_table(c);
            break;
        case 2:
            copy_disdip_tables(viewed_report);
            draw_transient_overvoltage_table(c);
            break;
        case 3:
            // The model is rebuilt from the viewed report on each request, so the chart cannot
            // show bars of a report viewed before.
            build_disdip_3d_model(viewed_report);
            draw_disdip_3d_chart(c);
            break;
        default:
            break;
    }
    report_page_command = 0;
}

// ----------------------------------------------------------- 3-D chart

namespace {

// Five overvoltage classes, the interruptions and five dip classes.
constexpr uint32_t bar_rows = 11;
constexpr uint32_t bar_columns = 8;
// Eight corners and two points on the foot's edges where the label lines start.
constexpr uint32_t bar_vertices = 10;
// End points of the 20 segments that fill_frame_model writes; adding a segment there needs two
// more points here.
constexpr uint32_t frame_points = 40;

// Cosine and sine for whole degrees 0 to 359. fill_angle_tables must have run before
// set_view_rotation reads them.
float cos_table[360];
float sin_table[360];
// Viewing angles in degrees, passed in this order to set_view_rotation. build_disdip_3d_model puts
// them back to these values.
int32_t view_angles[3] = {0, 332, 143};
// The rotation matrix shared by set_view_rotation, which writes it, and rotate_points, which
// applies it. The first digit is the output axis, the second the input axis.
float m11, m12, m13, m21, m22, m23, m31, m32, m33;

// Bars in model units: x along the voltage classes, y the height, z along the durations. The array
// called projected holds the same points in screen pixels.
point3 bars[bar_rows][bar_columns][bar_vertices];
point3 projected[bar_rows][bar_columns][bar_vertices];
point3 frame_model[frame_points];
point3 frame_projected[frame_points];

// Indexed by bar row like class_labels: row 0 is the class above 200 %, row 10 the shallowest
// dips, the reverse of the order in the report.
const uint32_t bar_colors[bar_rows] = {95, 167, 98, 160, 129, 66, 60, 46, 64, 195, 26};
const char* const class_labels[bar_rows] = {"> 200",  "160-200", "140-160", "120-140", "110-120", "99-100",
                                            "60-99",  "30-60",   "15-30",   "10-15",   "0-10"};
const char* const duration_labels[bar_columns] = {".01-.10", ".10-.50", ".50-1.0", "1.0-3.0",
                                                  "3.0-20",  "20-60",   "60-180",  "   >180"};

// The chart's axis label stands between the duration classes' labels and
// the screen's edge: a short word.
const lang_text text_duration = {{"Duration"}, "chart axis"};
const lang_text text_sec = {{"sec"}};
const lang_text text_depth = {{"Depth (%)"}};

void fill_angle_tables() {
    for (int d = 0; d < 360; ++d) {
        const float r = static_cast<float>(d) / 57.29583f;
        cos_table[d] = std::cos(r);
        sin_table[d] = std::sin(r);
    }
}

// The remainder of a negative number is negative in C++, so a turn is added and the remainder
// taken again: -28 gives -28, then 332. The result is a valid index into the angle tables.
int32_t wrap_angle(int32_t a) { return ((a % 360) + 360) % 360; }

// Writes the axes and grid lines as pairs of points. The box is 165 by 120 by 100: 11 rows and 8
// columns of 15 units, and the full bar height. The five back lines and five side lines must come
// first and in this order, because the chart finds its scale labels by index.
void fill_frame_model() {
    uint32_t n = 0;
    auto seg = [&n](point3 a, point3 b) {
        frame_model[n++] = a;
        frame_model[n++] = b;
    };
    for (int32_t k = 1; k <= 5; ++k) seg({165, 20 * k, 0}, {0, 20 * k, 0});
    for (int32_t k = 1; k <= 5; ++k) seg({0, 20 * k, 120}, {0, 20 * k, 0});
    seg({0, 0, 0}, {0, 0, 120});
    seg({0, 0, 120}, {165, 0, 120});
    seg({165, 0, 120}, {165, 0, 0});
    seg({165, 0, 0}, {0, 0, 0});
    seg({0, 0, 0}, {0, 100, 0});
    seg({165, -5, 0}, {165, 100, 0});
    seg({0, -5, 120}, {0, 100, 120});
    seg({165, -5, 0}, {165, -5, 120});
    seg({165, -5, 120}, {0, -5, 120});
    seg({165, -5, 120}, {165, 0, 120});
}

// Reads the buffer as rows of width pixels without a bounds check; fill_bar_face keeps x and y
// inside before it calls.
uint8_t pixel_at(int32_t x, int32_t y, const draw_context_type* c) {
    return c->buffer[static_cast<uint32_t>(y) * c->width + static_cast<uint32_t>(x)];
}

// A negative coordinate would turn into a huge number in the unsigned cast, so a segment with one
// is dropped as a whole.
void line_between(const point3& a, const point3& b, draw_context_type* c) {
    // Points are on or near the display; draw_line bounds what lies outside.
    if (a.x < 0 || a.y < 0 || b.x < 0 || b.y < 0) return;
    draw_line(static_cast<uint32_t>(a.x), static_cast<uint32_t>(a.y), static_cast<uint32_t>(b.x),
              static_cast<uint32_t>(b.y), line_solid, c);
}

// Fills a bar between its outlines, column by column. In each column one search goes up from the
// lower of top corners 1 and 3, the other down from the higher of foot corners 5 and 7, each until
// it meets dark grey. It therefore needs the outline already drawn in that colour, and corner 1
// left of corner 3; otherwise the loop has no columns.
void fill_bar_face(const point3* v, draw_context_type* c) {
    if (c->buffer == nullptr || c->height == 0) return;
    const int32_t last_row = static_cast<int32_t>(c->height) - 1;
    const int32_t top = v[1].y < v[3].y ? v[1].y : v[3].y;
    const int32_t bottom = v[5].y > v[7].y ? v[5].y : v[7].y;
    for (int32_t x = v[1].x + 1; x <= v[3].x - 1; ++x) {
        if (x < 0 || x >= static_cast<int32_t>(c->width)) continue;
        int32_t up = top < 0 ? 0 : top;
        while (up <= last_row && pixel_at(x, up, c) != color_dark_grey) ++up;
        int32_t down = bottom > last_row ? last_row : bottom;
        while (down >= 0 && pixel_at(x, down, c) != color_dark_grey) --down;
        // One of the searches ran off the display without meeting the outline, so this column is
        // left unfilled.
        if (up > last_row || down < 0) continue;
        // On a very low bar the two searches can cross, so the ends are put in order before the
        // line is drawn.
        draw_vline(static_cast<uint32_t>(x), static_cast<uint32_t>(down < up ? down : up),
                   static_cast<uint32_t>(down < up ? up : down), c);
    }
}

// Draws the six outer edges in dark grey for fill_bar_face to find, fills, then redraws them in
// ink. The second pass also removes the marker colour, so that the search for a later bar does not
// stop at this one's outline. Corner 4 is hidden and gets no edge; the three edges at corner 2
// separate the visible faces.
void draw_3d_bar(const point3* v, uint32_t color, draw_context_type* c) {
    static const int edges[6][2] = {{0, 1}, {1, 5}, {5, 6}, {6, 7}, {7, 3}, {3, 0}};
    set_draw_color(color_dark_grey, c);
    for (const auto& e : edges) line_between(v[e[0]], v[e[1]], c);
    set_draw_color(static_cast<int32_t>(color), c);
    fill_bar_face(v, c);
    set_draw_color(color_ink, c);
    for (const auto& e : edges) line_between(v[e[0]], v[e[1]], c);
    line_between(v[1], v[2], c);
    line_between(v[2], v[3], c);
    line_between(v[2], v[6], c);
}

}  // namespace

// Builds the matrix from three angles in whole degrees, of any sign. With a at 0, m12 is 0: height
// does not move a point sideways, and the bars stand upright on the screen.
void set_view_rotation(int32_t a, int32_t b, int32_t cc_angle) {
    const float ca = cos_table[wrap_angle(a)], sa = sin_table[wrap_angle(a)];
    const float cb = cos_table[wrap_angle(b)], sb = sin_table[wrap_angle(b)];
    const float cc = cos_table[wrap_angle(cc_angle)], sc = sin_table[wrap_angle(cc_angle)];
    m11 = sc * sb * sa + cc * ca;
    m12 = cb * sa;
    m13 = sc * ca - cc * sb * sa;
    m21 = sc * sb * ca - cc * sa;
    m22 = cb * ca;
    m23 = -cc * sb * ca - sc * sa;
    m31 = -sc * cb;
    m32 = sb;
    m33 = cc * cb;
}

// Applies the matrix and cuts the results towards zero. There is no perspective: the chart uses x
// and y and leaves z aside. The input is read before the output is written, so both may be the
// same array.
void rotate_points(point3* out, const point3* in, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(in[i].x), y = static_cast<float>(in[i].y), z = static_cast<float>(in[i].z);
        out[i].x = static_cast<int32_t>(x * m11 + y * m12 + z * m13);
        out[i].y = static_cast<int32_t>(x * m21 + y * m22 + z * m23);
        out[i].z = static_cast<int32_t>(x * m31 + y * m32 + z * m33);
    }
}

// Moves the model's origin to pixel (190, 145). It adds in place, so it must run once after each
// rotation and not again.
void offset_points(point3* points, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        points[i].x += 190;
        points[i].y += 145;
    }
}

// Turns the report's counts into bar corners and picks the scale. With no report the earlier
// model, angles and scale stay.
void build_disdip_3d_model(const en50160_compliance_type* report) {
    if (report == nullptr) return;
    fill_angle_tables();
    view_angles[0] = 0;
    view_angles[1] = 332;
    view_angles[2] = 143;
    uint16_t counts[bar_rows][bar_columns];
    // Copies 11 rows starting at dip_counts: the five dip classes, the interruptions, then the
    // overvoltages. This relies on the overvoltage rows following the six rows of dip_counts
    // directly in the report structure.
    std::memcpy(counts, reinterpret_cast<const uint8_t*>(report) + offsetof(en50160_compliance_type, dip_counts),
                sizeof counts);
    uint32_t largest = 0;
    for (auto& row : counts)
        for (uint16_t v : row)
            if (v > largest) largest = v;
    // A largest count of 10 still uses scale 10; 37 uses 100 and 250 uses 1000.
    disdip_scale = largest <= 10 ? 10 : (largest <= 100 ? 100 : 1000);
    for (uint32_t i = 0; i < bar_rows; ++i)
        for (uint32_t j = 0; j < bar_columns; ++j) {
            const int32_t x0 = static_cast<int32_t>(15 * i), z0 = static_cast<int32_t>(15 * j);
            // Row 0 is the highest overvoltage class, hence 10 - i. The height is in hundredths of
            // the scale, rounded down: 5 on scale 10 gives 50, 250 on scale 1000 gives 25, and 3
            // on scale 1000 gives 0, a flat bar.
            const int32_t h = static_cast<int32_t>(counts[10 - i][j] * 100u / disdip_scale);
            point3* v = bars[i][j];
            // A bar is 13 units wide in a pitch of 15, which leaves a gap of 2. Corners 0 to 3 go
            // round the top and 4 to 7 round the foot in the same order; draw_3d_bar and
            // fill_bar_face depend on this numbering.
            v[0] = {x0, h, z0};
            v[1] = {x0 + 13, h, z0};
            v[2] = {x0 + 13, h, z0 + 13};
            v[3] = {x0, h, z0 + 13};
            v[4] = {x0, 0, z0};
            v[5] = {x0 + 13, 0, z0};
            v[6] = {x0 + 13, 0, z0 + 13};
            v[7] = {x0, 0, z0 + 13};
            // Points 8 and 9 lie halfway along the two near edges of the foot; the class and
            // duration labels are tied to them.
            v[8] = {x0 + 6, 0, z0 + 13};
            v[9] = {x0 + 13, 0, z0 + 6};
        }
}

// Gives the screen position from the last chart drawn. An index out of range gives the zero point.
point3 disdip_projected_vertex(uint32_t i, uint32_t j, uint32_t v) {
    if (i >= bar_rows || j >= bar_columns || v >= bar_vertices) return point3{0, 0, 0};
    return projected[i][j][v];
}

// Projects the model and paints it with its labels. The projected arrays are written afresh from
// the model on each call, so the offset does not add up over redraws.
void draw_disdip_3d_chart(draw_context_type* c) {
    fill_angle_tables();
    fill_frame_model();
    set_view_rotation(view_angles[0], view_angles[1], view_angles[2]);
    rotate_points(frame_projected, frame_model, frame_points);
    offset_points(frame_projected, frame_points);
    rotate_points(&projected[0][0][0], &bars[0][0][0], bar_rows * bar_columns * bar_vertices);
    offset_points(&projected[0][0][0], bar_rows * bar_columns * bar_vertices);

    set_draw_color(color_white, c);
    fill_rect(8, 33, 240, 231, c);
    set_font(font_small, c);
    set_draw_color(14, c);
    for (uint32_t k = 0; k < frame_points; k += 2) line_between(frame_projected[k], frame_projected[k + 1], c);
    // At the preset angles m21 and m23 are negative, so larger i and j lie lower on the screen and
    // nearer the viewer. Painting upwards through the indices lets the near bars cover the far
    // ones.
    for (uint32_t i = 0; i < bar_rows; ++i)
        for (uint32_t j = 0; j < bar_columns; ++j) draw_3d_bar(projected[i][j], bar_colors[i], c);

    set_draw_color(color_ink, c);
    // Labels are stacked 6 pixels apart, from y 25 for row 10 to 85 for row 0, and a line ties
    // each to its row's foot. At the preset angles row 10 has its foot point at (137, 57); its
    // label starts at x 142.
    for (int32_t i = 10; i >= 0; --i) {
        const point3 p = projected[i][7][8];
        const int32_t y = 25 + 6 * (10 - i);
        if (p.x + 5 >= 0) draw_string_at(static_cast<uint32_t>(p.x + 5), static_cast<uint32_t>(y), class_labels[i], c);
        line_between(p, point3{p.x + 4, y + 2, 0}, c);
    }
    for (int32_t j = 7; j >= 0; --j) {
        const point3 p = projected[10][j][9];
        const int32_t y = 25 + 6 * (7 - j);
        if (p.x - 36 >= 0)
            draw_string_at(static_cast<uint32_t>(p.x - 36), static_cast<uint32_t>(y), duration_labels[j], c);
        line_between(p, point3{p.x - 5, y + 4, 0}, c);
    }
    char text[12];
    for (int32_t k = 1; k <= 5; ++k) {
        // The lines stand at fifths of the full height: scale 10 gives 2, 4, 6, 8 and 10, scale
        // 100 gives 20 to 100.
        std::snprintf(text, sizeof text, "%d", (disdip_scale / 10) * 2 * k);
        const point3 back = frame_projected[2 * (k - 1)];      // (165, 20k, 0)
        const point3 side = frame_projected[10 + 2 * (k - 1)];  // (0, 20k, 120)
        if (back.x >= 15 && back.y >= 3)
            draw_string_at(static_cast<uint32_t>(back.x - 15), static_cast<uint32_t>(back.y - 3), text, c);
        if (side.y >= 3) draw_string_at(static_cast<uint32_t>(side.x + 2), static_cast<uint32_t>(side.y - 3), text, c);
    }
    draw_report_time(210, 225, c);
    set_font(font_bold, c);
    // The 16-row Chinese glyphs take one row more above and below.
    const bool chinese = text_line_height(c) > 13;
    // Moves "(sec)" further below the word above it for tall glyphs: the distance is 16 rows in
    // the Chinese case, 14 in other double-byte languages and 9 otherwise.
    const uint32_t d = chinese ? 6 : is_double_byte_language() ? 5 : 0;
    draw_string_between(10, 60, chinese ? 41 : 40, lang(text_duration), c);
    char sec[24];
    std::snprintf(sec, sizeof sec, "(%s)", lang(text_sec));
    draw_string_between(10, 60, 31 - d, sec, c);
    draw_string_between(230, 260, 40, lang(text_depth), c);
    draw_string_at(10, 225, lang(text_disdip_title), c);
    set_draw_color(color_ink, c);
    set_font(font_regular, c);
}

// -------------------------------------------------------- min/max pages

namespace {

// This and the next constant are the values that never_updated takes to mean that no measurement
// has reached a minimum or maximum.
constexpr float largest_float = 3.4028235e38f;
constexpr float smallest_normal = 1.1754944e-38f;

minmax_value summary_table[2][2];
minmax_value phase_table[2][3];
// Row 0 is the THD and row h the harmonic h + 1, with one column per phase.
minmax_value harmonic_table[15][3];

// Cells on a grid of 8 columns by 11 rows. Flag 0x10 marks the second line of a label, which is
// raised so that it sits close to the line above.
const table_cell minmax_cells[] = {
    {5, 6, 1, 1, 2, color_ink, T("Min")},
    {7, 8, 1, 1, 2, color_ink, T("Max")},
    {1, 4, 2, 2, 0, color_ink, T("Power Frequency")},
    {1, 4, 3, 3, 0x10, color_ink, T("   - V Unbalance (S2/S1)")},
    {1, 4, 4, 4, 0, color_ink, T("Magnitude of Supply")},
    {1, 4, 5, 5, 0x10, color_ink, T("   Voltage - Vrms")},
    {1, 2, 7, 7, 2, color_ink, T("Max Values")},
    {3, 4, 7, 7, 2, color_ink, T("Phase A")},
    {5, 6, 7, 7, 2, color_ink, T("Phase B")},
    {7, 8, 7, 7, 2, color_ink, T("Phase C")},
    {1, 2, 8, 8, 0, color_ink, T("Rapid Vrms")},
    {1, 2, 9, 9, 0x10, color_ink, T("   Change")},
    {1, 2, 10, 11, 0, color_ink, T("Flicker (plt)")},
};

const lang_text text_harmonic_number = {{"Harmonic #"}};
const lang_text text_phase_a = {{"Phase A"}};
const lang_text text_phase_b = {{"Phase B"}};
const lang_text text_phase_c = {{"Phase C"}};

// Compares exactly with the start values. A zero is not among them, so the cleared tables of a
// missing report print as 0.00 and not as NA.
bool never_updated(float v) { return v == largest_float || v == smallest_normal || v == -smallest_normal; }

void draw_minmax_summary(draw_context_type* c) {
    set_draw_color(color_white, c);
    fill_rect(8, 33, 312, 231, c);
    set_draw_color(color_palest_grey, c);
    fill_rect(8, 213, 312, 231, c);
    fill_rect(8, 141, 160, 231, c);
    fill_rect(8, 105, 312, 123, c);
    fill_rect(8, 33, 84, 123, c);
    set_font(font_bold, c);
    for (const table_cell& cell : minmax_cells)
        draw_cell_text(cell, 8, 38, 231, 18, (cell.alignment & 0x10) ? 10 : 2, c);
    set_draw_color(color_ink, c);
    set_font(font_small, c);
    // An entry takes two rows of 18. The value is at 197 in row 2, its date at 188 and its time at
    // 179, both in row 3.
    draw_minmax_grid(160, 197, 2, 2, 76, 18, &summary_table[0][0], c);
    draw_minmax_grid(84, 89, 3, 2, 76, 18, &phase_table[0][0], c);
    // First column, last column and the row whose lower edge gets the line: {5, 8, 2} runs from x
    // 160 to 312 at y 195.
    static const uint32_t lines[8][3] = {{1, 8, 1}, {5, 8, 2}, {1, 8, 3}, {5, 8, 4},
                                         {1, 8, 7}, {3, 8, 8}, {1, 8, 9}, {3, 8, 10}};
    for (const auto& l : lines) draw_hline(8 + 38 * (l[0] - 1), 8 + 38 * l[1], 231 - 18 * l[2], c);
    for (uint32_t x : {160u, 236u, 312u}) draw_vline(x, 141, 231, c);
    for (uint32_t x : {84u, 160u, 236u}) draw_vline(x, 33, 123, c);
    draw_shadow_rect(8, 33, 312, 123, line_solid, c);
    draw_shadow_rect(8, 141, 312, 231, line_solid, c);
    set_font(font_regular, c);
}

// Shows five of the 15 harmonic rows, starting at minmax_offset. The offset may be 10 at most, or
// the grid would read past the table.
void draw_harmonic_maxima(draw_context_type* c) {
    set_draw_color(color_white, c);
    fill_rect(8, 33, 312, 231, c);
    set_draw_color(color_palest_grey, c);
    fill_rect(8, 213, 312, 231, c);
    fill_rect(8, 33, 84, 231, c);
    set_font(font_bold, c);
    set_draw_color(color_ink, c);
    draw_string_between(8, 84, 215, lang(text_harmonic_number), c);
    draw_string_between(84, 160, 215, lang(text_phase_a), c);
    draw_string_between(160, 236, 215, lang(text_phase_b), c);
    draw_string_between(236, 312, 215, lang(text_phase_c), c);
    set_font(font_small, c);
    draw_minmax_grid(84, 197, 3, 5, 76, 18, &harmonic_table[minmax_offset][0], c);
    set_font(font_large, c);
    char text[8];
    for (uint32_t r = 0; r < 5; ++r) {
        const uint32_t h = minmax_offset + r;
        // Row h stands for harmonic h + 1: with offset 5 the first line reads 6 and the last 10.
        if (h == 0) std::snprintf(text, sizeof text, "THD");
        else std::snprintf(text, sizeof text, "%2d", static_cast<int>(h + 1));
        draw_string_between(8, 84, 182 - 36 * r, text, c);
    }
    for (uint32_t y : {213u, 177u, 141u, 105u, 69u}) draw_hline(8, 312, y, c);
    for (uint32_t y : {195u, 159u, 123u, 87u, 51u}) draw_hline(84, 312, y, c);
    for (uint32_t x : {84u, 160u, 236u}) draw_vline(x, 33, 231, c);
    draw_shadow_rect(8, 33, 312, 231, line_solid, c);
    set_font(font_regular, c);
}

}  // namespace

// The tables are cleared first, so a missing report leaves zeros and not the values of the report
// before it.
void copy_minmax_values(const en50160_compliance_type* report) {
    std::memset(summary_table, 0, sizeof summary_table);
    std::memset(phase_table, 0, sizeof phase_table);
    std::memset(harmonic_table, 0, sizeof harmonic_table);
    if (report == nullptr) return;
    summary_table[0][0] = report->frequency_min;
    summary_table[0][1] = report->frequency_max;
    summary_table[1][0] = report->voltage_min;
    summary_table[1][1] = report->voltage_max;
    for (int p = 0; p < 3; ++p) {
        phase_table[0][p] = report->phase_voltage_max[p];
        phase_table[1][p] = report->phase_flicker_max[p];
    }
    for (int h = 0; h < 15; ++h)
        for (int p = 0; p < 3; ++p) harmonic_table[h][p] = report->phase_harmonic_max[h][p];
}

// Prints each entry as three lines: the value at y, its date half a row_height lower and its time
// a full row_height lower. An entry therefore uses two row heights. The date and time are printed
// for NA entries too.
void draw_minmax_grid(uint32_t x, uint32_t y, uint32_t columns, uint32_t rows, uint32_t cell_width,
                      uint32_t row_height, const minmax_value* values, draw_context_type* c) {
    char text[24];
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t cx = x;
        for (uint32_t col = 0; col < columns; ++col) {
            const minmax_value m = values[r * columns + col];
            if (never_updated(m.value)) std::snprintf(text, sizeof text, "NA");
            else std::snprintf(text, sizeof text, "%7.2f", static_cast<double>(m.value));
            draw_string_between(cx, cx + cell_width, y, text, c);
            calendar_type calendar;
            seconds_to_calendar(m.time, &calendar);
            move_text_cursor(cx + 2, y - row_height / 2, c);
            print_date(calendar, c);
            timestamp_type stamp{};
            stamp.seconds = m.time;
            move_text_cursor(cx + 2, y - row_height, c);
            print_record_time(stamp, c);
            cx += cell_width;
        }
        y -= 2 * row_height;
    }
}

// Pages through four views: the summary, then the harmonics from offset 0, 5 and 10. Command 2
// goes forward and stays at 10, since 15 is set back to 10; command 1 goes back through 5 and 0 to
// the summary.
void draw_minmax_page(draw_context_type* c) {
    if (report_page_command == 1) {
        if (minmax_offset != 0) minmax_offset = minmax_offset <= 5 ? 0 : static_cast<uint16_t>(minmax_offset - 5);
        else if (minmax_page == 1) minmax_page = 0;
    } else if (report_page_command == 2) {
        if (minmax_page == 0) {
            minmax_page = 1;
        } else {
            minmax_offset = static_cast<uint16_t>(minmax_offset + 5);
            if (minmax_offset > 13) minmax_offset = 10;
        }
    }
    // Cleared so that a later redraw without a key does not turn the page again.
    report_page_command = 0;
    if (minmax_page == 1) draw_harmonic_maxima(c);
    else draw_minmax_summary(c);
}
