#pragma once
// Area primitives: rectangle fills and tints, 8-bit images and 1-bit
// bitmaps, rounded boxes and frames, point markers (also in world
// coordinates), span fills between outline pixels, anti-aliased lines with
// a grey ramp, and the analog clock. All write into the context's buffer in
// its current colour unless said otherwise, and never outside it.

#include <cstdint>

#include "base/draw_context.h"

// Rectangles, inclusive of both corners; nothing when x2 < x1 or y2 < y1.
void fill_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context);
void clear_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context);
// White pixels take the current colour; others stay.
void tint_white_pixels(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context);
// White pixels turn light grey; the colour stays as it was.
void highlight_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context);

// Images: w x h bytes, the first stored row drawn at row y, each further one
// a row higher.
void draw_image(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t* pixels, draw_context_type* context);
// Source values above 250 leave the pixel unchanged.
void draw_image_transparent(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t* pixels,
                            draw_context_type* context);
// 1-bit rows of bytes_per_row bytes, most significant bit leftmost; set bits
// in the current colour.
void draw_mono_bitmap(uint32_t x, uint32_t y, uint32_t bytes_per_row, uint32_t rows, const uint8_t* bits,
                      draw_context_type* context);

// Rounded shapes of radius 8.
void draw_round_box(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t filled, draw_context_type* context);
// Outline `thickness` pixels thick (0 counts as 1) in ink, which stays
// current; with `shadow` a drop shadow below and right first.
void draw_round_frame(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t thickness, uint16_t shadow,
                      draw_context_type* context);

// Markers.
void put_pixel_bounded(uint32_t x, uint32_t y, draw_context_type* context);
void put_pixel_clipped(uint32_t x, uint32_t y, draw_context_type* context);
void draw_x_marker(uint32_t x, uint32_t y, draw_context_type* context);
void draw_dot_marker(uint32_t x, uint32_t y, draw_context_type* context);
void plot_vp_x_marker(uint32_t world_x, float world_y, draw_context_type* context);
void plot_vp_dot_marker(uint32_t world_x, float world_y, draw_context_type* context);

// Span fills.
void fill_outline_vertical(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t fill, uint8_t key,
                           draw_context_type* context);
void fill_outline_horizontal(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t key, uint8_t fill,
                             draw_context_type* context);
void fill_region_from(uint32_t x, uint32_t y, uint8_t fill, uint8_t boundary, draw_context_type* context);

// Smooth lines and the clock.
void put_aa_pixel(uint32_t x, uint32_t y, uint32_t distance, draw_context_type* context);
void draw_smooth_line(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context);
// Hour marks on the circle fitted to the clip window.
void draw_clock_face(draw_context_type* context);
void draw_clock_hands(uint16_t second, uint16_t minute, uint16_t hour, draw_context_type* context);

// The user's colour of channel 0..10 (system-setup record) becomes current;
// other channel numbers change nothing.
void set_channel_color(uint16_t channel, draw_context_type* context);
