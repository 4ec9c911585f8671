#pragma once

// The key wait: the instrument's heartbeat. Every screen is a modal loop
// around wait_key, and all background work (interval handlers, card
// writes, EN 50160 timer, monitoring schedule) runs inside it.
#include <cstdint>

using key_code = uint8_t;

// 1 while control_monitoring runs.
extern uint16_t monitoring_guard;

key_code wait_key();
// The first key touched: waits through the zeros of wait_key.
key_code wait_for_key();
key_code wait_key_or_data();
key_code wait_key_or_waveform();
key_code wait_key_or_waveform_wrap();
void background_step();
void background_monitoring_step();
void control_monitoring();
key_code bad_card_prompt(uint16_t kind);

// Test seams. A step observer sees the name of every step of wait_key,
// background_step and control_monitoring as it is taken. A data-ready
// source replaces publish_metered_values in wait_key_or_data.
using step_observer_fn = void (*)(const char* step);
void set_step_observer(step_observer_fn observer);
void observe_step(const char* step);
using data_ready_fn = uint16_t (*)();
void set_data_ready_source(data_ready_fn source);
