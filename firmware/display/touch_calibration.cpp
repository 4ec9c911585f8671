#include "display/touch_calibration.h"

#include "core/records.h"
#include "screens/setup/preference_hooks.h"

namespace {
// Nominal raw points (x, y) of the three targets by touch type.
const int32_t nominal_points[2][3][2] = {
    {{1900, 547}, {587, 1965}, {3595, 3379}},
    {{656, 1897}, {1948, 3205}, {3251, 492}},
};
}  // namespace

void default_touch_calibration(system_setup_type* record) {
    uint16_t type = get_touch_type();
    const int32_t(*points)[2] = nominal_points[type == 1 ? 1 : 0];
    for (int i = 0; i < 3; ++i) {
        record->touch_points[i] = points[i][0];
        record->touch_points[3 + i] = points[i][1];
    }
    record->touch_mode = 0;
    record->pressure_threshold = 2000000.0f;
}

void restore_touch_calibration() {}
