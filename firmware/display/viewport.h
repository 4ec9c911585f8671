#pragma once
// Viewports: world coordinates mapped onto the context's clip window,
// pen-down polylines clipped to it, touched pixels converted back to world
// values, grids, and the helpers that choose round axis ranges.
//
// Set-up calls take the y range before the x range. World x is an unsigned
// count or a float, world y a float or a signed integer; each conversion
// uses one form. World-to-pixel conversions answer 0 on success, 1 on
// failure.

#include <cstdint>

#include "base/draw_context.h"

void set_vp_window(float y_low, float y_high, uint32_t x_low, uint32_t x_high, draw_context_type* context);
void set_vp_window_float(float y_low, float y_high, float x_low, float x_high, draw_context_type* context);
void set_vp_window_int(int32_t y_low, int32_t y_high, uint32_t x_low, uint32_t x_high, draw_context_type* context);

// World to pixel.
uint16_t convert_vp_x_pix(uint32_t x, int32_t* pixel, draw_context_type* context);
uint16_t convert_vp_xf_pix(float x, int32_t* pixel, draw_context_type* context);
uint16_t convert_vp_y_pix(float y, int32_t* pixel, draw_context_type* context);
uint16_t convert_vp_yi_pix(int32_t y, int32_t* pixel, draw_context_type* context);
uint16_t convert_vp_point_pix(uint32_t x, float y, int32_t* px, int32_t* py, draw_context_type* context);
uint16_t convert_vp_point_pix_float(float x, float y, int32_t* px, int32_t* py, draw_context_type* context);

// Pixel to world; a zero scale leaves the output unchanged.
void convert_xpix_vp_point(int32_t px, uint32_t* x, draw_context_type* context);
void convert_xpix_vp_point_float(int32_t px, float* x, draw_context_type* context);
void convert_ypix_vp_point(int32_t py, float* y, draw_context_type* context);
void convert_ypix_vp_point_int(int32_t py, int32_t* y, draw_context_type* context);
void convert_pix_vp_point(int32_t px, int32_t py, uint32_t* x, float* y, draw_context_type* context);
void convert_pix_vp_point_int(int32_t px, int32_t py, uint32_t* x, int32_t* y, draw_context_type* context);

// Polylines: a point that does not convert leaves the pen where it was.
void plot_vp_point(uint32_t x, float y, uint16_t type, draw_context_type* context);
void plot_vp_point_float(float x, float y, uint16_t type, draw_context_type* context);
void plot_vp_point_int(uint32_t x, int32_t y, uint16_t type, draw_context_type* context);
void vp_pen_up(draw_context_type* context);
void plot_pixel_point(uint32_t x, uint32_t y, uint16_t type, draw_context_type* context);
void pixel_pen_up(draw_context_type* context);

// Grids: lines every `step` (0 counts as 1) from the lower to the upper
// bound, at least one.
void draw_hgrid(uint32_t y_a, uint32_t y_b, uint32_t x_a, uint32_t x_b, uint32_t step, uint16_t type,
                draw_context_type* context);
void draw_vgrid(uint32_t x_a, uint32_t x_b, uint32_t y_a, uint32_t y_b, uint32_t step, uint16_t type,
                draw_context_type* context);
// Up to 50 segments of 4 bytes (x1, y1, x2, y2); ends at the first segment
// holding a zero byte.
void draw_segment_list(const uint8_t* segments, uint16_t type, draw_context_type* context);

// Axis helpers.

// Rounds to one of `count` (at most 15) ascending mantissas, 10 <= m <= 100,
// times a decade; rounding down takes the last entry below, up the first
// entry at or above.
float round_to_nice_value(const float* mantissas, uint16_t count, float value, int16_t down);
// Widens [low, high] to a round range and returns (high - low) / divisions.
float auto_scale_axis(float* high, float* low, uint16_t divisions, int16_t no_presets);

enum time_axis_unit : uint16_t { time_unit_hours = 0, time_unit_minutes = 1, time_unit_seconds = 2 };
void time_axis_division(uint32_t span_seconds, uint16_t* unit, uint32_t* division, uint16_t* label_step);

enum value_axis_scale : uint16_t { value_scale_thousands = 3, value_scale_units = 4 };
void value_axis_step(uint32_t value, uint16_t* scale_code, uint32_t* step, uint32_t* label_step);
