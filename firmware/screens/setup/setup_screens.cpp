/*
 * Lets the user start, stop or abort monitoring and name the site. The Start Menu snapshots the
 * working state, then loops over automatic setup, the wizard, the previous setup and the card
 * browser. A road that completes a setup ends in one hand-over to the Monitoring menu, whose
 * answer becomes the Start Menu's own. The wizard edits the global setup_block directly, so the
 * snapshot has to be taken before any road runs.
 */
#include "screens/setup/setup_screens.h"

#include <cstring>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/keyboard.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "measure/dsp_setup.h"
#include "screens/background_service.h"
#include "screens/setup/auto_setup.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/setup/setup_summary.h"
#include "screens/setup/setup_wizard.h"
#include "storage/card_info.h"
#include "storage/data_files.h"

namespace {

const lang_text start_menu_text = {{"\bStart Menu\b|1 Automatic Setup (Power Quality).|2 Wizard Setup.|3 |4 Load "
                                    "setup template from card.|5 Load data from card."}};
const lang_text same_circuit_text = {{" Monitor same circuit."}};
const lang_text view_setups_text = {{" View present setups."}};
const lang_text no_previous_text = {{"Previous Setup Not Found."}};
const lang_text stop_menu_text = {{"\bStop Monitoring Menu\b|1 Stop Now!|2 Abort.|3 View present setup."}};
const lang_text abort_question = {{"\bData collected will be lost!\b\nAre you sure you want to abort?"}};

// The copy taken when the Start Menu opened.
working_state_type start_menu_backup;

void restore_backup() {
    restore_working_state(&start_menu_backup);
    // The restored setup can hold other scale factors than the cancelled one, so the channel
    // scales are updated after the copy, not before it.
    update_channel_scales();
}

void draw_start_menu(draw_context_type* context) {
    clear_display(context);
    clear_touch_zones();
    set_font(font_bold, context);
    draw_menu(lang(start_menu_text));
    set_font(font_bold, context);
    set_draw_color(color_ink, context);
    // Entry 3 of the menu text holds just its number; its words are written here, picked by
    // start_menu_variant.
    move_to_list_line(2, context);
    draw_string(lang(run_state.start_menu_variant ? view_setups_text : same_circuit_text), context);
    draw_softkeys(lang(keys_exit));
    update_display(context);
}

// The setup is complete: leave the viewing state and hand over to the
// Monitoring menu.
uint8_t continue_to_monitoring() {
    run_state.start_menu_variant = 0;
    setup_block.start_menu_word = 1;
    // start_menu_word is set before the comparison, so a setup that came in with the word at 0
    // differs from the snapshot and gets its scales updated. The update is skipped when the setup
    // is byte for byte the one found on entry, as when key 10 continues with it unchanged.
    if (std::memcmp(&setup_block, &start_menu_backup.setup, sizeof setup_block) != 0) update_channel_scales();
    uint8_t r = monitoring_menu();
    if (r == 6) save_setup_image(0);
    return r;
}

}  // namespace

// Entries 1 to 5 arrive as keys 8 to 12, so the wizard, entry 2, is key 9. A road that does not
// return falls back into the loop, which draws the menu afresh.
uint8_t start_menu() {
    save_working_state(&start_menu_backup);
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_font(font_bold, &context);
    for (;;) {
        draw_start_menu(&context);
        key_code key = wait_for_key();
        switch (key) {
        case 6:
            return 6;
        case 8: {
            uint8_t r = automatic_setup();
            if (r == 5) return continue_to_monitoring();
            if (r == 6) restore_backup();
            break;
        }
        case 9: {
            uint8_t r = setup_wizard();
            if (r == 5) return continue_to_monitoring();
            if (r == 6) restore_backup();
            // The wizard ended as a basic meter: its changes are kept, and start_menu_word goes to
            // 0 so that entry 3 no longer leads to the Monitoring menu.
            if (r == 8) {
                update_channel_scales();
                save_setup_image(0);
                setup_block.start_menu_word = 0;
                return 8;
            }
            break;
        }
        case 10:
            if (setup_block.start_menu_word) return continue_to_monitoring();
            if (run_state.start_menu_variant)
                setup_summary_screen();
            else
                message_box(lang(no_previous_text), lang(keys_ok));
            break;
        case 11:
            if (file_browser(0) == 5) return continue_to_monitoring();
            break;
        case 12: {
            // A cancelled browser keeps the open recording's timeline.
            timestamp_type before = setup_block.recording_start;
            setup_block.recording_start = timestamp_type{};
            if (file_browser(1) == 5) {
                // With the word at 0 and the variant at 1, entry 3 offers the present setups and
                // opens the summary instead of continuing to monitoring.
                setup_block.start_menu_word = 0;
                run_state.start_menu_variant = 1;
                return 11;
            }
            setup_block.recording_start = before;
            break;
        }
        default:
            break;
        }
    }
}

uint8_t monitoring_control_menu() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    for (;;) {
        clear_display(&context);
        clear_touch_zones();
        set_font(font_regular, &context);
        draw_menu(lang(stop_menu_text));
        draw_softkeys(lang(keys_exit));
        update_display(&context);
        switch (wait_for_key()) {
        case 6:
            return 6;
        case 8:
            setup_block.start_now = 0;
            setup_block.user_forced_off = 1;
            return 8;
        case 9:
            abort_monitoring();
            return 9;
        case 10:
            setup_summary_screen();
            break;
        default:
            break;
        }
    }
}

void abort_monitoring() {
    if (message_box(lang(abort_question), lang(keys_yes_no)) != 5) return;
    // control_monitoring takes no argument, so the flags must be in place before it runs. The
    // counts are zeroed after it but before the save, so that the saved image describes an empty
    // recording.
    setup_block.user_forced_off = 1;
    setup_block.monitoring_on = 0;
    setup_block.recording_done = 1;
    control_monitoring();
    setup_block.last_record_index = 0;
    std::memset(setup_block.journal_counters, 0, sizeof setup_block.journal_counters);
    setup_block.cycles_saved = 0;
    setup_block.events_saved = 0;
    save_setup_image(0);
    // The recording lives in the record store's blocks on the in-memory
    // card; no card file is held open for it here, so there is no chain to
    // free, and the card information is read afresh.
    card_query_space(&card_info);
}

uint8_t enter_site_name() {
    char name[33];
    // The keyboard edits a local copy, so a cancel leaves the stored name as it was. Byte 32 is
    // forced to 0 in case the stored name has no end.
    std::memcpy(name, setup_block.site_name, sizeof name);
    name[32] = 0;
    uint8_t r = keyboard_entry("", name);
    if (r == 5) {
        std::memcpy(setup_block.site_name, name, 32);
        setup_block.site_name[32] = 0;
    }
    return r;
}
