/*
 * Draws up to eight channels as live traces over one cycle, with a scale per division, two
 * frequency readings and an RMS column, and answers the keys around them. scope_screen holds the
 * channel mask and decides when to draw; draw_scope_plot finds one scale for the voltages and one
 * for the currents, then plots and labels. Even channel numbers are voltages and odd ones
 * currents, so channel / 2 is the phase. The measured values come from the shared
 * realtime_wave_record, while setup_block decides whether the currents and the snapshot key
 * appear.
 */
#include <cmath>
#include <cstdint>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/maths.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/viewport.h"
#include "measure/half_cycle_service.h"
#include "screens/setup/input_range.h"
#include "screens/views/channel_dialogs.h"
#include "screens/views/view_common.h"
#include "screens/views/view_screens.h"

namespace {

const lang_text key_snapshot = {{"4=Snpsht"}};
const lang_text key_check_range = {{"5=CkRng"}};
const lang_text text_frequency = {{"Frequency"}};

const float full_scale_steps[4] = {10, 20, 50, 100};

// The plot measures 240 by 200 pixels, with y counting upwards, so the bottom is the smaller
// number.
constexpr uint32_t plot_left = 79;
constexpr uint32_t plot_bottom = 39;
constexpr uint32_t plot_right = 319;
constexpr uint32_t plot_top = 239;

// A count of 0 or above 256 falls back to 256, while 32 stays 32. The result bounds each channel's
// extreme search, its plot loop and the time axis.
uint32_t valid_samples() {
    uint32_t n = run_state.samples_per_cycle;
    if (n == 0 || n > 256) n = 256;
    return n;
}

// Leaves the clip window on the plot area for the traces that follow; draw_scope_plot must open it
// again before it writes text outside the plot.
void draw_scope_frame(draw_context_type* c) {
    set_draw_color(color_light_grey, c);
    draw_round_box(0, plot_bottom, 73, plot_top, 1, c);
    set_clip_window(plot_left, plot_bottom, plot_right, plot_top, c);
    draw_hgrid(plot_bottom, plot_top, plot_left, plot_right, 25, line_sparse_dotted, c);
    draw_vgrid(plot_left, plot_right, plot_bottom, plot_top, 30, line_sparse_dotted, c);
    set_draw_color(color_ink, c);
    draw_line(plot_left, plot_bottom, plot_left, plot_top, line_solid, c);
    draw_line(plot_left, plot_bottom, plot_right, plot_bottom, line_solid, c);
    // Row 139 is halfway between 39 and 239, where zero lies because the scale is symmetrical.
    draw_line(plot_left, 139, plot_right, 139, line_sparse_dotted, c);
}

// Goes over the selected channels twice: no trace can be placed until the largest swing among all
// channels of its kind is known.
void draw_scope_plot(uint16_t mask, draw_context_type* c) {
    const realtime_wave_record_type& w = realtime_wave_record;
    const uint32_t n = valid_samples();
    draw_scope_frame(c);
    float high[2] = {-1e30f, -1e30f};
    float low[2] = {1e30f, 1e30f};
    bool any[2] = {false, false};
    for (uint32_t ch = 0; ch < 8; ++ch) {
        if (!((mask >> ch) & 1)) continue;
        const uint32_t kind = ch & 1;
        int16_t smax = 0;
        int16_t smin = 0;
        min_max_short(w.samples[ch], static_cast<uint16_t>(n), &smax, &smin);
        const int32_t minimum_full = kind ? 1024 : 256;
        int32_t vmax = smax;
        int32_t vmin = smin;
        // Small swings are widened so that a few counts do not fill the plot: on a voltage, 40 and
        // -35 counts become 256 and -256. A side at 0 is left at 0.
        if (vmax > 0 && vmax < minimum_full) vmax = minimum_full;
        if (vmin < 0 && vmin > -minimum_full) vmin = -minimum_full;
        const float fmax = static_cast<float>(vmax) * w.gains[ch];
        const float fmin = static_cast<float>(vmin) * w.gains[ch];
        if (fmax > high[kind]) high[kind] = fmax;
        if (fmin < low[kind]) low[kind] = fmin;
        any[kind] = true;
    }
    float full[2] = {0, 0};
    for (uint32_t kind = 0; kind < 2; ++kind) {
        if (!any[kind]) continue;
        // The larger side sets the scale for both, which keeps zero in the middle: 180 and -150
        // give 180 before rounding.
        float f = std::fmax(high[kind], -low[kind]);
        full[kind] = round_to_nice_value(full_scale_steps, 4, f, 0);
    }
    for (uint32_t ch = 0; ch < 8; ++ch) {
        if (!((mask >> ch) & 1)) continue;
        const uint32_t kind = ch & 1;
        set_vp_window(-full[kind], full[kind], 0, n, c);
        // Colours count the four voltages first and then the four currents, so channel 3 takes 1 +
        // 4 = 5.
        set_channel_color(static_cast<uint16_t>(ch / 2 + 4 * kind), c);
        for (uint32_t i = 0; i < n; ++i)
            plot_vp_point(i, static_cast<float>(w.samples[ch][i]) * w.gains[ch], line_solid, c);
        // Ends this trace, so that the next channel's first point is not joined to it.
        vp_pen_up(c);
    }
    set_clip_window(0, 0, lcd_width - 1, lcd_height - 1, c);
    set_draw_color(color_ink, c);
    set_font(font_bold, c);
    if (any[0]) {
        move_text_cursor(79, 26, c);
        fmt_value_4g(full[0] / 4, c);
        draw_string("V", c);
        draw_string(lang(view_text_per_div), c);
    }
    if (any[1]) {
        move_text_cursor(241, 26, c);
        fmt_value_4g(full[1] / 4, c);
        draw_string("A", c);
        draw_string(lang(view_text_per_div), c);
    }
    // Frequency.
    move_text_cursor(3, 69, c);
    draw_string(lang(text_frequency), c);
    set_font(font_regular, c);
    move_text_cursor(3, 59, c);
    fmt_value_small(w.frequency, c);
    draw_string("Hz.", c);
    move_text_cursor(3, 49, c);
    fmt_value_small(w.timing_frequency, c);
    draw_string("Hz.", c);
    // RMS column; a doubtful frequency greys every value.
    const float ratio = w.timing_frequency / w.frequency;
    // 61 Hz against 60 Hz passes and 64 against 60 does not. A frequency of 0 makes the ratio
    // infinite or not a number, which fails as well.
    const bool in_range = ratio >= 0.95f && ratio <= 1.05f;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t y = 221 - 40 * k;
        set_font(font_bold, c);
        set_draw_color(in_range ? color_ink : color_grey, c);
        move_text_cursor(12, y, c);
        fmt_value_signed_small(w.rms[k], c);
        draw_string_at(52, y, "V", c);
        view_legend_square(61, y + 1, 67, y + 7, static_cast<uint16_t>(k), c);
        if (setup_block.currents_enabled) {
            set_draw_color(in_range ? color_ink : color_grey, c);
            move_text_cursor(12, y - 10, c);
            fmt_value_signed_small(w.rms[k + 4], c);
            draw_string_at(52, y - 10, "A", c);
            view_legend_square(61, y - 9, 67, y - 3, static_cast<uint16_t>(k + 4), c);
        }
        // The phase letter stays in ink even when its values are grey.
        set_draw_color(color_ink, c);
        set_font(font_large, c);
        draw_char_at(3, y - 9, static_cast<uint16_t>('A' + k), c);
    }
}

}  // namespace

// Key 1 changes a local copy of the mask, which reaches the caller when key 6 leaves the screen.
uint8_t scope_screen(uint16_t* scope_channel_mask, int) {
    uint16_t mask = *scope_channel_mask;
    // 0x55 keeps bits 0, 2, 4 and 6, the voltages. The reduced mask is also what the caller gets
    // back.
    if (setup_block.currents_enabled == 0) mask &= 0x55;
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_context_type* c = &context;
    uint16_t countdown = 5;
    bool redraw = false;
    for (;;) {
        // Once a redraw is armed, the fifth pass draws and disarms it; passes caused by other keys
        // count down too.
        if (redraw && --countdown == 0) {
            countdown = 5;
            redraw = false;
            clear_touch_zones();
            clear_display(c);
            draw_softkeys(lang(view_key_chan));
            if (setup_block.monitoring_on) draw_softkeys(lang(key_snapshot));
            draw_softkeys(lang(key_check_range));
            draw_softkeys(lang(keys_exit));
            draw_scope_plot(mask, c);
        }
        update_display(c);
        const uint8_t key = wait_key_or_waveform();
        switch (key) {
        case 1:
            mask = select_channels_vi(mask, 255, setup_block.currents_enabled);
            break;
        case 2: break;
        case 4:
            if (setup_block.monitoring_on) request_snapshot();
            break;
        case 5:
            input_range_dialog();
            break;
        case 6:
            *scope_channel_mask = mask;
            return 6;
        default: redraw = true; break;
        }
    }
}
