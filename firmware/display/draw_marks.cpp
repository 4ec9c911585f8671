/*
 * Passes glyphs and boxes drawn on a display context to optional observers, drops marks for other
 * context kinds, and keeps a running number for text runs.
 */
#include "display/draw_marks.h"

#include "base/draw_context.h"

namespace {
glyph_mark_fn glyph_observer = nullptr;
box_mark_fn box_observer = nullptr;
uint32_t text_run = 0;
}  // namespace

void set_draw_mark_observers(glyph_mark_fn glyphs, box_mark_fn boxes) {
    glyph_observer = glyphs;
    box_observer = boxes;
}

// Lets callers avoid building a mark nobody receives; mark_glyph still checks the context kind
// itself.
bool glyph_marks_wanted() { return glyph_observer != nullptr; }

void mark_glyph(const draw_context_type* context, const glyph_mark_type& mark) {
    if (glyph_observer != nullptr && context->kind == context_display) glyph_observer(context, mark);
}

void mark_box(const draw_context_type* context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, box_mark_kind kind) {
    if (box_observer != nullptr && context->kind == context_display)
        box_observer(context, box_mark_type{x1, y1, x2, y2, kind});
}

void next_text_run() { ++text_run; }
uint32_t current_text_run() { return text_run; }
