/*
 * Checks the maths routines against the standard library, a direct double-precision transform,
 * textbook formulas and values worked by hand. The lookup tables are verified first, and the
 * tolerances of the angle and trigonometry tests after them follow from interpolating in
 * one-degree steps. The tests do not depend on one another: the inputs are fixed or come from
 * locally seeded generators, and the two tests that use random15 or add_noise call seed_random15
 * first, because that generator keeps its state between calls.
 */
#include "base/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

TEST(MathsTables, HoldTheirFunctionsToSixSignificantDigits) {
    // Stops at 89 because the tangent has no finite value at 90 degrees, while the cosine table
    // below includes 90.
    for (int i = 0; i < 90; ++i) {
        const double t = std::tan(i * pi / 180);
        // Half a unit in the sixth significant digit is at most 5e-6 of the value. The 1e-12 floor
        // serves entry 0, where a relative tolerance would be zero.
        EXPECT_NEAR(tangent_table[i], t, std::max(1e-12, std::fabs(t) * 5e-6)) << i;
    }
    for (int i = 0; i <= 90; ++i) EXPECT_NEAR(cosine_table[i], std::cos(i * pi / 180), 5e-6) << i;
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(sine_table_256[i], std::sin(2 * pi * i / 256), 5e-6) << i;
    EXPECT_EQ(cosine_table[90], 0.0f);
    // The tangent of 89 degrees is 57.28996, and the table holds it rounded to six digits. The
    // unrounded value lies about ten float steps away and would fail, as EXPECT_FLOAT_EQ allows
    // four.
    EXPECT_FLOAT_EQ(tangent_table[89], 57.29f);
}

TEST(AngleDegrees, QuadrantExamplesAreExact) {
    struct c {
        float im, re, angle;
    };
    // The imaginary part comes first, as in atan2(y, x). For {5, 0.05f} the ratio is 100, beyond
    // the last tangent of 57.29, so the answer is exactly 90 although the true angle is 89.43. The
    // zero vector answers 0.
    const c cases[] = {{1, 1, 45},     {1, -1, 135}, {-1, -1, 225}, {-1, 1, 315},
                       {0, 5, 0},      {0, 2, 0},    {0, -2, 180},  {3, 0, 90},
                       {-3, 0, 270},   {0, 0, 0},    {5, 0.05f, 90}, {-5, -0.05f, 270}};
    for (const c& k : cases) EXPECT_EQ(angle_degrees(k.im, k.re), k.angle) << k.im << "," << k.re;
}

// Linear interpolation of tan in one-degree steps: the angle error peaks at
// about 0.17 degree between 88 and 89; within a degree of the axis the
// table ends and the answer is the axis itself.
TEST(AngleDegrees, FollowsAtan2WithinTheTablesResolution) {
    for (int i = 0; i < 3600; ++i) {
        // The 0.05 offset keeps every sample off the axes and off whole degrees, so the
        // interpolation is really exercised.
        const double a = i * 0.1 + 0.05;
        for (double mag : {0.5, 1.0, 230.0, 5000.0}) {
            const float re = static_cast<float>(mag * std::cos(a * pi / 180));
            const float im = static_cast<float>(mag * std::sin(a * pi / 180));
            double expected = std::atan2(im, re) * 180 / pi;
            if (expected < 0) expected += 360;
            const float got = angle_degrees(im, re);
            ASSERT_GE(got, 0.0f);
            ASSERT_LT(got, 360.0f);
            double diff = std::fabs(got - expected);
            // Angles on either side of zero are close: 359.95 against 0 differs by 0.05, not
            // 359.95.
            diff = std::min(diff, 360 - diff);
            // Folds the angle to its distance from the horizontal axis: 269.55 gives 89.55, which
            // is within a degree of vertical. Snapping to the axis there can cost up to 0.95
            // degree, hence the wider limit of 1.0.
            const double off_axis = std::fabs(std::remainder(a, 180.0));
            const bool near_vertical = std::fabs(off_axis - 90) < 1.0;
            ASSERT_LE(diff, near_vertical ? 1.0 : 0.2) << "angle " << a << " magnitude " << mag;
        }
    }
}

TEST(DegreeTrig, EdgeValues) {
    EXPECT_EQ(cos_degrees(0), 1.0f);
    EXPECT_EQ(sin_degrees(0), 0.0f);
    // Compared exactly, since angles a whole turn apart must reduce to the same table entry.
    EXPECT_EQ(cos_degrees(-90), cos_degrees(270));
    EXPECT_EQ(sin_degrees(450), sin_degrees(90));
    EXPECT_EQ(sin_degrees(90), 1.0f);
    EXPECT_EQ(cos_degrees(90), 0.0f);
    EXPECT_EQ(cos_degrees(180), -1.0f);
    EXPECT_EQ(sin_degrees(270), -1.0f);
    EXPECT_EQ(cos_degrees(360), 1.0f);
    EXPECT_EQ(cos_degrees(720), 1.0f);
    // An infinite or NaN angle has no place in the table and must come out as NaN.
    EXPECT_TRUE(std::isnan(cos_degrees(INFINITY)));
    EXPECT_TRUE(std::isnan(sin_degrees(std::nanf(""))));
}

// Linear interpolation between one-degree entries: error below h^2/8 = 3.8e-5.
TEST(DegreeTrig, FollowTheLibraryWithinInterpolationError) {
    for (int i = -7200; i <= 7200; ++i) {
        const float x = i * 0.1f + 0.013f;
        ASSERT_NEAR(cos_degrees(x), std::cos(x * pi / 180), 5e-5) << x;
        ASSERT_NEAR(sin_degrees(x), std::sin(x * pi / 180), 5e-5) << x;
    }
}

TEST(ByteAngle, SingleLookups) {
    EXPECT_EQ(cos_byte_angle(0), 1.0f);
    EXPECT_EQ(sin_byte_angle(256), sin_byte_angle(0));
    EXPECT_EQ(sin_byte_angle(64), 1.0f);
    // Cosine is the sine table read 64 entries, a quarter turn, further on: 192 + 64 = 256 wraps
    // to 0. Likewise 65535 + 64 wraps to 63.
    EXPECT_EQ(cos_byte_angle(192), sine_table_256[0]);
    EXPECT_EQ(sin_byte_angle(65535), sine_table_256[255]);
    EXPECT_EQ(cos_byte_angle(65535), sine_table_256[63]);
}

// The transform against a plain DFT in double precision with the same
// (positive) exponent; single-precision butterflies over log2 n stages stay
// well within 1e-5 of the largest bin.
TEST(ComplexFft, MatchesADirectTransform) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (uint32_t n : {2u, 4u, 8u, 16u, 64u, 128u, 256u, 1024u}) {
        std::vector<float> data(2 * n);
        for (float& v : data) v = value(rng);
        std::vector<std::complex<double>> expected(n);
        double largest = 0;
        // The reference has to be finished before complex_fft runs, because the transform
        // overwrites data, which holds real and imaginary parts interleaved.
        for (uint32_t k = 0; k < n; ++k) {
            std::complex<double> sum = 0;
            for (uint32_t j = 0; j < n; ++j) {
                const std::complex<double> x(data[2 * j], data[2 * j + 1]);
                sum += x * std::polar(1.0, 2 * pi * double(j) * k / n);
            }
            expected[k] = sum;
            largest = std::max(largest, std::abs(sum));
        }
        complex_fft(data.data(), n, 1);
        for (uint32_t k = 0; k < n; ++k) {
            ASSERT_NEAR(data[2 * k], expected[k].real(), largest * 1e-5) << "n " << n << " bin " << k;
            ASSERT_NEAR(data[2 * k + 1], expected[k].imag(), largest * 1e-5) << "n " << n << " bin " << k;
        }
    }
}

TEST(ComplexFft, SineLandsInItsBinAndInverseRestoresTheInput) {
    const uint32_t n = 256;
    std::vector<float> data(2 * n, 0.0f);
    for (uint32_t j = 0; j < n; ++j) data[2 * j] = static_cast<float>(std::cos(2 * pi * 5 * j / n));
    std::vector<float> original = data;
    complex_fft(data.data(), n, 1);
    // A real cosine of five whole cycles splits evenly between bins 5 and 251, 128 in each; bin 6
    // stays empty because whole cycles do not leak.
    EXPECT_NEAR(data[2 * 5], n / 2.0, 1e-3);
    EXPECT_NEAR(data[2 * (n - 5)], n / 2.0, 1e-3);
    EXPECT_NEAR(data[2 * 6], 0.0, 1e-3);
    complex_fft(data.data(), n, -1);  // unscaled: n times the input
    for (uint32_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(data[i] / n, original[i], 1e-5) << i;
}

// Textbook components with a = 1 at 120 degrees.
void reference_components(const float mag[3], const float ang[3], double out[3]) {
    const std::complex<double> a = std::polar(1.0, 2 * pi / 3);
    std::complex<double> p[3];
    for (int i = 0; i < 3; ++i) p[i] = std::polar(double(mag[i]), ang[i] * pi / 180);
    // The results are in the order zero, positive, negative, matching the outputs of
    // calc_sequence_components.
    out[0] = std::abs(p[0] + p[1] + p[2]) / 3;
    out[1] = std::abs(p[0] + a * p[1] + a * a * p[2]) / 3;
    out[2] = std::abs(p[0] + a * a * p[1] + a * p[2]) / 3;
}

TEST(SequenceComponents, BalancedSetsAndTheTextbookForm) {
    float zero, pos, neg;
    // With angles 0, 240 and 120, the positive-sequence rotations of 120 and 240 bring all three
    // phasors to 0, so their mean is 230. Swapping the last two angles moves everything to the
    // negative sequence.
    calc_sequence_components(230, 230, 230, 0, 240, 120, &zero, &pos, &neg);
    EXPECT_NEAR(pos, 230, 230 * 1e-6);
    EXPECT_NEAR(zero, 0, 1e-3);
    EXPECT_NEAR(neg, 0, 1e-3);
    calc_sequence_components(230, 230, 230, 0, 120, 240, &zero, &pos, &neg);
    EXPECT_NEAR(neg, 230, 230 * 1e-6);
    EXPECT_NEAR(pos, 0, 1e-3);
    calc_sequence_components(100, 100, 100, 30, 30, 30, &zero, &pos, &neg);
    EXPECT_NEAR(zero, 100, 1e-4);

    std::mt19937 rng(11);
    std::uniform_real_distribution<float> mag(0.0f, 500.0f);
    std::uniform_real_distribution<float> ang(-360.0f, 360.0f);
    for (int i = 0; i < 2000; ++i) {
        const float m[3] = {mag(rng), mag(rng), mag(rng)};
        const float a[3] = {ang(rng), ang(rng), ang(rng)};
        double expected[3];
        reference_components(m, a, expected);
        calc_sequence_components(m[0], m[1], m[2], a[0], a[1], a[2], &zero, &pos, &neg);
        const double tolerance = 1e-5 * (m[0] + m[1] + m[2]) + 1e-4;
        ASSERT_NEAR(zero, expected[0], tolerance);
        ASSERT_NEAR(pos, expected[1], tolerance);
        ASSERT_NEAR(neg, expected[2], tolerance);
    }
}

TEST(Unbalance, LargestDeviationInPercentOfTheMean) {
    // The -1 start values tell an output written as zero from one left alone.
    float a = -1, b = -1, c = -1;
    EXPECT_EQ(calc_unbalance_percent(100, 100, 100, &a, &b, &c), 0.0f);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(c, 0.0f);
    a = b = c = -1;
    EXPECT_EQ(calc_unbalance_percent(0, 0, 0, &a, &b, &c), 0.0f);
    // The mean here is -1. A mean that is not positive gives 0 and leaves the three deviations
    // unwritten.
    EXPECT_EQ(calc_unbalance_percent(-10, 5, 2, &a, &b, &c), 0.0f);
    EXPECT_EQ(a, -1.0f);  // untouched
    EXPECT_EQ(b, -1.0f);
    EXPECT_EQ(c, -1.0f);
    const float result = calc_unbalance_percent(110, 100, 90, &a, &b, &c);
    EXPECT_NEAR(result, 10.0f, 1e-4f);
    EXPECT_NEAR(a, 10.0f, 1e-4f);
    EXPECT_NEAR(b, 0.0f, 1e-4f);
    EXPECT_NEAR(c, 10.0f, 1e-4f);
    EXPECT_NEAR(calc_unbalance_percent(230, 230, 200, &a, &b, &c), (20.0 / 220.0) * 100, 1e-3);
}

TEST(RoundNearest, HalfAwayFromZeroAfterTruncation) {
    struct c {
        float x;
        int truncated;
    };
    const c cases[] = {{2.5f, 3}, {-2.5f, -3}, {-0.5f, -1}, {0.0f, 0}, {0.49f, 0}, {-0.49f, 0}, {1.5f, 2}, {7.2f, 7}};
    // The cast is part of what is checked: 7.2 need only give something that truncates to 7, so a
    // fraction may remain in the float.
    for (const c& k : cases) EXPECT_EQ(static_cast<int>(round_nearest(k.x)), k.truncated) << k.x;
    EXPECT_EQ(round_nearest(-0.5f), -1.0f);
    EXPECT_EQ(round_nearest(0.0f), 0.0f);
}

TEST(MinMax, StartValuesAndStrictReplacement) {
    float fmax = 0, fmin = 0;
    const float f[] = {3, -2, 7, 7, -2};
    min_max_float(f, 5, &fmax, &fmin);
    EXPECT_EQ(fmax, 7);
    EXPECT_EQ(fmin, -2);
    // With no elements the start values come back unchanged.
    min_max_float(f, 0, &fmax, &fmin);
    EXPECT_EQ(fmax, -1e30f);
    EXPECT_EQ(fmin, 1e30f);
    EXPECT_EQ(max_float(f, 3), 7);
    EXPECT_EQ(max_float(f, 0), -1e30f);
    const int16_t s[] = {-32768, -32768, -32768};
    int16_t smax = 0, smin = 0;
    min_max_short(s, 3, &smax, &smin);
    // The maximum starts at -32767 and is replaced only by something larger, so an array of -32768
    // leaves it there.
    EXPECT_EQ(smax, -32767);
    EXPECT_EQ(smin, -32768);
    const uint16_t u[] = {5, 65535, 0};
    uint16_t umax = 1, umin = 1;
    min_max_ushort(u, 3, &umax, &umin);
    EXPECT_EQ(umax, 65535);
    EXPECT_EQ(umin, 0);
    min_max_ushort(u, 0, &umax, &umin);
    EXPECT_EQ(umax, 0);
    EXPECT_EQ(umin, 65535);
}

TEST(Random15, FifteenBitsAndRepeatableFromASeed) {
    seed_random15(42);
    std::vector<uint16_t> first;
    uint16_t largest = 0;
    uint32_t odd = 0;
    for (int i = 0; i < 100000; ++i) {
        const uint16_t r = random15();
        ASSERT_LE(r, 32767);
        largest = std::max(largest, r);
        odd += r & 1u;
        if (i < 10) first.push_back(r);
    }
    EXPECT_GT(largest, 32000);
    // For 100000 fair low bits the standard deviation is about 158, so 1000 is a wide margin.
    EXPECT_NEAR(odd, 50000, 1000);
    seed_random15(42);
    for (uint16_t r : first) EXPECT_EQ(random15(), r);
}

TEST(AddNoise, OffsetsStayWithinThePercentageBeforeScaling) {
    seed_random15(1);
    std::vector<float> src(5000), dst(5000);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(std::sin(i * 0.01));
    add_noise(src.data(), dst.data(), 2.0f, 5.0f, static_cast<uint16_t>(src.size()));
    double largest = 0;
    bool below = false, above = false;
    for (size_t i = 0; i < src.size(); ++i) {
        // Dividing by the scale of 2 recovers the offset added to the source; 5 percent is 0.05
        // for this sine of amplitude 1.
        const double offset = dst[i] / 2.0 - src[i];
        ASSERT_LE(std::fabs(offset), 0.05 + 1e-6);
        largest = std::max(largest, std::fabs(offset));
        below = below || offset < -0.03;
        above = above || offset > 0.03;
    }
    EXPECT_GT(largest, 0.045);
    EXPECT_TRUE(below && above);
    add_noise(src.data(), dst.data(), 1.0f, 0.0f, 10);  // no noise
    for (int i = 0; i < 10; ++i) EXPECT_EQ(dst[i], src[i]);
}

TEST(DecadeValue, PacksAndUnpacks) {
    // The top three bits hold a decade and the lower thirteen a count of steps of 1e-6 times ten
    // to that decade: 25576 = 3 * 8192 + 1000, which is 1000 steps of 0.001.
    EXPECT_EQ(pack_decade_value(1.0f), 25576);
    EXPECT_EQ(unpack_decade_value(25576), 1.0f);
    struct c {
        float x;
        uint16_t word;
    };
    // A count of 8190 or more moves up a decade, so 0.00819 becomes 819 steps of 1e-5. In the last
    // decade 81899 rounds to 8190 steps of 10, and 1e9 saturates at 8191. Negative input packs as
    // 0.
    const c cases[] = {{0.0f, 0},         {0.000001f, 1},        {0.008189f, 8189},       {0.00819f, 8192 + 819},
                       {8.19f, 4 * 8192 + 819}, {81899.0f, 7 * 8192 + 8190}, {-5.0f, 0}, {1e9f, 7 * 8192 + 8191}};
    for (const c& k : cases) EXPECT_EQ(pack_decade_value(k.x), k.word) << k.x;
    for (float x : {0.5f, 3.25f, 123.4f, 999.9f, 45678.0f}) {
        const float back = unpack_decade_value(pack_decade_value(x));
        // Above the first decade the count is at least 819, so one whole step is at most 1/819, or
        // 1.22e-3, of the value.
        EXPECT_NEAR(back, x, x * 1.3e-3f) << x;  // at least three of four digits held
    }
}

}  // namespace
