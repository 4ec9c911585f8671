#include "screens/views/view_screens.h"

uint8_t scope_screen(uint16_t*, int) { return 6; }
void meter_screen() {}
void harmonics_screen() {}
void phasor_screen(int) {}
void event_display_screen() {}
void init_event_display() {}
uint8_t show_characterized_event(const void*, int, uint16_t) { return 6; }
