/*
 * Builds every wait on one pass through the registered steps, each step receiving the key the
 * previous one answered. The blocking waits repeat that pass until a key, or for some of them
 * ready data, ends the loop. Registration must therefore come first: without steps wait_for_key
 * would never return.
 */
#include "base/key_wait.h"

namespace {

step_observer_fn step_observer = nullptr;
data_ready_fn data_ready_source = nullptr;
// Constant-initialised (empty) before the top layer's initialiser fills it.
key_wait_registration registered = {};
// Key waits under way: a message box inside one waits through another.
uint32_t key_wait_depth = 0;

uint16_t fresh_values() {
    if (data_ready_source) return data_ready_source();
    return registered.fresh_values ? registered.fresh_values() : 0;
}

}  // namespace

void register_key_wait(const key_wait_registration& registration) { registered = registration; }

void set_step_observer(step_observer_fn observer) { step_observer = observer; }
void observe_step(const char* step) {
    if (step_observer) step_observer(step);
}
void set_data_ready_source(data_ready_fn source) { data_ready_source = source; }

key_code wait_key() {
    ++key_wait_depth;
    key_code key = 0;
    // The last step's answer is the result, so a step with nothing to add has to hand back the key
    // it was given; answering 0 would lose the touch.
    for (uint32_t i = 0; i < registered.step_count; ++i) key = registered.steps[i](key);
    --key_wait_depth;
    return key;
}

bool inside_key_wait() { return key_wait_depth != 0; }

key_code wait_for_key() {
    key_code key;
    do {
        key = wait_key();
    } while (key == 0);
    return key;
}

key_code wait_key_or_data() {
    for (;;) {
        key_code key = wait_key();
        // A key wins over data that became ready in the same pass; the data source is then not
        // asked.
        if (key) return key;
        if (fresh_values()) return 0;
    }
}

key_code wait_key_or_waveform() {
    for (;;) {
        key_code key = wait_key();
        if (key) return key;
        if (registered.waveform_ready && registered.waveform_ready()) return 0;
    }
}

key_code wait_key_or_waveform_wrap() { return wait_key_or_waveform(); }
