#pragma once
// Frequency tracking and the fast transient board link, processor side.
// The sampling clock and the serial port are hooks here: tracking runs its
// start and settling, and the fast-link poll keeps the whole protocol.

#include <cstdint>

#include "measure/dsp_memory.h"

struct tracking_filter_type {
    float input;
    float previous_input;
    float previous_output;
};

struct tracking_state_type {
    float period_estimate;          // ticks of an 80 MHz clock
    tracking_filter_type filter;
    uint16_t tracking_on;
    float coefficients[3];
};
extern tracking_state_type tracking_state;

void dsp_start_tracking(uint16_t mode);
float tracking_filter_step(float x);
// Settles the filter on period; answers the number of steps taken.
uint16_t settle_tracking_filter(float period);
void dsp_tracking_hook(float value, float field7, float field6);

// Fast-capture slot bookkeeping shared with the half-cycle handler.
struct fast_slot_book_type {
    uint16_t current_slot;          // 0..11
    uint16_t offer_flag;
    int16_t slot_state[kFastSlotCount];  // 0 free, 1 holds a capture, -1 offered
};
extern fast_slot_book_type fast_slot_book;
// The processor's own fast status record.
extern dsp_fast_status_type dsp_fast_status;
// Processor counters set from here: auto-threshold countdown, harmonic skip.
extern int16_t auto_threshold_countdown;
extern uint16_t harmonic_skip_count;

extern uint16_t fast_link_state;    // 0..4
extern uint16_t fast_pending_slot;

void dsp_fast_status_poll();
void fast_port_poll();
void fast_port_receive(void* buffer, uint16_t code, uint16_t count, uint16_t timeout);
void fast_port_send(uint16_t code);
void start_auto_threshold_countdown();
void suspend_harmonics();
void interrupts_off();
void interrupts_on();
void debug_hook(const char* text);

void samples_to_float(uint16_t n, const int16_t* samples, float* out);
void square_in_place(uint16_t n, float* values);
void subtract_constant(uint16_t n, float value, float* values);
void scale_in_place(uint16_t n, float value, float* values);
