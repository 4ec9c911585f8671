#pragma once

// The pieces of the capacitor-switching analysis (the analysis itself is
// declared in event_analysis.h): the Daubechies-4 wavelet, the per-phase
// classification and the direction of one switched phase, open to tests.
#include <cstdint>

// Per-phase codes.
enum cap_phase_code : int32_t {
    CAP_NOT_SWITCHING = 0,
    CAP_SWITCHING = 100,
    CAP_RESTRIKE_LIKE = 101,
    CAP_OSCILLATORY = 110,
};

// One level of the transform with periodic extension; answers m / 2.
int32_t d4_wavelet_step(int32_t m, const float* x, float* detail, float* approximation);

// Half-wave peaks of runs longer than a fifth of a cycle, at most `room`
// of each sign; the extremes of x[0..m-2].
void half_wave_peaks(int32_t m, const float* x, float* positive, float* negative, int32_t room,
                     int32_t* positive_count, int32_t* negative_count, float* minimum, float* maximum);
float reference_peak(int32_t m, const float* x);
bool channel_has_signal(const float* x, int32_t m, float level, float fraction);
bool current_absent_at_start(const float* x, int32_t m);
bool has_single_sample_spike(const float* x, int32_t m, float limit);
float current_distortion_percent(const float* x);

struct phase_wavelet_result {
    int32_t code;
    float energy[3];   // peak energies of levels 1 to 3
    int32_t index[3];  // and where they lie
    int32_t low_peaks; // low half-wave peak count
};
phase_wavelet_result classify_phase_wavelet(int32_t n, float nominal_frequency, const float* x);

// The event's result from the three phases' codes, their directions (0 for
// a phase without one), the sum of their scores and the current flag.
struct cap_switch_result;
void combine_phase_results(const int32_t codes[3], const int32_t directions[3], int32_t score_sum,
                           int32_t current_flag, cap_switch_result* out);

// The score of one phase's direction d with deviation D and confidence q.
int32_t cap_direction_score(int32_t d, float deviation, int32_t confidence);

// One cycle per 256 samples through the first zero crossing, at the RMS
// of the first 128 samples.
void fit_fundamental_sine(float nominal_frequency, const float* x, int32_t m, float* out);

// Direction of a switched phase: x the per-unit voltage (samples may be
// nudged by 0.01 where a slope is exactly 0), y the same phase's current.
void cap_switching_direction(int32_t n, float nominal_frequency, float* x, const float* y, int32_t i1, int32_t i2,
                             int32_t i3, int32_t current_flag, int32_t* confidence, float* deviation,
                             int32_t* direction);

// The onset from the three wavelet peak positions; 0 when they disagree.
int32_t cap_onset(int32_t p1, int32_t p2, int32_t p3);

struct neighbour_step {
    float sum_b, sum_a;
    int32_t count_b, count_a;
    float max_b, max_a;
    bool both_sides;  // both neighbouring cycles exist
    int32_t sign;
};
neighbour_step step_against_neighbour_cycles(int32_t start, int32_t m, const float* x);
int32_t power_flow_direction(int32_t m, int32_t i1, const float* x, const float* y);
inline bool signs_differ(bool a, bool b) { return a != b; }
