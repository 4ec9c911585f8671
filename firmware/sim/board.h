#pragma once
// The metering board around the processor program: each simulated cycle it
// turns the input script's settings into converter samples, writes impulse
// captures into the fast-capture area and runs the processor's half-cycle
// handler twice. The bus calls to the processor's memory spaces are in
// measure/dsp_memory.h.

#include <cstdint>

#include "measure/dsp_memory.h"

constexpr uint16_t kSampleFrames = 256;
constexpr uint16_t kSampleChannels = 8;

// The converter output of one cycle: frame f, channel ch at 8f + ch.
extern int16_t sample_block[kSampleFrames * kSampleChannels];

// Raised by the processor program when a cycle's block is posted; the key
// poll consumes it.
extern uint16_t half_cycle_pending;

void sim_dsp_init();
void sim_tick();
void synthesise_cycle();
void set_dsp_sw_reset();
void set_half_cycle_pending();
void clear_sample_block();

// The half cycle's samples of all eight channels after offset and
// polarity: out[ch * n + j], n = the processor's samples per half cycle.
void read_half_cycle_samples(uint16_t half, const int16_t offsets[8], const int16_t inverts[8],
                             int16_t* out);

// The three frequency fields (bytes 36, 40, 44) of a half-cycle block
// header := setup_block.nominal_frequency.
void load_nominal_frequency(void* block);

// Write a damped fast burst for channel ch at position p (256ths of the
// cycle about to be measured) into fast-capture slot 0 (slot only tells
// that one is free): hf_amp is its largest excursion from lf_value, both in
// fast counts, on the fast channel's zero offset.
void inject_hf_transient(uint16_t ch, uint16_t p, int16_t slot, float lf_value, float hf_amp);

// The fast board's answer to a request for a fast scope (the calibration
// of its channels asks for one): a capture of all eight
// channels, 640 samples 1 us apart from the start of the present cycle,
// into fast-capture slot 0, handed to the host like any other capture.
void answer_fast_scope_request();

// Flickermeter test stepper for a generator this system does not have.
void clear_flicker_test();
void flicker_test_step();
double flicker_test_zero();
extern float flicker_test_frequency;
extern float flicker_test_depth;

// Provided by the processor program (measure/): its reset, its half-cycle
// handler, the next free fast-capture slot, its half-cycle count, its copy
// of the setup block (258 words) and its samples per half cycle.
void dsp_init();
void dsp_half_cycle();
int16_t next_fast_capture_slot();
uint16_t dsp_hc_count();
const uint16_t* dsp_setup_copy();
uint16_t dsp_samples_per_half_cycle();

// Provided by the host half-cycle service: 1 = capture slot 0 waiting.
extern uint16_t pending_capture;
