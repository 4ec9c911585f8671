// The processor's half-cycle sums give the bits of the one-sum loops they
// were first written with: sum, sum of squares, peak, the two DFT sums and
// the change energy of every channel, the line-to-line sums and the power
// products, on random samples up to full scale, with polarity flips from one
// cycle to the next, in the 60 Hz and the 400 Hz mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>

#include "engine_fixture.h"
#include "measure/dsp_program.h"

namespace {

using engine_test::engine;

const uint8_t power_pairs[13][2] = {
    {0, 1}, {2, 3}, {4, 5}, {6, 7}, {2, 1}, {4, 3}, {0, 5}, {1, 3}, {3, 5}, {5, 1}, {1, 7}, {3, 7}, {5, 7},
};
const uint8_t line_pairs[3][2] = {{0, 2}, {2, 4}, {4, 0}};

// The change energy as a one-sum loop forms it: the difference squared in
// 64 bits (a full-scale flip squares past 2^31), as a float, added in
// sample order.
float reference_energy(const int16_t* x, const int16_t* r, int n) {
    float energy = 0.0f;
    for (int i = 0; i < n; ++i) {
        const int64_t d = static_cast<int64_t>(r[i]) - static_cast<int64_t>(x[i]);
        energy += static_cast<float>(d * d);
    }
    return energy;
}

void check_mode(uint16_t mode) {
    SCOPED_TRACE(mode);
    engine e;
    engine::default_setup(3, mode == 1 ? 400.0f : 60.0f, mode);
    e.start();
    for (int i = 0; i < 60; ++i) e.cycle();  // until the processor runs in the mode set
    ASSERT_EQ(dsp_state.samples_per_half, mode == 1 ? 32 : 128);
    std::mt19937 rng(mode + 7);
    const int frames = mode == 1 ? 32 : 256;
    const int n = mode == 1 ? 32 : 128;
    for (int cycle = 0; cycle < 12; ++cycle) {
        // Even cycles random at a growing scale, odd ones the last flipped.
        const int limit = cycle < 4 ? 100 : (cycle < 8 ? 8000 : 32767);
        std::uniform_int_distribution<int> value(-limit, limit);
        for (int i = 0; i < frames * 8; ++i)
            sample_block[i] = static_cast<int16_t>(cycle % 2 ? -sample_block[i] : value(rng));
        if (cycle == 11) sample_block[0] = -32767;
        const uint16_t ready = 1;
        dsp_write_words(&ready, kDspDataReadyWord, 0, sizeof ready);
        for (int half = 0; half < (mode == 1 ? 1 : 2); ++half) {
            const uint16_t count = dsp_state.count;
            dsp_half_cycle();
            const int h = count & 1;
            const int sine_start = mode == 1 ? 64 : 64 + 128 * h;
            const int cosine_start = mode == 1 ? 0 : 128 * h;
            const int step = mode == 1 ? 8 : 1;
            const hc_ring_place_type ref = hc_ring_place(static_cast<uint16_t>(count - (mode == 1 ? 1 : 2)), mode);
            SCOPED_TRACE(testing::Message() << "mode " << mode << " cycle " << cycle << " half " << half);
            for (int k = 0; k < 8; ++k) {
                const int16_t* x = &dsp_state.block.samples[k * n];
                int16_t r[128];
                dsp_read_words(r, static_cast<uint32_t>(ref.word + hc_samples_word + n * k), ref.space,
                               static_cast<uint32_t>(2 * n));
                const half_sums_type& s = dsp_state.current_half[k];
                EXPECT_EQ(s.sum, sample_sum(x, n)) << k;
                EXPECT_EQ(s.sum_squares, sample_sum_squares(x, n)) << k;
                EXPECT_EQ(s.peak, static_cast<float>(sample_peak(x, n))) << k;
                EXPECT_EQ(s.sine_sum, -sample_dft_bin(x, n, sine_start, step) * (1.0f / 32768.0f)) << k;
                EXPECT_EQ(s.cosine_sum, sample_dft_bin(x, n, cosine_start, step) * (1.0f / 32768.0f)) << k;
                EXPECT_EQ(s.change_energy, reference_energy(x, r, n)) << k;
            }
            for (int p = 0; p < 3; ++p)
                EXPECT_EQ(dsp_state.current_half[8 + p].sum_squares,
                          sample_dot_product(&dsp_state.block.samples[line_pairs[p][0] * n],
                                             &dsp_state.block.samples[line_pairs[p][1] * n], n))
                    << p;
            for (int i = 0; i < 13; ++i) {
                const int a = power_pairs[i][0];
                const int b = power_pairs[i][1];
                const float want = sample_dot_product(&dsp_state.block.samples[a * n], &dsp_state.block.samples[b * n], n) *
                                   dsp_state.lin_factor[a] * dsp_state.lin_factor[b];
                EXPECT_EQ(dsp_state.block.results.products[i], want) << i;
            }
        }
    }
}

TEST(HalfCycleSumsBits, SameBitsAsTheOneSumLoops) {
    check_mode(0);
    check_mode(1);
}

// Sum and peak of windows of any length, up to those whose running sum
// leaves the range a float holds exactly.
TEST(HalfCycleSumsBits, SumAndPeakAsTheOneByOneLoops) {
    std::mt19937 rng(99);
    static int16_t x[3072];
    for (int n : {0, 1, 7, 8, 31, 128, 2560, 3072}) {
        for (int kind = 0; kind < 4; ++kind) {
            for (int i = 0; i < n; ++i) {
                const int r = static_cast<int>(rng() % 65536) - 32768;
                x[i] = static_cast<int16_t>(kind == 0 ? r / 64 : kind == 1 ? r : kind == 2 ? (r < 0 ? -r - 1 : r) : -32768);
            }
            float want = 0.0f;
            int32_t peak = 0;
            for (int i = 0; i < n; ++i) {
                want += static_cast<float>(static_cast<int32_t>(x[i]));
                peak = std::max(peak, std::abs(static_cast<int32_t>(x[i])));
            }
            EXPECT_EQ(sample_sum(x, n), want) << n << " " << kind;
            EXPECT_EQ(sample_peak(x, n), static_cast<uint16_t>(peak)) << n << " " << kind;
        }
    }
}

}  // namespace
