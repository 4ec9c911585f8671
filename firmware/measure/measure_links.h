#pragma once
// Calls of the measurement engine into event detection, waveform capture
// and the EN 50160 statistics, which sit in the layer above it. The engine
// calls through this table; the events layer fills it while the program
// starts (events/event_links.cpp), before main runs.

#include <cstdint>

#include "base/error_counters.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "measure/hc_block.h"
#include "measure/nominal_values.h"

struct measure_link_table {
    // Trigger control: tests one half-cycle block; answers its trigger flags.
    uint16_t (*event_trigger_cycle)(const hc_results_type* results, const hc_header_type* header,
                                    const timestamp_type* stamp, float period, uint16_t snapshot_tag);
    // Processor input channel of trigger parameter 0..10 for the present
    // circuit type; 255 when it has none.
    uint16_t (*trigger_param_channel)(uint16_t parameter);
    // Six window RMS values (VA, VB, VC, VAB, VBC, VCA) for the relative limits.
    void (*update_trigger_reference)(const float* values);
    // Waveform capture: takes the fast-capture slot for recording.
    void (*capture_waveform_blocks)(uint16_t slot);
    // Scope capture for the fast-channel calibration.
    void (*start_scope_capture)();
    // Waits for the requested fast scope; 0 on key 6, else 1 with the buffer
    // and its samples per channel.
    uint16_t (*wait_captured_scope)(const int16_t** buffer, uint16_t* samples_per_channel);
    // The EN 50160 marks of the journal writers' records.
    void (*qos_check_voltage_avg)(journal_data_type* record);
    void (*qos_check_voltage_max)(journal_data_type* record);
    void (*qos_check_voltage_min)(journal_data_type* record);
    void (*qos_check_flicker)(journal_data_type* record);
    void (*qos_check_harmonics)(harmonics_200msec_type* record, uint16_t channel);
    void (*qos_check_distortion)(journal_data_type* record);
    void (*qos_check_frequency)(journal_data_type* record);
};

extern measure_link_table measure_links;
