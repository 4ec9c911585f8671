#include "events/transients.h"

uint32_t characterise_lf_transients(uint32_t, uint32_t) { return 0; }
uint32_t characterise_hf_transients(uint32_t, uint32_t) { return 0; }
