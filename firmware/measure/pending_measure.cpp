// Stand-ins for services of other modules that have not landed yet; each
// goes when its real definition arrives.
#include "measure/measure_links.h"

__attribute__((weak)) uint16_t event_trigger_cycle(const hc_results_type*, const hc_header_type*,
                                                   const timestamp_type*, float, uint16_t) {
    return 0;
}
__attribute__((weak)) void capture_waveform_blocks(uint16_t) {}
__attribute__((weak)) void start_scope_capture() {}
__attribute__((weak)) uint16_t wait_captured_scope(const int16_t**, uint16_t*) { return 0; }
