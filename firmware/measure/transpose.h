#pragma once

// The 8 x 8 transpose of 16-bit values that the board uses to turn eight
// channel runs into frames and the processor program to lay eight
// channels' samples side by side. Inline so that it vectorises inside each
// caller, including the processor program's per-target clones.
#include <cstdint>
#include <cstring>

// Eight runs of eight 16-bit values, `stride` apart, turned into eight rows
// of eight: out[8 j + k] = in[k x stride + j]. The same turns eight frames
// into eight channel runs.
inline __attribute__((always_inline)) void transpose_8x8(const int16_t* in, int stride, int16_t* out) {
    typedef int16_t row8 __attribute__((vector_size(16)));
    row8 r[8];
    for (int k = 0; k < 8; ++k) std::memcpy(&r[k], in + k * stride, sizeof r[k]);
    // Pairs of 16-bit values, then of 32-bit, then of 64-bit.
    const row8 a0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 2, 10, 3, 11);
    const row8 a1 = __builtin_shufflevector(r[0], r[1], 4, 12, 5, 13, 6, 14, 7, 15);
    const row8 a2 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 2, 10, 3, 11);
    const row8 a3 = __builtin_shufflevector(r[2], r[3], 4, 12, 5, 13, 6, 14, 7, 15);
    const row8 a4 = __builtin_shufflevector(r[4], r[5], 0, 8, 1, 9, 2, 10, 3, 11);
    const row8 a5 = __builtin_shufflevector(r[4], r[5], 4, 12, 5, 13, 6, 14, 7, 15);
    const row8 a6 = __builtin_shufflevector(r[6], r[7], 0, 8, 1, 9, 2, 10, 3, 11);
    const row8 a7 = __builtin_shufflevector(r[6], r[7], 4, 12, 5, 13, 6, 14, 7, 15);
    const row8 b0 = __builtin_shufflevector(a0, a2, 0, 1, 8, 9, 2, 3, 10, 11);
    const row8 b1 = __builtin_shufflevector(a0, a2, 4, 5, 12, 13, 6, 7, 14, 15);
    const row8 b2 = __builtin_shufflevector(a1, a3, 0, 1, 8, 9, 2, 3, 10, 11);
    const row8 b3 = __builtin_shufflevector(a1, a3, 4, 5, 12, 13, 6, 7, 14, 15);
    const row8 b4 = __builtin_shufflevector(a4, a6, 0, 1, 8, 9, 2, 3, 10, 11);
    const row8 b5 = __builtin_shufflevector(a4, a6, 4, 5, 12, 13, 6, 7, 14, 15);
    const row8 b6 = __builtin_shufflevector(a5, a7, 0, 1, 8, 9, 2, 3, 10, 11);
    const row8 b7 = __builtin_shufflevector(a5, a7, 4, 5, 12, 13, 6, 7, 14, 15);
    const row8 c[8] = {
        __builtin_shufflevector(b0, b4, 0, 1, 2, 3, 8, 9, 10, 11),
        __builtin_shufflevector(b0, b4, 4, 5, 6, 7, 12, 13, 14, 15),
        __builtin_shufflevector(b1, b5, 0, 1, 2, 3, 8, 9, 10, 11),
        __builtin_shufflevector(b1, b5, 4, 5, 6, 7, 12, 13, 14, 15),
        __builtin_shufflevector(b2, b6, 0, 1, 2, 3, 8, 9, 10, 11),
        __builtin_shufflevector(b2, b6, 4, 5, 6, 7, 12, 13, 14, 15),
        __builtin_shufflevector(b3, b7, 0, 1, 2, 3, 8, 9, 10, 11),
        __builtin_shufflevector(b3, b7, 4, 5, 6, 7, 12, 13, 14, 15),
    };
    for (int j = 0; j < 8; ++j) std::memcpy(out + 8 * j, &c[j], sizeof c[j]);
}
