/*
 * Leads the user through eight setup pages, from current probe to memory card, beside a column of
 * tabs that marks the page in hand. The main loop draws the frame, runs a page and moves by its
 * answer: 4 goes back, 5 forward, 6 cancels and 8 ends as a basic meter. The pages defined here
 * save the screen on entry and restore it before each redraw, so the frame must be drawn first.
 * They write into the shared setup_block; undoing a cancelled run is left to the caller.
 */
#include "screens/setup/setup_wizard.h"

#include <cstring>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "events/setup_defaults.h"
#include "measure/dsp_setup.h"
#include "measure/nominal_values.h"
#include "screens/setup/capture_channels.h"
#include "screens/setup/circuit_type_page.h"
#include "screens/setup/en50160_setup.h"
#include "screens/setup/journal_intervals.h"
#include "screens/setup/journal_limits.h"
#include "screens/setup/nominal_values_page.h"
#include "screens/setup/probes.h"
#include "screens/setup/rms_variation.h"
#include "screens/setup/transient_limits.h"
#include "storage/card_screens.h"

namespace {

const lang_text tab_labels[8] = {{{"Current\nProbe"}},   {{"Scale\nFactors"}},  {{"Circuit\nType"}},
                                 {{"Nominal\nValues"}},  {{"Mode of\nOperation"}}, {{"Monitoring\nMode"}},
                                 {{"Advanced\nOptions"}}, {{"Memory\nCard"}}};
const lang_text mode_title = {{"Choose Monitoring Mode"}};
const lang_text mode_labels[7] = {{{"Standard Power Quality, Dmd, Eng."}},
                                  {{"Current Inrush."}},
                                  {{"Fault Recorder."}},
                                  {{"Long-term Timed Recording, Dmd, Eng."}},
                                  {{"Continuous Data Logging, Dmd, Eng."}},
                                  {{"EN50160 Power Quality."}},
                                  {{"Motor Quality."}}};
const lang_text advanced_title = {{"Advanced Options"}};
const lang_text advanced_text = {
    {"The limits for capturing events are now set according to the monitoring mode that you selected. Press "
     "\bNext\b If you wish to continue with the default, or use the keys below to modify:"}};
const lang_text advanced_labels[6] = {{{"Transient\nLimit"}},     {{"Characterizer\nOptions"}},
                                      {{"RMS Variation\nLimit"}}, {{"Journal\nLimit"}},
                                      {{"Waveform\nCapture"}},    {{"Journal\nInterval"}}};
const lang_text en50160_labels[5] = {{{"EN50160\nOptions"}},
                                     {{"EN50160 pass/fail\nPercentages"}},
                                     {{"EN50160\nLimits"}},
                                     {{"EN50160 Indiv.\nHarmonics Limits"}},
                                     {{"EN50160\nInterval"}}};
const lang_text basic_title = {{"Basic Meter"}};
const lang_text basic_text = {{"The instrument is now configured for your wiring setup and is ready to use as a "
                               "meter. You can:"}};
const lang_text basic_continue = {{"Continue and set limits to record\nevents and statistical data."}};
const lang_text basic_meter = {{"Use as a meter."}};
const lang_text characterizer_title = {{"Select Characterizer Mode:"}};
const lang_text characterizer_labels[3] = {
    {{"None (Raw Data)"}}, {{"IEEE 1159 Standard"}}, {{"IEC 61000-4-30 Standard"}}};
const lang_text keys_prev_cancel = {{"4=Prev,6=Cancel"}};

// Instrument types 3, 4 and 5 get a shorter mode list: monitoring_mode_page leaves out modes 1, 2
// and 6 for them, and its key arithmetic depends on exactly that gap.
bool restricted_type() {
    uint16_t t = instrument_identity.instrument_type;
    return t == 3 || t == 4 || t == 5;
}

// step is the tab to highlight, 0 to 7. y grows upwards, so the tabs are placed by subtraction:
// with single-byte text tab 0 stands at 228 and tab 7 at 228 - 27 * 7 = 39, with double-byte text
// at 224 and 42.
void draw_wizard_frame(uint32_t step, draw_context_type* c) {
    clear_display(c);
    clear_touch_zones();
    set_draw_color(color_pale_grey, c);
    fill_rect(0, 25, 60, 239, c);
    set_draw_color(color_ink, c);
    draw_hline(0, 60, 25, c);
    draw_vline(60, 25, 239, c);
    draw_round_box(66, 25, 318, 237, 0, c);
    // The double-byte glyphs are taller: their tabs step 26 rows and hold
    // one line (a second line stands one glyph lower).
    const bool wide = is_double_byte_language() != 0;
    set_font(font_regular, c);
    const uint32_t line = static_cast<uint32_t>(text_line_height(c));
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t y = wide ? 224 - 26 * k : 228 - 27 * k;
        if (k == step) {
            set_draw_color(color_dark_grey, c);
            if (wide)
                fill_rect(0, y - 5, 59, y + 15, c);
            else
                fill_rect(0, y - 12, 59, y + 9, c);
            set_draw_color(color_white, c);
        } else {
            // The colour is set for every tab, because the white of the highlighted one would
            // otherwise carry over to those after it.
            set_draw_color(color_dark_grey, c);
        }
        const char* label = lang(tab_labels[k]);
        // Only double-byte labels are split by hand; for the others bar stays null and draw_string
        // gets the label whole, newline included. The search is given 40 bytes, which is why first
        // has 41 with its end mark.
        const char* bar = wide ? find_text_mark(label, 40, '\n') : nullptr;
        if (bar == nullptr) {
            move_text_cursor(1, y, c);
            draw_string(label, c);
            continue;
        }
        char first[41];
        const uint32_t n = whole_char_bytes(label, static_cast<uint32_t>(bar - label));
        std::memcpy(first, label, n);
        first[n] = 0;
        move_text_cursor(1, y, c);
        draw_string(first, c);
        move_text_cursor(1, y - line, c);
        draw_string(bar + 1, c);
    }
    set_draw_color(color_ink, c);
    update_display(c);
}

}  // namespace

// Pages change setup_block as they go, so a cancel just returns 6 and start_menu puts its snapshot
// back, while on 8 start_menu keeps the changes. An answer of 4 on the first page shows that page
// again.
uint8_t setup_wizard() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_font(font_bold, &context);
    uint32_t step = 0;
    uint16_t first_time = 1;
    for (;;) {
        draw_wizard_frame(step, &context);
        uint8_t r = 6;
        switch (step) {
        case 0: r = current_probe_screen(0); break;
        case 1:
            r = scale_factor_screen(0);
            // Done for every answer, not just for 5, so the channel scales follow the setup even
            // when the user goes back.
            update_channel_scales();
            break;
        case 2: {
            // The page works on a copy that is stored on 5 alone, so Previous leaves the circuit
            // type as it was. first_time is 1 on the first visit; a return to this step passes 0.
            uint16_t type = setup_block.circuit_type;
            r = circuit_type_screen(&type, first_time);
            first_time = 0;
            if (r == 5) setup_block.circuit_type = type;
            break;
        }
        case 3:
            r = nominal_values_page();
            update_channel_scales();
            break;
        case 4: r = basic_meter_page(); break;
        case 5: r = monitoring_mode_page(); break;
        case 6: r = advanced_options_page(); break;
        default: r = site_card_screen(); break;
        }
        if (r == 8) return 8;
        if (r == 6) return 6;
        if (r == 4 && step > 0) {
            --step;
        } else if (r == 5) {
            // step stays within 0 to 7: Previous does nothing at 0, and Next on the last page ends
            // the wizard with 5, which start_menu takes as a complete setup.
            if (step == 7) return 5;
            ++step;
        }
    }
}

// The choice is held in m and reaches setup_block with Previous or Next; Cancel drops it. Both of
// those keys call apply_mode_defaults, so passing this page again calls it again, even for an
// unchanged mode.
uint8_t monitoring_mode_page() {
    uint16_t m = setup_block.monitoring_mode;
    draw_context_type context;
    init_draw_context(context_display, &context);
    save_screen(&context);
    const bool restricted = restricted_type();
    for (;;) {
        restore_screen(&context);
        clear_touch_zones();
        draw_softkeys(lang(keys_prev_next_cancel));
        draw_tab_title(66, 239, lang(mode_title), &context);
        uint32_t row = 0;
        for (uint16_t mode = 0; mode < 7; ++mode) {
            // row counts the lines really shown, so hidden modes leave no gap in the list and the
            // check-box keys run on from 8 without a hole.
            if (restricted && (mode == 1 || mode == 2)) continue;
            if (mode == 6 && (setup_block.version_stamp.major < 2 || restricted)) continue;
            uint32_t y = 195 - 27 * row;
            uint16_t grey = (mode == 1 || mode == 6) && !setup_block.currents_enabled ? 1 : 0;
            draw_check_box(static_cast<int32_t>(8 + row), 76, y, 13, mode == m ? 1 : 0, grey, &context);
            set_font(font_bold, &context);
            set_draw_color(grey ? color_grey : color_ink, &context);
            draw_string_at(100, y + 4 - 4, lang(mode_labels[mode]), &context);
            set_draw_color(color_ink, &context);
            ++row;
        }
        update_display(&context);
        key_code key = wait_for_key();
        if (key >= 8 && key < 8 + row) {
            uint16_t chosen = static_cast<uint16_t>(key - 8);
            // Turns the row back into a mode. A restricted instrument shows modes 0, 3, 4 and 5 on
            // rows 0 to 3, so rows after the first are two short: key 9 is row 1 and becomes mode
            // 3. Without the restriction only mode 6 can be missing, and as it comes last the row
            // already equals the mode.
            if (restricted && chosen > 0) chosen = static_cast<uint16_t>(chosen + 2);
            m = chosen;
        } else if (key == 4 || key == 5) {
            // The defaults wait for fresh values; the page has been left.
            clear_touch_zones();
            apply_mode_defaults(m);
            setup_block.monitoring_mode = m;
            return key;
        } else if (key == 6) {
            return 6;
        }
    }
}

uint8_t advanced_options_page() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    save_screen(&context);
    for (;;) {
        const bool en50160 = setup_block.monitoring_mode == mode_en50160;
        restore_screen(&context);
        clear_touch_zones();
        draw_softkeys(lang(keys_prev_next_cancel));
        draw_tab_title(66, 239, lang(advanced_title), &context);
        set_font(font_regular, &context);
        set_draw_color(color_ink, &context);
        draw_wrapped_text(72, 308, 204, lang(advanced_text), &context);
        set_font(font_bold, &context);
        uint32_t first_y = is_double_byte_language() ? 121 - 18 : 121;
        // count sets both the buttons drawn and the keys accepted. It is worked out anew on each
        // pass, so a change of en50160_limits_set made in a dialog shows on return: when it is
        // set, just the options button is offered.
        uint32_t count = en50160 ? (setup_block.en50160_limits_set ? 1 : 5) : 6;
        for (uint32_t k = 0; k < count; ++k) {
            // Two columns, filled row by row: k = 3 is the second button of the second row, at y =
            // 121 - 36 = 85 with single-byte text.
            uint32_t x = k % 2 == 0 ? 72 : (en50160 ? 184 : 204);
            uint32_t y = first_y - 36 * (k / 2);
            draw_button(static_cast<int32_t>(8 + k), x, y, 20, 20, &context);
            set_font(font_bold, &context);
            set_draw_color(color_ink, &context);
            move_text_cursor(x + 30, y + 11, &context);
            draw_string(lang(en50160 ? en50160_labels[k] : advanced_labels[k]), &context);
        }
        update_display(&context);
        key_code key = wait_for_key();
        if (key == 4 || key == 5 || key == 6) return key;
        // Keys outside the drawn buttons are dropped here, so the default branches below stand for
        // one key each: 12 for EN50160, 13 otherwise.
        if (key < 8 || key >= 8 + count) continue;
        if (en50160) {
            switch (key) {
            case 8: en50160_options_dialog(); break;
            case 9: en50160_pass_fail_dialog(); break;
            case 10: en50160_limits_dialog(); break;
            case 11: en50160_harmonic_limits_dialog(); break;
            default: en50160_interval_day_dialog(); break;
            }
        } else {
            switch (key) {
            case 8: transient_limits_screen(); break;
            case 9: characterizer_mode_dialog(); break;
            case 10: rms_variation_setup(); break;
            case 11: journal_limits_menu(); break;
            case 12: waveform_capture_screen(); break;
            default: journal_intervals_menu(); break;
            }
        }
    }
}

// The clearing happens on entry, before the user has chosen anything, and Previous does not undo
// it; after Cancel the old values come back from start_menu's snapshot.
uint8_t basic_meter_page() {
    // Nothing is armed or recorded while the instrument is a plain meter.
    std::memset(reinterpret_cast<uint8_t*>(&setup_block) + offsetof(setup_block_type, start_time), 0, 14);
    setup_block.start_time = no_time;
    std::memset(&setup_block.capture_setup, 0, sizeof setup_block.capture_setup);
    reset_journal_defaults();
    setup_block.last_record_index = 0;
    setup_block.cycles_saved = 0;
    // The event count goes with the records, or the home status and the
    // event display would count events of an empty database.
    setup_block.events_saved = 0;
    draw_context_type context;
    init_draw_context(context_display, &context);
    save_screen(&context);
    uint16_t choice = 0;
    const uint32_t down = is_double_byte_language() ? 9 : 0;
    for (;;) {
        restore_screen(&context);
        clear_touch_zones();
        draw_softkeys(lang(keys_prev_cancel));
        // The second call follows the choice: Next for 0, which returns 5 and goes on to the
        // monitoring mode, Finish for 1, which returns 8 and ends the wizard.
        draw_softkeys(lang(choice ? keys_finish : keys_next));
        draw_tab_title(66, 239, lang(basic_title), &context);
        set_font(font_bold, &context);
        set_draw_color(color_ink, &context);
        draw_wrapped_text(72, 308, 195, lang(basic_text), &context);
        const lang_text* labels[2] = {&basic_continue, &basic_meter};
        for (uint16_t k = 0; k < 2; ++k) {
            uint32_t y = 123 - down - 45 * k;
            draw_check_box(1 + k, 76, y, 13, choice == k ? 1 : 0, 0, &context);
            set_font(font_bold, &context);
            set_draw_color(color_ink, &context);
            move_text_cursor(100, y, &context);
            draw_string(lang(*labels[k]), &context);
        }
        update_display(&context);
        key_code key = wait_for_key();
        if (key == 1 || key == 2) choice = static_cast<uint16_t>(key - 1);
        else if (key == 4 || key == 6) return key;
        else if (key == 5) return choice ? 8 : 5;
    }
}

// Opens on top of the page that calls it. The caller's touch zones are pushed before the dialog
// lays out its own, and the pop must stay paired with that push on any way out.
uint8_t characterizer_mode_dialog() {
    // A stored mode beyond the three choices shows as the first one, and is replaced in the setup
    // only when OK is pressed.
    uint16_t choice = setup_block.characterizer_mode < 3 ? setup_block.characterizer_mode : 0;
    draw_context_type context;
    init_draw_context(context_display, &context);
    save_screen(&context);
    push_touch_zones();
    for (;;) {
        restore_screen(&context);
        clear_touch_zones();
        set_draw_color(color_white, &context);
        draw_round_box(48, 36, 272, 204, 1, &context);
        set_draw_color(color_ink, &context);
        draw_round_box(48, 36, 272, 204, 0, &context);
        draw_round_box(50, 38, 270, 202, 0, &context);
        draw_softkey_at(162, 40, lang(keys_ok));
        draw_softkey_at(215, 40, lang(keys_cancel));
        set_font(font_bold, &context);
        draw_string_at(66, 186, lang(characterizer_title), &context);
        for (uint16_t k = 0; k < 3; ++k) {
            uint32_t y = 156 - 30 * k;
            draw_check_box(7 + k, 66, y, 13, choice == k ? 1 : 0, 0, &context);
            set_font(font_bold, &context);
            set_draw_color(color_ink, &context);
            draw_string_at(88, y, lang(characterizer_labels[k]), &context);
        }
        update_display(&context);
        key_code key = wait_for_key();
        if (key >= 7 && key <= 9) {
            // Touching a box changes the local choice alone: key 8 gives 1, the IEEE 1159 entry.
            // OK stores it; Cancel leaves the setup as it was.
            choice = static_cast<uint16_t>(key - 7);
        } else if (key == 5 || key == 6) {
            if (key == 5) setup_block.characterizer_mode = choice;
            // The picture under the dialog is put back before the update, so the display shows the
            // caller's page again when this returns.
            restore_screen(&context);
            pop_touch_zones();
            update_display(&context);
            return key;
        }
    }
}
