#pragma once
// A panel frame's window for tests and benchmarks that run the panel's
// service without an X server: it takes the converted picture and every
// drawing request, and shows nothing.
#include <cstddef>
#include <cstdint>

#include "panel/main_frame.h"

class headless_window : public frame_window {
public:
    pixel_format format() override { return {0xFF0000, 0x00FF00, 0x0000FF}; }
    bool set_picture(const uint32_t*, int32_t, int32_t) override { return true; }
    bool set_image(const uint32_t*, int32_t, int32_t) override { return true; }
    void draw_picture() override {}
    void draw_image(int32_t, int32_t) override {}
    void draw_frame(const panel_rect&, int32_t, int32_t) override {}
    void set_region(const panel_point*, size_t) override {}
    void beep() override {}
    bool grab_pointer() override { return true; }
    void release_pointer() override {}
    void move_to(panel_point) override {}
    void post_close() override {}
};
