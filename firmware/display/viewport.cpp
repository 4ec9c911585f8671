// Viewport plotting, grids and axis scaling.
#include "display/viewport.h"

#include <cmath>

#include "base/console.h"

namespace {

// Results are later cast to unsigned for drawing, so negative values have to be refused as well as
// large ones.
constexpr float largest_pixel = 32767.0f;

// An empty, reversed or NaN span gives a scale of 1, which keeps later divisions by the scale
// finite.
float unit_span_scale(float pixels, float span) { return span > 0.0f ? pixels / span : 1.0f; }

// The plain difference of the edges, without adding 1, puts the upper world bound exactly on
// clip_x2. With a clip of 10 to 110 and a world of 0 to 50 the scale is 2, and x = 50 lands on
// pixel 110.
float x_pixels(const draw_context_type* context) {
    return static_cast<float>(static_cast<uint32_t>(context->clip_x2 - context->clip_x1));
}

float y_pixels(const draw_context_type* context) {
    return static_cast<float>(context->clip_y2 - context->clip_y1);
}

// clip origin + offset, failing outside 0..32767 (and for NaN).
uint16_t place_pixel(uint32_t origin, float offset, int32_t* pixel) {
    const float value = static_cast<float>(origin) + offset;
    // Written as a negated range test because every comparison with NaN is false. On failure the
    // pixel is left unwritten. The clip window itself is not tested here, so points outside it
    // still convert and their lines can be cut at its edge.
    if (!(value >= 0.0f && value <= largest_pixel)) return 1;
    *pixel = static_cast<int32_t>(value);
    return 0;
}

float truncated(float v) { return std::trunc(v); }

}  // namespace

// ---------------------------------------------------------------------------
// Window set-up

void set_vp_window(float y_low, float y_high, uint32_t x_low, uint32_t x_high, draw_context_type* context) {
    // The scales are computed from the clip window, so that must be set first and this call
    // repeated when it changes. Each set-up call fills only the origins of its own number forms:
    // here float y and integer x, to be used with convert_vp_x_pix and convert_vp_y_pix. The
    // scales are shared, so the last set-up call decides them for all forms.
    context->world_y_origin = y_low;
    context->world_x_origin_int = static_cast<int32_t>(x_low);
    // x_high must not be below x_low, since the unsigned difference would wrap to a huge span.
    const uint32_t x_span = x_high - x_low;
    context->x_scale = x_span > 0 ? x_pixels(context) / static_cast<float>(x_span) : 1.0f;
    context->y_scale = unit_span_scale(y_pixels(context), y_high - y_low);
}

void set_vp_window_float(float y_low, float y_high, float x_low, float x_high, draw_context_type* context) {
    context->world_y_origin = y_low;
    context->world_x_origin = x_low;
    context->x_scale = unit_span_scale(x_pixels(context), x_high - x_low);
    context->y_scale = unit_span_scale(y_pixels(context), y_high - y_low);
}

void set_vp_window_int(int32_t y_low, int32_t y_high, uint32_t x_low, uint32_t x_high, draw_context_type* context) {
    context->world_y_origin_int = y_low;
    context->world_x_origin_int = static_cast<int32_t>(x_low);
    const uint32_t x_span = x_high - x_low;
    context->x_scale = x_span > 0 ? x_pixels(context) / static_cast<float>(x_span) : 1.0f;
    // The difference of two 32-bit values can need 33 bits, hence the wider type.
    const int64_t y_span = int64_t{y_high} - int64_t{y_low};
    context->y_scale = y_span > 0 ? y_pixels(context) / static_cast<float>(y_span) : 1.0f;
}

// ---------------------------------------------------------------------------
// World to pixel

uint16_t convert_vp_x_pix(uint32_t x, int32_t* pixel, draw_context_type* context) {
    // Widened so that an x left of the origin gives a negative offset instead of wrapping. That
    // case fails but still sets the pixel to the left clip edge, unlike a failure in place_pixel.
    const int64_t offset = int64_t{x} - int64_t{context->world_x_origin_int};
    if (offset < 0) {
        *pixel = static_cast<int32_t>(context->clip_x1);
        return 1;
    }
    // The offset is truncated before the clip origin is added: with origin 100, scale 2.5 and
    // clip_x1 20, x = 103 gives 7.5, then 7, then pixel 27.
    return place_pixel(context->clip_x1, truncated(static_cast<float>(offset) * context->x_scale), pixel);
}

uint16_t convert_vp_xf_pix(float x, int32_t* pixel, draw_context_type* context) {
    if (x < context->world_x_origin) {
        *pixel = static_cast<int32_t>(context->clip_x1);
        return 1;
    }
    return place_pixel(context->clip_x1, truncated((x - context->world_x_origin) * context->x_scale), pixel);
}

uint16_t convert_vp_y_pix(float y, int32_t* pixel, draw_context_type* context) {
    // Unlike x, a y below the origin is not refused. An offset of -12.6 from a clip_y1 of 30
    // becomes -12 and gives pixel 18; the call fails only when the sum leaves 0 to 32767.
    return place_pixel(context->clip_y1, truncated((y - context->world_y_origin) * context->y_scale), pixel);
}

uint16_t convert_vp_yi_pix(int32_t y, int32_t* pixel, draw_context_type* context) {
    const float product =
        static_cast<float>(int64_t{y} - int64_t{context->world_y_origin_int}) * context->y_scale;
    // Rounds halves away from zero, where the float form truncates: 7.5 becomes 8 and -7.5 becomes
    // -8.
    const float rounded = product > 0.0f ? product + 0.5f : (product < 0.0f ? product - 0.5f : product);
    return place_pixel(context->clip_y1, truncated(rounded), pixel);
}

// Both axes are converted even when x fails, so a good y is still delivered along with the result
// 1.
uint16_t convert_vp_point_pix(uint32_t x, float y, int32_t* px, int32_t* py, draw_context_type* context) {
    const uint16_t x_result = convert_vp_x_pix(x, px, context);
    const uint16_t y_result = convert_vp_y_pix(y, py, context);
    return x_result | y_result;
}

uint16_t convert_vp_point_pix_float(float x, float y, int32_t* px, int32_t* py, draw_context_type* context) {
    const uint16_t x_result = convert_vp_xf_pix(x, px, context);
    const uint16_t y_result = convert_vp_y_pix(y, py, context);
    return x_result | y_result;
}

// ---------------------------------------------------------------------------
// Pixel to world

void convert_xpix_vp_point(int32_t px, uint32_t* x, draw_context_type* context) {
    if (context->x_scale == 0.0f) {
        put_console_text(" convert_xpix_vp_point Div Zero\n");
        return;
    }
    // The added half makes the later truncation round to the nearest count. With the scale 2.5,
    // origin 100 and clip_x1 20, pixel 27 gives 2.8 + 0.5 = 3.3, hence 103.
    const float world = static_cast<float>(int64_t{px} - int64_t{context->clip_x1}) / context->x_scale + 0.5f;
    // A float too large for the integer type must not be cast, as the result is undefined. The
    // output then keeps its old value without any message, so callers should initialise it.
    if (!std::isfinite(world) || std::fabs(world) > 4.0e9f) return;
    *x = static_cast<uint32_t>(static_cast<int64_t>(world) + context->world_x_origin_int);
}

void convert_xpix_vp_point_float(int32_t px, float* x, draw_context_type* context) {
    if (context->x_scale == 0.0f) {
        put_console_text(" convert_xpix_vp_point Div Zero\n");
        return;
    }
    *x = static_cast<float>(int64_t{px} - int64_t{context->clip_x1}) / context->x_scale + 0.5f +
         context->world_x_origin;
}

void convert_ypix_vp_point(int32_t py, float* y, draw_context_type* context) {
    if (context->y_scale == 0.0f) {
        put_console_text(" convert_ypix_vp_point Div Zero\n");
        return;
    }
    *y = static_cast<float>(int64_t{py} - int64_t{context->clip_y1}) / context->y_scale + context->world_y_origin;
}

void convert_ypix_vp_point_int(int32_t py, int32_t* y, draw_context_type* context) {
    if (context->y_scale == 0.0f) return;
    // No half is added here, so the distance from the origin is truncated towards zero: 7 pixels
    // at a scale of 2 give 3.
    const float world = static_cast<float>(int64_t{py} - int64_t{context->clip_y1}) / context->y_scale;
    if (!std::isfinite(world) || std::fabs(world) > 2.0e9f) return;
    *y = static_cast<int32_t>(static_cast<int64_t>(world) + context->world_y_origin_int);
}

void convert_pix_vp_point(int32_t px, int32_t py, uint32_t* x, float* y, draw_context_type* context) {
    convert_xpix_vp_point(px, x, context);
    convert_ypix_vp_point(py, y, context);
}

void convert_pix_vp_point_int(int32_t px, int32_t py, uint32_t* x, int32_t* y, draw_context_type* context) {
    convert_xpix_vp_point(px, x, context);
    convert_ypix_vp_point_int(py, y, context);
}

// ---------------------------------------------------------------------------
// Polylines

namespace {

// The first point after a pen-up only records the position, so a polyline of one point leaves no
// mark. The position is kept in pixels, so a later change of window does not move the start of the
// next line.
void pen_to(int32_t px, int32_t py, uint16_t type, draw_context_type* context) {
    if (context->pen_down != 0) {
        draw_line_clipped(static_cast<uint32_t>(context->pen_x), static_cast<uint32_t>(context->pen_y),
                          static_cast<uint32_t>(px), static_cast<uint32_t>(py), type, context);
    } else {
        context->pen_down = 1;
    }
    context->pen_x = px;
    context->pen_y = py;
}

}  // namespace

void plot_vp_point(uint32_t x, float y, uint16_t type, draw_context_type* context) {
    int32_t px = 0;
    int32_t py = 0;
    // A failed point is skipped, not treated as a gap: the next good point is joined straight to
    // the last good one. Call vp_pen_up where the curve should break.
    if (convert_vp_x_pix(x, &px, context) != 0) return;
    if (convert_vp_y_pix(y, &py, context) != 0) return;
    pen_to(px, py, type, context);
}

void plot_vp_point_float(float x, float y, uint16_t type, draw_context_type* context) {
    int32_t px = 0;
    int32_t py = 0;
    if (convert_vp_xf_pix(x, &px, context) != 0) return;
    if (convert_vp_y_pix(y, &py, context) != 0) return;
    pen_to(px, py, type, context);
}

void plot_vp_point_int(uint32_t x, int32_t y, uint16_t type, draw_context_type* context) {
    int32_t px = 0;
    int32_t py = 0;
    if (convert_vp_x_pix(x, &px, context) != 0) return;
    if (convert_vp_yi_pix(y, &py, context) != 0) return;
    pen_to(px, py, type, context);
}

// Needed before each new polyline, since the three plot_vp_point forms share this pen and would
// otherwise draw a line from the end of the previous curve.
void vp_pen_up(draw_context_type* context) { context->pen_down = 0; }

// Has its own pen, so pixel and world polylines can be interleaved. It draws with draw_line, not
// the clipped form that pen_to uses.
void plot_pixel_point(uint32_t x, uint32_t y, uint16_t type, draw_context_type* context) {
    if (context->pixel_pen_down != 0) {
        draw_line(static_cast<uint32_t>(context->pixel_pen_x), static_cast<uint32_t>(context->pixel_pen_y), x, y,
                  type, context);
    } else {
        context->pixel_pen_down = 1;
    }
    context->pixel_pen_x = static_cast<int32_t>(x);
    context->pixel_pen_y = static_cast<int32_t>(y);
}

void pixel_pen_up(draw_context_type* context) { context->pixel_pen_down = 0; }

// ---------------------------------------------------------------------------
// Grids

void draw_hgrid(uint32_t y_a, uint32_t y_b, uint32_t x_a, uint32_t x_b, uint32_t step, uint16_t type,
                draw_context_type* context) {
    if (step == 0) step = 1;  // a zero step would never advance
    // The counter is 64 bits wide because adding the step near the top of the 32-bit range would
    // wrap and the loop would never end.
    const uint64_t low = y_a < y_b ? y_a : y_b;
    const uint64_t high = y_a < y_b ? y_b : y_a;
    const uint32_t x_start = x_a < x_b ? x_a : x_b;
    // Lines start at the lower bound: 10 to 35 in steps of 10 gives 10, 20 and 30. The upper bound
    // gets one only when the span is a multiple of the step.
    for (uint64_t y = low; y <= high; y += step) {
        draw_line(x_start, static_cast<uint32_t>(y), x_b, static_cast<uint32_t>(y), type, context);
    }
}

void draw_vgrid(uint32_t x_a, uint32_t x_b, uint32_t y_a, uint32_t y_b, uint32_t step, uint16_t type,
                draw_context_type* context) {
    if (step == 0) step = 1;
    const uint64_t low = x_a < x_b ? x_a : x_b;
    const uint64_t high = x_a < x_b ? x_b : x_a;
    const uint32_t y_start = y_a < y_b ? y_a : y_b;
    for (uint64_t x = low; x <= high; x += step) {
        draw_line(static_cast<uint32_t>(x), y_start, static_cast<uint32_t>(x), y_b, type, context);
    }
}

void draw_segment_list(const uint8_t* segments, uint16_t type, draw_context_type* context) {
    for (int i = 0; i < 50; ++i) {
        // Coordinates are single bytes from 1 to 255, as a zero ends the list. A list of fewer
        // than 50 segments must have that ending, or reading goes on past it.
        const uint8_t* s = segments + 4 * i;
        if (s[0] == 0 || s[1] == 0 || s[2] == 0 || s[3] == 0) return;
        draw_line(s[0], s[1], s[2], s[3], type, context);
    }
}

// ---------------------------------------------------------------------------
// Axis helpers

float round_to_nice_value(const float* mantissas, uint16_t count, float value, int16_t down) {
    // Zero and non-finite values are returned as they are, because the logarithm below gives no
    // usable decade for them.
    if (value == 0.0f || !std::isfinite(value) || count == 0) return value == 0.0f ? 0.0f : value;
    if (count > 15) count = 15;
    bool negative = false;
    bool round_down = down != 0;
    if (value < 0.0f) {
        negative = true;
        value = -value;
        // The work is done on the magnitude, so the direction flips: rounding -347 down means
        // rounding 347 up.
        round_down = !round_down;
    }
    // The extra -1 puts the mantissa between 10 and 100. For 347 the decade is 10 and m is 34.7;
    // with entries 10, 20, 50 and 100, rounding up gives 500 and rounding down 200.
    const float decade = std::pow(10.0f, std::floor(std::log10(value)) - 1.0f);
    const float m = value / decade;

    float entry = 0.0f;
    if (round_down) {
        // The test is strict, so a value equal to an entry drops to the one before it, and the
        // result is 0 when no entry lies below.
        for (int i = 0; i < count && mantissas[i] < m; ++i) entry = mantissas[i];
    } else {
        // The last entry stands when none is large enough.
        entry = mantissas[count - 1];
        for (int i = 0; i < count; ++i) {
            if (mantissas[i] >= m) {
                entry = mantissas[i];
                break;
            }
        }
    }
    const float result = decade * entry;
    return negative ? -result : result;
}

namespace {

struct axis_preset {
    float low;
    float high;
};

// The first range that holds the data wins, so narrower ranges must precede the wider ones around
// them: 121 to 124 gets 120 to 125, while 118 to 124 gets 115 to 125.
constexpr axis_preset axis_presets[] = {{59.0f, 61.0f}, {49.0f, 51.0f}, {120.0f, 125.0f}, {115.0f, 125.0f},
                                        {110.0f, 130.0f}};

// Dividing v by this gives a mantissa between 10 and 100. v must not be negative; a v of 0 gives
// 0, which auto_scale_axis replaces by 1.
float decade_below(float v) { return std::pow(10.0f, std::floor(std::log10(v)) - 1.0f); }

}  // namespace

float auto_scale_axis(float* high, float* low, uint16_t divisions, int16_t no_presets) {
    // The ends may be passed in either order; they are written back with the larger one in high.
    float hi = *high > *low ? *high : *low;
    float lo = *high > *low ? *low : *high;
    const bool presets = no_presets == 0;

    float new_high = hi;
    float new_low = lo;
    bool preset_found = false;
    if (presets) {
        for (const axis_preset& p : axis_presets) {
            if (p.low <= lo && hi <= p.high) {
                new_low = p.low;
                new_high = p.high;
                preset_found = true;
                break;
            }
        }
    }

    bool hi_negative = false;
    bool lo_negative = false;
    if (!preset_found) {
        // From here hi and lo are magnitudes and the signs live in the two flags until the end.
        hi_negative = hi < 0.0f;
        lo_negative = lo < 0.0f;
        hi = std::fabs(hi);
        lo = std::fabs(lo);

        bool symmetric = false;
        // Ends on both sides of zero that differ by less than about a fifth get equal magnitudes,
        // set by the larger. 90 and -100 become 110 and -110.
        if (lo_negative && !hi_negative && lo > 0.0f) {
            const float r = hi / lo;
            if (r > 0.8f && r < 1.0f) hi = lo;
            if ((r > 0.8f && r < 1.0f) || (r > 1.0f && r < 1.2f)) symmetric = true;
        }
        // For all-negative data the low end has the larger magnitude, so the two are swapped to
        // keep hi the larger; the last step swaps them back.
        if (lo_negative && hi_negative) {
            const float t = hi;
            hi = lo;
            lo = t;
        }
        // When both ends have the same sign and the smaller is under a tenth of the larger, the
        // axis starts from zero.
        if (lo_negative == hi_negative && lo < 0.1f * hi) lo = 0.0f;

        float decade = decade_below(hi);
        if (!symmetric) {
            const float lo_decade = lo == 0.0f ? 0.0f : decade_below(lo);
            // Both ends are measured in the larger decade, so they round to the same unit: 3 and
            // -250 use 10 and become 10 and -260.
            if (lo_decade > decade) decade = lo_decade;
        }
        // Both ends at zero leave no decade to measure by.
        if (!(decade > 0.0f) || !std::isfinite(decade)) decade = 1.0f;

        // With presets allowed, mantissas are whole numbers; otherwise they keep one decimal. The
        // margin moves an end that is already round one unit outwards, so data do not lie on the
        // border: 23 to 78 becomes 22 to 79, or 22.9 to 78.1 without presets.
        const float scale = presets ? 1.0f : 10.0f;
        const float margin = presets ? 0.1f : 0.01f;
        float high_mantissa = std::ceil((hi / decade) * scale + margin) / scale;
        if (presets && high_mantissa > 90.0f && high_mantissa < 100.0f) high_mantissa = 100.0f;
        new_high = decade * high_mantissa;

        if (symmetric) {
            new_low = new_high;
        } else {
            const bool crosses_zero = lo_negative && !hi_negative;
            float low_mantissa;
            if (!crosses_zero) {
                low_mantissa = std::floor((lo / decade) * scale - margin);
                // The margin would take a low end of 0 to -1, so it is held at 0 for data that are
                // not negative.
                if (!lo_negative && low_mantissa < 0.0f) low_mantissa = 0.0f;
            } else {
                // Below zero, outwards means a larger magnitude, so this end is rounded up like
                // the high one.
                low_mantissa = std::ceil((lo / decade) * scale + margin);
            }
            low_mantissa /= scale;
            if (presets && low_mantissa > 90.0f && low_mantissa < 100.0f && new_high != 1.0f / decade) {
                low_mantissa = 100.0f;
            }
            new_low = decade * low_mantissa;
        }

        // Puts the signs back. Data from -80 to -30 arrive here as 81 and 29 and leave as -81 to
        // -29.
        if (hi_negative && lo_negative) {
            const float t = new_high;
            new_high = -new_low;
            new_low = -t;
        } else if (lo_negative) {
            new_low = -new_low;
        }
    }

    *high = new_high;
    *low = new_low;
    // divisions must not be 0, or the step is not finite.
    return (new_high - new_low) / static_cast<float>(divisions);
}

void time_axis_division(uint32_t span_seconds, uint16_t* unit, uint32_t* division, uint16_t* label_step) {
    struct row {
        uint32_t above;
        uint16_t unit;
        uint32_t division;
        uint16_t label_step;
    };
    // The rows run from long spans to short ones and the first threshold exceeded decides, so
    // their order matters. division is in seconds and label_step in the chosen unit: a span of
    // 3600 passes 1800 and gives 600-second divisions labelled every 10 minutes. A span of 20 or
    // less falls through to single seconds.
    static const row rows[] = {
        {172800, time_unit_hours, 86400, 24}, {57600, time_unit_hours, 28800, 8},
        {7200, time_unit_hours, 3600, 1},     {1800, time_unit_minutes, 600, 10},
        {600, time_unit_minutes, 300, 5},     {120, time_unit_minutes, 60, 1},
        {20, time_unit_seconds, 10, 10},
    };
    for (const row& r : rows) {
        if (span_seconds > r.above) {
            *unit = r.unit;
            *division = r.division;
            *label_step = r.label_step;
            return;
        }
    }
    *unit = time_unit_seconds;
    *division = 1;
    *label_step = 1;
}

void value_axis_step(uint32_t value, uint16_t* scale_code, uint32_t* step, uint32_t* label_step) {
    // Each row is a threshold and its step, in descending order; the first threshold strictly
    // below the value is taken. A value of 2000 stays in units and gets a step of 500.
    static const uint16_t table[10][2] = {{1000, 500}, {500, 200}, {200, 100}, {100, 50}, {50, 20},
                                          {20, 10},    {10, 5},    {5, 2},     {2, 1},    {0, 1}};
    uint16_t code = value_scale_units;
    if (value > 2000) {
        code = value_scale_thousands;
        // The remainder is dropped and the table is searched in thousands: 45000 becomes 45, which
        // takes step 10, returned as a step of 10000 with a label step of 10.
        value /= 1000;
    }
    // No row lies below a value of 0; a step of 1 keeps grids finite.
    uint32_t row_step = 1;
    for (const auto& row : table) {
        if (row[0] < value) {
            row_step = row[1];
            break;
        }
    }
    *scale_code = code;
    if (code == value_scale_thousands) {
        *step = row_step * 1000;
        *label_step = row_step;
    } else {
        *step = row_step;
        *label_step = row_step;
    }
}
