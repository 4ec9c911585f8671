#pragma once

// Calls of the core into modules whose headers have not arrived yet. Each
// line goes once its module's own header is on the tree.
#include <cstdint>

// Others reached the processor setup block through this header before it landed.
#include "measure/dsp_setup.h"

// Standard journal, energy and demand recording.
void check_std_regs();
void accumulate_energy(uint16_t circuit_type);
void average_demand_values();
uint16_t update_demand_subinterval();
void write_energy_record(uint16_t subinterval);
void clear_energy_state();
void clear_demand_totals();
void set_std_jrnl_period(uint16_t seconds);
void set_demand_interval(uint16_t seconds, uint16_t subintervals);
// EN 50160 weekly statistics.
void qos_init();
void qos_tick();
void qos_set_limits(uint16_t level, uint16_t strict);

// Data files: leaves data-file mode; 6 when the card can be written.
uint16_t close_data_file_mode();
