// Stand-ins for services of other modules that the flicker and EN 50160
// statistics call before those modules have landed; weak, so the real
// definitions take their place.
#include <cstdint>

#include "storage/records.h"

__attribute__((weak)) uint16_t UpdateDB(uint32_t, db_generic_type*) { return 0; }
