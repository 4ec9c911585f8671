#pragma once
// Finds a text on the frame: the text is drawn alone into a scratch frame
// and its ink pattern is looked for in the live frame, in any one colour,
// with the gaps between the strokes in another colour.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/draw_context.h"
#include "display/fonts.h"
#include "display/text.h"

namespace screen_text {

struct ink_pattern {
    std::vector<int> ink, gap;  // offsets (row * width + column) from the box's corner
    int w = 0, h = 0;
};

inline ink_pattern pattern_of(const char* text, int32_t font) {
    static uint8_t scratch[lcd_frame_bytes];
    std::memset(scratch, color_white, sizeof scratch);
    draw_context_type c;
    init_draw_context(context_display, &c);
    c.buffer = scratch;
    set_font(font, &c);
    set_draw_color(color_ink, &c);
    draw_string_at(4, 120, text, &c);
    int x1 = 320, y1 = 240, x2 = -1, y2 = -1;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (scratch[y * 320 + x] != color_white) {
                if (x < x1) x1 = x;
                if (x > x2) x2 = x;
                if (y < y1) y1 = y;
                if (y > y2) y2 = y;
            }
    ink_pattern p;
    if (x2 < 0) return p;
    p.w = x2 - x1 + 1;
    p.h = y2 - y1 + 1;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            (scratch[y * 320 + x] != color_white ? p.ink : p.gap).push_back((y - y1) * 320 + (x - x1));
    return p;
}

// True when the text, drawn in font, stands somewhere on the frame whole.
inline bool shows(const char* text, int32_t font = font_bold, const uint8_t* frame = lcd_frame_buffer) {
    const ink_pattern p = pattern_of(text, font);
    if (p.ink.empty()) return false;
    for (int y = 0; y + p.h <= 240; ++y)
        for (int x = 0; x + p.w <= 320; ++x) {
            const uint8_t* base = frame + y * 320 + x;
            const uint8_t ink = base[p.ink[0]];
            bool all = true;
            for (int o : p.ink)
                if (base[o] != ink) {
                    all = false;
                    break;
                }
            if (!all) continue;
            size_t other = 0;
            for (int o : p.gap) other += base[o] != ink;
            if (other * 10 >= p.gap.size() * 9) return true;
        }
    return false;
}

}  // namespace screen_text
