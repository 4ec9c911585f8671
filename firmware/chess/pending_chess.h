#pragma once

// Toolkit calls of the game whose headers have not arrived yet. Each line
// goes once its module's own header is on the tree.
#include <cstdint>

// Touch zones.
void clear_touch_zones();
uint32_t add_touch_zone(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t active);

// Soft keys.
void draw_softkeys(const char* softkey_string);
void draw_softkey_at(uint32_t x, uint32_t y, const char* key_text);

// Progress box.
void open_progress_dialog(uint32_t first, uint32_t count, const char* title, uint16_t cancellable,
                          uint16_t direction);
void close_progress_dialog();
