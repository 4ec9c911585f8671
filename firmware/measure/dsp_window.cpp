#include "measure/dsp_window.h"

#include "measure/dsp_memory.h"
#include "measure/dsp_program.h"
#include "core/console.h"

namespace {
constexpr uint16_t window_flag_word = 19;
}

void dsp_window_control() {
    uint16_t flag = 0;
    dsp_read_words(&flag, window_flag_word, 0, sizeof flag);
    if (flag == 1) {
        uint16_t span = static_cast<uint16_t>(2 * dsp_state.setup.words[setup_window_cycles]);
        if (dsp_state.setup.words[setup_metering_mode] == 1) span /= 2;
        dsp_state.window_start = static_cast<uint16_t>(dsp_state.count - span);
        if (dsp_state.window_pending) {
            console_printf("X2");
            dsp_state.window_pending = 0;
        } else {
            dsp_state.window_pending = 1;
        }
    }
    uint16_t looked = 4;
    dsp_write_words(&looked, window_flag_word, 0, sizeof looked);
}

// The spectrum and flicker windows are computed by later stages; until then a
// window finishes without results, so no window bits reach the host.
uint16_t dsp_harmonic_window() { return 0; }

void dsp_window_process() {
    if (!dsp_state.window_pending) return;
    dsp_state.status.window_bits = 0;
    if (dsp_harmonic_window() == 1) dsp_state.status.window_bits |= 2;
    dsp_state.window_pending = 0;
}
