/*
 * Edits the transient trigger limits and the choice of pre- and post-trigger cycles, one page at a
 * time. transient_limits_screen loads the limits into transient_limit_table, steps through the
 * pages by the key each returns, and writes the table back when the last page is finished; Cancel
 * leaves the stored limits alone. The four limit pages share page_key, which changes the table and
 * the page's own page_state, and each page redraws from these two after every key. The cycle page
 * stores its one setting itself.
 */
#include "screens/setup/transient_limits.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/keypad.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "screens/screen_texts.h"

namespace {

const lang_text page_titles[4] = {{{"Absolute Instantaneous\nPeak"}},
                                  {{"Integrated High\nFrequency Trigger"}},
                                  {{"Cycle-to-cycle Waveshape"}},
                                  {{"RMS Distortion Waveshape"}}};
const lang_text tabs_plain = {{"Channel A\nChannel B\nChannel C\nChannel D"}};
const lang_text tabs_grouped = {{"Channels A B C\nChannel D"}};
const lang_text tabs_delta = {{"Chan A-B\nChan B-C\nChan C-A\nChan D"}};
const lang_text tabs_delta_grouped = {{"Chan A-B B-C C-A\nChan D"}};
const lang_text tabs_three = {{"Channel A\nChannel B\nChannel C"}};
const lang_text tabs_three_grouped = {{"Channels A B C"}};
const lang_text enable_text = {{"Enable"}};
const lang_text group_text = {{"Group A B C"}};
const lang_text threshold_text = {{"Threshold"}};
const lang_text duration_text = {{"Duration"}};
const lang_text percent_of_cycle = {{"% of cycle"}};
const lang_text volts_text = {{"Volts"}};
const lang_text amps_text = {{"Amps"}};
const lang_text present_cycle = {{"Present\nCycle"}};
const lang_text previous_cycle = {{"Previous\nCycle"}};
const lang_text difference_text = {{"Difference"}};
const lang_text rms_text = {{"RMS"}};
const lang_text cycles_title = {{"Transient Pre/Post Cycle Setup:"}};
const lang_text use_default = {{"Use Default:"}};
const lang_text same_as_rms = {{"Set the same as RMS\nVariation Wave\nSnapshot Pre/Post\nSetting:"}};
const lang_text pre_cycles = {{"Pre-Trigger Cycles:"}};
const lang_text post_cycles = {{"Post-Trigger Cycles:"}};
const lang_text key_amps = {{"1=Amps"}};
const lang_text key_volts = {{"1=Volts"}};

// Turns an RMS value into the peak of its sine, as the nominal values are compared with and drawn
// as peaks.
constexpr float sqrt2 = 1.4142135f;
// Gives the trigger value that each page edits, indexed by page number. Page 2 has a second one,
// trig_waveshape_duration, which load_table and store_table handle separately.
constexpr int field_of_page[4] = {trig_peak_abs, trig_high_frequency, trig_waveshape_magnitude, trig_rms_distortion};

// One limit as the user sees it. Switching it off keeps the numbers here, so switching it on again
// within the same session brings them back. second is the waveshape duration and is used on page 2
// alone.
struct transient_entry {
    float value;
    float second;
    uint16_t enabled;
};
// 8 channel rows (voltage A-C or A-B..C-A, voltage D, current A-D) x 4 pages.
transient_entry transient_limit_table[8][4];

// Where the user is on a page. quantity is 0 for volts and 1 for amps, channel is 0 to 3 for A to
// D, and tab is the highlighted tab, which differs from channel when grouped. Each page makes a
// new one on entry, so it opens ungrouped on the first voltage channel.
struct page_state {
    uint16_t quantity = 0, channel = 0, tab = 0;
    bool grouped = false;
};

bool is_delta() { return setup_block.circuit_type == circuit_delta; }

// The trigger channel a table row is loaded from and written to.
uint16_t channel_of_row(uint16_t row) {
    // On a delta circuit the three voltage rows stand for A-B, B-C and C-A, kept in trigger
    // channels 8 to 10. Row 1 is then channel 9, while row 3 and the current rows 4 to 7 map to
    // themselves.
    if (row < 3) return is_delta() ? uint16_t(8 + row) : row;
    return row;
}

// The stored limits have no enable flag: a value of 0 means off, so the flag is derived from the
// value. store_table does the reverse.
void load_table() {
    for (uint16_t r = 0; r < 8; ++r) {
        const trigger_limit_type& t = setup_block.trigger_limits[channel_of_row(r)];
        for (int p = 0; p < 4; ++p) {
            transient_entry& e = transient_limit_table[r][p];
            e.value = t.value[field_of_page[p]];
            e.second = p == 2 ? t.value[trig_waveshape_duration] : 0.0f;
            e.enabled = e.value != 0.0f ? 1 : 0;
        }
    }
}

void store_table() {
    for (uint16_t r = 0; r < 8; ++r) {
        trigger_limit_type& t = setup_block.trigger_limits[channel_of_row(r)];
        for (int p = 0; p < 4; ++p) {
            const transient_entry& e = transient_limit_table[r][p];
            // A disabled limit is stored as 0, so its number is gone the next time the table is
            // loaded. By the same rule, an enabled limit of 0 comes back as disabled.
            t.value[field_of_page[p]] = e.enabled ? e.value : 0.0f;
            if (p == 2) t.value[trig_waveshape_duration] = e.enabled ? e.second : 0.0f;
        }
    }
}

// Voltage rows come first, then current: current B is 1 * 4 + 1 = row 5.
uint16_t row_of(const page_state& s) { return uint16_t(s.quantity * 4 + s.channel); }
float nominal_of(const page_state& s) { return s.quantity ? setup_block.nominal_amps : setup_block.nominal_volts; }
float full_scale_of(const page_state& s) {
    // The scales alternate volts and amps per channel, so current C is at 2 * 2 + 1 = 5. The sign
    // is dropped because a range needs a magnitude.
    return std::fabs(setup_block.lf_channel_scale[s.channel * 2 + s.quantity]) * 32766.0f;
}

// The keypad range of a page's value. The lower end never passes the upper
// one, so the keypad always has a value to accept.
void value_range(uint16_t page, const page_state& s, float* lo, float* hi) {
    // Channel D gets a lower end of 0 on pages 0 to 2, where the other channels have one based on
    // the nominal value or the channel scale.
    const bool d = s.channel == 3;
    const float nominal = nominal_of(s);
    // On page 0 the lower end is the peak of the nominal sine, since a lower limit would be passed
    // by a normal cycle: 120 V nominal gives about 169.7 V.
    switch (page) {
    case 0:
        *lo = d ? 0.0f : nominal * sqrt2;
        *hi = full_scale_of(s);
        break;
    case 1:
        // The high-frequency scale is negated for an inverted channel.
        *lo = d ? 0.0f : std::fabs(setup_block.hf_channel_scale[s.channel * 2 + s.quantity]) * 1500.0f;
        *hi = full_scale_of(s);
        break;
    // The range is 1% to ten times nominal: 1.2 to 1200 for a nominal of 120.
    case 2:
        *lo = d ? 0.0f : 0.01f * nominal;
        *hi = 10.0f * nominal;
        break;
    default:
        *lo = 1.0f;
        *hi = 1000.0f;
        break;
    }
    // With 480 V nominal and a full scale of 600 V, page 0 would ask for at least 678.8; both ends
    // become 600.
    if (*lo > *hi) *lo = *hi;
}

// Rows B and C of the quantity follow row A on a page.
void copy_group(uint16_t page, const page_state& s) {
    // The whole entry is copied, so the enable flag and duration follow as well as the value.
    // Channel D stays independent, and so do the other pages.
    const transient_entry& a = transient_limit_table[s.quantity * 4][page];
    transient_limit_table[s.quantity * 4 + 1][page] = a;
    transient_limit_table[s.quantity * 4 + 2][page] = a;
}

const char* tab_labels(uint16_t page, const page_state& s) {
    // The high-frequency page offers no channel D, so it has three tabs, or a single one when
    // grouped, and page_key ignores the fourth tab there. The delta names are not used on this
    // page.
    if (page == 1) return lang(s.grouped ? tabs_three_grouped : tabs_three);
    if (s.quantity == 0 && is_delta()) return lang(s.grouped ? tabs_delta_grouped : tabs_delta);
    return lang(s.grouped ? tabs_grouped : tabs_plain);
}

// One cycle of the nominal sine in the left frame, with what the page's
// trigger looks like on it.
void draw_page_picture(uint16_t page, const page_state& s, draw_context_type* c) {
    const transient_entry& e = transient_limit_table[row_of(s)][page];
    set_draw_color(color_ink, c);
    draw_rect(10, 30, 150, 210, line_solid, c);
    set_draw_color(color_light_grey, c);
    draw_line(11, 120, 149, 120, line_dashed, c);
    float nominal_peak = nominal_of(s) * sqrt2;
    // Keeps the divisor of the scale below above zero when no nominal value is set.
    if (nominal_peak <= 0.0f) nominal_peak = 1.0f;
    float y[100];
    for (int i = 0; i < 100; ++i) y[i] = nominal_peak * std::sin(2.0f * 3.14159265f * float(i) / 100.0f);
    float top = nominal_peak;
    // A pair of samples in each half cycle is raised to the limit. A limit within the nominal peak
    // is not drawn, as it would show as a dent instead of a spike.
    if (page == 0 && e.value > nominal_peak) {
        y[23] = y[24] = e.value;
        y[56] = y[57] = -e.value;
    }
    if (page == 1) {
        const int at[3] = {25, 46, 70};
        // Each up and down pair adds up to 1, so every impulse has an edge as high as the
        // threshold: for 100, the first goes up 80 and then down 20, on top of the sine.
        const float up[3] = {0.8f, 0.5f, 0.3f}, down[3] = {0.2f, 0.5f, 0.7f};
        for (int k = 0; k < 3; ++k) {
            y[at[k]] += up[k] * e.value;
            y[at[k] + 1] -= down[k] * e.value;
        }
    }
    for (float v : y) top = std::fmax(top, std::fabs(v));
    // The band around the wave reaches half the threshold beyond the peak, so it needs that much
    // more room.
    if (page == 2 && e.enabled) top += e.value / 2.0f;
    // The highest point lands 85 / 1.1, about 77, from the centre line at 120. That spans 43 to
    // 197, inside the frame from 30 to 210.
    const float scale = 85.0f / (top * 1.1f);
    auto px = [](int i) { return uint32_t(12 + i * 136 / 99); };
    auto py = [&](float v) { return uint32_t(std::lround(120.0f + v * scale)); };
    if (page == 2 && e.enabled) {
        // The cycle has 100 samples, so the duration in percent is also the number of samples to
        // shade. A duration of 10 shades samples 23 to 32, near the crest; from 50 on the band
        // starts at the left, so that it fits within the cycle.
        const int first = e.second < 50.0f ? 23 : 1;
        const int count = int(e.second);
        set_draw_color(color_dark_grey, c);
        for (int i = first; i < first + count && i < 100; ++i) {
            draw_line(px(i), py(y[i] - e.value / 2), px(i), py(y[i] + e.value / 2), line_solid, c);
        }
        set_font(font_small, c);
        draw_string_at(14, 200, lang(threshold_text), c);
        draw_string_at(14, 36, lang(duration_text), c);
    }
    set_channel_color(uint16_t(s.channel + 4 * s.quantity), c);
    if (s.grouped && s.channel == 0) set_draw_color(129, c);
    for (int i = 1; i < 100; ++i) draw_line(px(i - 1), py(y[i - 1]), px(i), py(y[i]), line_solid, c);
    if (page == 1 && e.enabled) {
        set_draw_color(color_dark_grey, c);
        for (int at : {25, 46, 70}) draw_line(px(at), py(y[at]) + 4, 130, 110, line_solid, c);
        draw_line(130, 110, 169, 110, line_solid, c);
    }
}

void draw_softkey_row(uint16_t page, const page_state& s) {
    if (page >= 1) draw_softkeys(lang(keys_prev));
    // The key is labelled with the quantity it switches to, not the one on show.
    if (setup_block.currents_enabled) draw_softkeys(lang(s.quantity ? key_volts : key_amps));
    draw_softkeys(lang(keys_next));
    draw_softkeys(lang(keys_cancel));
}

// The keys that pages 0-3 share; false when the key ends the page.
bool page_key(uint16_t page, key_code key, page_state* s, draw_context_type* c) {
    // Taken before the key can move the selection, so the edits below apply to the row that was on
    // the display.
    transient_entry& e = transient_limit_table[row_of(*s)][page];
    if (key >= 60 && key <= 63) {
        const uint16_t t = uint16_t(key - 60);
        if (page == 1 && t > 2) return true;
        if (s->grouped) {
            // When grouped, the first tab stands for A, B and C and edits row A, and the second
            // jumps to channel D. So key 61 gives tab 1 but channel 3.
            s->tab = t == 1 && page != 1 ? 1 : 0;
            s->channel = s->tab == 1 ? 3 : 0;
        } else {
            s->tab = s->channel = t;
        }
    } else if (key == 57) {
        e.enabled = e.enabled ? 0 : 1;
        // While grouped, each change to row A is passed on at once, so that B and C never lag
        // behind what is shown for the group. Channel D's edits skip this.
        if (s->grouped && s->channel == 0) copy_group(page, *s);
    } else if (key == 8 && e.enabled) {
        float lo = 0.0f, hi = 0.0f, v = e.value;
        value_range(page, *s, &lo, &hi);
        if (enter_float_value(&v, 6, lo, hi, 0, c) == 5) {
            e.value = v;
            if (s->grouped && s->channel == 0) copy_group(page, *s);
        }
    } else if (key == 9 && page == 2 && e.enabled) {
        float v = e.second;
        if (enter_float_value(&v, 6, 1.0f, 100.0f, 0, c) == 5) {
            e.second = v;
            if (s->grouped && s->channel == 0) copy_group(page, *s);
        }
    } else if (key == 16 && s->channel == 0) {
        // Grouping overwrites rows B and C with row A immediately. Ungrouping leaves them with
        // those copies; their earlier values are not restored.
        s->grouped = !s->grouped;
        if (s->grouped) copy_group(page, *s);
        s->channel = s->tab = 0;
    } else if (key == 1 && setup_block.currents_enabled) {
        s->quantity = s->quantity ? 0 : 1;
        // The selection returns to the first channel, where the Group box is drawn.
        s->channel = s->tab = 0;
    } else if (key == 4 || key == 5 || key == 6) {
        // Leaving changes nothing in the table, so edits survive moving between pages. The caller
        // passes the key on to transient_limits_screen.
        return false;
    }
    return true;
}

void draw_channel_name(const page_state& s, draw_context_type* c) {
    // The group has one name for all three phases. Otherwise voltages on a delta circuit use the
    // line-to-line names, and the rest are a quantity letter and a channel letter: quantity 1,
    // channel 2 gives IC.
    if (s.grouped && s.channel == 0)
        draw_string("ABC", c);
    else if (s.quantity == 0 && is_delta() && s.channel < 3)
        draw_printf(c, "V%s", line_to_line_names[s.channel]);
    else
        draw_printf(c, "%s%c", s.quantity ? "I" : "V", 'A' + s.channel);
}

// Pages 0-2.
uint8_t limit_page(uint16_t page, draw_context_type* c) {
    page_state s;
    for (;;) {
        // Looked up again on every pass, because the last key may have changed the quantity or
        // channel.
        const transient_entry& e = transient_limit_table[row_of(s)][page];
        clear_display(c);
        clear_touch_zones();
        draw_top_tabs(s.tab, tab_labels(page, s));
        draw_page_picture(page, s, c);
        set_draw_color(color_ink, c);
        draw_round_frame(160, 30, 319, 210, 1, 0, c);
        set_font(font_bold, c);
        move_text_cursor(172, 192, c);
        // The titles contain line breaks, and the margin makes the second line start below the
        // first. It must be reset afterwards, or later text would wrap to it too.
        c->left_margin = 172;
        draw_string(lang(page_titles[page]), c);
        c->left_margin = 0;
        const char* unit = lang(s.quantity ? amps_text : volts_text);
        uint32_t last_y;
        if (page == 2) {
            draw_check_box(57, 172, 165, 13, e.enabled, 0, c);
            set_font(font_bold, c);
            set_draw_color(color_ink, c);
            draw_string_at(192, 168, lang(enable_text), c);
            move_text_cursor(172, 139, c);
            draw_printf(c, "%s:", lang(threshold_text));
            set_font(font_medium, c);
            draw_float_field(8, 184, 115, e.enabled, e.enabled, 6, e.value, c);
            set_font(font_bold, c);
            set_draw_color(color_ink, c);
            draw_string_at(238, 119, unit, c);
            move_text_cursor(172, 95, c);
            draw_printf(c, "%s:", lang(duration_text));
            set_font(font_medium, c);
            draw_float_field(9, 184, 71, e.enabled, e.enabled, 6, e.second, c);
            set_font(font_bold, c);
            set_draw_color(color_ink, c);
            draw_string_at(238, 75, lang(percent_of_cycle), c);
            last_y = 71;
        } else {
            draw_check_box(57, 172, 147, 13, e.enabled, 0, c);
            set_font(font_bold, c);
            set_draw_color(color_ink, c);
            draw_string_at(192, 150, lang(enable_text), c);
            set_font(font_large, c);
            move_text_cursor(172, 99, c);
            draw_channel_name(s, c);
            set_font(font_medium, c);
            draw_float_field(8, 226, 99, e.enabled, e.enabled, 6, e.value, c);
            set_font(font_bold, c);
            set_draw_color(color_ink, c);
            draw_string_at(286, 103, page == 0 ? (s.quantity ? "Ipk" : "Vpk") : unit, c);
            last_y = 99;
        }
        // Grouping is offered on the first channel alone, which matches the test in page_key. The
        // box sits below the last field, at 71 - 36 = 35 on page 2 and at 63 on the others.
        if (s.channel == 0) {
            draw_check_box(16, 172, last_y - 36, 13, s.grouped ? 1 : 0, 0, c);
            set_font(font_bold, c);
            set_draw_color(color_ink, c);
            draw_string_at(192, last_y - 33, lang(group_text), c);
        }
        draw_softkey_row(page, s);
        update_display(c);
        const key_code key = wait_for_key();
        // The first page has no Prev key; without this line a key 4 would end the page and start
        // it again with a fresh page_state.
        if (key == 4 && page == 0) continue;
        if (!page_key(page, key, &s, c)) return key;
    }
}

}  // namespace

// Works like limit_page but with its own layout. It reads and edits transient_limit_table, so
// load_table must have run first.
uint8_t rms_distortion_page(draw_context_type* c) {
    constexpr uint16_t page = 3;
    page_state s;
    for (;;) {
        const transient_entry& e = transient_limit_table[row_of(s)][page];
        clear_display(c);
        clear_touch_zones();
        draw_top_tabs(s.tab, tab_labels(page, s));
        // Three small graphs: the present cycle with a ripple as high as the
        // threshold, the previous cycle, and their difference.
        const char* labels[3] = {lang(present_cycle), lang(previous_cycle), lang(difference_text)};
        float ripple = e.value;
        const float peak = std::fmax(nominal_of(s) * sqrt2, 1.0f);
        for (int g = 0; g < 3; ++g) {
            const uint32_t x0 = 14 + 100 * uint32_t(g);
            set_draw_color(color_ink, c);
            draw_rect(x0, 150, x0 + 90, 200, line_solid, c);
            set_font(font_small, c);
            move_text_cursor(x0 + 2, 192, c);
            c->left_margin = int32_t(x0 + 2);
            draw_string(labels[g], c);
            c->left_margin = 0;
            set_channel_color(uint16_t(s.channel + 4 * s.quantity), c);
            // All three graphs use the same scale, so the ripple keeps its true proportion to the
            // cycle. The sum of both peaks reaches at most 22 from the centre at 175, inside the
            // box from 150 to 200.
            const float scale = 22.0f / (peak + std::fabs(ripple));
            int32_t prev_y = 0;
            for (int i = 0; i <= 86; ++i) {
                const float t = float(i) / 86.0f;
                float v = 0.0f;
                const float sine = peak * std::sin(2.0f * 3.14159265f * t);
                // Seven periods over the width against one of the sine, so the ripple is a seventh
                // harmonic. It is both the distortion in the first graph and the whole of the
                // third.
                const float harmonic = ripple * std::sin(14.0f * 3.14159265f * t);
                v = g == 0 ? sine + harmonic : g == 1 ? sine : harmonic;
                const int32_t y = int32_t(std::lround(175.0f + v * scale));
                if (i > 0) draw_line(x0 + 2 + uint32_t(i) - 1, uint32_t(prev_y), x0 + 2 + uint32_t(i), uint32_t(y), line_solid, c);
                prev_y = y;
            }
        }
        set_draw_color(color_dark_grey, c);
        set_font(font_small, c);
        draw_string_at(280, 172, lang(rms_text), c);
        set_draw_color(color_ink, c);
        draw_round_frame(10, 27, 310, 137, 1, 0, c);
        set_font(font_bold, c);
        draw_string_at(16, 119, lang(page_titles[page]), c);
        draw_check_box(57, 34, 92, 13, e.enabled, 0, c);
        set_font(font_bold, c);
        set_draw_color(color_ink, c);
        draw_string_at(54, 95, lang(enable_text), c);
        if (s.channel == 0) {
            draw_check_box(16, 34, 56, 13, s.grouped ? 1 : 0, 0, c);
            set_font(font_bold, c);
            set_draw_color(color_ink, c);
            draw_string_at(54, 59, lang(group_text), c);
        }
        set_font(font_medium, c);
        draw_float_field(8, 136, 92, e.enabled, e.enabled, 6, e.value, c);
        set_font(font_bold, c);
        set_draw_color(color_ink, c);
        draw_string_at(190, 95, lang(s.quantity ? amps_text : volts_text), c);
        draw_softkey_row(page, s);
        update_display(c);
        const key_code key = wait_for_key();
        if (!page_key(page, key, &s, c)) return key;
    }
}

uint8_t transient_cycles_page(draw_context_type* c) {
    // Held locally until Finish. Prev and Cancel both drop a change, and coming back to the page
    // reads the stored setting again.
    uint16_t choice = setup_block.capture_setup.transient_same_as_rms ? 1 : 0;
    for (;;) {
        clear_display(c);
        clear_touch_zones();
        draw_screen_title(lang(cycles_title), c);
        // The default of 1 and 2 cycles is repeated in the table of choices further down; the two
        // must agree, or the picture and the printed counts will differ.
        const uint32_t pre = choice ? setup_block.capture_setup.wave_pre_cycles : 1;
        const uint32_t post = choice ? setup_block.capture_setup.wave_post_cycles : 2;
        // The picture: the trigger cycle between its pre- and post-trigger
        // cycles. Counts are drawn at most 20 a side.
        const uint32_t shown_pre = pre > 20 ? 20 : pre, shown_post = post > 20 ? 20 : post;
        // The extra one is the trigger cycle. The default gives 1 + 2 + 1 = 4 cycles of 77 each;
        // the cap gives at most 41, about 7.5 each. The printed counts are not capped.
        const uint32_t cycles = shown_pre + shown_post + 1;
        set_draw_color(color_light_grey, c);
        draw_rect(5, 165, 315, 215, line_solid, c);
        draw_line(6, 190, 314, 190, line_dashed, c);
        const float width = 308.0f / float(cycles);
        for (uint32_t k = 0; k < cycles; ++k) {
            set_draw_color(k == shown_pre ? 129 : color_dark_grey, c);
            int32_t prev = 190;
            for (int i = 0; i <= 20; ++i) {
                float v = 120.0f * std::sin(2.0f * 3.14159265f * float(i) / 20.0f);
                // Sample 5 of 20 is the positive crest, where the trigger cycle gets its spike. At
                // 0.11 per unit the spike rises 22 above the centre line and a normal crest about
                // 13.
                if (k == shown_pre && i == 5) v = 200.0f;
                const int32_t y = int32_t(std::lround(190.0f + v * 0.11f));
                const uint32_t x = uint32_t(6.0f + width * (float(k) + float(i) / 20.0f));
                if (i > 0) draw_line(x - uint32_t(width / 20.0f + 0.5f), uint32_t(prev), x, uint32_t(y), line_solid, c);
                prev = y;
            }
            set_draw_color(color_grey, c);
            const uint32_t bx = uint32_t(6.0f + width * float(k));
            draw_line(bx, 166, bx, 170, line_solid, c);
        }
        set_draw_color(color_grey, c);
        // The two lines above the wave cover the cycles before and after the trigger one, leaving
        // a gap over it. By default they run from 6 to 83 and from 160 to 314.
        const uint32_t pre_end = uint32_t(6.0f + width * float(shown_pre));
        const uint32_t post_start = uint32_t(6.0f + width * float(shown_pre + 1));
        draw_line(6, 160, pre_end, 160, line_solid, c);
        draw_line(post_start, 160, 314, 160, line_solid, c);
        set_draw_color(color_blue, c);
        fill_rect((6 + pre_end) / 2 - 3, 157, (6 + pre_end) / 2 + 3, 163, c);
        set_draw_color(color_red, c);
        fill_rect((post_start + 314) / 2 - 3, 157, (post_start + 314) / 2 + 3, 163, c);
        // The two choices.
        set_draw_color(color_grey, c);
        draw_rect(5, 27, 315, 135, line_solid, c);
        draw_line(160, 27, 160, 135, line_solid, c);
        const uint32_t sides[2][2] = {{1, 2}, {setup_block.capture_setup.wave_pre_cycles, setup_block.capture_setup.wave_post_cycles}};
        for (uint16_t side = 0; side < 2; ++side) {
            const uint32_t x = side ? 172 : 17;
            draw_check_box(int32_t(8 + side), x, 110, 13, choice == side, 0, c);
            set_font(font_bold, c);
            set_draw_color(choice == side ? color_ink : color_grey, c);
            move_text_cursor(x + 20, side ? 122 : 113, c);
            c->left_margin = int32_t(x + 20);
            draw_string(lang(side ? same_as_rms : use_default), c);
            c->left_margin = 0;
            for (int row = 0; row < 2; ++row) {
                const uint32_t y = 60 - 20 * uint32_t(row);
                set_draw_color(choice == side ? (row ? color_red : color_blue) : color_grey, c);
                fill_rect(x - 6, y, x, y + 6, c);
                set_draw_color(choice == side ? color_ink : color_grey, c);
                draw_string_at(x + 4, y, lang(row ? post_cycles : pre_cycles), c);
                // A longer label pushes its count to the right, clear of it.
                const uint32_t after = static_cast<uint32_t>(c->text_x) + 4;
                const uint32_t value_x = side ? 292 : 137;
                move_text_cursor(after > value_x ? after : value_x, y, c);
                draw_printf(c, "%d", int(sides[side][row]));
            }
        }
        draw_softkeys(lang(keys_prev));
        draw_softkeys(lang(keys_finish));
        draw_softkeys(lang(keys_cancel));
        update_display(c);
        const key_code key = wait_for_key();
        if (key == 8) choice = 0;
        if (key == 9) choice = 1;
        if (key == 5) {
            // Only the choice is stored, not the counts, which remain those of the RMS setting.
            // The limits follow when the caller sees key 5.
            setup_block.capture_setup.transient_same_as_rms = choice;
            return 5;
        }
        if (key == 4 || key == 6) return key;
    }
}

uint8_t transient_limits_screen() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    // Loading on each entry discards whatever a cancelled visit left in the table.
    load_table();
    const bool high_frequency = is_advanced_model() != 0;
    // 0-3 the limit pages, 4 the cycle page.
    uint16_t page = 0;
    for (;;) {
        uint8_t key;
        if (page <= 2)
            key = limit_page(page, &c);
        else if (page == 3)
            key = rms_distortion_page(&c);
        else
            key = transient_cycles_page(&c);
        if (key == 6) return 6;
        if (key == 5 && page == 4) {
            // The limits of all pages are written together here, so leaving earlier with Cancel
            // stores none of them.
            store_table();
            return 5;
        }
        // Without the advanced model, page 1 is skipped in both directions: Next goes from 0 to 2,
        // and Prev from 2 to 0.
        if (key == 5) page = uint16_t(page == 0 && !high_frequency ? 2 : page + 1);
        if (key == 4 && page > 0) page = uint16_t(page == 2 && !high_frequency ? 0 : page - 1);
    }
}
