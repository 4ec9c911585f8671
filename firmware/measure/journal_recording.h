// Standard journal (VOLTS, AMPS and POWER), energy and demand recording,
// run once for every one-second interval while monitoring, after the
// journal registers were refreshed.
#pragma once

#include <cstdint>

#include "base/date_time.h"
#include "measure/limits.h"

inline constexpr int demand_inputs = 8;
inline constexpr int demand_max_subintervals = 12;

struct energy_block_type {
  timestamp_type stamp;
  // WattHrs, VARHrs, VAHrs, PosWattHrs, PosVARHrs, NegWattHrs, NegVARHrs,
  // each for phases A-D and Total: index 5 x quantity + column.
  double energy[35];
  hyst_limit_type limits[35];
};

struct minute_ring_type {
  float ring[60];
  double sum;
};

struct demand_input_type {
  float present;
  float sums[demand_max_subintervals];
};

struct demand_block_type {
  timestamp_type stamp;
  hyst_limit_type limits[27];
  float registers[27];  // in DMD order
  minute_ring_type rings[3];  // Watts, VAR, VA
  demand_input_type inputs[demand_inputs];
};

struct demand_control_type {
  uint16_t subinterval_count;  // N
  uint16_t seconds_counted;
  uint16_t subinterval_index;  // k
  uint16_t minute_index;       // m
  uint16_t ring_full;
  uint16_t demand_complete;
  uint16_t running;
  uint16_t rings_cleared;
  uint16_t restart;
  uint16_t subinterval_seconds;  // L
};

extern energy_block_type energy_block;
extern demand_block_type demand_block;
extern demand_control_type demand_control;

// The standard journal period; also restarts the period statistics, so
// the first, partial period of every monitoring run writes no records.
void set_std_jrnl_period(uint16_t seconds);
void check_std_regs();

void clear_energy_state();
void accumulate_energy(uint16_t circuit_type);
void write_energy_record(uint16_t also_present);

void set_demand_interval(uint16_t seconds, uint16_t count);
void clear_demand_totals();
void average_demand_values();
// Nonzero exactly when a running sub-interval has just ended.
uint16_t update_demand_subinterval();

// Limit records and values of the demand and energy registers.
void set_demand_limit(const float* definition, uint16_t index);
void set_energy_limit(const float* definition, uint16_t index);
float demand_register_value(uint16_t index);
double energy_accumulator_value(uint16_t index);
