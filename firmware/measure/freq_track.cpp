#include "measure/freq_track.h"

tracking_state_type tracking_state;
fast_slot_book_type fast_slot_book;
dsp_fast_status_type dsp_fast_status;
int16_t auto_threshold_countdown = 0;
uint16_t harmonic_skip_count = 0;
uint16_t fast_link_state = 0;
uint16_t fast_pending_slot = 0;

void dsp_start_tracking(uint16_t) {}
float tracking_filter_step(float x) { return x; }
uint16_t settle_tracking_filter(float) { return 0; }
void dsp_tracking_hook(float, float, float) {}
void dsp_fast_status_poll() {}
void fast_port_poll() {}
void fast_port_receive(void*, uint16_t, uint16_t, uint16_t) {}
void fast_port_send(uint16_t) {}
void start_auto_threshold_countdown() { auto_threshold_countdown = 300; }
void suspend_harmonics() { harmonic_skip_count = 10; }
void interrupts_off() {}
void interrupts_on() {}
void debug_hook(const char*) {}
void samples_to_float(uint16_t, const int16_t*, float*) {}
void square_in_place(uint16_t, float*) {}
void subtract_constant(uint16_t, float, float*) {}
void scale_in_place(uint16_t, float, float*) {}
