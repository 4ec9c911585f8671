// What the record store needs of its surroundings: the console trace, the
// interrupt-level hooks, the end-of-recording event characterisation and
// the acquisition stop. One place, so the store's logic stays plain.
#pragma once

#include <cstdint>

void store_trace(const char* text);
void store_tracef(const char* format, int a, int b);
void store_tracef(const char* format, int a, int b, int c);
uint16_t store_raise_interrupt_level(uint16_t level);
void store_restore_interrupt_level(uint16_t level);
void store_irq_disable();
void store_irq_enable();
void store_force_event_characterisation();
// Stop the metering processor's acquisition of records (command 0x900).
void store_stop_acquisition();
