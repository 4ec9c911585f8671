/*
 * Defines the sample block, the half-cycle flag and the flicker test settings beside board calls
 * with empty bodies. Only set_half_cycle_pending changes any state, and repeating it leaves the
 * flag at 1.
 */
#include "core/sim_board.h"

int16_t sample_block[kSampleFrames * kSampleChannels];
uint16_t half_cycle_pending = 0;
float flicker_test_frequency = 0.0f;
float flicker_test_depth = 0.0f;

void sim_dsp_init() {}
void sim_tick() {}
void synthesise_cycle() {}
void set_dsp_sw_reset() {}
void set_half_cycle_pending() { half_cycle_pending = 1; }
void clear_sample_block() {}
void read_half_cycle_samples(uint16_t, const int16_t[8], const int16_t[8], int16_t*) {}
void load_nominal_frequency(void*) {}
void inject_hf_transient(uint16_t, uint16_t, int16_t, float, float) {}
void clear_flicker_test() {}
void flicker_test_step() {}
double flicker_test_zero() { return 0.0; }
