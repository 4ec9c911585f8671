/*
 * Holds the storage for scripted inputs, inrush slots and wave tables beside calls that do no
 * work. The file and script readers return 0 and leave their output arguments untouched, and no
 * inrush slot ever reports as loaded.
 */
#include "core/sim_inputs.h"

script_op_type script_ops[kMaxScriptOps];
uint16_t script_op_count = 0;
script_state_type script_state;
input_settings_type input_settings;
inrush_slot_type inrush_slots[kInrushSlots];
// The extra character holds the terminating zero.
char inrush_names[kInrushSlots][kInrushNameChars + 1];
uint16_t inrush_slot_count = 0;
int32_t inrush_store[kInputCount][kInrushSamples];
float inrush_scale[kInputCount];
int32_t wave_tables[kWaveTables][kWaveTableValues];

int match_keyword(const char*) { return 0; }
bool inrush_slot_loaded(uint16_t) { return false; }
void load_input_files() {}
uint16_t read_script_file(const char*) { return 0; }
uint16_t read_wave_file(const char*) { return 0; }
void compile_script_line(const char*) {}
uint16_t read_first(const char*, uint16_t, uint16_t) { return 0; }
uint16_t read_i(const char*, uint16_t*, uint16_t, uint16_t) { return 0; }
void run_input_script_cycle() {}
uint16_t script_wait(int16_t) { return 0; }
void script_key_hook(int16_t) {}
void reset_script_state() {}
void clear_sim_inputs() {}
