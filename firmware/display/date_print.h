#pragma once
// Times and dates drawn at a context's text cursor, in the forms every
// screen uses. With run_state.timestamp_debug set, the printers of time
// stamps show the stamp's cycle tag in hexadecimal instead.

#include <cstdint>

#include "base/date_time.h"

struct draw_context_type;

// "hh:mm:ss".
void print_time_hms(const calendar_type &calendar, draw_context_type *context);
// Style 0: 12-hour ("%2d:" hour, 0 as 12) with " am" / " pm"; else 24-hour.
void print_clock_time(const calendar_type &calendar, int32_t style, draw_context_type *context);
// Order 0 "yy Mon dd", 1 "Mon dd yy", 2 "dd Mon yy"; another order or a
// month outside 0-11 draws nothing.
void print_date_in_order(const calendar_type &calendar, int32_t order, draw_context_type *context);
// In the user's date order.
void print_date(const calendar_type &calendar, draw_context_type *context);
void print_timestamp_datetime(const timestamp_type &stamp, draw_context_type *context);
void print_record_time(const timestamp_type &stamp, draw_context_type *context);
void print_timestamp_ms_date(const timestamp_type &stamp, draw_context_type *context);
void print_timestamp_ms(const timestamp_type &stamp, draw_context_type *context);
void print_seconds_date(uint32_t seconds, draw_context_type *context);
// One calendar date: "start[.ms] - end[.ms], date"; two dates: "start, date - end, date".
void print_timestamp_range(const timestamp_type &start, const timestamp_type &end, uint16_t with_ms,
                           draw_context_type *context);
// Order 0 "yyyy mm dd", 1 "mm dd yyyy", 2 "dd mm yyyy".
void print_calendar_numeric(const calendar_type &calendar, int32_t order, draw_context_type *context);

// Milliseconds of a stamp: microseconds / 1000 rounded, at most 999.
int32_t timestamp_milliseconds(const timestamp_type &stamp);
