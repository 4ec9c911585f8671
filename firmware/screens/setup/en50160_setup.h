#pragma once

// What the weekly EN 50160 report measures against: the options, the
// limits, the pass/fail percentages, the individual harmonic limits and the
// weekday the weekly interval ends on. Each dialog edits working copies and
// writes the working setup only on "5=OK"; each returns 5 or 6.
#include <cstdint>

uint8_t en50160_options_dialog();
uint8_t en50160_limits_dialog();
uint8_t en50160_pass_fail_dialog();
uint8_t en50160_harmonic_limits_dialog();
uint8_t en50160_interval_day_dialog();
