#pragma once
// The half-cycle block that the metering processor's program posts into its
// ring banks every half cycle and the host's half-cycle service reads back.
// The layout is the processor-memory format (little-endian, natural
// alignment happens to give the specified offsets, checked below).

#include <cstddef>
#include <cstdint>

constexpr int hc_row_count = 11;       // VA VB VC VD IA IB IC ID VAB VBC VCA
constexpr int hc_product_count = 14;   // 13 channel-pair products + the derived one
constexpr int dsp_channel_count = 8;   // VA IA VB IB VC IC VD ID
constexpr int hc_max_samples = 128;    // per channel and half cycle (32 at 400 Hz)

// Fields of one block row.
enum hc_row_field : int {
    row_mean = 0,
    row_mean_square = 1,
    row_rms = 2,
    row_sine = 3,
    row_cosine = 4,
    row_peak = 5,
    row_phase = 6,
    row_wave_change = 7,
    row_flags = 8,
};

struct hc_channel_row_type {
    float field[9];  // field 8 holds a 32-bit flag word, see hc_row_flags
};

struct hc_header_type {
    uint16_t count;          // half-cycle count of this block
    uint16_t circuit_type;   // setup word 221
    float gains[8];          // channel gains (curve float 0), processor channel order
    float frequency;         // used for the block's period
    float frequency_copy;
    float interval_frequency;  // used for the interval frequency
};

struct hc_results_type {
    float products[hc_product_count];
    hc_channel_row_type rows[hc_row_count];
};

struct hc_block_type {
    hc_header_type header;
    hc_results_type results;
    int16_t samples[dsp_channel_count * hc_max_samples];
};

static_assert(sizeof(hc_channel_row_type) == 36);
static_assert(sizeof(hc_header_type) == 48);
static_assert(offsetof(hc_header_type, gains) == 4);
static_assert(offsetof(hc_header_type, frequency) == 36);
static_assert(offsetof(hc_header_type, interval_frequency) == 44);
static_assert(sizeof(hc_results_type) == 452);
static_assert(offsetof(hc_block_type, results) == 48);
static_assert(offsetof(hc_block_type, results) + offsetof(hc_results_type, rows) == 104);
static_assert(offsetof(hc_block_type, samples) == 500);
static_assert(sizeof(hc_block_type) == 2548);

constexpr uint32_t hc_block_bytes = 2548;      // metering modes 0 and 2
constexpr uint32_t hc_block_bytes_400 = 1012;  // metering mode 1
constexpr uint32_t hc_block_words = hc_block_bytes / 2;
constexpr uint32_t hc_block_words_400 = hc_block_bytes_400 / 2;
constexpr uint32_t hc_ring_slots = 64;
constexpr uint32_t hc_ring_slots_400 = 120;
constexpr uint32_t hc_samples_word = 250;      // first sample word within a block

// The flag word of row field 8 is stored bit for bit in the float slot.
uint32_t hc_row_flags(const hc_channel_row_type& row);
void set_hc_row_flags(hc_channel_row_type& row, uint32_t flags);

