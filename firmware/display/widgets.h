#pragma once

// Screen widgets drawn with the primitives and registered as touch zones:
// title tabs, menu screens from a menu_string, word-wrapped text, button
// faces cut from the soft-key skin, the home screen's icon buttons, framed
// number fields, check boxes and strips of tabs.
#include <cstdint>

struct draw_context_type;

// Titles and text.
void draw_screen_title(const char* title, draw_context_type* context);
void draw_tab_title(uint32_t x, uint32_t y, const char* text, draw_context_type* context);
void draw_text_screen(const char* text, draw_context_type* context);
void draw_wrapped_text(uint32_t x1, uint32_t x2, uint32_t y, const char* text, draw_context_type* context);

// Menus: a title, then up to 12 lines each ended by "|"; "d " makes item d
// (key d + 7), "\r" breaks its label, "\n" starts the second column.
void draw_menu(const char* menu_string);
void move_to_list_line(uint32_t n, draw_context_type* context);
void draw_list_number(uint32_t n, draw_context_type* context);

// Buttons. Faces up to 60 x 60 (large: 120 x 120); larger draw nothing.
void draw_round_button(uint32_t x, uint32_t y, uint32_t w, uint32_t h, draw_context_type* context);
void draw_button(int32_t id, uint32_t x, uint32_t y, uint32_t w, uint32_t h, draw_context_type* context);
void draw_large_button(int32_t id, uint32_t x, uint32_t y, uint32_t w, uint32_t h, draw_context_type* context);
// A 48 x 48 icon at (x, y + 10), its label centred under it; the icon's
// rectangle answers to id.
void draw_home_button(int32_t id, uint32_t x, uint32_t y, const uint8_t* icon, const char* label,
                      draw_context_type* context);
void draw_icon_label(uint32_t x, uint32_t y, const uint8_t* icon, const char* label, draw_context_type* context);

// Fields.
void draw_sunken_frame(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context);
void draw_float_field(int32_t id, uint32_t x, uint32_t y, uint16_t enabled, uint16_t with_zone,
                      uint32_t width_chars, float value, draw_context_type* context);
void draw_int_field(int32_t id, uint32_t x, uint32_t y, uint16_t enabled, uint16_t with_zone, uint32_t digits,
                    int32_t value, draw_context_type* context);
void draw_check_box(int32_t id, uint32_t x, uint32_t y, uint32_t size, uint16_t checked, uint16_t disabled,
                    draw_context_type* context);
void draw_direction_glyphs(uint16_t right_left, uint16_t large, draw_context_type* context);

// Tabs: labels separated by "\n"; tab i answers to first_id + i.
void draw_tab_strip(int32_t first_id, uint32_t x_left, uint32_t x_right, uint32_t y_top, uint32_t selected,
                    const char* labels);
void draw_top_tabs(uint32_t selected, const char* labels);
void draw_tab_panel(int32_t first_id, uint32_t selected, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2,
                    uint16_t rounded, const char* labels);

// Word wrap shared by the text widgets: breaks text into at most
// max_lines lines of at most 128 characters, at "\n" or at the last blank
// before the width (font-5 widths) passes the limit; a word longer than the
// line is cut at the limit. Returns the number of lines.
constexpr uint32_t wrap_line_chars = 128;
constexpr uint32_t wrap_max_lines = 25;
uint32_t wrap_text_lines(const char* text, uint32_t width_limit, bool break_on_reach,
                         char (*lines)[wrap_line_chars + 1], uint32_t max_lines);
