// Stand-in for the error counters until they land; weak so that the real
// definition takes its place.
#include <cstdint>

__attribute__((weak)) void count_error(uint16_t) {}
