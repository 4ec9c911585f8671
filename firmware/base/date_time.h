#pragma once

// Date and time: seconds since 2000-01-01 00:00:00, the calendar record,
// the conversions between them and the real-time clock, which follows the
// computer's local time and is read in this one module.
#include <cstddef>
#include <cstdint>
#include <ctime>

#pragma pack(push, 1)
// hour 0-23, month 0-11, day of month 0-based, weekday 0 = Sunday,
// year in full (2000-2099).
struct calendar_type {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t month;
    uint8_t day;
    uint8_t weekday;
    uint16_t year;
};
// Also inside stored records: the layout is fixed.
struct timestamp_type {
    uint32_t seconds;       // since 2000-01-01 00:00:00
    uint32_t microseconds;
    uint16_t tag;           // cycle counter of the stamped cycle
};
#pragma pack(pop)
static_assert(sizeof(calendar_type) == 8);
static_assert(sizeof(timestamp_type) == 10);
static_assert(offsetof(timestamp_type, microseconds) == 4);
static_assert(offsetof(timestamp_type, tag) == 8);

// Unix time of 2000-01-01 00:00:00 UTC.
constexpr int64_t epoch_2000_unix = 946684800;
// A schedule time meaning "none".
constexpr uint32_t no_time = 0xFFFFFFFEu;

// Entry m (0-11): days before month m minus one; entry 12: the year's days
// minus one. [0] common years, [1] leap years.
extern const int16_t day_tables[2][13];

// 12 three-letter month names per language, [language x 12 + month],
// in each language's code page.
extern const char* const month_names[11 * 12];
// The month name of the current language; "???" for a month outside 0-11.
const char* month_name(uint32_t month);

// Year before 2000 or month outside 0-11 give 0.
uint32_t calendar_to_seconds(const calendar_type& calendar);
void seconds_to_calendar(uint32_t seconds, calendar_type* calendar);
// 0 for a month outside 0-11.
uint16_t days_in_month(const calendar_type& calendar);

// The real-time clock's calendar record; zero until the first read.
extern calendar_type rtc_calendar;
// Fills rtc_calendar from the computer's local time (paced), or from the
// simulated time (fast).
void rtc_read_pc_clock();
void rtc_get(calendar_type* calendar);
// rtc_get, then calendar_to_seconds.
uint32_t current_time_seconds();
// The time and date editor calls these; the clock keeps following the
// computer, so they do nothing.
void rtc_set_time(const calendar_type& calendar);
void rtc_set_date(const calendar_type& calendar);

// Test seam: the source of the computer's time (default std::time).
// Setting it sets the instrument's clock to that source's time. While a
// test's source is set and no monotonic clock is given, the computer's
// monotonic clock stands still: the test's clock moves only when the test
// moves it, and paced cycles are due at once.
using pc_clock_fn = std::time_t (*)();
void set_pc_clock_source(pc_clock_fn source);

// How the instrument keeps time with the computer.
// - fast: simulated cycles run as fast as the polls allow, and the
//   real-time clock follows the simulated time: it starts at the computer's
//   local time (a whole second) and advances with the measurement stamps,
//   so a simulated week is a week on every clock of the instrument. The
//   library's default, for tests and benchmarks.
// - paced: a simulated cycle is produced only once the computer's monotonic
//   clock has reached that cycle's time, and the real-time clock follows
//   the computer's local time. Tessary's default.
enum class clock_pacing : uint8_t { fast, paced };
void set_clock_pacing(clock_pacing pacing);
clock_pacing current_clock_pacing();

// The board asks before each simulated cycle. cycle_time_us: the time the
// cycle will carry, in microseconds since 2000-01-01 local time (0 = none
// known yet); stamped: that time follows the measurement stamps. Paced, a
// cycle not yet due is waited for, so that an idle instrument wakes once a
// cycle and not in a busy loop; a cycle further ahead than
// pacing_wait_limit_ns is waited for that long and answered false, so
// that the key wait goes on polling the panel. Behind by more than a
// second, it says so on the console once and lets the cycles run until
// they have caught up. Fast, answers true and moves the real-time clock
// with stamped cycle times.
bool pace_cycle(int64_t cycle_time_us, bool stamped);
constexpr int64_t pacing_wait_limit_ns = 50000000;

// The measurement stamps follow every setting of the computer's clock
// (set by hand, or its local time changed for daylight saving), as the
// real-time clock does: the half-cycle service asks before stamping each
// block and moves its clock by the answer, the whole seconds by which the
// computer's clock was set since it last asked (forward or back).
// restarting: the stamps start afresh from current_time_seconds, which
// includes every setting already; the answer is then 0.
int64_t take_clock_setting_s(bool restarting);

// Test seam: the computer's monotonic clock in nanoseconds and the wait
// until one of its times (defaults: CLOCK_MONOTONIC and clock_nanosleep).
// A test's wait moves its clock instead of sleeping. nullptr, nullptr
// restores the defaults.
using monotonic_clock_fn = int64_t (*)();
using monotonic_wait_fn = void (*)(int64_t until_ns);
void set_monotonic_clock(monotonic_clock_fn now, monotonic_wait_fn wait_until);

// Console printers for traces.
void console_print_time(uint32_t seconds);      // "%02d:%02d:%02d "
void console_print_date(uint32_t seconds);      // "%02d-" Mon "-%04d "
void console_print_datetime(uint32_t seconds);  // time, then date
