/*
 * Shows one saved event as text: a table of settings and extremes for one channel and, below it or
 * on a page of its own, a description. event_text_view runs the loop: gather reads the event and
 * folds its HC_Sum records into event_text_summary, draw_page paints from these, and a key then
 * picks a channel, turns the page, steps to a neighbouring event or leaves. A gather has to
 * succeed before a page is drawn, because draw_table and rms_text read the shared summary.
 */
#include "screens/views/event_text_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/date_print.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "events/event_analysis.h"
#include "events/event_index.h"
#include "events/trigger_control.h"
#include "screens/views/channel_dialogs.h"
#include "screens/views/event_common.h"
#include "screens/views/event_display.h"
#include "screens/views/view_common.h"

using namespace event_view;

// Holds the extremes and flags of the event gathered last, for each channel, so picking another
// channel for the table needs no new reading of the database.
event_text_summaries event_text_summary;

namespace {

const lang_text key_back = {{"6=Back"}};
const lang_text text_searching = {{"Searching Database"}};
const lang_text text_wait = {{"Please Wait..."}};
const lang_text text_trigger = {{"Trigger"}};
const lang_text text_threshold = {{"Threshold"}};
const lang_text text_min = {{"Min"}};
const lang_text text_max = {{"Max"}};
// Takes the words for high, low and very low in this order, the same order in which the threshold
// cell lists its settings.
const lang_text text_rms_row = {{"RMS %s, %s,\n%s"}};
const lang_text text_high = {{"High"}};
const lang_text text_low = {{"Low"}};
const lang_text text_very_low = {{"Very Low"}};
const lang_text text_peak_row = {{"Absolute Instantaneous\nPeak"}};
const lang_text text_distortion_row = {{"RMS Distortion Waveshape"}};
const lang_text text_c2c_row = {{"Cycle-to-cycle Waveshape"}};
const lang_text text_hf_row = {{"Integrated High\nFrequency Trigger"}};
const lang_text text_off = {{"OFF"}};
const lang_text text_triggered_channel = {{"TRIGGERED CHANNEL:"}};
const lang_text text_channel_head = {{"CHANNEL:"}};
const lang_text text_category = {{"CATEGORY:"}};
const lang_text text_classification = {{"CLASSIFICATION:"}};
const lang_text text_duration = {{"DURATION:"}};
const lang_text text_directivity = {{"DIRECTIVITY:"}};
const lang_text text_us = {{"u SECS"}};
// Indexed by the direction code, so the order is fixed; both users bring a code above 3 back to
// entry 1 before they index it.
const lang_text directions[4] = {{{"Not Applicable"}}, {{"Unknown"}}, {{"Upstream"}}, {{"Downstream"}}};
// The leading line break is part of the text; code that measures the line has to start one
// character later.
const lang_text text_switching_line = {{"\n%s, direction is %s."}};
const lang_text switchings[3] = {
    {{"No Cap Switching"}}, {{"General Cap Switching Event"}}, {{"Normal/back to back/Restrike Cap Sw"}}};

// What gather hands to the drawing code. The channel changes when the user picks another one,
// while the mask and the time stay those of the event.
struct shown_event {
    db_generic_type record;
    uint16_t type;
    uint16_t channel;  // the channel the table is for
    uint32_t mask;     // the event's channels
    timestamp_type time;
};

void clear_summaries() {
    for (int ch = 0; ch < channel_count; ++ch) {
        for (int k = 0; k < 5; ++k) {
            // Start values far outside the readings, so that the first folded value replaces both.
            event_text_summary.minima[ch][k] = 1e30f;
            event_text_summary.maxima[ch][k] = -1e30f;
        }
        event_text_summary.flags[ch] = 0;
    }
}

// Widens the extremes of every channel by one record and collects its flags by OR, so a flag set
// in a single record stays set for the whole event. A value that is not a number fails both
// comparisons and changes nothing.
void fold(const db_generic_type& r) {
    for (int ch = 0; ch < channel_count; ++ch) {
        for (int k = 0; k < 5; ++k) {
            const float v = load_field<float>(r.bytes, hc_sum_entry_offset(ch) + 4u * static_cast<uint32_t>(k));
            if (v < event_text_summary.minima[ch][k]) event_text_summary.minima[ch][k] = v;
            if (v > event_text_summary.maxima[ch][k]) event_text_summary.maxima[ch][k] = v;
        }
        event_text_summary.flags[ch] |= load_field<uint16_t>(r.bytes, hc_sum_flags_offset(ch));
    }
}

double stamp_us(const timestamp_type& t) {
    return static_cast<double>(t.seconds) * 1e6 + static_cast<double>(t.microseconds);
}

// Fetches event n and folds its summaries: 1 done, 0 the fetch failed,
// 6 cancelled in the progress box.
uint8_t gather(uint32_t n, shown_event* ev) {
    static db_generic_type fetched;
    // Up to the call of clear_summaries neither ev nor the summaries are touched, so an answer of
    // 0 leaves the event shown before in place.
    if (UpdateDB(n, &fetched) != 1) return 0;
    const uint16_t type = record_type(fetched);
    if (type != DB_LF_EVENT && type != DB_TR_CHAR) return 0;
    clear_summaries();
    ev->record = fetched;
    ev->type = type;
    db_generic_type r{};
    if (type == DB_TR_CHAR) {
        const uint16_t input = field<uint16_t>(fetched, offsetof(trans_char_type, trans_input));
        // An input outside the channel range falls back to channel 0 with an empty mask;
        // transient_text compares the input with the channel and then writes nothing.
        ev->channel = input < channel_count ? input : 0;
        ev->mask = input < channel_count ? (1u << input) : 0;
        ev->time = transient_start(fetched);
        // The transient's end is the record's time plus its offset plus its duration, all in
        // microseconds.
        const double end = stamp_us(record_time(fetched)) +
                           static_cast<double>(field<float>(fetched, offsetof(trans_char_type, time_offset_us))) +
                           static_cast<double>(field<float>(fetched, offsetof(trans_char_type, duration_us)));
        for (uint32_t i = field<uint32_t>(fetched, offsetof(trans_char_type, related_record));
             i <= setup_block.last_record_index; ++i) {
            if (read_copy(i, &r) != 0) break;
            if (record_type(r) != DB_HC_SUM) continue;
            fold(r);
            // Tested after the fold, so the first summary stamped later than the end is still
            // included and the loop stops there.
            if (stamp_us(record_time(r)) > end) break;
        }
        return 1;
    }
    const uint16_t channel = field<uint16_t>(fetched, offsetof(lf_event_type, event_channel));
    ev->channel = channel < channel_count ? channel : 0;
    // Keeps the low 11 bits.
    ev->mask = field<uint16_t>(fetched, offsetof(lf_event_type, channel_mask)) & 0x7FFu;
    ev->time = rtime(fetched, offsetof(lf_event_type, start_time));
    const uint32_t first = field<uint32_t>(fetched, offsetof(lf_event_type, first_record));
    const uint32_t last = field<uint32_t>(fetched, offsetof(lf_event_type, last_record));
    // The first comparison keeps the unsigned difference from wrapping when the range is reversed.
    // Records 100 to 129 are 30 and open no box; 100 to 130 are 31 and do.
    const bool progress = last >= first && last - first + 1 > 30;
    if (progress) open_progress_dialog(first, last, lang(text_searching), 1, 1);
    uint8_t result = 1;
    for (uint32_t i = first; i <= last; ++i) {
        // An unreadable record ends the folding but not the view: the result stays 1 and the table
        // shows what was folded so far.
        if (read_copy(i, &r) != 0) break;
        if (record_type(r) != DB_HC_SUM) continue;
        fold(r);
        // Cancelling leaves the loop rather than the function, so that the box is still closed
        // below. By then ev already holds the new event.
        if (progress && update_progress_dialog(i) == 6) {
            result = 6;
            break;
        }
    }
    if (progress) close_progress_dialog();
    return result;
}

// A setting as fmt_value_4g writes it, without the blank that stands for
// "no prefix", or "OFF".
void setting_string(float v, char* out, size_t size) {
    // Zero is how a setting says it is switched off.
    if (v == 0.0f) {
        std::snprintf(out, size, "%s", lang(text_off));
        return;
    }
    // A magnitude this small is written as a plain 0 and skips the prefix scaling.
    if (std::fabs(v) < 1e-30f) {
        std::snprintf(out, size, "0");
        return;
    }
    float scaled = v;
    const char prefix = scale_si_prefix(scaled);
    fmt_to_buffer_bounded(out, size, "%#.4G%c", static_cast<double>(scaled), prefix);
    const size_t n = std::strlen(out);
    // The callers put a comma right after the text. A value of 120 with a blank prefix would
    // otherwise read "120.0 ," in the cell.
    if (n > 0 && out[n - 1] == ' ') out[n - 1] = 0;
}

// Threshold cell: the setting, or "OFF" in grey; `after` follows either.
void setting_text(float v, const char* after, draw_context_type* ctx) {
    char text[24];
    setting_string(v, text, sizeof text);
    // The text that follows takes the same colour as the setting.
    set_draw_color(v != 0.0f ? color_ink : color_dark_grey, ctx);
    draw_string(text, ctx);
    draw_string(after, ctx);
}

// The threshold column is 62 pixels wide: row 1's first line (high and low
// settings) is written in the small font when the table's font would carry
// it into the Min column.
constexpr uint32_t threshold_width = 235 - 173 - 2;

// Has to build the same text that draw_table writes for the high and low settings, separators
// included, or the measured width is not the drawn one.
int32_t rms_settings_font(float high, float low) {
    char a[24], b[24], line[64];
    setting_string(high, a, sizeof a);
    setting_string(low, b, sizeof b);
    std::snprintf(line, sizeof line, "%s, %s,", a, b);
    return string_width(line, font_bold) <= threshold_width ? font_bold : font_small;
}

// Colour of a Min or Max cell against the row's settings.
int32_t cell_color(float v, float high, float low, float very_low) {
    // A setting of 0 is off and takes no part in the comparisons; without that test a high setting
    // of 0 would turn every positive reading red. With high 132 and low 108, 107 and 132 come out
    // red and 120 green. Grey means that there is nothing to compare with.
    if (high == 0.0f && low == 0.0f && very_low == 0.0f) return color_dark_grey;
    if (high != 0.0f && v >= high) return color_red;
    if (low != 0.0f && v <= low) return color_red;
    if (very_low != 0.0f && v <= very_low) return color_red;
    return color_green;
}

// Where the page's parts stand. The double-byte glyphs are 13 to 16 rows
// tall: their title and header bands are taller, each trigger's name is
// one line in the middle of its row, and the text below starts lower.
// Their rows are also lower (the first, with two lines of settings, 20
// rows; the others 18), so that the text below has the rows it needs.
struct page_layout {
    // Rows count upwards from the bottom of the screen, so each part further down the page has a
    // smaller number.
    uint32_t title_band, title_y, header_band, header_y, table_top, text_y;
    uint32_t first_row, other_rows;
    bool one_line_names;
};

// The table's lower edge follows from these values: 214 less five rows of 22 is 104, and for
// double-byte languages 204 less 20 less four times 18 is 112. A change to a row height has to
// leave the text below its place.
page_layout layout_of_page() {
    if (is_double_byte_language()) return {222, 225, 205, 207, 204, 96, 20, 18, true};
    return {227, 230, 214, 217, 214, 85, 22, 22, false};
}

// The double-byte lines of the text below the table take more rows than
// there are above the keys: in those languages an event has two pages, the
// table and then its text, and the arrow keys step through the pages
// before they step to the neighbouring event.
enum class page_part { whole, table, text };

bool paged_view() {
    return is_double_byte_language() != 0;
}

// Where the text starts on a page of its own: below the title band.
constexpr uint32_t text_page_y = 205;

// A row's name: in one line, its line break a blank, when the layout asks.
void draw_row_name(const char* name, const page_layout& page, uint32_t top, uint32_t bottom,
                   draw_context_type* ctx) {
    // The two-line form starts near the row's top and leaves the line break to draw_string.
    if (!page.one_line_names) {
        move_text_cursor(4, top - 10, ctx);
        draw_string(name, ctx);
        return;
    }
    char line[96];
    // The copy is limited to 95 bytes, which leaves room for the closing zero.
    const uint32_t n = whole_char_bytes(name, sizeof line - 1);
    std::memcpy(line, name, n);
    line[n] = 0;
    // Steps by whole characters, so that the second byte of a double-byte glyph is never compared
    // with a line break.
    for (uint32_t k = 0; k < n; k += text_char_bytes(line + k))
        if (line[k] == '\n') line[k] = ' ';
    move_text_cursor(4, bottom + 3, ctx);
    draw_string(line, ctx);
}

void draw_table(const shown_event& ev, draw_context_type* ctx) {
    const trigger_limit_type& lim = setup_block.trigger_limits[ev.channel];
    const page_layout page = layout_of_page();
    float s[10];
    // The limits are read as ten consecutive floats, so their order in trigger_limit_type matters:
    // 0 to 2 are the high settings of the first three rows, 5 and 6 belong to the cycle-to-cycle
    // row, 7 to the high frequency row, and 8 and 9 are the low and very low RMS settings.
    std::memcpy(s, &lim, sizeof s);
    set_font(font_bold, ctx);
    set_draw_color(color_pale_grey, ctx);
    fill_rect(0, page.header_band, 319, page.title_band - 2, ctx);
    set_draw_color(color_ink, ctx);
    draw_string_between(0, 169, page.header_y, lang(text_trigger), ctx);
    draw_string_between(169, 235, page.header_y, lang(text_threshold), ctx);
    draw_string_between(235, 277, page.header_y, lang(text_min), ctx);
    draw_string_between(277, 319, page.header_y, lang(text_max), ctx);
    const event_text_summaries& sum = event_text_summary;
    for (int row = 0; row < 5; ++row) {
        // Each row's top is the bottom of the row above. With the single-byte layout the tops are
        // 214, 192, 170, 148 and 126.
        const uint32_t top = row == 0 ? page.table_top
                                      : page.table_top - page.first_row - page.other_rows * (row - 1u);
        const uint32_t bottom = top - (row == 0 ? page.first_row : page.other_rows);
        set_draw_color(color_pale_grey, ctx);
        tint_white_pixels(0, bottom + 1, 168, top - 1, ctx);
        set_draw_color(color_ink, ctx);
        draw_line(169, bottom, 169, top, line_solid, ctx);
        draw_line(235, bottom, 235, top, line_solid, ctx);
        // The last two rows write one word across the Min and Max columns, so they get no line
        // between them.
        if (row < 3) draw_line(277, bottom, 277, top, line_solid, ctx);
        draw_line(0, bottom, 319, bottom, line_solid, ctx);
        if (row < 3) {
            const float high = s[row];
            // Only the RMS row has lower limits; the zeros make cell_color skip them for the other
            // rows.
            const float low = row == 0 ? s[8] : 0.0f;
            const float very_low = row == 0 ? s[9] : 0.0f;
            if (row == 0) {
                char name[96];
                fmt_to_buffer_bounded(name, sizeof name, lang(text_rms_row), lang(text_high), lang(text_low),
                                      lang(text_very_low));
                draw_row_name(name, page, top, bottom, ctx);
            } else {
                draw_row_name(lang(row == 1 ? text_peak_row : text_distortion_row), page, top, bottom, ctx);
            }
            move_text_cursor(173, row == 0 ? top - 10 : top - 14, ctx);
            if (row == 0) {
                // The chosen font also serves the very low setting on the second line; the bold
                // one is set again for the cells that follow.
                set_font(rms_settings_font(s[0], s[8]), ctx);
                setting_text(s[0], ", ", ctx);
                setting_text(s[8], ",", ctx);
                move_text_cursor(173, top - 18, ctx);
                setting_text(s[9], "", ctx);
                set_font(font_bold, ctx);
            } else {
                setting_text(high, "", ctx);
            }
            // The row number doubles as the index into the summary's values, so the row order and
            // the value order have to stay the same.
            const int k = row;  // value 0 RMS, 1 crest, 2 distortion
            set_draw_color(cell_color(sum.minima[ev.channel][k], high, low, very_low), ctx);
            move_text_cursor(239, top - 14, ctx);
            fmt_value_4g(sum.minima[ev.channel][k], ctx);
            set_draw_color(cell_color(sum.maxima[ev.channel][k], high, low, very_low), ctx);
            move_text_cursor(281, top - 14, ctx);
            fmt_value_4g(sum.maxima[ev.channel][k], ctx);
        } else {
            draw_row_name(lang(row == 3 ? text_c2c_row : text_hf_row), page, top, bottom, ctx);
            move_text_cursor(173, top - 14, ctx);
            bool off = false;
            if (row == 3) {
                // The row counts as off only when both settings are 0; one of them alone is still
                // shown next to the other.
                off = s[5] == 0.0f && s[6] == 0.0f;
                if (off) {
                    setting_text(0.0f, "", ctx);
                } else {
                    set_draw_color(color_ink, ctx);
                    draw_printf(ctx, "%.1f, %.1f%%", static_cast<double>(s[5]), static_cast<double>(s[6]));
                }
            } else {
                off = s[7] == 0.0f;
                setting_text(s[7], "", ctx);
            }
            // The flags were collected over the whole event, so a single record with the bit set
            // is enough.
            const bool triggered = (sum.flags[ev.channel] & (row == 3 ? 0x40 : 0x80)) != 0;
            // Off goes before the trigger state in the colour, but the word itself still follows
            // the flag.
            set_draw_color(off ? color_dark_grey : triggered ? color_red : color_green, ctx);
            draw_string_at(239, top - 14, triggered ? "Triggered" : "Not Triggered", ctx);
        }
    }
}

// Gates the two analyses that run while a message asks the user to wait: the directivity in
// rms_text and the capacitor switching in transient_text.
bool analyses_offered() {
    const uint16_t t = instrument_identity.instrument_type;
    return setup_block.version_stamp.major >= 2 && t != 3 && t != 4 && t != 5;
}

// With raw set a line break comes first, because the channel list before it leaves the cursor on
// its line; the other caller has already ended the line.
void duration_block(const db_generic_type& r, bool raw, draw_context_type* ctx) {
    draw_printf(ctx, raw ? "\n%s" : "%s", lang(text_duration));
    set_text_x(120, ctx);
    // The record counts half cycles: 7 of them are 3.5 cycles, which at 60 Hz is about 0.058
    // seconds.
    const double cycles = static_cast<double>(field<uint32_t>(r, offsetof(lf_event_type, duration_half_cycles))) * 0.5;
    draw_printf(ctx, "\b%.2f %s (", cycles, lang(text_cycles));
    fmt_value_4g(static_cast<float>(cycles / static_cast<double>(nominal_hz())), ctx);
    draw_printf(ctx, "%s)\b\n", lang(text_secs));
}

void channel_list(uint32_t mask, draw_context_type* ctx) {
    for (int ch = 0; ch < channel_count; ++ch) {
        if (((mask >> ch) & 1u) == 0) continue;
        set_channel_color(static_cast<uint16_t>(ch), ctx);
        // Each name takes its channel's colour and a comma follows every one, the last included;
        // the ink colour is set again afterwards for the text that comes next.
        draw_printf(ctx, "%s, ", channel_names[ch]);
    }
    set_draw_color(color_ink, ctx);
}

// Writes the description of an LF_Event, and its form follows the characterizer mode. Mode 0 lists
// the channels whose flags were set, mode 1 names category and classification, mode 2 only a
// classification.
void rms_text(const shown_event& ev, draw_context_type* ctx) {
    const db_generic_type& r = ev.record;
    const uint16_t mode = setup_block.characterizer_mode;
    const uint16_t kind = field<uint16_t>(r, offsetof(lf_event_type, event_kind));
    const timestamp_type start = rtime(r, offsetof(lf_event_type, start_time));
    const timestamp_type end = rtime(r, offsetof(lf_event_type, end_time));
    if (mode == 0) {
        set_font(font_bold, ctx);
        draw_printf(ctx, "%s %d\n", lang(text_sample),
                    static_cast<int>(field<uint32_t>(r, offsetof(lf_event_type, event_number)) + 1));
        print_timestamp_range(start, end, 1, ctx);
        set_font(font_regular, ctx);
        draw_printf(ctx, "\n%s", lang(text_triggered_channel));
        set_text_x(120, ctx);
        set_font(font_bold, ctx);
        // The channels come from the flags gather collected, not from the event's own mask.
        uint32_t triggered = 0;
        for (int ch = 0; ch < channel_count; ++ch)
            if (event_text_summary.flags[ch] != 0) triggered |= 1u << ch;
        channel_list(triggered, ctx);
        set_font(font_regular, ctx);
        duration_block(r, true, ctx);
        return;
    }
    // A channel that took no part in the event gets the table but no description.
    if (mode > 2 || ((ev.mask >> ev.channel) & 1u) == 0) return;
    set_font(font_bold, ctx);
    print_timestamp_range(start, end, 1, ctx);
    set_font(font_regular, ctx);
    draw_printf(ctx, "\n%s", lang(text_channel_head));
    set_text_x(120, ctx);
    set_font(font_bold, ctx);
    // The note in brackets appears when the event's channel is not the one that triggered it.
    if (field<uint16_t>(r, offsetof(lf_event_type, event_channel)) !=
        field<uint16_t>(r, offsetof(lf_event_type, trigger_channel)))
        draw_printf(ctx, "(%s) ", lang(text_agg));
    channel_list(ev.mask, ctx);
    draw_string("\n", ctx);
    set_draw_color(color_ink, ctx);
    set_font(font_regular, ctx);
    const bool volts = (ev.mask & volts_bits) != 0;
    if (volts) {
        // Bit 3 on a wye circuit is named by its limit alone, whatever the mode, and so are events
        // without a voltage channel further down.
        if ((ev.mask & 0x8u) != 0 && setup_block.circuit_type == circuit_wye) {
            draw_printf(ctx, "\b%s\b\n", limit_name(kind));
        } else if (mode == 1) {
            draw_string(lang(text_category), ctx);
            set_text_x(120, ctx);
            draw_printf(ctx, "\b%s\b\n", category_name(field<uint16_t>(r, offsetof(lf_event_type, event_category))));
            draw_string(lang(text_classification), ctx);
            set_text_x(120, ctx);
            draw_printf(ctx, "\b%s\b\n", ieee_name(field<uint16_t>(r, offsetof(lf_event_type, duration_class)), kind));
        } else {
            draw_string(lang(text_classification), ctx);
            set_text_x(120, ctx);
            draw_printf(ctx, "\b%s\b\n", iec_name(kind));
        }
    } else {
        draw_printf(ctx, "\n\b%s\b\n", limit_name(kind));
    }
    duration_block(r, false, ctx);
    // The analysis is run only for voltage events of kind 1, and it is run again each time the
    // page is drawn.
    if (volts && kind == 1 && analyses_offered()) {
        show_message(lang(text_wait));
        uint16_t d = event_directivity(&r);
        close_message();
        // The code indexes a table of four texts, so anything larger becomes unknown first.
        if (d > 3) d = EVENT_DIRECTION_UNKNOWN;
        // Colour and font are set again after the message box has been on the screen.
        set_draw_color(color_ink, ctx);
        set_font(font_regular, ctx);
        draw_string(lang(text_directivity), ctx);
        set_text_x(120, ctx);
        set_font(font_bold, ctx);
        if (d == EVENT_DIRECTION_NOT_APPLICABLE) set_draw_color(color_dark_grey, ctx);
        draw_string(lang(directions[d]), ctx);
        set_draw_color(color_ink, ctx);
    }
}

// A double-byte line too wide for the room is broken at the last blank
// that lets its first part fit; it has the rows below on a page of its own.
void break_to_fit(char* line, int32_t font, uint32_t room) {
    // A line that fits is left as it is, and so is one in which no blank lets the first part fit.
    if (string_width(line, font) <= room) return;
    char part[160];
    uint32_t cut = 0;
    for (uint32_t k = 0; line[k] != 0 && k < sizeof part; k += text_char_bytes(line + k)) {
        if (line[k] != ' ') continue;
        std::memcpy(part, line, k);
        part[k] = 0;
        // The parts only get longer, so the first one too wide ends the search. With blanks at 10,
        // 24 and 30, where the part up to 30 is too wide, the break goes to 24.
        if (string_width(part, font) > room) break;
        cut = k;
    }
    if (cut != 0) line[cut] = '\n';
}

// Writes the description of a Tr_Char record. Values that are 0 are left out together with their
// labels, while the line breaks between the groups remain, so the lines keep their places.
void transient_text(const shown_event& ev, draw_context_type* ctx) {
    const db_generic_type& r = ev.record;
    const uint16_t input = field<uint16_t>(r, offsetof(trans_char_type, trans_input));
    // The details belong to the transient's own channel; with another channel picked only the
    // table is shown.
    if (input != ev.channel) return;
    auto f = [&](size_t off) { return field<float>(r, off); };
    const uint16_t kind = field<uint16_t>(r, offsetof(trans_char_type, trans_kind));
    bool broken = false;  // the phase angle and duration class on a line of their own
    // Serves both for measuring and for drawing, so the two cannot drift apart. It sees the
    // current value of broken, which stays false until the measuring is over.
    auto headline = [&](draw_context_type* c) {
        print_timestamp_ms(ev.time, c);
        set_channel_color(input, c);
        draw_printf(c, "%s ", channel_name(input));
        set_draw_color(color_ink, c);
        draw_printf(c, "%s ", severity_name(field<uint16_t>(r, offsetof(trans_char_type, trans_severity))));
        draw_printf(c, "%s ", polarity_name(field<uint16_t>(r, offsetof(trans_char_type, trans_polarity))));
        draw_printf(c, "%s ", shape_name(kind));
        if (broken) draw_string("\n", c);
        draw_printf(c, "at %.1f`, ", static_cast<double>(f(offsetof(trans_char_type, phase_angle))));
        draw_printf(c, "%s", duration_name(field<uint16_t>(r, offsetof(trans_char_type, trans_duration_class))));
    };
    // The descriptors of a long transient run past the screen's edge in the
    // bold font, and every line below is taken: the line is then written in
    // a narrower font. Measured on a scratch frame first, three screens
    // wide, so that a line past the screen's edge is drawn on and its end
    // is seen, not refused.
    static uint8_t scratch[3 * lcd_frame_bytes];
    // A copy, so that the cursor, font and colour changes made while measuring do not reach the
    // real context.
    draw_context_type measure = *ctx;
    measure.buffer = scratch;
    measure.width = 3 * lcd_width;
    // Bold, else regular, else (a translation's long descriptors) small;
    // the small font has no double-byte glyphs, so those languages keep
    // the regular one and, their text having a page of its own, break the
    // line before the phase angle.
    int32_t font = is_double_byte_language() ? font_regular : font_small;
    for (const int32_t f_try : std::initializer_list<int32_t>{font_bold, font_regular}) {
        // Each try starts again from the real cursor, because the previous headline moved it.
        measure.text_x = measure.left_margin = ctx->text_x;
        measure.text_y = ctx->text_y;
        set_font(f_try, &measure);
        headline(&measure);
        // A character is drawn only when the font's whole advance fits; a
        // double-byte one is twice as wide, and the line must end inside
        // the screen.
        const int32_t end = is_double_byte_language() ? static_cast<int32_t>(lcd_width) - 2
                                                      : static_cast<int32_t>(lcd_width) + 1 - measure.font_advance;
        // The fonts are tried from wide to narrow and the first that fits wins; when none does,
        // the fallback set above stays.
        if (measure.text_x <= end) {
            font = f_try;
            break;
        }
    }
    // The cursor still stands where the last try ended, so this is true only when even the regular
    // font was too wide.
    broken = is_double_byte_language() != 0 && measure.text_x > static_cast<int32_t>(lcd_width) - 2;
    set_font(font, ctx);
    headline(ctx);
    set_font(font_regular, ctx);
    draw_string("\n", ctx);
    if (f(offsetof(trans_char_type, peak_to_peak)) != 0.0f) {
        draw_printf(ctx, "Worst Peak-Peak = \b%g\b", static_cast<double>(f(offsetof(trans_char_type, peak_to_peak))));
        // The second value of a line starts in column 160; without the first one it starts at the
        // left instead.
        set_text_x(160, ctx);
    }
    if (f(offsetof(trans_char_type, duration_us)) != 0.0f) {
        draw_string("Duration  = \b", ctx);
        fmt_value_4g(f(offsetof(trans_char_type, duration_us)) * 1e-6f, ctx);
        draw_printf(ctx, " %s\b", lang(text_secs));
    }
    draw_string("\n", ctx);
    // The 10% magnitude decides for all three lines: when it is 0 the 50% and 90% values are left
    // out too.
    if (f(offsetof(trans_char_type, mag10)) != 0.0f) {
        draw_printf(ctx, "10%%: mag = \b%g\b,", static_cast<double>(f(offsetof(trans_char_type, mag10))));
        set_text_x(160, ctx);
        draw_printf(ctx, "offset \b%.2f\b %s", static_cast<double>(f(offsetof(trans_char_type, offset10_us))),
                    lang(text_us));
        draw_printf(ctx, "\n50%%: mag = \b%g\b,", static_cast<double>(f(offsetof(trans_char_type, mag50))));
        set_text_x(160, ctx);
        draw_printf(ctx, "offset \b%.2f\b %s", static_cast<double>(f(offsetof(trans_char_type, offset50_us))),
                    lang(text_us));
        draw_printf(ctx, "\n90%%: mag = \b%g\b,", static_cast<double>(f(offsetof(trans_char_type, mag90))));
    }
    // The mean of two floats stored one after the other: 900 and 1100 give 1000 Hz. It is written
    // to the right on the 90% line.
    const float osc = (f(offsetof(trans_char_type, osc_freq)) + f(offsetof(trans_char_type, osc_freq) + 4)) * 0.5f;
    if (osc != 0.0f) {
        set_text_x(160, ctx);
        draw_string("Osc: \b", ctx);
        fmt_value_4g(osc, ctx);
        draw_string("\b Hz", ctx);
    }
    draw_string("\n", ctx);
    if (f(offsetof(trans_char_type, rise_time_us)) != 0.0f) {
        draw_printf(ctx, "Rise time = \b%.2f\b %s", static_cast<double>(f(offsetof(trans_char_type, rise_time_us))),
                    lang(text_us));
        set_text_x(160, ctx);
    }
    if (f(offsetof(trans_char_type, fall_time_us)) != 0.0f)
        draw_printf(ctx, "Fall time = \b%.2f\b %s", static_cast<double>(f(offsetof(trans_char_type, fall_time_us))),
                    lang(text_us));
    // Only these three kinds are analysed, and a line is written only when the answer is 1 or 2.
    if (analyses_offered() && (kind == 2 || kind == 3 || kind == 12)) {
        show_message(lang(text_wait));
        uint16_t found = 0;
        uint16_t direction = 0;
        event_cap_switching(&found, &direction, &r);
        close_message();
        if (found == 1 || found == 2) {
            // In the bold font when the line fits the screen, else in the
            // narrower regular one.
            char line[160];
            fmt_to_buffer_bounded(line, sizeof line, lang(text_switching_line), lang(switchings[found]),
                                  lang(directions[direction <= 3 ? direction : 1]));
            const uint32_t room = 318 - static_cast<uint32_t>(ctx->left_margin);
            // Measured without the leading line break, which takes no width but has to stay at the
            // front of the drawn text.
            const int32_t font = string_width(line + 1, font_bold) <= room ? font_bold : font_regular;
            if (is_double_byte_language()) break_to_fit(line + 1, font, room);
            set_font(font, ctx);
            set_draw_color(color_ink, ctx);
            draw_string(line, ctx);
        }
    }
}

// Paints a whole page from scratch. It reads the event and the summaries but changes neither, so
// it can be repeated after any key.
void draw_page(const shown_event& ev, uint32_t n, page_part part, draw_context_type* ctx) {
    clear_display(ctx);
    clear_touch_zones();
    draw_softkeys(lang(view_key_chan));
    draw_softkeys(lang(key_back));
    // The arrows are offered under the same conditions under which event_text_view acts on them: a
    // neighbouring event exists, or the other page of this event lies in that direction.
    if (n > 0 || part == page_part::text) draw_softkeys("3=\x1b");
    if (n + 1 < setup_block.events_saved || part == page_part::table) draw_softkeys("4=\x1a");
    const page_layout page = layout_of_page();
    set_draw_color(color_pale_grey, ctx);
    fill_rect(0, page.title_band, 319, 238, ctx);
    set_draw_color(color_ink, ctx);
    draw_line(0, page.title_band, 319, page.title_band, line_solid, ctx);
    set_font(font_bold, ctx);
    move_text_cursor(4, page.title_y, ctx);
    print_timestamp_ms_date(ev.time, ctx);
    draw_printf(ctx, " %s", lang(text_channel));
    set_channel_color(ev.channel, ctx);
    draw_string(channel_name(ev.channel), ctx);
    set_draw_color(color_ink, ctx);
    if (part != page_part::text) draw_table(ev, ctx);
    // The table page ends here; the text follows as a page of its own.
    if (part == page_part::table) return;
    set_draw_color(color_ink, ctx);
    move_text_cursor(4, part == page_part::text ? text_page_y : page.text_y, ctx);
    if (ev.type == DB_LF_EVENT) {
        rms_text(ev, ctx);
    } else {
        transient_text(ev, ctx);
    }
}

}  // namespace

uint32_t event_text_view(uint32_t event_number) {
    static shown_event ev;
    uint32_t n = event_number;
    const uint8_t g = gather(n, &ev);
    // Failing or cancelling the first read returns before a drawing context is opened, so there is
    // nothing to close.
    if (g != 1) return n;
    // Taken before the loop, so that a change during any later wait shows up as a difference.
    const uint32_t generation = event_display_generation();
    draw_context_type ctx;
    init_draw_context(context_display, &ctx);
    bool text_page = false;  // of a paged view: the event's text, not its table
    for (;;) {
        const bool paged = paged_view();
        // A view that is not paged has no text page to be on, so the flag left by an arrow key is
        // dropped here.
        if (!paged) text_page = false;
        draw_page(ev, n, !paged ? page_part::whole : text_page ? page_part::text : page_part::table, &ctx);
        update_display(&ctx);
        key_code key = wait_for_key();
        // An index reset inside the wait leaves nothing of this event.
        if (generation != event_display_generation() || n >= setup_block.events_saved) break;
        if (key == 1) {
            // The picker starts with the current channel and may offer the 11 channels of the mask
            // 2047. The lowest bit of the answer wins, and an empty answer leaves the channel as
            // it was.
            const uint16_t m = select_channels_ll(static_cast<uint16_t>(1u << ev.channel), 2047, 1);
            for (uint16_t ch = 0; ch < channel_count; ++ch) {
                if ((m >> ch) & 1u) {
                    ev.channel = ch;
                    break;
                }
            }
        } else if (paged && key == (text_page ? 3 : 4)) {
            text_page = !text_page;
        } else if (key == 3 || key == 4) {
            uint32_t next = n;
            if (key == 3 && n > 0) next = n - 1;
            if (key == 4 && n + 1 < setup_block.events_saved) next = n + 1;
            // At the first or last event the page is drawn again and the wait goes on.
            if (next == n) continue;
            const uint8_t r = gather(next, &ev);
            // A cancelled read closes the view but answers the new number, since ev already
            // belongs to that event.
            if (r == 6) {
                n = next;
                break;
            }
            if (r == 1) {
                n = next;
                // Back to the previous event's last page, on to the next one's first.
                text_page = key == 3;
            } else if (gather(n, &ev) != 1) {
                break;  // neither the new nor the old event can be read
            }
        } else {
            break;
        }
    }
    // Each way out of the loop is a break, so the context is closed on all of them.
    close_draw_context(&ctx);
    return n;
}
