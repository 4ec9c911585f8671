#pragma once

// Touch calibration: three targets whose raw readings give an affine
// mapping from the touch controller's raw points to display pixels, the
// calibration record's defaults, the calibration screen and the touch test
// screen on which the user checks a calibration.
#include <cstdint>

struct system_setup_type;

// The working set, x0, y0, x1, y1, x2, y2.
extern int32_t touch_cal_points[6];
// ax, bx, cx, ay, by, cy and the divisor d.
struct touch_cal_coefficients_type {
    float ax, bx, cx, ay, by, cy, d;
};
extern touch_cal_coefficients_type touch_cal_coefficients;

// touch_points := the nominal raw points of the current touch type (stored
// x0, x1, x2, y0, y1, y2), touch_mode := 0, pressure_threshold := 2,000,000.
void default_touch_calibration(system_setup_type* record);
// system_setup_record.touch_points into touch_cal_points, then the
// coefficients.
void restore_touch_calibration();
void set_nominal_touch_calibration();
// 1, or 0 when the three points are collinear (only d is then changed, to 0).
uint16_t compute_touch_coefficients();
// 0 when the divisor is 0; else the pixel, clamped to the display, and 1.
uint16_t touch_raw_to_pixel(int32_t* x, int32_t* y, int32_t raw_x, int32_t raw_y);
void calibrate_touch_screen(uint16_t store);
// points as x0, y0, x1, y1, x2, y2.
void check_touch_calibration(const int32_t* points, uint16_t store);
// Returns 5 (Accept) or 6 (Cancel).
uint8_t touch_test_screen(uint16_t after_calibration);
