// Frame buffer, drawing context set-up, clip record and screen copies.
#include "base/draw_context.h"

#include <cstring>

uint8_t lcd_frame_buffer[lcd_frame_bytes];
uint8_t screen_backup[lcd_frame_bytes];
uint8_t help_backup[lcd_frame_bytes];
uint16_t skyline_tops[lcd_width];
uint8_t text_page[text_page_rows * text_page_columns];
uint16_t current_line_type;

namespace {

void no_dump_open() {}
void no_dump_close() {}
uint16_t no_dump_put_char(uint16_t ch) { return ch; }

constexpr dump_sink_type no_dump_sink = {no_dump_open, no_dump_close, no_dump_put_char};
const dump_sink_type* dump_sink = &no_dump_sink;

bool has_pixels(const draw_context_type* context) {
    return context->buffer != nullptr && context->width != 0 && context->height != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dump sink

const dump_sink_type* set_dump_sink(const dump_sink_type* sink) {
    const dump_sink_type* previous = dump_sink;
    dump_sink = sink != nullptr ? sink : &no_dump_sink;
    return previous;
}

uint16_t dump_sink_put_char(uint16_t ch) { return dump_sink->put_char(ch); }

// ---------------------------------------------------------------------------
// Context set-up

void init_draw_context(int32_t kind, draw_context_type* context) {
    std::memset(context, 0, sizeof *context);
    context->kind = kind;
    switch (kind) {
    case context_null:
        break;
    case context_html_dump:
        dump_sink->open();
        break;
    case context_text_page:
        context->buffer = text_page;
        context->tab_pending = 0;
        context->tab_width = 24;
        std::memset(text_page, ' ', sizeof text_page);
        break;
    default:
        context->buffer = lcd_frame_buffer;
        context->height = lcd_height;
        context->width = lcd_width;
        context->skyline = skyline_tops;
        context->font = 5;
        context->tab_width = 24;
        break;
    }
    context->color = color_ink;
}

void close_draw_context(draw_context_type* context) {
    if (context->kind == context_html_dump) dump_sink->close();
}

void clear_display(draw_context_type* context) {
    if (has_pixels(context)) {
        std::memset(context->buffer, color_white, size_t{context->width} * context->height);
    }
    context->hidden_line = 0;
}

void set_draw_color(int32_t color, draw_context_type* context) { context->color = color; }

void set_tab_width(int32_t pixels, draw_context_type* context) {
    context->tab_width = pixels;
    context->tab_pending = 0;
}

void set_hidden_line_mode(draw_context_type* context) {
    if (context->kind != context_null && context->skyline != nullptr) {
        std::memset(context->skyline, 0, sizeof(uint16_t) * lcd_width);
    }
    context->hidden_line = 1;
}

void update_display(draw_context_type* context) {
    if (context->kind == context_null) return;
    lcd_flush(context);
}

void set_clip_window(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context) {
    context->clip_x1 = x1;
    context->clip_x2 = x2;
    context->clip_y1 = y1 < y2 ? y1 : y2;
    context->clip_y2 = y1 < y2 ? y2 : y1;
    context->pen_down = 0;
}

// ---------------------------------------------------------------------------
// Clip record

clip_record_type buffer_clip(const draw_context_type* context) {
    if (!has_pixels(context)) return {1, 1, 0, 0};
    return {0, 0, context->width - 1, context->height - 1};
}

clip_record_type window_clip(const draw_context_type* context) {
    clip_record_type clip = buffer_clip(context);
    uint32_t x1 = context->clip_x1;
    uint32_t y1 = context->clip_y1;
    uint32_t x2 = context->clip_x2;
    uint32_t y2 = context->clip_y2;
    if (!clip_rectangle(clip, x1, y1, x2, y2)) return {1, 1, 0, 0};
    return {x1, y1, x2, y2};
}

bool clip_is_empty(const clip_record_type& clip) { return clip.x1 > clip.x2 || clip.y1 > clip.y2; }

bool clip_contains(const clip_record_type& clip, uint32_t x, uint32_t y) {
    return x >= clip.x1 && x <= clip.x2 && y >= clip.y1 && y <= clip.y2;
}

bool clip_rectangle(const clip_record_type& clip, uint32_t& x1, uint32_t& y1, uint32_t& x2, uint32_t& y2) {
    if (clip_is_empty(clip) || x2 < x1 || y2 < y1) return false;
    uint32_t nx1 = x1 > clip.x1 ? x1 : clip.x1;
    uint32_t ny1 = y1 > clip.y1 ? y1 : clip.y1;
    uint32_t nx2 = x2 < clip.x2 ? x2 : clip.x2;
    uint32_t ny2 = y2 < clip.y2 ? y2 : clip.y2;
    if (nx1 > nx2 || ny1 > ny2) return false;
    x1 = nx1;
    y1 = ny1;
    x2 = nx2;
    y2 = ny2;
    return true;
}

// ---------------------------------------------------------------------------
// Pixels

void put_pixel(uint32_t x, uint32_t y, draw_context_type* context) {
    if (!clip_contains(buffer_clip(context), x, y)) return;
    if (current_line_type == line_checkerboard && ((x ^ y) & 1u) != 0) return;
    context->buffer[size_t{y} * context->width + x] = static_cast<uint8_t>(context->color);
}

// ---------------------------------------------------------------------------
// Copies

void save_screen(draw_context_type* context) {
    if (context->kind == context_null) return;
    std::memcpy(screen_backup, lcd_frame_buffer, lcd_frame_bytes);
}

void restore_screen(draw_context_type* context) {
    if (context->kind == context_null) return;
    std::memcpy(lcd_frame_buffer, screen_backup, lcd_frame_bytes);
}

void save_help_background() { std::memcpy(help_backup, lcd_frame_buffer, lcd_frame_bytes); }
void restore_help_background() { std::memcpy(lcd_frame_buffer, help_backup, lcd_frame_bytes); }

namespace {

// Copies rows y1..y2 between the buffer and a caller's area laid out from
// row y1; rows past the buffer are left out, the layout stays.
void copy_rows(uint8_t* area, uint32_t y1, uint32_t y2, draw_context_type* context, bool to_area) {
    if (!has_pixels(context) || y2 < y1 || y1 >= context->height) return;
    if (y2 >= context->height) y2 = context->height - 1;
    const size_t bytes = size_t{y2 - y1 + 1} * context->width;
    uint8_t* pixels = context->buffer + size_t{y1} * context->width;
    if (to_area) {
        std::memcpy(area, pixels, bytes);
    } else {
        std::memcpy(pixels, area, bytes);
    }
}

// Copies the half-open rectangle between the buffer and a packed area of
// (y2 - y1) rows of (x2 - x1) bytes; what lies past the buffer is left out.
void copy_rect(uint8_t* area, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* context,
               bool to_area) {
    if (x2 <= x1 || y2 <= y1) return;
    const size_t stride = x2 - x1;
    uint32_t cx1 = x1;
    uint32_t cy1 = y1;
    uint32_t cx2 = x2 - 1;
    uint32_t cy2 = y2 - 1;
    if (!clip_rectangle(buffer_clip(context), cx1, cy1, cx2, cy2)) return;
    const size_t span = cx2 - cx1 + 1;
    for (uint32_t y = cy1; y <= cy2; ++y) {
        uint8_t* packed = area + size_t{y - y1} * stride + (cx1 - x1);
        uint8_t* pixels = context->buffer + size_t{y} * context->width + cx1;
        if (to_area) {
            std::memcpy(packed, pixels, span);
        } else {
            std::memcpy(pixels, packed, span);
        }
    }
}

}  // namespace

void save_rows(uint8_t* destination, uint32_t y1, uint32_t y2, draw_context_type* context) {
    copy_rows(destination, y1, y2, context, true);
}

void restore_rows(const uint8_t* source, uint32_t y1, uint32_t y2, draw_context_type* context) {
    copy_rows(const_cast<uint8_t*>(source), y1, y2, context, false);
}

void save_rect(uint8_t* destination, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2,
               draw_context_type* context) {
    copy_rect(destination, x1, y1, x2, y2, context, true);
}

void restore_rect(const uint8_t* source, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2,
                  draw_context_type* context) {
    copy_rect(const_cast<uint8_t*>(source), x1, y1, x2, y2, context, false);
}
