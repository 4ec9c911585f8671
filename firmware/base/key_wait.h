#pragma once

// The key wait: the instrument's heartbeat. Every screen is a modal loop
// around wait_key, and all background work runs inside it. The key wait
// sits in the lowest layer and knows none of that work: the top layer
// registers the steps of one wait at start-up (spine/key_wait_steps.cpp),
// the background tasks first and then the panel's key, in the one list that
// orders them.
#include <cstdint>

using key_code = uint8_t;

// One step of wait_key: takes the key found so far (0 until the panel has
// been read) and answers it.
using key_wait_step = key_code (*)(key_code key);

struct key_wait_registration {
    const key_wait_step* steps;  // in the order wait_key takes them
    uint32_t step_count;
    // 1 when newer metered values were published (wait_key_or_data).
    uint16_t (*fresh_values)();
    // 1 when the requested copy of the last cycle's samples is ready
    // (wait_key_or_waveform); the first call arms it.
    uint16_t (*waveform_ready)();
};
// Until something is registered a wait takes no step and answers 0.
void register_key_wait(const key_wait_registration& registration);

key_code wait_key();
// True while a wait_key runs (its steps, the panel's poll and the cycle
// that poll makes): a cycle made outside one comes from a screen that
// polls the panel itself.
bool inside_key_wait();
// The first key touched: waits through the zeros of wait_key.
key_code wait_for_key();
key_code wait_key_or_data();
key_code wait_key_or_waveform();
key_code wait_key_or_waveform_wrap();

// Test seams. A step observer sees the name of every step of wait_key, the
// background step and the monitoring control as it is taken. A data-ready
// source replaces the registered fresh_values in wait_key_or_data.
using step_observer_fn = void (*)(const char* step);
void set_step_observer(step_observer_fn observer);
void observe_step(const char* step);
using data_ready_fn = uint16_t (*)();
void set_data_ready_source(data_ready_fn source);
