/*
 * Converts between calendar fields and a count of seconds from the start of 2000, and prints such
 * counts on the console. Months and days count from 0 throughout. One shared record, rtc_calendar,
 * holds the current time: rtc_read_pc_clock fills it from the host and current_time_seconds
 * converts it. Until that first read its year is 0, which converts to 0 seconds.
 */
#include "core/date_time.h"

#include "core/console.h"
#include "core/records.h"

// Entry m is the zero-based day of the year just before month m starts, so day d of month m is
// table[m] + 1 + d. Row 1 is for leap years, and the thirteenth entry closes December.
const int16_t day_tables[2][13] = {
    {-1, 30, 58, 89, 119, 150, 180, 211, 242, 272, 303, 333, 364},
    {-1, 30, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
};

// Western languages in Latin-1; the double-byte languages use English.
const char* const month_names[11 * 12] = {
    // English
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
    // Swedish
    "Jan", "Feb", "Mar", "Apr", "Maj", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dec",
    // Spanish
    "Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic",
    // German
    "Jan", "Feb", "M\xe4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez",
    // French
    "Jan", "F\xe9v", "Mar", "Avr", "Mai", "Jun", "Jul", "Ao\xfb", "Sep", "Oct", "Nov", "D\xe9" "c",
    // Italian
    "Gen", "Feb", "Mar", "Apr", "Mag", "Giu", "Lug", "Ago", "Set", "Ott", "Nov", "Dic",
    // Chinese (Simplified)
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
    // Chinese (Traditional)
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
    // Finnish
    "Tam", "Hel", "Maa", "Huh", "Tou", "Kes", "Hei", "Elo", "Syy", "Lok", "Mar", "Jou",
    // Japanese
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
    // Korean
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

calendar_type rtc_calendar = {};

namespace {

pc_clock_fn pc_clock_source = nullptr;

// Year index y counts from 2000; 2100 (y = 100) is a common year.
bool is_leap_index(uint32_t y) { return y % 4 == 0 && y != 100; }

}  // namespace

// A language index of 11 or more falls back to English, which keeps the lookup inside the table.
const char* month_name(uint32_t month) {
    uint32_t language = language_index < 11 ? language_index : 0;
    if (month > 11) return "???";
    return month_names[language * 12 + month];
}

// A year before 2000 or a month above 11 gives 0, the same value as midnight on 1 January 2000.
uint32_t calendar_to_seconds(const calendar_type& calendar) {
    if (calendar.year < 2000 || calendar.month > 11) return 0;
    uint32_t y = calendar.year - 2000u;
    const int16_t* table = day_tables[is_leap_index(y) ? 1 : 0];
    // (y + 3) / 4 counts the leap days of the years before y. For 1 March 2001 that is 1 + 365 + 0
    // + (58 + 1) = 425 days.
    uint32_t days = (y + 3) / 4 + 365u * y + calendar.day + static_cast<uint32_t>(table[calendar.month] + 1);
    // (y + 3) / 4 counts 2100 as a leap year; later years must not.
    if (y > 100) days -= 1;
    return days * 86400u + calendar.hour * 3600u + calendar.minute * 60u + calendar.second;
}

void seconds_to_calendar(uint32_t seconds, calendar_type* calendar) {
    uint32_t days = seconds / 86400u;
    // Day 0, 1 January 2000, was a Saturday: (0 + 6) % 7 = 6, with Sunday as 0 like tm_wday.
    calendar->weekday = static_cast<uint8_t>((days + 6) % 7);
    // The year loop runs to the end of the 32-bit range (2136), with 2100 a
    // common year, so every stored second converts to a real date.
    int64_t remaining = days;
    uint32_t i = 0;
    while (i < 137) {
        int64_t length = is_leap_index(i) ? 366 : 365;
        // An exact year's length is still taken off, so day 366 becomes day 0 of 2001.
        if (remaining - length < 0) break;
        remaining -= length;
        ++i;
    }
    calendar->year = static_cast<uint16_t>(2000 + i);
    const int16_t* table = day_tables[is_leap_index(i) ? 1 : 0];
    uint32_t month = 12;
    for (uint32_t j = 1; j <= 12; ++j) {
        // The first entry at or above the remaining days ends the month. Day 59 of a common year
        // passes 58 and stops at 89, giving month 2 and day 59 - 58 - 1 = 0, which is 1 March.
        if (table[j] >= remaining) {
            month = j - 1;
            break;
        }
    }
    if (month > 11) month = 11;  // cannot happen inside the loop's range
    calendar->month = static_cast<uint8_t>(month);
    calendar->day = static_cast<uint8_t>(remaining - table[month] - 1);
    uint32_t rest = seconds % 86400u;
    calendar->hour = static_cast<uint8_t>(rest / 3600u);
    calendar->minute = static_cast<uint8_t>(rest % 3600u / 60u);
    calendar->second = static_cast<uint8_t>(rest % 60u);
}

uint16_t days_in_month(const calendar_type& calendar) {
    if (calendar.month > 11) return 0;
    bool leap = calendar.year % 4 == 0 && calendar.year != 2100;
    const int16_t* table = day_tables[leap ? 1 : 0];
    // Neighbouring entries differ by the month's length: February of a common year is 58 - 30 =
    // 28.
    return static_cast<uint16_t>(table[calendar.month + 1] - table[calendar.month]);
}

// A null source brings back the system clock.
void set_pc_clock_source(pc_clock_fn source) { pc_clock_source = source; }

void rtc_read_pc_clock() {
    std::time_t now = pc_clock_source ? pc_clock_source() : std::time(nullptr);
    std::tm local = {};
    // On failure the record keeps its previous time.
    if (!localtime_r(&now, &local)) return;
    rtc_calendar.hour = static_cast<uint8_t>(local.tm_hour);
    rtc_calendar.minute = static_cast<uint8_t>(local.tm_min);
    rtc_calendar.second = static_cast<uint8_t>(local.tm_sec);
    rtc_calendar.month = static_cast<uint8_t>(local.tm_mon);
    rtc_calendar.year = static_cast<uint16_t>(local.tm_year + 1900);
    // tm_mday counts from 1 and the record from 0; tm_mon already starts at 0.
    rtc_calendar.day = static_cast<uint8_t>(local.tm_mday - 1);
    rtc_calendar.weekday = static_cast<uint8_t>(local.tm_wday);
}

void rtc_get(calendar_type* calendar) { *calendar = rtc_calendar; }

uint32_t current_time_seconds() {
    calendar_type now;
    rtc_get(&now);
    return calendar_to_seconds(now);
}

void rtc_set_time(const calendar_type&) {}
void rtc_set_date(const calendar_type&) {}

void console_print_time(uint32_t seconds) {
    calendar_type c;
    seconds_to_calendar(seconds, &c);
    console_printf("%02d:%02d:%02d ", c.hour, c.minute, c.second);
}

void console_print_date(uint32_t seconds) {
    calendar_type c;
    seconds_to_calendar(seconds, &c);
    console_printf("%02d-%s-%04d ", c.day + 1, month_name(c.month), c.year);
}

void console_print_datetime(uint32_t seconds) {
    console_print_time(seconds);
    console_print_date(seconds);
}
