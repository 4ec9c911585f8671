#pragma once
// Power-frequency intervals and mains signalling. Built by a later stage;
// these entry points keep their callers' contracts and have no effect yet.

#include <cstdint>

#include "core/records.h"

uint16_t accumulate_frequency(float frequency, const timestamp_type* stamp);
void set_frequency_event_word(uint16_t word);
void close_frequency_interval();
void reset_frequency_state(uint16_t option, uint16_t interval_seconds, float nominal_frequency);
void setup_signalling_bins(const uint32_t* frequencies);
