#pragma once

// Touch zones and key codes: every key of the instrument is a rectangle of
// the touch screen. A screen empties the zone table, registers its keys
// while it draws them and waits; touch_to_key turns a touch word into the
// id of the zone under the pen (0 = none), showing the key pressed while
// the pen stays on it. Also the soft-key skin chosen by the instrument type
// and the colours that follow it.
#include <cstdint>

struct draw_context_type;

struct touch_zone_type {
    int32_t id;      // key code returned when the zone is pressed
    int32_t x1;      // lower left corner, inclusive
    int32_t y1;
    int32_t x2;      // upper right corner, inclusive
    int32_t y2;
    int32_t active;  // 1: shows the pressed look while held
};
static_assert(sizeof(touch_zone_type) == 24);

constexpr uint32_t touch_zone_capacity = 80;

struct touch_zone_table_type {
    touch_zone_type zones[touch_zone_capacity];
    uint32_t count;
};

// The current screen's zones.
extern touch_zone_table_type touch_zone_table;

void clear_touch_zones();
// Appends the zone and returns the new count; with 80 zones held the call is
// ignored (and answers 80). A y2 of exactly 20 is stored as 30: the bottom
// bar's keys answer up to 10 rows above what is drawn.
uint32_t add_touch_zone(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t active);
// The same without the 20-to-30 rule (icon buttons).
uint32_t append_touch_zone(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t active);
// The first zone in the order of adding that holds the point; copied to
// entry (when given); its id, or 0 when none holds it.
int32_t find_touch_zone(uint32_t x, uint32_t y, touch_zone_type* entry);
// Pop-ups that share the screen keep its zones on a small stack, so a box
// opened by the key wait inside another box gives both their zones back.
// As with the frames (display/dialogs.h): restore_touch_zones_top puts the
// top back and keeps it, drop_touch_zones gives the level up without
// putting it back; levels past the depth keep nothing.
constexpr uint32_t touch_zone_stack_depth = 4;
void push_touch_zones();
void pop_touch_zones();
void restore_touch_zones_top();
void drop_touch_zones();
uint32_t touch_zone_stack_level();

// The key code for one touch word: x bits 0-15, y bits 16-30 (from the
// bottom row), bit 31 a press or release. Follows the pen through
// poll_touch_word until it is lifted.
uint8_t touch_to_key(uint32_t touch_word);
// The pressed look of a zone, then update_display.
void draw_pressed_look(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context);

// Skins: 53 x 20 palette indices, first stored row at the bottom.
constexpr uint32_t softkey_width = 53;
constexpr uint32_t softkey_height = 20;
extern const uint8_t* softkey_skin;
// Chooses the skin by instrument_identity.instrument_type.
void select_softkey_skin();
// The palette index of pixel 100 of the current skin.
uint8_t skin_accent_color();
// 40 for types 1 and 2, 146 for 3, 5, 6, 7, 18 for 4, 129 for the others.
uint8_t theme_color();
// 1 for the instrument types 1, 2 and 7.
uint16_t is_advanced_model();
