/*
 * Checks the conversion between seconds since 2000-01-01 and calendar fields against the C
 * library, then the month names and the real-time clock. Months and days count from zero, and
 * weekday 0 is Sunday. The clock tests put a fixed time behind rtc_read_pc_clock, which must be
 * called before rtc_get or current_time_seconds can show a new time. The language, the clock
 * source and TZ belong to the whole process, so the tests that change them set them back at their
 * end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "base/date_time.h"
#include "base/records.h"
#include "firmware/spine/spine_fixture.h"

using spine_test::val;

namespace {

// Month and day are zero-based: make_calendar(2007, 10, 12) is 13 November 2007. The weekday stays
// 0, and NamedDays shows that calendar_to_seconds gives the right result without it.
calendar_type make_calendar(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    calendar_type c = {};
    c.year = static_cast<uint16_t>(year);
    c.month = static_cast<uint8_t>(month);
    c.day = static_cast<uint8_t>(day);
    c.hour = static_cast<uint8_t>(hour);
    c.minute = static_cast<uint8_t>(minute);
    c.second = static_cast<uint8_t>(second);
    return c;
}

// The oracle: the C library's UTC calendar.
std::tm utc_of(uint32_t seconds) {
    // Late seconds pass the 32-bit range once the 1970 to 2000 offset is added, so this needs a
    // 64-bit time_t.
    std::time_t t = static_cast<std::time_t>(epoch_2000_unix + seconds);
    std::tm tm = {};
    gmtime_r(&t, &tm);
    return tm;
}

}  // namespace

TEST(Calendar, AgreesWithTheLibraryOverRandomSeconds) {
    std::mt19937 rng(20071113);
    // Every second up to the end of the 32-bit range.
    std::uniform_int_distribution<uint32_t> any(0, 0xFFFFFFFFu);
    for (int i = 0; i < 200000; ++i) {
        // The first sixteen rounds take the last sixteen seconds of the range, which random draws
        // would hardly ever hit.
        uint32_t s = i < 16 ? 0xFFFFFFFFu - static_cast<uint32_t>(i) : any(rng);
        calendar_type c;
        seconds_to_calendar(s, &c);
        std::tm tm = utc_of(s);
        // tm_year counts from 1900 and tm_mday from 1, hence the two corrections; tm_mon and
        // tm_wday already count from zero.
        ASSERT_EQ(val(c.year), tm.tm_year + 1900) << s;
        ASSERT_EQ(val(c.month), tm.tm_mon) << s;
        ASSERT_EQ(val(c.day), tm.tm_mday - 1) << s;
        ASSERT_EQ(val(c.hour), tm.tm_hour) << s;
        ASSERT_EQ(val(c.minute), tm.tm_min) << s;
        ASSERT_EQ(val(c.second), tm.tm_sec) << s;
        ASSERT_EQ(val(c.weekday), tm.tm_wday) << s;
        ASSERT_EQ(calendar_to_seconds(c), s) << s;
    }
}

TEST(Calendar, NamedDays) {
    struct row {
        uint32_t seconds;
        int year, month, day, hour, minute, second, weekday;
    };
    // For the third row, 248227200 / 86400 is day 2873. The years 2000 to 2006 take 2557 days,
    // which leaves 316, the zero-based day of 13 November. The weekday is (6 + 2873) % 7 = 2.
    const row rows[] = {
        {0, 2000, 0, 0, 0, 0, 0, 6},                    // a Saturday
        {86399, 2000, 0, 0, 23, 59, 59, 6},
        {248227200, 2007, 10, 12, 0, 0, 0, 2},          // 2007-11-13, a Tuesday
        {3155759999u, 2099, 11, 30, 23, 59, 59, 4},     // 2099-12-31 23:59:59
        {5097600, 2000, 1, 28, 0, 0, 0, 2},             // 2000-02-29 exists
        {157766400, 2004, 11, 30, 0, 0, 0, 5},          // day 365 of a leap year
    };
    for (const row& r : rows) {
        calendar_type c;
        seconds_to_calendar(r.seconds, &c);
        EXPECT_EQ(val(c.year), r.year) << r.seconds;
        EXPECT_EQ(val(c.month), r.month) << r.seconds;
        EXPECT_EQ(val(c.day), r.day) << r.seconds;
        EXPECT_EQ(val(c.hour), r.hour) << r.seconds;
        EXPECT_EQ(val(c.minute), r.minute) << r.seconds;
        EXPECT_EQ(val(c.second), r.second) << r.seconds;
        EXPECT_EQ(val(c.weekday), r.weekday) << r.seconds;
        EXPECT_EQ(calendar_to_seconds(make_calendar(r.year, r.month, r.day, r.hour, r.minute, r.second)),
                  r.seconds);
    }
}

TEST(Calendar, RefusesWhatIsNoDate) {
    // One second before the epoch. The refusal value 0 is also the correct answer for 2000-01-01
    // 00:00:00, so a caller cannot tell the two apart by the result alone.
    EXPECT_EQ(calendar_to_seconds(make_calendar(1999, 11, 30, 23, 59, 59)), 0u);
    EXPECT_EQ(calendar_to_seconds(make_calendar(2007, 12, 0)), 0u);
    EXPECT_EQ(calendar_to_seconds(make_calendar(2007, 255, 0)), 0u);
    EXPECT_EQ(days_in_month(make_calendar(2007, 12, 0)), 0);
    // The "none" time converts to a real date, not to a 13th month.
    calendar_type c;
    seconds_to_calendar(no_time, &c);
    EXPECT_LE(val(c.month), 11);
    EXPECT_EQ(val(c.year), 2136);
}

TEST(Calendar, DaysInMonth) {
    struct row {
        int year, month, days;
    };
    const row rows[] = {{2000, 1, 29}, {2001, 1, 28}, {2004, 1, 29}, {2100, 1, 28}, {2007, 0, 31},
                        {2007, 3, 30}, {2007, 11, 31}, {2096, 1, 29}};
    // 2100 is divisible by 100 but not by 400, so its February has 28 days, while 2000 keeps 29.
    for (const row& r : rows) EXPECT_EQ(days_in_month(make_calendar(r.year, r.month, 0)), r.days) << r.year;
}

TEST(MonthNames, LookupIsGuarded) {
    language_index = 0;
    EXPECT_STREQ(month_name(10), "Nov");
    EXPECT_STREQ(month_name(12), "???");
    language_index = lang_german;
    EXPECT_STREQ(month_name(2), "M\xe4r");
    language_index = lang_french;
    // The literal is split because c is a hex digit and would otherwise become part of the \xe9
    // escape.
    EXPECT_STREQ(month_name(11), "D\xe9" "c");
    // Korean gives the English name, and index 12 is refused there as well.
    language_index = lang_korean;
    EXPECT_STREQ(month_name(11), "Dec");
    EXPECT_STREQ(month_name(12), "???");
    language_index = 40;  // out of range: English
    EXPECT_STREQ(month_name(0), "Jan");
    language_index = 0;
}

namespace {
std::time_t fixed_time = 0;
std::time_t fixed_clock() { return fixed_time; }
}  // namespace

TEST(RealTimeClock, FollowsTheComputersLocalTime) {
    // Tests run with TZ=UTC; the clock is read through the seam.
    set_pc_clock_source(fixed_clock);
    // 3661 seconds is 1 h 1 min 1 s, so the time fields are all expected to read 1.
    fixed_time = static_cast<std::time_t>(epoch_2000_unix + 248227200 + 3661);
    rtc_read_pc_clock();
    calendar_type c;
    rtc_get(&c);
    EXPECT_EQ(val(c.year), 2007);
    EXPECT_EQ(val(c.month), 10);
    EXPECT_EQ(val(c.day), 12);
    EXPECT_EQ(val(c.hour), 1);
    EXPECT_EQ(val(c.minute), 1);
    EXPECT_EQ(val(c.second), 1);
    EXPECT_EQ(val(c.weekday), 2);
    EXPECT_EQ(current_time_seconds(), 248227200u + 3661u);

    // Between reads the clock stands still.
    fixed_time += 10;
    EXPECT_EQ(current_time_seconds(), 248227200u + 3661u);
    rtc_read_pc_clock();
    EXPECT_EQ(current_time_seconds(), 248227200u + 3671u);
    set_pc_clock_source(nullptr);
}

TEST(RealTimeClock, UsesLocalTimeNotUtc) {
    const char* old = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    // The sign in a POSIX zone is reversed: CET-1 is one hour ahead of UTC. Summer time runs from
    // the last Sunday of March to the last Sunday of October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    set_pc_clock_source(fixed_clock);
    fixed_time = static_cast<std::time_t>(epoch_2000_unix + 248227200);  // 00:00 UTC, 01:00 CET
    rtc_read_pc_clock();
    calendar_type c;
    rtc_get(&c);
    EXPECT_EQ(val(c.hour), 1);
    fixed_time = static_cast<std::time_t>(epoch_2000_unix + 5097600 + 120 * 86400);  // 2000-06-28, CEST
    rtc_read_pc_clock();
    rtc_get(&c);
    EXPECT_EQ(val(c.hour), 2);
    set_pc_clock_source(nullptr);
    // A variable that was not set before is removed again, as an empty TZ is not the same as none.
    // The tzset call after it makes the library take up the change.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}
