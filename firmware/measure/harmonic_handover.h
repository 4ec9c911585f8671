#pragma once
// One harmonic window's results as the metering processor leaves them in
// mailbox space 0 from word 1061 (little-endian, no gaps), and as the host
// reads them back in one piece.

#include <cstddef>
#include <cstdint>

constexpr int harmonic_bins = 768;        // 5 Hz apart at 50, 60 and 400 Hz
constexpr int harmonic_line_powers = 104; // DC, then harmonic / band pairs
constexpr int harmonic_summary_entries = 16;
constexpr int harmonic_window_rows = 11;  // VA VB VC VD IA IB IC ID VAB VBC VCA

// Spectrum of one processor channel.
struct harmonic_channel_block_type {
    int16_t re[harmonic_bins];
    int16_t im[harmonic_bins];
    // Mean squares: [0] DC squared, [2j] harmonic j, [2j + 1] the band above it.
    float line_power[harmonic_line_powers];
    float bin_scale;  // RMS of bin k = magnitude(re[k], im[k]) x bin_scale
};

// Channel summary entries.
enum harmonic_summary_entry : int {
    summary_thd = 0,          // percent of the fundamental
    summary_tid = 1,
    summary_harmonic_rss = 2,
    summary_interharmonic_rss = 3,
    summary_dc = 4,
    summary_rms = 5,
    summary_peak = 6,
    summary_crest = 7,
    summary_k_factor = 9,
    summary_derating = 10,
    summary_tif_total = 11,
    summary_tif_fundamental = 12,
    summary_tif_product = 13,
    summary_unsigned_power = 14,
    summary_signed_power = 15,
};

struct harmonic_summary_type {
    float entry[harmonic_summary_entries];
};

// The window RMS of one block row and its deviation from the nominal.
struct window_record {
    float rms;
    float under_percent;
    float over_percent;
};

struct harmonic_handover_type {
    harmonic_channel_block_type channel[8];   // VA IA VB IB VC IC VD ID
    harmonic_summary_type summary[8];
    window_record window[harmonic_window_rows];
};

static_assert(sizeof(harmonic_channel_block_type) == 3492);
static_assert(offsetof(harmonic_channel_block_type, im) == 1536);
static_assert(offsetof(harmonic_channel_block_type, line_power) == 3072);
static_assert(offsetof(harmonic_channel_block_type, bin_scale) == 3488);
static_assert(sizeof(harmonic_summary_type) == 64);
static_assert(sizeof(window_record) == 12);
static_assert(offsetof(harmonic_handover_type, summary) == 27936);
static_assert(offsetof(harmonic_handover_type, window) == 28448);
static_assert(sizeof(harmonic_handover_type) == 28580);
