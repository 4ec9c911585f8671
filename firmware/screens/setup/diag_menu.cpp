// The service menu behind the hidden corners of the Instrument Settings
// menu, and its HTML dump menu. Its texts are English only.
#include <cstdint>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/keypad.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "events/event_analysis.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_setup.h"
#include "measure/harmonics.h"
#include "screens/setup/error_diag.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/service_screens.h"
#include "screens/views/diag_scopes.h"
#include "storage/html_dump.h"

namespace {

// Item n of either menu is handled as key n + 7: item 0 here is key 7, and item 1 of the HTML menu
// is key 8. The texts and the key tests in the two menu loops must be changed together.
const char* const diag_menu_text =
    "\bDiag Menu\b|0 Dump DB as HTML.|1 Dump METER as HTML.|2 JRNL Thresh as HTML.|3 View EVENT list|"
    "4 FLICKER scope\n|5 Calibration|6 FAST scope|7 Custom|8 Harm Smooth|9 Load bootcode";
const char* const html_menu_text =
    "\bHTML DB Dump to Card Menu\b|1 Detailed Half Cyc Events.|2 Detailed Journal Events.|"
    "3 Detailed Char Events.|4 All DB|5 Error Log.";

// Passes over zero answers, so diag_menu gets a real key and does not repaint its menu for each of
// them.
uint8_t wait_data_key() {
    uint8_t key;
    do {
        key = wait_key_or_data();
    } while (key == 0);
    return key;
}

// The success box only when the dump routine reports the file written.
void show_dump_result(uint16_t written) {
    if (written)
        show_file_written();
    else
        message_box("Error writing file to card.", lang(keys_ok));
}

void not_while_monitoring() { message_box("Not available while monitoring!", lang(keys_ok)); }

// The record range of a dump: a cancelled entry keeps that end's default.
void ask_record_range(uint32_t* first, uint32_t* last) {
    // Both ends get their defaults, 0 and the newest index, before the first question, so a return
    // at any point leaves a usable range. Cancelling the first entry also skips the second.
    const uint32_t newest = setup_block.last_record_index;
    *first = 0;
    *last = newest;
    message_box("Enter start, then end record num, or cancel for defaults.", lang(keys_ok));
    draw_context_type context;
    init_draw_context(context_display, &context);
    uint32_t value = 0;
    if (enter_int_value(&value, 6, 0, newest, 0, &context) != 5) return;
    *first = value;
    value = newest;
    // The chosen start is the lower limit here, so the range cannot be reversed: with newest 500
    // and a start of 120, the end is asked for between 120 and 500, beginning at 500.
    if (enter_int_value(&value, 6, *first, newest, 0, &context) == 5) *last = value;
}

void fast_scope_item() {
    if (setup_block.fast_board_word == 0) {
        message_box("Not installed.", lang(keys_ok));
        return;
    }
    if (setup_block.monitoring_on) {
        not_while_monitoring();
        return;
    }
    // Saved because the question below may force currents_enabled to 1; the old value is put back
    // once the scope has closed, whatever was answered.
    const uint16_t currents = setup_block.currents_enabled;
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_display(&context);
    clear_touch_zones();
    set_draw_color(color_ink, &context);
    set_font(font_regular, &context);
    move_text_cursor(6, 231, &context);
    // The scope opens only on a nonzero status, and fast_board_status answers 0 for any word but
    // 1. A word of 2 thus passes the test at the top yet goes straight to the final update.
    if (fast_board_status(&context)) {
        if (message_box("Force all on?", lang(keys_yes_no)) == 5) {
            setup_block.currents_enabled = 1;
            resend_dsp_setups();
        }
        fast_scope_screen();
        setup_block.currents_enabled = currents;
    }
    update_display(&context);
}

}  // namespace

void show_file_written() { message_box("File written to card.", lang(keys_ok)); }

uint16_t fast_board_status(draw_context_type* context) {
    if (setup_block.fast_board_word != 1) return 0;
    message_box("Requesting Status", lang(keys_ok));
    build_dsp_setups(3);
    message_box("Press to Check", lang(keys_ok));
    host_fast_status.ok = 1;
    // One copy serves both the printed figures and the verdict returned after the wait, so the two
    // agree even if the host record changes meanwhile.
    const dsp_fast_status_type status = host_fast_status;
    draw_printf(context, "Fast Status: OK=%d, Ovfl=%d, Chans:%0X; Ver: %c %d %d %d\n", int(status.ok),
                int(status.overflow), unsigned(status.channels), char(status.version_letter),
                int(status.version[0]), int(status.version[1]), int(status.version[2]));
    draw_softkeys(lang(keys_exit));
    update_display(context);
    // Holds the status on the screen until key 6; other keys are ignored.
    while (wait_key() != 6) {
    }
    return status.ok == 1 && status.overflow == 0 ? 1 : 0;
}

void html_dump_menu() {
    for (;;) {
        draw_service_menu(html_menu_text);
        uint8_t key = wait_for_key();
        if (key == 6) return;
        // The error log takes no record range, so it is handled before the test for an empty
        // record list, which leaves the menu.
        if (key == 12) {
            error_diag_screen();
            continue;
        }
        // Past this test the key is 8 to 11, so exactly one of the four dumps below runs and sets
        // written.
        if (key < 8 || key > 11) continue;
        if (setup_block.last_record_index == 0) return;
        uint32_t first, last;
        ask_record_range(&first, &last);
        uint16_t written = 0;
        if (key == 8) written = dump_half_cycles_html(first, last);
        if (key == 9) written = dump_journal_harmonics_html(first, last);
        if (key == 10) written = dump_char_events_html(first, last);
        if (key == 11) written = dump_summary_html(first, last);
        show_dump_result(written);
    }
}

void diag_menu() {
    for (;;) {
        draw_service_menu(diag_menu_text);
        switch (wait_data_key()) {
            case 6:
                return;
            case 7:
                html_dump_menu();
                break;
            case 8:
                show_dump_result(dump_meters_html());
                break;
            case 9:
                show_dump_result(dump_jrnl_thresholds_html());
                break;
            case 10:
                db_dump_browser();
                break;
            case 11:
                flicker_scope_screen();
                break;
            case 12:
                if (setup_block.monitoring_on)
                    not_while_monitoring();
                else
                    calibration_menu();
                break;
            case 13:
                fast_scope_item();
                break;
            case 14:
                reanalyze_all_transients();
                break;
            case 15:
                // Answer 6 passes 0 and any other answer passes 1, so this item can switch the
                // setting both ways.
                set_harmonic_enable(message_box("Use Filter", lang(keys_yes_no)) == 6 ? 0 : 1);
                break;
            default:  // "9 Load bootcode" has no effect here
                break;
        }
    }
}
