// The format engine against the C library's snprintf over a generated
// table of formats and values. Where the engine's rules differ from C the
// cases are left out here and pinned in format_engine_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "display/format.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

struct directive_parts {
    std::string flags;
    int width;      // -1 none, -2 "*"
    int star_width;
    int precision;  // -1 none
};

std::string build(const directive_parts &p, char conversion) {
    std::string f = "[%" + p.flags;
    if (p.width == -2)
        f += "*";
    else if (p.width >= 0)
        f += std::to_string(p.width);
    if (p.precision >= 0) f += "." + std::to_string(p.precision);
    f += conversion;
    f += "]";
    return f;
}

template <typename T>
void both(const std::string &format, const directive_parts &p, T value, std::string &ours, std::string &theirs) {
    char a[512];
    char b[512];
    if (p.width == -2) {
        fmt_to_buffer(a, format.c_str(), p.star_width, value);
        std::snprintf(b, sizeof b, format.c_str(), p.star_width, value);
    } else {
        fmt_to_buffer(a, format.c_str(), value);
        std::snprintf(b, sizeof b, format.c_str(), value);
    }
    ours = a;
    theirs = b;
}

std::vector<directive_parts> directives(std::mt19937 &rng, int count) {
    const char flag_set[] = "-+ #0";
    std::vector<directive_parts> out;
    std::uniform_int_distribution<int> width(-2, 14), precision(-1, 8), star(-12, 12), bit(0, 1);
    for (int i = 0; i < count; ++i) {
        directive_parts p;
        for (int k = 0; k < 4; ++k)  // "0" is a flag of its own, after the others
            if (bit(rng)) p.flags += flag_set[k];
        if (bit(rng)) p.flags += '0';
        p.width = width(rng);
        p.star_width = star(rng);
        p.precision = precision(rng);
        out.push_back(p);
    }
    return out;
}

bool has(const std::string &s, char c) { return s.find(c) != std::string::npos; }
bool has_text(const std::string &s, const char *t) { return s.find(t) != std::string::npos; }

TEST(FormatDifferential, Integers) {
    std::mt19937 rng(1234);
    std::vector<int> values = {0, 1, -1, 7, 8, 255, -255, 65535, 100000, -2147483647 - 1, 2147483647};
    std::uniform_int_distribution<int> any(-2147483647 - 1, 2147483647), small(-1000, 1000);
    for (int i = 0; i < 40; ++i) values.push_back(i % 2 ? any(rng) : small(rng));
    int compared = 0;
    for (const auto &p : directives(rng, 150)) {
        for (char conversion : {'d', 'o', 'u', 'x', 'X'}) {
            // The engine keeps the "0" pad with a precision (C drops it).
            bool zero_pad = has(p.flags, '0') && !has(p.flags, '-') && !(p.width == -2 && p.star_width < 0);
            if (zero_pad && p.precision >= 0) continue;
            for (int v : values) {
                // The engine prints nothing for "%#.0o" of 0 (C prints "0").
                if (conversion == 'o' && has(p.flags, '#') && v == 0 && p.precision == 0) continue;
                std::string format = build(p, conversion), ours, theirs;
                both(format, p, v, ours, theirs);
                EXPECT_EQ(ours, theirs) << format << " of " << v;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 20000);
}

TEST(FormatDifferential, StringsAndCharacters) {
    std::mt19937 rng(99);
    const char *texts[] = {"", "a", "ab", "hello", "a longer text"};
    for (auto p : directives(rng, 300)) {
        // The engine pads strings with zeros under "0"; C leaves that undefined.
        std::string flags;
        for (char c : p.flags)
            if (c != '0') flags += c;
        p.flags = flags;
        for (const char *t : texts) {
            std::string format = build(p, 's'), ours, theirs;
            both(format, p, t, ours, theirs);
            EXPECT_EQ(ours, theirs) << format << " of \"" << t << "\"";
        }
        std::string format = build(p, 'c'), ours, theirs;
        both(format, p, 'Q', ours, theirs);
        EXPECT_EQ(ours, theirs) << format;
    }
}

// Values at (or within a few ulps of) the midpoint of the two candidate
// results. The engine scales by powers of ten in double before it takes
// digits, so an exact half such as 64.5 (6.45 after one division) or 999.5
// can come out a hair above or below the half: the engine's arithmetic,
// not the C library's exact one, decides these, as the firmware did.
bool near_tie(double value, const std::string &a, const std::string &b) {
    auto number = [](const std::string &s) {
        std::string t;
        for (char c : s)
            if (c != '[' && c != ']' && c != ' ') t += c;
        return std::strtod(t.c_str(), nullptr);
    };
    double x = number(a), y = number(b);
    double mid = (x + y) / 2;
    return std::fabs(std::fabs(value) - std::fabs(mid)) <= 1e-13 * std::fabs(value);
}

TEST(FormatDifferential, Floats) {
    std::mt19937 rng(4321);
    std::uniform_real_distribution<float> mantissa(1.0f, 10.0f);
    std::uniform_int_distribution<int> exponent(-30, 30), sign(0, 1), kind(0, 5);
    std::vector<double> values = {0.0, 0.5, 1.0, 2.5, 0.25, 0.75, 0.125, 1.5, 99.95, 999.5, 100000.0,
                                  1000000.0, 123456.0, 0.0001, 0.00001, 9.9999, 1e-10, 1e10, 3.0e38, 1e-30};
    for (int i = 0; i < 120; ++i) {
        double v;
        switch (kind(rng)) {
        case 0:  // exact binary fractions with few digits: genuine halves
            v = std::ldexp(static_cast<double>(rng() % 2048), -static_cast<int>(rng() % 10));
            break;
        case 1:  // integers
            v = static_cast<double>(rng() % 10000000);
            break;
        default:  // single-precision values across the range screens see
            v = static_cast<double>(mantissa(rng) * std::pow(10.0f, static_cast<float>(exponent(rng))));
            break;
        }
        values.push_back(sign(rng) ? -v : v);
    }
    int compared = 0, excused = 0;
    for (const auto &p : directives(rng, 120)) {
        for (char conversion : {'f', 'e', 'E', 'g', 'G'}) {
            for (double v : values) {
                int precision = p.precision < 0 ? 6 : p.precision;
                int digits_before = v == 0.0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
                // At most 17 digits are produced; beyond 12 C prints the exact
                // binary value, the engine zeros.
                if (conversion == 'f' && digits_before + precision > 12) continue;
                std::string format = build(p, conversion), ours, theirs;
                both(format, p, v, ours, theirs);
                ++compared;
                // glibc loses a trailing zero when "%#.Ng" rounds up into a new
                // decade (99.95 as "%#.2g" gives "1.e+02"); C asks for "1.0e+02".
                bool library_fault = (conversion == 'g' || conversion == 'G') && has(p.flags, '#') &&
                                     precision > 1 && (has_text(theirs, ".e") || has_text(theirs, ".E"));
                if (ours != theirs && (library_fault || near_tie(v, ours, theirs))) {
                    ++excused;
                    continue;
                }
                EXPECT_EQ(ours, theirs) << format << " of " << v;
            }
        }
    }
    RecordProperty("near_ties", excused);
    EXPECT_GT(compared, 40000);
    EXPECT_LT(excused * 200, compared) << excused << " near-tie cases";
}

}  // namespace
