/*
 * Lets the user set RMS trigger limits per channel and the cycle counts kept around an event, as a
 * two-page wizard. The first page loads the limits of setup_block into rms_threshold_table, edits
 * that table and writes it back once its rows are consistent. The second edits
 * setup_block.capture_setup directly and redraws two timelines from it. rms_variation_setup runs
 * the pages and holds a copy of both records taken on entry, which a cancel puts back. Table rows
 * and trigger channels are numbered differently on a delta circuit, so the two meet through
 * channel_of_row and row_used.
 */
#include "screens/setup/rms_variation.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/keypad.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/viewport.h"
#include "display/widgets.h"
#include "measure/registers.h"

namespace {

// Line n of a tab text is tab n, which answers as key 60 + n. The order is tied to the row
// arithmetic in rms_variation_thresholds_page: moving a line would make its tab edit another row.
const lang_text tabs_volts = {{"Volts A\nVolts B\nVolts C\nVolts D\nV A-B\nV B-C\nV C-A"}};
const lang_text tabs_volts_grouped = {{"Volts A B C\nVolts D\nVolts AB BC CA"}};
const lang_text tabs_amps = {{"Amps A\nAmps B\nAmps C\nAmps D"}};
const lang_text tabs_amps_grouped = {{"Amps A B C\nAmps D"}};
const lang_text tabs_delta = {{"V A-B\nV B-C\nV C-A\nVolts D"}};
const lang_text tabs_delta_grouped = {{"Volts AB BC CA\nVolts D"}};
const lang_text present_value = {{"PRESENT VALUE:"}};
const lang_text setup_title = {{"RMS Variation Setup"}};
const lang_text labels[3] = {{{"High"}}, {{"Low"}}, {{"Very Low"}}};
// Very Low is broken in two here for the column beside the fields; the labels above go on the
// graph in one line.
const lang_text field_labels[3] = {{{"High"}}, {{"Low"}}, {{"Very\nLow"}}};
const lang_text group_text = {{"Group A B C"}};
const lang_text percent_text = {{"% of Nominal"}};
// Indexed by the message number that check_rows picks, so the order must stay.
const lang_text messages = {{"High < Low\nLow < Very Low\nHigh and Low < Very Low"}};
const lang_text keys_volts = {{"1=Volts"}};
const lang_text keys_amps = {{"1=Amps"}};
const lang_text rms_summary = {{"RMS Summary (Cycles):"}};
const lang_text waveform_capture = {{"Waveform Capture (Cycles, must be <= RMS):"}};
const lang_text pre_trigger = {{"Pre-Trigger:"}};
const lang_text post_trigger = {{"Post-Trigger:"}};
const lang_text in_out_post = {{"In-Out Post:"}};
const lang_text out_in_post = {{"Out-In Post:"}};
const lang_text enable_text = {{"Enable"}};
// Rows 0 to 3 are phase volts, 4 to 7 amps and 8 to 10 line-to-line volts. On a delta circuit rows
// 0 to 2 carry the line-to-line limits instead.
const char* const row_names[11] = {"VA", "VB", "VC", "VD", "IA", "IB", "IC", "ID", "VAB", "VBC", "VCA"};
// Column k of the table holds this entry of a channel's trigger_limits values.
constexpr int threshold_field[3] = {trig_rms_high, trig_rms_low, trig_rms_very_low};

// A disabled entry has value 0, the same zero that stands for "off" in trigger_limits.
struct threshold_entry {
    float value;
    uint16_t enabled;
};
// Working copy, refilled from setup_block each time the first page opens; its edits reach
// setup_block only on Next.
threshold_entry rms_threshold_table[11][3];

bool is_delta() { return setup_block.circuit_type == circuit_delta; }
// On delta, rows 0, 1 and 2 stand for channels 8, 9 and 10; other rows are their own channel. So
// delta row 1 is channel 9, and row 3 stays 3.
uint16_t channel_of_row(uint16_t row) { return is_delta() && row < 3 ? uint16_t(8 + row) : row; }
// Delta rows 8 to 10 would name the same channels as rows 0 to 2, so they are loaded as zero and
// skipped in checking and writing.
bool row_used(uint16_t row) { return !(is_delta() && row >= 8); }

float nominal_of(uint16_t row) {
    return row >= 4 && row <= 7 ? setup_block.nominal_amps : setup_block.nominal_volts;
}

// Line n of a "\n"-separated text.
const char* nth(const char* list, uint32_t n) {
    // The result lives in one static buffer that the next call overwrites, so use it before
    // calling again. A line past the end gives an empty string, and a line over 63 characters is
    // cut.
    static char line[64];
    const char* p = list;
    for (uint32_t i = 0; i < n && p; ++i) {
        p = std::strchr(p, '\n');
        if (p) ++p;
    }
    uint32_t k = 0;
    if (p)
        for (; *p && *p != '\n' && k + 1 < sizeof line; ++p) line[k++] = *p;
    line[k] = 0;
    return line;
}

// row is the table row shown and edited, tab the highlighted tab, quantity 0 for volts or 1 for
// amps. row and tab must be changed together; for a group, row is the first of its three.
struct thresholds_state {
    uint16_t row = 0, tab = 0, quantity = 0;
    bool grouped = false, percent = false;
};

// Percent of a row's nominal can only be shown when there is a nominal.
bool percent_shown(const thresholds_state& s) { return s.percent && nominal_of(s.row) > 0.0f; }

// True when the shown tab stands for three rows: tab 0 in either quantity, and tab 2 for volts.
// Tab 1 is the single fourth channel.
bool three_channel_tab(const thresholds_state& s) { return s.grouped && (s.tab == 0 || (s.tab == 2 && s.quantity == 0)); }

void copy_row_to_next_two(uint16_t row) {
    // Row 8 is the last with two rows after it; a higher one would write past the table.
    if (row + 2 >= 11) return;
    std::memcpy(rms_threshold_table[row + 1], rms_threshold_table[row], sizeof rms_threshold_table[row]);
    std::memcpy(rms_threshold_table[row + 2], rms_threshold_table[row], sizeof rms_threshold_table[row]);
}

const char* tab_labels(const thresholds_state& s) {
    if (s.quantity == 1) return lang(s.grouped ? tabs_amps_grouped : tabs_amps);
    if (is_delta()) return lang(s.grouped ? tabs_delta_grouped : tabs_delta);
    return lang(s.grouped ? tabs_volts_grouped : tabs_volts);
}

// Finds where parameter_value keeps the measured value: amps 0 to 3, or volts 0 to 3 by phase and
// 4 to 6 line to line. Row 9 gives volts 5, and so does delta row 1.
void present_index(uint16_t row, int32_t* category, int32_t* index) {
    if (row >= 4 && row <= 7) {
        *category = AMPS;
        *index = row - 4;
    } else if (row >= 8) {
        *category = VOLTS;
        *index = 4 + (row - 8);
    } else {
        *category = VOLTS;
        *index = is_delta() && row < 3 ? 4 + row : row;
    }
}

// Clears and redraws only its own strip, so it can run again and again while the page waits for a
// key. A group tab shows the three values at index, index + 1 and index + 2.
void draw_present_value(const thresholds_state& s, draw_context_type* c) {
    int32_t category = 0, index = 0;
    present_index(s.row, &category, &index);
    set_font(font_regular, c);
    set_draw_color(color_ink, c);
    if (three_channel_tab(s)) {
        static const char* const abc[3] = {"A", "B", "C"};
        static const char* const ll[3] = {"AB", "BC", "CA"};
        const bool line = s.row == 8 || (s.row == 0 && is_delta() && s.quantity == 0);
        clear_rect(6, 197, 179, 205, c);
        move_text_cursor(6, 197, c);
        for (int i = 0; i < 3; ++i) {
            draw_printf(c, "%s:", line ? ll[i] : abc[i]);
            fmt_value_4g(parameter_value(uint16_t(index + i), uint16_t(category)), c);
            draw_string(" ", c);
        }
    } else {
        clear_rect(90, 206, 150, 214, c);
        move_text_cursor(90, 206, c);
        fmt_value_4g(parameter_value(uint16_t(index), uint16_t(category)), c);
        draw_string(s.quantity ? "A" : "V", c);
    }
}

// Redraws the whole first page from the table and the state, touch zones included, so the keys on
// screen fit the state after each change.
void draw_thresholds(const thresholds_state& s, draw_context_type* c) {
    const threshold_entry* row = rms_threshold_table[s.row];
    const float nominal = nominal_of(s.row);
    // The scale leaves a fifth of headroom above the largest of nominal and limits, and falls back
    // to 1 so that ypix never divides by zero. With nominal 120 and High 132, F is 158.4: nominal
    // lands at y 169 and High at y 184.
    float top = std::fmax(0.0f, nominal);
    for (int k = 0; k < 3; ++k) top = std::fmax(top, row[k].value);
    const float F = top > 0.0f ? 1.2f * top : 1.0f;
    clear_display(c);
    clear_touch_zones();
    draw_top_tabs(s.tab, tab_labels(s));
    // The envelope: nominal, High, nominal, Low, Very Low, nominal.
    set_draw_color(color_ink, c);
    draw_rect(5, 27, 180, 215, line_solid, c);
    // A disabled limit is drawn at nominal, so its step vanishes from the envelope.
    auto level = [&](int k) { return row[k].enabled ? row[k].value : nominal; };
    auto ypix = [&](float v) { return uint32_t(27 + std::lround(std::fmin(v / F, 1.0f) * 188.0f)); };
    struct span {
        uint32_t x1, x2;
        float v;
    };
    const span spans[6] = {{6, 45, nominal}, {47, 65, level(0)}, {67, 95, nominal},
                           {97, 125, level(1)}, {127, 155, level(2)}, {157, 179, nominal}};
    for (int i = 0; i < 6; ++i) {
        const uint32_t y = ypix(spans[i].v);
        if (!s.grouped) {
            set_draw_color(color_light_grey, c);
            fill_rect(spans[i].x1, 28, spans[i].x2, y, c);
        }
        set_draw_color(color_ink, c);
        draw_line(spans[i].x1, y, spans[i].x2, y, line_solid, c);
        if (i > 0) draw_line(spans[i - 1].x2, ypix(spans[i - 1].v), spans[i].x1, y, line_solid, c);
    }
    set_font(font_small, c);
    set_draw_color(color_ink, c);
    draw_string_at(6, 207, lang(present_value), c);
    draw_rect(5, s.grouped ? 195 : 205, 180, 215, line_solid, c);
    for (int k = 0; k < 3; ++k) {
        if (!row[k].enabled) continue;
        const uint32_t y = ypix(row[k].value);
        set_draw_color(color_red, c);
        draw_line(6, y, 179, y, line_dashed, c);
        set_font(font_bold, c);
        const uint32_t w = string_width(lang(labels[k]), font_bold);
        set_draw_color(color_white, c);
        // Filled after the dashed line is drawn, so the label box covers the line instead of being
        // crossed by it.
        fill_rect(8, y - 5, 12 + w, y + 5, c);
        set_draw_color(color_ink, c);
        draw_rect(8, y - 5, 12 + w, y + 5, line_solid, c);
        draw_string_at(10, y - 3, lang(labels[k]), c);
        set_font(font_regular, c);
        move_text_cursor(138, y + 1, c);
        const float shown = percent_shown(s) ? row[k].value * 100.0f / nominal : row[k].value;
        fmt_value_small(shown, c);
        draw_string(percent_shown(s) ? "%" : (s.quantity ? "A" : "V"), c);
    }
    // The fields.
    set_draw_color(color_ink, c);
    draw_round_frame(192, 27, 315, 215, 1, 0, c);
    set_font(font_bold, c);
    draw_string_at(204, 197, lang(setup_title), c);
    static const uint32_t label_y[3] = {170, 134, 107}, field_y[3] = {168, 132, 96};
    for (int k = 0; k < 3; ++k) {
        set_font(font_bold, c);
        set_draw_color(color_ink, c);
        move_text_cursor(198, label_y[k], c);
        // The margin makes the second line of the Very Low label start at 198 again; it goes back
        // to 0 so that later texts are not indented.
        c->left_margin = 198;
        draw_string(lang(field_labels[k]), c);
        c->left_margin = 0;
        const float shown = percent_shown(s) ? row[k].value * 100.0f / nominal : row[k].value;
        set_font(font_medium, c);
        // The id is the key code the page handles for this field: 8 to 10 here, 16 and 57 for the
        // check boxes below.
        draw_float_field(8 + k, 246, field_y[k], row[k].enabled, 1, 6, shown, c);
        set_font(font_bold, c);
        set_draw_color(color_ink, c);
        draw_string_at(303, field_y[k] + 4, percent_shown(s) ? "%" : (s.quantity ? "A" : "V"), c);
    }
    draw_check_box(16, 198, 68, 13, s.grouped ? 1 : 0, 0, c);
    set_font(font_bold, c);
    set_draw_color(color_ink, c);
    draw_string_at(218, 71, lang(group_text), c);
    draw_check_box(57, 198, 38, 13, s.percent ? 1 : 0, 0, c);
    set_font(font_bold, c);
    set_draw_color(color_ink, c);
    draw_string_at(218, 41, lang(percent_text), c);
    draw_softkeys(lang(keys_next));
    draw_softkeys(lang(keys_cancel));
    // From amps the way back to volts is offered regardless; amps are offered only when currents
    // are enabled. The handling of key 1 applies the same condition.
    if (s.quantity == 1)
        draw_softkeys(lang(keys_volts));
    else if (setup_block.currents_enabled)
        draw_softkeys(lang(keys_amps));
}

// The message list of inconsistent rows, empty when all rows are valid.
void check_rows(char* out, size_t size) {
    out[0] = 0;
    size_t used = 0;
    for (uint16_t r = 0; r < 11; ++r) {
        if (!row_used(r)) continue;
        const threshold_entry* t = rms_threshold_table[r];
        // Later tests overrule earlier ones, so a row reports one message, and Very Low against
        // High wins. Equal limits count as inconsistent too. High 130, Low 110 and Very Low 115
        // give message 1, "Low < Very Low".
        int message = -1;
        if (t[1].enabled && t[2].enabled && t[2].value >= t[1].value) message = 1;
        if (t[0].enabled && t[1].enabled && t[1].value >= t[0].value) message = 0;
        if (t[2].value != 0.0f && t[0].enabled && t[2].value >= t[0].value) message = 2;
        if (message < 0) continue;
        char line[64];
        const int n = std::snprintf(line, sizeof line, "\n%s %s", row_names[r], nth(lang(messages), uint32_t(message)));
        // Stops at the first row that would reach 475 characters or the buffer size, so rows are
        // left out whole.
        if (n < 0 || used + size_t(n) >= 475 || used + size_t(n) >= size) break;
        std::memcpy(out + used, line, size_t(n) + 1);
        used += size_t(n);
    }
}

// Screen y grows upward, so this is six pixels under the upper edge of the clip window.
int32_t bracket_top(draw_context_type* c) { return int32_t(c->clip_y2) - 6; }

}  // namespace

// The viewport window and the clip window must both be set first: one places the ends, the other
// the bar. If a conversion returns nonzero, nothing is drawn. The draw colour is left at the given
// colour, so callers set their own again.
void draw_cycle_bracket(uint32_t x1, uint32_t x2, int32_t y, uint8_t colour, draw_context_type* context) {
    int32_t px1 = 0, px2 = 0, py = 0;
    if (convert_vp_x_pix(x1, &px1, context) || convert_vp_x_pix(x2, &px2, context) ||
        convert_vp_yi_pix(y, &py, context))
        return;
    const int32_t top = bracket_top(context);
    // A level above the bar would make the stems point the wrong way; they shrink to a point
    // instead.
    if (py > top) py = top;
    set_draw_color(color_light_grey, context);
    draw_line(uint32_t(px1), uint32_t(py), uint32_t(px1), uint32_t(top), line_solid, context);
    draw_line(uint32_t(px2), uint32_t(py), uint32_t(px2), uint32_t(top), line_solid, context);
    draw_line(uint32_t(px1), uint32_t(top + 2), uint32_t(px2), uint32_t(top + 2), line_solid, context);
    set_draw_color(colour, context);
    const uint32_t mid = uint32_t((px1 + px2) / 2);
    fill_rect(mid - 2, uint32_t(top), mid + 1, uint32_t(top + 3), context);
}

// Returns 6 with setup_block untouched, or 5 after writing the used rows. Keys outside the handled
// ones just redraw the page.
uint8_t rms_variation_thresholds_page() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    for (uint16_t r = 0; r < 11; ++r)
        for (int k = 0; k < 3; ++k) {
            const float v = setup_block.trigger_limits[channel_of_row(r)].value[threshold_field[k]];
            // Zero in the record means the limit is off, so the enabled flag is derived from the
            // value.
            rms_threshold_table[r][k] = {row_used(r) ? v : 0.0f, uint16_t(row_used(r) && v != 0.0f ? 1 : 0)};
        }
    thresholds_state s;
    for (;;) {
        draw_thresholds(s, &c);
        update_display(&c);
        key_code key;
        // Zero means no key: only the present value is refreshed, and the rest of the page stays
        // as drawn.
        while ((key = wait_key_or_data()) == 0) {
            draw_present_value(s, &c);
            update_display(&c);
        }
        if (key >= 60 && key <= 66) {
            const uint16_t t = uint16_t(key - 60);
            // Amps start at row 4, so with quantity 1 tab 2 is row 6.
            const uint16_t base = uint16_t(s.quantity * 4);
            if (s.grouped) {
                // A group tab selects the first row of its three; tab 1 is the single fourth
                // channel, row 3 or 7. A tab key that has no meaning for the current quantity or
                // circuit changes nothing.
                if (t == 0) s.row = base, s.tab = 0;
                if (t == 1) s.row = uint16_t(base + 3), s.tab = 1;
                if (t == 2 && s.quantity == 0 && !is_delta()) s.row = 8, s.tab = 2;
            } else if (t < 4) {
                s.row = uint16_t(base + t);
                s.tab = t;
            } else if (s.quantity == 0 && !is_delta()) {
                // Tabs 4 to 6 are the line-to-line volts: t = 5 selects row 9.
                s.row = uint16_t(8 + t - 4);
                s.tab = t;
            }
        } else if (key >= 8 && key <= 10) {
            const int k = key - 8;
            float v = 0.0f;
            const uint8_t r = enter_float_value(&v, 6, 0.0f, 1e9f, 1, &c);
            threshold_entry& e = rms_threshold_table[s.row][k];
            // 5 takes the typed value and 3 switches the limit off; other results leave the entry
            // alone.
            if (r == 5) {
                e.enabled = 1;
                // The table holds absolute values, so a typed percentage is converted: 110 % of a
                // nominal 120 becomes 132.
                e.value = percent_shown(s) ? nominal_of(s.row) / 100.0f * v : v;
            } else if (r == 3) {
                e.enabled = 0;
                e.value = 0.0f;
            }
            // Keeps the other two rows of a group equal to the edited one, since checking and
            // writing go row by row and know nothing of groups.
            if ((r == 5 || r == 3) && three_channel_tab(s)) copy_row_to_next_two(s.row);
        } else if (key == 16) {
            s.grouped = !s.grouped;
            // Grouping overwrites the second and third row of the group on show with its first, so
            // separate limits there are lost. From row 5 it copies row 4 into 5 and 6. Groups not
            // on show keep their rows until edited.
            if (s.grouped) copy_row_to_next_two(s.row < 4 ? 0 : s.row < 8 ? 4 : 8);
            s.tab = 0;
            s.row = uint16_t(s.quantity * 4);
        } else if (key == 57) {
            // Changes only how values are shown and typed; the table stays in volts and amps.
            s.percent = !s.percent;
        } else if (key == 1 && (s.quantity == 1 || setup_block.currents_enabled)) {
            s.quantity = s.quantity ? 0 : 1;
            s.tab = 0;
            s.row = uint16_t(s.quantity * 4);
        } else if (key == 6) {
            return 6;
        } else if (key == 5) {
            char list[512];
            check_rows(list, sizeof list);
            if (list[0] != 0) {
                message_box(list, lang(keys_ok));
                // Back to the page with the table as typed, and nothing written yet.
                continue;
            }
            for (uint16_t r = 0; r < 11; ++r) {
                // On delta, row 8 also maps to channel 8 and would overwrite with zeros what row 0
                // has just written, so unused rows must be skipped.
                if (!row_used(r)) continue;
                for (int k = 0; k < 3; ++k) {
                    const threshold_entry& e = rms_threshold_table[r][k];
                    setup_block.trigger_limits[channel_of_row(r)].value[threshold_field[k]] = e.enabled ? e.value : 0.0f;
                }
            }
            return 5;
        }
    }
}

// Changes go straight into setup_block, so a cancel relies on the copy held by
// rms_variation_setup. Each pass redraws the whole page from the record and then waits for one
// key.
uint8_t rms_variation_cycles_page() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    capture_setup_type& cs = setup_block.capture_setup;
    // The record is read as having no separate flag for waveform capture: both counts at zero mean
    // off.
    bool enabled = cs.wave_pre_cycles != 0 || cs.wave_post_cycles != 0;
    const uint16_t type = instrument_identity.instrument_type;
    // Instrument types 3 to 5 get at most 100 cycles after a transition, the others 9999.
    const uint32_t post_limit = type >= 3 && type <= 5 ? 100 : 9999;
    // All that follows is placed from the graphs down, so the five pixels saved on each graph go
    // to the fields below.
    const uint32_t graph_h = is_double_byte_language() ? 25 : 30;
    for (;;) {
        clear_display(&c);
        clear_touch_zones();
        draw_softkeys(lang(keys_prev));
        draw_softkeys(lang(keys_finish));
        draw_softkeys(lang(keys_cancel));
        // Counts are drawn within their keypad ranges whatever a loaded file
        // holds.
        auto clamp = [](uint32_t v, uint32_t hi) { return v < 1 ? 1u : v > hi ? hi : v; };
        const uint32_t pre = clamp(cs.rms_pre_cycles, 30);
        const uint32_t in_out = clamp(cs.rms_post_start_cycles, post_limit);
        const uint32_t out_in = clamp(cs.rms_post_end_cycles, post_limit);
        // Length of the time axis: two pre-triggers, both posts, two transition cycles and one
        // spare cycle at the end. With pre 2 and both posts 5, L is 17 and the marks below are a =
        // 2, b = 3, d = 8, e = 10 and f = 11.
        const uint32_t L = 2 * pre + in_out + out_in + 3;
        // RMS timeline.
        const uint32_t rms_top = 234, rms_bottom = rms_top - graph_h - 10;
        set_draw_color(color_grey, &c);
        draw_rect(6, rms_bottom, 314, rms_top, line_solid, &c);
        // Set before the brackets, which take the height of their bar from the clip window.
        set_clip_window(7, rms_bottom + 1, 313, rms_top - 1, &c);
        set_vp_window_int(0, 140, 0, L, &c);
        struct piece {
            uint32_t from, to;
            int32_t level;
            uint8_t colour, bracket;
        };
        const uint32_t a = pre, b = a + 1, d = b + in_out, e = d + pre, f = e + 1;
        // The level falls during cycle a and recovers during cycle e; a bracket of 0 means none.
        // Each piece starts where the last one ended, so the points form one step line.
        const piece pieces[5] = {{0, a, 120, color_ink, color_blue},
                                 {a, b, 50, color_red, 0},
                                 {b, d, 50, color_grey, 146},
                                 {d, e, 50, color_ink, color_blue},
                                 {e, f, 120, color_red, 0}};
        for (const piece& p : pieces) {
            // Set anew for each piece because draw_cycle_bracket leaves its own colour behind.
            set_draw_color(p.colour, &c);
            plot_vp_point_int(p.from, p.level, line_solid, &c);
            plot_vp_point_int(p.to, p.level, line_solid, &c);
            if (p.bracket) draw_cycle_bracket(p.from, p.to, p.level, p.bracket, &c);
        }
        set_draw_color(color_ink, &c);
        plot_vp_point_int(L, 120, line_solid, &c);
        draw_cycle_bracket(f, L, 120, color_green, &c);
        vp_pen_up(&c);
        // Waveform timeline: the captured cycles around both transitions.
        const uint32_t wave_top = rms_bottom - 4, wave_bottom = wave_top - graph_h - 20;
        // The next frame lies outside the clip window of the first graph, so clipping is opened to
        // the full screen before it is drawn.
        set_clip_window(0, 0, 319, 239, &c);
        set_draw_color(color_grey, &c);
        draw_rect(6, wave_bottom, 314, wave_top, line_solid, &c);
        draw_line(7, (wave_top + wave_bottom) / 2, 313, (wave_top + wave_bottom) / 2, line_dashed, &c);
        set_clip_window(7, wave_bottom + 1, 313, wave_top - 1, &c);
        // Time now runs in 256 steps per cycle, so cycle numbers are multiplied by 256 for this
        // graph.
        set_vp_window_int(-200, 200, 0, L * 256, &c);
        // The waveform may not reach beyond the RMS cycles. One post count serves both
        // transitions, hence the shorter of the two posts as its limit.
        const uint32_t wpre = enabled ? clamp(cs.wave_pre_cycles, pre) : 0;
        const uint32_t wpost = enabled ? clamp(cs.wave_post_cycles, std::min(in_out, out_in)) : 0;
        // Long axes get 4 points a cycle instead of 64. A step of 64 still hits the zero crossings
        // and both peaks of the sine.
        const uint32_t every = L > 200 ? 64 : 4;
        for (int transition = 0; transition < 2; ++transition) {
            const uint32_t at = transition == 0 ? a : e;
            // Guards the unsigned subtraction; last is one past the end. With at = 2, wpre 1 and
            // wpost 2, cycles 1 to 4 are drawn, and 2 is the transition.
            const uint32_t first = at >= wpre ? at - wpre : 0;
            const uint32_t last = at + 1 + wpost;
            vp_pen_up(&c);
            for (uint32_t cycle = first; cycle < last && cycle < L; ++cycle) {
                const bool before = cycle < at;
                // Large before the first transition and after the second, small between the two.
                const bool big = transition == 0 ? before : !before && cycle != at;
                // Peaks matching the levels of the RMS timeline: 120 and 50 times the square root
                // of 2. The transition cycle gets a peak between them.
                const float amplitude = cycle == at ? 120.0f : (big ? 169.70563f : 70.71068f);
                set_draw_color(cycle == at ? color_red : color_ink, &c);
                for (uint32_t i = 0; i < 256; i += every) {
                    const float v = amplitude * std::sin(2.0f * 3.14159265f * float(i) / 256.0f);
                    plot_vp_point_int(cycle * 256 + i, int32_t(std::lround(v)), line_solid, &c);
                }
            }
            vp_pen_up(&c);
            if (wpre) draw_cycle_bracket(first * 256, at * 256, 150, 129, &c);
            if (wpost) draw_cycle_bracket((at + 1) * 256, last * 256, 150, 18, &c);
        }
        // The fields lie below both graphs and would be clipped away without this.
        set_clip_window(0, 0, 319, 239, &c);
        // The fields.
        const uint32_t band1 = wave_bottom - 16;
        set_draw_color(color_light_grey, &c);
        fill_rect(0, band1, 319, band1 + 11, &c);
        set_font(font_bold, &c);
        set_draw_color(color_ink, &c);
        draw_string_at(6, band1 + 2, lang(rms_summary), &c);
        struct field {
            int32_t id;
            uint32_t x;
            const lang_text* label;
            uint8_t colour;
            uint32_t value;
            bool shown;
        };
        const uint32_t row1 = band1 - 14;
        // The ids are the key codes of the switch at the end of the loop. The colours repeat those
        // of the brackets, tying each field to its span in the graphs.
        const field rms_fields[3] = {{8, 6, &pre_trigger, color_blue, cs.rms_pre_cycles, true},
                                     {9, 114, &in_out_post, 146, cs.rms_post_start_cycles, true},
                                     {10, 222, &out_in_post, color_green, cs.rms_post_end_cycles, true}};
        // The double-byte labels reach lower: their fields, and all below
        // them, stand three rows lower, clear of them.
        const uint32_t drop = is_double_byte_language() ? 3 : 0;
        const uint32_t band2 = row1 - 44 - drop;
        const uint32_t row2 = band2 - 14;
        const field wave_fields[2] = {{11, 6, &pre_trigger, 129, cs.wave_pre_cycles, enabled},
                                      {12, 114, &post_trigger, 18, cs.wave_post_cycles, enabled}};
        for (int pass = 0; pass < 2; ++pass) {
            const field* list = pass == 0 ? rms_fields : wave_fields;
            const int n = pass == 0 ? 3 : 2;
            const uint32_t y = pass == 0 ? row1 : row2;
            for (int i = 0; i < n; ++i) {
                const field& fl = list[i];
                set_draw_color(fl.colour, &c);
                fill_rect(fl.x, y + 2, fl.x + 3, y + 5, &c);
                set_font(font_bold, &c);
                set_draw_color(color_ink, &c);
                draw_string_at(fl.x + 6, y, lang(*fl.label), &c);
                set_font(font_medium, &c);
                draw_int_field(fl.id, fl.x + 6, y - 24 - drop, fl.shown ? 1 : 0, fl.shown ? 1 : 0, 6,
                               int32_t(fl.value), &c);
            }
        }
        set_draw_color(color_light_grey, &c);
        fill_rect(0, band2, 319, band2 + 11, &c);
        set_font(font_bold, &c);
        set_draw_color(color_ink, &c);
        draw_string_at(6, band2 + 2, lang(waveform_capture), &c);
        draw_check_box(1, 228, row2 - 20, 13, enabled ? 1 : 0, 0, &c);
        set_font(font_bold, &c);
        set_draw_color(color_ink, &c);
        draw_string_at(248, row2 - 17, lang(enable_text), &c);
        update_display(&c);
        const key_code key = wait_for_key();
        uint32_t v = 0;
        switch (key) {
        // 4, 5 and 6 go to the caller as they are; undoing the edits on 6 is its task.
        case 4:
        case 5:
        case 6: return key;
        case 1:
            enabled = !enabled;
            if (enabled) {
                // Zero in both counts would read as off when the page is opened again, so
                // switching on gives each empty count at least 1.
                if (cs.wave_pre_cycles == 0) cs.wave_pre_cycles = 1;
                if (cs.wave_post_cycles == 0) cs.wave_post_cycles = 1;
            } else {
                cs.wave_pre_cycles = 0;
                cs.wave_post_cycles = 0;
            }
            break;
        case 8:
            // v carries the current count into the keypad and is stored only when the keypad ends
            // with 5.
            v = cs.rms_pre_cycles;
            if (enter_int_value(&v, 6, 1, 30, 0, &c) == 5) {
                cs.rms_pre_cycles = uint16_t(v);
                // The waveform count is pulled down with the RMS count: 8 becomes 5 when the RMS
                // count is set to 5.
                if (cs.wave_pre_cycles > v) cs.wave_pre_cycles = uint16_t(v);
            }
            break;
        case 9:
        case 10:
            v = key == 9 ? cs.rms_post_start_cycles : cs.rms_post_end_cycles;
            if (enter_int_value(&v, 6, 1, post_limit, 0, &c) == 5) {
                if (key == 9)
                    cs.rms_post_start_cycles = v;
                else
                    cs.rms_post_end_cycles = v;
                // Either post can be the shorter one, so lowering one of them also caps the
                // waveform count.
                if (cs.wave_post_cycles > v) cs.wave_post_cycles = v;
            }
            break;
        case 11:
            if (!enabled) break;
            v = cs.wave_pre_cycles;
            // The 30 still holds when the record carries a larger RMS count.
            if (enter_int_value(&v, 6, 1, std::min<uint32_t>(cs.rms_pre_cycles, 30), 0, &c) == 5)
                cs.wave_pre_cycles = uint16_t(v);
            break;
        case 12:
            if (!enabled) break;
            v = cs.wave_post_cycles;
            if (enter_int_value(&v, 6, 1, std::min<uint32_t>(cs.rms_post_start_cycles, cs.rms_post_end_cycles), 0,
                                &c) == 5)
                cs.wave_post_cycles = v;
            break;
        default: break;
        }
    }
}

// The copies are taken before a page runs, because page one writes its limits on Next and page two
// edits at once; a cancel on page two must undo both. Going back with 4 reopens page one, which
// reloads its table from what was written.
uint8_t rms_variation_setup() {
    capture_setup_type capture;
    // Channels 0 to 10, so each limit the first page can write is covered.
    trigger_limit_type limits[11];
    std::memcpy(&capture, &setup_block.capture_setup, sizeof capture);
    std::memcpy(limits, setup_block.trigger_limits, sizeof limits);
    uint16_t page = 0;
    for (;;) {
        const uint8_t r = page == 0 ? rms_variation_thresholds_page() : rms_variation_cycles_page();
        if (r == 6) {
            std::memcpy(&setup_block.capture_setup, &capture, sizeof capture);
            std::memcpy(setup_block.trigger_limits, limits, sizeof limits);
            return 6;
        }
        // Tested before the next line, since 5 finishes on the second page but only moves on from
        // the first.
        if (r == 5 && page == 1) return 5;
        if (r == 5) page = 1;
        if (r == 4) page = 0;
    }
}
