/*
 * Draws recorded events as text and as marks along time. Both kinds of record are first reduced by
 * event_span to a start, an end and a channel mask; timeline_time and timeline_column then turn
 * stamps into display columns. draw_event_timeline builds the scale of the strip, draws a bar for
 * each event it can read, and hands the scale to its caller. draw_event_markers takes its scale
 * from the shared event_timeline_scale, so its shading fits the strip only while that holds the
 * scale the strip was drawn with.
 */
#include "screens/views/event_marks.h"

#include <algorithm>
#include <cmath>

#include "base/records.h"
#include "display/date_print.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/text.h"
#include "display/viewport.h"
#include "events/event_index.h"
#include "screens/views/event_common.h"
#include "screens/views/event_display.h"
#include "screens/views/view_common.h"

using namespace event_view;

// Starts with the same values as the local scale in draw_event_timeline, so the markers have valid
// columns and a nonzero span to work with before a strip has been drawn.
event_timeline_scale_type event_timeline_scale = {8, 319, 0, 0.0f, 0.0f, 1.0f};

namespace {

const lang_text text_category = {{"CATEGORY:"}};
const lang_text text_classification = {{"CLASSIFICATION:"}};
const lang_text text_duration = {{"DURATION:"}};
const lang_text text_out_of_limit = {{"OUT OF LIMIT VALUES:"}};
const lang_text text_mag = {{"MAG"}};
const lang_text text_rise = {{"RISE"}};
const lang_text text_width = {{"WIDTH"}};
const lang_text text_worst = {{"Worst Pk-Pk"}};

// Timeline rows of the channels: voltages A-D, currents A-D between them,
// line-to-line on the rows of A, B and C.
const uint32_t timeline_rows[channel_count] = {234, 228, 222, 216, 231, 225, 219, 213, 234, 228, 222};

// The record counts half cycles: 7 gives 3.5 cycles.
double duration_cycles(const db_generic_type& r) {
    return static_cast<double>(field<uint32_t>(r, offsetof(lf_event_type, duration_half_cycles))) * 0.5;
}

// Start and end of an event on the recording's clock.
bool event_span(const db_generic_type& r, timestamp_type* start, timestamp_type* end, uint32_t* channels) {
    // Answers false for other record types and leaves the three outputs untouched, so callers must
    // test the result before using them.
    const uint16_t type = record_type(r);
    if (type == DB_LF_EVENT) {
        *start = rtime(r, offsetof(lf_event_type, start_time));
        *end = rtime(r, offsetof(lf_event_type, end_time));
        *channels = field<uint16_t>(r, offsetof(lf_event_type, channel_mask));
        return true;
    }
    if (type == DB_TR_CHAR) {
        *start = transient_start(r);
        // A duration that is not finite or not positive makes the end equal to the start.
        const float d = field<float>(r, offsetof(trans_char_type, duration_us));
        *end = add_microseconds(*start, std::isfinite(d) && d > 0 ? d : 0.0);
        // An input number outside the channel range gives an empty mask. The span is still valid,
        // but no channel bar or plot matches it.
        const uint16_t ch = field<uint16_t>(r, offsetof(trans_char_type, trans_input));
        *channels = ch < channel_count ? (1u << ch) : 0u;
        return true;
    }
    return false;
}

// The time-axis division of a span: seconds above one second, else
// microseconds. Answers the division in milliseconds.
double axis_division(uint32_t whole_seconds, double span_us, uint16_t* unit, uint32_t* label) {
    // The caller multiplies the result by the tick number, so a division of 0 is replaced by 1;
    // otherwise every tick would fall on the origin. Both branches convert to milliseconds: 5
    // seconds become 5000.0, 500 microseconds become 0.5.
    uint32_t division = 1;
    if (whole_seconds > 1) {
        uint16_t lab = 1;
        time_axis_division(whole_seconds, unit, &division, &lab);
        *label = lab;
        if (division == 0) division = 1;
        return static_cast<double>(division) * 1000.0;
    }
    // A count of 1 whole second also comes here, so a span of 1.4 seconds is divided as 1400000
    // microseconds. Spans of a microsecond or less count as 1.
    const uint32_t us = span_us > 1.0 ? static_cast<uint32_t>(span_us) : 1u;
    value_axis_step(us, unit, &division, label);
    if (division == 0) division = 1;
    return static_cast<double>(division) * 0.001;
}

}  // namespace

float timeline_time(const event_timeline_scale_type& s, const timestamp_type& t) {
    // The seconds are made double before the subtraction, so a stamp before the reference gives a
    // negative time. The result narrows to float only at the end. With reference second 100 and
    // offset 250, a stamp of 102 s and 500000 us gives 2000 + 500 - 250 = 2250 ms.
    const double ms = (static_cast<double>(t.seconds) - static_cast<double>(s.reference_second)) * 1000.0 +
                      static_cast<double>(t.microseconds) * 0.001 - static_cast<double>(s.reference_offset);
    return static_cast<float>(ms);
}

int32_t timeline_column(const event_timeline_scale_type& s, float ms) {
    // A zero, negative or NaN span is replaced by 1 to keep the division valid. For columns 8 to
    // 319, a window starting at 0 and a span of 1000 ms, 500 ms gives 163.5, cut to 163.
    const float span = s.span > 0.0f ? s.span : 1.0f;
    const float x = static_cast<float>(s.x1) + (ms - s.window_start) / span * static_cast<float>(s.x2 - s.x1);
    // The negated test is also true for NaN, which goes to the left edge and never reaches the
    // integer cast.
    if (!(x >= static_cast<float>(s.x1))) return s.x1;
    if (x > static_cast<float>(s.x2)) return s.x2;
    return static_cast<int32_t>(x);
}

// The date and the time of day are stacked in small type at the same x, 4 above and 3 below y. The
// label in bold then follows on the middle row. Records of other types draw nothing.
void draw_event_title(uint32_t x, uint32_t y, const db_generic_type* record, draw_context_type* ctx) {
    const uint16_t type = record_type(*record);
    timestamp_type t{};
    if (type == DB_LF_EVENT) {
        t = rtime(*record, offsetof(lf_event_type, start_time));
    } else if (type == DB_TR_CHAR) {
        t = transient_start(*record);
    } else {
        return;
    }
    set_draw_color(color_ink, ctx);
    set_font(font_small, ctx);
    move_text_cursor(x, y + 4, ctx);
    print_seconds_date(t.seconds, ctx);
    move_text_cursor(x, y - 3, ctx);
    print_timestamp_ms(t, ctx);
    // Only the row is changed, so the label carries on from where the time of day ended.
    set_text_y(y, ctx);
    set_font(font_bold, ctx);
    // In mode 0 events are numbered samples, not classified ones. The stored number counts from 0
    // and is shown from 1.
    if (setup_block.characterizer_mode == 0 && type == DB_LF_EVENT) {
        draw_printf(ctx, " %s %d: %.1f %s", lang(text_sample),
                    static_cast<int>(field<uint32_t>(*record, offsetof(lf_event_type, event_number)) + 1),
                    duration_cycles(*record), lang(text_cycles));
        return;
    }
    if (type == DB_LF_EVENT) {
        const int one = single_channel(field<uint16_t>(*record, offsetof(lf_event_type, channel_mask)));
        if (one >= 0) {
            set_channel_color(static_cast<uint16_t>(one), ctx);
            draw_printf(ctx, " %s", channel_names[one]);
        } else {
            draw_printf(ctx, " %s", lang(text_agg));
        }
        set_draw_color(color_ink, ctx);
        draw_printf(ctx, " %s.", classification(*record));
        return;
    }
    const uint16_t ch = field<uint16_t>(*record, offsetof(trans_char_type, trans_input));
    // Without a valid channel the text keeps the ink color set above.
    if (ch < channel_count) set_channel_color(ch, ctx);
    draw_printf(ctx, " %s", channel_name(ch));
    set_draw_color(color_ink, ctx);
    draw_printf(ctx, " %s", severity_name(field<uint16_t>(*record, offsetof(trans_char_type, trans_severity))));
    draw_printf(ctx, " %s", shape_name(field<uint16_t>(*record, offsetof(trans_char_type, trans_kind))));
    draw_printf(ctx, " %s", duration_name(field<uint16_t>(*record, offsetof(trans_char_type, trans_duration_class))));
}

// Fills the strip at the top of the display in two columns: the left starts at x 4, the right at x
// 190 for an LF event and 160 for a transient. The caller must have cleared the area, since
// nothing is erased here.
void draw_event_details(const db_generic_type* record, draw_context_type* ctx) {
    const uint16_t type = record_type(*record);
    set_font(font_small, ctx);
    set_draw_color(color_ink, ctx);
    move_text_cursor(4, 231, ctx);
    if (type == DB_LF_EVENT) {
        print_timestamp_range(rtime(*record, offsetof(lf_event_type, start_time)),
                              rtime(*record, offsetof(lf_event_type, end_time)), 1, ctx);
        const uint16_t mode = setup_block.characterizer_mode;
        if (mode == 0) {
            draw_printf(ctx, "\n%s #%d", lang(text_sample),
                        static_cast<int>(field<uint32_t>(*record, offsetof(lf_event_type, event_number)) + 1));
            set_text_x(80, ctx);
            draw_printf(ctx, "%.2f %s\n", duration_cycles(*record), lang(text_cycles));
        } else {
            const uint16_t mask = field<uint16_t>(*record, offsetof(lf_event_type, channel_mask));
            const uint16_t kind = field<uint16_t>(*record, offsetof(lf_event_type, event_kind));
            // Asked before the mode is looked at, so such a mask gets its limit name in every mode
            // but 0.
            if (uses_limit_names(mask)) {
                draw_printf(ctx, "\n%s\n", limit_name(kind));
            } else if (mode == 1) {
                draw_printf(ctx, "\n%s", lang(text_category));
                set_text_x(80, ctx);
                draw_printf(ctx, "%s\n", category_name(field<uint16_t>(*record, offsetof(lf_event_type, event_category))));
                draw_string(lang(text_classification), ctx);
                set_text_x(80, ctx);
                draw_printf(ctx, "%s\n",
                            ieee_name(field<uint16_t>(*record, offsetof(lf_event_type, duration_class)), kind));
            } else {
                draw_printf(ctx, "\n%s\n", iec_name(kind));
            }
            draw_string(lang(text_duration), ctx);
            set_text_x(80, ctx);
            draw_printf(ctx, "%.2f %s\n", duration_cycles(*record), lang(text_cycles));
        }
        move_text_cursor(190, 231, ctx);
        if (mode != 0) draw_string(lang(text_out_of_limit), ctx);
        // Mode 0 has no heading above the values, so its four lines end with a line break. The
        // other modes print the heading first, and their three lines begin with one.
        const int phases = mode == 0 ? 4 : 3;
        for (int ch = 0; ch < phases; ++ch) {
            const float mn = field<float>(*record, offsetof(lf_event_type, minima) + 4u * static_cast<uint32_t>(ch));
            const float mx = field<float>(*record, offsetof(lf_event_type, maxima) + 4u * static_cast<uint32_t>(ch));
            // Skips the channel when its minimum is 1e30 or more, or NaN, for which the comparison
            // is false as well.
            if (!(mn < 1e30f)) continue;
            draw_printf(ctx, mode == 0 ? "%c %s:" : "\n%c %s:", 'A' + ch, "MIN");
            fmt_value_signed_small(mn, ctx);
            // MAX at its tab stop, or just after a minimum that reaches it.
            const int32_t stop = ctx->left_margin + (mode == 0 ? 2 : 3) * ctx->tab_width;
            const int32_t clear = ctx->text_x + ctx->font_advance;
            set_text_x(static_cast<uint32_t>(clear > stop ? clear : stop), ctx);
            draw_printf(ctx, "%s:", "MAX");
            fmt_value_signed_small(mx, ctx);
            if (mode == 0) draw_string("\n", ctx);
        }
        return;
    }
    if (type != DB_TR_CHAR) return;
    auto f = [&](size_t off) { return field<float>(*record, off); };
    print_timestamp_ms_date(transient_start(*record), ctx);
    draw_printf(ctx, "\n%s:\t2%s", lang(text_channel),
                channel_name(field<uint16_t>(*record, offsetof(trans_char_type, trans_input))));
    draw_printf(ctx, "\n%s %s %s", severity_name(field<uint16_t>(*record, offsetof(trans_char_type, trans_severity))),
                shape_name(field<uint16_t>(*record, offsetof(trans_char_type, trans_kind))),
                duration_name(field<uint16_t>(*record, offsetof(trans_char_type, trans_duration_class))));
    draw_printf(ctx, " %.1f'", static_cast<double>(f(offsetof(trans_char_type, phase_angle))));
    draw_string("\n", ctx);
    if (f(offsetof(trans_char_type, duration_us)) != 0.0f)
        draw_printf(ctx, "%s:\t2%.2f us", lang(text_width), static_cast<double>(f(offsetof(trans_char_type, duration_us))));
    move_text_cursor(160, 231, ctx);
    // The 10% magnitude decides for the whole group: when it is 0, the 50% and 90% values and the
    // rise time are left out too. Green for 10% and 90% matches the two rise markers that
    // draw_event_markers puts on the plots.
    if (f(offsetof(trans_char_type, mag10)) != 0.0f) {
        set_draw_color(color_green, ctx);
        draw_printf(ctx, "10%%:\t1%s=", lang(text_mag));
        fmt_value_4g(f(offsetof(trans_char_type, mag10)), ctx);
        set_draw_color(color_ink, ctx);
        draw_printf(ctx, "\n50%%:\t1%s=", lang(text_mag));
        fmt_value_4g(f(offsetof(trans_char_type, mag50)), ctx);
        set_draw_color(color_green, ctx);
        draw_printf(ctx, "\n90%%:\t1%s=", lang(text_mag));
        fmt_value_4g(f(offsetof(trans_char_type, mag90)), ctx);
        set_draw_color(color_ink, ctx);
        draw_printf(ctx, "\t3 %s=", lang(text_rise));
        // Converted from microseconds to seconds before formatting.
        fmt_value_4g(f(offsetof(trans_char_type, rise_time_us)) * 0.000001f, ctx);
    }
    draw_string("\n", ctx);
    if (f(offsetof(trans_char_type, peak_to_peak)) != 0.0f) {
        draw_printf(ctx, "%s=", lang(text_worst));
        fmt_value_4g(f(offsetof(trans_char_type, peak_to_peak)), ctx);
    }
    draw_string("\n", ctx);
    // Mean of two floats stored side by side: 400 and 600 print as 500 Hz. A mean of 0 leaves the
    // line out.
    const float osc = (f(offsetof(trans_char_type, osc_freq)) + f(offsetof(trans_char_type, osc_freq) + 4)) * 0.5f;
    if (osc != 0.0f) {
        draw_string("Osc: ", ctx);
        fmt_value_4g(osc, ctx);
        draw_string("Hz", ctx);
    }
}

// The scale is built first because the bars, the ticks and the caller's later markers all go
// through it. window_start stays 0, so the strip always begins at the reference.
void draw_event_timeline(event_timeline_scale_type* scale_out, draw_context_type* ctx) {
    event_timeline_scale_type s{8, 319, 0, 0.0f, 0.0f, 1.0f};
    const timestamp_type rs = setup_block.recording_start;
    const timestamp_type last = setup_block.last_cycle_time;
    s.reference_second = rs.seconds;
    // The origin lies half a nominal cycle before the recording start. At 50 Hz that is 10 ms: a
    // start 3 ms into a second gives -7, which becomes 993 ms in the second before.
    float offset = static_cast<float>(rs.microseconds) * 0.001f - 0.5f * 1000.0f / nominal_hz();
    if (offset < 0.0f) {
        offset += 1000.0f;
        s.reference_second -= 1;
    }
    s.reference_offset = offset;
    s.span = timeline_time(s, last);
    // Keeps a recording without a positive length from giving an empty or reversed axis.
    if (!(s.span > 0.0f)) s.span = 1.0f;

    set_font(font_small, ctx);
    set_draw_color(color_ink, ctx);
    static const uint32_t letter_rows[4] = {234, 228, 222, 216};
    for (int i = 0; i < 4; ++i) {
        draw_char_at(0, letter_rows[i] - 3, static_cast<uint16_t>('A' + i), ctx);
        draw_line(8, letter_rows[i], 319, letter_rows[i], line_solid, ctx);
    }
    static db_generic_type ev;
    for (uint32_t n = 0; n < setup_block.events_saved; ++n) {
        // Shows the bars drawn so far after every hundred events, so a long list fills in visibly.
        if (n > 0 && n % 100 == 0) update_display(ctx);
        if (UpdateDB(n, &ev) != 1) continue;
        timestamp_type a{};
        timestamp_type b{};
        uint32_t channels = 0;
        if (!event_span(ev, &a, &b, &channels)) continue;
        const int32_t xa = timeline_column(s, timeline_time(s, a));
        // An event that ends in its starting column, or has an end before its start, still gets a
        // bar at its start.
        const int32_t xb = std::max(xa, timeline_column(s, timeline_time(s, b)));
        for (int ch = 0; ch < channel_count; ++ch) {
            if (((channels >> ch) & 1u) == 0) continue;
            set_channel_color(static_cast<uint16_t>(ch), ctx);
            // Bars reach from their row to 2 above it and the rows are 3 apart, so voltage A at
            // 234 to 236 clears current A at 231 to 233. Line-to-line channels come later in the
            // loop and paint over the voltage bars they share rows with.
            fill_rect(static_cast<uint32_t>(xa), timeline_rows[ch], static_cast<uint32_t>(xb), timeline_rows[ch] + 2, ctx);
        }
    }
    // The axis spans the strip from its own reference, so that the ticks
    // and the bars agree.
    const double span_ms = static_cast<double>(s.span);
    uint16_t unit = 2;
    uint32_t label = 1;
    // The comparison prevents an unsigned wrap when the last cycle is not in a later second than
    // the reference.
    const uint32_t whole = last.seconds > s.reference_second ? last.seconds - s.reference_second : 0;
    const double division = axis_division(whole, span_ms * 1000.0, &unit, &label);
    // Limits the index into time_units used for the label below.
    if (unit > 4) unit = 2;
    set_draw_color(color_ink, ctx);
    draw_line(8, 210, 319, 210, line_solid, ctx);
    // At most 200 ticks are drawn, and none at or past the end of the span. A span of 4500 ms with
    // a division of 1000 gets five, at 0 to 4000 ms.
    for (int k = 0; k < 200; ++k) {
        const double t = division * k;
        if (t >= span_ms) break;
        const uint32_t x = static_cast<uint32_t>(timeline_column(s, static_cast<float>(t)));
        draw_line(x, 210, x, 212, line_solid, ctx);
    }
    move_text_cursor(0, 203, ctx);
    print_timestamp_range(rs, last, 1, ctx);
    draw_printf(ctx, ";   %d %s%s", static_cast<int>(label), lang(time_units[unit]), lang(view_text_per_div));
    *scale_out = s;
}

// An arrowhead with its tip at (x, y) that widens downward to five pixels at y - 2, and a dotted
// line from the tip up to top. The context's color is put back afterwards.
void draw_event_marker(int32_t x, int32_t y, int32_t top, int32_t color, draw_context_type* ctx) {
    // The head reaches 2 pixels left of and below the tip, and the unsigned coordinates would wrap
    // for smaller values.
    if (x < 2 || y < 2 || top < y) return;
    const int32_t keep = ctx->color;
    set_draw_color(color, ctx);
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
    put_pixel(ux, uy, ctx);
    put_pixel(ux - 1, uy - 1, ctx);
    put_pixel(ux + 1, uy - 1, ctx);
    draw_line(ux - 2, uy - 2, ux + 2, uy - 2, line_solid, ctx);
    draw_line(ux, uy, ux, static_cast<uint32_t>(top), line_sparse_dotted, ctx);
    set_draw_color(keep, ctx);
}

// Marks the event on the strip first, then on each plot that shows one of its channels. Without a
// level, or in mode 0, the strip is all that gets marked.
void draw_event_markers(const db_generic_type* record, event_zoom_level* level, draw_context_type* ctx) {
    timestamp_type a{};
    timestamp_type b{};
    uint32_t channels = 0;
    if (!event_span(*record, &a, &b, &channels)) return;
    const event_timeline_scale_type& s = event_timeline_scale;
    const int32_t ta = timeline_column(s, timeline_time(s, a));
    const int32_t tb = std::max(ta, timeline_column(s, timeline_time(s, b)));
    const int32_t keep = ctx->color;
    set_draw_color(system_setup_record.event_marker_color, ctx);
    tint_white_pixels(static_cast<uint32_t>(ta), 216, static_cast<uint32_t>(tb), 239, ctx);
    set_draw_color(color_ink, ctx);
    draw_line(static_cast<uint32_t>(ta), 216, static_cast<uint32_t>(ta), 239, line_dotted, ctx);
    set_draw_color(keep, ctx);
    if (setup_block.characterizer_mode == 0 || level == nullptr) return;

    int first = -1;
    for (int k = 0; k < 4; ++k) {
        if (level->plots[k].channel_mask != 0) {
            first = k;
            break;
        }
    }
    if (first < 0) return;  // no plot to mark
    // One plot's context and clip rectangle supply the columns for all the plots, which therefore
    // have to share the same time axis and horizontal extent.
    draw_context_type& pc = level->plots[first].volts_context;
    const clip_record_type c = window_clip(&pc);
    // Half a nominal cycle in microseconds: 10000 at 50 Hz.
    const float hc = 0.5f * 1000000.0f / nominal_hz();
    const bool wave = level->show_waveform != 0;
    float start = 0.0f;
    float end = 0.0f;
    float rise_a = 0.0f;
    float rise_b = 0.0f;
    bool start_mark = true;
    const bool transient = record_type(*record) == DB_TR_CHAR;
    if (!transient) {
        // An LF event of kind 0 keeps its mark on the strip but gets none on the plots.
        if (field<uint16_t>(*record, offsetof(lf_event_type, event_kind)) == 0) return;
        // The start moves back half a cycle for RMS plots and a whole one for waveforms; the end
        // moves back half a cycle for waveforms only. At 50 Hz, stamps at 100000 and 180000 us
        // shade 90000 to 180000 on RMS plots and 80000 to 170000 on waveforms.
        start = event_level_time(*level, a) - hc - (wave ? hc : 0.0f);
        end = event_level_time(*level, b) - (wave ? hc : 0.0f);
        // An earlier start would be clamped to the left edge, where an arrow would show a
        // beginning that is not there. The shading is still drawn.
        start_mark = start >= level->window_start;
    } else {
        // The transient's offsets count from the record's own time, not from its start.
        const float base = event_level_time(*level, record_time(*record));
        start = base + field<float>(*record, offsetof(trans_char_type, time_offset_us));
        end = start + field<float>(*record, offsetof(trans_char_type, duration_us));
        rise_a = base + field<float>(*record, offsetof(trans_char_type, offset10_us));
        rise_b = rise_a + field<float>(*record, offsetof(trans_char_type, rise_time_us));
    }
    auto column = [&](float t) {
        // A time that is not finite is taken as 0, and the clamp keeps every column inside the
        // plot, so an event reaching beyond the window is shaded up to the edge.
        int32_t px = static_cast<int32_t>(c.x1);
        const uint16_t r = convert_vp_xf_pix(std::isfinite(t) ? t : 0.0f, &px, &pc);
        (void)r;
        return std::clamp(px, static_cast<int32_t>(c.x1), static_cast<int32_t>(c.x2));
    };
    const int32_t xs = column(start);
    const int32_t xe = std::max(xs, column(end));
    for (event_plot& p : level->plots) {
        // A plot that is switched off has mask 0 and is skipped here too.
        if ((p.channel_mask & channels) == 0) continue;
        const clip_record_type pr = window_clip(&p.volts_context);
        set_draw_color(system_setup_record.event_marker_color, ctx);
        tint_white_pixels(static_cast<uint32_t>(xs), pr.y1, static_cast<uint32_t>(xe), pr.y2, ctx);
        // The tip sits one pixel below the plot, so the arrowhead stays outside the curve area and
        // only the dotted line crosses it.
        if (start_mark)
            draw_event_marker(xs, static_cast<int32_t>(pr.y1) - 1, static_cast<int32_t>(pr.y2), color_ink, ctx);
        // The 10% and 90% points are marked as a pair, and only when both lie within the shaded
        // duration.
        if (transient && !(rise_a < start) && !(rise_b > end)) {
            draw_event_marker(column(rise_a), static_cast<int32_t>(pr.y1) - 1, static_cast<int32_t>(pr.y2), color_green, ctx);
            draw_event_marker(column(rise_b), static_cast<int32_t>(pr.y1) - 1, static_cast<int32_t>(pr.y2), color_green, ctx);
        }
    }
    set_draw_color(keep, ctx);
}
