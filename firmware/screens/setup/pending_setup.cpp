#include "screens/setup/pending_setup.h"

#include "core/date_time.h"

// Weak, so that each module's own definition replaces its line here once it
// is on the tree.
#define PENDING __attribute__((weak))

PENDING uint8_t file_browser(uint16_t) { return 6; }
PENDING uint16_t card_save_setup_template() { return 6; }
PENDING uint16_t fat_free_chain(uint16_t) { return 0; }
PENDING uint16_t card_query_space(void*) { return 1; }
PENDING const char* card_status_text(uint32_t status) {
    static const char* const names[] = {"\bNot Inserted\b", "\bEmpty\b",      "\bContains file\b", "\bFull\b",
                                        "\bFragmented\b",   "\bUnformatted\b", "\bInvalid Card\b"};
    return status < 7 ? names[status] : names[6];
}
PENDING uint8_t site_card_screen() { return 5; }
PENDING uint8_t edit_date_dialog(uint16_t, calendar_type*) { return 6; }
PENDING uint8_t edit_time_dialog(uint16_t, calendar_type*) { return 6; }
PENDING uint8_t transient_limits_screen() { return 6; }
PENDING uint8_t rms_variation_setup() { return 6; }
PENDING uint8_t waveform_capture_setup() { return 6; }
PENDING uint8_t journal_limits_menu() { return 6; }
PENDING uint8_t journal_intervals_menu() { return 6; }
PENDING uint8_t en50160_options_dialog() { return 6; }
PENDING uint8_t en50160_pass_fail_dialog() { return 6; }
PENDING uint8_t en50160_limits_dialog() { return 6; }
PENDING uint8_t en50160_harmonic_limits_dialog() { return 6; }
PENDING uint8_t en50160_interval_dialog() { return 6; }

// Setup roads of this module still under construction.
#include "screens/setup/auto_setup.h"
#include "screens/setup/setup_wizard.h"



