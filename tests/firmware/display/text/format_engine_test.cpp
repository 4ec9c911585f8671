/*
 * Pins the format engine's output with literal expected strings, including the cases where it
 * departs from C, and then covers the layers above it. fmt() formats into a local buffer for the
 * engine tests, while the digit generator, the bounded variant and the raw engine with its sink
 * are called directly. The value formatters draw instead of returning text, so draw_value() puts a
 * capture sink behind a dump context and returns what arrived in the shared string. The last test
 * draws to the display and looks for ink in the frame buffer, because it checks a position and not
 * text.
 */
#include <gtest/gtest.h>

#include <string>

#include "display/format.h"

#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

namespace {

// fmt_to_buffer is given no size, so a case must expand to fewer than 512 characters including the
// terminator. The result is built from a C string and ends at the first zero byte, which is why
// "%c%c" with 'x' and 0 compares equal to "x".
template <typename... Args>
std::string fmt(const char *format, Args... args) {
    char buffer[512];
    fmt_to_buffer(buffer, format, args...);
    return buffer;
}

struct format_case {
    const char *format;
    int value;
    const char *expected;
};

TEST(FormatEngine, IntegerCases) {
    const format_case cases[] = {
        {"%+d", 5, "+5"},     {"% d", 5, " 5"},     {"%.0d", 0, ""},      {"%#x", 0, "0"},
        {"%#o", 8, "010"},    {"%d", -42, "-42"},   {"%5d", 42, "   42"}, {"%-5d|", 42, "42   |"},
        {"%05d", -42, "-0042"}, {"%#X", 255, "0XFF"}, {"%x", 255, "ff"},  {"%.3d", 7, "007"},
        {"%u", -1, "4294967295"}, {"%ld", -7, "-7"},
    };
    for (const auto &c : cases) EXPECT_EQ(fmt(c.format, c.value), c.expected) << c.format;
}

TEST(FormatEngine, StringsAndLetters) {
    EXPECT_EQ(fmt("%5s", "ab"), "   ab");
    EXPECT_EQ(fmt("%-5s", "ab"), "ab   ");
    EXPECT_EQ(fmt("%05s", "ab"), "000ab");
    // A negative "*" width means left alignment in the absolute width: -4 gives "7" and three
    // spaces.
    EXPECT_EQ(fmt("%*d", -4, 7), "7   ");
    // "i" is not a conversion here: it prints itself and consumes no argument, so the 3 is still
    // there for "%d".
    EXPECT_EQ(fmt("%i%d", 3), "i3");
    EXPECT_EQ(fmt("%c%c", 'x', 0), "x");
    EXPECT_EQ(fmt("%.2s", "abcdef"), "ab");
    EXPECT_EQ(fmt("100%%"), "100%");
}

TEST(FormatEngine, Floats) {
    // 0.25 and 0.75 are exact halves in binary and go to the even digit, down to 0.2 and up to
    // 0.8.
    EXPECT_EQ(fmt("%.1f", 0.25), "0.2");
    EXPECT_EQ(fmt("%.1f", 0.75), "0.8");
    EXPECT_EQ(fmt("%g", 100000.0), "100000");
    EXPECT_EQ(fmt("%g", 1000000.0), "1e+06");
    EXPECT_EQ(fmt("%#g", 1.0), "1.00000");
    EXPECT_EQ(fmt("%e", 3.4028235e38), "?");
    EXPECT_EQ(fmt("%#.4G", 230.0), "230.0");
    // A point without digits means precision 0, and "#" keeps the point itself. The text "150." is
    // already longer than the width of 3, so no padding is added.
    EXPECT_EQ(fmt("%#3.f%%", 150.0), "150.%");
    EXPECT_EQ(fmt("%f", 3.14159), "3.141590");
    EXPECT_EQ(fmt("%e", 12345.678), "1.234568e+04");
}

}  // namespace

#include <cmath>
#include <cstring>
#include <limits>

#include "base/draw_context.h"
#include "display/text.h"

namespace {

TEST(FormatEngine, RulesWhereTheEngineDiffersFromC) {
    EXPECT_EQ(fmt("%05.2d", 7), "00007");  // C drops the zero pad with a precision
    EXPECT_EQ(fmt("%#.0o", 0), "");        // C prints "0"
    EXPECT_EQ(fmt("%.0i"), "");            // a letter outside the list is a one-character string
    EXPECT_EQ(fmt("%3q"), "  q");
    EXPECT_EQ(fmt("%.0c", 'z'), "z");      // c always has precision 1
    EXPECT_EQ(fmt("%ld", 0x100000005L), "5");  // integers are 32 bits, "l" or not
    EXPECT_EQ(fmt("%Lf|%d", 9), "0.000000|9");  // "L" floats take no argument
    EXPECT_EQ(fmt("%f", -0.0), "0.000000");     // only negative values get a minus
    // The value is below zero, so the minus stays although the digits round to 0.0.
    EXPECT_EQ(fmt("%.1f", -0.01), "-0.0");
    EXPECT_EQ(fmt("abc%"), "abc");              // a directive cut off by the end
}

TEST(FormatEngine, NotANumberAndInfinitiesPrintAQuestionMark) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limit is the decimal 3.4028235e38 in either direction, not the range of double, so 1e300
    // is refused too. Width and left alignment still apply to the question mark, but the precision
    // does not.
    for (double v : {inf, -inf, nan, 3.4028235e38, -3.4028235e38, 1e300}) {
        EXPECT_EQ(fmt("%e", v), "?") << v;
        EXPECT_EQ(fmt("%4.2f|", v), "   ?|") << v;
        EXPECT_EQ(fmt("%-3g|", v), "?  |") << v;
    }
    EXPECT_EQ(fmt("%e", 3.4028234e38), "3.402823e+38");
}

TEST(FormatEngine, DigitGenerator) {
    // With fixed set, count is the number of digits after the point; otherwise it is the number of
    // significant digits. The point stands before the first digit, so the value is 0.digits times
    // ten to the exponent: "999" with 1 is 9.99, and "10" with -299 is 1e-300.
    struct row { bool fixed; double value; int count; const char *digits; int exponent; } rows[] = {
        {true, 0.25, 1, "2", 0},    // half to even: down
        {true, 0.75, 1, "8", 0},    // half to even: up
        // 0.35 lies below the half as a double, but the normalising product
        // 3.5 is exact, so the generator sees a tie and rounds to even.
        {true, 0.35, 1, "4", 0},
        {false, 9.995, 3, "999", 1},
        {false, 9.9951, 3, "100", 2},  // carry out of the first digit
        {true, 0.6, 0, "1", 1},       // fixed, no digit produced, rounds up
        {true, 0.4, 0, "", 0},
        {true, 0.004, 1, "", 0},      // below the last fixed digit: the value 0
        {false, 0.0, 4, "0000", 0},
        {false, 1e-300, 2, "10", -299},
    };
    for (const auto &r : rows) {
        char buffer[18] = {};
        // The exponent and sign start with wrong values, so a generator that failed to write them
        // would fail the checks below.
        int exponent = -99;
        bool negative = true;
        int n = fmt_float_digits(buffer, r.fixed, r.value, r.count, &exponent, &negative);
        EXPECT_EQ(std::string(buffer, n), r.digits) << r.value;
        EXPECT_EQ(exponent, r.exponent) << r.value;
        EXPECT_FALSE(negative);
    }
    char buffer[18];
    int exponent;
    bool negative;
    fmt_float_digits(buffer, false, -2.5, 2, &exponent, &negative);
    EXPECT_TRUE(negative);
    // At most 17 digits, whatever is asked.
    int n = fmt_float_digits(buffer, false, 123456789012345678901.0, 25, &exponent, &negative);
    EXPECT_EQ(n, 17);
    // The last three of the 17 digits are left unchecked, as a double holds only about 15 to 17
    // significant decimal digits.
    EXPECT_EQ(std::string(buffer, 14), "12345678901234");
    EXPECT_EQ(exponent, 21);
}

TEST(FormatEngine, BoundedVariantCutsAndTerminates) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The size includes the terminator and the result does not: size 6 leaves room for "outsi" and
    // a zero at index 5, so index 6 keeps its fill byte. Size 1 stores just the terminator, and
    // size 0 writes nothing.
    EXPECT_EQ(fmt_to_buffer_bounded(buffer, 6, "%s-%d", "outside text", 42), 5);
    EXPECT_STREQ(buffer, "outsi");
    EXPECT_EQ(buffer[6], 'x');
    EXPECT_EQ(fmt_to_buffer_bounded(buffer, 8, "%d", 12), 2);
    EXPECT_STREQ(buffer, "12");
    EXPECT_EQ(fmt_to_buffer_bounded(buffer, 1, "abc"), 0);
    EXPECT_STREQ(buffer, "");
    buffer[0] = 'x';
    EXPECT_EQ(fmt_to_buffer_bounded(buffer, 0, "abc"), 0);
    EXPECT_EQ(buffer[0], 'x');
    // A precision bounds how far an unterminated text is read.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(fmt_to_buffer_bounded(buffer, 8, "%.3s", unterminated), 3);
    EXPECT_STREQ(buffer, "abc");
}

TEST(FormatEngine, CountAndRefusal) {
    char buffer[64];
    EXPECT_EQ(fmt_to_buffer(buffer, "%5d%s", 1, "ab"), 7);
    int calls = 0;
    // Returning 0xFFFF refuses a character. Only the third call does so; a fourth would be
    // accepted and counted, so the count of 3 below shows that the engine stopped at once.
    auto refuse_third = [](uint16_t c, void *handle) -> uint16_t {
        int *n = static_cast<int *>(handle);
        return ++*n == 3 ? 0xFFFF : c;
    };
    va_list none{};
    (void)none;
    // fmt_engine takes a va_list, which has to be started inside a variadic function.
    struct helper {
        static uint16_t run(fmt_sink sink, void *handle, const char *format, ...) {
            va_list args;
            va_start(args, format);
            uint16_t r = fmt_engine(sink, handle, format, args);
            va_end(args);
            return r;
        }
    };
    EXPECT_EQ(helper::run(refuse_third, &calls, "abcdef%d", 5), 0xFFFF);
    EXPECT_EQ(calls, 3);  // nothing after the refused character
}

TEST(ScaleSiPrefix, SinglePrecision) {
    // The value is scaled in place and the prefix letter returned. The expected values repeat the
    // single-precision division because they are compared exactly. Magnitudes under 1e-12 become 0
    // with 'p', 2e15 is held at 999.9 with 'T', and 3e38 comes back as 1e38 with no prefix.
    struct row { float in; float out; char prefix; } rows[] = {
        {0.0f, 0.0f, ' '},       {5e-13f, 0.0f, 'p'},   {2e15f, 9.999e14f / 1e12f, 'T'},
        {12345.0f, 12345.0f / 1000.0f, 'K'}, {230.0f, 230.0f, ' '}, {-0.5f, -(0.5f / 0.001f), 'm'},
        {0.0123f, 0.0123f / 0.001f, 'm'},   {1e-13f, 0.0f, 'p'},    {2e-6f, 2e-6f / 1e-6f, 'u'},
        {3e9f, 3e9f / 1e9f, 'G'},           {3e38f, 1e38f, ' '}, {-7e6f, -(7e6f / 1e6f), 'M'},
    };
    for (const auto &r : rows) {
        float v = r.in;
        EXPECT_EQ(scale_si_prefix(v), r.prefix) << r.in;
        EXPECT_EQ(v, r.out) << r.in;
    }
    float v = 12345.0f;
    scale_si_prefix(v);
    EXPECT_EQ(fmt("%#.4G", static_cast<double>(v)), "12.35");
    float t = 2e15f;
    scale_si_prefix(t);
    EXPECT_EQ(fmt("%#.4G", static_cast<double>(t)), "999.9");
}

// Captures what a formatter draws through a dump context.
std::string drawn;
uint16_t capture(uint16_t ch) {
    drawn.push_back(static_cast<char>(ch));
    return ch;
}
const dump_sink_type capture_sink = {[] {}, [] {}, capture};

template <typename F>
std::string draw_value(F formatter, float value) {
    // Each formatter starts with an empty string, since all rows share this buffer.
    drawn.clear();
    const dump_sink_type* previous_sink = set_dump_sink(&capture_sink);
    draw_context_type ctx;
    init_draw_context(context_html_dump, &ctx);
    formatter(value, &ctx);
    close_draw_context(&ctx);
    set_dump_sink(previous_sink);
    return drawn;
}

TEST(ValueFormatters, PartExamples) {
    // A value without a prefix ends in a space where the letter would stand. The small-value
    // formatters replace tiny nonzero values with a bound, 0.1 or 0.01, and -0.005 loses its sign
    // that way. fmt_fraction_percent multiplies by 100. For 4500, fmt_value_0f sees the half 4.5
    // and goes to the even 4.
    struct row { uint16_t (*f)(float, draw_context_type *); float v; const char *expected; } rows[] = {
        {fmt_value_4g, 230.0f, "230.0 "},   {fmt_value_4g, 0.0123f, "12.30m"}, {fmt_value_4g, 12345.0f, "12.35K"},
        {fmt_value_4g, -0.5f, "-500.0m"},   {fmt_value_4g, 1e-31f, "   0"},    {fmt_value_4g, 0.0f, "   0"},
        {fmt_value_4g, 1e-13f, "0.000p"},   {fmt_value_4g, 2e15f, "999.9T"},
        {fmt_value_small, 0.25f, "0.250"},  {fmt_value_small, 0.05f, "<0.1 "}, {fmt_value_small, 0.0f, "0 "},
        {fmt_value_small, -0.25f, "-0.250"}, {fmt_value_small, 1500.0f, "1.500K"},
        {fmt_value_signed_small, -0.005f, "<0.01 "}, {fmt_value_signed_small, -0.5f, "-0.500"},
        {fmt_value_signed_small, 0.0f, "0 "},
        {fmt_percent_3g, 0.0f, "0 %"},      {fmt_percent_3g, 45.6f, "45.6 %"}, {fmt_percent_3g, 0.5f, "0.50%"},
        {fmt_percent_3g, 0.05f, "<0.1 %"},
        {fmt_percent, 1000.0f, ">999%"},    {fmt_percent, 150.0f, "150.%"},    {fmt_percent, 12.5f, "12.50%"},
        {fmt_fraction_percent, 0.125f, "12.50%"},
        {fmt_value_0f, 230.4f, "230 "},     {fmt_value_0f, 4500.0f, "4K"},
        {fmt_value_auto, 230.4f, "230 "},   {fmt_value_auto, 4560.0f, "4.6K"},
    };
    for (const auto &r : rows) EXPECT_EQ(draw_value(r.f, r.v), r.expected) << r.v;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN passes through the scaling with 'p' and prints as the engine's question mark, while an
    // infinity is held at the largest T value and so prints digits.
    EXPECT_EQ(draw_value(fmt_value_4g, nan), "?p");
    EXPECT_EQ(draw_value(fmt_value_4g, -inf), "-999.9T");
    EXPECT_EQ(draw_value(fmt_percent, nan), "?%");
}

TEST(ValueFormatters, SignedSmallKeepsASignColumn) {
    draw_context_type ctx;
    init_draw_context(context_display, &ctx);
    set_font(5, &ctx);
    // Values without a minus start 6 pixels right of the cursor at 10, leaving a column for the
    // sign. -0.001 draws as a bound without a minus, so it starts at 16 as well.
    struct row { float v; int32_t first_column; } rows[] = {{0.5f, 16}, {0.0f, 16}, {-0.5f, 10}, {-0.001f, 16}};
    for (const auto &r : rows) {
        clear_display(&ctx);
        move_text_cursor(10, 100, &ctx);
        fmt_value_signed_small(r.v, &ctx);
        int first = -1;
        // Columns are scanned from the left over the 8 rows of the font, and the first pixel that
        // is not the blank value 255 ends the search. If nothing was drawn, first stays -1 and the
        // lower bound below fails.
        for (int x = 0; x < 320 && first < 0; ++x)
            for (int y = 100; y < 108; ++y)
                if (lcd_frame_buffer[y * 320 + x] != 255) {
                    first = x;
                    break;
                }
        // The glyph's first ink column is one past the cell's left edge.
        EXPECT_GE(first, r.first_column + 1) << r.v;
        EXPECT_LE(first, r.first_column + 3) << r.v;
    }
}

}  // namespace
