// Stand-ins for the processor program and the host half-cycle service until
// they land; weak so that the real definitions take their place.
#include "core/sim_board.h"

__attribute__((weak)) uint16_t pending_capture = 0;

__attribute__((weak)) void dsp_init() {}
__attribute__((weak)) void dsp_half_cycle() {}
__attribute__((weak)) int16_t next_fast_capture_slot() { return 0; }
__attribute__((weak)) uint16_t dsp_hc_count() { return 0; }
__attribute__((weak)) const uint16_t* dsp_setup_copy() { return dsp_memory.space0 + kDspSetupWord; }
__attribute__((weak)) uint16_t dsp_samples_per_half_cycle() { return 128; }
