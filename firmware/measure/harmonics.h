#pragma once
// Harmonic interval handlers of the host. Built by a later stage; these
// entry points keep their callers' contracts and have no effect yet.

#include <cstdint>

#include "core/records.h"

void clear_harmonic_accumulators();
void service_harmonic_block();
void service_harmonic_10cycle();
void close_background_harmonics();
void latch_harmonic_start(const timestamp_type* stamp);
void publish_harmonic_values();
void set_harmonic_request_flag();
void set_harmonic_limit(const float* definition, uint16_t index);
void set_user_harmonic_limit(const float* definition, uint16_t index);
void set_harmonic_event_word(uint16_t word);
