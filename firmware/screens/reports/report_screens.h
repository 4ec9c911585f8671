#pragma once

// The report screens and the status summaries, as the firmware core opens
// and resets them.
#include <cstdint>

void trend_screen();
uint16_t en50160_report_screen();
void pq_status_screen();
uint16_t status_panel_screen();
void pq_status_init(uint16_t force);
void status_panel_init();
void status_panel_restart();
void trend_reset_params();
