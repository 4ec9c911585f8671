#pragma once

// Nominal frequency systems.
#include <cstdint>

// 1 when both frequencies lie strictly inside one of the five bands
// 15.6-17.6, 19-21, 42.4-57.6, 50.9-69.1 and 350-450 Hz, else 0.
uint16_t same_frequency_band(float a, float b);

// The nominal frequency of the class of a measured frequency; sets the
// metering mode, Standard tracking on channel A volts, the samples per
// cycle and per half-cycle store and the normal tracking range.
float classify_nominal_frequency(float f);
// The tracking range of f's class (wide: the range of Fast tracking).
void frequency_tracking_range(uint16_t wide, float f, float* min, float* max);
// A measured supply voltage rounded to the standard voltage of its table
// row (phase-to-neutral, or line-to-line for circuit types 2 and 4); kept
// as measured outside every row.
float standard_supply_voltage(float v, uint16_t circuit_type);
// 1 when the voltages of phases A-C all lie in a wye band, 2 all in a
// delta band, else 0. Magnitudes in volts.
uint16_t classify_voltage_level(float a, float b, float c);
// The nominal voltage, current and frequency from the next fresh cycle
// (keys during the wait are dropped).
void detect_nominal_values(float* voltage, float* current, float* frequency);
