// Stand-ins for EN 50160 calls of the core until they land;
// weak, so the real definitions take their place.
#include "core/pending_spine.h"

#define PENDING __attribute__((weak))

PENDING void qos_init() {}
PENDING void qos_tick() {}
PENDING void qos_set_limits(uint16_t, uint16_t) {}
