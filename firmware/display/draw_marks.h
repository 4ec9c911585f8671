#pragma once
// Test seam: where the text and the boxes of a screen land. The text
// renderer reports every glyph it draws (or refuses at the screen's edge)
// with its ink's pixel box, and the widgets report the box of each button,
// soft key, tab and frame they draw, so that a test can check what a user
// sees: no text over another, off the screen or across a box's edge. With
// no observer set nothing is reported.
#include <cstdint>

struct draw_context_type;

// Pixel boxes are inclusive, in frame coordinates (row 0 at the bottom);
// a glyph's box is its ink, unclipped, so it may reach past the screen.
struct glyph_mark_type {
    int32_t x1, y1, x2, y2;
    uint8_t color;
    uint8_t refused;  // not drawn: it did not fit on the screen
    int32_t font;
    // Glyphs of one line share run and line_y: a run starts at every
    // placement of the text cursor.
    uint32_t run;
    int32_t line_y;
    // The pixels drawn, unclipped (none for a refused glyph).
    const int32_t* pixel_x;
    const int32_t* pixel_y;
    uint32_t pixel_count;
    uint16_t code;  // the character: a byte, or lead << 8 | trail
};

enum box_mark_kind : uint8_t { box_button, box_softkey, box_tab, box_frame };

struct box_mark_type {
    int32_t x1, y1, x2, y2;
    box_mark_kind kind;
};

using glyph_mark_fn = void (*)(const draw_context_type* context, const glyph_mark_type& mark);
using box_mark_fn = void (*)(const draw_context_type* context, const box_mark_type& mark);
void set_draw_mark_observers(glyph_mark_fn glyphs, box_mark_fn boxes);

bool glyph_marks_wanted();
void mark_glyph(const draw_context_type* context, const glyph_mark_type& mark);
void mark_box(const draw_context_type* context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, box_mark_kind kind);
// A new placement of the text cursor: the next glyph starts a new run.
void next_text_run();
uint32_t current_text_run();
