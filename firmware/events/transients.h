#pragma once

// The transient characterisation passes over recorded waveforms: the LF
// pass walks each input's consecutive half-cycle waveforms cycle by cycle,
// the HF pass each input's bursts of fast-capture blocks; what they
// recognise becomes a characterisation record (Tr_Char).
#include <cstdint>

#include "base/date_time.h"
#include "base/stored_records.h"

// The LF pass over the half-cycle waveforms from record `first` to `last`;
// answers the characterisation records written (or shown while
// re-analysing).
uint32_t characterise_lf_transients(uint32_t first, uint32_t last);
// The HF pass over the fast-capture waveforms from record `first` to `last`.
uint32_t characterise_hf_transients(uint32_t first, uint32_t last);

// Both passes again over [first, last], showing each record instead of
// storing it, then db_close_block; answers db_close_block's result.
uint16_t reanalyze_transients(uint32_t first, uint32_t last);

// Set only inside reanalyze_transients.
extern uint16_t reanalysing;

constexpr int transient_detector_count = 6;
// Detector slots of the context.
enum transient_detector : int {
    DETECT_DC = 0,
    DETECT_SHAPE = 1,  // e
    DETECT_WAVE = 2,   // w
    DETECT_ZERO = 3,   // z
    DETECT_ARC = 4,    // a
    DETECT_PEAK = 5,   // p
};

// What a pass knows about the input and window it analyses.
struct transient_context {
    int16_t nominal_counts;       // the input's nominal RMS in sample counts
    uint16_t hf_sample_count;     // samples in the HF burst buffer
    float scale;                  // input units per count
    float analysis_period;        // us per analysed sample
    float lf_period;              // us per LF sample, for phase angles
    float phase_reference;        // degrees at time 0 of the window
    timestamp_type stamp;         // the next record's time stamp
    float time_offset;            // us added to the record's times at its close
    uint32_t related_record;
    uint32_t records_written;
    uint16_t input;
    uint16_t detector_flags[transient_detector_count];
    uint16_t detector_positions[transient_detector_count];
};

// The record under construction.
extern trans_char_type characterised_record;

// Finishes the record when `close` is non-zero (adds the time offset, traces,
// stores it, or shows it while re-analysing); in every case then clears it
// and starts the next one from the context.
void write_char_record(trans_char_type& record, uint16_t close, transient_context& context);
// Phase angle of time t (us from the window) and the us per degree.
void set_phase_angle(float t, trans_char_type& record, const transient_context& context);

// One 256-sample window of the LF pass: the DC test and the five detectors.
void analyse_cycle_window(const int16_t* window, const int16_t* reference, const int16_t* previous,
                          transient_context& context);

// Nominal counts of an input at a scale: 0 unless the scale is a finite
// positive number, at most 32,767.
int16_t nominal_counts_of(uint16_t input, float scale);

// Trace timing: nested begin and end with elapsed whole seconds.
void timing_reset();
void timing_begin();
uint16_t timing_end();
void timing_end_report(const char* label);
