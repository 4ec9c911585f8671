// The decimation FIR gives the bits of its first version, which summed in
// double precision through the circular delay line one sample at a time:
// outputs, delay line and position, over calls that carry the line on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "measure/flicker.h"

namespace {

// Each output first takes in `factor` new samples, overwriting the oldest ones, which leaves
// `position` at the oldest sample left. The sum starts there, so coefficients[0] meets the oldest
// sample. The returned position must go into the next call along with the same delay line.
uint16_t reference_fir(const int16_t* source, int16_t* delay, uint16_t position, const int16_t* coefficients,
                       int16_t* output, uint16_t outputs, uint16_t taps, uint16_t factor) {
    if (taps == 0) return 0;
    for (uint16_t o = 0; o < outputs; ++o) {
        for (uint16_t j = 0; j < factor; ++j) {
            delay[position] = *source++;
            position = static_cast<uint16_t>(position + 1 >= taps ? 0 : position + 1);
        }
        double sum = 0.0;
        uint16_t at = position;
        for (uint16_t j = 0; j < taps; ++j) {
            // The product fits 32 bits even for -32768 times -32768, which is 2^30. Summing whole
            // numbers of that size in a double is exact, so the order of the additions cannot
            // change the bits.
            sum += static_cast<double>(static_cast<int32_t>(coefficients[j]) * delay[at]);
            at = static_cast<uint16_t>(at + 1 >= taps ? 0 : at + 1);
        }
        double v = sum * (1.0 / 65536.0);
        // Halves round away from zero, so -0.5 becomes -1, and the clamp that follows is
        // symmetric: -32768 is not an output.
        v = v >= 0.0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
        if (v > 32767.0) v = 32767.0;
        if (v < -32767.0) v = -32767.0;
        output[o] = static_cast<int16_t>(v);
    }
    return position;
}

TEST(FirDecimateBits, SameBitsAsTheCircularDoubleSum) {
    std::mt19937 rng(1226);
    struct Shape { uint16_t taps, factor, outputs; };
    // The first four shapes are two filter pairs, where 640 outputs feed 320 * 2 inputs and 768
    // feed 384 * 2. The shape with factor 0 takes in no samples, so its outputs repeat one sum.
    const Shape shapes[] = {{19, 4, 640}, {70, 2, 320}, {16, 4, 768}, {34, 2, 384}, {5, 4, 3},
                            {3, 2, 1},    {1, 1, 7},    {6, 0, 5},    {9, 8, 17},   {128, 16, 256}};
    for (const Shape& sh : shapes) {
        // With limit 3 a product scales to at most about 1.5, so rounding decides the output. At
        // 32767 three aligned taps can pass the clamp.
        for (int16_t limit : {int16_t{3}, int16_t{1000}, int16_t{32767}}) {
            std::uniform_int_distribution<int> value(-limit, limit);
            std::uniform_int_distribution<int> coefficient(-32700, 32700);
            std::vector<int16_t> c(sh.taps);
            for (int16_t& v : c) v = static_cast<int16_t>(coefficient(rng));
            // A tap beyond the scaled filters' largest, at full scale.
            if (limit == 32767 && sh.taps > 2) c[1] = -32768;
            std::vector<int16_t> delay(sh.taps), want_delay(sh.taps);
            for (int16_t& v : delay) v = static_cast<int16_t>(value(rng));
            want_delay = delay;
            uint16_t position = static_cast<uint16_t>(rng() % sh.taps);
            uint16_t want_position = position;
            // Line and position carry over from call to call, so a wrong wrap in one call also
            // shows in the next.
            for (int call = 0; call < 4; ++call) {
                std::vector<int16_t> source(sh.outputs * sh.factor);
                for (int16_t& v : source) v = static_cast<int16_t>(value(rng));
                std::vector<int16_t> out(sh.outputs), want(sh.outputs);
                position = fir_decimate(source.data(), delay.data(), position, c.data(), out.data(), sh.outputs,
                                        sh.taps, sh.factor);
                want_position = reference_fir(source.data(), want_delay.data(), want_position, c.data(), want.data(),
                                              sh.outputs, sh.taps, sh.factor);
                SCOPED_TRACE(testing::Message() << "taps " << sh.taps << " limit " << limit << " call " << call);
                ASSERT_EQ(position, want_position);
                ASSERT_EQ(delay, want_delay);
                ASSERT_EQ(out, want);
            }
        }
    }
}

}  // namespace
