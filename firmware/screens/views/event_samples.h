#pragma once

// The recorded samples behind the event plots: the fast-transient runs of
// one channel and cycle, and the sliding one-cycle RMS that the "HiRes RMS"
// option draws for short windows.
#include <cstdint>

#include "base/date_time.h"
#include "base/draw_context.h"

struct event_zoom_level;

struct hf_run {
    uint32_t first_record;
    float start_time;  // microseconds from the waveform record's time
    uint32_t record_count;
};
constexpr int hf_run_limit = 20;

// The HF_Wave runs of a channel in the cycle of an HC_Wave record; answers
// how many (at most hf_run_limit).
int find_hf_runs(uint16_t channel, uint32_t record_number, const timestamp_type& time_stamp, hf_run* runs);
// Draws a run's samples from start_time on (1 microsecond apart) in ink;
// *duration is its length in microseconds.
void plot_hf_run(uint16_t channel, uint32_t first_record, float start_time, uint32_t record_count, float* duration,
                 draw_context_type* ctx);
// The RMS view of short windows from the waveform records.
void plot_event_hires_rms(event_zoom_level* level);
// Root of the mean square of 256 consecutive samples, summed in single
// precision.
float rms_of_256_samples(const int16_t* samples);
