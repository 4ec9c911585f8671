/*
 * Runs two modal channel pickers that take a bit mask and hand back the edited one. Both loop the
 * same way: drop the old touch zones, draw the whole dialog from the current mask, wait for one
 * key and apply it. The masks are laid out differently: the first picker interleaves voltage and
 * current by phase, the second groups voltages, then currents, then line-to-line pairs. A mask of
 * one layout must be converted before it goes to the other picker.
 */
#include "screens/views/channel_dialogs.h"

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/fonts.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "screens/screen_texts.h"
#include "screens/views/view_common.h"

namespace {

const lang_text key_volts = {{"1=Volts"}};
const lang_text key_amps = {{"2=Amps"}};
const lang_text column_heads[2] = {{{"VOLTS"}}, {{"AMPS"}}};

// A tick drawn into a 24-pixel box whose lower-left corner is (x, y).
void draw_check_mark(uint32_t x, uint32_t y, draw_context_type* c) {
    set_draw_color(color_ink, c);
    for (uint32_t t = 0; t < 3; ++t) {
        draw_line(x + 4, y + 12 + t, x + 9, y + 6 + t, 0, c);
        draw_line(x + 9, y + 6 + t, x + 19, y + 19 + t, 0, c);
    }
}

// An inactive box is grey and stays empty even when its mask bit is set, so a channel that cannot
// be picked does not look selected. The colour is put back to ink for the next drawing.
void draw_box(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, bool active, bool checked,
              draw_context_type* c) {
    set_draw_color(active ? color_ink : color_light_grey, c);
    draw_rect(x1, y1, x2, y2, 0, c);
    draw_rect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, 0, c);
    if (active && checked) draw_check_mark(x1, y1, c);
    set_draw_color(color_ink, c);
}

}  // namespace

// The allowed mask governs the single boxes: one outside it is greyed and gets no touch zone. The
// column and phase keys work on whole groups, so the result can hold bits outside it, and a caller
// that cannot plot those must mask them off.
uint16_t select_channels_vi(uint16_t mask, uint16_t allowed, uint16_t currents_on) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_context_type* c = &context;
    for (;;) {
        clear_touch_zones();
        set_draw_color(color_white, c);
        draw_round_box(60, 10, 260, 230, 1, c);
        set_draw_color(color_ink, c);
        draw_round_frame(60, 10, 260, 230, 2, 0, c);
        set_font(font_bold, c);
        draw_softkey_at(128, 204, lang(key_volts));
        draw_softkey_at(192, 204, lang(key_amps));
        set_font(font_large, c);
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t y0 = 199 - 42 * k;
            draw_button(static_cast<int32_t>(17 + k), 86, y0 - 32, 24, 32, c);
            set_font(font_large, c);
            set_draw_color(color_ink, c);
            draw_char_at(92, y0 - 27, static_cast<uint16_t>('A' + k), c);
            const bool v_active = (allowed >> (2 * k)) & 1;
            const bool i_active = currents_on && ((allowed >> (2 * k + 1)) & 1);
            draw_box(144, y0 - 28, 168, y0 - 4, v_active, (mask >> (2 * k)) & 1, c);
            // Zone numbers run from 8 to 15 in bit order, so key minus 8 gives the bit; the
            // current of B is zone 11 and bit 3.
            if (v_active) add_touch_zone(static_cast<int32_t>(8 + 2 * k), 144, y0 - 28, 168, y0 - 4, 1);
            draw_box(208, y0 - 28, 232, y0 - 4, i_active, (mask >> (2 * k + 1)) & 1, c);
            if (i_active) add_touch_zone(static_cast<int32_t>(9 + 2 * k), 208, y0 - 28, 232, y0 - 4, 1);
        }
        draw_softkey_at(202, 16, lang(keys_ok));
        update_display(c);
        const uint8_t key = wait_for_key();
        if (key == 1) {
            // A group key clears its group if any bit of it is set, and fills it otherwise: 0x03
            // loses A's voltage and becomes 0x02, and the next press gives 0x57.
            mask = (mask & 0x55) ? (mask & ~0x55) : (mask | 0x55);
        } else if (key == 2) {
            mask = (mask & 0xAA) ? (mask & ~0xAA) : (mask | 0xAA);
        } else if (key >= 17 && key <= 20) {
            const uint16_t both = static_cast<uint16_t>(3u << (2 * (key - 17)));
            mask = (mask & both) ? (mask & ~both) : (mask | both);
        } else if (key >= 8 && key <= 15) {
            mask ^= static_cast<uint16_t>(1u << (key - 8));
        } else if (key == 5) {
            return mask;
        }
        mask &= 0xFF;
    }
}

// Edits go to a working copy so that Cancel can return the mask as it came. In single mode a press
// replaces the selection instead of toggling it, and the Clear key is neither drawn nor obeyed; an
// empty mask still goes back empty if OK is pressed first.
uint16_t select_channels_ll(uint16_t mask, uint16_t available, uint16_t single) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_context_type* c = &context;
    uint16_t working = mask;
    const bool line_to_line = (available & 0x700) != 0;
    for (;;) {
        clear_touch_zones();
        set_draw_color(color_white, c);
        draw_round_box(30, 12, 290, 228, 1, c);
        set_draw_color(color_ink, c);
        draw_round_frame(30, 12, 290, 228, 2, 0, c);
        if (!single) draw_softkey_at(34, 16, lang(keys_clear));
        draw_softkey_at(233, 16, lang(keys_cancel));
        draw_softkey_at(180, 16, lang(keys_ok));
        set_font(font_bold, c);
        set_draw_color(color_ink, c);
        draw_string_at(90, 212, lang(column_heads[0]), c);
        draw_string_at(150, 212, lang(column_heads[1]), c);
        uint32_t y = line_to_line ? 180 : 172;
        for (uint32_t k = 0; k < 4; ++k, y -= 40) {
            set_font(font_large, c);
            set_draw_color(color_ink, c);
            draw_char_at(60, y, static_cast<uint16_t>('A' + k), c);
            const uint16_t vbit = static_cast<uint16_t>(1u << k);
            const uint16_t ibit = static_cast<uint16_t>(1u << (4 + k));
            draw_check_box(static_cast<int32_t>(7 + k), 102, y + 4, 13, (working & vbit) != 0,
                           (available & vbit) == 0, c);
            draw_check_box(static_cast<int32_t>(11 + k), 156, y + 4, 13, (working & ibit) != 0,
                           (available & ibit) == 0 || setup_block.currents_enabled == 0, c);
        }
        y = 180;
        for (uint32_t i = 0; i < 3; ++i, y -= 40) {
            set_font(font_large, c);
            set_draw_color(color_ink, c);
            draw_string_at(204, y, line_to_line_names[i], c);
            const uint16_t bit = static_cast<uint16_t>(1u << (8 + i));
            draw_check_box(static_cast<int32_t>(15 + i), 252, y + 4, 13, (working & bit) != 0,
                           (available & bit) == 0, c);
        }
        update_display(c);
        const uint8_t key = wait_for_key();
        if (key == 1 && !single) {
            working = 0;
        } else if (key == 5) {
            return working;
        } else if (key == 6) {
            return mask;
        } else if (key >= 7 && key <= 17) {
            const uint16_t bit = static_cast<uint16_t>(1u << (key - 7));
            working = single ? bit : static_cast<uint16_t>(working ^ bit);
        }
    }
}
