/*
 * Checks how host and processor address and copy the words of the simulated memory spaces: ring
 * slots, clipped copies, chunked transfers, channel order and link flags. Most tests plant
 * recognisable words in the global dsp_memory, call one access function and look for them on the
 * other side. The metering mode and the samples per half cycle are globals too and decide slot
 * size and chunk size, so a test sets them before the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/records.h"
#include "measure/dsp_memory.h"

namespace {

// The running count is reduced modulo the ring size, and the first half of the slots lies in space
// 1, the second in space 2. Modes 0 and 2 use 64 slots of 1274 words: 65535 % 64 = 63, which is
// slot 31 of space 2, word 39494. Mode 1 uses 120 slots of 506 words: 65535 % 120 = 15, word 7590
// of space 1.
TEST(DspRing, SlotPlacementInBothMeteringModes) {
    struct Case { uint16_t mode; uint16_t count; uint16_t slot; uint16_t space; uint16_t word; };
    const Case cases[] = {
        {0, 31, 31, 1, 39494}, {0, 32, 32, 2, 0}, {0, 64, 0, 1, 0}, {0, 65535, 63, 2, 31 * 1274},
        {2, 33, 33, 2, 1274},
        {1, 59, 59, 1, 29854}, {1, 60, 60, 2, 0}, {1, 65535, 15, 1, 15 * 506}, {1, 0, 0, 1, 0},
        {1, 119, 119, 2, 59 * 506},
    };
    for (const Case& c : cases) {
        const hc_ring_place_type p = hc_ring_place(c.count, c.mode);
        EXPECT_EQ(p.slot, c.slot) << c.mode << "/" << c.count;
        EXPECT_EQ(p.space, c.space) << c.mode << "/" << c.count;
        EXPECT_EQ(p.word, c.word) << c.mode << "/" << c.count;
    }
    // Each bank is exactly full with 64 slots.
    EXPECT_EQ(32u * kHcBlockWords, kDspBankWords);
    // The shorter blocks need only 60 * 506 = 30360 words, so the bank is not filled in this mode.
    EXPECT_LE(60u * kHcBlockWords400, kDspBankWords);
}

TEST(DspWords, CopiesWholeWordsAndClipsToTheSpace) {
    std::memset(&dsp_memory, 0, sizeof dsp_memory);
    const uint16_t src[4] = {1, 2, 3, 4};
    // Here copied is the number of whole words that must arrive. In the third case 8 bytes ask for
    // four words, but only one is left in the space.
    struct Case { uint32_t word; uint16_t space; uint32_t bytes; uint32_t copied; };
    const Case cases[] = {
        {100, 0, 0, 0},                    // nothing
        {100, 0, 5, 2},                    // odd count: whole words only
        {kDspSpace0Words - 1, 0, 8, 1},    // clipped at the end of the space
        {kDspSpace0Words, 0, 8, 0},        // past the end
        {kDspSpace3Words - 2, 3, 8, 2},
        {10, 4, 8, 0},                     // no such space
        {0x10000 + 5, 1, 8, 4},            // only the low 16 bits of the word count
    };
    for (const Case& c : cases) {
        std::memset(&dsp_memory, 0, sizeof dsp_memory);
        dsp_write_words(src, c.word, c.space, c.bytes);
        // The 9s are markers: a word that the read must not touch keeps its 9, since no source
        // word has that value.
        uint16_t back[4] = {9, 9, 9, 9};
        dsp_read_words(back, c.word, c.space, c.bytes);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(back[i], i < c.copied ? src[i] : 9) << c.word << " " << i;
        if (c.space < 4) {
            // Counting nonzero words over the whole space catches a write that lands elsewhere,
            // for instance one that wraps to the start. It works because the space was cleared and
            // every source word is nonzero.
            uint32_t nonzero = 0;
            for (uint32_t i = 0; i < dsp_space_words(c.space); ++i) nonzero += dsp_space(c.space)[i] != 0;
            EXPECT_EQ(nonzero, c.copied);
        }
    }
}

// A block starts with 250 words ahead of the samples, then holds 128 per channel: channel 7 begins
// at 250 + 7 * 128 = 1146. Count 96 wraps to slot 32, the first block of space 2.
TEST(DspWords, ReadHcChannelSamplesReadsTheChannelOfTheSlot) {
    std::memset(&dsp_memory, 0, sizeof dsp_memory);
    dsp_memory.space1[1146] = 77;     // slot 0, channel 7
    dsp_memory.space2[250] = 55;      // slot 32, channel 0
    run_state.samples_per_half_cycle = 128;
    int16_t buffer[128] = {};
    read_hc_channel_samples(0, 7, buffer);
    EXPECT_EQ(buffer[0], 77);
    read_hc_channel_samples(96, 0, buffer);
    EXPECT_EQ(buffer[0], 55);
    // The 400 Hz ring: 32 samples, then zeros up to 128.
    run_state.samples_per_half_cycle = 32;
    // Filled with 9 so that the zeros expected after sample 31 must have been written by the call.
    for (int i = 0; i < 128; ++i) buffer[i] = 9;
    dsp_memory.space2[506 + 250 + 32 * 3 + 31] = 44;  // slot 61, channel 3, last sample
    read_hc_channel_samples_400(61, 3, buffer);
    EXPECT_EQ(buffer[31], 44);
    EXPECT_EQ(buffer[32], 0);
    EXPECT_EQ(buffer[127], 0);
}

// The pattern i * 7 differs from word to word, so a piece that is repeated, skipped or misplaced
// at a chunk boundary shows up. Both chunk sizes must deliver identical data.
TEST(DspChunked, ReadsInChunksOfTheMeteringMode) {
    std::vector<uint16_t> want(kDspHarmonicWords);
    for (uint32_t i = 0; i < want.size(); ++i) dsp_memory.space0[kDspHarmonicWord + i] = static_cast<uint16_t>(i * 7);
    for (uint16_t mode : {0, 1}) {
        host_dsp_status.metering_mode = mode;
        std::vector<uint16_t> got(kDspHarmonicWords, 0);
        dsp_read_chunked(got.data(), kDspHarmonicWord, 0, kDspHarmonicWords * 2);
        for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<uint16_t>(i * 7)) << mode;
    }
    host_dsp_status.metering_mode = 0;
}

// The step count is the byte count divided by the chunk size, rounded up. In mode 0 a chunk is
// 8192 bytes, so 8193 bytes need two steps and 28580 need four; mode 1 uses smaller chunks and
// needs seven.
TEST(DspChunked, ChunkCounts) {
    struct Case { uint16_t mode; uint32_t bytes; uint16_t steps; };
    const Case cases[] = {
        {0, 28580, 4}, {1, 28580, 7}, {0, 1566, 1}, {1, 1566, 1}, {0, 8192, 1}, {0, 8193, 2},
    };
    static uint16_t buffer[kDspHarmonicWords];
    for (const Case& c : cases) {
        host_dsp_status.metering_mode = c.mode;
        dsp_read_chunked(buffer, kDspHarmonicWord, 0, c.bytes);
        EXPECT_EQ(dsp_last_read_steps(), c.steps) << c.mode << "/" << c.bytes;
    }
    // The mode is global and would otherwise carry over into later tests.
    host_dsp_status.metering_mode = 0;
}

TEST(DspChunked, WriteIsOneStep) {
    const uint16_t block[258] = {1, 2, 3};
    dsp_write_chunked(block, kDspSetupWord, 0, sizeof block);
    EXPECT_EQ(dsp_memory.space0[kDspSetupWord + 2], 3);
}

// The delta order differs from the wye order only at positions 0, 2 and 4, where channels 8, 9 and
// 10 replace 0, 1 and 2. The currents and the last pair keep their places.
TEST(DspChannelOrder, TablesForWyeAndDelta) {
    EXPECT_EQ(channel_order(2, 0), 8);
    EXPECT_EQ(channel_order(2, 6), 3);
    EXPECT_EQ(channel_order(3, 1), 4);
    const uint16_t wye[8] = {0, 4, 1, 5, 2, 6, 3, 7};
    const uint16_t delta[8] = {8, 4, 9, 5, 10, 6, 3, 7};
    for (uint16_t k = 0; k < 8; ++k) {
        EXPECT_EQ(channel_order(0, k), wye[k]);
        EXPECT_EQ(channel_order(2, k), delta[k]);
    }
}

// The link counts as good only while ok is set and overflow is clear; an overflow overrides ok.
TEST(DspAcquisition, SwitchAndFastLink) {
    acq_service_on();
    EXPECT_EQ(acquisition_on, 1);
    acq_service_off();
    EXPECT_EQ(acquisition_on, 0);
    host_fast_status = {};
    host_fast_status.ok = 1;
    EXPECT_EQ(fast_link_ok(), 1);
    host_fast_status.overflow = 1;
    EXPECT_EQ(fast_link_ok(), 0);
}

// These calls take a pointer into a space instead of a word index, so the limit comes from the
// pointer's position. Starting two words before the end, only 5 and 6 fit; 7 and 8 must not spill
// into space 2.
TEST(DspProcessorSide, FetchAndPostStayInsideTheSpace) {
    std::memset(&dsp_memory, 0, sizeof dsp_memory);
    const uint16_t src[4] = {5, 6, 7, 8};
    dsp_post_words(src, dsp_memory.space1 + kDspBankWords - 2, 1, sizeof src);
    EXPECT_EQ(dsp_memory.space1[kDspBankWords - 1], 6);
    EXPECT_EQ(dsp_memory.space2[0], 0);
    uint16_t out[4] = {};
    dsp_fetch_words(dsp_memory.space1 + kDspBankWords - 2, out, 1, sizeof out);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(out[2], 0);
    uint16_t outside[4] = {};
    dsp_post_words(src, outside, 0, sizeof src);  // not a space: nothing
    EXPECT_EQ(outside[0], 0);
}

}  // namespace
