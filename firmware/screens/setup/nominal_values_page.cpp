/*
 * Shows the nominal frequency, voltage and current found from the inputs for confirmation or
 * correction, and opens a dialog for how the frequency is tracked. Both screens run the same loop:
 * restore the saved background, redraw from local copies, wait for a key and act on it. The
 * numbers given to the fields and check boxes come back as key codes. The page writes voltage and
 * current to setup_block on Next, but an edited frequency as soon as it is accepted, and the
 * tracking dialog works from that stored frequency. The dialog stores its own choices on OK.
 */
#include "screens/setup/nominal_values_page.h"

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
#include "display/widgets.h"
#include "measure/nominal_values.h"

namespace {

const lang_text page_title = {{"Nominal Values"}};
const lang_text page_text = {
    {"The computed nominal values for frequency, voltage and current (if enabled) are shown on the screen. Make "
     "sure that the nominal values are correct. These values will be the basis for setting default threshold and "
     "other parameters for monitoring."}};
const lang_text frequency_label = {{"Frequency"}};
const lang_text voltage_label = {{"Voltage"}};
const lang_text current_label = {{"Current"}};
const lang_text volts_unit = {{"Volts"}};
const lang_text amps_unit = {{"Amps"}};
const lang_text invalid_entry = {{"Invalid Entry!"}};
const lang_text tracking_title = {{"Select Frequency Tracking Parameters:"}};
const lang_text standard_label = {{"Standard \b(Utility Power Line)\b"}};
const lang_text fast_label = {{"Fast \b(Local Generator)\b"}};
const lang_text internal_label = {{"Internal"}};
const lang_text sync_label = {{"Sync Channel:"}};
const lang_text ch_a_label = {{"Ch A Volts"}};
const lang_text ch_d_label = {{"Ch D Volts"}};
const lang_text range_label = {{"Tracking Range:"}};
const lang_text keys_tracking = {{"1=Tracking"}};

// Every limit is strict: 45 and 65 Hz are refused, and so is 55, where two ranges meet.
bool valid_frequency(float f) {
    return (f > 15.6f && f < 17.6f) || (f > 19.0f && f < 21.0f) || (f > 45.0f && f < 55.0f) ||
           (f > 55.0f && f < 65.0f) || (f > 350.0f && f < 450.0f);
}

}  // namespace

// Returns 4, 5 or 6, the key that ended the page; other keys lead to another pass of the loop.
uint8_t nominal_values_page() {
    float v = 0, i = 0, f = 0;
    detect_nominal_values(&v, &i, &f);
    draw_context_type context;
    init_draw_context(context_display, &context);
    save_screen(&context);
    const bool wide = is_double_byte_language() != 0;
    for (;;) {
        restore_screen(&context);
        // Zones are registered afresh on each pass, because the tracking dialog clears them to set
        // up its own.
        clear_touch_zones();
        draw_softkeys(lang(keys_prev_next_cancel));
        draw_tab_title(66, 239, lang(page_title), &context);
        set_font(font_regular, &context);
        set_draw_color(color_ink, &context);
        draw_wrapped_text(72, 308, 204, lang(page_text), &context);
        // Double-byte text starts one 27-pixel step lower and uses tighter rows: 87, 60 and 33
        // instead of 114, 78 and 42.
        uint32_t y0 = wide ? 114 - 27 : 114;
        uint32_t step = wide ? 27 : 36;
        const lang_text* labels[3] = {&frequency_label, &voltage_label, &current_label};
        const float values[3] = {f, v, i};
        for (uint32_t r = 0; r < 3; ++r) {
            uint32_t y = y0 - step * r;
            set_font(font_bold, &context);
            set_draw_color(color_ink, &context);
            move_text_cursor(72, y, &context);
            draw_printf(&context, "%s:", lang(*labels[r]));
            // Frequency and voltage are always editable; the current field is active only with
            // currents enabled, matching the test under key 10.
            uint16_t on = r < 2 || setup_block.currents_enabled ? 1 : 0;
            // Rows 0 to 2 get codes 8 to 10, which the switch below handles as frequency, voltage
            // and current.
            draw_float_field(static_cast<int32_t>(8 + r), 162, y - 4, on, on, 6, values[r], &context);
            set_font(font_bold, &context);
            set_draw_color(color_ink, &context);
            draw_string_at(228, y, r == 0 ? "Hz" : lang(r == 1 ? volts_unit : amps_unit), &context);
        }
        draw_softkey_at(258, y0 - 4, lang(keys_tracking));
        update_display(&context);
        key_code key = wait_for_key();
        switch (key) {
        case 1:
            frequency_tracking_dialog();
            break;
        case 4:
        case 6:
            return key;
        case 5:
            setup_block.nominal_volts = v;
            // With currents disabled the stored nominal current is left as it was.
            if (setup_block.currents_enabled) setup_block.nominal_amps = i;
            return 5;
        case 8:
            // Asks again after an invalid frequency until one is accepted or the entry is
            // cancelled.
            for (;;) {
                // The keypad limits cut off only the outer ends; a value such as 30 Hz passes them
                // and is caught by valid_frequency.
                if (enter_float_value(&f, 6, 15.7f, 449.9f, 0, &context) != 5) break;
                if (valid_frequency(f)) {
                    classify_nominal_frequency(f);
                    // Entries near 16 2/3 Hz are replaced by that value, so a typed 16.7 is stored
                    // as 16.666666.
                    if (f > 16.59f && f < 16.71f) f = 16.666666f;
                    setup_block.nominal_frequency = f;
                    break;
                }
                message_box(lang(invalid_entry), lang(keys_ok));
                // Drops the refused number, so the next entry starts from the stored frequency.
                f = setup_block.nominal_frequency;
            }
            break;
        case 9:
            enter_float_value(&v, 6, 1.0f, 9.9e12f, 0, &context);
            break;
        case 10:
            if (setup_block.currents_enabled) enter_float_value(&i, 6, 0.0f, 9.9e12f, 0, &context);
            break;
        default:
            break;
        }
    }
}

uint8_t frequency_tracking_dialog() {
    // Box order differs from the stored codes: mode 1 is box 2 (Internal), mode 3 is box 1 (Fast),
    // and anything else shows as box 0 (Standard). The OK branch maps them back.
    uint16_t choice = setup_block.tracking_mode == 1 ? 2 : setup_block.tracking_mode == 3 ? 1 : 0;
    // Integer division makes 6 and 7 both select Ch D; other values show as Ch A. OK writes back 6
    // or 0.
    uint16_t sync = setup_block.sync_channel / 2 == 3 ? 3 : 0;
    float min = setup_block.tracking_min, max = setup_block.tracking_max;
    draw_context_type context;
    init_draw_context(context_display, &context);
    save_screen(&context);
    for (;;) {
        restore_screen(&context);
        clear_touch_zones();
        set_draw_color(color_white, &context);
        draw_round_box(36, 4, 284, 236, 1, &context);
        set_draw_color(color_ink, &context);
        draw_round_box(36, 4, 284, 236, 0, &context);
        draw_round_box(38, 6, 282, 234, 0, &context);
        set_font(font_bold, &context);
        draw_string_at(60, 218, lang(tracking_title), &context);
        const lang_text* labels[3] = {&standard_label, &fast_label, &internal_label};
        for (uint16_t k = 0; k < 3; ++k) {
            uint32_t y = 191 - 32 * k;
            draw_check_box(8 + k, 60, y, 13, choice == k ? 1 : 0, 0, &context);
            set_font(font_bold, &context);
            set_draw_color(color_ink, &context);
            draw_string_at(82, y, lang(*labels[k]), &context);
        }
        draw_softkey_at(174, 8, lang(keys_ok));
        draw_softkey_at(227, 8, lang(keys_cancel));
        // Internal mode greys out the sync and range controls; the key tests below use the same
        // flag, so their codes 11 to 14 do nothing then.
        bool internal = choice == 2;
        uint8_t text_color = internal ? color_grey : color_ink;
        set_draw_color(text_color, &context);
        set_font(font_bold, &context);
        draw_string_at(60, 100, lang(sync_label), &context);
        draw_check_box(11, 60, 73, 13, sync == 0 ? 1 : 0, internal ? 1 : 0, &context);
        draw_check_box(12, 60, 41, 13, sync == 3 ? 1 : 0, internal ? 1 : 0, &context);
        set_font(font_bold, &context);
        set_draw_color(text_color, &context);
        draw_string_at(82, 73, lang(ch_a_label), &context);
        draw_string_at(82, 41, lang(ch_d_label), &context);
        draw_string_at(160, 100, lang(range_label), &context);
        draw_string_at(160, 73, "Min:", &context);
        draw_string_at(160, 41, "Max:", &context);
        draw_float_field(13, 196, 69, internal ? 0 : 1, internal ? 0 : 1, 6, min, &context);
        draw_float_field(14, 196, 37, internal ? 0 : 1, internal ? 0 : 1, 6, max, &context);
        set_font(font_bold, &context);
        set_draw_color(text_color, &context);
        draw_string_at(262, 73, "Hz", &context);
        draw_string_at(262, 41, "Hz", &context);
        set_draw_color(color_ink, &context);
        update_display(&context);
        key_code key = wait_for_key();
        if (key >= 8 && key <= 10) {
            choice = static_cast<uint16_t>(key - 8);
            // Each touch of a mode box, even the one already chosen, has the range worked out
            // again from the stored nominal frequency, so limits typed by hand belong after the
            // choice of mode.
            frequency_tracking_range(choice == 1 ? 1 : 0, setup_block.nominal_frequency, &min, &max);
        } else if (!internal && (key == 11 || key == 12)) {
            sync = key == 11 ? 0 : 3;
        } else if (!internal && key == 13) {
            enter_float_value(&min, 6, 1.0f, 500.0f, 0, &context);
        } else if (!internal && key == 14) {
            enter_float_value(&max, 6, 1.0f, 500.0f, 0, &context);
        } else if (key == 5) {
            setup_block.tracking_min = min;
            setup_block.tracking_max = max;
            setup_block.sync_channel = static_cast<uint16_t>(sync * 2);
            // Reverse of the mapping on entry: box 0 stores 2, box 1 stores 3 and box 2 stores 1.
            setup_block.tracking_mode = choice == 1 ? 3 : choice == 2 ? 1 : 2;
            restore_screen(&context);
            return 5;
        } else if (key == 6) {
            // Leaving this way discards the local choice, sync channel and limits; setup_block
            // keeps its tracking values.
            restore_screen(&context);
            return 6;
        }
    }
}
