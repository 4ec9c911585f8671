/*
 * Two modal screens share one pattern: the drawn frame is saved once, then a loop restores it,
 * draws the changing parts and reads input until key 5 or 6 ends it. The options dialog waits for
 * a key and redraws on every pass. The picker polls the touch panel, so it redraws only after the
 * list position or the selection has changed. Its row titles and the details of the selected event
 * are painted by the functions of event_marks. Coordinates grow upward: a larger y is higher on
 * the display.
 */
#include "screens/views/event_list.h"

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/viewport.h"
#include "display/widgets.h"
#include "events/event_index.h"
#include "screens/views/channel_dialogs.h"
#include "screens/views/event_common.h"
#include "screens/views/event_display.h"
#include "screens/views/event_marks.h"
#include "screens/views/view_common.h"

using namespace event_view;

namespace {

const lang_text text_select = {{"Select Channels to Plot"}};
const lang_text text_plot = {{"Plot"}};
const lang_text text_change = {{"Change"}};

// Rows visible at once. The scroll track, the touch mapping and the last page all depend on it;
// nine rows of 19 pixels take 171 of the 176 pixels between y 30 and y 206.
constexpr uint32_t list_rows = 9;
constexpr int32_t row_height = 19;

}  // namespace

// Level 0 alone is read and written. Deeper zoom levels keep their masks, and nothing is laid out
// again here after a 5.
uint8_t plot_options_dialog() {
    uint32_t masks[4];
    for (int i = 0; i < 4; ++i) masks[i] = event_zoom_stack[0].plots[i].channel_mask;
    const bool wide = is_double_byte_language() != 0;
    const uint32_t left = wide ? 18 : 24;
    const uint32_t right = wide ? 302 : 296;
    const uint32_t bottom = 27;
    const uint32_t top = 213;
    const uint32_t shift = wide ? 12 : 0;
    draw_context_type ctx;
    init_draw_context(context_display, &ctx);
    set_draw_color(color_white, &ctx);
    draw_round_box(left, bottom, right, top, 1, &ctx);
    set_draw_color(color_ink, &ctx);
    draw_round_frame(left, bottom, right, top, 2, 0, &ctx);
    // One byte for each pixel of 320 by 240, static so that 76800 bytes stay off the stack. The
    // empty box is already in the saved frame, so a restore wipes the old channel names but not
    // the box.
    static uint8_t kept[240 * 320];
    save_rows(kept, 0, 239, &ctx);
    uint8_t result = 6;
    for (;;) {
        clear_touch_zones();
        restore_rows(kept, 0, 239, &ctx);
        draw_softkey_at(right - 110, bottom + 4, lang(keys_ok));
        draw_softkey_at(right - 57, bottom + 4, lang(keys_cancel));
        set_draw_color(color_ink, &ctx);
        set_font(font_bold, &ctx);
        draw_string_at(left + 12, top - 18, lang(text_select), &ctx);
        for (uint32_t i = 0; i < 4; ++i) {
            // The rows step down by 32: y is 163, 131, 99 and 67 for plots 1 to 4.
            const uint32_t y = top - 50 - 32 * i;
            move_text_cursor(left + 12, y, &ctx);
            draw_printf(&ctx, "%s #%d:  ", lang(text_plot), static_cast<int>(i + 1));
            set_draw_color(color_ink, &ctx);
            draw_rect(left + 72 + shift, y - 9, left + 204 + shift, y + 17, line_dotted, &ctx);
            move_text_cursor(left + 78 + shift, y + 4, &ctx);
            set_font(font_small, &ctx);
            int shown = 0;
            for (int ch = 0; ch < channel_count; ++ch) {
                if (((masks[i] >> ch) & 1u) == 0) continue;
                // The seventh name starts a second line inside the dotted box.
                if (shown == 6) draw_string("\n", &ctx);
                set_channel_color(static_cast<uint16_t>(ch), &ctx);
                draw_string(channel_names[ch], &ctx);
                set_draw_color(color_ink, &ctx);
                draw_string(", ", &ctx);
                ++shown;
            }
            // Plots 1 to 4 get keys 7 to 10, clear of 5 and 6, which end the dialog. The range
            // test and the index after the wait rely on this numbering.
            draw_numbered_softkey(6 + i + 1, right - 57, y - 6, lang(text_change));
            set_font(font_bold, &ctx);
        }
        update_display(&ctx);
        const uint8_t key = wait_for_key();
        if (key == 5) {
            for (int i = 0; i < 4; ++i) event_zoom_stack[0].plots[i].channel_mask = masks[i];
            result = 5;
            break;
        }
        if (key == 6) break;
        if (key >= 7 && key <= 10) {
            // A reference, so the selector's answer lands in the local copy: key 9 edits masks[2],
            // the third plot.
            uint32_t& m = masks[key - 7];
            m = select_channels_ll(static_cast<uint16_t>(m), 2047, 0);
        }
    }
    close_draw_context(&ctx);
    return result;
}

// Scrolling moves top_event and leaves selected alone, so the selected event can be out of view.
// Its details are then not drawn until it is scrolled back or another row is touched.
uint8_t event_list_picker(uint32_t* event_number) {
    draw_context_type ctx;
    init_draw_context(context_display, &ctx);
    clear_touch_zones();
    clear_display(&ctx);
    draw_softkeys(lang(keys_ok));
    draw_softkeys(lang(keys_cancel));
    set_font(font_bold, &ctx);
    draw_button(1, 278, 187, 20, 20, &ctx);
    draw_char_at(285, 192, 24, &ctx);
    draw_button(2, 278, 30, 20, 20, &ctx);
    draw_char_at(285, 35, 25, &ctx);
    set_draw_color(color_grey, &ctx);
    draw_rect(3, 30, 275, 206, line_solid, &ctx);
    draw_rect(278, 51, 297, 185, line_solid, &ctx);

    const uint32_t count = setup_block.events_saved;
    // A number past the end falls back to the last event; an empty list gives 0.
    uint32_t selected = *event_number < count ? *event_number : (count ? count - 1 : 0);
    uint32_t top_event = 0;
    // The selected event goes to the top row unless that would leave empty rows below. With 20
    // events, selecting 5 gives top 5, while selecting 15 gives top 11, the last full page.
    if (count > list_rows) top_event = (count - selected < list_rows) ? count - list_rows : selected;
    // The track: (count - list top) runs from list_rows at the bottom of
    // the track to count at its top.
    const bool scrolls = count > list_rows;
    // Both track helpers need count above list_rows, as the unsigned difference would wrap for a
    // shorter list; they are called only when scrolls is true. With 29 events, a list top of 10
    // gives value 19, half the span, and y 119.
    auto track_of = [&](uint32_t value) -> int32_t {
        const float span = static_cast<float>(count - list_rows);
        const float f = span > 0 ? static_cast<float>(value - list_rows) / span : 0.0f;
        return 65 + static_cast<int32_t>(f * (172 - 65) + 0.5f);
    };
    // Inverse of track_of. The clamp lets touches just beyond either end of the knob's travel
    // count as that end. With 29 events, y 119 gives 19 again.
    auto value_of_track = [&](int32_t y) -> uint32_t {
        const float span = static_cast<float>(count - list_rows);
        float f = static_cast<float>(y - 65) / static_cast<float>(172 - 65);
        if (f < 0) f = 0;
        if (f > 1) f = 1;
        return list_rows + static_cast<uint32_t>(f * span + 0.5f);
    };
    static uint8_t kept[240 * 320];
    save_rows(kept, 0, 239, &ctx);
    static db_generic_type row_record;
    uint8_t result = 6;
    bool dirty = true;
    for (;;) {
        if (dirty) {
            dirty = false;
            restore_rows(kept, 0, 239, &ctx);
            set_draw_color(color_ink, &ctx);
            // Row 0 is drawn at y 190 and row 8 at y 38. A record that cannot be loaded leaves its
            // row blank, and the others keep their places.
            for (uint32_t k = 0; k < list_rows; ++k) {
                const uint32_t n = top_event + k;
                if (n >= count) break;
                const uint32_t y = 209 - static_cast<uint32_t>(row_height) * (k + 1);
                if (UpdateDB(n, &row_record) != 1) continue;
                if (n == selected) {
                    set_draw_color(skin_accent_color(), &ctx);
                    tint_white_pixels(3, y - 4, 275, y + 11, &ctx);
                    set_draw_color(theme_color(), &ctx);
                    draw_rect(3, y - 4, 275, y + 11, line_solid, &ctx);
                    draw_event_details(&row_record, &ctx);
                }
                draw_event_title(6, y, &row_record, &ctx);
            }
            if (scrolls) {
                // c is the middle of a button 30 pixels high, hence the 15 taken off.
                const int32_t c = track_of(count - top_event);
                draw_round_button(278, static_cast<uint32_t>(c - 15), 20, 30, &ctx);
            }
            update_display(&ctx);
        }
        uint32_t word = view_poll_touch();
        // x lies in the low 16 bits and y above them; with the top bit cleared, y is at most
        // 32767.
        word &= 0x7FFFFFFFu;
        const int32_t x = static_cast<int32_t>(word & 0xFFFFu);
        const int32_t y = static_cast<int32_t>(word >> 16);
        const uint8_t key = touch_to_key(word);
        if (key == 1) {
            if (top_event > 0) {
                --top_event;
                dirty = true;
            }
        } else if (key == 2) {
            // Written as a sum because count - list_rows would wrap for a list shorter than nine.
            if (top_event + list_rows < count) {
                ++top_event;
                dirty = true;
            }
        } else if (key == 5) {
            *event_number = selected;
            result = 5;
            break;
        } else if (key == 6) {
            break;
        } else if (x < 254 && y >= 30 && y <= 206) {
            // Row 0 is the bottom of the frame; the top row shows the list top.
            const int32_t r = static_cast<int32_t>(static_cast<float>(y - 30) * list_rows / 176.0f);
            // At y 206 the division gives exactly 9, which is no row. At y 190 it gives 8, so n is
            // top_event, matching the row drawn there.
            if (r >= 0 && r < static_cast<int32_t>(list_rows)) {
                const uint32_t n = top_event + (list_rows - 1) - static_cast<uint32_t>(r);
                if (n < count && n != selected) {
                    selected = n;
                    dirty = true;
                }
            }
        } else if (scrolls && x > 278 && y > 51 && y < 186) {
            const uint32_t v = value_of_track(y);
            // Within these limits t lies between 0 and count - 9, so the window cannot run past
            // the last event.
            if (v <= count && v >= list_rows) {
                const uint32_t t = count - v;
                if (t != top_event) {
                    top_event = t;
                    dirty = true;
                }
            }
        }
    }
    close_draw_context(&ctx);
    return result;
}
