#pragma once

// Toolkit calls the card and file screens use whose headers have not
// reached the tree yet; each line goes once its own header is here.
#include <cstdint>

struct draw_context_type;

void open_scroll_list(uint32_t count, uint32_t start, const char* title, uint16_t selectable,
                      uint32_t rows_per_page, draw_context_type* context);
uint16_t run_scroll_list(uint32_t* first_visible, uint32_t* selected, uint8_t* key, draw_context_type* context);
void draw_softkeys(const char* softkey_string);
void draw_menu(const char* menu_string);
void clear_touch_zones();
