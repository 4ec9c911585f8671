#pragma once

// The characterisation of one LF window (a cycle of 256 samples aligned on
// the fundamental) or one HF burst (samples 1 us apart): the DC test, the
// five detectors a (arcing), e (shape grid), z (zero crossings), w
// (transient wave) and p (peak limit), and the burst classification. Work
// is in integer sample counts; a detector fills the record and answers
// non-zero when it recognises a transient.
#include <cstdint>

#include "base/stored_records.h"
#include "events/transients.h"

constexpr int hf_burst_samples = 10000;
constexpr int shape_grid_rows = 32;
constexpr int shape_grid_columns = 16;

uint16_t detect_dc_cycle(const int16_t* window, int32_t threshold, transient_context& context,
                         trans_char_type& record);
uint16_t detect_arcing(const int16_t* difference, int32_t nominal, uint16_t& position, transient_context& context,
                       trans_char_type& record);
uint16_t detect_shape_event(const int16_t* window, uint16_t& position, int32_t nominal, transient_context& context,
                            trans_char_type& record);
uint16_t detect_zero_crossings(const int16_t* window, int32_t threshold, uint16_t& position,
                               transient_context& context, trans_char_type& record);
uint16_t detect_transient_wave(const int16_t* window, const int16_t* difference, int32_t nominal,
                               uint16_t& position, transient_context& context, trans_char_type& record);
uint16_t detect_peak_limit(const int16_t* window, uint16_t& position, transient_context& context,
                           trans_char_type& record);
// The burst's sample count is the context's HF sample count.
uint16_t classify_hf_burst(const int16_t* burst, transient_context& context, trans_char_type& record);

bool cycle_changed(const int16_t* window, const int16_t* previous, int32_t peak_threshold, int32_t rms_threshold,
                   int n);

// Helpers.
void difference_saturated(const int16_t* a, const int16_t* b, int16_t* out, int count, int n);
void copy_samples(const int16_t* src, int16_t* dst, int n);
int count_zero_crossings(const int16_t* x, int32_t t, int n, int& first, int& last);
int find_oscillation_extent(const int16_t* x, int32_t t1, int32_t t2, int n, int& first_peak, int& start,
                            int& end);
float period_from_crossings(const int16_t* x, int32_t t, int n, int& count);
float period_from_peaks(const int16_t* x, int32_t t, int n, int& count);

struct edge_levels_type {
    float rise_time[3];   // low, middle, high (sample positions)
    float fall_time[3];
    float rise_level[3];  // counts
    float fall_level[3];
};
int edge_levels(const int16_t* x, int p, int len, edge_levels_type& levels);
float crossing_fraction(float level, float v, float r);

struct sample_extremes_type {
    int16_t max_index;
    int16_t min_index;
    int16_t maximum;
    int16_t minimum;
    int16_t abs_maximum;
    int16_t abs_minimum;
    int16_t larger;        // the larger magnitude (|maximum| on a tie)
    int16_t larger_index;
    int32_t span;          // max - min when their signs differ, else the larger magnitude
};
sample_extremes_type sample_extremes(const int16_t* x, int n);
void subtract_offset(int16_t* x, int n, int32_t m);
uint16_t polarity_kind(const int16_t* x, int n, float ratio);
uint16_t step_polarity(const int16_t* x, int i, int32_t t);
void set_duration_class(trans_char_type& record, int len, int count);
void set_severity(trans_char_type& record, float peak, float reference);
bool values_agree(const float* v, int n, float ratio);
void spike_keeping_smooth(const int16_t* x, int16_t* out, int n, int32_t limit, int w);
void high_pass_filter(const int16_t* x, int16_t* y, int n);

// The shape grid of a window: rows of 16 marks and a terminating zero.
struct shape_grid_type {
    char rows[shape_grid_rows][shape_grid_columns + 1];
};
void build_shape_grid(const int16_t* window, shape_grid_type& grid, int32_t peak);
// Answers the kind (0, 7, 8, 9 or 13) and the span's columns.
uint16_t classify_shape_grid(const shape_grid_type& grid, int& start_column, int& end_column);
