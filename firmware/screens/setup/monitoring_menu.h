#pragma once

// How monitoring starts once a setup is complete: now, between a start and
// an end time, or repeatedly at an interval; and the trigger-parameters
// menu. These screens only write the schedule words that the key wait's
// monitoring control reads.
#include <cstdint>

// 6 Exit (or a schedule was accepted), 8 Start Now.
uint8_t monitoring_menu();
// 5 when a schedule was accepted, else the key that ended it.
uint8_t schedule_choice_dialog();
// 5 schedule stored, 6 cancelled.
uint8_t start_end_schedule_screen();
uint8_t interval_schedule_screen();
// The key that ended it (5 or 6).
uint8_t trigger_parameters_menu();
