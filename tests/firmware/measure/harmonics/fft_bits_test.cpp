// The row-column transform gives the same bits as its first, per-element
// floating-point version: every stored real and imaginary part (the
// untransformed tail of a five-row window included), the exponents and the
// overflow traces, over windows from silence to full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "base/console.h"
#include "firmware/measure/harmonics/fft_reference.h"
#include "measure/fft.h"

namespace {

// Holds whatever the console sink receives; the test empties it before each pair of runs, so it
// covers one window's traces.
std::string console;
void capture(const char* data, std::size_t n) { console.append(data, n); }

// A window of the given kind and size in counts; `rng` varies it.
void fill_window(int kind, double amplitude, std::mt19937& rng, int16_t* x) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double phase = 3.0 * unit(rng);
    // Up to 1 % off nominal, so the supply kind has between 11.88 and 12.12 cycles in 3,072
    // samples and seldom closes on a whole cycle.
    const double drift = 1.0 + 0.01 * unit(rng);
    for (int i = 0; i < fft_window_elements; ++i) {
        // A term in 12 t has 256 samples per cycle: 12 whole cycles in six rows, and 10 in the
        // 2,560 samples of five rows.
        const double t = 2.0 * M_PI * i / 3072.0;
        double v = 0.0;
        switch (kind) {
            case 0: v = amplitude * unit(rng); break;                                   // noise
            case 1: v = amplitude * std::sin(12.0 * drift * t + phase); break;          // a supply
            case 2: v = amplitude * (0.8 * std::sin(12.0 * t + phase) + 0.15 * std::sin(60.0 * t) +
                                     0.05 * std::sin(301.0 * t) + 0.02 * unit(rng));
                    break;                                                              // harmonics
            case 3: v = (i % 97 == 0) ? amplitude * unit(rng) : 0.0; break;              // impulses
            case 4: v = std::sin(12.0 * t + phase) >= 0.0 ? amplitude : -amplitude; break;  // square
            default: v = amplitude; break;                                              // DC
        }
        const double r = std::round(v);
        // An amplitude of 40000 clips here to 32767 or -32768; without the limits the conversion
        // of an out-of-range double would be undefined.
        x[i] = static_cast<int16_t>(r > 32767.0 ? 32767.0 : (r < -32768.0 ? -32768.0 : r));
    }
}

TEST(RowColumnFftBits, SameBitsAsThePerElementVersion) {
    set_console_sink(capture);
    std::mt19937 rng(20261226);
    int16_t input[fft_window_elements];
    int16_t imag_start[fft_window_elements];
    for (uint16_t rows : {uint16_t{5}, uint16_t{6}}) {
        for (int kind = 0; kind < 6; ++kind) {
            // The sizes straddle the input shift's steps: a peak of 8191 needs no shift, 8192
            // needs 1 and 16384 needs 2, while a negative peak clipped to -32768 needs 3.
            for (double amplitude : {0.0, 1.0, 3.0, 700.0, 8191.0, 8192.0, 12000.0, 16384.0, 32767.0, 40000.0}) {
                for (int seed = 0; seed < 3; ++seed) {
                    fill_window(kind, amplitude, rng, input);
                    // The imaginary buffer is output only, so it starts with random values: a
                    // version that read it would differ, and so would one that wrote past row 4 in
                    // a five-row run.
                    for (int16_t& v : imag_start) v = static_cast<int16_t>(rng());
                    std::memcpy(fft_real, input, sizeof input);
                    std::memcpy(fft_imag, imag_start, sizeof imag_start);
                    std::memcpy(fft_reference::ref_real, input, sizeof input);
                    std::memcpy(fft_reference::ref_imag, imag_start, sizeof imag_start);
                    console.clear();
                    fft_reference::ref_console.clear();
                    const int16_t e = rc_fft_run(rows);
                    const int16_t want = fft_reference::ref_rc_fft_run(rows);
                    SCOPED_TRACE(testing::Message() << "rows " << rows << " kind " << kind << " amplitude "
                                                    << amplitude << " seed " << seed);
                    // The exponents come before the elements, since a different scaling would show
                    // up as differences all over the buffers.
                    ASSERT_EQ(e, want);
                    ASSERT_EQ(fft_input_exponent(), fft_reference::detail::last_input_exponent);
                    ASSERT_EQ(fft_row_exponent(), fft_reference::detail::last_row_exponent);
                    // Runs over all 3,072 elements for five rows too, where the real tail is
                    // scaled with the window but not transformed.
                    for (int i = 0; i < fft_window_elements; ++i) {
                        ASSERT_EQ(fft_real[i], fft_reference::ref_real[i]) << "real " << i;
                        ASSERT_EQ(fft_imag[i], fft_reference::ref_imag[i]) << "imag " << i;
                    }
                    // Compares the text itself, so wording, number format and order of the traces
                    // must agree as well.
                    ASSERT_EQ(console, fft_reference::ref_console);
                }
            }
        }
    }
    set_console_sink(nullptr);
}

}  // namespace
