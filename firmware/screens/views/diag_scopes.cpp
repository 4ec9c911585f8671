/*
 * Runs two interactive plots, one of flicker series and one of captured waveform samples. Both
 * first wait until data has been handed out or Exit is pressed, then loop: redraw, wait for a key
 * or new data, act on it. The plot functions find the value range of the selected channels, set
 * the viewport in the caller's context and draw through it; the zoom picker then works with that
 * same context, so a plot must come before the picker. Zoom ranges live in a small table indexed
 * by level, which the picker moves through and the helper functions keep filled.
 */
#include "screens/views/diag_scopes.h"

#include <algorithm>
#include <cmath>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/maths.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/viewport.h"
#include "events/capture.h"
#include "measure/flicker.h"
#include "screens/views/channel_dialogs.h"
#include "screens/views/view_common.h"
#include "screens/views/zoom_picker.h"

namespace {

constexpr uint32_t plot_left = 79;
constexpr uint32_t plot_bottom = 39;
constexpr uint32_t plot_right = 319;
constexpr uint32_t plot_top = 239;
constexpr uint16_t flicker_phases = 3;
// Only the series of phases A to C exist; the channel dialog's group keys
// may set phase D's bits as well.
constexpr uint16_t flicker_bits = 0x3F;

const float full_scale_steps[4] = {10, 20, 50, 100};

// The left panel is painted with the clip window open to the whole screen; the clip is then
// narrowed to the plot area and left so, which keeps the traces drawn afterwards on this context
// out of the panel.
void draw_frame(draw_context_type* c, bool centre_line) {
    set_clip_window(0, 0, lcd_width - 1, lcd_height - 1, c);
    set_draw_color(color_light_grey, c);
    draw_round_box(0, plot_bottom, 73, plot_top, 1, c);
    set_clip_window(plot_left, plot_bottom, plot_right, plot_top, c);
    // The plot is 200 pixels high and 240 wide, so steps of 25 and 30 give eight divisions both
    // ways; the per-division figures of the fast scope rely on the eight rows.
    draw_hgrid(plot_bottom, plot_top, plot_left, plot_right, 25, line_sparse_dotted, c);
    draw_vgrid(plot_left, plot_right, plot_bottom, plot_top, 30, line_sparse_dotted, c);
    set_draw_color(color_ink, c);
    draw_line(plot_left, plot_bottom, plot_left, plot_top, line_solid, c);
    draw_line(plot_left, plot_bottom, plot_right, plot_bottom, line_solid, c);
    if (centre_line) draw_line(plot_left, 139, plot_right, 139, line_sparse_dotted, c);
}

}  // namespace

// The sign decides whether a tenth is added or taken off, so the limit moves outwards: -20 to -10
// becomes -22 to -9, where a plain factor of 1.1 on the top would give -11 and cut the curve.
void flicker_axis_range(float low, float high, float* bottom, float* top) {
    *top = high >= 0.0f ? high * 1.1f : high * 0.9f;
    *bottom = low >= 0.0f ? low * 0.9f : low * 1.1f;
    // A flat zero series gives 0 for both limits and ends as -1 to 1. A flat series at 5 already
    // spans 4.5 to 5.5 and is left alone.
    if (!(*top > *bottom)) {
        *top += 1.0f;
        *bottom -= 1.0f;
    }
}

namespace {

// The graph holds one series after another, stride values apart, so phase p's point i is graph[p *
// stride + i]. Both bits of a phase lead to the same series, and end is exclusive.
void flicker_plot(const float* graph, uint16_t stride, uint16_t mask, uint32_t start, uint32_t end,
                  draw_context_type* c) {
    draw_frame(c, false);
    float high = -1e30f;
    float low = 1e30f;
    const uint16_t n = static_cast<uint16_t>(end > start ? end - start : 0);
    for (uint16_t b = 0; b < 6; ++b) {
        if (((mask >> b) & 1u) == 0 || n == 0) continue;
        float mx = 0.0f;
        float mn = 0.0f;
        min_max_float(graph + (b / 2) * stride + start, n, &mx, &mn);
        high = std::max(high, mx);
        low = std::min(low, mn);
    }
    if (!(high >= low)) high = low = 0.0f;
    float top = 0.0f, bottom = 0.0f;
    flicker_axis_range(low, high, &bottom, &top);
    set_vp_window(bottom, top, start, end, c);
    for (uint16_t b = 0; b < 6; ++b) {
        if (((mask >> b) & 1u) == 0) continue;
        // Bit b is phase b / 2 (a current bit plots its phase's series in
        // the current's colour).
        set_channel_color(static_cast<uint16_t>(b / 2 + 4 * (b & 1)), c);
        const float* series = graph + (b / 2) * stride;
        for (uint32_t i = start; i < end; ++i) plot_vp_point(i, series[i], line_solid, c);
        vp_pen_up(c);
    }
    // The caller's context is still clipped to the plot, so the legend to its left goes through a
    // context of its own.
    draw_context_type t;
    init_draw_context(context_display, &t);
    set_font(font_bold, &t);
    for (uint16_t b = 0; b < 6; ++b) {
        if (((mask >> b) & 1u) == 0) continue;
        const uint32_t p = b / 2;
        const uint32_t y = 221 - 40 * p;
        set_draw_color(color_ink, &t);
        draw_string_at(18, y, "V", &t);
        view_legend_square(61, y + 1, 67, y + 7, static_cast<uint16_t>(b / 2 + 4 * (b & 1)), &t);
        set_draw_color(color_ink, &t);
        set_font(font_large, &t);
        draw_char_at(3, y - 9, static_cast<uint16_t>('A' + p), &t);
        set_font(font_bold, &t);
    }
    close_draw_context(&t);
}

// samples points to a buffer this struct does not own. length is the distance from one channel's
// samples to the next, count the number captured, and a raw sample becomes a value as (sample -
// offset) * scale.
struct fast_capture {
    const int16_t* samples = nullptr;
    float scales[capture_channels] = {};
    int16_t offsets[capture_channels] = {};
    uint16_t count = 0;
    uint16_t length = 0;
};

// Works in two passes over the channels: the first finds the extremes, the second draws, because
// all voltages share one scale and all currents another, and neither is known until every selected
// channel has been measured.
void fast_plot(const fast_capture& cap, uint16_t mask, bool points, uint32_t start, uint32_t end,
               draw_context_type* c) {
    draw_frame(c, true);
    const uint32_t stride = cap.length ? cap.length : scope_capture_samples;
    // Both ends are held to one channel's length, so a range kept from a longer capture cannot
    // read into the next channel, nor the unsigned difference wrap.
    if (end > stride) end = stride;
    if (start > end) start = end;
    const uint16_t n = static_cast<uint16_t>(end - start);
    float high[2] = {-1e30f, -1e30f};
    float low[2] = {1e30f, 1e30f};
    bool any[2] = {false, false};
    float value[capture_channels] = {};
    for (uint16_t ch = 0; ch < capture_channels; ++ch) {
        if (((mask >> ch) & 1u) == 0 || n == 0) continue;
        int16_t smax = 0;
        int16_t smin = 0;
        min_max_short(cap.samples + ch * stride + start, n, &smax, &smin);
        const float a = static_cast<float>(smax - cap.offsets[ch]) * cap.scales[ch];
        const float b = static_cast<float>(smin - cap.offsets[ch]) * cap.scales[ch];
        // A negative scale turns the extremes round. With raw 300 and -100, offset 100 and scale
        // -0.5 the results are -100 and 100, so they are sorted again before use.
        const float hi = std::max(a, b);
        const float lo = std::min(a, b);
        value[ch] = hi - lo;
        const int kind = ch & 1;
        high[kind] = std::max(high[kind], hi);
        low[kind] = std::min(low[kind], lo);
        any[kind] = true;
    }
    float full[2] = {0.0f, 0.0f};
    for (int kind = 0; kind < 2; ++kind) {
        if (!any[kind]) continue;
        const float f = std::max(std::fabs(high[kind]), std::fabs(low[kind]));
        full[kind] = f > 0.0f ? round_to_nice_value(full_scale_steps, 4, f, 0) : 0.0f;
    }
    for (uint16_t ch = 0; ch < capture_channels; ++ch) {
        if (((mask >> ch) & 1u) == 0) continue;
        const int kind = ch & 1;
        set_vp_window(-full[kind], full[kind], start, end, c);
        set_channel_color(static_cast<uint16_t>(ch / 2 + 4 * kind), c);
        const int16_t* s = cap.samples + ch * stride;
        for (uint32_t i = start; i < end; ++i) {
            const float v = static_cast<float>(s[i] - cap.offsets[ch]) * cap.scales[ch];
            if (points) {
                plot_vp_x_marker(i, v, c);
            } else {
                plot_vp_point(i, v, line_solid, c);
            }
        }
        vp_pen_up(c);
    }
    // Leave the viewport on the plot's sample range for the picker.
    set_vp_window(-full[0], full[0], start, end, c);
    draw_context_type t;
    init_draw_context(context_display, &t);
    set_font(font_bold, &t);
    set_draw_color(color_ink, &t);
    if (any[0]) {
        move_text_cursor(79, 26, &t);
        // The height covers twice full scale in eight rows: a full scale of 100 gives 25 per
        // division.
        fmt_value_4g(2.0f * full[0] / 8.0f, &t);
        draw_string("V/div", &t);
    }
    if (any[1]) {
        move_text_cursor(247, 26, &t);
        fmt_value_4g(2.0f * full[1] / 8.0f, &t);
        draw_string("A/div", &t);
    }
    move_text_cursor(3, 69, &t);
    draw_string("Values are\nMax-Min", &t);
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t y = 221 - 40 * k;
        set_font(font_bold, &t);
        if ((mask >> (2 * k)) & 1u) {
            set_draw_color(color_ink, &t);
            move_text_cursor(18, y, &t);
            fmt_value_small(value[2 * k], &t);
            draw_string("V", &t);
            view_legend_square(61, y + 1, 67, y + 7, static_cast<uint16_t>(k), &t);
        }
        if (((mask >> (2 * k + 1)) & 1u) && setup_block.currents_enabled) {
            set_draw_color(color_ink, &t);
            move_text_cursor(18, y - 10, &t);
            fmt_value_small(value[2 * k + 1], &t);
            draw_string("A", &t);
            view_legend_square(61, y - 9, 67, y - 3, static_cast<uint16_t>(k + 4), &t);
        }
        set_draw_color(color_ink, &t);
        set_font(font_large, &t);
        draw_char_at(3, y - 9, static_cast<uint16_t>('A' + k), &t);
    }
    close_draw_context(&t);
}

}  // namespace

void scope_zoom_reset(scope_zoom_ranges* z, uint32_t first, uint32_t end) {
    z->level = 0;
    z->start[0] = first;
    z->end[0] = end;
}

// The picker has already changed the level through its pointer, so this only fills the entry that
// level points to. Entry 15 is the last: a zoom beyond it overwrites that entry, and stepping back
// then goes to level 14.
void scope_zoom_after_picker(scope_zoom_ranges* z, uint8_t key, uint32_t start, uint32_t end) {
    constexpr uint16_t deepest = 15;
    if (key == 1) {
        if (z->level > deepest) z->level = deepest;
        // An empty pick is widened to one sample, since 200 to 200 would leave nothing to plot: it
        // becomes 200 to 201.
        if (end <= start) end = start + 1;
        z->start[z->level] = start;
        z->end[z->level] = end;
    }
    // Key 2: the level is already one lower; its range stands in the table.
}

uint8_t flicker_scope_screen() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_context_type* c = &context;
    uint16_t mask = 0x15;
    const float* graph = nullptr;
    uint16_t points = 0;
    uint16_t stride = 1920;
    clear_touch_zones();
    clear_display(c);
    draw_softkeys(lang(keys_exit));
    update_display(c);
    // Nothing is plotted before a graph was handed out.
    for (;;) {
        const uint16_t key = wait_flicker_graph(&graph, &points, &stride);
        if (key == 0 && graph != nullptr) break;
        if (key == 6) {
            close_draw_context(c);
            return 6;
        }
    }
    if (points > stride) points = stride;
    scope_zoom_ranges zoom{};
    scope_zoom_reset(&zoom, 0, points);
    bool redraw = true;
    for (;;) {
        if (redraw) {
            redraw = false;
            clear_display(c);
            clear_touch_zones();
            draw_softkeys(lang(view_key_chan));
            draw_softkeys("2=Zoom");
            draw_softkeys(lang(keys_exit));
            flicker_plot(graph, stride, mask & flicker_bits, zoom.start[zoom.level], zoom.end[zoom.level], c);
            // The plot reads straight from the handed-out buffer, so the release waits until it is
            // drawn.
            release_flicker_graph();
            update_display(c);
        }
        const uint16_t key = wait_flicker_graph(&graph, &points, &stride);
        redraw = true;
        if (key == 1) {
            mask = select_channels_vi(mask, 0x15, 0);
        } else if (key == 2) {
            // s and e are copies: the range of the present level must stay in the table for
            // zooming out later.
            uint32_t s = zoom.start[zoom.level];
            uint32_t e = zoom.end[zoom.level];
            const uint8_t k = zoom_range_picker(c, &s, &e, &zoom.level);
            scope_zoom_after_picker(&zoom, k, s, e);
        } else if (key == 6) {
            break;
        }
    }
    close_draw_context(c);
    return 6;
}

uint8_t fast_scope_screen() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_context_type* c = &context;
    start_scope_capture();
    uint16_t mask = 255;
    bool points = false;
    clear_touch_zones();
    clear_display(c);
    draw_softkeys(lang(keys_exit));
    show_message("Waiting for trigger.");
    fast_capture cap;
    for (;;) {
        const uint8_t key = wait_captured_waveform(&cap.samples, cap.scales, cap.offsets, &cap.count, &cap.length);
        if (key == 0 && cap.samples != nullptr) break;
        if (key == 6) {
            close_message();
            close_draw_context(c);
            return 6;
        }
    }
    close_message();
    // Captures by reference, so a call sees the latest capture: the smaller of samples taken and
    // room per channel, 2000 of 2048 or 2048 of 3000.
    auto captured = [&]() -> uint32_t {
        const uint32_t limit = cap.length ? cap.length : scope_capture_samples;
        return std::min<uint32_t>(cap.count, limit);
    };
    scope_zoom_ranges zoom{};
    scope_zoom_reset(&zoom, 0, captured());
    bool redraw = true;
    for (;;) {
        if (redraw) {
            redraw = false;
            clear_display(c);
            clear_touch_zones();
            draw_softkeys(lang(view_key_chan));
            draw_softkeys("2=Zoom,4=Detail");
            draw_softkeys(points ? "3=Smooth" : "3=Points");
            draw_softkeys(lang(keys_exit));
            fast_plot(cap, mask, points, zoom.start[zoom.level], zoom.end[zoom.level], c);
            update_display(c);
        }
        const uint8_t key = wait_captured_waveform(&cap.samples, cap.scales, cap.offsets, &cap.count, &cap.length);
        // Unzoomed, the range follows the length of the newest capture; a zoomed range is kept.
        // This must come before the keys, because the picker starts from the range stored here.
        if (zoom.level == 0) scope_zoom_reset(&zoom, 0, captured());
        redraw = true;
        if (key == 1) {
            mask = select_channels_vi(mask, 255, 1);
        } else if (key == 2) {
            uint32_t s = zoom.start[zoom.level];
            uint32_t e = zoom.end[zoom.level];
            const uint8_t k = zoom_range_picker(c, &s, &e, &zoom.level);
            scope_zoom_after_picker(&zoom, k, s, e);
        } else if (key == 3) {
            points = !points;
        } else if (key == 4) {
            capture_debug_screen();
        } else if (key == 6) {
            break;
        }
    }
    close_draw_context(c);
    return 6;
}
