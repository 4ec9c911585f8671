#pragma once

// The six soft keys along the bottom edge, drawn from a softkey_string such
// as "5=OK,6=Cancel" (key number, "=", label; "|" splits a label into two
// lines) and registered as touch zones 1 to 6; and keys of the same face
// placed elsewhere by dialogs.
#include <cstdint>

struct draw_context_type;

void draw_softkeys(const char* softkey_string);
void draw_softkeys_relative(const char* softkey_string);
// mode 1: label rows absolute (the bar's); mode 0: relative to the key.
void draw_softkey_list(const char* softkey_string, uint16_t mode);
// Key n at (x, y), or at its place on the bar when x and y are both 0.
void draw_softkey(uint32_t x, uint32_t y, uint32_t n, const char* label, uint16_t mode);
// A key written as in a softkey_string, with a one- or two-digit number.
void draw_softkey_at(uint32_t x, uint32_t y, const char* key_text);
void draw_numbered_softkey(uint32_t n, uint32_t x, uint32_t y, const char* label);
void draw_softkey_n(uint32_t n, const char* label);
void draw_softkey_n_relative(uint32_t n, const char* label);
// Whitens the keys of the string; their zones stay registered.
void clear_softkeys(const char* softkey_string);
void blank_softkeys(const char* softkey_string);
void clear_softkey(uint32_t n);
void draw_zoom_in_key();
// Key 2 with the zoom-out magnifier and, beside it, the zoom level the view
// stands at now (1 for the first zoom in).
void draw_zoom_out_key(int32_t current_level);
void draw_zoom_keys(int32_t current_level);
void draw_cursor_softkeys(uint16_t narrow, uint16_t plus);
