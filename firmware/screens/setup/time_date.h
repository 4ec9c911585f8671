#pragma once

// The Time and Date screen and its two editors, which the monitoring
// schedule screens use as well.
#include <cstdint>

struct calendar_type;
struct draw_context_type;
struct system_setup_type;

// Shows the clock live; sets the clock (only after an edit) and stores the
// date order and clock style on "5=OK". Returns 5 or 6.
uint8_t time_date_screen(system_setup_type* record);

// Edit hour, minute and second (time) or month, day and year (date) of
// *calendar, which is written only when the result is 5; 6 cancels. With
// ok_only set only "5=OK" is drawn (key 6 still cancels).
uint8_t edit_time_dialog(uint16_t ok_only, calendar_type* calendar, draw_context_type* context);
uint8_t edit_date_dialog(uint16_t ok_only, calendar_type* calendar, draw_context_type* context);
