/*
 * Checks the exact text drawn by the date and clock printers. Most tests build a zero-based
 * calendar value or a timestamp, pass a printer to printed(), and compare the characters collected
 * by a capture sink behind a dump context. The fixture pins the language, date order and debug
 * flag these printers depend on, and puts the last two back afterwards. The accented-month test
 * draws to a display context instead and collects bytes through a text observer, since the byte
 * drawn there depends on the font.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/records.h"
#include "display/date_print.h"
#include "display/fonts.h"
#include "display/text.h"

namespace {

std::string drawn;
uint16_t capture(uint16_t ch) {
    drawn.push_back(static_cast<char>(ch));
    return ch;
}
const dump_sink_type capture_sink = {[] {}, [] {}, capture};

// Runs a printer on a dump context and answers what it drew.
template <typename F>
std::string printed(F printer) {
    // The buffer is shared by every call, so text from an earlier printer would otherwise lead the
    // result.
    drawn.clear();
    const dump_sink_type* previous_sink = set_dump_sink(&capture_sink);
    draw_context_type ctx;
    init_draw_context(context_html_dump, &ctx);
    printer(&ctx);
    // The context is closed while the capture sink is still installed; only then does the sink
    // that was there before come back.
    close_draw_context(&ctx);
    set_dump_sink(previous_sink);
    return drawn;
}

// Month and day count from zero: at(2007, 10, 12, ...) is 13 November 2007. The casts narrow
// without a range check.
calendar_type at(int year, int month, int day, int hour, int minute, int second) {
    calendar_type c{};
    c.year = static_cast<uint16_t>(year);
    c.month = static_cast<uint8_t>(month);
    c.day = static_cast<uint8_t>(day);
    c.hour = static_cast<uint8_t>(hour);
    c.minute = static_cast<uint8_t>(minute);
    c.second = static_cast<uint8_t>(second);
    return c;
}

timestamp_type stamp(const calendar_type &c, uint32_t us, uint16_t tag = 0) {
    timestamp_type t{};
    t.seconds = calendar_to_seconds(c);
    t.microseconds = us;
    t.tag = tag;
    return t;
}

// Tests may change the date order or the debug flag and leave them changed, because TearDown
// restores both. The language is set to 0 here but not saved.
class DatePrint : public ::testing::Test {
protected:
    void SetUp() override {
        language_index = 0;
        // Both values must be read before the assignments below, or TearDown would restore the
        // test settings instead of the original ones.
        saved_order = system_setup_record.date_order;
        saved_debug = run_state.timestamp_debug;
        system_setup_record.date_order = 1;
        run_state.timestamp_debug = 0;
    }
    void TearDown() override {
        system_setup_record.date_order = saved_order;
        run_state.timestamp_debug = saved_debug;
    }
    int32_t saved_order = 0;
    uint16_t saved_debug = 0;
};

TEST_F(DatePrint, ClockStyles) {
    // Style 0 is the 12-hour clock: hour 0 prints as 12 am, hour 12 as 12 pm, and 13 as " 1" with
    // a space that keeps the width. Styles 1 and 2 give 24-hour text in these rows.
    struct row { int h, m, s, style; const char *expected; } rows[] = {
        {0, 5, 0, 0, "12:05:00 am"}, {12, 0, 0, 0, "12:00:00 pm"}, {13, 0, 0, 0, " 1:00:00 pm"},
        {11, 59, 59, 0, "11:59:59 am"}, {13, 0, 7, 1, "13:00:07"}, {0, 5, 0, 2, "00:05:00"},
    };
    for (const auto &r : rows) {
        calendar_type c = at(2007, 10, 12, r.h, r.m, r.s);
        EXPECT_EQ(printed([&](draw_context_type *x) { print_clock_time(c, r.style, x); }), r.expected);
    }
}

TEST_F(DatePrint, DateOrders) {
    calendar_type c = at(2007, 10, 12, 0, 0, 0);  // 2007-11-13
    const char *expected[] = {"07 Nov 13", "Nov 13 07", "13 Nov 07", ""};
    for (int order = 0; order < 4; ++order)
        EXPECT_EQ(printed([&](draw_context_type *x) { print_date_in_order(c, order, x); }), expected[order]);
    calendar_type bad = c;
    // Months run from 0 to 11, so 12 is the first invalid one; the whole date is dropped, not just
    // the month name.
    bad.month = 12;
    EXPECT_EQ(printed([&](draw_context_type *x) { print_date_in_order(bad, 1, x); }), "");
    EXPECT_EQ(printed([&](draw_context_type *x) { print_calendar_numeric(c, 0, x); }), "2007 11 13");
    EXPECT_EQ(printed([&](draw_context_type *x) { print_calendar_numeric(c, 2, x); }), "13 11 2007");
}

TEST_F(DatePrint, StampsAndMilliseconds) {
    timestamp_type t = stamp(at(2010, 0, 4, 9, 8, 7), 123456, 0xBEEF);
    EXPECT_EQ(printed([&](draw_context_type *x) { print_timestamp_datetime(t, x); }), "09:08:07, Jan 05 10");
    EXPECT_EQ(printed([&](draw_context_type *x) { print_timestamp_ms(t, x); }), "09:08:07.123  ");
    EXPECT_EQ(printed([&](draw_context_type *x) { print_timestamp_ms_date(t, x); }), "09:08:07.123  Jan 05 10");
    EXPECT_EQ(printed([&](draw_context_type *x) { print_record_time(t, x); }), "09:08:07");
    EXPECT_EQ(printed([&](draw_context_type *x) { print_seconds_date(t.seconds, x); }), "Jan 05 10");
    t.microseconds = 999700;  // would round to 1000
    // The milliseconds stay at 999, so neither a fourth digit nor a carry into the seconds
    // appears.
    EXPECT_EQ(printed([&](draw_context_type *x) { print_timestamp_ms(t, x); }), "09:08:07.999  ");
    t.microseconds = 4500;
    // 4500 microseconds are 4.5 ms, and the half goes up.
    EXPECT_EQ(timestamp_milliseconds(t), 5);
    run_state.timestamp_debug = 1;
    // With the debug flag set, the tag in hexadecimal and a space replace both time and date.
    EXPECT_EQ(printed([&](draw_context_type *x) { print_timestamp_datetime(t, x); }), "BEEF ");
}

TEST_F(DatePrint, Ranges) {
    // When both ends fall on one day the date is printed once, at the end, and the third argument
    // adds milliseconds. Ranges over two days carry a date at each end and show no milliseconds,
    // even with that argument set to 1.
    timestamp_type a = stamp(at(2010, 2, 4, 10, 0, 0), 1000);
    timestamp_type b = stamp(at(2010, 2, 4, 11, 30, 0), 250000);
    EXPECT_EQ(printed([&](draw_context_type *x) { print_timestamp_range(a, b, 1, x); }),
              "10:00:00.001 - 11:30:00.250, Mar 05 10");
    EXPECT_EQ(printed([&](draw_context_type *x) { print_timestamp_range(a, b, 0, x); }),
              "10:00:00 - 11:30:00, Mar 05 10");
    // The 5th of two different months is two dates, not one.
    timestamp_type c = stamp(at(2010, 3, 4, 11, 30, 0), 0);
    EXPECT_EQ(printed([&](draw_context_type *x) { print_timestamp_range(a, c, 1, x); }),
              "10:00:00, Mar 05 10 - 11:30:00, Apr 05 10");
    // Day and month match here and just the year differs, so a comparison that left out the year
    // would wrongly merge the dates.
    timestamp_type d = stamp(at(2011, 2, 4, 11, 30, 0), 0);
    EXPECT_EQ(printed([&](draw_context_type *x) { print_timestamp_range(a, d, 0, x); }),
              "10:00:00, Mar 05 10 - 11:30:00, Mar 05 11");
    run_state.timestamp_debug = 1;
    a.tag = 0x12;
    d.tag = 0xAB;
    EXPECT_EQ(printed([&](draw_context_type *x) { print_timestamp_range(a, d, 0, x); }), "12 - AB ");
}

}  // namespace

namespace {
std::string shown;
void keep_shown(uint8_t ch) { shown.push_back(static_cast<char>(ch)); }
}  // namespace

// The clock fonts hold the IBM PC set: an accented month is drawn with its
// IBM PC letter there (not the Greek letter of its Latin-1 code: "DΘc"),
// and as it stands in the Latin-1 fonts.
TEST_F(DatePrint, AccentedMonthsInTheClockFonts) {
    // Months are zero-based, so 11 is December. The literals are split after \x82 and \xE9 because
    // a hex escape takes in every hex digit that follows, and the "c" would become part of it.
    struct row {
        uint32_t language;
        int month;
        int32_t font;
        const char *expected;
    } rows[] = {
        {lang_french, 11, font_medium, "D\x82" "c 13 07"}, {lang_french, 1, font_large, "F\x82v 13 07"},
        {lang_french, 7, font_medium, "Ao\x96 13 07"},    {lang_german, 2, font_medium, "M\x84r 13 07"},
        {lang_french, 11, font_bold, "D\xE9" "c 13 07"},   {lang_german, 2, font_regular, "M\xE4r 13 07"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.expected);
        language_index = r.language;
        draw_context_type ctx;
        init_draw_context(context_display, &ctx);
        set_font(r.font, &ctx);
        move_text_cursor(4, 100, &ctx);
        shown.clear();
        set_text_observer(keep_shown);
        print_date_in_order(at(2007, r.month, 12, 0, 0, 0), 1, &ctx);
        // Detached after each row, so that later drawing no longer reaches keep_shown.
        set_text_observer(nullptr);
        EXPECT_EQ(shown, r.expected);
    }
    language_index = 0;
}
