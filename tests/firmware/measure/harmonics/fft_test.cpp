// The processor's row-column transform against a direct DFT of the same
// window. The transform leaves out the last radix-2 stage, so stored bin m
// (m < 128 R) is (Y[m] + Y[m + N/2]) / 4 / 2^e with Y the full DFT of the
// N = 512 R input samples: the column DFT halves, the missing stage halves
// again and folds the upper half of each row onto the lower.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "measure/fft.h"

namespace {

using cplx = std::complex<double>;

std::vector<cplx> naive_dft(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<cplx> y(n);
    for (size_t m = 0; m < n; ++m) {
        cplx acc = 0;
        for (size_t j = 0; j < n; ++j) {
            const double a = -2.0 * M_PI * static_cast<double>((j * m) % n) / static_cast<double>(n);
            acc += x[j] * cplx(std::cos(a), std::sin(a));
        }
        y[m] = acc;
    }
    return y;
}

void load_window(const std::vector<double>& x) {
    std::memset(fft_real, 0, sizeof fft_real);
    std::memset(fft_imag, 0, sizeof fft_imag);
    for (size_t i = 0; i < x.size(); ++i) fft_real[i] = static_cast<int16_t>(x[i]);
}

struct bins {
    std::vector<int16_t> re, im;
    int exponent;
};

bins transform(uint16_t rows) {
    bins b{std::vector<int16_t>(768, 0), std::vector<int16_t>(768, 0), 0};
    b.exponent = rc_fft_run(rows);
    fft_copy_bins(b.re.data(), b.im.data(), rows);
    return b;
}

double magnitude(const bins& b, int k) { return std::hypot(b.re[k], b.im[k]); }

// A window of several whole and fractional tones and a DC offset, in counts.
std::vector<double> test_window(int rows, double amplitude) {
    const int n = 512 * rows;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * i / n;
        double v = 0.3 * amplitude * std::sin(rows * 2 * t + 0.4) + 0.1 * amplitude * std::cos(rows * 2 * 5 * t) +
                   0.05 * amplitude * std::sin(37.5 * t + 1.0) + 0.02 * amplitude * std::sin(301 * t) + 150.0;
        x[i] = std::round(v);
    }
    return x;
}

}  // namespace

TEST(RowColumnFft, MatchesDirectDftWithinFixedPointRounding) {
    for (uint16_t rows : {uint16_t{5}, uint16_t{6}}) {
        for (double amplitude : {3000.0, 20000.0}) {
            SCOPED_TRACE(testing::Message() << "R=" << rows << " amplitude " << amplitude);
            const std::vector<double> x = test_window(rows, amplitude);
            load_window(x);
            const bins b = transform(rows);
            const std::vector<cplx> y = naive_dft(x);
            const int n = 512 * rows;
            const double unit = std::ldexp(1.0, b.exponent);
            double largest = 0.0;
            for (int m = 0; m < 128 * rows; ++m) largest = std::max(largest, std::abs(y[m]) / 4.0 / unit);
            // Sixteen-bit rounding at the input, after the columns and after
            // each of the eight stages: a few counts against bins of some
            // thousands of counts.
            const double tolerance = 0.002 * largest + 4.0;
            double worst = 0.0;
            for (int m = 0; m < 128 * rows; ++m) {
                const cplx expected = (y[m] + y[m + n / 2]) / 4.0 / unit;
                worst = std::max(worst, std::abs(cplx(b.re[m], b.im[m]) - expected));
            }
            EXPECT_LT(worst, tolerance) << "largest bin " << largest;
            EXPECT_GT(largest, 1000.0);
        }
    }
}

TEST(RowColumnFft, WholeCycleSineShowsInOneBin) {
    // Twelve cycles of 60 Hz in a 60 Hz window: bin 12, with a quarter of
    // the full DFT magnitude (N A / 2 / 4 = 384 A before the exponent).
    const double amplitude = 10000.0;
    std::vector<double> x(3072);
    for (int i = 0; i < 3072; ++i) x[i] = std::round(amplitude * std::sin(2.0 * M_PI * 12.0 * i / 3072.0));
    load_window(x);
    const bins b = transform(6);
    const double bin12 = magnitude(b, 12) * std::ldexp(1.0, b.exponent);
    EXPECT_NEAR(bin12, 384.0 * amplitude, 0.003 * 384.0 * amplitude);
    EXPECT_LE(magnitude(b, 11), 2.0);
    EXPECT_LE(magnitude(b, 13), 2.0);
    for (int k = 0; k < 768; ++k) {
        if (k == 12) continue;
        EXPECT_LE(magnitude(b, k), 2.0) << "bin " << k;
    }
}

TEST(RowColumnFft, ZeroWindow) {
    for (uint16_t rows : {uint16_t{5}, uint16_t{6}}) {
        load_window(std::vector<double>(3072, 0.0));
        const bins b = transform(rows);
        EXPECT_EQ(b.exponent, 0);
        for (int k = 0; k < 768; ++k) {
            EXPECT_EQ(b.re[k], 0);
            EXPECT_EQ(b.im[k], 0);
        }
    }
}

TEST(RowColumnFft, InputShiftFollowsLargestSample) {
    struct case_t {
        int16_t peak;  // the window's largest sample
        int shift;     // input shift it causes
    } cases[] = {{-32768, 3}, {8192, 1}, {16383, 1}, {8191, 0}, {-8192, 1}, {16384, 2}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak);
        std::vector<double> x(2560, 0.0);
        x[0] = c.peak;
        x[1] = -c.peak / 2;
        load_window(x);
        transform(5);
        EXPECT_EQ(fft_input_exponent(), c.shift);
    }
    // All samples at -32768: each becomes -4096.
    load_window(std::vector<double>(3072, -32768.0));
    const bins b = transform(6);
    EXPECT_EQ(fft_input_exponent(), 3);
    EXPECT_NEAR(magnitude(b, 0) * std::ldexp(1.0, b.exponent), 32768.0 * 3072 / 4, 32768.0 * 3072 / 4 * 0.002);
}

TEST(RowColumnFft, UntransformedTailStillSetsTheExponent) {
    // R = 5 transforms elements 0..2,559; a large value beyond them is not
    // transformed but still scales the whole window down.
    std::vector<double> x(2560);
    for (int i = 0; i < 2560; ++i) x[i] = std::round(4000.0 * std::sin(2.0 * M_PI * 10.0 * i / 2560.0));
    load_window(x);
    const bins plain = transform(5);
    load_window(x);
    fft_real[3000] = -32768;
    const bins shifted = transform(5);
    EXPECT_EQ(fft_input_exponent(), 3);
    const double a = magnitude(plain, 10) * std::ldexp(1.0, plain.exponent);
    const double b = magnitude(shifted, 10) * std::ldexp(1.0, shifted.exponent);
    EXPECT_NEAR(b, a, 0.002 * a);
    EXPECT_LE(magnitude(shifted, 9), 2.0);
}

TEST(RowColumnFft, CopyBinsInterleavesRows) {
    for (int i = 0; i < 3072; ++i) {
        fft_real[i] = static_cast<int16_t>(i);
        fft_imag[i] = static_cast<int16_t>(-i);
    }
    std::vector<int16_t> re(768, 7), im(768, 7);
    fft_copy_bins(re.data(), im.data(), 6);
    for (int r = 0; r < 6; ++r)
        for (int k = 0; k < 128; ++k) {
            EXPECT_EQ(re[k * 6 + r], 512 * r + k);
            EXPECT_EQ(im[k * 6 + r], -(512 * r + k));
        }
}

TEST(RowColumnFft, SpectrumPercentOfFundamental) {
    std::vector<int16_t> re(768, 0), im(768, 0);
    re[12] = 3000;
    im[12] = 4000;    // 5000
    re[36] = 250;     // 5 %
    im[100] = 0;
    re[200] = 0;
    im[200] = 0;
    float out[600];
    harmonic_spectrum_percent(re.data(), im.data(), 6, out);
    EXPECT_FLOAT_EQ(out[12], 100.0f);
    EXPECT_FLOAT_EQ(out[36], 5.0f);
    EXPECT_EQ(out[37], 0.0f);
    std::vector<int16_t> zero(768, 0);
    zero[36] = 1;
    harmonic_spectrum_percent(zero.data(), zero.data(), 5, out);  // bin 10 is 0: factor 1
    EXPECT_NEAR(out[36], 141.42f, 0.01f);
}
