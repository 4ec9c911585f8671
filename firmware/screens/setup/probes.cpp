#include "screens/setup/probes.h"

#include <cstring>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/keypad.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"

const probe_catalog_entry probe_catalog[probe_catalog_count] = {
    {"Other, \bScale: \b", 1.0f},
    {"CM 41, CM 41A \b10A-500A RMS\b", 333.33334f},
    {"CM 42, \b1A RMS\b", 1.0f},
    {"CM 43, CM 43A \b0A-10A RMS\b", 6.6666665f},
    {"CM 44B, \b1A-300A RMS\b", 202.4838f},
    {"CM 45, CM 45A \b300A-3000A RMS\b", 2000.0f},
    {"CM 46, \b1A-30A RMS\b", 20.0f},
    {"CM 47, \b10A-1000A RMS\b", 2024.7014f},
    {"CM 48, \b100A-3000A RMS\b", 2024.838f},
    {"CM 61A, \b300A RMS\b", 200.0f},
    {"CM 64A, \b1000A RMS\b", 666.6667f},
    {"CM 67A, \b100A RMS\b", 66.666664f},
    {"TORIFLEX 3K (Range1), \b300A\b", 200.0f},
    {"TORIFLEX 3K (Range2), \b3000A\b", 2000.0f},
    {"TORIFLEX 6K (Range1), \b600A\b", 400.0f},
    {"TORIFLEX 6K (Range2), \b6000A\b", 4000.0f},
    {"DK 8 AC/DC \b0A-150A\b", 100.0f},
    {"DK 9 AC/DC \b0A-1500A\b", 1000.0f},
    {"LX 76/Q2, LX 76B/Q2 TriLoop (Range1), \b15A\b", 10.0f},
    {"LX 76/Q2, LX 76B/Q2 TriLoop (Range2), \b150A\b", 100.0f},
    {"LX 76/Q2, LX 76B/Q2 TriLoop (Range3), \b1500A\b", 1000.0f},
    {"LX 74-K (Range1), \b300A\b", 100.0f},
    {"LX 74-K (Range2), \b3000A\b", 1000.0f},
    {"LX 71 (Range1), \b30A\b", 10.0f},
    {"LX 71 (Range2), \b300A\b", 100.0f},
    {"LX 71 (Range3), \b3000A\b", 1000.0f},
    {"LX 71A, LX 71B (Range1), \b30A\b", 20.0f},
    {"LX 71A, LX 71B (Range2), \b300A\b", 200.0f},
    {"LX 71A, LX 71B (Range3), \b3000A\b", 2000.0f},
    {"LX 72 (Range1), \b60A\b", 20.0f},
    {"LX 72 (Range2), \b600A\b", 200.0f},
    {"LX 72 (Range3), \b6000A\b", 2000.0f},
    {"LX 72A, LX 72B (Range1), \b60A\b", 40.0f},
    {"LX 72A, LX 72B (Range2), \b600A\b", 400.0f},
    {"LX 72A, LX 72B (Range3), \b6000A\b", 4000.0f},
};

const char* probe_text(uint32_t index) { return index < probe_catalog_count ? probe_catalog[index].text : "?"; }

namespace {

const lang_text probe_title = {{"Current Probe Selection"}};
const lang_text scale_title = {{"Scale Factor Setup"}};
const lang_text all_channels = {{"A B C D:"}};
const lang_text change_label = {{"Change"}};
const lang_text disabled_label = {{" Disabled"}};
const lang_text enable_currents = {{"Enable Currents"}};
const lang_text set_identical = {{"Set Identical"}};
const lang_text volts_label = {{"Volts"}};
const lang_text amps_label = {{"Amps"}};
const lang_text reset_question = {
    {"Reset to Factory\n \bAre you SURE you want to erase all data and configurations?\b"}};
const lang_text loading_defaults = {{"Loading Defaults..."}};
const lang_text keys_prev_next = {{"4=Prev,5=Next"}};
const lang_text keys_scale = {{"4=Scale"}};

void title_only_menu(const char* title) {
    char menu[80];
    fmt_to_buffer_bounded(menu, sizeof menu, "\b%s\b|", title);
    draw_menu(menu);
}

void print_probe(uint32_t index, float scale, draw_context_type* context) {
    draw_string(probe_text(index), context);
    if (index == 0) fmt_value_4g(scale, context);
}

}  // namespace

void probe_picker(uint32_t* index, float* scale) {
    uint32_t selected = *index < probe_catalog_count ? *index : 0;
    float working_scale = *scale;
    uint32_t top = selected > 7 ? selected - 7 : 0;
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_display(&context);
    open_scroll_list(probe_catalog_count, top, lang(probe_title), 1, 8, &context);
    // The list's frame and zones are kept on the pop-up stacks and put back
    // before every redraw; the picker gives them up as they stand.
    push_popup_background();
    push_touch_zones();
    for (;;) {
        restore_popup_top();
        restore_touch_zones_top();
        if (selected == 0) draw_softkeys(lang(keys_scale));
        set_font(font_bold, &context);
        set_draw_color(color_ink, &context);
        int32_t step = 189 / 8;
        for (uint32_t r = 0; r < 8 && top + r < probe_catalog_count; ++r) {
            move_text_cursor(6, static_cast<uint32_t>(222 - step * static_cast<int32_t>(r + 1)), &context);
            set_font(font_bold, &context);
            print_probe(top + r, working_scale, &context);
        }
        uint8_t key = 0;
        run_scroll_list(&top, &selected, &key, &context);
        if (key == 4 && selected == 0) {
            enter_float_value(&working_scale, 6, 1e-12f, 9.9e12f, 0, &context);
        } else if (key == 5) {
            if (selected < probe_catalog_count) *index = selected;
            *scale = working_scale;
            drop_touch_zones();
            drop_popup_background();
            return;
        } else if (key == 6) {
            drop_touch_zones();
            drop_popup_background();
            return;
        }
    }
}

uint8_t current_probe_screen(uint16_t standalone) {
    uint32_t index[4];
    float scale[4];
    for (int k = 0; k < 4; ++k) {
        index[k] = setup_block.probe_index[k];
        scale[k] = setup_block.probe_scale[k];
    }
    bool identical = false;
    draw_context_type context;
    init_draw_context(context_display, &context);
    save_screen(&context);
    uint32_t letter_x = standalone ? 42 : 78;
    uint32_t text_x = standalone ? 60 : 96;
    uint32_t right = standalone ? 234 : 252;
    for (;;) {
        if (standalone) {
            clear_display(&context);
            clear_touch_zones();
            draw_softkeys(lang(keys_ok_cancel));
            title_only_menu(lang(probe_title));
        } else {
            restore_screen(&context);
            clear_touch_zones();
            draw_softkeys(lang(keys_next));
            draw_softkeys(lang(keys_cancel));
            draw_tab_title(66, 239, lang(probe_title), &context);
        }
        set_draw_color(color_ink, &context);
        uint32_t rows = identical ? 1 : 4;
        for (uint32_t r = 0; r < rows; ++r) {
            uint32_t y = 186 - 36 * r;
            set_font(font_large, &context);
            set_draw_color(color_ink, &context);
            if (identical) {
                set_font(font_bold, &context);
                draw_string_at(letter_x - 30 > 0 ? letter_x - 30 : 0, y, lang(all_channels), &context);
            } else {
                char letter[2] = {static_cast<char>('A' + r), 0};
                draw_string_at(letter_x, y, letter, &context);
            }
            set_font(font_bold, &context);
            if (setup_block.currents_enabled) {
                move_text_cursor(text_x + 2, y, &context);
                print_probe(index[r], scale[r], &context);
                char key[16];
                fmt_to_buffer_bounded(key, sizeof key, "%1d=%s", static_cast<int>(r + 1), lang(change_label));
                draw_softkey_at(right + 6, y - 4, key);
            } else {
                set_draw_color(color_light_grey, &context);
                fill_rect(text_x, y - 4, right, y + 12, &context);
                set_draw_color(color_ink, &context);
                draw_string_at(text_x + 2, y, lang(disabled_label), &context);
            }
            set_draw_color(color_dark_grey, &context);
            draw_rect(text_x, y - 4, right, y + 12, line_solid, &context);
            set_draw_color(color_ink, &context);
        }
        draw_check_box(7, letter_x, 42, 13, setup_block.currents_enabled ? 1 : 0, 0, &context);
        set_font(font_bold, &context);
        draw_string_at(letter_x + 20, 42, lang(enable_currents), &context);
        if (setup_block.currents_enabled) {
            draw_check_box(57, letter_x + 138, 42, 13, identical ? 1 : 0, 0, &context);
            set_font(font_bold, &context);
            draw_string_at(letter_x + 158, 42, lang(set_identical), &context);
        }
        update_display(&context);
        key_code key = wait_for_key();
        if (key >= 1 && key <= 4 && setup_block.currents_enabled) {
            probe_picker(&index[key - 1], &scale[key - 1]);
            if (identical)
                for (int k = 1; k < 4; ++k) index[k] = index[0], scale[k] = scale[0];
        } else if (key == 7) {
            setup_block.currents_enabled = setup_block.currents_enabled ? 0 : 1;
        } else if (key == 57) {
            identical = !identical;
            if (identical)
                for (int k = 1; k < 4; ++k) index[k] = index[0], scale[k] = scale[0];
        } else if (key == 5) {
            for (int k = 0; k < 4; ++k) {
                setup_block.probe_index[k] = index[k];
                setup_block.probe_scale[k] = index[k] == 0 ? scale[k] : probe_catalog[index[k]].scale;
            }
            return 5;
        } else if (key == 6) {
            return 6;
        }
    }
}

uint8_t scale_factor_screen(uint16_t standalone) {
    float backup[8];
    std::memcpy(backup, setup_block.scale_factors, sizeof backup);
    draw_context_type context;
    init_draw_context(context_display, &context);
    save_screen(&context);
    uint32_t x = standalone ? 54 : 78;
    for (;;) {
        if (standalone) {
            clear_display(&context);
            clear_touch_zones();
            draw_softkeys(lang(keys_ok));
            draw_softkeys(lang(keys_cancel));
            title_only_menu(lang(scale_title));
        } else {
            restore_screen(&context);
            clear_touch_zones();
            draw_softkeys(lang(keys_prev_next));
            draw_softkeys(lang(keys_cancel));
            draw_tab_title(66, 239, lang(scale_title), &context);
        }
        set_draw_color(color_ink, &context);
        set_font(font_bold, &context);
        draw_string_at(x + 42, 198, lang(volts_label), &context);
        draw_string_at(x + 120, 198, lang(amps_label), &context);
        for (uint32_t p = 0; p < 4; ++p) {
            uint32_t y = 171 - 36 * p;
            set_font(font_large, &context);
            char letter[2] = {static_cast<char>('A' + p), 0};
            draw_string_at(x, y, letter, &context);
            set_font(font_bold, &context);
            float v = setup_block.scale_factors[2 * p];
            float a = setup_block.scale_factors[2 * p + 1];
            draw_float_field(static_cast<int32_t>(7 + 2 * p), x + 30, y - 4, 1, 1, 6, v, &context);
            uint16_t on = setup_block.currents_enabled ? 1 : 0;
            draw_float_field(static_cast<int32_t>(8 + 2 * p), x + 108, y - 4, on, on, 6, a, &context);
        }
        update_display(&context);
        key_code key = wait_for_key();
        if (key >= 7 && key <= 14) {
            float value = setup_block.scale_factors[key - 7];
            if (enter_float_value(&value, 6, 1e-12f, 9.9e12f, 0, &context) == 5)
                setup_block.scale_factors[key - 7] = value;
        } else if ((key == 4 && !standalone) || key == 5) {
            return key;
        } else if (key == 6) {
            std::memcpy(setup_block.scale_factors, backup, sizeof backup);
            return 6;
        }
    }
}

uint8_t factory_reset_confirm() {
    if (message_box(lang(reset_question), lang(keys_yes_no)) != 5) return 6;
    show_message(lang(loading_defaults));
    return 5;
}
