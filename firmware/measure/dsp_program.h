#pragma once
// The metering processor's program: reset and the half-cycle handler that
// turns each half cycle of samples into the half-cycle block, and the state
// its other routines (frequency tracking, fast link, windows) share. It
// reaches the host only through the processor memory spaces.

#include <cstdint>

#include "measure/dsp_memory.h"
#include "measure/dsp_setup.h"
#include "measure/hc_block.h"

struct half_sums_type {
    float sum;
    float sum_squares;
    float sine_sum;
    float cosine_sum;
    float peak;
    float change_energy;
    uint32_t flags;
};

struct dsp_processor_state {
    uint16_t count;                  // half-cycle count, wraps at 65,536
    // counter words, cleared by the reset
    uint16_t window_start;
    uint16_t window_pending;
    uint16_t started;
    uint16_t resync_countdown;
    uint16_t flicker_block_count;

    uint16_t samples_per_half;       // 128, or 32 in metering mode 1
    dsp_setup_type setup;            // the processor's copy of the setup block
    dsp_status_type status;          // the processor's own status record
    uint16_t arith_check_word;       // spare word after the status record

    half_sums_type current_half[hc_row_count];
    half_sums_type previous_half[hc_row_count];
    half_sums_type cycle[hc_row_count];
    float lin_factor[dsp_channel_count];
    float total_gain[dsp_channel_count];
    float pair_coefficients[3][3];
    hc_block_type block;             // the block image being built
};

extern dsp_processor_state dsp_state;

void dsp_init();
void dsp_half_cycle();
int16_t next_fast_capture_slot();
// The processor's half-cycle count, its copy of the setup block and its
// samples per half cycle, as the simulated board reads them.
uint16_t dsp_hc_count();
const uint16_t* dsp_setup_copy();
uint16_t dsp_samples_per_half_cycle();
void reset_fast_slots();
void offer_fast_capture();

// Sample helpers over n samples.
float sample_sum(const int16_t* x, int n);
float sample_sum_squares(const int16_t* x, int n);
uint16_t sample_peak(const int16_t* x, int n);
float sample_dot_product(const int16_t* a, const int16_t* b, int n);
void sample_difference(const int16_t* a, const int16_t* b, int16_t* out, int n);
float sample_dft_bin(const int16_t* x, int n, int table_start, int step);
// Entry i of the 320-entry cosine table: round(32767 cos(2 pi i / 256)).
int16_t dsp_cosine_entry(int i);

float dsp_linearise_gain(int channel, float rms_counts);
void dsp_pair_coefficients();
float combine_mean_squares(float x, float y, float z, const float* coefficients);
uint16_t deviation_run_scan(const int16_t* x, const int16_t* r, int n, uint16_t run_length,
                            uint16_t limit);
void dsp_arith_check(float a, float b, int n);
