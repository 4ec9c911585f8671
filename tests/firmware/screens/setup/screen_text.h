#pragma once
// Checks that a screen shows a text: the text is drawn once more, in a
// colour no screen uses, over a blank frame, and every pixel it sets must
// already carry the expected colour in the screen's own frame.
#include <cstring>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "display/format.h"
#include "display/text.h"

namespace setup_test {

// Draws with the probe colour over a blank frame and compares each pixel it
// sets with the frame given; the frame buffer is left as it was.
template <class Draw>
bool probe_matches(const std::vector<uint8_t>& frame, uint8_t color, Draw draw) {
    constexpr uint8_t probe = 3;
    std::vector<uint8_t> keep(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    std::memset(lcd_frame_buffer, 255, lcd_frame_bytes);
    draw_context_type c;
    init_draw_context(context_display, &c);
    set_draw_color(probe, &c);
    draw(&c);
    uint32_t set = 0, matched = 0;
    for (size_t i = 0; i < lcd_frame_bytes; ++i) {
        if (lcd_frame_buffer[i] != probe) continue;
        ++set;
        if (frame[i] == color) ++matched;
    }
    std::memcpy(lcd_frame_buffer, keep.data(), lcd_frame_bytes);
    return set > 0 && matched == set;
}

inline std::vector<uint8_t> current_frame() { return {lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes}; }

// The text as a screen prints it, from a text cursor at (x, y).
inline bool shows_text(uint32_t x, uint32_t y, int32_t font, const char* text, uint8_t color) {
    return probe_matches(current_frame(), color, [&](draw_context_type* c) {
        set_font(font, c);
        move_text_cursor(x, y, c);
        c->left_margin = int32_t(x);
        draw_printf(c, "%s", text);
    });
}

// The frame holds the string as drawn at (x, y), as tiles and labels draw it.
inline bool frame_shows_string(const std::vector<uint8_t>& frame, uint32_t x, uint32_t y, int32_t font,
                               const char* text, uint8_t color) {
    return probe_matches(frame, color, [&](draw_context_type* c) {
        set_font(font, c);
        draw_string_at(x, y, text, c);
    });
}

}  // namespace setup_test

#include <functional>

#include "display/touch_keys.h"
#include "setup_fixture.h"

namespace setup_test {

inline bool has_zone(int id) {
    for (uint32_t i = 0; i < touch_zone_table.count; ++i)
        if (touch_zone_table.zones[i].id == id) return true;
    return false;
}

// Left edge of a zone's rectangle, -1 when the zone is not there.
inline int32_t zone_left(int id) {
    for (uint32_t i = 0; i < touch_zone_table.count; ++i)
        if (touch_zone_table.zones[i].id == id) return touch_zone_table.zones[i].x1;
    return -1;
}

// Frames caught while a scripted screen runs: the last frame for which a
// condition on the touch zones held is kept under its name, so that the
// test can look at it after the screen has returned.
struct frame_catcher {
    struct wanted {
        std::string name;
        std::function<bool()> when;
        std::vector<uint8_t> frame;
    };
    std::vector<wanted> list;
    static frame_catcher*& active() {
        static frame_catcher* a = nullptr;
        return a;
    }
    static void observer(const char* step) {
        if (frame_catcher* f = active(); f && std::strcmp(step, "poll_touch_word") == 0)
            for (wanted& w : f->list)
                if (w.when()) w.frame.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
        script_step(step);
    }
    frame_catcher() {
        active() = this;
        set_step_observer(observer);
    }
    ~frame_catcher() {
        active() = nullptr;
        set_step_observer(script_step);
    }
    void want(const std::string& name, std::function<bool()> when) { list.push_back({name, std::move(when), {}}); }
    // Puts the caught frame back into the frame buffer; false when never seen.
    bool show(const std::string& name) {
        for (wanted& w : list)
            if (w.name == name && !w.frame.empty()) {
                std::memcpy(lcd_frame_buffer, w.frame.data(), lcd_frame_bytes);
                return true;
            }
        return false;
    }
};

inline uint8_t pixel(uint32_t x, uint32_t y) { return lcd_frame_buffer[y * lcd_width + x]; }
inline bool any_pixel(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t color) {
    for (uint32_t y = y1; y <= y2; ++y)
        for (uint32_t x = x1; x <= x2; ++x)
            if (pixel(x, y) == color) return true;
    return false;
}

}  // namespace setup_test
