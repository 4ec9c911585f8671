/*
 * Runs five dialogs that edit the EN50160 settings in setup_block. Each keeps its edits in locals
 * and loops: clear the screen and touch zones, draw everything, wait for a key, apply it. Key 5
 * writes the locals back and returns 5; key 6 returns 6 and leaves setup_block as it was. The
 * numbers given to fields and check boxes come back as key codes, so drawing and key tests must
 * change together. The options and interval day dialogs share the word en50160_options, and each
 * replaces its own bits there.
 */
#include "screens/setup/en50160_setup.h"

#include <cstring>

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
#include "events/en50160.h"

namespace {

const lang_text signalling_title = {{"Mains Signalling Frequencies\n\b(Set in 5 Hz. Increments)\b"}};
// Beside a numbered field in a narrow box: a translation may need to be shorter.
const lang_text frequency_text = {{"Frequency"}, "signalling field"};
const lang_text misc_title = {{"Miscellaneous"}};
const lang_text strict_text = {{"Strict Compliance"}};
const lang_text islanded_text = {{"Islanded"}};
const lang_text level_title = {{"Voltage Level"}};
const lang_text leave_as_is = {{"Leave as is\n(%.0f Vrms)"}};
// In screen order, not by level number: entries 0 to 3 belong to levels 1, 3, 4 and 2. The options
// dialog picks the entry from the level, so a reorder here has to be matched there.
const lang_text level_texts[4] = {{{"Low Voltage\n(230 Vrms,+/- 10%)"}},
                                  {{"Low Voltage\n(230 Vrms,+10/-6%)"}},
                                  {{"Low Voltage\n(230 Vrms,+6/-10%)"}},
                                  {{"Medium Voltage\n(11 kVrms)"}}};
const lang_text keys_scale = {{"1=Scale+,2=Scale-"}};
const lang_text valid_interval = {{"Valid Interval"}};
const lang_text min_text = {{"Min"}};
const lang_text max_text = {{"Max"}};
const lang_text variations_text = {{"Supply V. Variations"}};
const lang_text unbalance_text = {{"Supply V. Unbalance"}};
const lang_text flicker_text = {{"Flicker"}};
const lang_text harmonic_text = {{"Harmonic Voltage"}};
const lang_text interharmonic_text = {{"InterHarmonic Voltage"}};
const lang_text power_frequency_text = {{"Power Frequency"}};
const lang_text signalling_text = {{"Mains Signalling"}};
const lang_text pass_fail_text = {
    {"The percentages to the\nright represent the \npass/fail criteria for \neach parameter type of \nthe EN50160 "
     "report. For \nexample a 95.0 for the \nPower Frequency value \nstates that 95 percent \nof the EN50160 "
     "Power \nFrequency sample \nintervals must be within\nlimits in order for \nPower Frequency to pass\nthe "
     "EN50160 test."}};
const lang_text harmonic_number_text = {{"Harmonic #"}};
const lang_text interval_ends = {{"Interval Ends On:"}};
const lang_text day_names[7] = {{{"Monday"}},   {{"Tuesday"}},  {{"Wednesday"}}, {{"Thursday"}},
                                {{"Friday"}},   {{"Saturday"}}, {{"Sunday"}}};

// A box's title starts in the regular font, so that its own bold marks
// set off a second line, and the longest title stays inside its box.
// A box's title: in the double-byte languages a row lower, and its second
// line one glyph and three rows under the first, clear of the box's edge
// and of what follows.
void titled_text(uint32_t x, uint32_t y, const char* text, draw_context_type* c) {
    set_font(font_regular, c);
    set_draw_color(color_ink, c);
    // Double-byte text with a newline is cut in two and placed line by line: with a line height of
    // 16 and y 175, the lines land at 174 and 155. Other text is drawn in one call, with the left
    // margin at x so that a second line starts under the first.
    const char* second = is_double_byte_language() ? find_text_mark(text, 120, '\n') : nullptr;
    if (second != nullptr) {
        char first[121];
        // Keeps the cut from falling inside a two-byte character. The search is limited to 120
        // bytes, so the buffer has room for them and the terminator.
        const uint32_t n = whole_char_bytes(text, static_cast<uint32_t>(second - text));
        std::memcpy(first, text, n);
        first[n] = 0;
        draw_string_at(x, y - 1, first, c);
        draw_string_at(x, y - 1 - static_cast<uint32_t>(text_line_height(c)) - 3, second + 1, c);
        return;
    }
    move_text_cursor(x, is_double_byte_language() ? y - 1 : y, c);
    c->left_margin = int32_t(x);
    draw_string(text, c);
    c->left_margin = 0;
}

// Some dialogs call this after drawing the contents, so it has to remain an outline: a filled box
// would cover them.
void box(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* c) {
    set_draw_color(color_ink, c);
    draw_round_box(x1, y1, x2, y2, 0, c);
}

// Leaves the bold font and ink color set, because callers draw the label right after it without
// choosing either.
void check(int32_t id, uint32_t x, uint32_t y, bool on, draw_context_type* c) {
    draw_check_box(id, x, y, 13, on ? 1 : 0, 0, c);
    set_font(font_bold, c);
    set_draw_color(color_ink, c);
}

}  // namespace

// Keys 8 to 12 are the frequency fields, 13 is Islanded, 17 Strict Compliance, and 7, 14 to 16 and
// 57 are the voltage levels. They do not follow screen order, so a new control needs a number that
// is still free.
uint8_t en50160_options_dialog() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    // Any nonzero flag becomes 1, so that the later toggle with ^= 1 works and 0 or 1 is stored.
    uint16_t strict = setup_block.en50160_limits_set ? 1 : 0;
    uint16_t islanded = setup_block.en50160_options & 1;
    uint16_t level = setup_block.en50160_level;
    uint32_t frequency[5];
    for (int i = 0; i < 5; ++i) frequency[i] = setup_block.signalling_frequencies[i];
    // Tells whether a field shows its number. Clearing a field on the keypad turns it off and a
    // new entry turns it on again; the state lasts for this visit and is not stored.
    bool shown[5] = {true, true, true, true, true};
    const float f = setup_block.nominal_frequency;
    // Upper bound for an entry: a nominal 60 gives 3780, while 50, like any other value outside
    // 55.1 to 65.1, gives 3150. Both are multiples of 5, so the rounding leaves the maximum
    // reachable.
    const uint32_t highest = f >= 55.1f && f <= 65.1f ? 3780 : 3150;
    // The taller double-byte glyphs: the box titles stand lower inside
    // their boxes, the frequency rows clear of the signalling title's two
    // lines, and each level's two lines are placed one under the other
    // (the second line is Latin: it needs only its own rows).
    const bool wide = is_double_byte_language() != 0;
    for (;;) {
        clear_display(&c);
        clear_touch_zones();
        box(163, 25, 315, 189, &c);
        titled_text(168, wide ? 175 : 178, lang(signalling_title), &c);
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t y = (wide ? 141 : 147) - 27 * i;
            set_font(font_bold, &c);
            set_draw_color(color_ink, &c);
            move_text_cursor(173, y, &c);
            draw_printf(&c, "%s %d:", lang(frequency_text), int(i + 1));
            set_font(font_medium, &c);
            // Centred on its label; its rim stops below the title's second line.
            draw_int_field(int32_t(8 + i), 248, y - 5, shown[i] ? 1 : 0, 1, 4, int32_t(frequency[i]), &c);
            set_font(font_bold, &c);
            set_draw_color(color_ink, &c);
            draw_string_at(293, y, "Hz.", &c);
        }
        box(5, 194, 315, 235, &c);
        titled_text(10, wide ? 221 : 223, lang(misc_title), &c);
        const uint32_t misc_y = wide ? 199 : 202;
        check(17, 20, misc_y, strict, &c);
        draw_string_at(40, misc_y + 2, lang(strict_text), &c);
        check(13, 160, misc_y, islanded, &c);
        draw_string_at(180, misc_y + 2, lang(islanded_text), &c);
        box(5, 25, 157, 189, &c);
        titled_text(10, 175, lang(level_title), &c);
        struct choice {
            int32_t zone;
            uint32_t y;
            uint16_t level;
        };
        // Touch zone, row and level of the check boxes, from top to bottom. The table drives both
        // the drawing and the key test, which keeps the two in step; setting a single level makes
        // the boxes exclusive.
        static const choice choices[5] = {{14, 149, 0}, {15, 121, 1}, {7, 93, 3}, {57, 65, 4}, {16, 37, 2}};
        for (const choice& ch : choices) {
            check(ch.zone, 20, ch.y, level == ch.level, &c);
            char label[96];
            if (ch.level == 0) {
                fmt_to_buffer_bounded(label, sizeof label, lang(leave_as_is), double(setup_block.nominal_volts));
            } else {
                const uint32_t k = ch.level == 1 ? 0 : ch.level == 3 ? 1 : ch.level == 4 ? 2 : 3;
                fmt_to_buffer_bounded(label, sizeof label, "%s", lang(level_texts[k]));
            }
            const char* second = wide ? find_text_mark(label, sizeof label, '\n') : nullptr;
            if (second == nullptr) {
                move_text_cursor(40, ch.y + 9 + 5, &c);
                c.left_margin = 40;
                draw_string(label, &c);
                c.left_margin = 0;
            } else {
                // Ends the label at the newline so that its halves can be drawn apart. The write
                // goes through label because second points to const.
                label[second - label] = 0;
                draw_string_at(40, ch.y + 9, label, &c);
                draw_string_at(40, ch.y - 1, second + 1, &c);
            }
        }
        draw_softkeys(lang(keys_ok_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        for (const choice& ch : choices)
            if (key == ch.zone) level = ch.level;
        if (key == 13) islanded ^= 1;
        if (key == 17) strict ^= 1;
        if (key >= 8 && key <= 12) {
            const int i = key - 8;
            uint32_t value = frequency[i];
            // The lower bound of 5 matters for the rounding that follows: a smaller entry would
            // become 0, the value given to a cleared field. An accepted 317 is stored as 315.
            // Results other than 5 and 3 change nothing.
            const uint8_t r = enter_int_value(&value, 4, 5, highest, 1, &c);
            if (r == 5) {
                // The signalling bins are 5 Hz wide.
                frequency[i] = value / 5 * 5;
                shown[i] = true;
            } else if (r == 3) {
                frequency[i] = 0;
                shown[i] = false;
            }
        }
        if (key == 6) return 6;
        if (key == 5) {
            setup_block.en50160_limits_set = strict;
            // Bit 0 is Islanded. The other bits, among them the interval day in bits 1 to 3, pass
            // through unchanged, and the OR relies on islanded being 0 or 1.
            setup_block.en50160_options = uint16_t((setup_block.en50160_options & ~1u) | islanded);
            setup_block.en50160_level = level;
            qos_set_limits(level, strict);
            for (int i = 0; i < 5; ++i) setup_block.signalling_frequencies[i] = frequency[i];
            return 5;
        }
    }
}

uint8_t en50160_limits_dialog() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    en50160_limits_type l;
    // Copies the whole structure, harmonic limits included. This dialog does not edit those, so OK
    // writes them back as they were read.
    std::memcpy(&l, &setup_block.en50160_limits, sizeof l);
    for (;;) {
        // Entry i is drawn at fx[i], fy[i] and answers key 8 + i, so the three tables must keep
        // one order. The Valid Interval row runs Min then Max, the variations row Max then Min.
        float* const values[8] = {&l.dip_threshold,  &l.swell_threshold, &l.voltage_upper,  &l.voltage_lower,
                                  &l.unbalance_limit, &l.flicker_limit,   &l.thd_limit, &l.interharmonic_limit};
        static const uint32_t fx[8] = {72, 187, 168, 225, 225, 225, 225, 225};
        static const uint32_t fy[8] = {195, 195, 143, 143, 116, 89, 62, 35};
        clear_display(&c);
        clear_touch_zones();
        set_font(font_bold, &c);
        set_draw_color(color_ink, &c);
        draw_string_at(22, 220, lang(valid_interval), &c);
        draw_string_at(42, 198, lang(min_text), &c);
        draw_string_at(120, 198, "Vrms", &c);
        draw_string_at(159, 198, lang(max_text), &c);
        draw_string_at(235, 198, "Vrms", &c);
        draw_string_at(178, 168, lang(max_text), &c);
        draw_string_at(235, 168, lang(min_text), &c);
        draw_string_at(42, 140, lang(variations_text), &c);
        draw_string_at(42, 115, lang(unbalance_text), &c);
        draw_string_at(42, 90, lang(flicker_text), &c);
        draw_string_at(42, 65, lang(harmonic_text), &c);
        draw_string_at(42, 40, lang(interharmonic_text), &c);
        for (int i = 0; i < 8; ++i) {
            set_font(font_medium, &c);
            draw_float_field(8 + i, fx[i], fy[i], 1, 1, 5, *values[i], &c);
        }
        box(6, 185, 314, 231, &c);
        box(6, 27, 314, 180, &c);
        draw_softkeys(lang(keys_ok_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key >= 8 && key <= 15) {
            float v = *values[key - 8];
            // Each limit is checked by itself against 0 to 1e30. A keypad result other than 5
            // discards the entry.
            if (enter_float_value(&v, 6, 0.0f, 1e30f, 1, &c) == 5) *values[key - 8] = v;
        }
        if (key == 6) return 6;
        if (key == 5) {
            std::memcpy(&setup_block.en50160_limits, &l, sizeof l);
            return 5;
        }
    }
}

uint8_t en50160_pass_fail_dialog() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    float percent[7];
    // Stored as fractions but edited as percentages: 0.95 shows as 95.0, and OK divides by 100
    // again. The keypad's limit of 100 therefore keeps an entered fraction at 1 or below.
    for (int i = 0; i < 7; ++i) percent[i] = setup_block.en50160_pass_percent[i] * 100.0f;
    // The order must match the index of en50160_pass_percent. Flicker comes before unbalance here,
    // the reverse of the limits dialog, so the order of one cannot be copied to the other.
    const lang_text* const names[7] = {&power_frequency_text, &variations_text, &flicker_text,   &unbalance_text,
                                       &harmonic_text,        &interharmonic_text, &signalling_text};
    for (;;) {
        clear_display(&c);
        clear_touch_zones();
        set_font(font_regular, &c);
        set_draw_color(color_ink, &c);
        move_text_cursor(6, 213, &c);
        c.left_margin = 6;
        draw_string(lang(pass_fail_text), &c);
        c.left_margin = 0;
        for (uint32_t i = 0; i < 7; ++i) {
            const uint32_t y = 204 - 27 * i;
            set_font(font_bold, &c);
            set_draw_color(color_ink, &c);
            draw_string_at(142, y, lang(*names[i]), &c);
            set_font(font_medium, &c);
            draw_float_field(int32_t(8 + i), 263, y - 3, 1, 1, 4, percent[i], &c);
            set_font(font_bold, &c);
            set_draw_color(color_ink, &c);
            draw_string_at(306, y, "%", &c);
        }
        box(136, 27, 314, 231, &c);
        draw_softkeys(lang(keys_ok_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key >= 8 && key <= 14) {
            float v = percent[key - 8];
            if (enter_float_value(&v, 6, 0.0f, 100.0f, 1, &c) == 5) percent[key - 8] = v;
        }
        if (key == 6) return 6;
        if (key == 5) {
            for (int i = 0; i < 7; ++i) setup_block.en50160_pass_percent[i] = percent[i] / 100.0f;
            return 5;
        }
    }
}

uint8_t en50160_harmonic_limits_dialog() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    // Indexed by harmonic number, in percent. The keypad lets the user select 2 to 25; entries 0
    // and 1 are still converted, drawn when above zero, and written back.
    float limit[26];
    for (int k = 0; k < 26; ++k) limit[k] = setup_block.en50160_limits.harmonic_limits[k] * 100.0f;
    uint32_t order = 3;
    // Starts from the largest limit, but at least 10, so that the first view fits the bars from
    // harmonic 2 up. A largest limit of 12 makes the loop open at a scale of 100.
    float s = 10.0f;
    for (int k = 2; k < 26; ++k)
        if (limit[k] > s) s = limit[k];
    for (;;) {
        // Raises the full-scale value to the next of 1, 10, 100 or 1000, so that a grid step, a
        // tenth of it, has a short label.
        s = s <= 1.0f ? 1.0f : s <= 10.0f ? 10.0f : s <= 100.0f ? 100.0f : 1000.0f;
        const float step = s / 10.0f;
        clear_display(&c);
        clear_touch_zones();
        set_font(font_bold, &c);
        set_draw_color(color_ink, &c);
        draw_string_at(102, 204, lang(harmonic_number_text), &c);
        set_font(font_medium, &c);
        draw_int_field(8, 167, 201, 1, 1, 2, int32_t(order), &c);
        set_font(font_bold, &c);
        set_draw_color(color_ink, &c);
        move_text_cursor(192, 204, &c);
        draw_printf(&c, " limit (%%):");
        set_font(font_medium, &c);
        draw_float_field(9, 252, 201, 1, 1, 5, limit[order], &c);
        set_font(font_small, &c);
        for (uint32_t i = 1; i <= 9; ++i) {
            const uint32_t y = 41 + 16 * i;
            set_draw_color(color_light_grey, &c);
            draw_hline(30, 308, y, &c);
            set_draw_color(color_ink, &c);
            move_text_cursor(12, y - 3, &c);
            if (step >= 1.0f)
                draw_printf(&c, "%d%%", int(float(i) * step));
            else
                draw_printf(&c, "%3.1f%%", double(float(i) * step));
        }
        for (uint32_t k = 0; k < 26; ++k) {
            const uint32_t x = 31 + 10 * k;
            if (limit[k] > 0.0f) {
                const float share = limit[k] / s < 1.0f ? limit[k] / s : 1.0f;
                set_draw_color(k % 2 == 0 ? color_grey : color_blue, &c);
                fill_rect(x, 42, x + 8, 41 + uint32_t(160.0f * share), &c);
            }
            if (k % 2 == 1) {
                set_draw_color(color_ink, &c);
                move_text_cursor(x, 32, &c);
                draw_printf(&c, "%d", int(k));
            }
        }
        set_draw_color(color_ink, &c);
        draw_hline(30, 308, 41, &c);
        draw_vline(30, 41, 201, &c);
        box(6, 27, 314, 231, &c);
        draw_softkeys(lang(keys_scale));
        draw_softkeys(lang(keys_ok_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        // Scale+ widens the range, so the bars get shorter. With the scale already snapped, these
        // tests hold it between 1 and 1000: 10 can still drop to 1, but 1 fails the second test.
        if (key == 1 && s < 1000.0f) s *= 10.0f;
        if (key == 2 && s >= 10.0f) s /= 10.0f;
        if (key == 8) {
            uint32_t v = order;
            if (enter_int_value(&v, 2, 2, 25, 1, &c) == 5) order = v;
        }
        if (key == 9) {
            float v = limit[order];
            if (enter_float_value(&v, 6, 0.0f, 999.99f, 1, &c) == 5) limit[order] = v;
        }
        if (key == 6) return 6;
        if (key == 5) {
            for (int k = 0; k < 26; ++k) setup_block.en50160_limits.harmonic_limits[k] = limit[k] / 100.0f;
            return 5;
        }
    }
}

uint8_t en50160_interval_day_dialog() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    uint16_t day = 0;
    for (;;) {
        clear_display(&c);
        clear_touch_zones();
        box(5, 25, 160, 235, &c);
        titled_text(10, 221, lang(interval_ends), &c);
        for (uint32_t i = 0; i < 7; ++i) {
            check(int32_t(8 + i), 25, 198 - 27 * i, i == day, &c);
            draw_string_at(45, 201 - 27 * i, lang(day_names[i]), &c);
        }
        draw_softkeys(lang(keys_ok_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        // A single index holds the choice, so ticking one day unticks the previous one on the next
        // pass.
        if (key >= 8 && key <= 14) day = uint16_t(key - 8);
        if (key == 6) return 6;
        if (key == 5) {
            // Bits 1 to 3 hold the day, Monday being 0, and are cleared before the new one goes
            // in. With 0x0003, which is Tuesday and Islanded, choosing Friday adds 4 << 1 = 8 and
            // gives 0x0009; bit 0 survives.
            setup_block.en50160_options = uint16_t((setup_block.en50160_options & ~0x000Eu) | (day << 1));
            // Runs on OK whichever day is ticked, once the day is in setup_block. Cancel does not
            // reach it.
            qos_start_report(&qos_report);
            return 5;
        }
    }
}
