#include "storage/store_env.h"

#include <cstdio>

void store_trace(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void store_tracef(const char* format, int a, int b) {
  std::printf(format, a, b);
  std::fflush(stdout);
}

void store_tracef(const char* format, int a, int b, int c) {
  std::printf(format, a, b, c);
  std::fflush(stdout);
}

uint16_t store_raise_interrupt_level(uint16_t) { return 0x2000; }
void store_restore_interrupt_level(uint16_t) {}
void store_irq_disable() {}
void store_irq_enable() {}
void store_force_event_characterisation() {}
void store_stop_acquisition() {}
