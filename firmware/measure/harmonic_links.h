#pragma once
// Calls of the harmonic handlers into event trigger control.

#include <cstdint>

// Processor input channel of trigger parameter 0..10 for the present
// circuit type; 255 when it has none.
uint16_t trigger_param_channel(uint16_t parameter);
// Six window RMS values (VA, VB, VC, VAB, VBC, VCA) for the relative limits.
void update_trigger_reference(const float* values);
