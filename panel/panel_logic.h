#pragma once
// What the front panel decides without a window system: the faceplate
// geometry, touch words, drag rules, payload checks, the colour table and
// the conversion of display images into pixels. The window layer only
// carries these decisions out, so all of it is tested without a display.
#include <cstddef>
#include <cstdint>

// ---- Faceplate geometry ----

struct panel_point {
    int32_t x;
    int32_t y;
};

struct panel_rect {  // left/top inclusive, right/bottom exclusive
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

inline constexpr int32_t panel_picture_width = 837;
inline constexpr int32_t panel_picture_height = 555;
// The firmware's display inside the picture.
inline constexpr int32_t display_left = 155;
inline constexpr int32_t display_top = 170;
inline constexpr int32_t display_width = 320;
inline constexpr int32_t display_height = 240;
// The black frame drawn round the display before the first image.
inline constexpr panel_rect display_frame_rect = {152, 167, 478, 413};
inline constexpr int32_t display_frame_pen = 7;
inline constexpr int32_t display_frame_corner = 12;
// A press outside 150 < x < 475, 165 < y < 410 drags the panel: the margin
// left of and above the display, and the display itself to its last column
// and row, which touch the display instead.
inline constexpr panel_rect drag_exclusion = {150, 165, display_left + display_width, display_top + display_height};
static_assert(drag_exclusion.right == 475 && drag_exclusion.bottom == 410);
inline constexpr uint8_t panel_background_rgb[3] = {150, 140, 135};

inline constexpr size_t panel_outline_points = 203;
// The instrument's outline in client coordinates, from (436, 4) round the
// edge of the panel picture (generated with the picture).
extern const panel_point panel_outline[panel_outline_points];

// ---- Touch words ----

enum class touch_kind { press, release, move };

// x' left of the display: past the edge and in no touch zone, never a real
// column (a drag by the panel's left side must not press soft key 1) and
// never 0xFFFF (with y' = -1 that word would read as the link's -1).
inline constexpr int32_t touch_x_left_of_display = 0x7FFF;

// Client x to display column: 0..319 on the display, 320..325 just right of
// it, 321 further right, touch_x_left_of_display left of it.
int32_t touch_column(int32_t client_x);
// Client y to display row counted from the bottom: 240 above the display
// (and on its top row), -1 .. -5 just below it, -1 further down.
int32_t touch_row(int32_t client_y);
// The touch word of a press, release or move at a client point; *mapped
// (when given) gets the display coordinates.
uint32_t touch_word(int32_t client_x, int32_t client_y, touch_kind kind,
                    panel_point* mapped = nullptr);

// ---- Dragging ----

// True when a client point lies inside the rectangle in which presses touch
// the display instead of dragging the panel.
bool inside_drag_exclusion(int32_t client_x, int32_t client_y);

struct drag_state {
    bool dragging = false;
    panel_point window_origin = {0, 0};  // screen position of the window
    panel_point last_point = {0, 0};     // last pointer position, screen
};

enum class drag_action { none, begin, move, end };

struct drag_step {
    drag_action action = drag_action::none;
    panel_point window_origin = {0, 0};  // where the window goes (move, end)
};

// A left press: starts a drag outside the display rectangle. window_origin
// is the window's current screen position.
drag_step drag_press(drag_state* state, panel_point client, panel_point screen,
                     panel_point window_origin);
// A move with the left button held: moves the window while dragging.
drag_step drag_move(drag_state* state, panel_point client, panel_point screen);
// A left release: every release ends a drag (and its pointer grab), wherever
// it happens, so a drag can never outlive the button.
drag_step drag_release(drag_state* state, panel_point screen);

// ---- Colour table ----

struct rgb_color {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

inline constexpr size_t color_table_entries = 256;
// The panel's own table until the firmware sends its palette.
extern const rgb_color builtin_color_table[color_table_entries];

// 256 entries of {blue, green, red, reserved}, as the palette carries them.
struct color_table {
    uint8_t entries[color_table_entries][4];
};

void load_builtin_colors(color_table* table);

inline constexpr uint16_t palette_selector_load = 240;
inline constexpr uint32_t palette_header_bytes = 4;
inline constexpr uint32_t palette_entries_bytes = 1024;

// A palette payload: selector 240 loads its 256 entries, any other
// selector restores the built-in table. 1 done, 0 refused (missing data or
// too short; the table is left unchanged).
int32_t apply_palette(color_table* table, const uint8_t* data, uint32_t size);

// ---- Images ----

inline constexpr uint32_t image_header_bytes = 4;

enum class image_check { refused, empty, ok };

struct image_size {
    uint16_t width;
    uint16_t height;
};

// Bytes an image of this size needs: the header plus height rows of the
// width rounded up to 4, in 64 bits so no size can wrap.
uint64_t image_bytes_needed(uint16_t width, uint16_t height);
// Checks an image payload before anything reads it: refused when the size
// does not cover it or it is wider or taller than the display. empty: a
// 0-sized image, which keeps the display as it is.
image_check check_image(const uint8_t* data, uint32_t size, image_size* out);

// How a TrueColor visual packs red, green and blue into a pixel.
struct pixel_format {
    uint32_t red_mask;
    uint32_t green_mask;
    uint32_t blue_mask;
};

uint32_t rgb_to_pixel(const pixel_format& format, uint8_t red, uint8_t green, uint8_t blue);
// The 256 pixels of a colour table in a given format.
void color_table_pixels(const color_table& table, const pixel_format& format,
                        uint32_t pixels[color_table_entries]);
// Converts a checked image payload (bottom row first, rows padded to 4
// bytes) into top-down 32-bit pixels, out[row * width + column].
void convert_image(const uint8_t* data, image_size size, const uint32_t pixels[color_table_entries],
                   uint32_t* out);
// The same for payload rows first_row .. end_row - 1 only (payload row r
// is picture row height - 1 - r).
void convert_image_rows(const uint8_t* data, image_size size, const uint32_t pixels[color_table_entries],
                        uint32_t* out, uint32_t first_row, uint32_t end_row);
