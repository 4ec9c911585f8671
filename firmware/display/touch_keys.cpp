/*
 * Keeps the rectangles that act as keys, a stack of saved copies of them, and the blocking loop
 * that turns a pen contact into a key code. A screen clears and fills the table, then hands the
 * first touch word to touch_to_key, which finds the zone, saves the pixels beneath it, draws the
 * pressed look and polls until the pen is lifted. One pixel buffer and one draw context serve
 * every press, so two presses can't be followed at once. The skin stays light blue until
 * select_softkey_skin has run.
 */
#include "display/touch_keys.h"

#include <cstring>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/records.h"
#include "display/artwork.h"

touch_zone_table_type touch_zone_table = {};
const uint8_t* softkey_skin = softkey_skin_images[skin_light_blue];

namespace {

touch_zone_table_type zone_stack[touch_zone_stack_depth];
// May run past the depth: pushes beyond it keep nothing, and their pops
// restore nothing, so the levels below stay paired.
uint32_t zone_stack_level = 0;

// The pixels under a pressed look. The look never reaches more than 18 rows
// of one zone, but a zone may be as wide as the screen.
uint8_t pressed_area[lcd_frame_bytes];

// The rectangle the pressed look changes: columns x1..x2, rows bottom..top,
// inside the screen; false when nothing of it is on the screen.
struct look_rect_type {
    uint32_t x1, y1, x2, y2;  // half-open, as save_rect takes it
};
// Covers the 18 rows draw_pressed_look may change, counted down from the zone's top. A stored y2
// of 30 means a drawn top of 20, so rows 3 to 20 are kept (y1 = 3, y2 = 21).
bool pressed_look_rect(const touch_zone_type& zone, look_rect_type* rect) {
    if (zone.x1 < 0 || zone.y2 < 0 || zone.x2 < zone.x1) return false;
    uint32_t top = zone.y2 == 30 ? 20u : static_cast<uint32_t>(zone.y2);
    if (static_cast<uint32_t>(zone.x1) >= lcd_width || top >= lcd_height + 17) return false;
    uint32_t x2 = static_cast<uint32_t>(zone.x2);
    if (x2 >= lcd_width) x2 = lcd_width - 1;
    // The bottom has to come from the unclamped top. Clamping first would shift the saved rows
    // away from the ones the look changes.
    uint32_t bottom = top >= 17 ? top - 17 : 0;
    if (top >= lcd_height) top = lcd_height - 1;
    if (bottom > top) return false;
    rect->x1 = static_cast<uint32_t>(zone.x1);
    rect->x2 = x2 + 1;
    rect->y1 = bottom;
    rect->y2 = top + 1;
    return true;
}

draw_context_type touch_context;

// Also prepares touch_context, which touch_to_key passes on to draw_pressed_look, so this must run
// before the look is drawn.
void save_under(const touch_zone_type& zone, look_rect_type* rect, bool* saved) {
    init_draw_context(context_display, &touch_context);
    *saved = pressed_look_rect(zone, rect);
    if (*saved) save_rect(pressed_area, rect->x1, rect->y1, rect->x2, rect->y2, &touch_context);
}

void restore_under(const look_rect_type& rect, bool saved) {
    init_draw_context(context_display, &touch_context);
    if (saved) restore_rect(pressed_area, rect.x1, rect.y1, rect.x2, rect.y2, &touch_context);
    update_display(&touch_context);
}

// The casts turn a negative x1 or y1 into a huge number, so such a zone is never hit by a touch
// word, whose coordinates are at most 65535.
bool inside(const touch_zone_type& zone, uint32_t x, uint32_t y) {
    return x >= static_cast<uint32_t>(zone.x1) && x <= static_cast<uint32_t>(zone.x2) &&
           y >= static_cast<uint32_t>(zone.y1) && y <= static_cast<uint32_t>(zone.y2);
}

// Example: 0x80640032 is x = 50, y = 100 with bit 31 set.
constexpr uint32_t touch_x(uint32_t word) { return word & 0xFFFFu; }
constexpr uint32_t touch_y(uint32_t word) { return (word >> 16) & 0x7FFFu; }
constexpr bool touch_lifted(uint32_t word) { return (word & 0x80000000u) != 0; }

// Blocks without a time limit, since 0 means there is nothing new to report.
uint32_t next_touch_word() {
    uint32_t word;
    do {
        word = poll_touch_word();
    } while (word == 0);
    return word;
}

}  // namespace

void clear_touch_zones() {
    std::memset(&touch_zone_table, 0, sizeof touch_zone_table);
}

uint32_t append_touch_zone(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t active) {
    if (touch_zone_table.count >= touch_zone_capacity) return touch_zone_table.count;
    touch_zone_table.zones[touch_zone_table.count] = {id, x1, y1, x2, y2, active};
    return ++touch_zone_table.count;
}

uint32_t add_touch_zone(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t active) {
    if (y2 == 20) y2 = 30;
    return append_touch_zone(id, x1, y1, x2, y2, active);
}

// Where zones overlap, the one added first wins. Ids should not be 0, because the caller could not
// tell such a hit from a miss. On a miss, entry is left as it was.
int32_t find_touch_zone(uint32_t x, uint32_t y, touch_zone_type* entry) {
    uint32_t count = touch_zone_table.count < touch_zone_capacity ? touch_zone_table.count : touch_zone_capacity;
    for (uint32_t i = 0; i < count; ++i) {
        const touch_zone_type& zone = touch_zone_table.zones[i];
        if (inside(zone, x, y)) {
            if (entry) *entry = zone;
            return zone.id;
        }
    }
    return 0;
}


// The current table stays in force after the push, so a pop-up must clear it before adding its own
// keys. With a depth of 4, a fifth push only raises the level; its pop lowers it again, and the
// next pop restores the fourth table.
void push_touch_zones() {
    if (zone_stack_level < touch_zone_stack_depth) zone_stack[zone_stack_level] = touch_zone_table;
    ++zone_stack_level;
}

void pop_touch_zones() {
    if (zone_stack_level == 0) return;
    --zone_stack_level;
    if (zone_stack_level < touch_zone_stack_depth) touch_zone_table = zone_stack[zone_stack_level];
}

void restore_touch_zones_top() {
    if (zone_stack_level > 0 && zone_stack_level <= touch_zone_stack_depth)
        touch_zone_table = zone_stack[zone_stack_level - 1];
}

void drop_touch_zones() {
    if (zone_stack_level > 0) --zone_stack_level;
}

uint32_t touch_zone_stack_level() { return zone_stack_level; }

uint8_t touch_to_key(uint32_t touch_word) {
    if (touch_word == 0) return 0;
    touch_zone_type zone;
    // Bit 31 of this first word is not examined, because it can mark a press too; the lift is
    // looked for in later words.
    if (find_touch_zone(touch_x(touch_word), touch_y(touch_word), &zone) == 0) return 0;
    for (;;) {
        // Pressed: keep what the look changes, click, show it.
        look_rect_type rect{};
        bool saved = false;
        save_under(zone, &rect, &saved);
        // The click sounds for inactive zones as well; only the look depends on active.
        beep_click();
        if (zone.active)
            draw_pressed_look(static_cast<uint32_t>(zone.x1), static_cast<uint32_t>(zone.y1),
                              static_cast<uint32_t>(zone.x2), static_cast<uint32_t>(zone.y2), &touch_context);
        // Follow the pen while it stays on the zone.
        uint32_t word;
        for (;;) {
            word = next_touch_word();
            if (!inside(zone, touch_x(word), touch_y(word))) break;
            if (touch_lifted(word)) {
                restore_under(rect, saved);
                // The id is cut to 8 bits, so ids must lie in 1 to 255 to come back unchanged.
                return static_cast<uint8_t>(zone.id);
            }
        }
        // The old key's pixels must go back before another key is pressed, as pressed_area holds
        // only one zone.
        restore_under(rect, saved);
        // Off every key: wait until the pen comes onto one or is lifted.
        for (;;) {
            // The word that left the old key may already lie on its neighbour, so it is tested
            // before a new one is polled.
            if (find_touch_zone(touch_x(word), touch_y(word), &zone) != 0) break;
            if (touch_lifted(word)) return 0;
            word = next_touch_word();
        }
    }
}

void draw_pressed_look(uint32_t x1, uint32_t, uint32_t x2, uint32_t y2, draw_context_type* context) {
    uint8_t* frame = context->buffer;
    uint32_t width = context->width;
    uint32_t height = context->height;
    uint32_t top = y2 == 30 ? 20 : y2;
    if (frame != nullptr && x1 < width && x1 <= x2) {
        if (x2 >= width) x2 = width - 1;
        if (x2 - x1 + 1 > 256) x2 = x1 + 255;
        // Moves the key face down two rows. For a top of 20, rows 5 to 20 land on rows 3 to 18,
        // and rows 19 and 20 then turn white. Going upwards reads each source row before it is
        // overwritten. d is signed because a top below 17 starts under the screen.
        for (int32_t d = static_cast<int32_t>(top) - 17; d <= static_cast<int32_t>(top) - 2; ++d) {
            uint32_t s = static_cast<uint32_t>(d + 2);
            if (d < 0 || s >= height) continue;
            std::memmove(frame + static_cast<size_t>(d) * width + x1, frame + static_cast<size_t>(s) * width + x1,
                         x2 - x1 + 1);
        }
        for (uint32_t r = (top >= 1 ? top - 1 : 0); r <= top; ++r)
            if (r < height) std::memset(frame + static_cast<size_t>(r) * width + x1, color_white, x2 - x1 + 1);
    }
    update_display(context);
}

void select_softkey_skin() {
    uint16_t type = instrument_identity.instrument_type;
    softkey_skin_id skin = skin_light_blue;
    if (type == 0)
        skin = skin_peach;
    else if (type == 3 || type == 5 || type == 6 || type == 7)
        skin = skin_amber;
    else if (type == 4)
        skin = skin_red;
    softkey_skin = softkey_skin_images[skin];
}

// With 53 pixels to a row, pixel 100 is column 47 of the second row from the bottom.
uint8_t skin_accent_color() { return softkey_skin[100]; }

uint8_t theme_color() {
    switch (instrument_identity.instrument_type) {
    case 1:
    case 2: return color_theme_types_1_2;
    case 3:
    case 5:
    case 6:
    case 7: return color_theme_types_3_5_6_7;
    case 4: return color_theme_type_4;
    default: return color_theme_other;
    }
}

uint16_t is_advanced_model() {
    uint16_t type = instrument_identity.instrument_type;
    return (type == 1 || type == 2 || type == 7) ? 1 : 0;
}
