#pragma once

// Small pieces of the instrument preferences other modules call: the key
// hook every key passes through, the backlight switch, the threshold beep
// and the LCD and touch-controller types.
#include <cstdint>

// Set to 1 by backlight_on; nothing switches the backlight off.
extern uint16_t backlight_on_word;

// Returns key unchanged; flag is not read.
uint8_t filter_key(uint8_t key, uint16_t flag);
void backlight_on();
// One beep when the threshold beeper is on.
void beep_on_threshold();

uint16_t get_lcd_type();
uint16_t get_touch_type();
// Write a changed copy of the identity through the identity flash, which
// keeps nothing: the live record keeps its value. Each answers the write's
// result (1 written).
uint16_t set_lcd_type(uint16_t type);
uint16_t set_touch_type(uint16_t type);
