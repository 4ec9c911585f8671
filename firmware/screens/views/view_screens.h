#pragma once

// The real-time and event view screens, as the home screen and the other
// modules open them.
#include <cstdint>

uint8_t scope_screen(uint16_t* scope_channel_mask, int unused);
void meter_screen();
void harmonics_screen();
void phasor_screen(int mode);
void event_display_screen();
void init_event_display();
// Record of type 10 or 11; returns 6.
uint8_t show_characterized_event(const void* record, int interactive, uint16_t event_channel_mask);
