#pragma once
// A display context over a white frame, with pixel look-ups by (x, y).

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "base/draw_context.h"

using pixel_set = std::set<std::pair<uint32_t, uint32_t>>;

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_draw_context(context_display, &ctx);
        clear_display(&ctx);
        current_line_type = line_solid;
    }

    static uint8_t at(uint32_t x, uint32_t y) { return lcd_frame_buffer[y * lcd_width + x]; }

    // Every pixel that is not white.
    static pixel_set inked() {
        pixel_set set;
        for (uint32_t y = 0; y < lcd_height; ++y) {
            for (uint32_t x = 0; x < lcd_width; ++x) {
                if (at(x, y) != color_white) set.insert({x, y});
            }
        }
        return set;
    }

    draw_context_type ctx{};
};
