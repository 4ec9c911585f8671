/*
 * Lets the user mark part of a plot's x axis by touch and turns the marked pixel columns back into
 * data points. zoom_range_picker runs the loop of drawing, waiting and answering keys, and hands
 * touches that hit no key to zoom_picker_touch, which moves one edge of the mark.
 */
#include "screens/views/zoom_picker.h"

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/touch_keys.h"
#include "display/viewport.h"
#include "screens/views/view_common.h"

// A touch outside the mark widens it to that column; one in an outer quarter pulls the nearer edge
// in, and the middle half does nothing. With 100..200 the quarter is 25, so 110 moves the left
// edge, 190 the right, and 150 neither. Marks under 8 columns cannot be narrowed.
void zoom_picker_touch(int32_t x, int32_t left, int32_t right, int32_t* x1, int32_t* x2) {
    if (x < left || x > right) return;
    if (x < *x1)
        *x1 = x;
    else if (x > *x2)
        *x2 = x;
    if (x > *x1 && x < *x2) {
        const int32_t q = static_cast<int32_t>(static_cast<float>(*x2 - *x1) * 0.25f);
        if (x < *x1 + q)
            *x1 = x;
        else if (x > *x2 - q)
            *x2 = x;
    }
}

uint8_t zoom_range_picker(draw_context_type* c, uint32_t* start, uint32_t* end, uint16_t* level) {
    int32_t x1 = static_cast<int32_t>(c->clip_x1);
    int32_t x2 = static_cast<int32_t>(c->clip_x2);
    convert_vp_x_pix(*start, &x1, c);
    convert_vp_x_pix(*end, &x2, c);
    const int32_t left = static_cast<int32_t>(c->clip_x1);
    const int32_t right = static_cast<int32_t>(c->clip_x2);
    if (x1 < left) x1 = left;
    if (x2 > right) x2 = right;
    blank_softkeys("1,2,3,4,5,6");
    // The view under the picker is kept on the pop-up stack and put back
    // before every tint, and given up as it stands when the picker answers.
    push_popup_background();
    clear_touch_zones();
    const uint8_t accent = skin_accent_color();
    for (;;) {
        // Without this, columns tinted earlier would stay tinted after the mark is narrowed.
        restore_popup_top();
        draw_zoom_in_key();
        if (*level > 0) draw_zoom_out_key(*level);
        draw_softkeys(lang(keys_exit));
        const int32_t keep = c->color;
        set_draw_color(accent, c);
        tint_white_pixels(static_cast<uint32_t>(x1), c->clip_y1, static_cast<uint32_t>(x2), c->clip_y2, c);
        set_draw_color(keep, c);
        update_display(c);
        uint32_t word = view_poll_touch();
        const int32_t x = static_cast<int32_t>(word & 0xFFFF);
        const uint8_t key = touch_to_key(word & 0x7FFFFFFFu);
        if (key == 1) {
            // The end is kept at least one point past the start: if both columns fall on point 12,
            // the range becomes 12 to 13.
            uint32_t a = 0, b = 0;
            convert_xpix_vp_point(x1, &a, c);
            convert_xpix_vp_point(x2, &b, c);
            *start = a;
            *end = b > a ? b : a + 1;
            ++*level;
            drop_popup_background();
            return 1;
        }
        // Start and end are left as they were, so the caller has to choose the wider range. At
        // level 0 the key is ignored.
        if (key == 2 && *level > 0) {
            --*level;
            drop_popup_background();
            return 2;
        }
        if (key == 6) {
            drop_popup_background();
            return 6;
        }
        if (key == 0) zoom_picker_touch(x, left, right, &x1, &x2);
    }
}
