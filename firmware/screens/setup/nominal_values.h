#pragma once

// Nominal frequency systems.
#include <cstdint>

// 1 when both frequencies lie strictly inside one of the five bands
// 15.6-17.6, 19-21, 42.4-57.6, 50.9-69.1 and 350-450 Hz, else 0.
uint16_t same_frequency_band(float a, float b);
