/*
 * Reads the display and touch types from the live identity record, and changes them by sending a
 * full edited copy to the flash write.
 */
#include "base/preference_hooks.h"

#include "base/hw_hooks.h"
#include "base/records.h"

uint16_t backlight_on_word = 0;

uint8_t filter_key(uint8_t key, uint16_t) { return key; }

void backlight_on() {
    backlight_on_word = 1;
    (void)filter_key(1, 0);
}

void beep_on_threshold() {
    if (system_setup_record.beeper) beep();
}

uint16_t get_lcd_type() { return instrument_identity.lcd_type; }
uint16_t get_touch_type() { return instrument_identity.touch_type; }

uint16_t set_lcd_type(uint16_t type) {
    // The write takes a whole identity, so copying first carries the other fields over unchanged.
    instrument_identity_type copy = instrument_identity;
    copy.lcd_type = type;
    return write_identity_flash(&copy);
}

uint16_t set_touch_type(uint16_t type) {
    instrument_identity_type copy = instrument_identity;
    copy.touch_type = type;
    return write_identity_flash(&copy);
}
