#pragma once

// Three service screens of the hardware stand-ins: the LCD type choice, the
// touch-controller type check and the (non-destructive here) Flash Test;
// and the frame of the calibration and diagnostic menus.
#include <cstdint>

// A service menu on a cleared frame with 6=Exit, shown at once.
void draw_service_menu(const char* menu);

// Loops until "5=OK"; returns 5.
uint8_t select_lcd_type();
void select_touch_type();
void flash_test_screen();
