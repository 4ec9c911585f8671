// Stand-ins for recording and EN 50160 calls of the core until they land;
// weak, so the real definitions take their place.
#include "core/pending_spine.h"

#define PENDING __attribute__((weak))

PENDING void check_std_regs() {}
PENDING void accumulate_energy(uint16_t) {}
PENDING void average_demand_values() {}
PENDING uint16_t update_demand_subinterval() { return 0; }
PENDING void write_energy_record(uint16_t) {}
PENDING void clear_energy_state() {}
PENDING void clear_demand_totals() {}
PENDING void set_std_jrnl_period(uint16_t) {}
PENDING void set_demand_interval(uint16_t, uint16_t) {}
PENDING void qos_init() {}
PENDING void qos_tick() {}
PENDING void qos_set_limits(uint16_t, uint16_t) {}
