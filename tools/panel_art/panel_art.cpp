// Draws the front panel's artwork: the picture of the instrument's front
// (837 x 555, 24-bit), the outline that follows its edge (203 points), and
// the window icons. Everything is drawn from geometry here, with
// anti-aliased signed-distance shapes lit from the top left.
//
// Usage: panel_art <output dir>
// Writes panel_art.cpp (the tables Facemon links), panel.ppm and icon32.ppm
// (for people to look at).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int W = 837;
constexpr int H = 555;
constexpr int outline_count = 203;

struct vec2 {
    double x, y;
};
struct color {
    double r, g, b;
};

color mix(color a, color b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
color scale(color c, double k) { return {c.r * k, c.g * k, c.b * k}; }
double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
double smooth(double e0, double e1, double x) {
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

struct canvas {
    int w, h;
    std::vector<color> px;
    canvas(int w_, int h_, color bg) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, bg) {}
    color& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
    void blend(int x, int y, color c, double a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        color& d = at(x, y);
        d = mix(d, c, clamp01(a));
    }
};

// A shape is a signed distance: negative inside, in pixels.
using sdf = std::function<double(double, double)>;

double sd_round_rect(double px, double py, double x0, double y0, double x1, double y1, double r) {
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const double hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    const double qx = std::fabs(px - cx) - hx, qy = std::fabs(py - cy) - hy;
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}
sdf round_rect(double x0, double y0, double x1, double y1, double r) {
    return [=](double x, double y) { return sd_round_rect(x, y, x0, y0, x1, y1, r); };
}
sdf circle(double cx, double cy, double r) {
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) - r; };
}

// A convex triangle: the largest signed distance to its three edge lines.
sdf triangle(vec2 a, vec2 b, vec2 c) {
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area < 0) std::swap(b, c);
    return [=](double x, double y) {
        auto edge = [&](vec2 p, vec2 q) {
            return -((q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x)) / std::hypot(q.x - p.x, q.y - p.y);
        };
        return std::max({edge(a, b), edge(b, c), edge(c, a)});
    };
}

// Paints shape s over box [x0,x1) x [y0,y1) with colour fn(x, y, d).
void paint(canvas& cv, const sdf& s, int x0, int y0, int x1, int y1,
           const std::function<color(double, double, double)>& fn, double alpha = 1.0) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, cv.w), y1 = std::min(y1, cv.h);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = s(px, py);
            const double cover = clamp01(0.5 - d);
            if (cover > 0) cv.blend(x, y, fn(px, py, d), cover * alpha);
        }
}
void fill(canvas& cv, const sdf& s, int x0, int y0, int x1, int y1, color c, double alpha = 1.0) {
    paint(cv, s, x0, y0, x1, y1, [=](double, double, double) { return c; }, alpha);
}

// The light falls from the top left: how much an outward normal faces it.
double facing(const sdf& s, double x, double y) {
    const double e = 0.75;
    double nx = s(x + e, y) - s(x - e, y), ny = s(x, y + e) - s(x, y - e);
    const double n = std::hypot(nx, ny);
    if (n < 1e-9) return 0;
    nx /= n, ny /= n;
    return -(nx * -0.6 + ny * -0.8);  // inward-facing rim lit where the outward normal points up-left
}

// A moulded rim: within `width` of the shape's edge the surface turns, lit
// on the top-left side and shaded on the bottom-right one. Raised rims
// (raised = true) catch light on the outside-top; recesses the other way.
void bevel(canvas& cv, const sdf& s, int x0, int y0, int x1, int y1, double width, double strength,
           bool raised) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, cv.w), y1 = std::min(y1, cv.h);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = s(px, py);
            if (d > 0.5 || d < -width) continue;
            const double cover = clamp01(0.5 - d);
            const double k = (1 - smooth(0, width, -d)) * strength * cover;
            double f = -facing(s, px, py);  // +1 where the rim faces the light
            if (!raised) f = -f;
            if (f > 0)
                cv.blend(x, y, {255, 255, 255}, k * f);
            else
                cv.blend(x, y, {0, 0, 0}, k * -f * 1.2);
        }
}

// ---- A small 5 x 7 font for the moulded legends ----

struct glyph {
    char c;
    const char* rows[7];
};
const glyph font[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'-', {".....", ".....", ".....", ".###.", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
};

const glyph* find_glyph(char c) {
    for (const glyph& g : font)
        if (g.c == c) return &g;
    return nullptr;
}

// Text width in pixels at a given dot size and letter spacing.
double text_width(const char* s, double dot, double spacing) {
    const size_t n = std::strlen(s);
    return n == 0 ? 0 : n * (5 * dot + spacing) - spacing;
}

// Draws text with round-cornered dots; (x, y) is the top left.
void text(canvas& cv, const char* s, double x, double y, double dot, double spacing, color c,
          double alpha = 1.0) {
    for (const char* p = s; *p; ++p, x += 5 * dot + spacing) {
        const glyph* g = find_glyph(*p);
        if (!g) continue;
        for (int r = 0; r < 7; ++r)
            for (int k = 0; k < 5; ++k) {
                if (g->rows[r][k] != '#') continue;
                const double dx = x + k * dot, dy = y + r * dot;
                fill(cv, round_rect(dx, dy, dx + dot, dy + dot, dot * 0.2), static_cast<int>(dx) - 1,
                     static_cast<int>(dy) - 1, static_cast<int>(dx + dot) + 2, static_cast<int>(dy + dot) + 2,
                     c, alpha);
            }
    }
}
void text_centered(canvas& cv, const char* s, double cx, double y, double dot, double spacing, color c,
                   double alpha = 1.0) {
    text(cv, s, cx - text_width(s, dot, spacing) / 2, y, dot, spacing, c, alpha);
}
// Moulded legend: a light edge below, the ink above.
void legend(canvas& cv, const char* s, double cx, double y, double dot, color ink, color lit) {
    text_centered(cv, s, cx + 0.6, y + 0.9, dot, dot * 0.8, lit, 0.55);
    text_centered(cv, s, cx, y, dot, dot * 0.8, ink);
}

// ---- The outline ----

// The body is a superellipse that fills the outline's bounding box
// (3, 4)-(834, 552); sampled at equal arc lengths from (436, 4) clockwise.
constexpr double body_cx = (3.0 + 834.0) / 2, body_cy = (4.0 + 552.0) / 2;
constexpr double body_a = (834.0 - 3.0) / 2, body_b = (552.0 - 4.0) / 2;
constexpr double body_n = 5.0;

vec2 body_point(double t) {  // t in radians, 0 at the right, growing clockwise on screen
    const double c = std::cos(t), s = std::sin(t);
    const double e = 2.0 / body_n;
    return {body_cx + body_a * std::copysign(std::pow(std::fabs(c), e), c),
            body_cy + body_b * std::copysign(std::pow(std::fabs(s), e), s)};
}

std::vector<vec2> make_outline() {
    // A fine polyline of the body, starting at the top, at x = 436.
    const int fine = 200000;
    std::vector<vec2> dense;
    dense.reserve(fine + 1);
    // Find the parameter of (436, 4) on the top arc (t near -pi/2).
    double lo = -M_PI / 2, hi = 0;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (body_point(mid).x < 436.0 ? lo : hi) = mid;
    }
    const double t0 = lo;
    for (int i = 0; i <= fine; ++i) dense.push_back(body_point(t0 + 2 * M_PI * i / fine));
    std::vector<double> len(dense.size(), 0.0);
    for (size_t i = 1; i < dense.size(); ++i)
        len[i] = len[i - 1] + std::hypot(dense[i].x - dense[i - 1].x, dense[i].y - dense[i - 1].y);
    const double total = len.back();
    std::vector<vec2> pts;
    size_t j = 0;
    for (int k = 0; k < outline_count; ++k) {
        const double want = total * k / outline_count;
        while (j + 1 < dense.size() && len[j + 1] < want) ++j;
        pts.push_back({std::round(dense[j].x), std::round(dense[j].y)});
    }
    pts[0] = {436, 4};
    return pts;
}

// Signed distance to the outline polygon, for every pixel centre.
std::vector<double> outline_distance(const std::vector<vec2>& poly) {
    std::vector<double> dist(static_cast<size_t>(W) * H);
    const size_t n = poly.size();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double best = 1e18;
            bool inside = false;
            for (size_t i = 0, k = n - 1; i < n; k = i++) {
                const vec2 a = poly[k], b = poly[i];
                const double ex = b.x - a.x, ey = b.y - a.y;
                const double wx = px - a.x, wy = py - a.y;
                const double t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0, 1.0);
                const double dx = wx - ex * t, dy = wy - ey * t;
                best = std::min(best, dx * dx + dy * dy);
                if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * ex / ey) inside = !inside;
            }
            dist[static_cast<size_t>(y) * W + x] = inside ? -std::sqrt(best) : std::sqrt(best);
        }
    return dist;
}

// ---- The picture ----

const color background = {150, 140, 135};
const color boot = {58, 62, 68};          // rubber holster
const color plate_top = {196, 198, 196};  // face plate, light at the top
const color plate_bottom = {160, 163, 163};
const color bezel_col = {26, 28, 31};
const color legend_dark = {60, 64, 70};
const color legend_lit = {235, 236, 236};

void draw_jack(canvas& cv, double cx, double cy, color ring, const char* label) {
    const int x0 = static_cast<int>(cx - 30), y0 = static_cast<int>(cy - 30);
    const int x1 = static_cast<int>(cx + 30), y1 = static_cast<int>(cy + 40);
    // A recessed collar, the coloured ring, the dark socket and its pin.
    fill(cv, circle(cx, cy, 19), x0, y0, x1, y1, {120, 124, 128});
    bevel(cv, circle(cx, cy, 19), x0, y0, x1, y1, 4, 0.6, false);
    paint(cv, circle(cx, cy, 14.5), x0, y0, x1, y1, [&](double x, double y, double) {
        const double t = clamp01(((x - cx) * 0.6 + (y - cy) * 0.8) / 29 + 0.5);
        return mix(mix(ring, {255, 255, 255}, 0.25), scale(ring, 0.65), t);
    });
    bevel(cv, circle(cx, cy, 14.5), x0, y0, x1, y1, 3, 0.5, true);
    fill(cv, circle(cx, cy, 8.5), x0, y0, x1, y1, {18, 18, 20});
    bevel(cv, circle(cx, cy, 8.5), x0, y0, x1, y1, 3, 0.5, false);
    fill(cv, circle(cx, cy, 2.2), x0, y0, x1, y1, {170, 150, 90});
    legend(cv, label, cx, cy + 23, 1.6, legend_dark, legend_lit);
}

void draw_screw(canvas& cv, double cx, double cy) {
    const int x0 = static_cast<int>(cx - 12), y0 = static_cast<int>(cy - 12);
    const int x1 = static_cast<int>(cx + 12), y1 = static_cast<int>(cy + 12);
    fill(cv, circle(cx, cy, 8), x0, y0, x1, y1, {92, 96, 100});
    bevel(cv, circle(cx, cy, 8), x0, y0, x1, y1, 3, 0.6, false);
    paint(cv, circle(cx, cy, 5.5), x0, y0, x1, y1, [&](double x, double y, double) {
        const double t = clamp01(((x - cx) + (y - cy)) / 11 + 0.5);
        return mix(color{200, 202, 204}, color{110, 112, 116}, t);
    });
    // Cross slot.
    fill(cv, round_rect(cx - 4, cy - 0.9, cx + 4, cy + 0.9, 0.5), x0, y0, x1, y1, {55, 57, 60});
    fill(cv, round_rect(cx - 0.9, cy - 4, cx + 0.9, cy + 4, 0.5), x0, y0, x1, y1, {55, 57, 60});
}

void draw_led(canvas& cv, double cx, double cy, color on, const char* label) {
    const int x0 = static_cast<int>(cx - 10), y0 = static_cast<int>(cy - 10);
    const int x1 = static_cast<int>(cx + 10), y1 = static_cast<int>(cy + 10);
    fill(cv, circle(cx, cy, 6), x0, y0, x1, y1, {40, 42, 44});
    paint(cv, circle(cx, cy, 4.5), x0, y0, x1, y1, [&](double x, double y, double) {
        const double t = clamp01(std::hypot(x - cx + 1.5, y - cy + 1.5) / 6);
        return mix(mix(on, {255, 255, 255}, 0.55), scale(on, 0.55), t);
    });
    legend(cv, label, cx, cy + 11, 1.4, legend_dark, legend_lit);
}

void draw_picture(canvas& cv, const std::vector<double>& dist) {
    auto body_sdf = [&](double x, double y) {
        const int ix = std::clamp(static_cast<int>(x), 0, W - 1), iy = std::clamp(static_cast<int>(y), 0, H - 1);
        return dist[static_cast<size_t>(iy) * W + ix];
    };
    // 1. The rubber holster: the outline grown by a pixel so no background
    // shows inside the window's shape, darker towards the bottom.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double d = dist[static_cast<size_t>(y) * W + x];
            const double cover = clamp01(1.5 - d);
            if (cover <= 0) continue;
            const double t = static_cast<double>(y) / H;
            color c = mix(mix(boot, {255, 255, 255}, 0.06), scale(boot, 0.78), t);
            // Fine moulding texture on the rubber.
            const double n = std::sin(x * 12.9898 + y * 78.233) * 43758.5453;
            c = scale(c, 1.0 + (n - std::floor(n) - 0.5) * 0.04);
            cv.blend(x, y, c, cover);
        }
    // The rounded outer edge of the holster.
    bevel(cv, body_sdf, 0, 0, W, H, 14, 0.55, true);
    // Side grips: ribs moulded into the rubber left and right.
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 9; ++i) {
            const double y = 200 + i * 18;
            const double x0 = side == 0 ? 9 : 814, x1 = side == 0 ? 23 : 828;
            fill(cv, round_rect(x0, y, x1, y + 7, 3.5), static_cast<int>(x0) - 3, static_cast<int>(y) - 3,
                 static_cast<int>(x1) + 4, static_cast<int>(y) + 11, scale(boot, 0.7));
            bevel(cv, round_rect(x0, y, x1, y + 7, 3.5), static_cast<int>(x0) - 3, static_cast<int>(y) - 3,
                  static_cast<int>(x1) + 4, static_cast<int>(y) + 11, 2.5, 0.5, false);
        }

    // 2. The face plate, set into the holster.
    auto plate_sdf = [&](double x, double y) { return body_sdf(x, y) + 27; };
    paint(cv, plate_sdf, 0, 0, W, H, [&](double, double y, double) {
        return mix(plate_top, plate_bottom, clamp01((y - 30) / 500));
    });
    bevel(cv, [&](double x, double y) { return body_sdf(x, y) + 21; }, 0, 0, W, H, 6, 0.45, false);
    bevel(cv, plate_sdf, 0, 0, W, H, 5, 0.5, true);
    draw_screw(cv, 62, 52);
    draw_screw(cv, 775, 52);
    draw_screw(cv, 62, 503);
    draw_screw(cv, 775, 503);

    // 3. The input jacks across the top: four voltage, four current.
    const color ring[8] = {{200, 40, 36},  {230, 190, 40}, {40, 90, 200}, {230, 230, 226},
                           {200, 40, 36},  {230, 190, 40}, {40, 90, 200}, {90, 92, 96}};
    const char* jack_names[8] = {"VA", "VB", "VC", "VN", "IA", "IB", "IC", "IN"};
    for (int i = 0; i < 8; ++i) {
        const double cx = 170 + i * 41 + (i >= 4 ? 20 : 0);
        draw_jack(cv, cx, 58, ring[i], jack_names[i]);
    }
    legend(cv, "1000V CAT III 600V CAT IV", 655, 50, 1.2, {170, 40, 30}, legend_lit);
    fill(cv, round_rect(570, 70, 740, 72.5, 1.2), 565, 66, 745, 77, {170, 40, 30});
    {
        const sdf tri = triangle({545, 58}, {532, 80}, {558, 80});
        fill(cv, tri, 527, 52, 564, 86, {170, 40, 30});
        fill(cv, [&](double x, double y) { return tri(x, y) + 2.6; }, 527, 52, 564, 86, {232, 200, 40});
        fill(cv, round_rect(543.8, 65, 546.2, 73.5, 1.2), 539, 60, 551, 80, {20, 20, 20});
        fill(cv, circle(545, 76.6, 1.4), 539, 70, 551, 82, {20, 20, 20});
    }
    legend(cv, "3-PHASE POWER QUALITY ANALYZER", 648, 96, 1.5, legend_dark, legend_lit);

    // 4. The display bezel: a black glossy surround with a raised lip.
    const double bx0 = 126, by0 = 120, bx1 = 504, by1 = 452;
    for (int i = 0; i < 8; ++i)
        fill(cv, round_rect(bx0 - 2 + i * 0.3, by0 + 1, bx1 + 2 + i * 0.6, by1 + 3 + i * 0.9, 22 + i), 110, 110,
             530, 475, {0, 0, 0}, 0.045);
    paint(cv, round_rect(bx0, by0, bx1, by1, 22), 110, 110, 520, 470, [&](double x, double y, double) {
        const double t = clamp01((y - by0) / (by1 - by0));
        color c = mix(mix(bezel_col, {255, 255, 255}, 0.10), bezel_col, t);
        // A soft diagonal gloss.
        const double g = (x - bx0) * 0.45 + (y - by0);
        if (g > 10 && g < 120) c = mix(c, {255, 255, 255}, 0.05 * std::sin((g - 10) / 110 * M_PI));
        return c;
    });
    bevel(cv, round_rect(bx0, by0, bx1, by1, 22), 110, 110, 520, 470, 6, 0.55, true);
    text_centered(cv, "PQ-8 TOUCH", 315, 137, 2.0, 1.8, {170, 172, 176});
    text(cv, "COLOR TOUCH SCREEN", 160, 430, 1.4, 1.2, {120, 124, 130});
    // Status LEDs in the bezel.
    fill(cv, circle(455, 435, 4), 448, 428, 462, 442, {30, 170, 60});
    fill(cv, circle(455, 435, 2), 448, 428, 462, 442, {170, 255, 190});
    fill(cv, circle(475, 435, 4), 468, 428, 482, 442, {200, 40, 30}, 0.8);

    // 5. The display opening: the frame and the dark glass of an unlit panel.
    fill(cv, round_rect(148.5, 163.5, 481.5, 416.5, 9), 140, 155, 490, 425, {8, 8, 9});
    bevel(cv, round_rect(148.5, 163.5, 481.5, 416.5, 9), 140, 155, 490, 425, 3, 0.6, false);
    paint(cv, round_rect(155, 170, 475, 410, 1), 150, 165, 480, 415, [&](double x, double y, double) {
        const double t = clamp01((y - 170) / 240);
        color c = mix(color{40, 52, 50}, color{22, 30, 29}, t);
        if ((x - 155) * 0.5 + (y - 170) < 70) c = mix(c, {255, 255, 255}, 0.05);
        return c;
    });

    // 6. The right side: a recessed plate with the status LEDs and the
    // instrument's moulded legends. The panel turns only touches on the
    // display into input, so the front shows no keys that would do nothing.
    fill(cv, round_rect(540, 128, 792, 452, 26), 530, 120, 800, 460, scale(plate_bottom, 0.93));
    bevel(cv, round_rect(540, 128, 792, 452, 26), 530, 120, 800, 460, 5, 0.45, false);
    draw_led(cv, 610, 156, {60, 220, 90}, "ON");
    draw_led(cv, 666, 156, {240, 60, 40}, "REC");
    draw_led(cv, 722, 156, {250, 170, 40}, "CHG");
    fill(cv, round_rect(566, 200, 766, 202, 1), 560, 196, 772, 206, scale(plate_bottom, 0.8));
    legend(cv, "INPUTS", 666, 222, 2.0, legend_dark, legend_lit);
    legend(cv, "4 VOLTAGE", 666, 252, 1.6, legend_dark, legend_lit);
    legend(cv, "4 CURRENT", 666, 276, 1.6, legend_dark, legend_lit);
    // Where the instrument is worked: on its screen.
    legend(cv, "TOUCH THE SCREEN", 666, 326, 1.5, {46, 110, 170}, legend_lit);
    legend(cv, "TO OPERATE", 666, 350, 1.5, {46, 110, 170}, legend_lit);
    fill(cv, round_rect(566, 392, 766, 394, 1), 560, 388, 772, 398, scale(plate_bottom, 0.8));
    // A moulded speaker grille for the beeper.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 9; ++c) {
            const double cx = 610 + c * 14 + (r % 2) * 7, cy = 414 + r * 11;
            const int x0 = static_cast<int>(cx) - 7, y0 = static_cast<int>(cy) - 7;
            fill(cv, circle(cx, cy, 3.0), x0, y0, x0 + 15, y0 + 15, {30, 32, 35});
            bevel(cv, circle(cx, cy, 3.0), x0, y0, x0 + 15, y0 + 15, 1.4, 0.5, false);
        }

    // 7. The left side: speaker grille and the stylus in its groove.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 4; ++c) {
            const double cx = 60 + c * 14 + (r % 2) * 7, cy = 300 + r * 13;
            const int x0 = static_cast<int>(cx) - 7, y0 = static_cast<int>(cy) - 7;
            fill(cv, circle(cx, cy, 3.6), x0, y0, x0 + 15, y0 + 15, {30, 32, 35});
            bevel(cv, circle(cx, cy, 3.6), x0, y0, x0 + 15, y0 + 15, 1.6, 0.5, false);
        }
    fill(cv, round_rect(48, 140, 112, 252, 14), 40, 130, 120, 260, scale(plate_bottom, 0.93));
    bevel(cv, round_rect(48, 140, 112, 252, 14), 40, 130, 120, 260, 4, 0.45, false);
    legend(cv, "PQ", 80, 168, 3.2, {46, 110, 170}, legend_lit);
    legend(cv, "8", 80, 205, 3.2, legend_dark, legend_lit);

    // 8. The bottom: card slot and labels.
    fill(cv, round_rect(560, 478, 772, 488, 4), 550, 470, 780, 496, {30, 32, 35});
    bevel(cv, round_rect(560, 478, 772, 488, 4), 550, 470, 780, 496, 3, 0.5, false);
    legend(cv, "CARD", 666, 494, 1.4, legend_dark, legend_lit);
    legend(cv, "TOUCH - PRESS - RECORD", 315, 474, 1.5, legend_dark, legend_lit);
}

// ---- The icon: the instrument in small, a sine wave on its screen ----

std::vector<uint32_t> draw_icon(int size) {
    canvas cv(size, size, {0, 0, 0});
    std::vector<double> alpha(static_cast<size_t>(size) * size, 0.0);
    const double k = size / 32.0;
    auto body = round_rect(1 * k, 4 * k, 31 * k, 28 * k, 6 * k);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = body(x + 0.5, y + 0.5);
            alpha[static_cast<size_t>(y) * size + x] = clamp01(0.5 - d);
            cv.at(x, y) = mix(color{90, 96, 104}, color{40, 44, 50}, clamp01(y / (size * 1.0)));
        }
    fill(cv, round_rect(3 * k, 7 * k, 20 * k, 25 * k, 1.5 * k), 0, 0, size, size, {20, 24, 26});
    fill(cv, round_rect(4 * k, 8 * k, 19 * k, 24 * k, 1 * k), 0, 0, size, size, {230, 236, 240});
    // Sine wave across the screen.
    paint(cv, [&](double x, double y) {
        const double v = 16 * k - 5 * k * std::sin((x - 4 * k) / (15 * k) * 2 * M_PI);
        return std::fabs(y - v) - 0.9 * k;
    }, static_cast<int>(4 * k), 0, static_cast<int>(19 * k), size, [](double, double, double) {
        return color{200, 40, 36};
    });
    fill(cv, circle(26 * k, 11 * k, 2.5 * k), 0, 0, size, size, {60, 200, 90});
    fill(cv, round_rect(23 * k, 17 * k, 29 * k, 20 * k, 1 * k), 0, 0, size, size, {150, 156, 164});
    fill(cv, round_rect(23 * k, 22 * k, 29 * k, 25 * k, 1 * k), 0, 0, size, size, {150, 156, 164});
    std::vector<uint32_t> argb;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const color c = cv.at(x, y);
            const double a = alpha[static_cast<size_t>(y) * size + x];
            auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
            argb.push_back(byte(a * 255) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b));
        }
    return argb;
}

// ---- Output ----

uint8_t to_byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

bool write_ppm(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return std::fclose(f) == 0 && ok;
}

void write_bytes_literal(FILE* f, const std::vector<uint8_t>& bytes) {
    // Octal escapes are always three digits, so no escape runs into the next.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 40 == 0) std::fputs(i ? "\"\n    \"" : "    \"", f);
        std::fprintf(f, "\\%03o", bytes[i]);
    }
    std::fputs("\"", f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: panel_art <output dir>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<vec2> outline = make_outline();
    const std::vector<double> dist = outline_distance(outline);
    canvas cv(W, H, background);
    draw_picture(cv, dist);

    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(W) * H * 3);
    for (const color& c : cv.px) {
        rgb.push_back(to_byte(c.r));
        rgb.push_back(to_byte(c.g));
        rgb.push_back(to_byte(c.b));
    }
    const std::vector<uint32_t> icon32 = draw_icon(32), icon16 = draw_icon(16);

    const std::string cpp = dir + "/panel_art.cpp";
    const std::string tmp = cpp + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) {
        std::perror(tmp.c_str());
        return 1;
    }
    std::fprintf(f, "// Generated by tools/panel_art; do not edit.\n#include \"panel/panel_art.h\"\n\n");
    std::fprintf(f, "const panel_point panel_outline[panel_outline_points] = {\n");
    for (size_t i = 0; i < outline.size(); ++i)
        std::fprintf(f, "%s{%d, %d},%s", i % 8 == 0 ? "    " : " ", static_cast<int>(outline[i].x),
                     static_cast<int>(outline[i].y), i % 8 == 7 || i + 1 == outline.size() ? "\n" : "");
    std::fprintf(f, "};\n\n");
    auto icon = [&](const char* name, const std::vector<uint32_t>& px) {
        std::fprintf(f, "const uint32_t %s[%zu] = {\n", name, px.size());
        for (size_t i = 0; i < px.size(); ++i)
            std::fprintf(f, "%s0x%08Xu,%s", i % 8 == 0 ? "    " : " ", px[i], i % 8 == 7 ? "\n" : "");
        std::fprintf(f, "};\n\n");
    };
    icon("panel_icon_32", icon32);
    icon("panel_icon_16", icon16);
    std::fprintf(f, "const unsigned char panel_picture_rgb[panel_picture_bytes + 1] =\n");
    write_bytes_literal(f, rgb);
    std::fprintf(f, ";\n");
    if (std::fclose(f) != 0 || std::rename(tmp.c_str(), cpp.c_str()) != 0) {
        std::perror(cpp.c_str());
        return 1;
    }

    std::vector<uint8_t> icon_rgb;
    for (uint32_t p : icon32) {
        const double a = (p >> 24) / 255.0;
        const color bg = {150, 140, 135};
        icon_rgb.push_back(to_byte(bg.r + (((p >> 16) & 255) - bg.r) * a));
        icon_rgb.push_back(to_byte(bg.g + (((p >> 8) & 255) - bg.g) * a));
        icon_rgb.push_back(to_byte(bg.b + ((p & 255) - bg.b) * a));
    }
    if (!write_ppm(dir + "/panel.ppm", W, H, rgb) || !write_ppm(dir + "/icon32.ppm", 32, 32, icon_rgb)) {
        std::fprintf(stderr, "panel_art: cannot write the preview pictures\n");
        return 1;
    }
    return 0;
}
