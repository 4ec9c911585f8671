/*
 * Lets the user step through fixed lists of recording intervals and puts the chosen seconds into
 * setup_block. The menu opens one of four dialogs; each loops over drawing its box, waiting for a
 * key and moving list indexes held in locals, and writes to setup_block only when key 5 closes it.
 * Once a dialog returns, whatever its result, the menu brings the dependent intervals into line
 * and raises the enable flags of intervals that are not zero. An interval of 0 means off
 * throughout.
 */
#include "screens/setup/journal_intervals.h"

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
#include "display/widgets.h"

namespace {

const lang_text menu_text = {
    {"\bJournal Interval\b||1 Power Values (RMS, Watts, VA...)|2 Demand and Energy|3 Harmonics|4 Flicker"}};
const lang_text power_label = {{"Power Values Interval:"}};
const lang_text snapshot_label = {{"Waveform Snapshot:"}};
const lang_text demand_label = {{"Demand Interval = "}};
const lang_text subinterval_label = {{"Demand Sub-Interval:"}};
const lang_text count_label = {{"Sub-Intervals per Interval:"}};
const lang_text harmonics_label = {{"Harmonics Journal Interval:"}};
const lang_text pst_label = {{"Pst \b(Short Term)\b Interval:"}};
const lang_text plt_label = {{"Plt \b(Long Term)\b Interval:"}};
const lang_text unit_names = {{"HRS\nMINS\nSECS\nm SECS\nu SECS"}};
const lang_text on_text = {{"ON"}};
const lang_text off_text = {{"OFF"}};

// Seconds, with 0 for off. index_of needs each list in ascending order from 0, and the stepping
// code relies on index 0 being off and index 1 the shortest interval. The harmonics dialog uses
// this list too.
const uint16_t power_choices[] = {0, 1, 10, 30, 60, 120, 180, 300, 600, 900, 3600};
// Length of one sub-interval in seconds. The demand interval is this times the count, so at most
// 900 * 6 = 5400 seconds.
const uint16_t demand_choices[] = {0, 1, 10, 30, 180, 300, 600, 900};
const uint16_t count_choices[] = {0, 1, 2, 3, 4, 5, 6};
const uint16_t pst_choices[] = {0, 1, 10, 30, 60, 120, 180, 300, 600, 900, 1800};
// Whole hours only, because the flicker dialog prints value / 3600 and would drop a remainder:
// 7200 gives 2, 28800 gives 8.
const uint16_t plt_choices[] = {0, 3600, 7200, 10800, 14400, 28800};

// Takes the size from the array type, so the wrap points in the dialogs follow when a list grows
// or shrinks.
template <size_t N>
constexpr uint32_t last(const uint16_t (&)[N]) {
    return N - 1;
}

// The index of a stored value in its list; a value that is none of the
// choices opens on the largest choice below it.
template <size_t N>
uint32_t index_of(const uint16_t (&list)[N], uint32_t value) {
    // Entry 0 is 0 in every list, so there is always a match. In power_choices a stored 45 ends on
    // 30 (index 3), and 7200 ends on the last entry, 3600 (index 10).
    uint32_t best = 0;
    for (uint32_t i = 0; i < N; ++i)
        if (list[i] <= value) best = i;
    return best;
}

// Cuts word number `unit` out of the newline-separated list. The result sits in one static buffer
// and is overwritten by the next call, so use it before asking for another. A unit past the last
// word gives an empty string, and a word longer than 15 characters is cut.
const char* unit_name(uint16_t unit) {
    static char name[16];
    const char* p = lang(unit_names);
    // Each newline passed counts one word, and the loop's own step then moves p onto the first
    // letter of the next: unit 1 stops at the M of MINS.
    for (uint16_t i = 0; i < unit && *p != 0; ++p)
        if (*p == '\n') ++i;
    uint32_t k = 0;
    for (; *p != 0 && *p != '\n' && k + 1 < sizeof name; ++p) name[k++] = *p;
    name[k] = 0;
    return name;
}

// Draws at the current text cursor, so the caller positions it first. For example 0 prints OFF, 30
// prints "30 SECS" and a demand product of 900 * 3 = 2700 prints "45 MINS".
void print_interval(uint32_t seconds, draw_context_type* c) {
    if (seconds == 0) {
        draw_string(lang(off_text), c);
        return;
    }
    // The unit split works on 16 bits; clamping keeps a larger number from wrapping round to a
    // short interval.
    uint16_t value = seconds > 0xFFFF ? 0xFFFF : uint16_t(seconds);
    uint16_t unit = 0;
    split_interval_units(&value, &unit);
    draw_printf(c, "%d %s", int(value), unit_name(unit));
}

// Runs at the start of every pass of a dialog loop. Clearing the touch zones first drops those of
// the menu underneath and of the previous pass, so only keys drawn from here on can answer.
void dialog_frame(draw_context_type* c) {
    clear_touch_zones();
    set_draw_color(color_white, c);
    draw_round_box(6, 45, 314, 195, 1, c);
    set_draw_color(color_ink, c);
    draw_round_frame(6, 45, 314, 195, 2, 0, c);
    draw_softkey_at(203, 50, lang(keys_ok));
    draw_softkey_at(256, 50, lang(keys_cancel));
    set_font(font_bold, c);
}

// An option row on text line y: its button (key), the label, and the value
// cursor left at x 266.
void option_row(int32_t key, uint32_t y, const char* label, draw_context_type* c) {
    // Key 0 asks for a row without a button, as the demand dialog's calculated total needs.
    if (key != 0) draw_button(key, 18, y - 5, 20, 20, c);
    set_font(font_bold, c);
    set_draw_color(color_ink, c);
    move_text_cursor(48, y, c);
    c->left_margin = 48;
    draw_printf(c, "%s", label);
    c->left_margin = 0;
    move_text_cursor(266, y, c);
}

}  // namespace

// Hours are tested first, so 10800 becomes 3 with unit 0, while 3599 falls through to minutes and
// becomes 59 with unit 1. A value of 0 stays 0 with unit 2; print_interval handles off before it
// gets here.
void split_interval_units(uint16_t* value, uint16_t* unit) {
    if (*value >= 3600) {
        *value = uint16_t(*value / 3600);
        *unit = 0;
    } else if (*value < 60) {
        *unit = 2;
    } else {
        *value = uint16_t(*value / 60);
        *unit = 1;
    }
}

// *snapshot_on is read as the starting state and written only on key 5. It carries just on or off;
// the menu turns it into an interval.
uint8_t power_interval_dialog(uint16_t* snapshot_on) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    uint32_t i = index_of(power_choices, setup_block.journal_intervals[0]);
    uint16_t snapshot = *snapshot_on ? 1 : 0;
    for (;;) {
        dialog_frame(&c);
        option_row(8, 159, lang(power_label), &c);
        print_interval(power_choices[i], &c);
        option_row(9, 123, lang(snapshot_label), &c);
        draw_string(lang(snapshot ? on_text : off_text), &c);
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 5) {
            setup_block.journal_intervals[0] = power_choices[i];
            *snapshot_on = snapshot;
            return 5;
        }
        if (key == 6) return 6;
        // Stepping never comes back to off: the power values always record.
        if (key == 8) i = i >= last(power_choices) ? 1 : i + 1;
        if (key == 9) snapshot = snapshot ? 0 : 1;
    }
}

// Edits two linked values, since the demand interval is their product. Once both are off or both
// are on, the keys keep them that way: switching one on sets the other to its first real choice,
// and only key 8 can lead back to off.
uint8_t demand_interval_dialog() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    uint32_t length = index_of(demand_choices, setup_block.journal_intervals[4]);
    uint32_t count = index_of(count_choices, setup_block.demand_subintervals);
    for (;;) {
        dialog_frame(&c);
        // Passes an empty label so that only the row is set up; the label is then drawn in grey,
        // with the total straight after it instead of at x 266, because this row cannot be edited.
        option_row(0, 159, "", &c);
        set_draw_color(color_dark_grey, &c);
        move_text_cursor(48, 159, &c);
        draw_string(lang(demand_label), &c);
        if (length == 0 && count == 0)
            draw_string(lang(off_text), &c);
        else
            print_interval(uint32_t(demand_choices[length]) * count_choices[count], &c);
        option_row(8, 123, lang(subinterval_label), &c);
        print_interval(demand_choices[length], &c);
        option_row(9, 87, lang(count_label), &c);
        if (count_choices[count] == 0)
            draw_string(lang(off_text), &c);
        else
            draw_printf(&c, "%d", int(count_choices[count]));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 5) {
            setup_block.journal_intervals[4] = demand_choices[length];
            setup_block.demand_subintervals = count_choices[count];
            return 5;
        }
        if (key == 6) return 6;
        if (key == 8) {
            // From off, one press gives 1 second times 1: count is set here and length steps to
            // index 1 below.
            if (length == 0) count = 1;
            if (length >= last(demand_choices)) {
                // Stepping past 900 seconds switches demand off, which takes both values to 0.
                length = 0;
                count = 0;
            } else {
                ++length;
            }
        }
        if (key == 9) {
            if (count == 0) length = 1;
            // The count goes from 6 back to 1, never to 0, so this key cannot leave a length
            // without a count.
            count = count >= last(count_choices) ? 1 : count + 1;
        }
    }
}

// Shares power_choices with the power dialog, but here stepping past 3600 does come back to off.
uint8_t harmonics_interval_dialog() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    uint32_t i = index_of(power_choices, setup_block.journal_intervals[3]);
    for (;;) {
        dialog_frame(&c);
        option_row(8, 141, lang(harmonics_label), &c);
        print_interval(power_choices[i], &c);
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 5) {
            setup_block.journal_intervals[3] = power_choices[i];
            return 5;
        }
        if (key == 6) return 6;
        if (key == 8) i = i >= last(power_choices) ? 0 : i + 1;
    }
}

// Pst and Plt are switched on together, and no key leads back to off. A Plt with Pst off can
// therefore only come from the stored setup; key 5 then raises Pst to 1 second before storing.
uint8_t flicker_interval_dialog() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    uint32_t pst = index_of(pst_choices, setup_block.journal_intervals[7]);
    uint32_t plt = index_of(plt_choices, setup_block.journal_intervals[8]);
    for (;;) {
        dialog_frame(&c);
        option_row(8, 159, lang(pst_label), &c);
        print_interval(pst_choices[pst], &c);
        option_row(9, 123, lang(plt_label), &c);
        if (plt == 0)
            draw_string(lang(off_text), &c);
        else
            draw_printf(&c, "%d %s", int(plt_choices[plt] / 3600), unit_name(0));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 5) {
            // The long-term value is built from short-term ones: a Plt
            // without a Pst would divide by a zero interval when monitoring
            // starts.
            if (plt != 0 && pst == 0) pst = 1;
            setup_block.journal_intervals[7] = pst_choices[pst];
            setup_block.journal_intervals[8] = plt_choices[plt];
            return 5;
        }
        if (key == 6) return 6;
        if (key == 8) {
            if (pst == 0) plt = 1;
            // Stepping past the last choice takes both lines to their first real choice, 1 second
            // and 1 hour, not just the one being stepped. Key 9 does the same.
            if (pst >= last(pst_choices)) {
                pst = 1;
                plt = 1;
            } else {
                ++pst;
            }
        }
        if (key == 9) {
            if (plt == 0) pst = 1;
            if (plt >= last(plt_choices)) {
                pst = 1;
                plt = 1;
            } else {
                ++plt;
            }
        }
    }
}

// The dialogs' return values are not used: the words derived below depend only on what setup_block
// holds afterwards, so a cancelled dialog simply derives them from the old intervals.
uint8_t journal_intervals_menu() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    for (;;) {
        clear_display(&c);
        clear_touch_zones();
        draw_menu(lang(menu_text));
        draw_softkeys(lang(keys_finish));
        draw_softkeys(lang(keys_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 5 || key == 6) return key;
        // Whatever closed a dialog, the words that follow from the stored
        // intervals are derived again.
        switch (key) {
        case 8: {
            uint16_t snapshot = setup_block.capture_setup.snapshot_interval != 0 ? 1 : 0;
            power_interval_dialog(&snapshot);
            // An active snapshot always takes the power interval: with 60 seconds stored and the
            // snapshot on, this becomes 60. If the power interval is 0 the result is 0 too, and
            // the dialog next opens with the snapshot off.
            setup_block.capture_setup.snapshot_interval = 0;
            if (snapshot) setup_block.capture_setup.snapshot_interval = setup_block.journal_intervals[0];
            if (setup_block.journal_intervals[0] != 0) setup_block.journal_enabled[0] = 1;
            // Journals 1 and 2 have no dialog of their own and follow journal 0 in both interval
            // and enable flag. The copies come after the flag of journal 0 is raised, so they pick
            // up the new state.
            setup_block.journal_intervals[1] = setup_block.journal_intervals[0];
            setup_block.journal_intervals[2] = setup_block.journal_intervals[0];
            setup_block.journal_enabled[1] = setup_block.journal_enabled[0];
            setup_block.journal_enabled[2] = setup_block.journal_enabled[0];
            break;
        }
        case 9:
            demand_interval_dialog();
            // The flag is only ever raised here; an interval of 0 leaves it as it was.
            if (setup_block.journal_intervals[4] != 0) setup_block.journal_enabled[4] = 1;
            break;
        case 10:
            harmonics_interval_dialog();
            if (setup_block.journal_intervals[3] != 0) setup_block.journal_enabled[3] = 1;
            break;
        case 11:
            flicker_interval_dialog();
            if (setup_block.journal_intervals[7] != 0) setup_block.journal_enabled[7] = 1;
            if (setup_block.journal_intervals[8] != 0) setup_block.journal_enabled[8] = 1;
            break;
        default: break;
        }
    }
}
