// The event display screen: overview and detail modes, the zoom stack, the
// location of an event's recorded cycles, scaling, axes and the RMS and
// waveform plots, the title, details and timeline.
#include "screens/views/event_display.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/date_print.h"
#include "display/dialogs.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/viewport.h"
#include "display/widgets.h"
#include "events/event_index.h"
#include "events/trigger_control.h"
#include "screens/views/event_common.h"
#include "screens/views/event_diag.h"
#include "screens/views/event_list.h"
#include "screens/views/event_marks.h"
#include "screens/views/event_samples.h"
#include "screens/views/event_text_view.h"
#include "screens/views/view_common.h"
#include "screens/views/view_screens.h"

using namespace event_view;

// Level 0 holds the current event as located; each deeper level begins as a copy of the one above
// and is then narrowed by the user's selection. Times inside a level are microseconds from its
// start_time.seconds plus start_offset, and deeper levels keep that origin.
event_zoom_level event_zoom_stack[event_zoom_levels];
event_display_options_type event_display_options;
// The event last fetched. event_display_screen draws title, markers and details from it on each
// pass, so it must keep matching the event number in `shown`.
db_generic_type event_display_record;

namespace {

const lang_text text_max_zoom = {{"Maximum zoom level reached."}};
const lang_text text_no_data = {{"Selection does not\ncontain any data."}};
const lang_text text_plotting = {{"Plotting..."}};
const lang_text key_back = {{"6=Back"}};
const lang_text key_text = {{"4=Text"}};
const lang_text key_wave = {{"5=Wave"}};
const lang_text key_rms = {{"5=RMS"}};

const lang_text key_detail = {{"1=Detail"}};
const lang_text key_options = {{"2=Options"}};
const lang_text key_lock = {{"5=Lock Y"}};
const lang_text key_unlock = {{"5=Unlock Y"}};

constexpr int color_band = 114;
constexpr int color_text = 4;

// Value k of a channel's entry in a half-cycle summary, taken as a float four bytes per step.
// Callers keep k between 0 and 4.
float sum_value(const db_generic_type& r, int ch, int k) {
    return load_field<float>(r.bytes, hc_sum_entry_offset(ch) + 4u * static_cast<uint32_t>(k));
}

// Channels 4 to 7 are the bits of amps_bits. They scale against the second axis range, so their
// points must go through amps_context even when volts share the same pixels.
draw_context_type& plot_context(event_plot& p, int ch) {
    return (ch >= 4 && ch <= 7) ? p.amps_context : p.volts_context;
}

// Screen images kept while the screen is open.
uint8_t saved_frame[240 * 320];
// Rows 201 to 239, 39 of them. Kept apart from the full frame because clear_display wipes the
// strip, while its content changes only when the number of events does.
uint8_t saved_timeline[39 * 320];

// Repeat guard of the event steps.
float guard_start_offset = 0.0f;
float guard_window_end = 0.0f;
// The views are 0 and 1, so 255 matches neither and no picture counts as already drawn before the
// first pass.
uint16_t guard_show_waveform = 255;

}  // namespace

// Microseconds from the level's origin to the stamp. The seconds are widened to signed 64 bits
// first, so a stamp before the origin gives a negative time instead of a wrapped one. With start
// 100 s and offset 491667, a stamp of 101 s and 200 us gives 1000000 + 200 - 491667 = 508533.
float event_level_time(const event_zoom_level& level, const timestamp_type& t) {
    return static_cast<float>(static_cast<int64_t>(t.seconds) - static_cast<int64_t>(level.start_time.seconds)) *
               1000000.0f +
           static_cast<float>(t.microseconds) - level.start_offset;
}

// ------------------------------------------------------------ zoom stack

namespace {

// Counts the resets of the event index, so that an open screen notices one.
uint32_t index_generation = 0;

}  // namespace

// Empties every zoom level and all options, then gives level 0 its plots for the configured
// circuit. Raising the generation tells an open event_display_screen that the level it points at
// was wiped, so it starts over at level 0.
void init_event_display() {
    ++index_generation;
    std::memset(event_zoom_stack, 0, sizeof event_zoom_stack);
    static const uint32_t masks[8][4] = {{1, 16, 0, 0},      {17, 34, 0, 0},  {272, 544, 1088, 0}, {17, 34, 68, 0},
                                         {1, 16, 0, 0},      {17, 34, 68, 136}, {17, 32, 68, 0},   {17, 34, 64, 0}};
    // A circuit type beyond the eight rows falls back to row 0, which keeps the table lookup in
    // bounds.
    const uint16_t c = setup_block.circuit_type <= 7 ? setup_block.circuit_type : 0;
    for (int p = 0; p < 4; ++p) {
        uint32_t m = masks[c][p];
        // Clears bits 4 to 7. A mask of 17 becomes 1, and a plot that held currents alone, such as
        // 16, becomes 0, which removes it from layout and drawing.
        if (setup_block.currents_enabled == 0) m &= 0xF0F;
        event_zoom_stack[0].plots[p].channel_mask = m;
    }
    std::memset(&event_display_options, 0, sizeof event_display_options);
}

// Stacks the plots in use from the top of the area downwards; y grows upwards here. Needs
// dual_axis and the axis ranges, so scale_event_plots or zoom_select must have set them. The clip
// windows made here are what the axes, the curves and the zoom selection measure against.
void layout_event_plots(const event_rect& area, event_zoom_level* level) {
    const uint32_t left = area.x1 + 32;
    const uint32_t bottom = area.y1 + 12;
    int n = 0;
    uint32_t dual = 0;
    for (const event_plot& p : level->plots) {
        if (p.channel_mask != 0) {
            ++n;
            if (p.dual_axis) dual = 1;
        }
    }
    if (n == 0) return;
    const int32_t h = static_cast<int32_t>(area.y2 - bottom) / n;
    // The gap under each plot is chosen so that the remaining height divides by 4 and the quarter
    // lines fall on whole pixels. For two plots in 153 rows h is 76, g is 71 % 4 + 5 = 8, and each
    // plot is 68 rows high.
    const int32_t g = ((h - 5) % 4) + 5;
    int32_t top = static_cast<int32_t>(area.y2);
    for (event_plot& p : level->plots) {
        // Done before the mask test, because zoom_select reads the clip window of all four plots,
        // hidden ones included.
        init_draw_context(context_display, &p.volts_context);
        init_draw_context(context_display, &p.amps_context);
        if (p.channel_mask == 0) continue;
        // One plot with two axes narrows all of them, so their time axes stay aligned. With the
        // screen's area the right edge moves from 319 to 283, which leaves room for the right-hand
        // labels.
        const uint32_t right = dual ? area.x2 - (left + 4) : area.x2;
        const uint32_t y1 = static_cast<uint32_t>(top - h + g);
        const uint32_t y2 = static_cast<uint32_t>(top);
        set_clip_window(left, y1, right, y2, &p.volts_context);
        set_clip_window(left, y1, right, y2, &p.amps_context);
        set_vp_window_float(p.axis_min[0], p.axis_max[0], level->window_start, level->window_end, &p.volts_context);
        set_vp_window_float(p.axis_min[1], p.axis_max[1], level->window_start, level->window_end, &p.amps_context);
        top -= h;
    }
}

// Pulls the window in to the first and last summaries inside it and moves the record range with
// it. Returns 0 when none lies inside. With summaries at 0, 8333 and 16667 us and a window of 9000
// to 16000, the first found is the third and the last found is the second, so the range is empty.
// The level is altered even then, so callers drop it on 0.
uint16_t trim_window_to_summaries(event_zoom_level* level) {
    db_generic_type r{};
    uint32_t first = level->first_record;
    for (uint32_t i = level->first_record; i <= setup_block.last_record_index; ++i) {
        const uint16_t a = read_copy(i, &r);
        if (a == 1) break;
        if (a != 0 || record_type(r) != DB_HC_SUM) continue;
        const float t = event_level_time(*level, record_time(r));
        if (t >= level->window_start) {
            first = i;
            level->window_start = t;
            break;
        }
        first = i + 1;
    }
    uint32_t last = level->last_record;
    // Testing before the decrement lets the unsigned index reach record 0 and end there without
    // wrapping.
    for (uint32_t i = level->last_record + 1; i-- > 0;) {
        const uint16_t a = read_copy(i, &r);
        if (a == 1) break;
        if (a != 0 || record_type(r) != DB_HC_SUM) continue;
        const float t = event_level_time(*level, record_time(r));
        if (t <= level->window_end) {
            last = i;
            level->window_end = t;
            break;
        }
        // Record 0 is a summary later than the window, so nothing precedes the end. The pair 1 and
        // 0 forces the empty result whatever the forward scan found.
        if (i == 0) {
            last = 0;
            first = 1;
        }
    }
    level->first_record = first;
    level->last_record = last;
    return first <= last ? 1 : 0;
}

// Puts the selected time range beside the legend on row 27 when it fits, otherwise on row 20. Two
// channels end at 84, so x stays at its minimum of 106; four end at 136, giving x 140, and a range
// up to 179 pixels wide still fits. At 180 the answer is 106 on row 20.
selection_range_place place_selection_range(uint32_t legend_channels, uint32_t range_width) {
    const uint32_t legend_end = 32 + 26 * legend_channels;
    const uint32_t x = legend_end + 4 > 106 ? legend_end + 4 : 106;
    if (x + range_width <= 319) return {x, 27};
    return {106, 20};
}

namespace {

uint32_t legend_channels(const event_zoom_level* level) {
    // The masks are merged first so that a channel shown in two plots counts once, as it does in
    // the drawn legend.
    uint32_t all = 0, n = 0;
    for (const event_plot& p : level->plots) all |= p.channel_mask;
    for (int ch = 0; ch < channel_count; ++ch) n += (all >> ch) & 1u;
    return n;
}

// The width of a time range as the context's font prints it, drawn into a
// scratch frame.
uint32_t range_width(const timestamp_type& start, const timestamp_type& end, const draw_context_type* ctx) {
    static uint8_t scratch[lcd_frame_bytes];
    // Working on a copy keeps the caller's font but leaves its cursor and frame alone. With the
    // cursor starting at x 0, where it ends is the width.
    draw_context_type m = *ctx;
    m.buffer = scratch;
    m.text_x = 0;
    m.text_y = 100;
    print_timestamp_range(start, end, 1, &m);
    return m.text_x > 0 ? static_cast<uint32_t>(m.text_x) : 0;
}

}  // namespace

// Lets the user drag a selection box over the plots and applies it to `level`. Returns 1 when
// applied and 6 on cancel, on a level without plots or on a selection without data. The level must
// carry the clip windows and scales of a finished layout, since every pixel is converted through
// them.
uint8_t zoom_select(event_zoom_level* level, draw_context_type* ctx) {
    int first_plot = -1;
    for (int k = 0; k < 4; ++k) {
        if (level->plots[k].channel_mask != 0) {
            first_plot = k;
            break;
        }
    }
    if (first_plot < 0) return 6;
    const clip_record_type r0 = window_clip(&level->plots[first_plot].volts_context);
    const int32_t w = static_cast<int32_t>(r0.x2 - r0.x1);
    // The box starts as the middle third of the plot's width and its full height. For a plot from
    // 32 to 319, w / 3 is 95 and the box runs from 127 to 224.
    int32_t s = static_cast<int32_t>(r0.x1) + w / 3;
    int32_t e = static_cast<int32_t>(r0.x2) - w / 3;
    int32_t bottom[4] = {};
    int32_t top[4] = {};
    for (int k = 0; k < 4; ++k) {
        const clip_record_type c = window_clip(&level->plots[k].volts_context);
        bottom[k] = static_cast<int32_t>(c.y1);
        top[k] = static_cast<int32_t>(c.y2);
    }
    uint16_t lock_y = 0;
    // Taken before the box is drawn; each pass restores it, so earlier boxes and labels do not
    // pile up. This overwrites the screen's saved frame, which is why the caller must show the
    // bare plots first.
    save_rows(saved_frame, 0, 239, ctx);
    for (;;) {
        restore_rows(saved_frame, 0, 239, ctx);
        clear_touch_zones();
        clear_softkeys("1,2,5");
        draw_zoom_in_key();
        draw_softkeys(lang(keys_cancel));
        draw_softkeys(lang(lock_y ? key_unlock : key_lock));
        set_font(3, ctx);
        int32_t highest = 0;
        for (int k = 0; k < 4; ++k) {
            event_plot& p = level->plots[k];
            if (p.channel_mask == 0) continue;
            set_draw_color(static_cast<int32_t>(skin_accent_color()), ctx);
            tint_white_pixels(static_cast<uint32_t>(s), static_cast<uint32_t>(bottom[k]), static_cast<uint32_t>(e),
                              static_cast<uint32_t>(top[k]), ctx);
            set_draw_color(color_text, ctx);
            for (int axis = 0; axis < 2; ++axis) {
                if ((p.channel_mask & (axis == 0 ? volts_bits : amps_bits)) == 0) continue;
                draw_context_type* pc = axis == 0 ? &p.volts_context : &p.amps_context;
                const int32_t x = axis == 0 ? s : e - 28;
                float v = 0.0f;
                convert_ypix_vp_point(bottom[k], &v, pc);
                move_text_cursor(static_cast<uint32_t>(x), static_cast<uint32_t>(bottom[k] + 1), ctx);
                fmt_value_4g(v, ctx);
                draw_string(axis == 0 ? "V" : "A", ctx);
                convert_ypix_vp_point(top[k], &v, pc);
                move_text_cursor(static_cast<uint32_t>(x), static_cast<uint32_t>(top[k] - 6), ctx);
                fmt_value_4g(v, ctx);
                draw_string(axis == 0 ? "V" : "A", ctx);
            }
            if (top[k] > highest) highest = top[k];
        }
        float ts = 0.0f;
        float te = 0.0f;
        // All plots share one horizontal extent and one time window, so the first plot in use can
        // convert the edges for all of them.
        convert_xpix_vp_point_float(s, &ts, &level->plots[first_plot].volts_context);
        convert_xpix_vp_point_float(e, &te, &level->plots[first_plot].volts_context);
        move_text_cursor(static_cast<uint32_t>((s + e) / 2 - 20), static_cast<uint32_t>(highest + 2), ctx);
        fmt_value_4g((te - ts) * 0.000001f, ctx);
        draw_printf(ctx, " %s", lang(text_secs));
        timestamp_type base = event_zoom_stack[0].start_time;
        // start_offset already contains the microseconds of the start time, so leaving them in the
        // base would count them twice.
        base.microseconds = 0;
        const float origin = event_zoom_stack[0].start_offset;
        const timestamp_type range_start = add_microseconds(base, static_cast<double>(origin) + ts);
        const timestamp_type range_end = add_microseconds(base, static_cast<double>(origin) + te);
        const selection_range_place place = place_selection_range(legend_channels(level), range_width(range_start, range_end, ctx));
        // Row 20 already shows the time range of the whole window, which must go before the
        // selected range is printed over it.
        if (place.y != 27) clear_rect(0, place.y, 319, place.y + 6, ctx);
        move_text_cursor(place.x, place.y, ctx);
        print_timestamp_range(range_start, range_end, 1, ctx);
        update_display(ctx);

        uint32_t word = view_poll_touch();
        const uint8_t key = touch_to_key(word);
        // The key has been taken from the full word. Dropping the top bit leaves x in the low half
        // and y in the high half: 0x00640050 is x 80, y 100.
        word &= 0x7FFFFFFFu;
        const int32_t x = static_cast<int32_t>(word & 0xFFFFu);
        const int32_t y = static_cast<int32_t>(word >> 16);
        if (key == 6) return 6;
        if (key == 5) {
            lock_y ^= 1;
            continue;
        }
        if (key == 1) break;
        for (int k = 0; k < 4; ++k) {
            event_plot& p = level->plots[k];
            if (p.channel_mask == 0) continue;
            const clip_record_type c = window_clip(&p.volts_context);
            // A touch beside the plot counts as one on its edge, which makes it possible to pull
            // the box fully to either end.
            const int32_t cx = std::min(std::max(x, static_cast<int32_t>(c.x1)), static_cast<int32_t>(c.x2));
            if (y < static_cast<int32_t>(c.y1) || y > static_cast<int32_t>(c.y2)) continue;
            if (cx < s) {
                s = cx;
            } else if (cx > e) {
                e = cx;
            }
            if (!lock_y) {
                if (y < bottom[k]) {
                    bottom[k] = y;
                } else if (y > top[k]) {
                    top[k] = y;
                }
            }
            // Only a touch strictly inside the box gets here with work to do, since one outside
            // has just become an edge itself. The outer quarters pull the nearer edge inwards and
            // the middle half does nothing. For a box from 127 to 224 the quarter is 24 pixels:
            // 140 moves the left edge, 201 the right edge and 175 neither.
            if (s < cx && cx < e && bottom[k] < y && y < top[k]) {
                const int32_t qx = static_cast<int32_t>(static_cast<float>(e - s) * 0.25f);
                const int32_t qy = static_cast<int32_t>(static_cast<float>(top[k] - bottom[k]) * 0.25f);
                if (cx < s + qx) {
                    s = cx;
                } else if (cx > e - qx) {
                    e = cx;
                }
                if (!lock_y) {
                    if (y < bottom[k] + qy) {
                        bottom[k] = y;
                    } else if (y > top[k] - qy) {
                        top[k] = y;
                    }
                }
            }
            // The plots do not overlap, so at most one can own the touch.
            break;
        }
    }
    // Apply the selection.
    for (int k = 0; k < 4; ++k) {
        event_plot& p = level->plots[k];
        if (p.channel_mask == 0) continue;
        for (int axis = 0; axis < 2; ++axis) {
            if (axis == 0 && (p.channel_mask & volts_bits) == 0) continue;
            draw_context_type* pc = axis == 0 ? &p.volts_context : &p.amps_context;
            // Each plot writes the same window here, because all map the same pixels to the same
            // times. The contexts keep the old scale until the next layout, so overwriting the
            // level does not disturb later conversions.
            convert_xpix_vp_point_float(s, &level->window_start, pc);
            convert_xpix_vp_point_float(e, &level->window_end, pc);
            convert_ypix_vp_point(bottom[k], &p.axis_min[axis], pc);
            convert_ypix_vp_point(top[k], &p.axis_max[axis], pc);
            float step = auto_scale_axis(&p.axis_max[axis], &p.axis_min[axis], 4, 1);
            // Waveform levels store half the rounded step and draw_event_plot_axes doubles it
            // again for the labels; scale_event_plots follows the same rule. Change all three
            // together.
            if (level->show_waveform) step *= 0.5f;
            p.axis_step[axis] = step;
        }
    }
    // Only the RMS view is cut back to whole summaries. The waveform view keeps the record range
    // and leaves it to plot_event_waveform to skip samples outside the window.
    if (!level->show_waveform && trim_window_to_summaries(level) == 0) {
        message_box(lang(text_no_data), lang(keys_ok));
        return 6;
    }
    return 1;
}

// ------------------------------------------------------- cycle location

namespace {

// Takes in the waveform records directly behind the last summary, at most eleven, the number of
// channels. The first record of another kind, or one that cannot be read, ends the run. Without
// this the final half cycle would be missing from the waveform view.
void extend_over_waveforms(event_zoom_level* level) {
    db_generic_type r{};
    const uint32_t from = level->last_record;
    for (uint32_t i = from + 1; i <= from + 11 && i <= setup_block.last_record_index; ++i) {
        if (read_copy(i, &r) != 0 || record_type(r) != DB_HC_WAVE) break;
        level->last_record = i;
    }
}

// Makes this summary the start of the level. The origin lies one cycle_length before its stamp: at
// 500000 us with 0.008333 s the offset is 491667 and the summary itself falls at 8333. A stamp
// early in its second gives a negative offset, which visible_time copes with.
void join_first(event_zoom_level* level, uint32_t index, const db_generic_type& r) {
    level->first_record = index;
    level->start_time = record_time(r);
    level->start_offset = static_cast<float>(level->start_time.microseconds) -
                          load_field<float>(r.bytes, offsetof(half_cycle_summary_type, cycle_length)) * 1000000.0f;
    level->window_start = 0.0f;
}

}  // namespace

// Finds the records and the time window that belong to an event. A DB_LF_EVENT names its first and
// last record, a DB_TR_CHAR one related record that serves as both; other types leave the level
// untouched. Depending on the mode, the named range is used as it stands or widened over
// neighbouring summaries with consecutive tags.
void locate_event_cycles(event_zoom_level* level, const db_generic_type* event) {
    const uint16_t type = record_type(*event);
    uint32_t start = 0;
    uint32_t end = 0;
    if (type == DB_LF_EVENT) {
        start = load_field<uint32_t>(event->bytes, offsetof(lf_event_type, first_record));
        end = load_field<uint32_t>(event->bytes, offsetof(lf_event_type, last_record));
    } else if (type == DB_TR_CHAR) {
        start = end = load_field<uint32_t>(event->bytes, offsetof(trans_char_type, related_record));
        console_printf("Tran Rec: %ld\n", static_cast<long>(start));
    } else {
        return;
    }
    db_generic_type r{};
    // With characterizer_mode 0 the range in the event record is final, and only the trailing
    // waveform records are added.
    if (setup_block.characterizer_mode == 0 && type == DB_LF_EVENT) {
        if (read_copy(start, &r) != 0) return;
        join_first(level, start, r);
        if (read_copy(end, &r) != 0) return;
        level->last_record = end;
        level->end_time = record_time(r);
        level->window_end = event_level_time(*level, level->end_time);
        extend_over_waveforms(level);
        return;
    }
    // Backward along the chain of consecutive summaries.
    bool have_tag = false;
    uint16_t tag = 0;
    uint32_t limit = 0;
    bool joined = false;
    for (uint32_t i = start + 1; i-- > 0;) {
        const uint16_t a = read_copy(i, &r);
        if (a == 1) break;
        if (a != 0) continue;
        const timestamp_type t = record_time(r);
        if (record_type(r) == DB_HC_SUM) {
            // Tags are 16-bit counters, so the cast lets 65535 precede 0. Every summary accepted
            // moves the start further back, and the first gap in the tags ends the chain: going
            // back over 5, 4, 3 and then 900, the level starts at 3.
            if (!have_tag || t.tag == static_cast<uint16_t>(tag - 1)) {
                join_first(level, i, r);
                joined = true;
                have_tag = true;
                tag = t.tag;
                // The lower bound stays at 0 instead of wrapping for stamps in the first minute.
                limit = t.seconds >= 60 ? t.seconds - 60 : 0;
            } else {
                break;
            }
        } else if (t.seconds < limit && record_type(r) != DB_HF_WAVE) {
            // Another record more than 60 seconds older than the last joined summary ends the
            // search, so it does not run through the whole store. DB_HF_WAVE records are exempt.
            // Until a summary is joined the limit is 0 and cannot trigger.
            break;
        }
    }
    // Without a first summary there is no origin to measure from, so the level stays as it was.
    if (!joined) return;
    have_tag = false;
    limit = 0;
    for (uint32_t i = end; i <= setup_block.last_record_index; ++i) {
        const uint16_t a = read_copy(i, &r);
        if (a == 1) break;
        if (a != 0) continue;
        const timestamp_type t = record_time(r);
        if (record_type(r) == DB_HC_SUM) {
            // Mirrors the backward search: the first summary at or after `end` is taken with any
            // tag, each later one must carry the next tag.
            if (!have_tag || t.tag == static_cast<uint16_t>(tag + 1)) {
                level->last_record = i;
                level->end_time = t;
                level->window_end = event_level_time(*level, t);
                have_tag = true;
                tag = t.tag;
                limit = t.seconds + 60;
                extend_over_waveforms(level);
                // Jumps over the waveform records just taken in, so the loop goes on with the
                // record behind them.
                if (level->last_record > i) i = level->last_record;
            } else {
                break;
            }
        } else if (have_tag && t.seconds > limit && record_type(r) != DB_HF_WAVE) {
            // have_tag is needed here because limit is still 0 before the first summary, and any
            // stamp would exceed it.
            break;
        }
    }
}

// Finds the range of a channel's fast samples by walking back from the given record until that
// channel's tag is older than `tag`. Without a match it returns 1e30 and 0, which change nothing
// in the caller's running minimum and maximum. Extremes are gathered as raw counts and converted
// once, with the offset and scale of the lowest matching record, so the records of one cycle have
// to share them.
void hf_extremes(uint16_t channel, uint32_t record_number, uint16_t tag, float* lowest, float* highest) {
    *lowest = 1e30f;
    *highest = 0.0f;
    int16_t smallest = 32767;
    int16_t largest = -32767;
    float offset = 0.0f;
    float scale = 0.0f;
    bool found = false;
    db_generic_type r{};
    for (uint32_t i = record_number + 1; i-- > 0;) {
        const uint16_t a = read_copy(i, &r);
        if (a == 1) break;
        if (a != 0 || record_type(r) != DB_HF_WAVE) continue;
        // Other channels are passed over before their tags are looked at, so only a record of this
        // channel can end the scan.
        if (load_field<uint16_t>(r.bytes, offsetof(hf_waveform_type, input)) != channel) continue;
        // Tags are 16-bit counters: "older" is a step back modulo 2^16, so
        // a wrap between the cycles cannot run the scan down to record 0.
        if (static_cast<int16_t>(static_cast<uint16_t>(record_tag(r) - tag)) < 0) break;
        for (int k = 0; k < 80; ++k) {
            const int16_t v = load_field<int16_t>(r.bytes, offsetof(hf_waveform_type, samples) + 2u * k);
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
        offset = load_field<float>(r.bytes, offsetof(hf_waveform_type, sample_offset));
        scale = load_field<float>(r.bytes, offsetof(hf_waveform_type, sample_scale));
        found = true;
    }
    if (found) {
        *lowest = (static_cast<float>(smallest) - offset) * scale;
        *highest = (static_cast<float>(largest) - offset) * scale;
    }
}

// Replaces the picture that event_display_screen puts back on each pass without a redraw, so what
// is on screen at the call becomes the background of title, markers and keys.
void save_event_display_frame(draw_context_type* ctx) { save_rows(saved_frame, 0, 239, ctx); }

// Collects each channel's lowest and highest value over the level's records, then turns them into
// rounded axis ranges per plot. Returns false only when the user cancels the progress box; the
// axes then still hold their starting values and must not be drawn.
bool scale_event_plots(event_zoom_level* level, uint16_t progress) {
    float lowest[channel_count];
    float highest[channel_count];
    for (int ch = 0; ch < channel_count; ++ch) {
        lowest[ch] = 1e30f;
        highest[ch] = 0.0f;
    }
    for (event_plot& p : level->plots) {
        for (int a = 0; a < 2; ++a) {
            p.axis_min[a] = 1e30f;
            p.axis_max[a] = 0.0f;
            p.axis_step[a] = 0.0f;
        }
        // layout_event_plots and the axes read this flag, so scaling has to come before both.
        p.dual_axis = ((p.channel_mask & volts_bits) != 0 && (p.channel_mask & amps_bits) != 0) ? 1 : 0;
    }
    const bool wave = level->show_waveform != 0;
    db_generic_type r{};
    const uint32_t first = level->first_record;
    // Only the dialog needs a range that does not run backwards; the loop below uses the real last
    // record and simply does nothing when it lies before the first.
    const uint32_t last = level->last_record >= first ? level->last_record : first;
    if (progress) open_progress_dialog(first, last, lang(text_plotting), 1, 1);
    for (uint32_t i = first; i <= level->last_record; ++i) {
        const uint16_t a = read_copy(i, &r);
        if (a == 1) break;
        if (progress && update_progress_dialog(i) == 6) {
            close_progress_dialog();
            return false;
        }
        if (a != 0 || record_type(r) != DB_HC_SUM) continue;
        const uint16_t hf = load_field<uint16_t>(r.bytes, hc_sum_hf_bits_offset);
        const uint16_t chans = load_field<uint16_t>(r.bytes, wave ? hc_sum_wave_bits_offset : hc_sum_valid_bits_offset);
        // The waveform view scales on value 1 of each summary, the RMS view on the value the user
        // chose, or value 0 for an index out of range.
        const uint16_t k = wave ? 1 : (event_display_options.rms_value_index < 5 ? event_display_options.rms_value_index : 0);
        for (int ch = 0; ch < channel_count; ++ch) {
            if (((chans >> ch) & 1u) == 0) continue;
            const float v = sum_value(r, ch, k);
            lowest[ch] = std::min(lowest[ch], v);
            highest[ch] = std::max(highest[ch], v);
            if (wave) {
                // Fast samples count only when both the channel's 0x80 flag and its bit in the
                // summary's mask are set; plot_event_waveform applies the same test, so range and
                // curve agree.
                const bool fast = (load_field<uint16_t>(r.bytes, hc_sum_flags_offset(ch)) & 0x80) != 0 && ((hf >> ch) & 1u);
                if (fast) {
                    float lo = 0.0f;
                    float hi = 0.0f;
                    hf_extremes(static_cast<uint16_t>(ch), i, record_tag(r), &lo, &hi);
                    lowest[ch] = std::min(lowest[ch], lo);
                    highest[ch] = std::max(highest[ch], hi);
                }
                // A negative minimum makes the range symmetric around zero: -3 and 5 become -5 and
                // 5.
                if (lowest[ch] < 0.0f) {
                    const float m = std::max(highest[ch], -lowest[ch]);
                    lowest[ch] = -m;
                    highest[ch] = m;
                }
            }
        }
    }
    if (progress) close_progress_dialog();
    for (event_plot& p : level->plots) {
        bool has_data[2] = {false, false};
        for (int ch = 0; ch < channel_count; ++ch) {
            if (((p.channel_mask >> ch) & 1u) == 0) continue;
            const int axis = (ch >= 4 && ch <= 7) ? 1 : 0;
            // 1e30 marks a channel with no value in any record. It and non-finite values are left
            // out, since one of them would spoil the axis for the whole plot.
            if (!(lowest[ch] < 1e30f) || !std::isfinite(lowest[ch]) || !std::isfinite(highest[ch])) continue;
            has_data[axis] = true;
            if (!wave) p.axis_min[axis] = std::min(p.axis_min[axis], lowest[ch]);
            p.axis_max[axis] = std::max(p.axis_max[axis], highest[ch]);
        }
        for (int axis = 0; axis < 2; ++axis) {
            // The amps axis is not skipped in a plot without currents. It gets the plain range
            // below, so its context is never laid out with the 1e30 starting value.
            if (axis == 0 && (p.channel_mask & 0xF0F) == 0) continue;
            if (!has_data[axis]) {
                // Nothing recorded on this axis: a plain range, no labels.
                p.axis_min[axis] = wave ? -1.0f : 0.0f;
                p.axis_max[axis] = 1.0f;
                p.axis_step[axis] = 0.0f;
                continue;
            }
            if (wave) p.axis_min[axis] = -p.axis_max[axis];
            if (!(p.axis_max[axis] > p.axis_min[axis])) {
                // A flat channel (no load, no voltage) would give a zero
                // range, which the rounding cannot take.
                const float v = std::fabs(p.axis_max[axis]);
                if (v == 0.0f) {
                    p.axis_min[axis] = wave ? -1.0f : 0.0f;
                    p.axis_max[axis] = 1.0f;
                } else {
                    // A steady 120 becomes the range 108 to 132. Taking the magnitude for the
                    // margin keeps the lower end below the upper one for negative values too.
                    p.axis_min[axis] = p.axis_max[axis] - 0.1f * v;
                    p.axis_max[axis] = p.axis_max[axis] + 0.1f * v;
                }
            }
            float step = auto_scale_axis(&p.axis_max[axis], &p.axis_min[axis], 4, 0);
            if (wave) step *= 0.5f;
            p.axis_step[axis] = step;
        }
    }
    return true;
}

// ------------------------------------------------------------ axes, plots

namespace {

// Turns a window time into a clock stamp. Rounding down rather than toward zero handles an origin
// before the full second: t 0 with offset -6333 gives whole -1, so one second less and 993667 us.
void visible_time(const event_zoom_level& level, float t, timestamp_type* out) {
    const float us = t + level.start_offset;
    const int64_t whole = static_cast<int64_t>(std::floor(us / 1000000.0f));
    out->seconds = static_cast<uint32_t>(static_cast<int64_t>(level.start_time.seconds) + whole);
    out->microseconds = static_cast<uint32_t>(static_cast<int64_t>(us) - whole * 1000000);
    out->tag = 0;
}

}  // namespace

// Draws value axes, time divisions, the time range line and the legend. Relies on the clip windows
// from layout_event_plots, and is called before the curves so that they lie over the grid.
void draw_event_plot_axes(const event_rect& area, event_zoom_level* level) {
    draw_context_type ctx;
    init_draw_context(context_display, &ctx);
    timestamp_type vs;
    timestamp_type ve;
    visible_time(*level, level->window_start, &vs);
    visible_time(*level, level->window_end, &ve);
    const uint32_t whole = ve.seconds > vs.seconds ? ve.seconds - vs.seconds : 0;
    uint16_t unit = 2;
    uint32_t division = 1;
    uint32_t label = 1;
    float span = 1.0f;
    if (whole > 1) {
        uint16_t lab16 = 1;
        time_axis_division(whole, &unit, &division, &lab16);
        label = lab16;
        span = static_cast<float>(whole);
    } else {
        // Windows that span at most one second boundary are measured in microseconds. From 10.95 s
        // to 11.05 s, whole is 1 and the span is 1000000 + 50000 - 950000 = 100000.
        const int64_t us = static_cast<int64_t>(whole) * 1000000 + ve.microseconds - vs.microseconds;
        const uint32_t span_us = us > 0 ? static_cast<uint32_t>(us) : 1;
        value_axis_step(span_us, &unit, &division, &label);
        span = static_cast<float>(span_us);
    }
    // time_units has five entries, and a division of 0 would never move the loop that draws the
    // time lines.
    if (unit > 4) unit = 2;
    if (division == 0) division = 1;
    set_font(3, &ctx);
    for (event_plot& p : level->plots) {
        if (p.channel_mask == 0) continue;
        const clip_record_type c = window_clip(&p.volts_context);
        const bool has_volts = (p.channel_mask & volts_bits) != 0;
        for (int axis = 0; axis < 2; ++axis) {
            if (axis == 0 && !has_volts) continue;
            // The current axis appears beside the volts in a dual plot, on the right, or alone on
            // the left when the plot has no volts.
            if (axis == 1 && !(p.dual_axis || !has_volts)) continue;
            const bool right = axis == 1 && p.dual_axis;
            set_draw_color(color_text, &ctx);
            const uint32_t lx = right ? c.x2 - char_width('I', 3) - 1 : c.x1 + 1;
            draw_string_at(lx, c.y2 - 6, axis == 0 ? "V" : "I", &ctx);
            // A step of 0 marks an axis without recorded data; it gets neither value lines nor
            // labels.
            if (p.axis_step[axis] > 0.0f) {
                const uint32_t quarter = (c.y2 - c.y1) / 4;
                for (uint32_t k = 0; k <= 4; ++k) {
                    const uint32_t y = c.y1 + k * quarter;
                    set_draw_color(color_band, &ctx);
                    draw_line(c.x1 - 2, y, c.x2, y, 0, &ctx);
                    set_draw_color(color_text, &ctx);
                    const float v = p.axis_min[axis] +
                                    static_cast<float>(k) * p.axis_step[axis] * (level->show_waveform ? 2.0f : 1.0f);
                    // The labels slide down by 0, 1, 3, 4 and 6 pixels from bottom to top, so the
                    // lowest stands on its line and the highest hangs below its own, inside the
                    // plot's height.
                    move_text_cursor(right ? area.x1 + c.x2 + 4 : area.x1, y - (6 * k / 4), &ctx);
                    fmt_value_4g(v, &ctx);
                }
            }
        }
        draw_context_type grid;
        init_draw_context(context_display, &grid);
        set_clip_window(c.x1, c.y1, c.x2, c.y2, &grid);
        // A separate scale from 0 to the span in the chosen unit. The time lines are therefore
        // counted from the left edge of the window, not from full seconds of the clock.
        set_vp_window_float(0.0f, 1.0f, 0.0f, span, &grid);
        set_draw_color(color_band, &ctx);
        // At most a few dozen divisions fit; a step too small for the span
        // would not advance in single precision.
        int lines = 0;
        for (float x = static_cast<float>(division); x < span && lines < 64; x += static_cast<float>(division), ++lines) {
            int32_t px = 0;
            if (convert_vp_xf_pix(x, &px, &grid) == 0 || px >= 0) {
                if (px >= static_cast<int32_t>(c.x1) && px <= static_cast<int32_t>(c.x2)) {
                    draw_line(static_cast<uint32_t>(px), c.y1 - 2, static_cast<uint32_t>(px), c.y2, 0, &ctx);
                }
            }
        }
        set_draw_color(color_text, &ctx);
        if (!level->show_waveform) draw_line(c.x1, c.y1, c.x2, c.y1, 0, &ctx);
        draw_line(c.x1, c.y1, c.x1, c.y2, 0, &ctx);
        if (p.dual_axis) draw_line(c.x2, c.y1, c.x2, c.y2, 0, &ctx);
    }
    set_draw_color(color_text, &ctx);
    move_text_cursor(area.x1, area.y1, &ctx);
    print_timestamp_range(vs, ve, 1, &ctx);
    draw_printf(&ctx, ";   %d %s%s", static_cast<int>(label), lang(time_units[unit]), lang(view_text_per_div));
    // Legend.
    uint32_t all = 0;
    for (const event_plot& p : level->plots) all |= p.channel_mask;
    // Each entry takes 6 + 20 = 26 pixels starting at 32. place_selection_range calculates with
    // the same figures, so a change here must be made there as well.
    uint32_t x = area.x1 + 32;
    const uint32_t y = area.y1 + 7;
    for (int ch = 0; ch < channel_count; ++ch) {
        if (((all >> ch) & 1u) == 0) continue;
        set_channel_color(static_cast<uint16_t>(ch), &ctx);
        fill_rect(x, y + 2, x + 4, y + 5, &ctx);
        x += 6;
        set_draw_color(color_text, &ctx);
        draw_string_at(x, y, channel_names[ch], &ctx);
        x += 20;
    }
    close_draw_context(&ctx);
}

// Draws one value per summary and channel as a line from the previous summary to this one. Windows
// under 325500 us also get a dot at each value, or go to plot_event_hires_rms when that option is
// on.
void plot_event_rms(event_zoom_level* level) {
    const uint16_t k = event_display_options.rms_value_index < 5 ? event_display_options.rms_value_index : 0;
    const bool shorter = (level->window_end - level->window_start) < 325500.0f;
    if (shorter && event_display_options.hires_rms) {
        plot_event_hires_rms(level);
        return;
    }
    float prev_t = 0.0f;
    float prev_v[channel_count] = {};
    uint16_t next_tag[channel_count] = {};
    bool first = true;
    db_generic_type r{};
    uint32_t count = 0;
    for (uint32_t i = level->first_record; i <= level->last_record; ++i) {
        const uint16_t a = read_copy(i, &r);
        if (a == 1) break;
        // Brings the picture to the display every 100 records, so a long event is seen growing.
        if (++count % 100 == 0) update_display(&level->plots[0].volts_context);
        if (a != 0 || record_type(r) != DB_HC_SUM) continue;
        const timestamp_type ts = record_time(r);
        const float t = event_level_time(*level, ts);
        for (event_plot& p : level->plots) {
            for (int ch = 0; ch < channel_count; ++ch) {
                if (((p.channel_mask >> ch) & 1u) == 0) continue;
                draw_context_type& c = plot_context(p, ch);
                set_channel_color(static_cast<uint16_t>(ch), &c);
                const float v = sum_value(r, ch, k);
                if (!first) {
                    vp_pen_up(&c);
                    plot_vp_point_float(prev_t, prev_v[ch], 0, &c);
                    // The line is drawn only when the tag follows directly on the previous
                    // summary. After tag 41 a summary tagged 50 leaves a gap instead of a line
                    // across cycles that were not recorded.
                    if (ts.tag == next_tag[ch]) plot_vp_point_float(t, v, 0, &c);
                }
                if (shorter) {
                    int32_t px = 0;
                    int32_t py = 0;
                    if (convert_vp_point_pix_float(t, v, &px, &py, &c) == 0 && px >= 0 && py >= 0) {
                        const clip_record_type cl = window_clip(&c);
                        if (clip_contains(cl, static_cast<uint32_t>(px), static_cast<uint32_t>(py))) {
                            draw_dot_marker(static_cast<uint32_t>(px), static_cast<uint32_t>(py), &c);
                        }
                    }
                }
                vp_pen_up(&c);
            }
        }
        // Updated only after all plots are done, because a channel can stand in several plots and
        // each needs the previous value.
        for (int ch = 0; ch < channel_count; ++ch) {
            prev_v[ch] = sum_value(r, ch, k);
            next_tag[ch] = static_cast<uint16_t>(ts.tag + 1);
        }
        first = false;
        prev_t = t;
    }
}

// Draws the recorded samples half cycle by half cycle. Summaries in the record order only set
// which channels have fast samples; each DB_HC_WAVE record then carries one channel and is drawn
// in every plot that shows it, with runs of fast samples put in where they occur.
void plot_event_waveform(event_zoom_level* level) {
    static float last_time[4][channel_count];
    static int16_t last_sample[4][channel_count];
    // The arrays are static and would otherwise carry the end of the curves from the previous
    // drawing into this one.
    std::memset(last_time, 0, sizeof last_time);
    std::memset(last_sample, 0, sizeof last_sample);
    bool first_record[4] = {true, true, true, true};
    uint16_t expected[4] = {};
    bool fast[channel_count] = {};
    static hf_run runs[hf_run_limit];
    // A count outside 1 to 128 falls back to 128, so no sample is read beyond that limit.
    const int n = run_state.samples_per_half_cycle > 0 && run_state.samples_per_half_cycle <= 128
                      ? run_state.samples_per_half_cycle
                      : 128;
    const bool dots = event_display_options.plot_dots != 0;
    db_generic_type r{};
    uint32_t count = 0;
    for (uint32_t i = level->first_record; i <= level->last_record; ++i) {
        const uint16_t a = read_copy(i, &r);
        if (a == 1) break;
        if (++count % 100 == 0) update_display(&level->plots[0].volts_context);
        if (a != 0) continue;
        if (record_type(r) == DB_HC_SUM) {
            const uint16_t hf = load_field<uint16_t>(r.bytes, hc_sum_hf_bits_offset);
            for (int ch = 0; ch < channel_count; ++ch)
                fast[ch] = (load_field<uint16_t>(r.bytes, hc_sum_flags_offset(ch)) & 0x80) != 0 && ((hf >> ch) & 1u);
            // The flags hold until the next summary, so they apply to the waveform records stored
            // behind this one.
            continue;
        }
        if (record_type(r) != DB_HC_WAVE) continue;
        const uint16_t ch = load_field<uint16_t>(r.bytes, offsetof(half_cycle_waveform_type, input));
        if (ch >= channel_count) continue;
        const float scale = load_field<float>(r.bytes, offsetof(half_cycle_waveform_type, sample_scale));
        const float period = load_field<float>(r.bytes, offsetof(half_cycle_waveform_type, sample_period)) * 1000000.0f;
        const timestamp_type ts = record_time(r);
        const int run_count = fast[ch] ? find_hf_runs(ch, i, ts, runs) : 0;
        float t0 = event_level_time(*level, ts);
        if (t0 < 0.0f) t0 = 0.0f;
        // Run times are counted from the start of this record; adding t0 puts them on the level's
        // time axis, where they can be compared with x.
        for (int k = 0; k < run_count; ++k) runs[k].start_time += t0;
        // A record that starts after the window ends the whole drawing, not just its own curve.
        if (t0 > level->window_end) break;
        auto sample = [&](int j) {
            return load_field<int16_t>(r.bytes, offsetof(half_cycle_waveform_type, samples) + 2u * static_cast<uint32_t>(j));
        };
        auto mark = [&](float x, float v, draw_context_type& c) {
            int32_t px = 0;
            int32_t py = 0;
            if (convert_vp_point_pix_float(x, v, &px, &py, &c) == 0 && px >= 0 && py >= 0 &&
                clip_contains(window_clip(&c), static_cast<uint32_t>(px), static_cast<uint32_t>(py)))
                draw_x_marker(static_cast<uint32_t>(px), static_cast<uint32_t>(py), &c);
        };
        for (int pi = 0; pi < 4; ++pi) {
            event_plot& p = level->plots[pi];
            if (((p.channel_mask >> ch) & 1u) == 0) continue;
            draw_context_type& c = plot_context(p, ch);
            if (service_features_word && (event_display_options.show_cycle_number || event_display_options.show_db_index)) {
                int32_t px = 0;
                const clip_record_type cl = window_clip(&c);
                if (convert_vp_xf_pix(t0, &px, &c) == 0 && px >= static_cast<int32_t>(cl.x1) &&
                    px <= static_cast<int32_t>(cl.x2)) {
                    set_draw_color(color_text, &c);
                    set_font(3, &c);
                    if (event_display_options.show_cycle_number) {
                        move_text_cursor(static_cast<uint32_t>(px), cl.y2 - 12, &c);
                        draw_printf(&c, "0x%X", static_cast<unsigned>(ts.tag));
                    }
                    if (event_display_options.show_db_index) {
                        move_text_cursor(static_cast<uint32_t>(px), cl.y1 > 6 ? cl.y1 - 6 : 0, &c);
                        draw_printf(&c, "%d", static_cast<int>(i));
                    }
                }
            }
            set_channel_color(ch, &c);
            float x = t0;
            if (!first_record[pi] && ts.tag == expected[pi]) {
                if (dots) {
                    mark(x, sample(0) * scale, c);
                } else if (last_time[pi][ch] <= x) {
                    vp_pen_up(&c);
                    plot_vp_point_float(last_time[pi][ch], last_sample[pi][ch] * scale, 0, &c);
                    plot_vp_point_float(x, sample(0) * scale, 0, &c);
                }
            }
            if (first_record[pi]) last_time[pi][ch] = x;
            expected[pi] = static_cast<uint16_t>(ts.tag + 1);
            last_sample[pi][ch] = sample(n - 1);
            int next_run = 0;
            for (int j = 0; j < n;) {
                if (next_run < run_count && x >= runs[next_run].start_time) {
                    float duration = 0.0f;
                    plot_hf_run(ch, runs[next_run].first_record, runs[next_run].start_time, runs[next_run].record_count,
                                &duration, &c);
                    ++next_run;
                    if (event_display_options.hf_break_apart == 0) {
                        // The fast samples stand in for the ordinary ones they cover.
                        float advanced = 0.0f;
                        // Skips the ordinary samples the run covers. With a period of 130 us and a
                        // run of 500 us it advances 130, 260, 390, 520 and so passes four samples.
                        while (advanced < duration && j < n - 1) {
                            ++j;
                            x += period;
                            advanced += period;
                        }
                        if (advanced >= duration || j >= n - 1) {
                            if (x >= level->window_end) break;
                            // j is not advanced, so the sample reached is drawn on the next pass.
                            // next_run has already moved on, which keeps the same run from being
                            // drawn again.
                            continue;
                        }
                    } else {
                        // With hf_break_apart both kinds of samples are drawn, and lifting the pen
                        // keeps the ordinary curve from being joined to the end of the fast one.
                        vp_pen_up(&c);
                    }
                }
                if (x >= level->window_start) {
                    if (dots) {
                        mark(x, sample(j) * scale, c);
                    } else if (last_time[pi][ch] <= x) {
                        plot_vp_point_float(x, sample(j) * scale, 0, &c);
                    }
                }
                // Tested after drawing, so the first sample at or beyond the window's end is still
                // plotted and the curve reaches the edge.
                if (x >= level->window_end) break;
                ++j;
                // x stays on the last sample instead of one period past it, because it is kept
                // below as the time of that sample.
                if (j < n) x += period;
            }
            vp_pen_up(&c);
            first_record[pi] = false;
            last_time[pi][ch] = x;
        }
    }
}

// ---------------------------------------------------------------- screen

namespace {

// Switching to the waveform view with the Param List on asks again for the
// plotted value on the way back.
void toggle_view(event_zoom_level* lv) {
    lv->show_waveform ^= 1;
    // The bit of value 2 makes event_display_screen open param_diag_menu at the next RMS redraw,
    // after which it sets the option back to 1.
    if (lv->show_waveform == 1 && event_display_options.param_list != 0) event_display_options.param_list = 3;
}

}  // namespace

// A caller that keeps an earlier value can tell from a difference that the index and zoom stack
// were reset in between.
uint32_t event_display_generation() { return index_generation; }

// Runs the screen from the newest event on. Each pass fetches the event at level 0, redraws or
// restores the plots, lays title, markers and keys over them, then waits for a key. Mode 0 is the
// overview and always stands at level 0; mode 1 shows details and allows zooming. `redraw` asks
// for new plots, `rescale` for new axis ranges as well.
void event_display_screen() {
    draw_context_type ctx;
    init_draw_context(context_display, &ctx);
    event_zoom_stack[0].show_waveform = 0;
    event_display_options.param_list = 0;
    event_display_options.rms_value_index = 0;
    uint32_t level = 0;
    bool rescale = true;
    bool redraw = true;
    uint16_t mode = 0;
    bool timeline_drawn = false;
    uint32_t timeline_events = 0;  // the events the strip was drawn with
    uint16_t last_key = 0;
    const event_rect area{0, 20, 319, 185};

    // Done before the count is read, so that events it adds are included in the choice of the
    // newest one.
    update_event_characterisation();
    if (setup_block.events_saved == 0) {
        message_box(lang(text_no_events), lang(keys_ok));
        close_draw_context(&ctx);
        return;
    }
    uint32_t current = setup_block.events_saved - 1;
    uint32_t shown = current;  // the event whose record the buffer holds
    bool fetched_once = false;
    uint32_t generation = index_generation;
    for (;;) {
        // Monitoring may have started inside the last wait and emptied the
        // index and the zoom stack under the screen.
        if (generation != index_generation || current >= setup_block.events_saved) {
            generation = index_generation;
            if (setup_block.events_saved == 0) {
                message_box(lang(text_no_events), lang(keys_ok));
                break;
            }
            if (current >= setup_block.events_saved) current = setup_block.events_saved - 1;
            // The deeper levels were zeroed by the reset and have nothing to draw. Level 0 is
            // filled again by locate_event_cycles.
            level = 0;
            mode = 0;
            rescale = redraw = true;
            timeline_drawn = false;
        }
        clear_touch_zones();
        event_zoom_level* lv = &event_zoom_stack[level];
        if (level == 0) {
            console_printf("\nGetEv");
            if (UpdateDB(current, &event_display_record) == 1) {
                fetched_once = true;
                shown = current;
            } else if (fetched_once) {
                // The step is undone: the buffer still holds the last event.
                current = shown;
            } else if (current >= setup_block.events_saved && setup_block.events_saved > 0) {
                // The index found fewer events that read than the count
                // said (a damaged data file): the last that reads is shown.
                current = setup_block.events_saved - 1;
                continue;
            } else {
                message_box(lang(text_no_events), lang(keys_ok));
                break;
            }
            locate_event_cycles(lv, &event_display_record);
            // Several events can lie in the same recorded cycles. If a step leads to an identical
            // window and view, the plots on screen are still right, and only title and markers are
            // renewed.
            if ((last_key == 3 || last_key == 4) && lv->start_offset == guard_start_offset &&
                lv->window_end == guard_window_end && lv->show_waveform == guard_show_waveform) {
                redraw = false;
            }
            guard_start_offset = lv->start_offset;
            guard_window_end = lv->window_end;
            guard_show_waveform = lv->show_waveform;
        }
        if (redraw) {
            redraw = false;
            if (lv->show_waveform == 0 && (event_display_options.param_list & 2u) != 0) {
                param_diag_menu(&ctx);
                clear_touch_zones();  // the menu's boxes are gone with it
                event_display_options.param_list = 1;
                rescale = true;
            }
            if (rescale) {
                console_printf("\nScale");
                rescale = false;
                // Cancel on the "Plotting..." box ends the plot and the screen.
                if (!scale_event_plots(lv)) break;
            }
            clear_display(&ctx);
            // The order matters: scaling sets ranges and dual_axis, layout turns them into clip
            // windows and scales, and axes and curves draw through those.
            layout_event_plots(area, lv);
            draw_event_plot_axes(area, lv);
            console_printf("\nPlot");
            if (lv->show_waveform == 1) {
                plot_event_waveform(lv);
            } else {
                plot_event_rms(lv);
            }
            if (!timeline_drawn || timeline_events != setup_block.events_saved) {
                clear_rect(0, 201, 319, 239, &ctx);
                draw_event_timeline(&event_timeline_scale, &ctx);
                save_rows(saved_timeline, 201, 239, &ctx);
                timeline_drawn = true;
                timeline_events = setup_block.events_saved;
            } else {
                restore_rows(saved_timeline, 201, 239, &ctx);
            }
            set_draw_color(color_band, &ctx);
            fill_rect(0, 187, 319, 200, &ctx);
            set_draw_color(color_text, &ctx);
            // Saved before title, markers and keys are drawn, because these change from pass to
            // pass and are laid over the restored frame.
            save_rows(saved_frame, 0, 239, &ctx);
        } else {
            restore_rows(saved_frame, 0, 239, &ctx);
            if (mode == 0 && timeline_drawn && timeline_events != setup_block.events_saved) {
                // Events indexed since the strip was drawn: it widens to
                // hold them, under the plots as they stand.
                clear_rect(0, 201, 319, 239, &ctx);
                draw_event_timeline(&event_timeline_scale, &ctx);
                save_rows(saved_timeline, 201, 239, &ctx);
                timeline_events = setup_block.events_saved;
                save_rows(saved_frame, 0, 239, &ctx);
            }
        }
        set_draw_color(color_text, &ctx);
        set_font(5, &ctx);
        draw_event_title(4, 190, &event_display_record, &ctx);
        draw_event_markers(&event_display_record, lv, &ctx);
        const char* key5 = lv->show_waveform == 0 ? lang(key_wave)
                           : event_display_options.param_list ? "5=Param"
                                                              : lang(key_rms);
        if (mode == 1) {
            // Read before the details, which end in the small font: that
            // font draws a double-byte language's texts in English.
            const char* key6 = lang(key_back);
            clear_rect(0, 200, 319, 239, &ctx);
            draw_event_details(&event_display_record, &ctx);
            blank_softkeys("1,2,3,4,5");
            draw_softkeys(key6);
            if (service_features_word) draw_softkeys("3=Diag");
            draw_softkeys(key5);
            draw_softkeys(lang(key_text));
            draw_zoom_in_key();
            if (level > 0) draw_zoom_out_key(static_cast<int32_t>(level));
        } else {
            draw_softkeys(lang(key_detail));
            draw_softkeys(lang(key_options));
            if (current > 0) draw_softkeys("3=\x1b");
            if (current + 1 < setup_block.events_saved) draw_softkeys("4=\x1a");
            draw_softkeys(key5);
            draw_softkeys(lang(keys_exit));
            clear_rect(295, 187, 298, 200, &ctx);
            draw_button(8, 298, 187, 20, 20, &ctx);
            draw_char_at(305, 192, 25, &ctx);
        }
        update_display(&ctx);
        key_code key = 0;
        while (key == 0) {
            key = wait_key();
            // In the overview, newly indexed events end the wait with no key pressed. The pass
            // that follows restores the frame and redraws the strip with them.
            if (mode == 0 && timeline_events != setup_block.events_saved) break;
        }
        last_key = key;
        // The index was reset during the wait, so the key was meant for events that are gone; it
        // is dropped and the loop starts over.
        if (generation != index_generation) continue;
        if (key < 1 || key > 8) continue;
        if (mode == 0) {
            if (key == 1) {
                mode = 1;
            } else if (key == 2) {
                if (plot_options_dialog() == 5) {
                    level = 0;
                    rescale = redraw = true;
                }
            } else if (key == 3) {
                if (current > 0) {
                    --current;
                    level = 0;
                    rescale = redraw = true;
                }
            } else if (key == 4) {
                if (current + 1 < setup_block.events_saved) {
                    ++current;
                    level = 0;
                    rescale = redraw = true;
                }
            } else if (key == 5) {
                toggle_view(lv);
                redraw = rescale = true;
            } else if (key == 6) {
                break;
            } else if (key == 8) {
                if (event_list_picker(&current) == 5) redraw = rescale = true;
            }
        } else {
            if (key == 1) {
                if (level >= event_zoom_levels - 1) {
                    message_box(lang(text_max_zoom), lang(keys_ok));
                } else {
                    // Removes title, markers and details first, since zoom_select saves what it
                    // finds on screen as the new frame.
                    restore_rows(saved_frame, 0, 239, &ctx);
                    event_zoom_stack[level + 1] = event_zoom_stack[level];
                    // The copy brings along the clip windows and scales the selection needs.
                    // Unless the answer is 1 the level number stays, and the copy is simply
                    // overwritten by the next attempt.
                    if (zoom_select(&event_zoom_stack[level + 1], &ctx) == 1) {
                        ++level;
                        // rescale is not requested here, because scaling would replace the value
                        // range the user has just selected.
                        redraw = true;
                    }
                }
            } else if (key == 2) {
                if (level > 0) {
                    --level;
                    redraw = true;
                }
            } else if (key == 3) {
                if (service_features_word) event_display_diag_menu(&ctx);
                redraw = true;
                // In this mode 3 is not a step to another event. Left in last_key it would meet
                // the repeat check at level 0 with an unchanged window, and the redraw would be
                // cancelled; key 4 below has the same problem.
                last_key = 0;
            } else if (key == 4) {
                const uint32_t next = event_text_view(current);
                // After a reset inside the text view, the returned number refers to the old index
                // and must not be used.
                if (generation != index_generation) continue;
                if (next != current && next < setup_block.events_saved) {
                    current = next;
                    level = 0;
                    rescale = redraw = true;
                } else {
                    last_key = 0;
                    redraw = true;
                }
            } else if (key == 5) {
                // Each level keeps its own view, so switching a zoomed level leaves the ones below
                // it as they were when the user zooms out again.
                toggle_view(lv);
                redraw = rescale = true;
            } else if (key == 6) {
                mode = 0;
                // Going back to the overview drops all zooming at once, which keeps the rule that
                // stepping between events starts from level 0.
                if (level > 0) {
                    level = 0;
                    redraw = true;
                }
            }
        }
    }
    close_draw_context(&ctx);
}
