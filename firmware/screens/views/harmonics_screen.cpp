/*
 * Draws harmonics as bar graphs for one phase at a time: the volts or amps spectrum, the same
 * values grouped per order, or signed power per order. harmonics_screen owns the state (phase,
 * quantity, option bits, bin range and a stack of zoom ranges) and in a loop waits for a measured
 * block or a key, draws, then acts on the key, so a key's effect shows on the next pass. The draw
 * functions take a range of bins 5 Hz apart and derive their own scale, bar width and labels from
 * it. They share the plot frame and rely on the clip window being the plot during viewport
 * conversions and the whole screen otherwise.
 */
#include "screens/views/harmonics_screen.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/viewport.h"
#include "display/widgets.h"
#include "measure/harmonic_handover.h"
#include "measure/harmonics.h"
#include "screens/views/harmonic_lists.h"
#include "screens/views/view_common.h"
#include "screens/views/view_screens.h"
#include "screens/views/zoom_picker.h"

namespace {

const lang_text key_param = {{"2=Param"}};
const lang_text key_detail = {{"3=Detail"}};
const lang_text key_options = {{"4=Options"}};
const lang_text key_list = {{"5=List"}};
const lang_text text_show = {{"Show harmonics ..."}};
const lang_text text_only = {{"only"}};
const lang_text text_inter = {{"and interharmonics"}};
const lang_text text_grouped = {{"calculated including\nadjacent interharmonics"}};
const lang_text text_harm_num = {{"Harm Num"}};
const lang_text text_percent = {{"Percent"}};
const lang_text text_engineering = {{"Engineering"}};
const lang_text text_scale_fund = {{"Scale to Fund"}};
const lang_text text_graph_units = {{"Graph Units:"}};
// Indexed by the lowest bit of quantity; the third quantity, watts, has its own drawing function
// and its own text.
const lang_text quantity_names[2] = {{{"Volts"}}, {{"Amps"}}};
const lang_text text_watts = {{"Watts "}};
const lang_text text_inadequate = {{" - Inadequate Signal"}};

// The steps harmonic_scale_top hands to round_to_nice_value, covering one decade.
const float top_steps[4] = {10, 20, 50, 100};

// Pixel frame of the plot, with rows counted upwards. Other functions hold numbers derived from
// it: bar_width uses the width 314 - 28 = 286, and the signed axis uses the middle row (38 + 222)
// / 2 = 130 and the half height 92. Moving an edge means changing those too.
constexpr uint32_t plot_left = 28;
constexpr uint32_t plot_bottom = 38;
constexpr uint32_t plot_right = 314;
constexpr uint32_t plot_top = 222;

// Counts watts redraws; its lowest bit makes the inadequate-signal text blink. The wrap from 65535
// to 0 keeps the alternation intact.
uint16_t redraw_counter = 0;

// Bins per harmonic order: order h sits at bin h * cycles(). A window length of zero falls back to
// 12, which also keeps the divisions by this value in the callers from dividing by zero.
uint32_t cycles() {
    const uint32_t n = setup_block.window_cycles;
    return n ? n : 12;
}

// Squared and still in raw bin units. Callers compare or sum squares and take the root and the
// scale factor afterwards.
float magnitude2(const harmonic_channel_block_type& b, uint32_t bin) {
    const float re = b.re[bin];
    const float im = b.im[bin];
    return re * re + im * im;
}

// The clip window is widened to the whole screen first, since plot_pixel and the viewport setup
// narrow it to the plot.
void draw_frame(draw_context_type* c) {
    set_clip_window(0, 0, lcd_width - 1, lcd_height - 1, c);
    set_draw_color(color_light_grey, c);
    draw_hgrid(plot_bottom, plot_top, plot_left, plot_right, 18, line_dotted, c);
    draw_line(plot_left, plot_bottom, plot_left, plot_top, line_solid, c);
    draw_line(plot_left, plot_bottom, plot_right, plot_bottom, line_solid, c);
    set_draw_color(color_ink, c);
}

// Bar width for n bars across the 286 columns, at least 1. For 50 bars: (286 - 50 - 1) / 50 = 4,
// less 1 is 3. The arithmetic is signed because n may exceed 286: for 600 bars it gives -1, which
// becomes 1, where unsigned arithmetic would wrap to a huge width.
uint32_t bar_width(uint32_t n) {
    if (n == 0) return 1;
    const int32_t w = (286 - static_cast<int32_t>(n) - 1) / static_cast<int32_t>(n) - 1;
    return w < 1 ? 1 : static_cast<uint32_t>(w);
}

// A bar from row `from` to the value's row in column px; rows clipped to
// the window by the caller's limits.
void draw_bar(int32_t px, uint32_t width, int32_t from, int32_t to, draw_context_type* c) {
    // A column left of the axis drops the whole bar, while a bar running past the right edge is
    // merely shortened.
    if (px < static_cast<int32_t>(plot_left)) return;
    const int32_t lo = from < to ? from : to;
    const int32_t hi = from < to ? to : from;
    uint32_t x2 = static_cast<uint32_t>(px) + width;
    if (x2 > plot_right) x2 = plot_right;
    fill_rect(static_cast<uint32_t>(px), static_cast<uint32_t>(lo < 0 ? 0 : lo), x2, static_cast<uint32_t>(hi), c);
}

// Viewport conversions read the clip window: the plot's window is put in
// place for each of them and the whole screen afterwards.
void plot_pixel(uint32_t x, float y, int32_t* px, int32_t* py, int32_t overflow_row, draw_context_type* c) {
    // A nonzero result of the row conversion means the value has no row in the plot, so the
    // caller's overflow row is used instead. Both conversions must stay between the two window
    // changes.
    set_clip_window(plot_left, plot_bottom, plot_right, plot_top, c);
    convert_vp_x_pix(x, px, c);
    if (convert_vp_y_pix(y, py, c) != 0) *py = overflow_row;
    set_clip_window(0, 0, lcd_width - 1, lcd_height - 1, c);
}

// Memory of the label row during one graph. The start value of -1000 lets the first label pass the
// spacing test wherever it stands in the plot.
struct label_state {
    int32_t last = -1000;
    uint32_t width = 1;
};

// Labels a bar if labelled bars are wider than 16 pixels; otherwise only from column 28 on and at
// least 32 columns after the last label written. Thin bars at columns 28, 40 and 60 get labels at
// 28 and 60. It leaves the small font and the ink colour set, so the graph loops choose the bar
// colour anew for each bar.
void maybe_label(label_state* s, int32_t column, int32_t value, draw_context_type* c) {
    const bool room = s->width > 16 || (column >= 28 && column >= s->last + 32);
    if (!room) return;
    s->last = column;
    set_font(font_small, c);
    set_draw_color(color_ink, c);
    // A label near the right end moves left just enough to end on the screen.
    char text[16];
    fmt_to_buffer_bounded(text, sizeof text, "%d", static_cast<int>(value));
    uint32_t x = column >= 4 ? static_cast<uint32_t>(column - 4) : 0;
    if (x > rightmost_text_x(text, font_small)) x = rightmost_text_x(text, font_small);
    move_text_cursor(x, 29, c);
    draw_string(text, c);
}

// Names the unit of the column labels: plain hertz, or the nominal frequency by which the order
// number is to be multiplied.
void unit_label(bool watts, uint16_t options, draw_context_type* c) {
    set_font(font_small, c);
    set_draw_color(color_ink, c);
    move_text_cursor(282, 20, c);
    if (options & harm_hertz)
        draw_string("Hz", c);
    else if (watts)
        draw_printf(c, "x %.1fHz", static_cast<double>(setup_block.nominal_frequency));
    else
        draw_printf(c, "x %.1fHz", static_cast<double>(setup_block.nominal_frequency));
}

// Writes eleven values from 0 to top, and their negatives on a signed axis. The signed rows start
// from 130: for i = 3 the offset is 3 * 92 / 10 = 27, so the labels stand on rows 157 and 103. The
// zero of a signed axis is written twice on the same spot.
void value_labels(float top, uint16_t options, bool signed_axis, draw_context_type* c) {
    set_font(font_small, c);
    set_draw_color(color_ink, c);
    for (int32_t i = 0; i <= 10; ++i) {
        for (int32_t sign : {1, -1}) {
            if (sign < 0 && !signed_axis) continue;
            const uint32_t y = signed_axis ? static_cast<uint32_t>(130 + sign * i * 92 / 10)
                                           : static_cast<uint32_t>(38 + 18 * i);
            const float v = static_cast<float>(sign * i) * top / 10;
            move_text_cursor(0, y, c);
            if (options & harm_percent) {
                // Below a top of 10 the steps are fractions, for example 0.5 for a top of 5, so
                // whole numbers would repeat or mislead.
                if (top < 10)
                    draw_printf(c, "%.1f%%", static_cast<double>(v));
                else
                    draw_printf(c, "%.0f%%", static_cast<double>(v));
            } else {
                fmt_value_4g(v, c);
            }
        }
    }
}

void draw_title(uint16_t phase, uint16_t quantity, draw_context_type* c) {
    set_font(font_bold, c);
    // Volts take channel colours 0 to 3 and amps 4 to 7: phase 2 with amps uses colour 6 and the
    // letter C.
    set_channel_color(static_cast<uint16_t>(phase + 4 * quantity), c);
    move_text_cursor(0, 20, c);
    draw_char(static_cast<uint16_t>('A' + phase), c);
    draw_string(" ", c);
    draw_string(lang(quantity_names[quantity & 1]), c);
}

// Takes ratios in percent, with NaN for not available. Testing odd alone covers even as well,
// because callers derive both from the same missing-fundamental flag. The total is the root of the
// sum of squares, so 3% odd and 4% even give 5%; interharmonics do not enter it and appear
// separately as TID.
void draw_thd_line(float odd, float even, float inter, bool with_tid, uint32_t x, uint32_t y,
                   draw_context_type* c) {
    set_font(font_regular, c);
    set_draw_color(color_ink, c);
    set_tab_width(18, c);
    move_text_cursor(x, y, c);
    // Without a fundamental the ratios are not available.
    if (!std::isfinite(odd)) {
        draw_printf(c, "THD: Odd: \b---\b\t5Even: \b---\b\t9Total: \b---\b");
    } else {
        draw_printf(c, "THD: Odd: \b%.1f%%\b\t5Even: \b%.1f%%\b\t9Total: \b%.1f%%\b", static_cast<double>(odd),
                    static_cast<double>(even), static_cast<double>(std::sqrt(odd * odd + even * even)));
    }
    if (with_tid) {
        move_text_cursor(240, y, c);
        if (!std::isfinite(inter)) draw_printf(c, "TID: \b---\b");
        else draw_printf(c, "TID: \b%.1f%%\b", static_cast<double>(inter));
    }
}

// The upper end (exclusive) of the range the screen opens with, in bins.
uint32_t entry_high() {
    const float f = setup_block.nominal_frequency;
    // At 12 bins per order 768 bins are 64 orders; at 10 bins per order 600 bins are 60. The limit
    // to harmonic_bins keeps later reads inside the channel arrays.
    const uint32_t high = (f >= 55 && f <= 65) ? 768 : 600;
    return high < static_cast<uint32_t>(harmonic_bins) ? high : static_cast<uint32_t>(harmonic_bins);
}

// The sum is one of squares, the base a plain magnitude: a sum of 25 on a base of 50 gives 5 * 100
// / 50 = 10%. A base of zero gives 0 rather than a division by zero.
float percent_of(float sum, float base) { return base > 0 ? std::sqrt(sum) * 100.0f / base : 0.0f; }

// A ratio to a fundamental below the channel's floor: not available (NaN,
// which the THD line shows as "---").
float percent_or_none(float sum, float base, bool no_fundamental) {
    return no_fundamental ? std::nanf("") : percent_of(sum, base);
}

// The id is the key number that the options dialog's switch handles for this box.
void draw_checked(int32_t id, uint32_t x, uint32_t y, bool checked, const char* label, draw_context_type* c) {
    draw_check_box(id, x, y, 13, checked ? 1 : 0, 0, c);
    set_font(font_bold, c);
    set_draw_color(color_ink, c);
    move_text_cursor(x + 25, y + 2, c);
    draw_string(label, c);
}

}  // namespace

// A maximum of 37 gives 50, and 7200 would round to 10000 but is held at 5000. A maximum of zero
// skips the rounding and gives 0, or 1 in percent.
float harmonic_scale_top(float maximum, uint16_t options) {
    float top = maximum > 0 ? round_to_nice_value(top_steps, 4, maximum, 0) : 0;
    if (top > 5000) top = 5000;
    if ((options & harm_percent) && top < 1) top = 1;
    return top;
}

// Edits a copy of the options and redraws everything after each key, until OK (5) stores the copy
// or Cancel (6) drops it. The caller's word is therefore untouched unless the result is 5.
uint8_t harmonic_options_dialog(draw_context_type* c, uint16_t* options) {
    uint16_t w = *options;
    for (;;) {
        clear_touch_zones();
        set_draw_color(color_white, c);
        draw_round_box(30, 9, 290, 231, 1, c);
        set_draw_color(color_ink, c);
        draw_round_frame(30, 9, 290, 231, 2, 0, c);
        set_font(font_bold, c);
        // The 16-row Chinese glyphs stand two rows higher, clear of the first choice.
        draw_string_at(102, text_line_height(c) > 13 ? 215 : 213, lang(text_show), c);
        // Three exclusive choices kept in two bits: neither set means harmonics only. If both were
        // set, groups would win here as it does in the drawing; keys 8 to 10 leave at most one of
        // them set.
        const bool all = w & harm_all_bins;
        const bool groups = w & harm_groups;
        draw_checked(8, 59, 197, !all && !groups, lang(text_only), c);
        draw_checked(9, 59, 170, all && !groups, lang(text_inter), c);
        draw_checked(10, 59, 143, groups, lang(text_grouped), c);
        set_draw_color(color_dark_grey, c);
        draw_line(54, 125, 278, 125, line_solid, c);
        set_draw_color(color_ink, c);
        set_font(font_bold, c);
        draw_string_at(114, 109, lang(text_graph_units), c);
        draw_checked(13, 59, 85, w & harm_hertz, "Hz", c);
        draw_checked(14, 167, 85, !(w & harm_hertz), lang(text_harm_num), c);
        draw_checked(11, 59, 53, w & harm_percent, lang(text_percent), c);
        draw_checked(12, 167, 53, !(w & harm_percent), lang(text_engineering), c);
        draw_checked(15, 59, 21, w & harm_scale_to_fund, lang(text_scale_fund), c);
        draw_softkey_at(179, 14, lang(keys_ok));
        draw_softkey_at(232, 14, lang(keys_cancel));
        update_display(c);
        const uint8_t key = wait_for_key();
        switch (key) {
        case 5: *options = w; return 5;
        case 6: return 6;
        case 8: w &= static_cast<uint16_t>(~(harm_all_bins | harm_groups)); break;
        case 9: w = static_cast<uint16_t>((w | harm_all_bins) & ~harm_groups); break;
        case 10: w = static_cast<uint16_t>((w | harm_groups) & ~harm_all_bins); break;
        case 13: w |= harm_hertz; break;
        case 14: w &= static_cast<uint16_t>(~harm_hertz); break;
        case 11: w |= harm_percent; break;
        case 12: w &= static_cast<uint16_t>(~harm_percent); break;
        // The one independent box: it toggles, while the others select one choice of a set.
        case 15: w ^= harm_scale_to_fund; break;
        default: break;
        }
    }
}

// Draws bins low (inclusive) to high (exclusive) in two passes: the first finds the maximum for
// the scale, the second draws the bars and sums the squares for the distortion line.
void draw_harmonic_spectrum(uint16_t phase, uint16_t quantity, const harmonic_handover_type* block, uint32_t low,
                            uint32_t high, uint16_t options, draw_context_type* c) {
    const harmonic_channel_block_type& b = block->channel[2 * phase + (quantity & 1)];
    const uint32_t n_cycles = cycles();
    // Without interharmonics the loops jump from order to order, which lands on harmonics as long
    // as low is a multiple of n_cycles.
    const uint32_t step = (options & harm_all_bins) ? 1 : n_cycles;
    if (high > static_cast<uint32_t>(harmonic_bins)) high = harmonic_bins;
    draw_frame(c);
    const float fund = std::sqrt(magnitude2(b, n_cycles));
    // The floor test needs the square in the channel's real units, so the raw magnitude is scaled
    // before squaring.
    const float fund_units = fund * b.bin_scale;
    const bool no_fundamental =
        fundamental_below_floor(static_cast<uint16_t>(2 * phase + (quantity & 1)), fund_units * fund_units);
    float k = b.bin_scale;
    // In percent the factor maps the fundamental to 100: with a raw fundamental of 200 it is 0.5,
    // and a raw bin of 10 reads 5%. Without a usable fundamental it is 0, so no bar is drawn.
    if (options & harm_percent) k = fund > 0 && !no_fundamental ? 100.0f / fund : 0.0f;
    float maximum = 0;
    for (uint32_t bin = low; bin < high; bin += step) {
        // The fundamental usually dwarfs the rest, so it counts for the scale only on request;
        // otherwise its bar may run off the top.
        if (bin == n_cycles && !(options & harm_scale_to_fund)) continue;
        maximum = std::fmax(maximum, magnitude2(b, bin));
    }
    const float top = harmonic_scale_top(std::sqrt(maximum) * k, options);
    set_clip_window(plot_left, plot_bottom, plot_right, plot_top, c);
    // An empty range still gets a span of one bin, so the viewport never has zero width.
    set_vp_window(0, top, low, high > low ? high : low + 1, c);
    const uint32_t n = high > low ? (high - low) / step : 0;
    const uint32_t width = bar_width(n);
    label_state labels;
    // With all bins shown, labelled harmonics stand n_cycles bars apart, so that distance decides
    // whether each has room. With 12 cycles and 60 bins in view the bars are 2 wide and the labels
    // 24 apart, enough to label every harmonic.
    labels.width = (options & harm_all_bins) ? width * n_cycles : width;
    float odd = 0, even = 0, inter = 0;
    const float base = fund * k;
    set_clip_window(0, 0, lcd_width - 1, lcd_height - 1, c);
    for (uint32_t bin = low; bin < high && n > 0; bin += step) {
        const float value = std::sqrt(magnitude2(b, bin)) * k;
        const bool harmonic = bin % n_cycles == 0;
        if (harmonic) {
            set_channel_color(static_cast<uint16_t>(phase + 4 * quantity), c);
            // DC and the fundamental are left out of the distortion. With 12 cycles, bin 24 is
            // order 2 and adds to even, bin 36 is order 3 and adds to odd.
            if (bin > n_cycles) {
                if ((bin / n_cycles) % 2)
                    odd += value * value;
                else
                    even += value * value;
            }
        } else {
            set_draw_color(color_dark_grey, c);
            inter += value * value;
        }
        int32_t px = 0, py = 0;
        plot_pixel(bin, value, &px, &py, 224, c);
        // A value beyond the scale ends at row 224, two rows above the plot's top, so a cut bar
        // stands out from one that just reaches the top.
        if (py > static_cast<int32_t>(plot_top)) py = 224;
        if (value > 0) draw_bar(px, width, static_cast<int32_t>(plot_bottom), py, c);
        if (harmonic || ((options & harm_all_bins) && width > 16)) {
            // With 12 cycles, bin 36 is labelled 180 in hertz or 3 as an order.
            const int32_t label = (options & harm_hertz) ? static_cast<int32_t>(bin * 5)
                                                         : static_cast<int32_t>(bin / n_cycles);
            maybe_label(&labels, px, label, c);
        }
    }
    value_labels(top, options, false, c);
    unit_label(false, options, c);
    if (options & harm_zoomed) {
        // Zoomed, the header still tells the channel and the distortion of
        // the whole spectrum, not of the bins in view.
        odd = even = inter = 0;
        // Starting from bin 0 instead of low also keeps the steps on the harmonics. The sums must
        // follow the same rules as in the drawing loop and use the same k.
        for (uint32_t bin = 0; bin < entry_high(); bin += step) {
            const float value = std::sqrt(magnitude2(b, bin)) * k;
            if (bin % n_cycles != 0)
                inter += value * value;
            else if (bin > n_cycles)
                ((bin / n_cycles) % 2 ? odd : even) += value * value;
        }
    }
    // Sums and base carry the same factor k, which cancels in the ratio, so the distortion is the
    // same in percent and in engineering units.
    const float b0 = base > 0 ? base : 0;
    const float odd_p = percent_or_none(odd, b0, no_fundamental);
    const float even_p = percent_or_none(even, b0, no_fundamental);
    const float inter_p = percent_or_none(inter, b0, no_fundamental);
    draw_title(phase, quantity, c);
    draw_thd_line(odd_p, even_p, inter_p, (options & harm_all_bins) != 0, 1, 228, c);
}

// Works in positions, two per order: 2 * g is the group of order g and 2 * g + 1 the interharmonic
// group after it. Order 3 thus has positions 6 and 7, drawn side by side.
void draw_harmonic_groups(uint16_t phase, uint16_t quantity, const harmonic_handover_type* block, uint32_t low,
                          uint32_t high, uint16_t options, draw_context_type* c) {
    const harmonic_channel_block_type& b = block->channel[2 * phase + (quantity & 1)];
    const uint32_t n_cycles = cycles();
    const uint32_t first = low / n_cycles;
    uint32_t end = high / n_cycles;
    // Orders stop at 49 whatever the range, so 768 bins at 12 per order give 50 orders and not 64.
    if (end > 50) end = 50;
    draw_frame(c);
    // Root of a stored power, with zero or negative powers read as 0. A position outside the table
    // reads entry 0 instead of running past the end.
    auto member = [&](uint32_t pos) -> float {
        const float p = b.line_power[pos < static_cast<uint32_t>(harmonic_line_powers) ? pos : 0];
        return p > 0 ? std::sqrt(p) : 0.0f;
    };
    // Position 2 is order 1, the fundamental group. These roots need no bin_scale, which is why k
    // starts at 1 here.
    const float g1 = member(2);
    const bool no_fundamental = fundamental_below_floor(static_cast<uint16_t>(2 * phase + (quantity & 1)), g1 * g1);
    float k = 1;
    if (options & harm_percent) k = g1 > 0 && !no_fundamental ? 100.0f / g1 : 0.0f;
    float maximum = 0;
    for (uint32_t g = first; g < end; ++g) {
        // Only the fundamental group is left out of the scale; the interharmonic group next to it
        // always counts.
        if (!(g == 1 && !(options & harm_scale_to_fund))) maximum = std::fmax(maximum, member(2 * g));
        maximum = std::fmax(maximum, member(2 * g + 1));
    }
    const float top = harmonic_scale_top(maximum * k, options);
    set_clip_window(plot_left, plot_bottom, plot_right, plot_top, c);
    // The viewport's columns are positions here, not bins. harmonics_screen replaces it with one
    // in bins before it calls the zoom picker.
    set_vp_window(0, top, 2 * first, end > first ? 2 * end : 2 * first + 1, c);
    set_clip_window(0, 0, lcd_width - 1, lcd_height - 1, c);
    const uint32_t n = end > first ? 2 * (end - first) : 0;
    const uint32_t width = bar_width(n);
    label_state labels;
    labels.width = width;
    float odd = 0, even = 0, inter = 0;
    for (uint32_t pos = 2 * first; pos < 2 * end; ++pos) {
        const float value = member(pos) * k;
        const uint32_t g = pos / 2;
        const bool harmonic = (pos & 1) == 0;
        if (harmonic) {
            set_channel_color(static_cast<uint16_t>(phase + 4 * quantity), c);
            if (g > 1) {
                if (g % 2)
                    odd += value * value;
                else
                    even += value * value;
            }
        } else {
            set_draw_color(color_dark_grey, c);
            inter += value * value;
        }
        int32_t px = 0, py = 0;
        plot_pixel(pos, value, &px, &py, 224, c);
        if (py > static_cast<int32_t>(plot_top)) py = 224;
        if (value > 0) draw_bar(px, width, static_cast<int32_t>(plot_bottom), py, c);
        if (harmonic) {
            const int32_t label = (options & harm_hertz) ? static_cast<int32_t>(g * n_cycles * 5)
                                                         : static_cast<int32_t>(g);
            maybe_label(&labels, px, label, c);
        }
    }
    value_labels(top, options, false, c);
    unit_label(false, options, c);
    draw_title(phase, quantity, c);
    if (options & harm_zoomed) {
        odd = even = inter = 0;
        // The whole spectrum is summed under the same limit of 50 orders as the bars.
        const uint32_t groups = std::min<uint32_t>(50, entry_high() / n_cycles);
        for (uint32_t pos = 0; pos < 2 * groups; ++pos) {
            const float value = member(pos) * k;
            const uint32_t g = pos / 2;
            if (pos & 1)
                inter += value * value;
            else if (g > 1)
                (g % 2 ? odd : even) += value * value;
        }
    }
    const float base = g1 * k;
    const bool db = is_double_byte_language() != 0;
    // In double-byte languages the line starts further right and five rows lower; the TID part
    // keeps its fixed column 240.
    draw_thd_line(percent_or_none(odd, base, no_fundamental), percent_or_none(even, base, no_fundamental),
                  percent_or_none(inter, base, no_fundamental), true, db ? 52 : 1,
                  db ? 223 : 228, c);
}

// Draws signed power per order around a zero line in the middle of the plot, bars going up for
// positive and down for negative values.
void draw_harmonic_watts(uint16_t phase, const harmonic_handover_type* block, uint32_t low, uint32_t high,
                         uint16_t options, draw_context_type* c) {
    ++redraw_counter;
    const harmonic_channel_block_type& v = block->channel[2 * phase];
    const harmonic_channel_block_type& i = block->channel[2 * phase + 1];
    const uint32_t n_cycles = cycles();
    const uint32_t first = low / n_cycles;
    uint32_t end = high / n_cycles;
    // This limit is also the size of the power array below; the two must change together.
    if (end > 50) end = 50;
    draw_frame(c);
    // Too small a voltage gives no meaningful angles: every bar reads 0.
    const bool inadequate = std::sqrt(magnitude2(v, n_cycles)) * v.bin_scale < 10;
    float power[50] = {};
    auto watts = [&](uint32_t n) -> float {
        return inadequate ? 0.0f : harmonic_bin_watts(v, i, n * n_cycles);
    };
    float p1 = watts(1);
    // p1 divides every bar in percent, so a value near zero becomes one millionth of a watt with
    // its sign kept. With an inadequate voltage the bars are 0 and stay 0 after the division.
    if (std::fabs(p1) < 1e-6f) p1 = harmonic_bin_watts(v, i, n_cycles) >= 0 ? 1e-6f : -1e-6f;
    float maximum = 0;
    for (uint32_t n = first; n < end; ++n) {
        float p = watts(n);
        // Dividing by the signed fundamental makes the bar's direction relative to it: with p1 =
        // -200, a harmonic of -10 W reads +5% and one of +10 W reads -5%.
        if (options & harm_percent) p = p * 100.0f / p1;
        power[n] = p;
        // The axis is symmetrical, so the largest magnitude of either sign sets the scale.
        if (n != 1 || (options & harm_scale_to_fund)) maximum = std::fmax(maximum, std::fabs(p));
    }
    const float top = harmonic_scale_top(maximum, options);
    set_clip_window(plot_left, plot_bottom, plot_right, plot_top, c);
    set_vp_window(-top, top, first, end > first ? end : first + 1, c);
    set_clip_window(0, 0, lcd_width - 1, lcd_height - 1, c);
    const uint32_t width = bar_width(end > first ? end - first : 0);
    label_state labels;
    labels.width = width;
    for (uint32_t n = first; n < end; ++n) {
        int32_t px = 0, py = 130;
        // The overflow row depends on the sign: a positive value off the scale stops at the top
        // edge, a negative one at the bottom edge.
        plot_pixel(n, power[n], &px, &py, power[n] > 0 ? 222 : 38, c);
        if (py >= 222) py = 222;
        set_draw_color(color_ink, c);
        draw_bar(px, width, 130, py, c);
        maybe_label(&labels, px, (options & harm_hertz) ? static_cast<int32_t>(n * n_cycles * 5) : static_cast<int32_t>(n), c);
    }
    value_labels(top, options, true, c);
    unit_label(true, options, c);
    set_font(font_bold, c);
    set_channel_color(phase, c);
    move_text_cursor(0, 20, c);
    draw_char(static_cast<uint16_t>('A' + phase), c);
    draw_string(" ", c);
    draw_string(lang(text_watts), c);
    // Shown on odd counts, so the warning blinks from redraw to redraw. It continues on the title
    // line at the text cursor.
    if (inadequate && (redraw_counter & 1)) {
        set_draw_color(18, c);
        draw_string(lang(text_inadequate), c);
    }
    set_draw_color(color_ink, c);
}

void harmonics_screen() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_context_type* c = &context;
    uint16_t phase = 0;
    uint16_t quantity = 0;
    // Opens in percent (0x01), with all bins (0x20) and labels in hertz (0x80).
    uint16_t options = 0x00A1;
    uint32_t low = 0;
    uint32_t high = entry_high();
    // Zoom history: entry 0 is the full range and entries 1 to 7 are successive zooms, with level
    // as the current one.
    struct range_type {
        uint32_t low, high;
    } stack[8] = {};
    uint16_t level = 0;
    // A zero-filled block stands in until the first measurement arrives, so a key pressed before
    // that still has something to draw.
    static const harmonic_handover_type empty_block = {};
    const harmonic_handover_type* block = &empty_block;
    bool snap = true;
    for (;;) {
        const uint32_t n = cycles();
        // Rounds low down and high to the nearest whole order, as stepping by order requires. With
        // n = 12, a range of 37 to 100 becomes 36 to 96. It runs at entry and after a change of
        // quantity or options, not on ordinary redraws.
        if (snap && !(options & harm_all_bins)) {
            low = low / n * n;
            high = (high + n / 2) / n * n;
        }
        // The full range follows the rounding only while it is the one in view; when zoomed, it
        // keeps its own limits for the way back.
        if (snap && level == 0) stack[0] = {low, high};
        snap = false;
        clear_display(c);
        set_draw_color(color_ink, c);
        set_font(font_bold, c);
        clear_touch_zones();
        draw_softkeys(lang(view_key_chan));
        if (setup_block.currents_enabled) draw_softkeys(lang(key_param));
        if (!(options & harm_list)) {
            draw_softkeys(lang(key_detail));
            draw_softkeys(lang(key_options));
            draw_softkeys(lang(key_list));
        }
        draw_softkeys(lang(keys_exit));
        const harmonic_handover_type* fresh = nullptr;
        const uint8_t key = wait_harmonic_block(&fresh);
        // Only the pointer is kept, with no copy made here. When a key ends the wait, the graph is
        // redrawn from the previous block.
        if (key == 0 && fresh) block = fresh;
        if (options & harm_list) {
            if (quantity == 2)
                harmonic_watts_list(phase, block, low, high, options, c);
            else if (options & harm_groups)
                harmonic_group_list(phase, quantity, block, low, high, options, c);
            else
                harmonic_bin_list(phase, quantity, block, low, high, options, c);
            // The list has its own exit, so the bit is cleared once it returns and the next pass
            // shows the graph again. The continue also drops the key read in this pass.
            options &= static_cast<uint16_t>(~harm_list);
            continue;
        }
        if (quantity == 2)
            draw_harmonic_watts(phase, block, low, high, options, c);
        else if (options & harm_groups)
            draw_harmonic_groups(phase, quantity, block, low, high, options, c);
        else
            draw_harmonic_spectrum(phase, quantity, block, low, high, options, c);
        update_display(c);
        switch (key) {
        case 1: phase = static_cast<uint16_t>((phase + 1) % 4); break;
        case 2:
            if (setup_block.currents_enabled) {
                // Volts, amps, watts and back to volts; without currents the quantity stays at
                // volts.
                quantity = static_cast<uint16_t>((quantity + 1) % 3);
                snap = true;
            }
            break;
        case 3: {
            // The picker works on copies, so the current range survives if its answer is rejected.
            uint32_t a = low, b = high;
            uint16_t answered = level;
            // The picker works on the viewport of the graph just drawn.
            set_clip_window(plot_left, plot_bottom, plot_right, plot_top, c);
            if (quantity == 2 || (options & harm_groups)) {
                // Those graphs place one bar per order or two per group:
                // the picker's units there are bins all the same.
                set_vp_window(0, 1, low, high > low ? high : low + 1, c);
            }
            zoom_range_picker(c, &a, &b, &answered);
            set_clip_window(0, 0, lcd_width - 1, lcd_height - 1, c);
            // Level 7 is the last entry of the stack; a larger answer leaves range and level as
            // they were.
            if (answered > 7) break;
            // A deeper level stores the new range; the same or a lower level reuses the range
            // saved there, which is how zooming out works. Level 0 brings back the full range and
            // clears the zoomed bit.
            if (answered > level) stack[answered] = {a, b};
            level = answered;
            low = stack[level].low;
            high = stack[level].high;
            if (level > 0)
                options |= harm_zoomed;
            else
                options &= static_cast<uint16_t>(~harm_zoomed);
            break;
        }
        case 4:
            // The returned key can be ignored because the options change only on OK. The range is
            // rounded afterwards since leaving the all-bins view needs limits on whole orders.
            harmonic_options_dialog(c, &options);
            snap = true;
            break;
        case 5: options ^= harm_list; break;
        case 6: return;
        default: break;
        }
    }
}
