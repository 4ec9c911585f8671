// Stand-ins for services the harmonic window and handlers call in modules
// that have not landed yet; weak, so the real definitions take their place.
#include "measure/dsp_window.h"
#include "measure/harmonic_links.h"
#include "core/records.h"

#define PENDING __attribute__((weak))

PENDING void dsp_flicker_window() {}
PENDING void update_trigger_reference(const float*) {}
PENDING void check_signalling_voltage() {}
PENDING void qos_check_harmonics(harmonics_200msec_type*, uint16_t) {}
PENDING void qos_check_distortion(journal_data_type*) {}

// The channel maps of trigger control: input 2p carries the volts and
// 2p + 1 the amps of phase p; the delta circuit has line-to-line volts only.
PENDING uint16_t trigger_param_channel(uint16_t parameter) {
    static const uint8_t wye[11] = {0, 2, 4, 6, 1, 3, 5, 7, 255, 255, 255};
    static const uint8_t delta[11] = {255, 255, 255, 6, 1, 3, 5, 7, 0, 2, 4};
    if (parameter >= 11) return 255;
    return setup_block.circuit_type == 2 ? delta[parameter] : wye[parameter];
}
