#pragma once
// Power-frequency intervals and mains signalling: while monitoring,
// 10-second frequency values are counted against the EN 50160 ranges and,
// in the EN50160 PQ mode, harmonic windows whose signalling voltage stays
// within its limit; the five counts go into a COMPL journal record at each
// frequency interval.

#include <cstdint>

#include "base/records.h"

constexpr uint16_t kSignallingBins = 5;
constexpr uint16_t kSpectrumBins = 768;

struct frequency_interval_state {
    timestamp_type stamp;
    float sum;
    uint16_t count;
    uint16_t range1;
    uint16_t range2;
    uint16_t trigger_flags;
};

struct signalling_counts {
    uint16_t in_range;
    uint16_t measured;
    uint16_t trigger_flags;
};

void reset_frequency_state(uint16_t island, uint16_t interval_seconds, float nominal_frequency);
// The spectrum bin of a frequency in Hz in the working setup's harmonic
// window: 5 Hz apart in the 200 ms windows of 50, 60 and 400 Hz systems; in
// the 16 2/3 and 20 Hz mode the ten cycles last longer and the bins are
// closer. A frequency beyond the spectrum gives kSpectrumBins or more.
uint32_t spectrum_line_bin(uint32_t frequency);
void setup_signalling_bins(const uint32_t* frequencies);
uint16_t accumulate_frequency(float frequency, const timestamp_type* stamp);
// One signalling window from the newest spectra of the voltage channels.
void check_signalling_voltage();
// The same from given spectra: re[p] and im[p] hold the bins of phase p.
void check_signalling_spectra(const int16_t* const re[3], const int16_t* const im[3]);
void close_frequency_interval();
void set_frequency_event_word(uint16_t word);

// Read access for tests.
const frequency_interval_state* frequency_state(uint16_t bank);
const signalling_counts* signalling_state(uint16_t bank);
uint16_t current_frequency_bank();
uint16_t signalling_bin_count();
const uint16_t* signalling_bin_list();
