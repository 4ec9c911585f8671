// Line rasterisation: plain, patterned, clipped and hidden-line.
//
// The walk is the classic integer one (x never decreases, the error term
// decides the minor steps), but positions outside the bounds are never
// visited: the closed form of the minor coordinate after k steps lets the
// walk start at the first position inside the bounds and stop after the
// last one, so a line whose end lies "far outside" (a negative coordinate
// seen as unsigned) costs no more than the part that shows.
#include <cstring>
#include <utility>

#include "base/draw_context.h"

namespace {

const char* pattern_for(uint16_t type) {
    switch (type) {
    case line_dashed:
        return "1100";
    case line_dotted:
        return "10";
    case line_sparse_dotted:
        return "100";
    default:
        return "1";
    }
}

// One line in major/minor terms. Position k (0 <= k <= major_delta) lies at
// major = major0 + major_sign * k, minor = minor0 + minor_sign * minor_steps(k).
struct line_walk {
    bool y_major;
    int64_t major0;
    int64_t minor0;
    int major_sign;
    int minor_sign;
    int64_t major_delta;  // >= 0
    int64_t minor_delta;  // >= 0, <= major_delta
    int64_t error0;

    // Minor moves made after k steps: the running error stays in
    // (-major_delta, 0], so the count is ceil((error0 + k * minor) / major).
    int64_t minor_steps(int64_t k) const {
        if (major_delta == 0) return 0;
        const __int128 num = static_cast<__int128>(error0) + static_cast<__int128>(k) * minor_delta;
        if (num <= 0) return 0;
        return static_cast<int64_t>((num + major_delta - 1) / major_delta);
    }
};

// First k in [lo, hi] with minor_steps(k) >= target (hi + 1 when none).
int64_t first_reaching(const line_walk& w, int64_t lo, int64_t hi, int64_t target) {
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (w.minor_steps(mid) >= target) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// Narrows [k_lo, k_hi] to the positions whose coordinates on one axis lie in
// [low, high], given that the axis coordinate is base + sign * value(k) with
// value nondecreasing; `by_minor` picks the axis.
void narrow_major(const line_walk& w, int64_t low, int64_t high, int64_t& k_lo, int64_t& k_hi) {
    int64_t a;
    int64_t b;
    if (w.major_sign > 0) {
        a = low - w.major0;
        b = high - w.major0;
    } else {
        a = w.major0 - high;
        b = w.major0 - low;
    }
    if (a > k_lo) k_lo = a;
    if (b < k_hi) k_hi = b;
}

void narrow_minor(const line_walk& w, int64_t low, int64_t high, int64_t& k_lo, int64_t& k_hi) {
    if (k_lo > k_hi) return;
    int64_t m_lo;
    int64_t m_hi;
    if (w.minor_sign > 0) {
        m_lo = low - w.minor0;
        m_hi = high - w.minor0;
    } else {
        m_lo = w.minor0 - high;
        m_hi = w.minor0 - low;
    }
    const int64_t first = first_reaching(w, k_lo, k_hi, m_lo);
    const int64_t past = first_reaching(w, k_lo, k_hi, m_hi + 1);
    k_lo = first;
    k_hi = past - 1;
}

void rasterise(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t type, const clip_record_type& bounds,
               bool hidden, draw_context_type* context) {
    current_line_type = type;
    const char* pattern = pattern_for(type);
    const size_t pattern_length = std::strlen(pattern);
    if (clip_is_empty(bounds)) return;

    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int64_t dx = int64_t{x2} - int64_t{x1};
    const int64_t dy = int64_t{y2} - int64_t{y1};
    const int64_t ady = dy < 0 ? -dy : dy;

    line_walk w{};
    w.y_major = ady > dx;
    if (w.y_major) {
        w.major0 = y1;
        w.minor0 = x1;
        w.major_sign = dy < 0 ? -1 : 1;
        w.minor_sign = 1;
        w.major_delta = ady;
        w.minor_delta = dx;
    } else {
        w.major0 = x1;
        w.minor0 = y1;
        w.major_sign = 1;
        w.minor_sign = dy < 0 ? -1 : 1;
        w.major_delta = dx;
        w.minor_delta = ady;
    }
    w.error0 = -(w.major_delta / 2);

    int64_t k_lo = 0;
    int64_t k_hi = w.major_delta;
    const int64_t major_low = w.y_major ? bounds.y1 : bounds.x1;
    const int64_t major_high = w.y_major ? bounds.y2 : bounds.x2;
    const int64_t minor_low = w.y_major ? bounds.x1 : bounds.y1;
    const int64_t minor_high = w.y_major ? bounds.x2 : bounds.y2;
    narrow_major(w, major_low, major_high, k_lo, k_hi);
    narrow_minor(w, minor_low, minor_high, k_lo, k_hi);
    if (k_lo > k_hi) return;

    uint16_t* skyline = hidden ? context->skyline : nullptr;
    const bool falling_y_major = w.y_major && dy < 0;
    bool below_used = false;

    int64_t m = w.minor_steps(k_lo);
    int64_t error = w.error0 + k_lo * w.minor_delta - m * w.major_delta;
    size_t pattern_index = 0;
    for (int64_t k = k_lo; k <= k_hi; ++k) {
        const int64_t major = w.major0 + w.major_sign * k;
        const int64_t minor = w.minor0 + w.minor_sign * m;
        const uint32_t x = static_cast<uint32_t>(w.y_major ? minor : major);
        const uint32_t y = static_cast<uint32_t>(w.y_major ? major : minor);

        bool drawn = true;
        if (skyline != nullptr) {
            uint16_t& top = skyline[x];
            if (y >= top) {
                drawn = true;
            } else if (falling_y_major && x == x1 && !below_used && y + 1 == top) {
                // The first column of a falling steep line may reach one row
                // below the skyline, which then drops to it.
                below_used = true;
                top = static_cast<uint16_t>(y);
            } else {
                drawn = false;
            }
            if (drawn && !w.y_major) top = static_cast<uint16_t>(y);
        }
        if (drawn) {
            if (pattern[pattern_index] == '1') put_pixel(x, y, context);
            pattern_index = (pattern_index + 1) % pattern_length;
        }

        if (k == w.major_delta) break;
        error += w.minor_delta;
        if (error > 0) {
            error -= w.major_delta;
            ++m;
            // A steep line leaves column x: its skyline rises to the last row
            // drawn there.
            if (skyline != nullptr && w.y_major && y > skyline[x]) skyline[x] = static_cast<uint16_t>(y);
        }
    }
}

}  // namespace

void draw_line(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t type, draw_context_type* context) {
    rasterise(x1, y1, x2, y2, type, buffer_clip(context), false, context);
}

void draw_line_clipped(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t type,
                       draw_context_type* context) {
    rasterise(x1, y1, x2, y2, type, window_clip(context), context->hidden_line != 0, context);
}

void draw_vline(uint32_t x, uint32_t y1, uint32_t y2, draw_context_type* context) {
    draw_line(x, y1, x, y2, line_solid, context);
}

void draw_hline(uint32_t x1, uint32_t x2, uint32_t y, draw_context_type* context) {
    draw_line(x1, y, x2, y, line_solid, context);
}

void draw_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t type, draw_context_type* context) {
    draw_line(x1, y1, x2, y1, type, context);
    draw_line(x2, y1, x2, y2, type, context);
    draw_line(x2, y2, x1, y2, type, context);
    draw_line(x1, y2, x1, y1, type, context);
}

void draw_shadow_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t type,
                      draw_context_type* context) {
    draw_rect(x1, y1, x2, y2, type, context);
    context->color = color_dark_grey;
    draw_hline(x1 + 2, x2, y1 - 1, context);
    draw_hline(x1 + 2, x2, y1 - 2, context);
    draw_vline(x2 + 1, y1 - 2, y2 - 2, context);
    draw_vline(x2 + 2, y1 - 2, y2 - 2, context);
    context->color = color_ink;
}
