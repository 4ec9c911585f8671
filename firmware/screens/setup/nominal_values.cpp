/*
 * Tests two frequencies against one shared band table.
 */
#include "screens/setup/nominal_values.h"

namespace {
struct band {
    float low;
    float high;
};
const band frequency_bands[5] = {{15.6f, 17.6f}, {19.0f, 21.0f}, {42.4f, 57.6f}, {50.9f, 69.1f}, {350.0f, 450.0f}};
}  // namespace

uint16_t same_frequency_band(float a, float b) {
    for (const band& x : frequency_bands)
        if (a > x.low && a < x.high && b > x.low && b < x.high) return 1;
    return 0;
}
