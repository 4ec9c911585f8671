#pragma once

// The modal pieces screens put over themselves: message boxes (with and
// without keys), the progress box, the paged help viewer, the safety
// warning, a full-screen yes/no page and the scrolling list. Boxes keep the
// screen they cover and its touch zones on a small stack (depth 4), so a box
// opened by the key wait while another box is up gives both back in order.
#include <cstdint>

struct draw_context_type;

// A box with the text and the soft keys of keys ("5=OK,6=Cancel", or "" for
// none); returns the first nonzero key of the key wait, after restoring the
// screen and the zones.
uint8_t message_box(const char* text, const char* keys);
// The same box without keys and without waiting; close_message takes it
// down. show_message_wait polls the key wait up to 4,094 times for a key and
// leaves the box up; it returns the key or 0.
void show_message(const char* text);
void show_message_width(const char* text, uint32_t width);
uint8_t show_message_wait(const char* text);
void close_message();
// Word-wraps and draws the box and its keys (the width is not used).
void layout_message_box(const char* text, uint32_t width, const char* keys);

// Progress box: one at a time, its bar running from `first` to `last` (the
// values given to the update, not a count of them; with counting_up 0 the
// update is given last - value). The update answers the cancel key (6) or 0;
// a cancel is read only when the bar moves. Once the value reaches last - 1
// the box closes itself, and later updates and the close do nothing.
void open_progress_dialog(uint32_t first, uint32_t last, const char* title, uint16_t cancellable,
                          uint16_t counting_up);
uint8_t update_progress_dialog(uint32_t value);
void close_progress_dialog();
// While hidden, progress boxes are neither drawn nor polled: open and close
// do nothing (a box already open stays as it is) and an update answers 0.
// Work done inside the key wait's background step hides them, so that it
// neither covers the screen that waits nor takes the touches meant for it.
// Answers the previous setting.
uint16_t set_progress_dialogs_hidden(uint16_t hidden);

// Paged help viewer; returns 5 or 6.
uint8_t show_help_screen(const char* text);
void layout_help_text(uint32_t x_left, uint32_t ignored, uint32_t x_right, uint32_t y_top, const char* text);
void set_help_popup_mode(uint16_t value);
void help_background_reset();
extern uint16_t help_popup_mode;

// The boxed safety warning; only key 5 leaves.
uint8_t show_safety_warning();
uint8_t show_safety_help();

// "Title|text" as a titled page with "6=NO" and "5=Yes" ("5=Quit" with the
// quit flag); returns 1, 5 or 6.
uint8_t ask_yes_no_page(const char* text, uint32_t ignored, uint16_t quit);

// Scrolling list. The caller keeps the first visible item and draws row k
// of the page at y = 222 - scroll_list.row_height * (k + 1).
struct scroll_list_state {
    uint32_t count;
    uint32_t row_height;  // 189 / rows per page
    uint16_t selectable;
    uint16_t scroll_bar;  // 1 when the items do not fit one page
    uint32_t rows;
};
extern scroll_list_state scroll_list;
void open_scroll_list(uint32_t count, uint32_t start, const char* title, uint16_t selectable,
                      uint32_t rows_per_page, draw_context_type* context);
uint16_t run_scroll_list(uint32_t* first_visible, uint32_t* selected, uint8_t* key, draw_context_type* context);

// Levels of the pop-up frame stack in use (tests).
// The pop-up stack: a pop-up keeps the frame under it and puts it back
// when it closes, so the screen behind needs no redraw. A screen that draws
// over a kept frame again and again (a picker's tint, an animation) puts the
// top back with restore_popup_top, keeps what it drew since with
// renew_popup_top, and gives the level up without putting the frame back
// with drop_popup_background. Levels past the depth keep nothing.
void push_popup_background();
void pop_popup_background();
void restore_popup_top();
void renew_popup_top();
void drop_popup_background();
uint32_t popup_stack_level();
