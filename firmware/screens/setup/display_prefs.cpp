// Display Setup menu, the channel colors screen and its color picker.
#include <cstdint>
#include <cstring>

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
#include "display/touch_calibration.h"
#include "display/touch_keys.h"
#include "display/viewport.h"
#include "display/widgets.h"
#include "screens/screen_texts.h"
#include "screens/setup/instrument_settings.h"

namespace {

// The bars split the text into lines: a title, a blank one, then the items. Items 1 to 5 come back
// from wait_for_key as 8 to 12, so reordering them means changing the key tests in
// display_setup_menu too.
const lang_text text_display_menu = {
    {"Display Setup Menu||1 Backlight Timer|2 Contrast|3 Password Protect|4 Channel Colors|5 Calibrate Touch Screen|"}};
const lang_text text_always_on = {{"Always On"}};
const lang_text text_minutes = {{"\b%d m\b"}};
const lang_text text_percent = {{"\b%d%%\b"}};
const lang_text text_on = {{"ON"}};
const lang_text text_off = {{"OFF"}};
const lang_text text_volts = {{"VOLTS"}};
const lang_text text_amps = {{"AMPS"}};
const lang_text text_volts_ll = {{"VOLTS L-L"}};
const lang_text text_event_marker = {{"Event\nMarker"}};
const lang_text text_old_color = {{"Old Color:"}};
const lang_text text_new_color = {{"New Color:"}};
const lang_text keys_colors = {{"1=Default,5=OK,6=Cancel"}};
const lang_text text_lcd_contrast = {{"LCD contrast"}};
const lang_text text_contrast_value = {{" %d%%"}};

// Shares the record's backlight field with the minute counts, so it must stay distinct from them.
// The menu tests for it before printing the value as minutes.
constexpr uint16_t always_on = 0xBABE;
constexpr uint16_t backlight_choices[6] = {1, 2, 5, 10, 15, always_on};
// Entries 0 to 3 are the VOLTS column from A to D, 4 to 7 the AMPS column, and 8 to 10 the three
// line-to-line rows, which repeat the first three colors.
constexpr uint16_t default_channel_colors[11] = {26, 146, 46, 88, 18, 137, 40, 14, 26, 146, 46};
// Laid out seven to a row, the first row highest on the screen. Entry i answers key 7 + i, so a
// change in length also affects the loop and the key test of color_picker_dialog.
constexpr uint8_t picker_colors[28] = {4,  84, 88, 114, 188, 232, 18,  26,  129, 146, 195, 221, 132, 167,
                                       10, 64, 95, 40,  46,  60,  160, 175, 16,  137, 66,  98,  101, 14};

void draw_color_button(int32_t id, uint32_t x, uint32_t y, uint16_t color, draw_context_type* context) {
    draw_button(id, x, y, 60, 24, context);
    set_draw_color(uint8_t(color), context);
    fill_rect(x + 5, y + 5, x + 54, y + 18, context);
    set_draw_color(color_white, context);
    draw_rect(x + 5, y + 5, x + 54, y + 18, 0, context);
}

void draw_sample(uint32_t x, uint16_t color, draw_context_type* context) {
    set_draw_color(uint8_t(color), context);
    fill_rect(x, 201, x + 48, 217, context);
    set_draw_color(color_ink, context);
    draw_rect(x, 201, x + 48, 217, 0, context);
}

// The contrast slider: the track, its clip window and the band a touch
// must fall in to move the knob.
constexpr uint32_t track_x1 = 72, track_x2 = 248;
// Knob centers for the two ends of the scale. The knob is 20 wide and drawn from its center minus
// 10, so at 82 it starts at 72, the left end of the track.
constexpr uint32_t slider_x1 = 82, slider_x2 = 238;
constexpr uint32_t knob_bottom = 132, knob_top = 157;

}  // namespace

// Edits a copy and applies it to the panel on each pass, so the user judges the result live. OK
// stores the copy in *contrast and returns 5; Cancel leaves *contrast alone, puts the panel back
// to it and returns 6.
uint8_t lcd_contrast_dialog(uint16_t* contrast) {
    uint32_t value = *contrast > 100 ? 100 : *contrast;
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_draw_color(color_white, &context);
    draw_round_box(60, 54, 260, 186, 1, &context);
    set_draw_color(color_ink, &context);
    draw_round_frame(60, 54, 260, 186, 2, 0, &context);
    draw_softkey_at(150, 58, lang(keys_ok));
    draw_softkey_at(203, 58, lang(keys_cancel));
    set_draw_color(color_ink, &context);
    draw_line(track_x1, 143, track_x2, 143, line_solid, &context);
    draw_line(track_x1, 144, track_x2, 144, line_solid, &context);
    // This window and the range set next give both conversions in the loop their scale, so drawing
    // the knob and reading a touch follow the same rule.
    set_clip_window(slider_x1, 54, slider_x2, 186, &context);
    set_vp_window_int(0, 1, 0, 100, &context);
    set_font(font_bold, &context);
    // Saved while the box has no knob or number on it: restoring this picture at the top of each
    // pass wipes the previous ones. Fixed parts have to be drawn before this line.
    save_screen(&context);
    for (;;) {
        restore_screen(&context);
        set_draw_color(color_ink, &context);
        move_text_cursor(114, 168, &context);
        draw_string(lang(text_lcd_contrast), &context);
        draw_printf(&context, lang(text_contrast_value), int(value));
        int32_t column = 0;
        convert_vp_x_pix(value, &column, &context);
        draw_round_button(uint32_t(column - 10), knob_bottom, 20, 25, &context);
        lcd_set_contrast(uint16_t(value));
        update_display(&context);
        uint32_t word;
        do {
            word = poll_touch_word();
        } while (word == 0);
        const uint8_t key = touch_to_key(word & 0x7FFFFFFFu);
        if (key == 5) {
            *contrast = uint16_t(value);
            return 5;
        }
        if (key == 6) {
            lcd_set_contrast(*contrast);
            return 6;
        }
        // The low half is x and the next 15 bits are y; bit 31 is left out. A word of 0x009000A0
        // gives x 160 and y 144, inside the knob's band. A touch outside the band leaves the value
        // as it is.
        const uint32_t x = word & 0xFFFFu, y = (word >> 16) & 0x7FFFu;
        if (x >= slider_x1 && x <= slider_x2 && y >= knob_bottom && y <= knob_top) {
            uint32_t picked = value;
            convert_xpix_vp_point(int32_t(x), &picked, &context);
            value = picked > 100 ? 100 : picked;
        }
    }
}

uint8_t color_picker_dialog(uint16_t* color, draw_context_type* context) {
    uint16_t chosen = *color;
    // The caller's buttons use keys 7 to 17 as well, so their zones must go before the grid claims
    // 7 to 34. The caller has to rebuild its own zones and picture afterwards.
    clear_touch_zones();
    set_draw_color(color_white, context);
    draw_round_box(12, 9, 308, 231, 1, context);
    set_draw_color(color_ink, context);
    draw_round_frame(12, 9, 308, 231, 2, 0, context);
    for (uint32_t i = 0; i < 28; ++i) {
        // Cell 9 is column 2 of the second row: x is 42 + 72 = 114, y is 159 - 36 = 123. Its zone
        // returns key 16, which the loop turns back into picker_colors[9], color 146.
        const uint32_t x = 42 + 36 * (i % 7);
        const uint32_t y = 159 - 36 * (i / 7);
        set_draw_color(picker_colors[i], context);
        fill_rect(x, y, x + 20, y + 20, context);
        set_draw_color(skin_accent_color(), context);
        draw_rect(x, y, x + 20, y + 20, 0, context);
        add_touch_zone(int32_t(7 + i), int32_t(x), int32_t(y), int32_t(x + 20), int32_t(y + 20), 1);
    }
    draw_softkey_at(198, 14, lang(keys_ok));
    draw_softkey_at(251, 14, lang(keys_cancel));
    for (;;) {
        set_font(font_bold, context);
        set_draw_color(color_ink, context);
        draw_string_at(42, 204, lang(text_old_color), context);
        draw_sample(42 + string_width(lang(text_old_color), font_bold) + 6, *color, context);
        set_draw_color(color_ink, context);
        draw_string_at(160, 204, lang(text_new_color), context);
        draw_sample(160 + string_width(lang(text_new_color), font_bold) + 6, chosen, context);
        update_display(context);
        const uint8_t key = wait_for_key();
        if (key >= 7 && key <= 34) chosen = picker_colors[key - 7];
        if (key == 5) {
            *color = chosen;
            return 5;
        }
        if (key == 6) return 6;
    }
}

void channel_colors_screen() {
    uint16_t colors[11];
    // Edits go to local copies, even those confirmed in the picker. The record changes on this
    // screen's own OK, and Cancel drops them all.
    std::memcpy(colors, system_setup_record.channel_colors, sizeof colors);
    uint16_t marker = system_setup_record.event_marker_color;
    static const char* const phase_letters[4] = {"A", "B", "C", "D"};
    for (;;) {
        draw_context_type context;
        init_draw_context(context_display, &context);
        clear_display(&context);
        clear_touch_zones();
        draw_softkeys(lang(keys_colors));
        set_font(font_bold, &context);
        set_draw_color(color_ink, &context);
        draw_string_between(42, 102, 204, lang(text_volts), &context);
        draw_string_between(126, 186, 204, lang(text_amps), &context);
        draw_string_between(250, 310, 204, lang(text_volts_ll), &context);
        for (uint32_t row = 0; row < 4; ++row) {
            const uint32_t y = 172 - 40 * row;
            set_font(font_large, &context);
            set_draw_color(color_ink, &context);
            draw_string_at(12, y + 2, phase_letters[row], &context);
            draw_color_button(int32_t(7 + row), 42, y, colors[row], &context);
            draw_color_button(int32_t(11 + row), 126, y, colors[4 + row], &context);
            // There are three line-to-line pairs for four rows. The free cell, at y 172 - 120 =
            // 52, is taken by the event marker button.
            if (row < 3) {
                set_font(font_bold, &context);
                set_draw_color(color_ink, &context);
                draw_string_at(202, y + 2, line_to_line_names[row], &context);
                draw_color_button(int32_t(15 + row), 250, y, colors[8 + row], &context);
            }
        }
        set_font(font_bold, &context);
        set_draw_color(color_ink, &context);
        move_text_cursor(202, 65, &context);
        draw_string(lang(text_event_marker), &context);
        draw_color_button(57, 250, 52, marker, &context);
        update_display(&context);
        const uint8_t key = wait_for_key();
        // Key 12, for example, is row B of AMPS and edits colors[5]. The result can be ignored,
        // since a cancelled pick leaves the entry unchanged.
        if (key >= 7 && key <= 17) color_picker_dialog(&colors[key - 7], &context);
        if (key == 57) color_picker_dialog(&marker, &context);
        // Refills the channel colors but not the marker, and still needs OK to be stored.
        if (key == 1) std::memcpy(colors, default_channel_colors, sizeof colors);
        if (key == 5) {
            std::memcpy(system_setup_record.channel_colors, colors, sizeof colors);
            system_setup_record.event_marker_color = marker;
            return;
        }
        if (key == 6) return;
    }
}

// The backlight choice is held locally until Exit, while contrast is written back as soon as its
// dialog closes. The menu is rebuilt on each pass because the dialogs draw over it, and so that
// changed values show.
uint8_t display_setup_menu(system_setup_type* record) {
    uint32_t choice = 0;
    const uint16_t stored = record->backlight;
    // A stored value that is none of the choices shows as the first one.
    for (uint32_t i = 0; i < 6; ++i)
        if (backlight_choices[i] == stored) choice = i;
    const uint32_t value_x = language_index == lang_french ? 222 : 192;
    for (;;) {
        draw_context_type context;
        init_draw_context(context_display, &context);
        clear_display(&context);
        clear_touch_zones();
        draw_softkeys(lang(keys_exit));
        draw_menu(lang(text_display_menu));
        set_draw_color(color_ink, &context);
        set_font(font_bold, &context);
        move_to_list_line(0, &context);
        set_text_x(value_x, &context);
        if (backlight_choices[choice] == always_on)
            draw_string(lang(text_always_on), &context);
        else
            draw_printf(&context, lang(text_minutes), int(backlight_choices[choice]));
        move_to_list_line(1, &context);
        set_text_x(value_x, &context);
        draw_printf(&context, lang(text_percent), int(record->contrast));
        move_to_list_line(2, &context);
        set_text_x(value_x, &context);
        set_font(font_regular, &context);
        draw_string(lang(record->resume_lock_on ? text_on : text_off), &context);
        update_display(&context);
        const uint8_t key = wait_for_key();
        // Wraps from Always On, index 5, to one minute, index 0.
        if (key == 8) choice = (choice + 1) % 6;
        if (key == 9) {
            uint16_t contrast = record->contrast;
            lcd_contrast_dialog(&contrast);
            record->contrast = contrast;
        }
        if (key == 10) resume_password_dialog();
        if (key == 11) channel_colors_screen();
        if (key == 12) calibrate_touch_screen(1);
        if (key == 6) {
            // A stored value that was not in the list is replaced here by the choice on display,
            // even if the user never touched the item.
            record->backlight = backlight_choices[choice];
            return 6;
        }
    }
}
