#include "base/date_time.h"

#include <cerrno>

#include "base/console.h"
#include "base/records.h"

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
monotonic_clock_fn monotonic_source = nullptr;
monotonic_wait_fn monotonic_wait = nullptr;
clock_pacing pacing = clock_pacing::fast;

constexpr int64_t kMicrosPerSecond = 1000000;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// Seconds since 2000-01-01 as the local calendar reads them, for a Unix time.
bool local_seconds(std::time_t unix_time, int64_t* seconds) {
    std::tm local = {};
    if (!localtime_r(&unix_time, &local)) return false;
    *seconds = static_cast<int64_t>(unix_time) + local.tm_gmtoff - epoch_2000_unix;
    return true;
}

// The computer's local time in microseconds since 2000-01-01.
int64_t computer_local_us() {
    std::time_t whole;
    int64_t micros = 0;
    if (pc_clock_source) {
        whole = pc_clock_source();
    } else {
        timespec ts = {};
        clock_gettime(CLOCK_REALTIME, &ts);
        whole = ts.tv_sec;
        micros = ts.tv_nsec / 1000;
    }
    int64_t seconds = 0;
    if (!local_seconds(whole, &seconds)) seconds = static_cast<int64_t>(whole) - epoch_2000_unix;
    return seconds * kMicrosPerSecond + micros;
}

bool monotonic_stands_still() { return !monotonic_source && pc_clock_source; }

int64_t computer_monotonic_ns() {
    if (monotonic_source) return monotonic_source();
    if (monotonic_stands_still()) return 0;
    timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void computer_wait_until(int64_t until_ns) {
    if (monotonic_wait) {
        monotonic_wait(until_ns);
        return;
    }
    if (monotonic_source || monotonic_stands_still()) return;
    timespec ts = {};
    ts.tv_sec = static_cast<std::time_t>(until_ns / 1000000000);
    ts.tv_nsec = static_cast<long>(until_ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// How far the computer's wall clock has been set: its local time less its
// monotonic time, constant for a clock nobody sets. A source of whole
// seconds only bounds it within a second, so each reading is a range, and
// readings that overlap narrow one estimate; a reading outside it is a
// setting. The answer is the setting since the first estimate, which
// stands for "not set" however it narrows.
struct setting_estimate_type {
    bool known;
    int64_t lo_us, hi_us;  // the setting lies in [lo, hi)
    bool set_since;        // a reading fell outside the first estimate
    int64_t origin_us;     // the first estimate's middle, once left
};
setting_estimate_type setting_estimate = {};

int64_t computer_setting_us() {
    const int64_t lo = computer_local_us() - floor_div(computer_monotonic_ns(), 1000);
    const int64_t hi = lo + (pc_clock_source ? kMicrosPerSecond : 1);
    setting_estimate_type& e = setting_estimate;
    if (!e.known) {
        e = {true, lo, hi, false, 0};
    } else if (lo < e.hi_us && e.lo_us < hi) {
        e.lo_us = lo > e.lo_us ? lo : e.lo_us;
        e.hi_us = hi < e.hi_us ? hi : e.hi_us;
    } else {
        if (!e.set_since) e.origin_us = e.lo_us + (e.hi_us - e.lo_us) / 2;
        e.set_since = true;
        e.lo_us = lo;
        e.hi_us = hi;
    }
    return e.set_since ? e.lo_us + (e.hi_us - e.lo_us) / 2 - e.origin_us : 0;
}

// A setting counts in whole seconds: the two clocks are read one after the
// other, and a pause between the reads is no setting.
int64_t whole_setting_us(int64_t since_us) {
    const int64_t d = computer_setting_us() - since_us;
    return floor_div(d + kMicrosPerSecond / 2, kMicrosPerSecond) * kMicrosPerSecond;
}

// Every setting of the computer's clock (by hand, or a daylight-saving
// change of its local time) since the clocks started, in whole seconds,
// and how much of it the measurement stamps have taken: they take it at
// their next cycle, so that the stamps, the real-time clock, the schedules
// and the EN 50160 ticks keep reading one time.
struct clock_setting_type {
    int64_t origin_us;   // computer_setting_us() when the clocks started
    int64_t stamps_s;    // the setting the stamps carry
};
clock_setting_type clock_setting = {};

int64_t setting_since_start_s() { return floor_div(whole_setting_us(clock_setting.origin_us), kMicrosPerSecond); }

// Fast: the real-time clock is its time at the anchor, plus the stamped
// time since the first stamped cycle after the anchor (less the settings
// the stamps took meanwhile), plus any setting of the computer's clock
// since the anchor.
struct fast_clock_type {
    bool anchored;
    int64_t rtc_us;      // the real-time clock at the anchor
    int64_t setting_us;  // computer_setting_us() at the anchor
    bool sim_started;    // a stamped cycle has arrived since the anchor
    int64_t sim_us;      // the first one's time
    int64_t sim_now_us;  // the latest one's time
    int64_t stamps_s;    // clock_setting.stamps_s at the first one
};
fast_clock_type fast_clock = {};

void anchor_fast_clock(int64_t rtc_us) {
    fast_clock.anchored = true;
    fast_clock.rtc_us = rtc_us;
    fast_clock.setting_us = computer_setting_us();
    fast_clock.sim_started = false;
}

// The computer's local time, cut to its whole second.
int64_t computer_second_us() { return floor_div(computer_local_us(), kMicrosPerSecond) * kMicrosPerSecond; }

int64_t fast_clock_us() {
    if (!fast_clock.anchored) anchor_fast_clock(computer_second_us());
    const int64_t simulated =
        fast_clock.sim_started
            ? fast_clock.sim_now_us - fast_clock.sim_us - (clock_setting.stamps_s - fast_clock.stamps_s) * kMicrosPerSecond
            : 0;
    return fast_clock.rtc_us + simulated + whole_setting_us(fast_clock.setting_us);
}

// Paced: the computer's local and monotonic times at the first paced cycle
// map a cycle's time onto the monotonic clock.
// Cycle times follow the stamps, settings included: the settings the stamps
// took since the anchor are no time that the monotonic clock has to reach.
struct paced_clock_type {
    bool anchored;
    int64_t local_us;
    int64_t monotonic_ns;
    int64_t setting_s;   // setting_since_start_s() at the anchor
    int64_t cycle_s;     // the setting the latest stamped cycle carried
    bool behind_reported;
};
paced_clock_type paced_clock = {};

// A new clock source or mode starts both clocks afresh from the computer's
// time as that source now reads it.
void restart_clocks() {
    paced_clock = {};
    setting_estimate = {};
    clock_setting = {};
    clock_setting.origin_us = computer_setting_us();
    anchor_fast_clock(computer_second_us());
}

void set_calendar_from_seconds(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds > 0xFFFFFFFFll) seconds = 0xFFFFFFFFll;
    seconds_to_calendar(static_cast<uint32_t>(seconds), &rtc_calendar);
}

// Year index y counts from 2000; 2100 (y = 100) is a common year.
bool is_leap_index(uint32_t y) { return y % 4 == 0 && y != 100; }

}  // namespace

const char* month_name(uint32_t month) {
    uint32_t language = language_index < 11 ? language_index : 0;
    if (month > 11) return "???";
    return month_names[language * 12 + month];
}

uint32_t calendar_to_seconds(const calendar_type& calendar) {
    if (calendar.year < 2000 || calendar.month > 11) return 0;
    uint32_t y = calendar.year - 2000u;
    const int16_t* table = day_tables[is_leap_index(y) ? 1 : 0];
    uint32_t days = (y + 3) / 4 + 365u * y + calendar.day + static_cast<uint32_t>(table[calendar.month] + 1);
    // (y + 3) / 4 counts 2100 as a leap year; later years must not.
    if (y > 100) days -= 1;
    return days * 86400u + calendar.hour * 3600u + calendar.minute * 60u + calendar.second;
}

void seconds_to_calendar(uint32_t seconds, calendar_type* calendar) {
    uint32_t days = seconds / 86400u;
    calendar->weekday = static_cast<uint8_t>((days + 6) % 7);
    // The year loop runs to the end of the 32-bit range (2136), with 2100 a
    // common year, so every stored second converts to a real date.
    int64_t remaining = days;
    uint32_t i = 0;
    while (i < 137) {
        int64_t length = is_leap_index(i) ? 366 : 365;
        if (remaining - length < 0) break;
        remaining -= length;
        ++i;
    }
    calendar->year = static_cast<uint16_t>(2000 + i);
    const int16_t* table = day_tables[is_leap_index(i) ? 1 : 0];
    uint32_t month = 12;
    for (uint32_t j = 1; j <= 12; ++j) {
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
    return static_cast<uint16_t>(table[calendar.month + 1] - table[calendar.month]);
}

void set_pc_clock_source(pc_clock_fn source) {
    pc_clock_source = source;
    restart_clocks();
}

void set_monotonic_clock(monotonic_clock_fn now, monotonic_wait_fn wait_until) {
    monotonic_source = now;
    monotonic_wait = wait_until;
    restart_clocks();
}

void set_clock_pacing(clock_pacing mode) {
    pacing = mode;
    restart_clocks();
}

clock_pacing current_clock_pacing() { return pacing; }

bool pace_cycle(int64_t cycle_time_us, bool stamped) {
    if (pacing == clock_pacing::fast) {
        if (stamped) {
            if (!fast_clock.sim_started) {
                // The stamps took the clock's second when they began: from
                // here on the clock advances with them.
                anchor_fast_clock(fast_clock_us());
                fast_clock.sim_started = true;
                fast_clock.sim_us = cycle_time_us;
                fast_clock.stamps_s = clock_setting.stamps_s;
            }
            fast_clock.sim_now_us = cycle_time_us;
        }
        return true;
    }
    if (!paced_clock.anchored) {
        paced_clock.anchored = true;
        paced_clock.local_us = computer_local_us();
        paced_clock.monotonic_ns = computer_monotonic_ns();
        paced_clock.setting_s = setting_since_start_s();
        paced_clock.cycle_s = paced_clock.setting_s;
        // The stamps begin at the start of the current second, up to a
        // second behind: that first catching up goes unsaid.
        paced_clock.behind_reported = true;
    }
    if (cycle_time_us == 0 || monotonic_stands_still()) return true;
    // A cycle that is not stamped follows on from the one before it, and
    // carries that one's setting.
    if (stamped) paced_clock.cycle_s = clock_setting.stamps_s;
    const int64_t taken_us = (paced_clock.cycle_s - paced_clock.setting_s) * kMicrosPerSecond;
    const int64_t due_ns = paced_clock.monotonic_ns + (cycle_time_us - taken_us - paced_clock.local_us) * 1000;
    int64_t now_ns = computer_monotonic_ns();
    if (now_ns < due_ns) {
        paced_clock.behind_reported = false;
        const int64_t until_ns = due_ns - now_ns > pacing_wait_limit_ns ? now_ns + pacing_wait_limit_ns : due_ns;
        computer_wait_until(until_ns);
        now_ns = computer_monotonic_ns();
        if (now_ns < due_ns) return false;
    }
    const int64_t behind_ns = now_ns - due_ns;
    if (behind_ns > 1000000000 && !paced_clock.behind_reported) {
        paced_clock.behind_reported = true;
        console_printf("\nBehind the computer's clock by %lld s, catching up ",
                       static_cast<long long>(behind_ns / 1000000000));
    }
    return true;
}

int64_t take_clock_setting_s(bool restarting) {
    const int64_t setting = setting_since_start_s();
    const int64_t step = restarting ? 0 : setting - clock_setting.stamps_s;
    clock_setting.stamps_s = setting;
    // The latest stamped time moves with the stamps, so that the fast
    // clock does not count the step twice before the next stamped cycle.
    if (fast_clock.sim_started) fast_clock.sim_now_us += step * kMicrosPerSecond;
    return step;
}

void rtc_read_pc_clock() {
    if (pacing == clock_pacing::fast) {
        set_calendar_from_seconds(floor_div(fast_clock_us(), kMicrosPerSecond));
        return;
    }
    std::time_t now = pc_clock_source ? pc_clock_source() : std::time(nullptr);
    std::tm local = {};
    if (!localtime_r(&now, &local)) return;
    rtc_calendar.hour = static_cast<uint8_t>(local.tm_hour);
    rtc_calendar.minute = static_cast<uint8_t>(local.tm_min);
    rtc_calendar.second = static_cast<uint8_t>(local.tm_sec);
    rtc_calendar.month = static_cast<uint8_t>(local.tm_mon);
    rtc_calendar.year = static_cast<uint16_t>(local.tm_year + 1900);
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
