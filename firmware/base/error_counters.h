#pragma once

// Twelve saturating counters of transfer and capture faults of the
// metering processor link, and the cycle counts of the last two kinds of
// missed cycle.
#include <cstdint>

constexpr int error_counter_count = 12;
extern uint16_t error_counters[error_counter_count];
// [0] expected and [1] received status count at the last error 9;
// [2] block count and [3] expected count at the last error 10.
extern uint16_t cycle_mismatch_words[4];
// The names the Error Diag screen lists them under.
extern const char* const error_counter_names[error_counter_count];

// All twelve counters to 0; the mismatch words keep their values.
void clear_error_counters();
// Counter n + 1 for 0 <= n <= 11, staying at 65535; any other n is ignored.
void count_error(int n);
