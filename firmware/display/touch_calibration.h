#pragma once

// The touch calibration record's defaults and its use.
#include <cstdint>

struct system_setup_type;

// touch_points := the nominal raw points of the current touch type (stored
// x0, x1, x2, y0, y1, y2), touch_mode := 0, pressure_threshold := 2,000,000.
void default_touch_calibration(system_setup_type* record);
// Takes the calibration of system_setup_record into use; the mapping comes
// with the calibration screens.
void restore_touch_calibration();
