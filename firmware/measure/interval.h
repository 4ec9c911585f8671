#pragma once
// One-second interval metering: the cycle accumulators that the half-cycle
// service fills, and the interval values the background step makes of them.

#include <cstdint>

#include "base/records.h"
#include "measure/hc_block.h"

struct channel_accumulator_type {
    hc_channel_row_type last;
    hc_channel_row_type max;
    hc_channel_row_type min;
    hc_channel_row_type sum;
};

struct cycle_accumulator_type {
    timestamp_type stamp;
    float freq_sum;
    float freq_max;
    float freq_min;
    uint16_t freq_flags;   // 0x01 disturbed cycle, 0x02 swing over limit
    uint16_t cycles;
    channel_accumulator_type channels[hc_row_count];
    float pair_sums[hc_product_count];
    hc_header_type header;
};

struct interval_row_set_type {
    hc_channel_row_type last;
    hc_channel_row_type max;
    hc_channel_row_type min;
    hc_channel_row_type avg;   // field 0: the interval's average mean (DC)
};

struct interval_result_type {
    timestamp_type stamp;
    uint16_t freq_flags;
    float inv_cycles;
    float freq_avg;
    float freq_max;
    float freq_min;
    float rms[hc_row_count];
    float residual_abc;
    float residual_abcd;
    interval_row_set_type rows[hc_row_count];
    float fund_mag[hc_row_count];
    float fund_angle[hc_row_count];
    float va[4];
    float fund_va[4];
    float watts[4];
    float fund_var[4];
    float fund_watts[4];
    float dpf[4];
    float pf[4];
    float phase_angle[4];
};

// Finished intervals wait in a short queue, so a burst of seconds closed
// without a background step in between is processed in order, not merged.
constexpr int interval_queue_size = 3;

struct interval_control_type {
    cycle_accumulator_type accumulators[interval_queue_size + 1];
    uint16_t current;                       // index of the accumulator being filled
    uint16_t queue[interval_queue_size];    // finished accumulators, oldest first
    uint16_t queued;
    uint16_t counted_blocks;
    float pending_frequency;
    uint16_t pending_frequency_set;
    uint16_t interval_state;                // 0 idle, 1 ready, 2 busy
    uint16_t std_journal_primed;
    uint32_t last_second;
};

// Validity bits of the interval frequency.
enum frequency_validity_bits : uint16_t {
    freq_disturbed = 0x01,
    freq_swing = 0x02,
    freq_avg_zero = 0x08,
    freq_max_zero = 0x10,
    freq_min_zero = 0x20,
    freq_extreme_band = 0x40,
    freq_spread = 0x80,
    freq_avg_band = 0x100,
};

extern interval_control_type interval_control;
extern interval_result_type interval_result;
extern float confirmed_frequency;
// The validity bits of the last interval processed.
extern uint16_t interval_frequency_bits;

void init_interval_accumulators();
void clear_cycle_accumulator(cycle_accumulator_type* accumulator);
void accumulate_cycle_values(const hc_results_type* results, const hc_header_type* header,
                             uint16_t trigger_flags, const timestamp_type* stamp);
void accumulate_cycle_frequency(float frequency, uint16_t valid);
uint16_t process_interval_end();

void interval_channel_rms(const cycle_accumulator_type* acc, interval_result_type* result);
void interval_angles(const cycle_accumulator_type* acc, interval_result_type* result);
void interval_residual_currents(const cycle_accumulator_type* acc, interval_result_type* result);
void interval_frequency(const cycle_accumulator_type* acc, interval_result_type* result);

void phasor_polar(float x, float y, float offset, int snap_set, float* magnitude, float* angle);
float power_factor_sign(float sine, float cosine, float value);
