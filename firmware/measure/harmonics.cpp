#include "measure/harmonics.h"

void clear_harmonic_accumulators() {}
void service_harmonic_block() {}
void service_harmonic_10cycle() {}
void close_background_harmonics() {}
void latch_harmonic_start(const timestamp_type*) {}
void publish_harmonic_values() {}
void set_harmonic_request_flag() {}
void set_harmonic_limit(const float*, uint16_t) {}
void set_user_harmonic_limit(const float*, uint16_t) {}
void set_harmonic_event_word(uint16_t) {}
