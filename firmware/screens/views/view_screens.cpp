/*
 * Screen entry points that return at once; scope_screen answers 6.
 */
#include "screens/views/view_screens.h"

uint8_t scope_screen(uint16_t*, int) { return 6; }
void meter_screen() {}
void harmonics_screen() {}
void phasor_screen(int) {}
