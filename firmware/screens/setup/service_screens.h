#pragma once

// Three service screens of the hardware stand-ins: the LCD type choice, the
// touch-controller type check and the (non-destructive here) Flash Test.
#include <cstdint>

// Loops until "5=OK"; returns 5.
uint8_t select_lcd_type();
void select_touch_type();
void flash_test_screen();
