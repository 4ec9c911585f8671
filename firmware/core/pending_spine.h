#pragma once

// Calls of the core into modules whose headers have not arrived yet. Each
// line goes once its module's own header is on the tree.
#include <cstdint>

// Host half-cycle service and interval metering.
void isr_tick();
void isr_state_reset();
uint16_t poll_realtime_wave();
void init_interval_accumulators();
uint16_t process_interval_end();
// Registers, metered values and parameter registry.
void update_journal_registers();
uint16_t publish_metered_values();
float parameter_value(uint16_t index, uint16_t category);
void init_limit_records();
void clear_journal_registers();
// Flicker and harmonic interval handlers.
void flicker_host_init();
void flicker_block_ready();
void flicker_ten_minute();
void flicker_background_step();
void service_harmonic_block();
void service_harmonic_10cycle();
void close_background_harmonics();
void clear_harmonic_accumulators();
// Power-frequency intervals and mains signalling.
void close_frequency_interval();
void reset_frequency_state(uint16_t islanded, uint16_t interval_seconds, float nominal_frequency);
void setup_signalling_bins(const uint32_t frequencies[5]);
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
// Processor setup block and channel scaling.
void set_multipoint_cal(uint16_t on);
void update_channel_scales();
void build_dsp_setups(uint16_t flags);
// EN 50160 weekly statistics.
void qos_init();
void qos_tick();
void qos_set_limits(uint16_t level, uint16_t strict);
// Processor windows.
void dsp_window_process();
// Calibration records.
uint16_t check_calibration_records();

// Data files: leaves data-file mode; 6 when the card can be written.
uint16_t close_data_file_mode();
// Confirmed by interval metering; start-up sets it to the nominal frequency.
extern float confirmed_frequency;
