/*
 * Prints times, dates and time ranges into a draw context. Timestamps are first turned into
 * calendar fields, which the shared time and date printers then write piece by piece, so the order
 * of the calls is the order on the screen. While run_state.timestamp_debug is set, the functions
 * that take a timestamp_type print its tag in hexadecimal instead. Calendar days and months count
 * from 0 and gain 1 when shown as numbers.
 */
#include "display/date_print.h"

#include "base/draw_context.h"
#include "base/records.h"
#include "display/format.h"
#include "display/text.h"

namespace {

bool debug_tags() { return run_state.timestamp_debug != 0; }

calendar_type calendar_of(uint32_t seconds) {
    calendar_type c;
    seconds_to_calendar(seconds, &c);
    return c;
}

void print_tag(const timestamp_type &stamp, draw_context_type *context) {
    draw_printf(context, "%0X ", static_cast<unsigned>(stamp.tag));
}

}  // namespace

// Rounds to the nearest millisecond: 1,499 us gives 1 and 1,500 us gives 2. The cap at 999 keeps
// the result to the three digits that the printers show.
int32_t timestamp_milliseconds(const timestamp_type &stamp) {
    // 999,500 us and more would round to 1000; the second is not carried.
    int32_t ms = static_cast<int32_t>(static_cast<double>(stamp.microseconds) / 1000.0 + 0.5);
    return ms > 999 ? 999 : ms;
}

void print_time_hms(const calendar_type &calendar, draw_context_type *context) {
    draw_printf(context, "%02d:", calendar.hour);
    draw_printf(context, "%02d:", calendar.minute);
    draw_printf(context, "%02d", calendar.second);
}

// Any style but 0 prints the 24-hour form; 0 prints the 12-hour form with am or pm.
void print_clock_time(const calendar_type &calendar, int32_t style, draw_context_type *context) {
    if (style != 0) {
        print_time_hms(calendar, context);
        return;
    }
    int hour = calendar.hour % 12;
    // Hours 0 and 12 both leave remainder 0 and must read 12: 0 prints as 12 am, 12 as 12 pm and
    // 13 as 1 pm.
    if (hour == 0) hour = 12;
    draw_printf(context, "%2d:", hour);
    draw_printf(context, "%02d:", calendar.minute);
    draw_printf(context, "%02d", calendar.second);
    draw_printf(context, calendar.hour < 12 ? " am" : " pm");
}

void print_date_in_order(const calendar_type &calendar, int32_t order, draw_context_type *context) {
    if (calendar.month > 11) return;
    int yy = calendar.year % 100;
    int dd = calendar.day + 1;
    char month[8];
    const char *mon = text_for_font(month_name(calendar.month), context->font, month, sizeof month);
    // For 5 March 2024 in English, order 0 prints "24 Mar 05", 1 prints "Mar 05 24" and 2 prints
    // "05 Mar 24". Any other order prints nothing.
    switch (order) {
    case 0:
        draw_printf(context, "%02d ", yy);
        draw_printf(context, "%s", mon);
        draw_printf(context, " %02d", dd);
        break;
    case 1:
        draw_printf(context, "%s", mon);
        draw_printf(context, " %02d", dd);
        draw_printf(context, " %02d", yy);
        break;
    case 2:
        draw_printf(context, "%02d ", dd);
        draw_printf(context, "%s", mon);
        draw_printf(context, " %02d", yy);
        break;
    default:
        break;
    }
}

void print_date(const calendar_type &calendar, draw_context_type *context) {
    print_date_in_order(calendar, system_setup_record.date_order, context);
}

void print_timestamp_datetime(const timestamp_type &stamp, draw_context_type *context) {
    if (debug_tags()) return print_tag(stamp, context);
    calendar_type c = calendar_of(stamp.seconds);
    print_time_hms(c, context);
    draw_printf(context, ", ");
    print_date(c, context);
}

void print_record_time(const timestamp_type &stamp, draw_context_type *context) {
    if (debug_tags()) return print_tag(stamp, context);
    print_time_hms(calendar_of(stamp.seconds), context);
}

void print_timestamp_ms_date(const timestamp_type &stamp, draw_context_type *context) {
    if (debug_tags()) return print_tag(stamp, context);
    calendar_type c = calendar_of(stamp.seconds);
    print_time_hms(c, context);
    // The precision pads with zeros, so 7 ms prints as ".007"; without it, that would read as
    // seven tenths.
    draw_printf(context, ".%.3d  ", timestamp_milliseconds(stamp));
    print_date(c, context);
}

void print_timestamp_ms(const timestamp_type &stamp, draw_context_type *context) {
    if (debug_tags()) return print_tag(stamp, context);
    print_time_hms(calendar_of(stamp.seconds), context);
    draw_printf(context, ".%.3d  ", timestamp_milliseconds(stamp));
}

// Bare seconds carry no tag, so the date appears in debug mode too.
void print_seconds_date(uint32_t seconds, draw_context_type *context) {
    print_date(calendar_of(seconds), context);
}

void print_timestamp_range(const timestamp_type &start, const timestamp_type &end, uint16_t with_ms,
                           draw_context_type *context) {
    if (debug_tags()) {
        draw_printf(context, "%0X - ", static_cast<unsigned>(start.tag));
        draw_printf(context, "%0X ", static_cast<unsigned>(end.tag));
        return;
    }
    // Both ends are converted before anything is drawn, because the layout depends on whether
    // their dates agree.
    calendar_type a = calendar_of(start.seconds);
    calendar_type b = calendar_of(end.seconds);
    // One calendar date only when year, month and day all agree.
    if (a.year == b.year && a.month == b.month && a.day == b.day) {
        print_time_hms(a, context);
        // Milliseconds appear only in this one-day form; a range across two dates leaves them out
        // whatever with_ms says.
        if (with_ms) draw_printf(context, ".%.3d", timestamp_milliseconds(start));
        draw_printf(context, " - ");
        print_time_hms(b, context);
        if (with_ms) draw_printf(context, ".%.3d", timestamp_milliseconds(end));
        draw_printf(context, ", ");
        // The date is printed once, after both times, as in "10:00:00 - 10:05:00, 05 Mar 24";
        // either end would give the same one.
        print_date(b, context);
        return;
    }
    print_time_hms(a, context);
    draw_printf(context, ", ");
    print_date(a, context);
    draw_printf(context, " - ");
    print_time_hms(b, context);
    draw_printf(context, ", ");
    print_date(b, context);
}

// Takes the order from the caller, not from the system setup, and shows the month as a number and
// the year in full: order 0 gives "2024 03 05" for 5 March 2024. An order outside 0 to 2 prints
// nothing.
void print_calendar_numeric(const calendar_type &calendar, int32_t order, draw_context_type *context) {
    int year = calendar.year;
    int month = calendar.month + 1;
    int day = calendar.day + 1;
    switch (order) {
    case 0:
        draw_printf(context, "%04d ", year);
        draw_printf(context, "%02d ", month);
        draw_printf(context, "%02d", day);
        break;
    case 1:
        draw_printf(context, "%02d ", month);
        draw_printf(context, "%02d ", day);
        draw_printf(context, "%04d", year);
        break;
    case 2:
        draw_printf(context, "%02d ", day);
        draw_printf(context, "%02d ", month);
        draw_printf(context, "%04d", year);
        break;
    default:
        break;
    }
}
