// Stand-ins for measurement calls of the core until the engine lands; weak,
// so the real definitions take their place.
#include "core/pending_spine.h"

#define PENDING __attribute__((weak))

PENDING float confirmed_frequency = 0.0f;
PENDING void isr_tick() {}
PENDING void isr_state_reset() {}
PENDING uint16_t poll_realtime_wave() { return 1; }
PENDING void init_interval_accumulators() {}
PENDING uint16_t process_interval_end() { return 0; }
PENDING void update_journal_registers() {}
PENDING uint16_t publish_metered_values() { return 1; }
PENDING float parameter_value(uint16_t, uint16_t) { return 0.0f; }
PENDING void init_limit_records() {}
PENDING void clear_journal_registers() {}
PENDING void flicker_host_init() {}
PENDING void flicker_block_ready() {}
PENDING void flicker_ten_minute() {}
PENDING void flicker_background_step() {}
PENDING void service_harmonic_block() {}
PENDING void service_harmonic_10cycle() {}
PENDING void close_background_harmonics() {}
PENDING void clear_harmonic_accumulators() {}
PENDING void close_frequency_interval() {}
PENDING void reset_frequency_state(uint16_t, uint16_t, float) {}
PENDING void setup_signalling_bins(const uint32_t[5]) {}
PENDING void check_std_regs() {}
PENDING void accumulate_energy(uint16_t) {}
PENDING void average_demand_values() {}
PENDING uint16_t update_demand_subinterval() { return 0; }
PENDING void write_energy_record(uint16_t) {}
PENDING void clear_energy_state() {}
PENDING void clear_demand_totals() {}
PENDING void set_std_jrnl_period(uint16_t) {}
PENDING void set_demand_interval(uint16_t, uint16_t) {}
PENDING void set_multipoint_cal(uint16_t) {}
PENDING void update_channel_scales() {}
PENDING void build_dsp_setups(uint16_t) {}
PENDING void qos_init() {}
PENDING void qos_tick() {}
PENDING void qos_set_limits(uint16_t, uint16_t) {}
PENDING void dsp_window_process() {}
PENDING uint16_t check_calibration_records() { return 0; }
