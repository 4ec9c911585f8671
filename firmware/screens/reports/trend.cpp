/*
 * Plots values from the record store as curves against time, in up to four rows of two plots, and
 * lets the user pick the parameters and zoom in. A redraw has a fixed order: a scan of the records
 * finds each plot's value range and the time window, the layout turns these into clip rectangles
 * and scales, the axes are drawn from them, and a second pass over the records draws the points.
 * The views form a stack indexed by zoom level, each deeper one starting as a copy of the one
 * above. The scan fills level 0 only, so it runs on entry and after a new choice of parameters,
 * while zooming reuses its figures. Times inside a view are seconds after its base time.
 */
#include "screens/reports/trend.h"

#include <cstring>
#include <initializer_list>

#include "base/console.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/common_texts.h"
#include "display/date_print.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/viewport.h"
#include "measure/limits.h"
#include "measure/registers.h"
#include "screens/reports/report_screens.h"
#include "screens/screen_texts.h"
#include "screens/setup/journal_catalog.h"

// Level 0 spans the whole recording and each further level is a zoom of the one before it. The
// array outlives the screen, so the chosen plots are still there on the next entry unless
// trend_reset_params clears them.
trend_view trend_views[trend_level_count];

namespace {

// The start values of an empty range stand the wrong way round, so the first value passed to widen
// moves both ends. trend_plot_records also stores no_min as a series' last value to say that there
// is no point to draw a line from.
constexpr float no_min = 1e30f;
constexpr float no_max = -1e30f;
// These two stand in a plot's category field but lie outside the journal categories 0 to 9. They
// mark a plot that reads the user frequency records, so they must be tested before the category is
// used as an index.
constexpr uint32_t cat_freq_volts = 0xFEED;
constexpr uint32_t cat_freq_amps = 0xFACE;
// Sizes the last dimension of the tables in trend_plot_records. Both passes drop a record whose
// kind is 5 or more before it can be used as an index there.
constexpr int value_kind_count = 5;
constexpr uint16_t kind_prs = 0;
// Values of this kind are single events: journal and user frequency plots mark them with a cross
// instead of joining them to a line.
constexpr uint16_t kind_exc = 4;

const lang_text text_searching = {{"Searching Database"}};
const lang_text text_param = {{"5=Param"}};
const lang_text text_plot = {{"Plot #"}};
const lang_text text_param1 = {{"Param 1"}};
const lang_text text_param2 = {{"Param 2"}};
const lang_text text_no = {{"NO"}};
const lang_text text_data = {{"DATA"}};
// Indexed by the unit number that time_axis_division gives, so the order hours, minutes, seconds
// must stay.
const lang_text text_units[3] = {{{"HRS"}}, {{"MINS"}}, {{"SECS"}}};
const lang_text text_per_div = {{"/Div"}};



// The whole finished screen, so that keys that change nothing redraw
// without reading the database again.
uint8_t trend_rows[lcd_frame_bytes];

bool is_user_freq(const trend_plot& p) { return p.category == cat_freq_volts || p.category == cat_freq_amps; }

uint16_t freq_current(const trend_plot& p) { return p.category == cat_freq_amps ? 1 : 0; }

// Demand, energy and flicker are journalled as present values; every
// other category as maximum, minimum, average and exceedance records.
bool kind_counts(uint32_t category, uint16_t value_kind) {
    // Categories 4 to 8 take kind 0 alone and the others take everything but kind 0. The scan and
    // the drawing both ask here, so an axis is sized by the same records that are later drawn on
    // it.
    bool prs_only = category >= 4 && category <= 8;
    return prs_only ? value_kind == kind_prs : value_kind != kind_prs;
}

// Turns a plot's channel mask into the input number stored in a harmonic record. Only the lowest
// set bit counts, because such a record holds one input.
uint16_t harmonic_input(const trend_plot& p) {
    uint32_t i = 0;
    while (i < 11 && (p.channel_mask & (1u << i)) == 0) ++i;
    // Current inputs follow the four voltage inputs, and mask bits 4 to 7 are moved up by the same
    // four to lie behind the currents. Mask 0x02 gives input 1 for a voltage and 5 for a current,
    // and mask 0x10 gives 8.
    if (p.harmonic_current == 1 || (p.channel_mask & 0xF0u) != 0) return static_cast<uint16_t>(i + 4);
    return static_cast<uint16_t>(i);
}

// Finds the value through the limit table: channel, voltage or current, and frequency number
// together give the entry, which is also the position in the record. The plot's index advances by
// four for each frequency, so 0 to 3 mean frequency 0 and 4 to 7 frequency 1.
float user_freq_value(const user_freq_bins_type* r, const trend_plot& p, uint32_t channel, bool* ok) {
    uint16_t entry = find_limit_entry(static_cast<uint16_t>(channel), freq_current(p),
                                      static_cast<uint16_t>(p.index / 4));
    *ok = entry < 64;
    // An entry of 64 or more means that there is no value for this channel. The 0 returned is then
    // only a filler, and the caller has to look at ok before using it.
    if (!*ok) return 0;
    float v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(r) + offsetof(user_freq_bins_type, values) + 4u * entry, 4);
    return v;
}

// A harmonic record's tables hold positions 0..49; a plot set beyond them
// has no data rather than the last position's.
bool harmonic_in_table(const trend_plot& p) { return p.harmonic_number < 50; }

// Both callers check harmonic_in_table first. The limit to position 49 here only keeps the read
// inside the table should a new caller forget to.
float harmonic_value(const harmonics_200msec_type* r, const trend_plot& p) {
    uint32_t n = harmonic_in_table(p) ? p.harmonic_number : 49;
    size_t off = p.harmonic_table == 0 ? offsetof(harmonics_200msec_type, harmonics)
                                       : offsetof(harmonics_200msec_type, interharmonic_groups);
    float v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(r) + off + 4u * n, 4);
    return v;
}

// An index beyond the record's table answers 0 instead of reading past the values. The copy
// through memcpy makes no demand on the alignment of the field.
float journal_value(const journal_data_type* r, uint32_t value_index) {
    if (value_index >= MAX_NUM_DB_POWER_VALUES) return 0;
    float v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(r) + offsetof(journal_data_type, values) + 4u * value_index, 4);
    return v;
}

uint16_t header_type(const db_generic_type* rec) { return rec->header.record_type; }
uint32_t header_seconds(const db_generic_type* rec) {
    uint32_t s;
    std::memcpy(&s, reinterpret_cast<const uint8_t*>(rec) + offsetof(db_header_type, time), 4);
    return s;
}

// The two tests are separate because the first value has to set both ends of an empty range. A NaN
// fails both comparisons and so leaves the range as it was.
void widen(float v, trend_plot& p) {
    if (v < p.value_min) p.value_min = v;
    if (v > p.value_max) p.value_max = v;
}

// Fills only the fields named here and leaves plot 1 alone when currents are off, so the view has
// to be zeroed beforehand, as trend_reset_params does.
void set_default_plots(trend_view& view) {
    // Each mask bit is one channel. Plot 0 uses channel set 1, where bits 0 to 3 are A to D and
    // bits 4 to 6 the line-to-line names, so 0x70 shows three line-to-line voltages and 0x05 shows
    // A and C.
    uint32_t vmask = 0x01, imask = 0x01;
    switch (setup_block.circuit_type) {
        case 0: vmask = 0x01; imask = 0x01; break;
        case 1: vmask = 0x03; imask = 0x03; break;
        case 2: vmask = 0x70; imask = 0x07; break;
        case 3: vmask = 0x07; imask = 0x07; break;
        case 4: vmask = 0x01; imask = 0x01; break;
        case 5: vmask = 0x0F; imask = 0x0F; break;
        case 6: vmask = 0x05; imask = 0x07; break;
        case 7: vmask = 0x03; imask = 0x07; break;
        default: break;
    }
    view.plots[0].category = 0;
    view.plots[0].index = 0;
    view.plots[0].channel_set = 1;
    view.plots[0].channel_mask = vmask;
    if (setup_block.currents_enabled != 0) {
        view.plots[1].category = 1;
        view.plots[1].index = 0;
        view.plots[1].channel_set = 0;
        view.plots[1].channel_mask = imask;
    }
}

// An empty channel mask is the one mark of an unused plot. The other fields may still hold an old
// choice and say nothing about use.
bool plot_used(const trend_view& v, int k) { return v.plots[k].channel_mask != 0; }

// A user frequency plot gets no title here, since its channels can have different frequencies.
// trend_draw_axes prints the frequency beside each channel label instead.
void draw_plot_title(const trend_plot& p, draw_context_type* c) {
    if (p.is_harmonic == 1) {
        draw_printf(c, "%s %s%d", p.harmonic_current == 1 ? "A" : "V",
                    p.harmonic_table == 0 ? "Indiv Harm# " : "Intrharm Grp#", static_cast<int>(p.harmonic_number));
    } else if (!is_user_freq(p)) {
        const char* name = parameter_internal_name(static_cast<uint16_t>(p.index), static_cast<uint16_t>(p.category));
        if (name != nullptr) draw_string(name, c);
    }
}

}  // namespace

// Row and column are the channel set and the channel bit. Gaps in the table and numbers above 6
// both answer nullptr, so callers must test the result before drawing it.
const char* channel_set_label(uint32_t channel_set, uint32_t channel) {
    static const char* const channel_labels[7][7] = {
        {"A", "B", "C", "D", nullptr, nullptr, nullptr},
        {"A", "B", "C", "D", line_to_line_names[0], line_to_line_names[1], line_to_line_names[2]},
        {"A", "B", "C", "D", "Tot", nullptr, nullptr},
        {"Tot", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"A", "B", "C", nullptr, nullptr, nullptr, nullptr},
        {"A", "B", "C", "Avg", nullptr, nullptr, nullptr},
        {"A", "B", "C", "Max", nullptr, nullptr, nullptr},
    };
    if (channel_set > 6 || channel > 6) return nullptr;
    return channel_labels[channel_set][channel];
}

// Gives the position of a channel's value in a journal record. Normally the channels follow each
// other from the plot's index, so index 19 with channel 2 is position 21.
uint32_t trend_value_index(uint32_t category, uint32_t index, uint32_t channel) {
    // For these three parameters the value of channel 4 is kept elsewhere in the record. Plain
    // addition would turn index 19 into 23, which is where the next parameter begins, so the
    // position 5 is given directly.
    if (category == 2 && channel == 4) {
        if (index == 19) return 5;
        if (index == 23) return 38;
        if (index == 27) return 42;
    }
    return index + channel;
}

// Clears every zoom level and not just the first, which leaves all masks empty and all harmonic
// settings off before the defaults are put in.
void trend_reset_params() {
    std::memset(trend_views, 0, sizeof trend_views);
    set_default_plots(trend_views[0]);
}

// Widens the window outwards to whole steps of ten minutes, one minute or one second, depending on
// its length. For 1005 to 4700 the length is 3695, the step 600, and the result 600 to 4800.
void trend_round_window(timestamp_type* start, timestamp_type* end) {
    uint32_t s = start->seconds;
    uint32_t e = end->seconds;
    // The latest cycle can stand before the recording's start (a clock set
    // back); the window then has no length, not one of nearly 2^32 s.
    if (e < s) e = s;
    uint32_t len = e > s ? e - s : 0;
    uint32_t step = len >= 600 ? 600 : (len >= 60 ? 60 : 1);
    s -= s % step;
    // An end that already lies on a step still moves one step on, so 4800 becomes 5400. This keeps
    // the span at one step or more even when start and end are equal, and the time scale never
    // gets a zero width.
    e = e + step - (e % step);
    start->seconds = s;
    end->seconds = e;
}

// Sizes the axes of all plots in one pass over the database and then sets the time window. Answers
// 0 if the user cancels, with the ranges unfinished and the window untouched, so the view must not
// be drawn after that. Otherwise it answers 1.
uint16_t trend_scan_database(trend_view* view) {
    for (auto& p : view->plots) {
        p.value_min = no_min;
        p.value_max = no_max;
        p.value_step = 0;
    }
    uint32_t last = setup_block.last_record_index;
    open_progress_dialog(0, last, lang(text_searching), 1, 1);
    for (uint32_t n = 0; n <= last; ++n) {
        if (update_progress_dialog(n) == 6) {
            // The box goes with the search, or its saved screen would come
            // back over whatever the next box covers.
            close_progress_dialog();
            return 0;
        }
        db_generic_type* rec = nullptr;
        // A record that cannot be read ends the pass without failing it. What was gathered up to
        // there still sizes the axes, and trend_plot_records stops in the same way.
        if (db_read_record(n, &rec) != 0 || rec == nullptr) break;
        uint16_t type = header_type(rec);
        // The three types in use are 4 for journal values, 5 for harmonics and 6 for user
        // frequencies. Each plot reads just one of them.
        if (type < 4 || type > 6) continue;
        // Only the value kinds the curves draw size the axes: a BAD or
        // unknown kind is never drawn.
        uint16_t kind = reinterpret_cast<const journal_data_type*>(rec)->value_kind;
        // The user frequency record has its own layout, so its kind must be read again through the
        // right type. Types 4 and 5 both go through the journal layout.
        if (type == 6) kind = reinterpret_cast<const user_freq_bins_type*>(rec)->value_kind;
        if (kind >= value_kind_count) continue;
        for (auto& p : view->plots) {
            if (p.channel_mask == 0) continue;
            if (is_user_freq(p)) {
                if (type != 6) continue;
                auto* r = reinterpret_cast<const user_freq_bins_type*>(rec);
                for (uint32_t i = 0; i < 8; ++i) {
                    if ((p.channel_mask & (1u << i)) == 0) continue;
                    bool ok;
                    float v = user_freq_value(r, p, i, &ok);
                    if (ok) widen(v, p);
                }
            } else if (p.is_harmonic == 1) {
                if (type != 5) continue;
                auto* r = reinterpret_cast<const harmonics_200msec_type*>(rec);
                // Each harmonic record belongs to one input, so a plot passes over the records of
                // the others. The table check keeps a plot with position 50 or above empty instead
                // of giving it the value at 49.
                if (r->input_channel != harmonic_input(p) || !harmonic_in_table(p)) continue;
                widen(harmonic_value(r, p), p);
            } else {
                if (type != 4) continue;
                auto* r = reinterpret_cast<const journal_data_type*>(rec);
                if (r->journal_kind != p.category || !kind_counts(p.category, kind)) continue;
                for (uint32_t i = 0; i < 8; ++i) {
                    if ((p.channel_mask & (1u << i)) == 0) continue;
                    widen(journal_value(r, trend_value_index(p.category, p.index, i)), p);
                }
            }
        }
    }
    close_progress_dialog();
    for (auto& p : view->plots) {
        if (p.channel_mask == 0) continue;
        // A range that has moved from its start values proves that at least one value was found.
        // The scale is then fitted to four divisions, the number that trend_draw_axes rules, and
        // both ends may be changed along with the step.
        if (p.value_min < no_min || p.value_max > no_max) {
            p.has_data = 1;
            p.value_step = auto_scale_axis(&p.value_max, &p.value_min, 4, 0);
        } else {
            p.has_data = 0;
            p.value_min = p.value_max = p.value_step = 0;
        }
    }
    // The window comes from the recording's own times and not from the records found, so plots
    // with few or no values still show the whole period.
    view->window_start = setup_block.recording_start;
    view->window_end = setup_block.last_cycle_time;
    trend_round_window(&view->window_start, &view->window_end);
    // From here on x means seconds after this moment. It has to be set after the rounding, because
    // the drawing subtracts it from record times that are only known to be at or after the rounded
    // start.
    view->base_time = view->window_start.seconds;
    view->x_min = 0;
    view->x_span = view->window_end.seconds - view->window_start.seconds;
    console_printf("\nmin:%u mx:%u bs:%u", view->x_min, view->x_span, view->base_time);
    console_printf("\nsrt:%u end:%u", static_cast<unsigned>(view->window_start.seconds),
                   static_cast<unsigned>(view->window_end.seconds));
    return 1;
}

void trend_channel_color(uint32_t category, uint32_t channel_set, uint32_t channel, draw_context_type* context) {
    set_draw_color(color_ink, context);
    // Currents take the colours four places after the voltages, so channel B is colour 1 as a
    // voltage and 5 as a current.
    uint32_t base = (category == 1 || category == cat_freq_amps) ? 4 : 0;
    if (channel_set == 1) {
        // In this set channels 4 to 6 are line-to-line voltages whose colours lie behind the
        // currents, so channel 4 gets colour 8. In the other sets a channel from 4 up, such as a
        // total, keeps the ink colour set above.
        set_channel_color(static_cast<uint16_t>(channel < 4 ? base + channel : base + channel + 4), context);
    } else if (channel_set == 0 || channel_set == 2 || channel_set == 4 || channel_set == 5 || channel_set == 6) {
        if (channel < 4) set_channel_color(static_cast<uint16_t>(base + channel), context);
    }
}

// Gives each used plot its rectangle and scale, which the axes, the curves and the zoom all read
// back from plot_context. It needs the ranges of the scan or the zoom, and it must run again
// whenever one of them changes. Screen y grows upwards, so the rows are filled from r->y2 down.
void trend_layout(trend_rect* r, trend_view* view) {
    for (auto& p : view->plots) init_draw_context(context_display, &p.plot_context);
    uint32_t left = r->x1 + 32;
    int nl = 0, nr = 0;
    for (int k = 0; k < 4; ++k) nl += plot_used(*view, k) ? 1 : 0;
    for (int k = 4; k < 8; ++k) nr += plot_used(*view, k) ? 1 : 0;
    // Plots on the right have their value labels beyond their right edge. With x1 at 0 and x2 at
    // 319 this moves the edge to 283 and leaves room for them.
    if (nr > 0) r->x2 -= left + 4;
    int n = nl > nr ? nl : nr;
    if (n < 1) n = 1;
    // The fuller side decides the row height, so both sides share the same rows. Two rows between
    // 21 and 234 get (234 - 27) / 2 = 103 pixels each.
    uint32_t h = (r->y2 - (r->y1 + 6)) / static_cast<uint32_t>(n);
    // The gap under a plot holds its title line, and six pixels more make a second line for the
    // plot on the right. The first term takes off what is left of the height after division by
    // four, so the grid's quarters leave the same remainder for any number of rows: a height of
    // 103 gives 3 + 7 = 10.
    uint32_t g = ((h - 4) % 4) + 7 + (nr > 0 ? 6 : 0);
    auto place = [&](trend_plot& p, uint32_t top) {
        set_clip_window(left, top - h + g, r->x2, top, &p.plot_context);
        set_vp_window(p.value_min, p.value_max, view->x_min, view->x_span, &p.plot_context);
    };
    uint32_t top = r->y2;
    for (int k = 0; k < 4; ++k) {
        if (!plot_used(*view, k)) continue;
        place(view->plots[k], top);
        top -= h;
    }
    top = r->y2;
    for (int k = 4; k < 8; ++k) {
        // An unused right plot still takes its place if the left plot of its row is used.
        // Otherwise the right plots below it would slide up and no longer stand beside their
        // partners.
        if (!plot_used(*view, k) && !plot_used(*view, k - 4)) continue;
        place(view->plots[k], top);
        top -= h;
    }
}

// Wipes the display and draws everything but the curves, so it has to run before
// trend_plot_records. The rectangles come from the layout, which is why the rectangle passed in is
// not read.
void trend_draw_axes(trend_rect*, trend_view* view) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    clear_display(&c);
    set_font(font_small, &c);
    uint32_t w = view->window_end.seconds - view->window_start.seconds;
    uint16_t unit = 0, labels = 0;
    uint32_t division = 0;
    time_axis_division(w, &unit, &division, &labels);
    for (int k = 0; k < trend_plot_count; ++k) {
        trend_plot& p = view->plots[k];
        if (p.channel_mask == 0) continue;
        bool right = k >= 4;
        uint32_t x1 = p.plot_context.clip_x1, y1 = p.plot_context.clip_y1;
        uint32_t x2 = p.plot_context.clip_x2, y2 = p.plot_context.clip_y2;
        // The right plot's title goes six pixels lower than the left one's. Both start at the same
        // x, so on one line they would overwrite each other.
        int32_t t = static_cast<int32_t>(y1) - (right ? 13 : 7);
        set_draw_color(color_ink, &c);
        move_text_cursor(static_cast<int32_t>(x1), t, &c);
        draw_plot_title(p, &c);
        for (uint32_t i = 0; i < 8; ++i) {
            if ((p.channel_mask & (1u << i)) == 0) continue;
            // Starts from where the text cursor stopped, so the coloured squares and channel
            // labels line up behind a title of any length.
            int32_t x = c.text_x + 12;
            trend_channel_color(p.category, p.channel_set, i, &c);
            fill_rect(static_cast<uint32_t>(x), static_cast<uint32_t>(t + 1), static_cast<uint32_t>(x + 4),
                      static_cast<uint32_t>(t + 5), &c);
            move_text_cursor(x + 8, t, &c);
            set_draw_color(color_ink, &c);
            const char* label = channel_set_label(p.channel_set, i);
            if (label != nullptr) draw_string(label, &c);
            if (is_user_freq(p)) {
                draw_printf(&c, "\b(%GHz)\b, ",
                            static_cast<double>(get_limit_value(static_cast<uint16_t>(i), freq_current(p),
                                                                static_cast<uint16_t>(p.index / 4))));
            }
        }
        uint32_t dy = (y2 - y1) / 4;
        float v = p.value_min;
        for (uint32_t i = 0; i <= 4; ++i) {
            uint32_t y = y1 + i * dy;
            set_draw_color(color_light_grey, &c);
            draw_hline(x1, x2, y, &c);
            if (p.has_data == 1) {
                set_draw_color(color_ink, &c);
                // Labels sink further below their line the higher it is: 0 pixels at the bottom, 3
                // in the middle and 6 at the top. This keeps the top label from standing out above
                // the plot.
                move_text_cursor(right ? static_cast<int32_t>(x2 + 4) : 0, static_cast<int32_t>(y - (6 * i) / 4), &c);
                if (p.category == 3 && v > 1000)
                    draw_string(">999", &c);
                else
                    fmt_value_small(v, &c);
            }
            v += p.value_step;
        }
        set_draw_color(color_ink, &c);
        if (p.has_data != 1) {
            uint32_t a = right ? x2 + 4 : 0;
            uint32_t b = right ? 319 : x1;
            draw_string_between(a, b, (y1 + y2) / 2 + 3, lang(text_no), &c);
            draw_string_between(a, b, (y1 + y2) / 2 - 3, lang(text_data), &c);
        }
        // A division of zero would keep the loop below from ever advancing, so no time grid is
        // drawn then.
        if (division > 0) {
            draw_context_type g;
            init_draw_context(context_display, &g);
            set_clip_window(x1, y1, x2, y2, &g);
            // The grid has a context of its own with a value range of 0 to 1, because only x is
            // converted. It therefore works for a plot without data too, whose own value range is
            // zero.
            set_vp_window(0.0f, 1.0f, 0, w, &g);
            set_draw_color(color_light_grey, &g);
            for (uint32_t s = division; s < w; s += division) {
                int32_t px = 0;
                convert_vp_x_pix(s, &px, &g);
                if (px >= static_cast<int32_t>(x1) && px <= static_cast<int32_t>(x2))
                    draw_vline(static_cast<uint32_t>(px), y1, y2, &g);
            }
        }
        // The axis lines come last so that they cover the grey grid lines lying on the same
        // pixels.
        set_draw_color(color_ink, &c);
        draw_hline(x1, x2, y1, &c);
        draw_vline(x1, y1, y2, &c);
        if (right) draw_vline(x2, y1, y2, &c);
    }
    set_draw_color(color_ink, &c);
    move_text_cursor(0, 21, &c);
    print_timestamp_range(view->window_start, view->window_end, 0, &c);
    draw_printf(&c, ";   %d %s%s", static_cast<int>(labels), lang(text_units[unit < 3 ? unit : 2]), lang(text_per_div));
}

// Reads the records once and hands each to all plots that use it. Every plot, channel and kind is
// a series of its own, so maximum, minimum and average run as separate lines.
void trend_plot_records(trend_view* view) {
    // Being static, these tables still hold the last drawing's points on the next call. They must
    // be reset first, or a new curve would begin with a line from an old one.
    static float last_value[trend_plot_count][11][value_kind_count];
    static uint32_t last_x_plot[trend_plot_count][11][value_kind_count];
    // All channels of a journal record share its time, so the last x is kept per category and kind
    // and not per plot. The other record types keep theirs in last_x_plot.
    static uint32_t last_x_journal[10][value_kind_count];
    bool markers[trend_plot_count];
    for (auto& a : last_value)
        for (auto& b : a)
            for (auto& v : b) v = no_min;
    std::memset(last_x_plot, 0, sizeof last_x_plot);
    std::memset(last_x_journal, 0, sizeof last_x_journal);
    uint32_t w = view->x_span - view->x_min;
    for (int k = 0; k < trend_plot_count; ++k) {
        const trend_plot& p = view->plots[k];
        // Harmonic and user frequency plots have no interval under their own category and use
        // entry 3. This also keeps 0xFEED and 0xFACE from being used as an index.
        uint32_t cat = (p.is_harmonic == 1 || is_user_freq(p) || p.category > 9) ? 3 : p.category;
        uint32_t interval = setup_block.journal_intervals[cat];
        // Estimates how many points fall into the window, and dots are drawn for 20 at most so
        // that they do not run together. An hour with an interval of 300 s gives 12 and gets dots,
        // while 60 s gives 60 and does not. An interval of zero counts as one point a second.
        uint32_t n = interval == 0 ? w : w / interval;
        markers[k] = n <= 20;
    }
    draw_context_type frame;
    init_draw_context(context_display, &frame);
    uint32_t drawn = 0;
    uint32_t start = view->window_start.seconds, end = view->window_end.seconds;
    // A point whose pixel cannot be placed (far outside the plot's value
    // range) breaks its series: the caller forgets the last point, so no
    // line is drawn to or from it. Answers false for such a point.
    auto segment = [&](trend_plot& p, uint32_t x0, float v0, uint32_t x, float v, bool mark) {
        draw_context_type* c = &p.plot_context;
        int32_t px0 = 0, py0 = 0, px = 0, py = 0;
        if (convert_vp_point_pix(x, v, &px, &py, c) != 0) return false;
        // With no earlier point, or one that cannot be placed, a line from the point to itself is
        // drawn. The first value of a series is thus seen even if no second one follows.
        if (v0 < no_min && convert_vp_point_pix(x0, v0, &px0, &py0, c) == 0)
            draw_line_clipped(static_cast<uint32_t>(px0), static_cast<uint32_t>(py0), static_cast<uint32_t>(px),
                              static_cast<uint32_t>(py), line_solid, c);
        else
            draw_line_clipped(static_cast<uint32_t>(px), static_cast<uint32_t>(py), static_cast<uint32_t>(px),
                              static_cast<uint32_t>(py), line_solid, c);
        if (mark && clip_contains(window_clip(c), static_cast<uint32_t>(px), static_cast<uint32_t>(py)))
            draw_dot_marker(static_cast<uint32_t>(px), static_cast<uint32_t>(py), c);
        return true;
    };
    auto x_mark = [&](trend_plot& p, uint32_t x, float v) {
        int32_t px = 0, py = 0;
        if (convert_vp_point_pix(x, v, &px, &py, &p.plot_context) != 0) return;
        if (clip_contains(window_clip(&p.plot_context), static_cast<uint32_t>(px), static_cast<uint32_t>(py)))
            draw_x_marker(static_cast<uint32_t>(px), static_cast<uint32_t>(py), &p.plot_context);
    };
    for (uint32_t n = 0; n <= setup_block.last_record_index; ++n) {
        db_generic_type* rec = nullptr;
        if (db_read_record(n, &rec) != 0 || rec == nullptr) break;
        uint16_t type = header_type(rec);
        if (type < 4 || type > 6) continue;
        uint32_t t = header_seconds(rec);
        // Skipping early records but stopping at the first late one relies on the records being in
        // order of time.
        if (t < start) continue;
        if (t > end) break;
        uint32_t x = t - view->base_time;
        uint16_t kind = reinterpret_cast<const journal_data_type*>(rec)->value_kind;
        if (type == 6) kind = reinterpret_cast<const user_freq_bins_type*>(rec)->value_kind;
        if (kind >= value_kind_count) continue;
        for (int k = 0; k < trend_plot_count; ++k) {
            trend_plot& p = view->plots[k];
            if (p.channel_mask == 0 || p.has_data != 1) continue;
            if (is_user_freq(p)) {
                if (type != 6) continue;
                auto* r = reinterpret_cast<const user_freq_bins_type*>(rec);
                for (uint32_t i = 0; i < 8; ++i) {
                    if ((p.channel_mask & (1u << i)) == 0) continue;
                    bool ok;
                    float v = user_freq_value(r, p, i, &ok);
                    if (!ok) continue;
                    trend_channel_color(p.category, p.channel_set, i, &p.plot_context);
                    if (kind == kind_exc) {
                        x_mark(p, x, v);
                    } else {
                        bool placed = segment(p, last_x_plot[k][i][kind], last_value[k][i][kind], x, v, markers[k]);
                        // Storing no_min for a point that could not be placed makes the next one
                        // start a new line. The x beside it is then not used.
                        last_value[k][i][kind] = placed ? v : no_min;
                        last_x_plot[k][i][kind] = x;
                    }
                }
            } else if (p.is_harmonic == 1) {
                if (type != 5) continue;
                auto* r = reinterpret_cast<const harmonics_200msec_type*>(rec);
                if (r->input_channel != harmonic_input(p) || !harmonic_in_table(p)) continue;
                uint32_t i = 0;
                while (i < 7 && (p.channel_mask & (1u << i)) == 0) ++i;
                trend_channel_color(p.category, p.channel_set, i, &p.plot_context);
                float v = harmonic_value(r, p);
                // A harmonic plot shows a single input, so one series per kind is enough and the
                // channel position stays 0.
                bool placed = segment(p, last_x_plot[k][0][kind], last_value[k][0][kind], x, v, markers[k]);
                last_value[k][0][kind] = placed ? v : no_min;
                last_x_plot[k][0][kind] = x;
            } else {
                if (type != 4) continue;
                auto* r = reinterpret_cast<const journal_data_type*>(rec);
                if (r->journal_kind != p.category || !kind_counts(p.category, kind)) continue;
                for (uint32_t i = 0; i < 8; ++i) {
                    if ((p.channel_mask & (1u << i)) == 0) continue;
                    trend_channel_color(p.category, p.channel_set, i, &p.plot_context);
                    float v = journal_value(r, trend_value_index(p.category, p.index, i));
                    uint32_t ch = i < 11 ? i : 10;
                    if (kind == kind_exc) {
                        x_mark(p, x, v);
                    } else {
                        bool placed =
                            segment(p, last_x_journal[p.category][kind], last_value[k][ch][kind], x, v, markers[k]);
                        last_value[k][ch][kind] = placed ? v : no_min;
                    }
                }
            }
        }
        // This must wait until all plots have had the record. If the first plot moved the shared x
        // on, a second plot of the same category would start its line at the new x and draw it
        // upright.
        if (type == 4) {
            uint16_t cat = reinterpret_cast<const journal_data_type*>(rec)->journal_kind;
            if (cat < 10) last_x_journal[cat][kind] = x;
        }
        // Shows the curves growing while a long database is read. The call after the loop brings
        // out whatever came after the last full hundred.
        if (++drawn % 100 == 0) update_display(&frame);
    }
    update_display(&frame);
}

namespace {

// The part of a plot that the user chooses, without its range, scale or drawing context. The
// dialog works on copies of it, so a cancel has nothing to undo.
struct plot_choice {
    uint32_t channel_mask, index, category, channel_set;
    uint16_t is_harmonic, harmonic_current, harmonic_table;
    uint32_t harmonic_number;
};

// The choice in its box, whose text ends left of column `right`: the
// parameter's name on the first line, its channels on the second, as many
// as fit (".." tells of the others), so that nothing runs out of the box.
void describe_choice(const plot_choice& p, bool bold_harmonic, uint32_t right, draw_context_type* c) {
    // Counts the text lines used, of which the box has two. A user frequency choice prints no name
    // and can fill both with channels.
    uint32_t line = 1;
    if (p.is_harmonic == 1) {
        draw_printf(c, bold_harmonic ? "\b%s %s%d\b\n" : "%s %s%d\n", p.harmonic_current == 1 ? "A" : "V",
                    p.harmonic_table == 0 ? "Indiv Harm# " : "Intrharm Grp#", static_cast<int>(p.harmonic_number));
        line = 2;
    } else if (p.category != cat_freq_volts && p.category != cat_freq_amps) {
        const char* name = parameter_internal_name(static_cast<uint16_t>(p.index), static_cast<uint16_t>(p.category));
        draw_printf(c, "%s\n", name != nullptr ? name : "");
        line = 2;
    }
    // This set has only the total, so a channel list would add nothing to the name.
    if (p.channel_set == 3) return;
    bool freq = p.category == cat_freq_volts || p.category == cat_freq_amps;
    const uint32_t dots = string_width("..", font_bold);
    for (uint32_t i = 0; i < 7; ++i) {
        if ((p.channel_mask & (1u << i)) == 0) continue;
        const char* label = channel_set_label(p.channel_set, i);
        if (label == nullptr) continue;
        // The label and its comma in the dialog's bold face, a frequency
        // between them in the regular one ("\b" toggles the face); the
        // blank after the comma may stand beyond the end.
        uint32_t width = string_width(label, font_bold) + string_width(",", font_bold);
        if (freq) {
            char hertz[32];
            fmt_to_buffer_bounded(hertz, sizeof hertz, "(%GHz)",
                                  static_cast<double>(get_limit_value(static_cast<uint16_t>(i),
                                                                      p.category == cat_freq_amps ? 1 : 0,
                                                                      static_cast<uint16_t>(p.index / 4))));
            width += string_width(hertz, font_regular);
        }
        // On the last line a channel that others follow leaves room for "..".
        bool more = false;
        for (uint32_t k = i + 1; k < 7; ++k)
            more |= (p.channel_mask & (1u << k)) != 0 && channel_set_label(p.channel_set, k) != nullptr;
        // Taken from the context each time round because the drawing moves the cursor. After a
        // line break it is read again, since the text then goes on at the left margin set by the
        // caller.
        uint32_t x = c->text_x > 0 ? static_cast<uint32_t>(c->text_x) : 0;
        if (line < 2 && x + width > right) {
            draw_string("\n", c);
            ++line;
            x = c->text_x > 0 ? static_cast<uint32_t>(c->text_x) : 0;
        }
        // Only the last line keeps room for the dots, as on the first the next channel can still
        // wrap. With right at 177, x at 150, a width of 20 and dots of 10, a last channel fits at
        // 170, but one with others behind it would need 180 and is replaced by the dots.
        if (x + width + (line >= 2 && more ? dots : 0) > right) {
            draw_string("..", c);
            return;
        }
        if (freq)
            draw_printf(c, "%s\b(%GHz)\b, ", label,
                        static_cast<double>(get_limit_value(static_cast<uint16_t>(i), p.category == cat_freq_amps ? 1 : 0,
                                                            static_cast<uint16_t>(p.index / 4))));
        else
            draw_printf(c, "%s, ", label);
    }
}

}  // namespace

namespace {

// The catalogue's picker on one plot's working choice. It writes what it
// says it writes: everything on a pick, only the mask on "1=Disable",
// nothing on a cancel; the catalogue position it reports is not kept.
void pick_plot_param(plot_choice* w) {
    int32_t category = static_cast<int32_t>(w->category), index = static_cast<int32_t>(w->index);
    int32_t mask = static_cast<int32_t>(w->channel_mask), kind = static_cast<int32_t>(w->channel_set);
    // The local names differ from the fields they carry: user_frequency holds is_harmonic,
    // quantity holds harmonic_current and band holds harmonic_table, on the way in and on the way
    // back.
    int16_t user_frequency = static_cast<int16_t>(w->is_harmonic);
    int16_t quantity = static_cast<int16_t>(w->harmonic_current), band = static_cast<int16_t>(w->harmonic_table);
    int32_t harmonic = static_cast<int32_t>(w->harmonic_number);
    int16_t tab = 0, column = 0, entry = 0;
    const uint8_t answer = select_journal_param(&category, &index, &mask, &kind, &user_frequency, &quantity, &band,
                                                &harmonic, &tab, &column, &entry);
    if (answer == 1) {
        w->channel_mask = 0;
        return;
    }
    if (answer != 5) return;
    w->category = static_cast<uint32_t>(category);
    // The picker works with signed numbers, and a negative one would become huge in the unsigned
    // fields. A negative index or harmonic becomes 0, a negative mask leaves the plot unused, and
    // a negative channel set becomes 3, the total alone.
    w->index = index >= 0 ? static_cast<uint32_t>(index) : 0;
    w->channel_mask = mask >= 0 ? static_cast<uint32_t>(mask) : 0;
    w->channel_set = kind >= 0 ? static_cast<uint32_t>(kind) : 3;
    w->is_harmonic = static_cast<uint16_t>(user_frequency);
    w->harmonic_current = static_cast<uint16_t>(quantity);
    w->harmonic_table = static_cast<uint16_t>(band);
    w->harmonic_number = harmonic >= 0 ? static_cast<uint32_t>(harmonic) : 0;
}

}  // namespace

// Answers 1 after OK with the new choice written to the view, and 0 after a cancel with the view
// as it was. The new choice has no range yet, so the caller must scan again before drawing.
uint16_t trend_param_dialog(trend_view* view) {
    plot_choice work[trend_plot_count];
    for (int k = 0; k < trend_plot_count; ++k) {
        const trend_plot& p = view->plots[k];
        work[k] = {p.channel_mask, p.index,          p.category,       p.channel_set,
                   p.is_harmonic,  p.harmonic_current, p.harmonic_table, p.harmonic_number};
    }
    uint8_t accent = skin_accent_color();
    draw_context_type c;
    init_draw_context(context_display, &c);
    save_screen(&c);
    uint32_t d = is_double_byte_language() ? 4 : 0;
    for (;;) {
        // The zones are rebuilt on each pass because the second column can only be touched where a
        // first parameter is set, and a pick can change that.
        clear_touch_zones();
        restore_screen(&c);
        set_draw_color(color_white, &c);
        draw_round_box(12, 9, 308, 231, 1, &c);
        set_draw_color(color_ink, &c);
        draw_round_frame(12, 9, 308, 231, 2, 0, &c);
        set_font(font_bold, &c);
        draw_string_between(78, 180, 218, lang(text_param1), &c);
        draw_string_between(192, 294, 218, lang(text_param2), &c);
        for (uint32_t v = 0; v < 4; ++v) {
            uint32_t y = 195 - 45 * v;
            set_draw_color(color_ink, &c);
            move_text_cursor(18, y, &c);
            draw_printf(&c, "%s%d:", lang(text_plot), static_cast<int>(v + 1));
            set_draw_color(accent, &c);
            // Zones 7 to 10 are the first parameters and 11 to 14 the second ones. Taking 7 from
            // the key gives the position in work, so key 12 opens work[5], the second parameter of
            // plot 2.
            add_touch_zone(static_cast<int32_t>(v + 7), 78, static_cast<int32_t>(y - 13), 180,
                           static_cast<int32_t>(y + 13), 1);
            draw_rect(78, y - 13 - d, 180, y + 13, line_solid, &c);
            if (work[v].channel_mask != 0) {
                set_draw_color(color_ink, &c);
                move_text_cursor(84, y, &c);
                c.left_margin = 84;
                describe_choice(work[v], false, 180 - 3, &c);
                set_draw_color(accent, &c);
                add_touch_zone(static_cast<int32_t>(v + 11), 192, static_cast<int32_t>(y - 13 - d), 294,
                               static_cast<int32_t>(y + 13), 1);
            } else {
                // A second parameter cannot stand without a first. Dropping it here also keeps the
                // rows of trend_layout in pairs, which counts on a used left plot beside each
                // right one.
                work[v + 4].channel_mask = 0;
                set_draw_color(color_grey, &c);
            }
            draw_rect(192, y - 13 - d, 294, y + 13, line_solid, &c);
            if (work[v + 4].channel_mask != 0) {
                set_draw_color(color_ink, &c);
                move_text_cursor(198, y, &c);
                c.left_margin = 198;
                describe_choice(work[v + 4], true, 294 - 3, &c);
            }
            // The margin is where a line break returns to, so it is put back before the next row
            // and the softkeys are drawn.
            c.left_margin = 0;
        }
        draw_softkey_at(198, 13, lang(keys_ok));
        draw_softkey_at(251, 13, lang(keys_cancel));
        update_display(&c);
        key_code key = wait_for_key();
        if (key == 5) {
            // Only the chosen fields are copied. The range and the drawing context of each plot
            // stay old until the next scan and layout.
            for (int k = 0; k < trend_plot_count; ++k) {
                trend_plot& p = view->plots[k];
                p.channel_mask = work[k].channel_mask;
                p.index = work[k].index;
                p.category = work[k].category;
                p.channel_set = work[k].channel_set;
                p.is_harmonic = work[k].is_harmonic;
                p.harmonic_current = work[k].harmonic_current;
                p.harmonic_table = work[k].harmonic_table;
                p.harmonic_number = work[k].harmonic_number;
            }
            return 1;
        }
        if (key == 6) return 0;
        if (key >= 7 && key <= 14) {
            pick_plot_param(&work[key - 7]);
        }
    }
}

// Lets the user drag out a part of the plots and makes it the view's new window and ranges. The
// view must be a copy that still has the drawing contexts of the picture on the display, as pixels
// are turned back into times and values through them. Answers 1 when the zoom is taken, or the key
// 2 or 6 that ended it, with window and ranges unchanged.
uint16_t trend_zoom_select(trend_view* view, draw_context_type* context) {
    clear_touch_zones();
    draw_zoom_in_key();
    draw_softkeys(lang(keys_exit));
    uint32_t left = 0, right = 0;
    uint32_t bottom[4] = {0, 0, 0, 0}, top[4] = {0, 0, 0, 0};
    int first = -1;
    for (int k = 0; k < 4; ++k) {
        if (!plot_used(*view, k)) continue;
        const draw_context_type& pc = view->plots[k].plot_context;
        if (first < 0) {
            first = k;
            // The selection starts as the middle third of the first used plot. Between 32 and 319
            // that is 127 to 224. One time range serves all rows, while each row has its own
            // bottom and top.
            left = pc.clip_x1 + (pc.clip_x2 - pc.clip_x1) / 3;
            right = pc.clip_x2 - (pc.clip_x2 - pc.clip_x1) / 3;
        }
        bottom[k] = pc.clip_y1;
        top[k] = pc.clip_y2;
    }
    save_screen(context);
    uint8_t accent = skin_accent_color();
    for (;;) {
        // The tint is laid over the picture, so the clean copy has to come back first or old
        // selections would remain visible.
        restore_screen(context);
        if (first >= 0) {
            draw_context_type* fc = &view->plots[first].plot_context;
            uint32_t a = 0, b = 0;
            convert_xpix_vp_point(static_cast<int32_t>(left), &a, fc);
            convert_xpix_vp_point(static_cast<int32_t>(right), &b, fc);
            timestamp_type ts{}, te{};
            ts.seconds = view->base_time + a;
            te.seconds = view->base_time + b;
            set_draw_color(color_ink, context);
            set_font(font_small, context);
            move_text_cursor(137, 27, context);
            print_timestamp_range(ts, te, 0, context);
            set_draw_color(accent, context);
            for (int k = 0; k < 4; ++k)
                if (plot_used(*view, k)) tint_white_pixels(left, bottom[k], right, top[k], context);
        }
        update_display(context);
        uint32_t word = 0;
        while (word == 0) word = poll_touch_word();
        // The position is packed into the word, x in the low 16 bits and y in the 15 above them.
        // The top bit is not part of it and is cleared first.
        word &= 0x7FFFFFFFu;
        uint32_t x = word & 0xFFFFu;
        uint32_t y = (word >> 16) & 0x7FFFu;
        uint8_t key = touch_to_key(word);
        if (key == 1) break;
        if (key == 2 || key == 6) return key;
        for (int k = 0; k < 4; ++k) {
            if (!plot_used(*view, k)) continue;
            const draw_context_type& pc = view->plots[k].plot_context;
            // A touch beside the plot counts as one on its edge, which makes it easy to select
            // right up to the border. The height is not corrected this way, because it decides
            // which row was meant.
            uint32_t cx = x < pc.clip_x1 ? pc.clip_x1 : (x > pc.clip_x2 ? pc.clip_x2 : x);
            if (y < pc.clip_y1 || y > pc.clip_y2) continue;
            bool inside = cx > left && cx < right && y > bottom[k] && y < top[k];
            // A touch outside the selection stretches it to that point.
            if (!inside) {
                if (cx < left) left = cx;
                else if (cx > right) right = cx;
                if (y < bottom[k]) bottom[k] = y;
                else if (y > top[k]) top[k] = y;
            } else {
                // Inside, only the outer quarters react and pull the nearer edge in. With 127 to
                // 224 a quarter is 24, so a touch at 140 moves the left edge there, one at 210 the
                // right edge, and one at 175 neither.
                uint32_t qx = (right - left) / 4, qy = (top[k] - bottom[k]) / 4;
                if (cx < left + qx) left = cx;
                else if (cx > right - qx) right = cx;
                if (y < bottom[k] + qy) bottom[k] = y;
                else if (y > top[k] - qy) top[k] = y;
            }
            break;
        }
    }
    if (first < 0) return 1;  // nothing to convert through: the window stays
    draw_context_type* fc = &view->plots[first].plot_context;
    uint32_t a = 0, b = 0;
    convert_xpix_vp_point(static_cast<int32_t>(left), &a, fc);
    convert_xpix_vp_point(static_cast<int32_t>(right), &b, fc);
    // Both ends are offsets from the old base time, so they are worked out before it is replaced
    // below.
    view->window_end.seconds = view->base_time + b;
    view->window_start.seconds = view->base_time + a;
    trend_round_window(&view->window_start, &view->window_end);
    view->base_time = view->window_start.seconds;
    view->x_min = 0;
    view->x_span = view->window_end.seconds - view->window_start.seconds;
    for (int k = 0; k < 4; ++k) {
        if (!plot_used(*view, k)) continue;
        // Both plots of a row cover the same pixels but have different scales. The selected
        // heights are therefore converted once through each plot's own context.
        for (int j : {k, k + 4}) {
            if (!plot_used(*view, j)) continue;
            trend_plot& p = view->plots[j];
            float lo = 0, hi = 0;
            convert_ypix_vp_point(static_cast<int32_t>(bottom[k]), &lo, &p.plot_context);
            convert_ypix_vp_point(static_cast<int32_t>(top[k]), &hi, &p.plot_context);
            p.value_min = lo;
            p.value_max = hi;
            p.value_step = auto_scale_axis(&p.value_max, &p.value_min, 4, 1);
        }
    }
    return 1;
}

// Runs until the exit key or a cancelled scan. The two flags keep apart what a key costs: a new
// choice needs scan and drawing, a change of level needs the drawing alone, and anything else just
// puts the saved picture back.
void trend_screen() {
    int level = 0;
    bool redraw = true, rescan = true;
    draw_context_type c;
    init_draw_context(context_display, &c);
    for (;;) {
        clear_touch_zones();
        trend_view& view = trend_views[level];
        if (redraw) {
            trend_rect rect = {0, 21, 319, 234};
            if (rescan) {
                // A cancelled scan leaves no ranges to draw with, so the screen closes.
                if (trend_scan_database(&trend_views[0]) == 0) return;
                rescan = false;
            }
            trend_layout(&rect, &view);
            trend_draw_axes(&rect, &view);
            trend_plot_records(&view);
            // Saved before the keys are drawn, because they depend on the level and are added
            // afresh on both paths.
            save_rows(trend_rows, 0, lcd_height - 1, &c);
            redraw = false;
        } else {
            restore_rows(trend_rows, 0, lcd_height - 1, &c);
        }
        // A span of one second is the shortest that the rounding yields, so there is nothing left
        // to zoom into.
        if (view.x_span > 1) draw_zoom_in_key();
        if (level != 0) draw_zoom_out_key(level);
        set_font(font_bold, &c);
        if (level == 0) draw_softkeys(lang(text_param));
        draw_softkeys(lang(keys_exit));
        update_display(&c);
        key_code key = wait_for_key();
        if (key == 1 && view.x_span > 1) {
            if (level < trend_level_count - 1) {
                // The copy takes the drawing contexts along, which the selection needs for its
                // conversions. Since the level only goes up on success, an abandoned zoom leaves
                // the present view as it is.
                trend_views[level + 1] = view;
                if (trend_zoom_select(&trend_views[level + 1], &c) == 1) {
                    ++level;
                    redraw = true;
                }
            }
        } else if (key == 2) {
            if (level != 0) {
                // The view above still has its window and ranges, so going back needs a new
                // drawing but no scan.
                --level;
                redraw = true;
            }
        } else if (key == 5 && level == 0) {
            if (trend_param_dialog(&trend_views[0]) == 1) {
                level = 0;
                redraw = true;
                rescan = true;
            }
        } else if (key == 6) {
            return;
        }
    }
}

// Opens the screen on a single parameter given by the caller. This throws away the earlier choice
// of plots and all zoom levels.
void trend_open_param(uint32_t channel_mask, uint32_t category, uint32_t index) {
    trend_reset_params();
    trend_plot& second = trend_views[0].plots[1];
    // The defaults may have set up a current plot here, and clearing its mask is what removes it.
    // Plot 0 keeps the default channel set 1, which decides its labels and colours.
    second.channel_mask = second.channel_set = second.category = second.index = 0;
    trend_plot& first = trend_views[0].plots[0];
    first.channel_mask = channel_mask;
    first.category = category;
    first.index = index;
    trend_screen();
}
