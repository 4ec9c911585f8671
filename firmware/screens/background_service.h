#pragma once

// The background work of the key wait that the measurement engine, the
// recording and the monitoring schedule need: the interval and block
// handlers, the monitoring schedule and the prompt about a failed card.
// The key wait runs them through the steps the top layer registers
// (spine/key_wait_steps.cpp); screens that poll on their own call them too.
#include <cstdint>

#include "base/key_wait.h"

// 1 while control_monitoring runs.
extern uint16_t monitoring_guard;

void background_step();
void background_monitoring_step();
void control_monitoring();
key_code bad_card_prompt(uint16_t kind);
// The measurement engine's accumulators and intervals from the working
// setup; the start-up and the start of monitoring share it.
void reset_acquisition();
