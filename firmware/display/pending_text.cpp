// Temporary stand-in for the firmware core's language word until the shared
// records arrive; weak, so the real definition takes over.
#include <cstdint>

__attribute__((weak)) uint32_t language_index = 0;
