#pragma once
// Calls of the measurement engine into event detection and waveform capture.

#include <cstdint>

#include "core/error_counters.h"
#include "core/hw_hooks.h"
#include "core/key_wait.h"
#include "core/records.h"
#include "measure/hc_block.h"
#include "measure/nominal_values.h"

// Trigger control: tests one half-cycle block; answers its trigger flags.
uint16_t event_trigger_cycle(const hc_results_type* results, const hc_header_type* header,
                             const timestamp_type* stamp, float period, uint16_t snapshot_tag);
// Waveform capture: takes the fast-capture slot for recording.
void capture_waveform_blocks(uint16_t slot);
// Scope capture for the fast-channel calibration.
void start_scope_capture();
// Waits for the requested fast scope; 0 on key 6, else 1 with the buffer and
// its samples per channel.
uint16_t wait_captured_scope(const int16_t** buffer, uint16_t* samples_per_channel);

