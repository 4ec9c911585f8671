#pragma once

// The rules that turn a circuit type, a monitoring mode and the nominal
// values into a complete default setup. Everything here writes the working
// setup in place; nothing is drawn. Also the working setup and the
// preferences block as the instrument starts them.
#include <cstdint>

// Voltage and current masks (bit t = trigger channel t) and the phase count
// of setup_block.circuit_type. It cannot fail; the result is always 1.
uint16_t circuit_channel_masks(uint32_t* voltage_mask, uint32_t* current_mask, uint32_t* phase_count);

// Trigger, capture, journal, harmonic-list and (EN 50160 mode) EN 50160
// defaults of a monitoring mode for the present circuit and nominal values.
void apply_mode_defaults(uint16_t mode);
void default_trigger_channels(uint32_t phase_count, uint32_t vd_set, uint32_t id_set, uint32_t voltage_set,
                              uint32_t current_set);
// Journal limits, intervals, switches, counters and the harmonic list to
// their neutral defaults.
void reset_journal_defaults();
void default_journal_enables(uint16_t mode);
void default_journal_limits(uint16_t mode);
void default_harmonic_list(uint16_t mode, uint16_t currents_on);
void reset_current_probes();

// Loads the stored setup image; rebuilds the working setup from defaults
// when its version differs from the running firmware's.
void check_version_defaults();
// The working setup as a new version starts it: every field from its
// default, the simulator's serial number and the running version's stamp.
void build_default_setup();
// The preferences block from non-volatile memory, or its defaults (with the
// touch calibration) when it is missing or the version is new; then the
// calibration check and the touch mapping from the loaded points.
void load_system_settings();
