#pragma once

// One-step configuration for standard power-quality monitoring from the
// live inputs.
#include <cstdint>

// 5 accepted, 6 cancelled or the detection failed.
uint8_t automatic_setup();
// The default site name of an instrument type.
const char* default_site_name(uint16_t instrument_type);
