#include "measure/power_frequency.h"

uint16_t accumulate_frequency(float, const timestamp_type*) { return 0; }
void set_frequency_event_word(uint16_t) {}
void close_frequency_interval() {}
void reset_frequency_state(uint16_t, uint16_t, float) {}
void setup_signalling_bins(const uint32_t*) {}
