/*
 * Shows the instrument's readings as tabs of pages, a page being either a labelled list or a grid
 * of channels against quantities. The event loop keeps the current tab and page, looks them up in
 * meter_page_table and paints a fixed frame of tabs and page buttons, which it saves. When new
 * data arrives it restores that frame and hands the page to the list or grid painter, which fetch
 * readings by category and index and grey out unavailable ones. Screen y grows upward, so rows are
 * laid out by subtracting from a top edge.
 */
#include <cstdint>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/draw_marks.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "measure/limits.h"
#include "measure/registers.h"
#include "screens/screen_texts.h"
#include "screens/views/meter_table.h"
#include "screens/views/view_common.h"
#include "screens/views/view_screens.h"

namespace {

const lang_text text_derived = {{"* Derived values"}};

constexpr uint32_t area_left = 72;
constexpr uint32_t area_right = 317;
constexpr uint32_t label_right = 96;
constexpr uint32_t list_divider = 233;

// Line-to-line box styles of the Basic page, by circuit type.
enum ll_style : uint16_t { ll_none, ll_dimmed, ll_delta, ll_wye, ll_two_watt };

// The two user-frequency categories are not registry keys, so they are answered before the
// registry is asked: voltages count as available, currents follow the currents_enabled setting.
bool unavailable(int32_t category, int32_t index) {
    if (category == user_freq_volts_category) return false;
    if (category == user_freq_amps_category) return setup_block.currents_enabled == 0;
    return parameter_unavailable(static_cast<uint16_t>(category), static_cast<uint16_t>(index)) != 0;
}

// parameter_value takes the index first and the category second, the reverse of
// parameter_unavailable.
float value_of(int32_t category, int32_t index) {
    return parameter_value(static_cast<uint16_t>(index), static_cast<uint16_t>(category));
}

// The box hangs from y 204 and grows downward by 24 for each entry: four entries end at y 108,
// seven at y 36.
void draw_list_page(const meter_page_type& page, uint16_t double_byte, draw_context_type* c) {
    const uint32_t n = page.entry_count;
    const uint32_t lift = double_byte ? 2 : 0;
    set_draw_color(color_ink, c);
    draw_shadow_rect(area_left, 204 - 24 * n, area_right, 204, 0, c);
    for (uint32_t i = 0; i < n; ++i) {
        const meter_list_entry_type& e = page.entries[i];
        const uint32_t y = 204 - 24 * (i + 1);
        set_draw_color(color_dark_grey, c);
        fill_rect(area_left + 1, y, list_divider, y + 23, c);
        set_draw_color(color_ink, c);
        draw_hline(area_left, area_right, y + 24, c);
        draw_vline(list_divider, y, y + 24, c);
        set_font(font_bold, c);
        set_draw_color(color_white, c);
        view_label_lines(area_left, list_divider, y + 13 - lift, y + 2 - lift, y + 8 - lift, lang(e.name), 80, c);
        set_font(font_large, c);
        set_draw_color(color_ink, c);
        if (unavailable(e.category, e.index)) {
            set_draw_color(color_pale_grey, c);
            fill_rect(list_divider + 1, y + 1, area_right - 1, y + 23, c);
            set_draw_color(color_ink, c);
            continue;
        }
        move_text_cursor(list_divider, y + 4 - lift, c);
        fmt_value_signed_small(value_of(e.category, e.index), c);
    }
}

// Only a grid with its flag set can have the line-to-line box, and circuit types outside 1 to 4
// get none even then.
ll_style line_to_line_style(const meter_grid_type& g) {
    if (!g.line_to_line_flag) return ll_none;
    switch (setup_block.circuit_type) {
    case 1: return ll_dimmed;
    case 2: return ll_delta;
    case 3: return ll_wye;
    case 4: return ll_two_watt;
    default: return ll_none;
    }
}

// Lays the grid out in whole-pixel columns and rows, so its right and bottom edges follow from the
// divisions. With single-byte text, no line-to-line box and four rows, the header runs from 204 to
// 182, rows are (182 - 44) / 4 = 34 high and the bottom lands on 46.
void draw_grid_page(const meter_grid_type& g, uint16_t tab, uint16_t page, uint16_t double_byte,
                    draw_context_type* c) {
    set_draw_color(color_white, c);
    fill_rect(area_left, 44, area_right, 204, c);
    const uint32_t cols = g.column_count ? g.column_count : 1;
    // Three columns get 221 / 3 = 73 pixels each, so the right edge xr becomes 96 + 219 = 315 and
    // not 317.
    const uint32_t w = (area_right - label_right) / cols;
    const uint32_t xr = label_right + w * cols;
    uint32_t h = double_byte ? 35 : 22;
    uint32_t top = 204;
    uint32_t bottom = 44;
    const ll_style style = line_to_line_style(g);
    bool single_offsets = !double_byte;
    // The line-to-line box fills y 29 to 83, so the grid is squeezed between 92 and 213. The
    // header returns to 22 pixels even for double-byte text, which then uses the tighter title
    // offsets.
    if (style != ll_none) {
        top = 213;
        bottom = 92;
        h = 22;
        single_offsets = true;
        set_draw_color(color_white, c);
        fill_rect(area_left, 29, xr, 83, c);
        set_draw_color(color_light_grey, c);
        fill_rect(area_left, 29, 156, 83, c);
        set_draw_color(color_ink, c);
        draw_vline(156, 29, 83, c);
        draw_shadow_rect(area_left, 29, xr, 83, 0, c);
        if (style == ll_wye) {
            set_font(font_regular, c);
            draw_string_at(area_left, 16, lang(text_derived), c);
        }
        static const uint32_t ll_rows[3] = {65, 47, 29};
        for (uint32_t i = 0; i < 3; ++i) {
            set_font(font_large, c);
            set_draw_color(style == ll_dimmed ? color_light_grey : color_ink, c);
            move_text_cursor(192, ll_rows[i], c);
            fmt_value_signed_small(value_of(VOLTS, static_cast<int32_t>(4 + i)), c);
            if (style == ll_wye) {
                set_font(font_bold, c);
                // text_x is where the number just printed ended, so the asterisk must be placed
                // before another print moves the cursor.
                move_text_cursor(static_cast<uint32_t>(c->text_x) + 9, ll_rows[i], c);
                draw_string("*", c);
            }
            set_font(font_large, c);
            set_draw_color(color_ink, c);
            view_text_between(area_left, 156, ll_rows[i], line_to_line_names[i], c);
            draw_hline(area_left, xr, ll_rows[i], c);
        }
    }
    const uint32_t rows = g.row_count ? g.row_count : 1;
    // Header band.
    set_draw_color(color_dark_grey, c);
    fill_rect(area_left, top - h, xr, top, c);
    const uint32_t hb = top - h;
    // The remainder is cut off at the bottom: with the line-to-line box and four rows, 191 - 92 =
    // 99 gives r = 24, and the bottom moves up from 92 to 95.
    const uint32_t r = (hb - bottom) / rows;
    bottom = hb - r * rows;
    set_draw_color(color_light_grey, c);
    fill_rect(area_left, bottom, label_right, hb, c);
    // Column titles.
    set_font(font_bold, c);
    const uint32_t spread = single_offsets ? 0 : 3;
    for (uint32_t k = 0; k < cols; ++k) {
        const uint32_t x = label_right + k * w;
        set_draw_color(color_ink, c);
        draw_vline(x, bottom, top, c);
        set_draw_color(color_white, c);
        view_label_lines(x, x + w, hb + h / 2 + 1 + spread, hb + h / 2 - 10 - spread, hb + h / 2 - 4,
                         lang(g.column_titles[k]), 30, c);
    }
    // Row labels.
    set_draw_color(color_ink, c);
    int32_t label_font = font_bold;
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t row_top = hb - r * i;
        const uint32_t row_bottom = row_top - r;
        draw_hline(area_left, xr, row_top, c);
        const char* label = g.row_labels[i] ? g.row_labels[i] : "";
        // 24 is the width of the label column, 96 - 72, and a label that reaches it gets the bold
        // font. The width is measured in the font the previous row settled on, so the order of the
        // rows can affect the choice.
        label_font = string_width(label, label_font) >= 24 ? font_bold : font_large;
        set_font(label_font, c);
        const int32_t th = label_font == font_large ? 16 : 9;
        // Centres the text in the row: r = 34 and the 16-pixel font put it 8 above the row's
        // bottom. The sum is signed because a row lower than its text gives a negative offset.
        const int32_t base = static_cast<int32_t>(row_bottom) + (static_cast<int32_t>(r) - th) / 2 - 1;
        view_text_between(area_left, label_right, base > 0 ? static_cast<uint32_t>(base) : 0, label, c);
    }
    draw_shadow_rect(area_left, bottom, xr, top, 0, c);
    if (style == ll_delta && bottom >= 10) {
        set_font(font_regular, c);
        draw_string_at(area_left, bottom - 10, lang(text_derived), c);
    }
    // Values.
    const int32_t value_font = (r <= 16 || w < 84) ? font_bold : font_large;
    const uint32_t value_lift = (r - (value_font == font_large ? 16 : 9)) / 2 - 1;
    for (uint32_t k = 0; k < cols; ++k) {
        const uint32_t x = label_right + k * w;
        const int32_t category = g.column_category[k];
        for (uint32_t i = 0; i < rows; ++i) {
            const uint32_t row_top = hb - r * i;
            const uint32_t row_bottom = row_top - r;
            const int32_t index = g.cell_index[k][i];
            const uint32_t value_y = row_bottom + value_lift;
            bool grey = unavailable(category, index);
            // Tab 3 takes its numbers from the limits, with the row as channel, the page as
            // voltage or current and the column as user frequency. A frequency of 1e30 or more
            // greys the cell; otherwise the frequency goes at the cell's top and the reading below
            // it.
            if (!grey && tab == 3) {
                const float hz = get_limit_value(static_cast<uint16_t>(i), page, static_cast<uint16_t>(k));
                if (hz >= 1e30f) {
                    grey = true;
                } else {
                    set_draw_color(color_ink, c);
                    set_font(font_small, c);
                    move_text_cursor(x + 4, row_top - 8, c);
                    fmt_value_small(hz, c);
                    draw_string("Hz", c);
                    set_font(font_bold, c);
                    move_text_cursor(x, value_y, c);
                    fmt_value_signed_small(get_limit_float(static_cast<uint16_t>(i), page, static_cast<uint16_t>(k)),
                                           c);
                    continue;
                }
            }
            if (grey) {
                set_draw_color(color_pale_grey, c);
                fill_rect(x + 1, row_bottom + 1, x + w - 1, row_top - 1, c);
                continue;
            }
            set_draw_color(color_ink, c);
            set_font(value_font, c);
            if (k == 0 && i < 3 && style == ll_delta) {
                set_font(font_regular, c);
                draw_string_at(x + w - 18, value_y + 9, "*", c);
                set_font(value_font, c);
            }
            // White on the white cell background hides these three numbers while their cells stay
            // in place.
            if (k == 0 && i < 3 && style == ll_two_watt) set_draw_color(color_white, c);
            move_text_cursor(x, value_y, c);
            fmt_value_signed_small(value_of(category, index), c);
        }
    }
    set_draw_color(color_ink, c);
}

}  // namespace

// redraw_all paints the frame, and refresh_values, set when the wait returns 0, paints the
// readings over a restored copy of it. A newly chosen page therefore shows its frame first and its
// readings with the next data.
void meter_screen() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_context_type* c = &context;
    uint16_t tab = 0;
    uint16_t page = 0;
    bool redraw_all = true;
    bool refresh_values = false;
    const lang_text& labels =
        (is_advanced_model() && setup_block.metering_mode != 1) ? meter_tab_labels_5 : meter_tab_labels_3;
    const uint32_t tabs = (&labels == &meter_tab_labels_5) ? 5 : 3;
    const uint8_t theme = theme_color();
    const uint16_t double_byte = is_double_byte_language();
    for (;;) {
        const meter_tab_type& t = meter_page_table[tab];
        if (redraw_all) {
            redraw_all = false;
            clear_display(c);
            clear_touch_zones();
            draw_top_tabs(tab, lang(labels));
            set_font(font_regular, c);
            for (uint32_t k = 0; k < t.page_count; ++k) {
                // The 16-row Chinese glyphs take a box two rows taller.
                const bool tall = text_line_height(c) > 13;
                const uint32_t y_top = 213 - 27 * k;
                const uint32_t y_bottom = y_top - (tall ? 20 : 18);
                set_draw_color(skin_accent_color(), c);
                if (k == page) {
                    fill_rect(0, y_bottom, 66, y_top, c);
                    set_draw_color(theme, c);
                }
                draw_rect(0, y_bottom, 66, y_top, 0, c);
                mark_box(c, 0, static_cast<int32_t>(y_bottom), 66, static_cast<int32_t>(y_top), box_button);
                add_touch_zone(static_cast<int32_t>(7 + k), 0, static_cast<int32_t>(y_bottom), 66,
                               static_cast<int32_t>(y_top), 1);
                set_draw_color(color_ink, c);
                const uint32_t base = y_bottom + 5 - (double_byte ? (tall ? 1 : 2) : 0);
                view_label_lines(0, 66, base + 4, base - 4, base, lang(t.pages[k].label), 80, c);
            }
            // Saved before any reading is drawn, so that restoring it wipes the old digits.
            save_screen(c);
        }
        if (refresh_values) {
            refresh_values = false;
            restore_screen(c);
            const meter_page_type& p = t.pages[page];
            if (p.kind == meter_page_list)
                draw_list_page(p, double_byte, c);
            else
                draw_grid_page(*p.grid, tab, page, double_byte, c);
        }
        draw_softkeys(lang(keys_exit));
        update_display(c);
        const uint8_t key = wait_key_or_data();
        if (key == 0) {
            refresh_values = true;
        } else if (key == 6) {
            return;
        } else if (key >= 7 && key <= 16) {
            // Only the pages that exist carry zones.
            if (key - 7u < t.page_count) {
                page = static_cast<uint16_t>(key - 7);
                redraw_all = true;
            }
        } else if (key >= 60 && key < 60 + tabs) {
            tab = static_cast<uint16_t>(key - 60);
            // Tabs have from 2 to 8 pages, so keeping the old number could index past the new
            // tab's array.
            page = 0;
            redraw_all = true;
        }
    }
}
