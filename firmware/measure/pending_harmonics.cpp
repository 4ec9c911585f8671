// Stand-ins for the trigger-control services the harmonic handlers call,
// until event trigger control lands; weak, so the real definitions take
// their place.
#include "core/records.h"
#include "measure/harmonic_links.h"

#define PENDING __attribute__((weak))

PENDING void update_trigger_reference(const float*) {}

// The channel maps of trigger control: input 2p carries the volts and
// 2p + 1 the amps of phase p; the delta circuit has line-to-line volts only.
PENDING uint16_t trigger_param_channel(uint16_t parameter) {
    static const uint8_t wye[11] = {0, 2, 4, 6, 1, 3, 5, 7, 255, 255, 255};
    static const uint8_t delta[11] = {255, 255, 255, 6, 1, 3, 5, 7, 0, 2, 4};
    if (parameter >= 11) return 255;
    return setup_block.circuit_type == 2 ? delta[parameter] : wye[parameter];
}
