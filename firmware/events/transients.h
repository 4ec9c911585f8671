#pragma once

// The transient characterisation passes over recorded waveforms. They come
// with transient characterisation; until then they find nothing.
#include <cstdint>

// The LF pass over the half-cycle waveforms from record `first` to `last`;
// answers the characterisation records written.
uint32_t characterise_lf_transients(uint32_t first, uint32_t last);
// The HF pass over the fast-capture waveforms from record `first` to `last`.
uint32_t characterise_hf_transients(uint32_t first, uint32_t last);
