#pragma once
// The frame buffer, its whole-screen backups, the drawing context every
// screen keeps as a local, the palette with its fixed colour roles, the clip
// window and the line primitives.
//
// Coordinates are unsigned 32-bit pixel numbers with y counted upward from
// the bottom row; a negative value handed in counts as lying far outside.
// Every drawing call takes the context last.

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Frame buffer and copies

constexpr uint32_t lcd_width = 320;
constexpr uint32_t lcd_height = 240;
constexpr size_t lcd_frame_bytes = size_t{lcd_width} * lcd_height;  // 76,800

// One palette index a pixel; pixel (x, y) is byte y * 320 + x, row 0 is the
// bottom row of the display.
extern uint8_t lcd_frame_buffer[lcd_frame_bytes];
extern uint8_t screen_backup[lcd_frame_bytes];
extern uint8_t help_backup[lcd_frame_bytes];

// Hidden-line skyline: per column the lowest row that may still be drawn.
extern uint16_t skyline_tops[lcd_width];

// Text page: 1000 rows of 50 characters, row r starts at byte r * 50.
constexpr uint32_t text_page_rows = 1000;
constexpr uint32_t text_page_columns = 50;
extern uint8_t text_page[text_page_rows * text_page_columns];

// Line type of the most recent draw_line / draw_line_clipped; put_pixel
// skips odd-parity pixels while it is 4 (checkerboard).
extern uint16_t current_line_type;

// ---------------------------------------------------------------------------
// Palette and colour roles

using color_index = uint8_t;

constexpr color_index color_white = 255;        // background, erase
constexpr color_index color_ink = 4;            // default of every context
constexpr color_index color_dark_grey = 84;     // drop shadows, title tabs
constexpr color_index color_grey = 88;          // frames
constexpr color_index color_light_grey = 114;   // highlights, disabled fields
constexpr color_index color_pale_grey = 188;
constexpr color_index color_palest_grey = 232;
constexpr color_index color_red = 26;           // fail
constexpr color_index color_green = 64;         // pass
constexpr color_index color_blue = 46;
constexpr color_index color_theme_types_1_2 = 40;
constexpr color_index color_theme_types_3_5_6_7 = 146;
constexpr color_index color_theme_type_4 = 18;
constexpr color_index color_theme_other = 129;

// One palette entry as the panel takes it: blue, green, red, 0.
struct palette_entry_type {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
};
static_assert(sizeof(palette_entry_type) == 4);

extern const palette_entry_type lcd_palette[256];
// The palette to the panel (a 240 x 128 image of its 1,024 bytes), and the
// 55 x 55 message that resets the panel's palette.
void send_palette();
void send_palette_reset();

// ---------------------------------------------------------------------------
// Drawing context

enum context_kind : int32_t {
    context_display = 0,    // the frame buffer (also any value but 1..3)
    context_null = 1,       // draws nothing
    context_html_dump = 2,  // text only, into the dump file
    context_text_page = 3,  // text_page, 1000 rows x 50 columns
};

enum line_type : uint16_t {
    line_solid = 0,
    line_dashed = 1,         // "1100"
    line_dotted = 2,         // "10"
    line_sparse_dotted = 3,  // "100"
    line_checkerboard = 4,
};

struct draw_context_type {
    int32_t kind;
    uint32_t clip_x1;  // clip window, inclusive on all four sides
    uint32_t clip_y1;  // clip_y1 <= clip_y2
    uint32_t clip_x2;
    uint32_t clip_y2;
    int32_t pen_x;  // viewport polyline pen
    int32_t pen_y;
    int32_t pen_down;
    int32_t pixel_pen_x;  // pixel-coordinate polyline pen
    int32_t pixel_pen_y;
    int32_t pixel_pen_down;
    float world_y_origin;        // world y at clip_y1, float viewports
    int32_t world_y_origin_int;  // the same for integer-y viewports
    float y_scale;               // pixels per world y unit
    float x_scale;               // pixels per world x unit
    int32_t world_x_origin_int;  // world x at clip_x1, integer-x viewports
    float world_x_origin;        // the same for float-x viewports
    uint8_t* buffer;  // the pixels (display kind) or the text page
    uint32_t height;  // 240 for the display kind, else 0
    uint32_t width;   // 320 for the display kind, else 0
    int32_t font;     // font_id
    int32_t text_anchor_y;  // row to which a newline returns, vertical font
    int32_t left_margin;    // column to which a newline returns; tab base
    int32_t text_x;  // left edge of the next character cell
    int32_t text_y;  // bottom row of the next character cell
    int32_t font_height;
    int32_t font_advance;
    int32_t font_row_shift;
    int32_t opaque_text;  // 1: cells are blanked to white before the glyph
    int32_t hidden_line;  // 1: clipped lines honour the skyline
    uint16_t* skyline;    // skyline_tops for the display kind
    int32_t color;        // current color_index (low byte used)
    int32_t tab_width;    // pixels per tab step
    int16_t tab_pending;  // 1 after control 9 until the next character
};

// Sets up a context of the given kind (see context_kind); the clip window
// is (0, 0, 0, 0) and the font metrics are 0 until set.
void init_draw_context(int32_t kind, draw_context_type* context);
// Finishes the dump file for the dump kind; nothing for the others.
void close_draw_context(draw_context_type* context);

void clear_display(draw_context_type* context);
void set_draw_color(int32_t color, draw_context_type* context);
void set_tab_width(int32_t pixels, draw_context_type* context);
void set_hidden_line_mode(draw_context_type* context);
void update_display(draw_context_type* context);
void set_clip_window(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context);

// ---------------------------------------------------------------------------
// Clip record: the one place where drawing is limited to what exists.

// An inclusive rectangle of pixels; empty when x1 > x2 or y1 > y2.
struct clip_record_type {
    uint32_t x1;
    uint32_t y1;
    uint32_t x2;
    uint32_t y2;
};

// The whole buffer of the context (empty for contexts without pixels).
clip_record_type buffer_clip(const draw_context_type* context);
// The clip window, limited to the buffer.
clip_record_type window_clip(const draw_context_type* context);
bool clip_is_empty(const clip_record_type& clip);
bool clip_contains(const clip_record_type& clip, uint32_t x, uint32_t y);
// Narrows the inclusive rectangle (x1, y1)-(x2, y2) to the clip record;
// false (and the rectangle unchanged) when nothing of it is left, including
// x2 < x1 or y2 < y1.
bool clip_rectangle(const clip_record_type& clip, uint32_t& x1, uint32_t& y1, uint32_t& x2, uint32_t& y2);

// ---------------------------------------------------------------------------
// Pixels and lines

// Writes the low byte of `color` at (x, y); skipped when the pixel lies
// outside the buffer, and while current_line_type is 4 when x and y differ
// in parity.
void put_pixel(uint32_t x, uint32_t y, draw_context_type* context);
// Line bounded by the buffer.
void draw_line(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t type, draw_context_type* context);
// Line bounded by the clip window, honouring the skyline in hidden-line mode.
void draw_line_clipped(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t type,
                       draw_context_type* context);
void draw_vline(uint32_t x, uint32_t y1, uint32_t y2, draw_context_type* context);
void draw_hline(uint32_t x1, uint32_t x2, uint32_t y, draw_context_type* context);
void draw_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t type, draw_context_type* context);
// y1 is the bottom and x2 the right edge; the shadow falls below and right.
void draw_shadow_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t type,
                      draw_context_type* context);

// ---------------------------------------------------------------------------
// Whole-screen, row and rectangle copies

void save_screen(draw_context_type* context);
void restore_screen(draw_context_type* context);
void save_help_background();
void restore_help_background();
// Whole rows y1..y2 inclusive, (y2 - y1 + 1) * width bytes.
void save_rows(uint8_t* destination, uint32_t y1, uint32_t y2, draw_context_type* context);
void restore_rows(const uint8_t* source, uint32_t y1, uint32_t y2, draw_context_type* context);
// The half-open rectangle x1 <= x < x2, y1 <= y < y2, bottom row first,
// packed as (y2 - y1) rows of (x2 - x1) bytes.
void save_rect(uint8_t* destination, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2,
               draw_context_type* context);
void restore_rect(const uint8_t* source, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2,
                  draw_context_type* context);

// ---------------------------------------------------------------------------
// The HTML dump kind writes through a sink: the dump-file module installs
// its own; until then the default opens nothing, closes nothing and takes
// every character (answering it unchanged).

struct dump_sink_type {
    void (*open)();                    // a dump context is set up
    void (*close)();                   // a dump context is closed
    uint16_t (*put_char)(uint16_t ch);  // one character; answers ch when taken
};

// nullptr restores the no-effect default. Answers the sink it replaces, so
// that a borrower can give it back.
const dump_sink_type* set_dump_sink(const dump_sink_type* sink);
// The character path of a dump context (the text renderer calls it).
uint16_t dump_sink_put_char(uint16_t ch);

// ---------------------------------------------------------------------------
// Provided by the hardware hooks: hands a finished picture to the panel.
void lcd_flush(draw_context_type* context);
