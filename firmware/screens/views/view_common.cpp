/*
 * Places text and legend squares for the view screens and waits for raw touches. view_label_lines
 * cuts a label into one or two lines and leaves the centring of each to view_text_between.
 */
#include "screens/views/view_common.h"

#include <cstring>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "display/common_texts.h"
#include "display/shapes.h"
#include "display/text.h"

const lang_text view_key_chan = {{"1=Chan"}};
const lang_text view_text_per_div = {{"/Div"}};

void view_text_between(uint32_t x1, uint32_t x2, uint32_t y, const char* text, draw_context_type* context) {
    if (text == nullptr) return;
    const uint32_t w = string_width(text, context->font);
    uint32_t x = x1;
    // Both tests come before the unsigned subtraction, which would wrap otherwise. From 10 to 110,
    // a text 40 wide starts at 10 + 60 / 2 = 40.
    if (x2 > x1 && w < x2 - x1) x = x1 + (x2 - x1 - w) / 2;
    move_text_cursor(x, y, context);
    draw_string(text, context);
}

void view_label_lines(uint32_t x1, uint32_t x2, uint32_t y_first, uint32_t y_second, uint32_t y_single,
                      const char* text, uint32_t max_chars, draw_context_type* context) {
    if (text == nullptr) return;
    char line[96];
    // Longer labels are cut at 95 characters, which leaves room for the closing zero.
    if (max_chars >= sizeof line) max_chars = sizeof line - 1;
    const size_t length = strnlen(text, max_chars);
    const char* bar = find_text_mark(text, static_cast<uint32_t>(length), '|');
    if (bar == nullptr) {
        std::memcpy(line, text, length);
        line[length] = 0;
        view_text_between(x1, x2, y_single, line, context);
        return;
    }
    const size_t n1 = static_cast<size_t>(bar - text);
    std::memcpy(line, text, n1);
    line[n1] = 0;
    view_text_between(x1, x2, y_first, line, context);
    // The bar itself is dropped: "Volts|RMS" has length 9 and n1 = 5, so 3 characters remain. A
    // bar at the end gives an empty second line.
    const size_t n2 = length - n1 - 1;
    std::memcpy(line, bar + 1, n2);
    line[n2] = 0;
    view_text_between(x1, x2, y_second, line, context);
}

void view_legend_square(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint16_t channel,
                        draw_context_type* context) {
    // The caller's colour is put back at the end, so a legend can be drawn in the middle of other
    // output.
    const int32_t keep = context->color;
    set_channel_color(channel, context);
    fill_rect(x1, y1, x2, y2, context);
    set_draw_color(4, context);
    draw_rect(x1, y1, x2, y2, 0, context);
    set_draw_color(keep, context);
}

uint32_t view_poll_touch() {
    uint32_t word = 0;
    while (word == 0) {
        observe_step("poll_touch_word");
        word = poll_touch_word();
    }
    return word;
}
