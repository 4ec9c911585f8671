#pragma once

// Trigger control: every half-cycle block of the metering processor is
// tested against the trigger limits of the working setup, and the stretches
// worth keeping leave a ring of the last 64 half cycles as summary and
// waveform records of the record store. Waveform capture shares the rings.
#include <cstdint>

#include "base/date_time.h"
#include "base/stored_records.h"
#include "measure/hc_block.h"

// Trigger parameters VA VB VC VD IA IB IC ID VAB VBC VCA, bit i of every
// parameter set.
constexpr int trig_param_count = 11;
constexpr uint16_t trig_all_params = 0x7FF;
constexpr int cycle_ring_slots = 64;
// A slot is judged this many calls after it was filled.
constexpr int cycle_judge_delay = 62;
// Monitored calls before the state machines step.
constexpr uint16_t trig_warmup_calls = 200;
// Forward stamping after a rebuild or a recording.
constexpr int16_t stamp_forward_calls = 192;
// No input channel of its own.
constexpr uint16_t no_trigger_channel = 255;

// Trigger states (one bit a state), as stored in summary state codes.
enum trig_state : uint32_t {
    TRIG_NONE = 0,
    TRIG_IN = 1,
    TRIG_IN_TO_OUT = 2,
    TRIG_OUT = 4,
    TRIG_OUT_TO_IN = 8,
    TRIG_TIMEOUT = 16,
    TRIG_WAITING = 32,
    TRIG_PRETRIG = 64,
    TRIG_END = 128,
    TRIG_START = 256,
    TRIG_FIXED_LEN = 512,
    TRIG_FIXED_END = 1024,
    TRIG_FORCE_OFF = 2048,
};
// A state code with any of these bits marks its half cycle for recording.
constexpr uint16_t trig_record_mask = 0xADE;
// Bits of the call's result that the caller sees.
constexpr uint16_t trig_result_mask = 0xFFCE;

// Event flag bits of a parameter.
enum trig_flag : uint16_t {
    TRIG_FLAG_LO = 1,
    TRIG_FLAG_HI = 2,
    TRIG_FLAG_CR = 4,
    TRIG_FLAG_WS = 8,
    TRIG_FLAG_T = 16,    // periodic snapshot
    TRIG_FLAG_VL = 32,
    TRIG_FLAG_BW = 64,   // the processor's waveform flag
    TRIG_FLAG_HF = 128,  // a fast capture fell in this half cycle
    TRIG_FLAG_SN = 256,  // snapshot
    TRIG_FLAG_MT = 512,
    TRIG_FLAG_DC = 1024,
    TRIG_FLAG_PH = 2048,
    TRIG_FLAG_BAD = 4096,
};

// The control record of one trigger parameter.
struct trig_ctrl_type {
    uint32_t count_rms;       // shared by the two RMS tests
    uint32_t count_shape;     // shared by the shape and tag tests
    uint16_t wave_mask;       // parameters whose waveforms this one records
    uint32_t state_rms;
    uint32_t state_very_low;
    uint32_t state_shape;
    uint32_t hf_follow;       // 2: the next departing half cycle ends a capture
    uint32_t state_tag;
    float high_limit[3];      // RMS high, crest, waveform difference; 1e30 off
    float low_limit[2];       // RMS low, very low; 0 off
    float high_reset[3];
    float low_reset[2];
    uint16_t last_result[4];  // per test, for the hysteresis
    float values[5];          // RMS, crest, waveform difference, 0, phase
    uint16_t flags;           // trig_flag bits
};

// The state shared by all parameters.
struct trig_ctrl_state_type {
    uint32_t pretrig_rms;
    uint32_t pretrig_shape;
    uint16_t pretrig_rms_wave;
    uint16_t pretrig_shape_wave;
    uint32_t out_cycles;
    uint32_t return_cycles;
    uint32_t shape_cycles;
    uint32_t wave_limit;
    uint32_t shape_wave_limit;
    uint16_t tag_cycles;
    uint16_t warmup;
    uint16_t ring_position;          // the slot the next call fills
    int16_t stamp_countdown;         // >0 forward calls left, -1 rebuilt, -2 capture rebuild
    timestamp_type stamp_accumulator;
    uint16_t capture_start_position;
    uint16_t capture_position;       // slot of the latest fast capture
    uint16_t limits_update_request;
    float reference[6];              // VA VB VC VAB VBC VCA
};

// One entry of the time ring.
struct cycle_time_type {
    timestamp_type wave_time;   // stamp of the slot's waveform records
    timestamp_type cycle_time;  // the slot's own stamp; tag = half-cycle count
    float duration;             // seconds
    float sample_interval;      // seconds
};

extern trig_ctrl_type event_trig_ctrl[trig_param_count];
extern trig_ctrl_state_type trig_ctrl_state;
// Half-cycle summaries under construction (HC_Sum layout) and their times.
extern db_generic_type cycle_ring[cycle_ring_slots];
extern cycle_time_type cycle_time_ring[cycle_ring_slots];

// Byte offsets of the summary fields that trigger control and capture use.
constexpr uint32_t hc_sum_wave_bits_offset = 22;
constexpr uint32_t hc_sum_valid_bits_offset = 24;
constexpr uint32_t hc_sum_hf_bits_offset = 26;
constexpr uint32_t hc_sum_entry_offset(int i) { return 28u + 24u * static_cast<uint32_t>(i); }
constexpr uint32_t hc_sum_state_offset(int i) { return 48u + 24u * static_cast<uint32_t>(i); }
constexpr uint32_t hc_sum_flags_offset(int i) { return 50u + 24u * static_cast<uint32_t>(i); }
static_assert(hc_sum_wave_bits_offset == offsetof(half_cycle_summary_type, input_has_wave_bitmask));
static_assert(hc_sum_valid_bits_offset == offsetof(half_cycle_summary_type, input_is_valid_bitmask));
static_assert(hc_sum_hf_bits_offset == offsetof(half_cycle_summary_type, input_has_HF_wave_bitmask));
static_assert(hc_sum_state_offset(0) ==
              offsetof(half_cycle_summary_type, channel_values) + offsetof(hc_channel_values_type, trig_state));
static_assert(hc_sum_flags_offset(10) == 290);

// Prints " init_event_trig_ctrl ", clears the control records, the state and
// the summary ring (not the time ring), sets the limits and lengths from
// the working setup and resets the capture buffers.
void init_event_trig_ctrl();

// 1 while a fast capture's half cycle is still in the cycle ring: its
// waveform blocks are stored, its summary is written when it leaves.
uint16_t capture_summary_pending();
// 1 when the summary with this tag is the newest written and a half cycle
// after it was judged and not recorded: the stretch of consecutive
// summaries it ends will not grow. 0 while it may (or when a newer summary
// was written since).
uint16_t stretch_ended_at(uint16_t tag);

// One half-cycle block, in order. Answers the OR of the parameters' state
// codes with in, timeout and waiting cleared; 0 while monitoring is off or
// a stop was forced.
uint16_t event_trigger_cycle(const hc_results_type* results, const hc_header_type* header,
                             const timestamp_type* stamp, float duration, uint16_t tag);

// Smooths the six references (VA VB VC VAB VBC VCA) towards `values` and
// asks the next call to recompute the relative limits.
void update_trigger_reference(const float* values);

// Processor input channel of trigger parameter 0..10 in the current circuit;
// 255 for a parameter without one and for any other number.
uint16_t trigger_param_channel(uint16_t parameter);

// 0.9967 old + 0.0033 new.
float smooth_reference(float value, float old);

void set_trigger_limits();
void set_relative_trigger_limits();
// Copies six values into the references.
void load_trigger_references(float va, float vb, float vc, float vab, float vbc, float vca);

// The parameters that have measurements in the current circuit.
uint16_t valid_parameter_mask();

// One step of a test's state machine; `state` and `count` change in place,
// waveform bits go into `slot`.
void step_trigger_state(uint16_t result, db_generic_type* slot, uint32_t& state, uint32_t& count,
                        uint32_t out_length, uint32_t return_length, uint32_t wave_limit, uint16_t wave_mask);

// Marks the walk half cycles before a transition of parameter i (the slot
// before `position` is the transition's own).
void mark_pretrigger_cycles(int parameter, uint32_t walk, uint32_t wave_count, uint16_t position,
                            uint32_t state);

// Time ring: rebuild the 62 entries before slot k from its stamp backwards,
// or stamp slot k forwards from the running accumulator.
void stamp_ring_backward(uint16_t slot);
void stamp_ring_forward(uint16_t slot);
