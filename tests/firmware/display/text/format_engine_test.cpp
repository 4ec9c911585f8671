#include <gtest/gtest.h>

#include <string>

#include "display/format.h"

#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

namespace {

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
    EXPECT_EQ(fmt("%*d", -4, 7), "7   ");
    EXPECT_EQ(fmt("%i%d", 3), "i3");
    EXPECT_EQ(fmt("%c%c", 'x', 0), "x");
    EXPECT_EQ(fmt("%.2s", "abcdef"), "ab");
    EXPECT_EQ(fmt("100%%"), "100%");
}

TEST(FormatEngine, Floats) {
    EXPECT_EQ(fmt("%.1f", 0.25), "0.2");
    EXPECT_EQ(fmt("%.1f", 0.75), "0.8");
    EXPECT_EQ(fmt("%g", 100000.0), "100000");
    EXPECT_EQ(fmt("%g", 1000000.0), "1e+06");
    EXPECT_EQ(fmt("%#g", 1.0), "1.00000");
    EXPECT_EQ(fmt("%e", 3.4028235e38), "?");
    EXPECT_EQ(fmt("%#.4G", 230.0), "230.0");
    EXPECT_EQ(fmt("%#3.f%%", 150.0), "150.%");
    EXPECT_EQ(fmt("%f", 3.14159), "3.141590");
    EXPECT_EQ(fmt("%e", 12345.678), "1.234568e+04");
}

}  // namespace
