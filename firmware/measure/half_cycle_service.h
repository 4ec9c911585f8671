#pragma once
// The host's half-cycle service: reads each pair of half-cycle blocks that
// the processor posted, stamps them with simulated time, and hands them to
// event detection, the one-second accumulators and the window latches.

#include <cstdint>

#include "base/records.h"
#include "measure/dsp_memory.h"
#include "measure/hc_block.h"

struct simulated_clock_type {
    uint32_t seconds;       // since 2000-01-01, 0 = not started
    uint32_t microseconds;  // within that second
};

struct cycle_stamp_type {
    uint32_t nanoseconds;   // since the current second began
    timestamp_type stamp;
};

struct realtime_wave_record_type {
    float rms[8];           // volts A-D, then amps A-D
    float frequency;        // header frequency at offset 44
    float timing_frequency; // header frequency at offset 36
    float gains[8];         // processor channel order
    int16_t samples[8][256];
};

struct half_cycle_service_state {
    uint16_t ring_slot;
    uint16_t realtime_wave_state;  // 0 idle, 1 requested, 2 ready
    uint16_t snapshot_interval;
    uint16_t snapshot_request;
    uint32_t last_second;
    uint16_t window_index;
    uint16_t expected_count;
    uint32_t window_counter;
};

extern half_cycle_service_state hc_service;
extern simulated_clock_type simulated_clock;
extern cycle_stamp_type cycle_stamp;
extern uint16_t pending_capture;
extern realtime_wave_record_type realtime_wave_record;

void isr_tick();
void half_cycle_service();
void isr_state_reset();
uint16_t poll_realtime_wave();
uint16_t copy_realtime_wave();
void request_snapshot();

// Test seam: called for every stamped block with its header, its stamp and
// its snapshot tag, right before event detection sees it.
using hc_block_observer_fn = void (*)(const hc_header_type* header, const timestamp_type* stamp, uint16_t tag);
void set_hc_block_observer(hc_block_observer_fn observer);

// Timing of one block for a header frequency: the period in seconds (f32),
// the nanoseconds it adds to the stamps and the microseconds it adds to the
// simulated clock.
struct block_timing_type {
    float period;
    uint32_t duration_ns;
    uint32_t step_us;
};
block_timing_type block_timing(float frequency, uint16_t metering_mode);
