#pragma once
// Harmonic interval handlers of the host: fetch each harmonic window the
// processor leaves in space 0, accumulate it, fold the windows into
// 3-second values, keep interval statistics over the harmonic journal
// interval, check the 97 harmonic parameters and the user list of spectral
// lines against their limits, publish the newest values, hand the raw
// window to the harmonics screen, and write Harm_200, UserFreq and Journal
// records.

#include <cstdint>

#include "base/key_wait.h"
#include "base/records.h"
#include "measure/harmonic_handover.h"
#include "measure/limits.h"

void clear_harmonic_accumulators();
void latch_harmonic_start(const timestamp_type* stamp);
// 1 when a pending window was serviced.
uint16_t service_harmonic_block();
void fetch_harmonic_block();
void unpack_harmonic_block();
void convert_harmonic_list();
// Once per finished one-second interval; 1 when a harmonic interval closed.
uint16_t service_harmonic_10cycle();
void close_harmonic_interval(uint16_t accumulation_bank, uint16_t interval_bank, float inverse_count);
void close_background_harmonics();
void publish_harmonic_values();
void set_harmonic_request_flag();
// The harmonics screen's wait: a key code, or 0 with *out set to the newest
// window (valid until the next key poll fetches another).
key_code wait_harmonic_block(const harmonic_handover_type** out);
void set_harmonic_limit(const float* definition, uint16_t index);
void set_user_harmonic_limit(const float* definition, uint16_t index);
void set_harmonic_enable(uint16_t word);
void set_harmonic_event_word(uint16_t word);
// A channel's fundamental below 0.1 % of its range (RMS) leaves nothing to
// be in percent of: its distortion and influence ratios are not available.
bool fundamental_below_floor(uint16_t channel, float fundamental_mean_square);
// 1 when the HARM parameter is a ratio to a fundamental that the newest
// 3-second block did not have.
uint16_t harmonic_ratio_unavailable(uint16_t index);

// The module's state, for the screens and for inspection.
struct harmonic_spectrum_accumulator {
    uint16_t window_count;
    float first_sum[8][50];   // entries 2j of the line powers
    float second_sum[8][50];  // entries 2j + 1
};

struct harmonic_statistic {
    float maximum;
    float minimum;
    float sum;
};

struct harmonic_spectrum_aggregate {
    uint16_t count;  // 3-second values
    harmonic_statistic pair[8][2][50];
};

struct harmonic_values_type {
    float value[harm_param_count];  // RMS of the newest 3-second block (signed powers: its mean)
    float max[harm_param_count];    // of 3-second mean squares (signed powers: of means)
    float min[harm_param_count];
    float sum[harm_param_count];
};

struct user_list_accumulator {
    uint16_t window_count;
    float maximum[64];
    float sum[64];
};

struct harmonic_module_state {
    timestamp_type window_start;
    uint16_t window_pending;
    uint16_t block_ready;
    uint16_t screen_state;       // bit 1 fetched, bit 2 3-second service since
    uint16_t request_conversion;
    uint16_t accumulation_bank;
    uint16_t interval_bank;
    uint16_t interval_seconds;
    uint16_t interval_pending;
    uint16_t first_interval_done;
    timestamp_type interval_stamp;
    uint16_t harmonic_enable;
    uint16_t event_word;
    harmonic_handover_type copy;
    harmonic_spectrum_accumulator accumulator[2];
    float sum_sq[2][harm_param_count];  // signed powers: sums of the values
    harmonic_spectrum_aggregate aggregate[2];
    harmonic_values_type values[2];
    uint16_t block_count[2];
    uint16_t windows_without_fundamental[2][8];  // of the 3-second block in each bank
    uint16_t no_fundamental[2][8];               // of the newest 3-second value in each interval bank
    user_list_accumulator user[2];
    hyst_limit_type limits[harm_param_count];
    uint16_t limit_configured[harm_param_count];
    hyst_limit_type user_limits[64];
    uint16_t user_limit_configured[64];
};

extern harmonic_module_state harmonic_state;
