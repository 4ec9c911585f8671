/*
 * Runs the instrument preferences menu, with a button that puts the setup back to factory defaults
 * and a hidden way into the service menu. The subscreens and the reset change system_setup_record
 * in memory; the menu keeps a copy from its entry and writes the record to storage on key 6 if the
 * two differ. The reset also rebuilds the working setup and empties the database, so it refuses
 * while monitoring runs and asks for the password and a confirmation first.
 */
#include "screens/setup/instrument_settings.h"
#include "display/common_texts.h"
#include "screens/setup/time_date.h"

#include <cstdint>
#include <cstring>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "events/event_index.h"
#include "events/setup_defaults.h"
#include "measure/dsp_setup.h"
#include "screens/setup/probes.h"
#include "screens/setup/setup_screens.h"
#include "storage/card_screens.h"

namespace {

// "Spr\xE5k" is the Swedish word in Latin-1; the language item names the
// other languages in their own words in every translation.
#define SETTINGS_MENU                                                                    \
    "\bInstrument Settings\b Setup Menu|1 Time and Date|2 Language (Spr\xE5k,\rIdioma, " \
    "Sprache,\rLangue, Lingua)|3 Display Preferences|\n|4 Turn Beeper On/Off|5 Communications|6 Memory Card"
// The item order fixes the keys: items 1 to 6 answer 8 to 13 in the menu below. The eleventh text
// differs from the ten before it in the language item alone.
const lang_text text_settings_menu = {{SETTINGS_MENU, SETTINGS_MENU, SETTINGS_MENU, SETTINGS_MENU, SETTINGS_MENU,
                                       SETTINGS_MENU, SETTINGS_MENU, SETTINGS_MENU, SETTINGS_MENU, SETTINGS_MENU,
                                       "\bInstrument Settings\b Setup Menu|1 Time and Date|2 Language (\b(Language)"
                                       "\b)|3 Display Preferences|\n|4 Turn Beeper On/Off|5 Communications|"
                                       "6 Memory Card"}};
#undef SETTINGS_MENU
const lang_text text_reset_button = {{" Reset to Factory Defaults."}};
const lang_text text_saving = {{"Saving Setup to Memory."}};
const lang_text text_cannot_save = {{"Cannot Save Setups!"}};
const lang_text text_not_while_monitoring = {{"Not available while monitoring!"}};

constexpr uint32_t diag_window_seconds = 5;

void draw_settings_menu() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_font(font_regular, &context);
    clear_display(&context);
    clear_touch_zones();
    draw_softkeys(lang(keys_exit));
    draw_menu(lang(text_settings_menu));
    draw_button(2, 20, 40, 24, 24, &context);
    set_font(font_bold, &context);
    set_draw_color(color_ink, &context);
    draw_string_at(49, 45, lang(text_reset_button), &context);
    // The first corner is not drawn and exists only with service_features_word set; it answers 57,
    // which leads to finish_diag_sequence.
    if (service_features_word != 0) add_touch_zone(57, 0, 215, 25, 239, 0);
    update_display(&context);
}

// The second corner within the time window opens the service menu; other
// touches meanwhile are dropped.
bool finish_diag_sequence() {
    beep_click();
    add_touch_zone(58, 295, 215, 319, 239, 0);
    const uint32_t deadline = current_time_seconds() + diag_window_seconds;
    for (;;) {
        if (wait_key() == 58) {
            beep_click();
            return true;
        }
        // A clock that steps back (a repeated local hour) must not keep the
        // window open: the window also ends before its start.
        const uint32_t now = current_time_seconds();
        // Opened at second 1000, the window has its deadline at 1005: a reading of 1005 ends the
        // wait, and so does 999, since 999 + 5 is below 1005.
        if (now >= deadline || now + diag_window_seconds < deadline) return false;
    }
}

// The working setup is rebuilt as a new firmware version builds it and the
// preferences go back to their defaults; the touch calibration and the
// network adapter's addresses belong to this instrument and stay. The
// database starts empty, as at start-up.
void factory_reset() {
    if (setup_block.monitoring_on) {
        message_box(lang(text_not_while_monitoring), lang(keys_ok));
        return;
    }
    // The reset switches the resume password off: it takes the password.
    if (!resume_password_given()) return;
    if (factory_reset_confirm() != 5) return;
    // build_default_setup rebuilds setup_block, so this word is carried across the call by hand.
    const uint16_t fast_board = setup_block.fast_board_word;
    build_default_setup();
    setup_block.fast_board_word = fast_board;
    db_store_reset();
    // The record index, the counters and the event index start over together with the emptied
    // store; otherwise they would refer to records that are gone.
    setup_block.last_record_index = 0;
    std::memset(setup_block.journal_counters, 0, sizeof setup_block.journal_counters);
    setup_block.cycles_saved = 0;
    setup_block.events_saved = 0;
    reset_event_index();

    system_setup_type kept;
    // Taken before default_system_settings replaces the record; a new field that must survive a
    // reset has to be copied back below as well.
    std::memcpy(&kept, &system_setup_record, sizeof kept);
    default_system_settings(&system_setup_record);
    std::memcpy(system_setup_record.touch_points, kept.touch_points, sizeof kept.touch_points);
    system_setup_record.touch_mode = kept.touch_mode;
    system_setup_record.pressure_threshold = kept.pressure_threshold;
    system_setup_record.ip_address = kept.ip_address;
    system_setup_record.ip_mask = kept.ip_mask;
    system_setup_record.ip_gateway = kept.ip_gateway;
    // Runs after the defaults, since it derives the active language from the saved_language they
    // leave.
    language_index = language_for_instrument(instrument_identity.instrument_type, system_setup_record.saved_language);
    update_channel_scales();
    close_message();
}

// Compares raw bytes, so a setting changed and then changed back costs no write. The entry copy is
// made with memcpy so that its padding matches as well.
void save_when_changed(const system_setup_type& entry_copy) {
    if (std::memcmp(&entry_copy, &system_setup_record, sizeof entry_copy) == 0) return;
    show_message(lang(text_saving));
    if (save_system_settings(&system_setup_record) != 0) message_box(lang(text_cannot_save), lang(keys_ok));
}

}  // namespace

void instrument_settings_menu() {
    system_setup_type entry_copy;
    std::memcpy(&entry_copy, &system_setup_record, sizeof entry_copy);
    for (;;) {
        // Drawn again on each pass, because a subscreen may leave its own picture and touch zones.
        draw_settings_menu();
        uint8_t key = wait_for_key();
        switch (key) {
            case 8:
                time_date_screen(&system_setup_record);
                break;
            case 9: {
                // The field goes through a local uint32_t, which gives the screen an aligned
                // variable of the type it expects; after a cancel the same value is copied back.
                uint32_t saved;
                std::memcpy(&saved, &system_setup_record.saved_language, sizeof saved);
                language_select_screen(&saved);
                std::memcpy(&system_setup_record.saved_language, &saved, sizeof saved);
                break;
            }
            case 10:
                display_setup_menu(&system_setup_record);
                break;
            case 11: {
                uint16_t beeper = system_setup_record.beeper;
                beeper_setup_screen(&beeper);
                system_setup_record.beeper = beeper;
                break;
            }
            case 12:
                communications_screen();
                break;
            case 13:
                memory_card_screen();
                break;
            case 2:
                // Changes system_setup_record like the subscreens, so its new settings reach
                // storage when the menu is left with key 6.
                factory_reset();
                break;
            case 57:
                if (finish_diag_sequence()) diag_menu();
                break;
            case 6:
                save_when_changed(entry_copy);
                return;
            default:
                break;
        }
    }
}
