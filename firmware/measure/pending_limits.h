#pragma once
// The limit record of the limit classifier. Until the classifier's module is
// on the tree, the record is declared here with the same layout.

#if __has_include("events/limits.h")
#include "events/limits.h"
#else
#include <cstdint>

struct hyst_limit_type {
    float very_high;
    float high;
    float low;
    float very_low;
    float dead_band;
    float hysteresis;
    float nominal;
    float spare_high;
    float spare_low;
    float rearm_high;
    float rearm_low;
    float band_high;
    float band_low;
    float value;
    float max_above;
    float min_below;
    uint16_t transition;
    uint16_t region;
    uint16_t window_pending;
};
#endif
