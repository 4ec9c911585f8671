// The status panel's screen: its tiles, redrawn at every idle poll with the
// present values and the incremental scan, alarms blinking, and the cell
// menu, cell editor, options, preset and limits dialogs.
#include <cstdio>
#include <cstring>

#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "measure/registers.h"
#include "screens/reports/report_screens.h"
#include "screens/reports/status_panel.h"
#include "screens/reports/trend.h"
#include "screens/setup/journal_catalog.h"
#include "screens/views/view_screens.h"

namespace {

const lang_text text_options = {{"5=Options"}};
const lang_text text_view_graph = {{"View Graph"}};
const lang_text text_view_limits = {{"View Limits"}};
const lang_text text_edit_panel = {{"Edit Panel"}};
const lang_text text_no_data = {{"No Data Available"}};
const lang_text text_not_available = {{"Not Available"}};
const lang_text text_tab_display = {{"This Tab will Dislay:"}};
const lang_text text_metered = {{"Metered Data"}};
const lang_text text_status_kind = {{"Status (Sag, Swell etc)"}};
const lang_text text_select_parameter = {{"Select Parameter:"}};
const lang_text text_preset = {{"Preset"}};
const lang_text text_load_preset = {{"Load Preset"}};
const lang_text text_panel_size = {{"Panel Size"}};
const lang_text text_select_preset = {{"Select Preset:"}};
const lang_text text_limits = {{"Limits"}};
const lang_text text_high = {{"High"}};
const lang_text text_low = {{"Low"}};
const lang_text text_preset_names[3] = {{{"Standard PQ"}}, {{"EN50160"}}, {{"Motor Quality"}}};
const lang_text text_sizes[3] = {{{"Small  (4x4)"}}, {{"Medium (3x3)"}}, {{"Large  (2x2)"}}};

// Rows in the limits dialog, indexed by the code from journal_param_kind; a code above 6 uses
// entry 3, a single row.
const uint32_t limit_rows_by_kind[7] = {4, 7, 5, 1, 3, 4, 4};

struct tile_size {
    uint32_t w, h, n;
};
// Indexed by panel_size: tile width and height in pixels, and tiles along each side. Four tiles of
// 80 fill 320 pixels across, three of 106 fill 318.
const tile_size tile_sizes[3] = {{80, 54, 4}, {106, 72, 3}, {160, 109, 2}};

// Redraws since the alarm tiles last changed phase.
uint32_t redraw_count = 0;

uint16_t cell_kind_code(const status_panel_cell& c) {
    return journal_param_kind(c.catalog_tab, c.catalog_column, c.catalog_entry);
}

// Picks the colours from the shown state, not the latched one alone. An alarm swaps between two
// pairs with blink_phase, which status_panel_screen flips; empty and merely set-up cells share the
// default pair.
void tile_colors(const status_panel_cell& c, uint8_t* fill, uint8_t* frame) {
    switch (status_cell_shown_state(c)) {
        case cell_armed:
            *fill = 64;
            *frame = 10;
            break;
        case cell_warning:
            *fill = 146;
            *frame = 137;
            break;
        case cell_alarm:
            if (status_panel_state.blink_phase == 1) {
                *fill = 26;
                *frame = 18;
            } else {
                *fill = 16;
                *frame = 26;
            }
            break;
        default:
            *fill = 88;
            *frame = 14;
            break;
    }
}

// A modal box over the screen: white, corners of radius 8, a double ink
// frame without shadow, font 5.
void dialog_box(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* c) {
    // Touch zones of the screen below go first; otherwise a touch beside the box could return a
    // tile's key to the dialog.
    clear_touch_zones();
    set_draw_color(color_white, c);
    draw_round_box(x1, y1, x2, y2, 1, c);
    set_draw_color(color_ink, c);
    draw_round_frame(x1, y1, x2, y2, 2, 0, c);
    set_font(font_bold, c);
}

// The id is the key code that the dialog's wait returns when the button is touched, so it must
// match the number tested there.
void labelled_button(int32_t id, uint32_t x, uint32_t y, const char* label, draw_context_type* c) {
    draw_button(id, x, y, 24, 24, c);
    set_draw_color(color_ink, c);
    set_font(font_bold, c);
    draw_string_at(x + 30, y + 5, label, c);
}

void draw_value(float value, draw_context_type* c) { fmt_value_signed_small(value, c); }

}  // namespace

// Draws one tile: title bar, frame, body with its touch zone, then the count or values. Rows or
// columns outside the panel size return at once, so the caller can run over the whole 4 x 4 grid.
// y grows upwards, so the title bar sits at y2 and the values step down from it.
void status_panel_draw_cell(uint32_t row, uint32_t column) {
    const status_panel_state_type& s = status_panel_state;
    const tile_size t = tile_sizes[s.panel_size < 3 ? s.panel_size : 1];
    if (row >= t.n || column >= t.n) return;
    const status_panel_cell& cell = s.cells[row][column];
    draw_context_type c;
    init_draw_context(context_display, &c);
    uint8_t fill = 0, frame = 0;
    tile_colors(cell, &fill, &frame);
    // In the 3 x 3 panel column 1 spans x 107 to 210 and column 2 starts at 213, which leaves a
    // gap of two pixels.
    const uint32_t x1 = column * t.w + 1, x2 = column * t.w + t.w - 2;
    // The presets fill rows 0..2; in the 4 x 4 panel they stand in its top
    // three rows, as on the 3 x 3 panel, and row 3 takes the bottom row.
    const uint32_t shown_row = t.n == 4 ? (row + 1) % 4 : row;
    const uint32_t y1 = shown_row * t.h + 21 + 1, y2 = shown_row * t.h + 21 + t.h - 1;

    // Title bar; a second line of the name extends it downwards.
    // The double-byte glyphs take a taller bar.
    uint32_t lines = 1;
    const char* name = status_cell_name(cell);
    if (find_text_mark(name, 64, '\n') != nullptr) lines = 2;
    set_font(font_bold, &c);
    const bool wide = is_double_byte_language() != 0;
    const uint32_t first_y = wide ? y2 - 15 : y2 - 11;
    const uint32_t step = wide ? static_cast<uint32_t>(text_line_height(&c)) + 2 : 9;
    // With y2 at 236 and single-byte glyphs, a one-line name puts the bar's lower edge at 225 and
    // a two-line name at 216.
    const uint32_t bar_bottom = (wide ? first_y - 2 : first_y) - step * (lines - 1);
    set_draw_color(frame, &c);
    draw_hline(x1 + 2, x2 - 2, y2, &c);
    draw_hline(x1 + 1, x2 - 1, y2 - 1, &c);
    fill_rect(x1, bar_bottom, x2, y2 - 2, &c);
    set_draw_color(color_white, &c);
    set_font(font_bold, &c);
    uint32_t tx = x1 + 9, ty = first_y;
    for (const char* p = name; *p != 0;) {
        if (*p == '\n') {
            tx = x1 + 9;
            ty -= step;
            ++p;
            continue;
        }
        // A character whole (both bytes of a double-byte pair), so that it
        // is measured and drawn where the next one starts.
        const uint32_t bytes = text_char_bytes(p);
        // Holds one character as a terminated string, with the second byte filled only for a
        // double-byte pair.
        char one[3] = {p[0], bytes == 2 ? p[1] : char{0}, 0};
        const uint32_t w = string_width(one, font_bold);
        // Stops with two dots when the character would start within 12 pixels of the right edge or
        // end beyond the tile; with x2 at 210 that is a start past 198 or an end past 209.
        if (tx > x2 - 12 || tx + w > x2 - 1) {
            draw_string_at(tx, ty, "..", &c);
            break;
        }
        draw_string_at(tx, ty, one, &c);
        tx += w;
        p += bytes;
    }

    // Frame: three lines under the bar, a rounded bottom, three-pixel sides.
    set_draw_color(frame, &c);
    for (uint32_t k = 1; k <= 3; ++k) draw_hline(x1, x2, bar_bottom - k, &c);
    draw_hline(x1 + 2, x2 - 2, y1, &c);
    draw_hline(x1 + 1, x2 - 1, y1 + 1, &c);
    draw_hline(x1, x2, y1 + 2, &c);
    for (uint32_t k = 0; k < 3; ++k) {
        draw_vline(x1 + k, y1 + 2, bar_bottom - 1, &c);
        draw_vline(x2 - k, y1 + 2, bar_bottom - 1, &c);
    }
    // The body lies inside the three-pixel frame; by2 stays 4 below the bar because the three
    // frame lines take the rows between.
    const uint32_t bx1 = x1 + 3, bx2 = x2 - 3, by1 = y1 + 3, by2 = bar_bottom - 4;
    set_draw_color(fill, &c);
    fill_rect(bx1, by1, bx2, by2, &c);
    // The key code carries the grid position: row 2, column 1 gives 8 + 8 + 1 = 17, and
    // status_panel_screen turns 17 back with (17 - 8) / 4 = 2 and (17 - 8) % 4 = 1. It uses row,
    // not shown_row, so that the touch reaches the right cell in the 4 x 4 panel. Empty tiles get
    // a zone too, because the menu is how they are filled.
    add_touch_zone(static_cast<int32_t>(8 + 4 * row + column), static_cast<int32_t>(bx1), static_cast<int32_t>(by1),
                   static_cast<int32_t>(bx2), static_cast<int32_t>(by2), 0);
    set_draw_color(frame, &c);
    put_pixel(bx1, by1, &c);
    put_pixel(bx2, by1, &c);
    put_pixel(bx1, by2, &c);
    put_pixel(bx2, by2, &c);

    if (cell.state == cell_empty) return;
    set_draw_color(color_white, &c);
    char text[24];
    if (cell.kind == cell_event) {
        set_font(font_large, &c);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(s.event_counts[cell.event_kind < 3 ? cell.event_kind : 0]));
        draw_string_at(bx1 + 12, (by1 + by2 - 16) / 2, text, &c);
        return;
    }
    if (cell.kind != cell_metered && cell.kind != cell_motor) {
        set_font(font_bold, &c);
        draw_string_at(bx1 + 4, (by1 + by2) / 2, "Unknown", &c);
        return;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < 7; ++i)
        if (cell.channel_mask & (1u << i)) ++n;
    // Leaves the body blank for a cell without channels, such as a current tile with currents off,
    // and keeps the division by n below from being by zero.
    if (n == 0) return;
    const bool derating = cell.kind == cell_motor && cell.motor_value == motor_derating;
    if (derating) n = 1;
    const uint32_t body_height = by2 - by1;
    const uint32_t hl = body_height / n;
    // A 3 x 3 tile with a one-line single-byte name has a body 52 high, so four channels get 13
    // pixels each and still take the large font. The 4 x 4 panel stays with the small one.
    const int32_t font = (hl >= 13 && s.panel_size != 0) ? font_large : font_bold;
    set_font(font, &c);
    const uint32_t digit = char_width('0', font);
    // Room for seven digits at the right; the test keeps the unsigned subtraction from wrapping in
    // a narrow tile.
    const uint32_t value_x = bx2 > 7 * digit ? bx2 - 7 * digit : bx1;
    const int32_t font_h = c.font_height;
    // Centres the first value in the topmost slot. The arithmetic is signed because rows can fall
    // below 0 when many channels share a low tile; the loop clamps such a position to 0.
    int32_t y = static_cast<int32_t>(by2) - static_cast<int32_t>(hl) - 3 + (static_cast<int32_t>(hl) - (font_h - 3)) / 2;
    const uint16_t kind = cell_kind_code(cell);
    for (uint32_t i = 0; i < 7; ++i) {
        if (!derating && (cell.channel_mask & (1u << i)) == 0) continue;
        const uint32_t ly = y > 0 ? static_cast<uint32_t>(y) : 0;
        if (derating) {
            move_text_cursor(value_x, ly, &c);
            draw_value(cell.fixed_value, &c);
            break;
        }
        const char* label = channel_set_label(kind, i);
        if (label != nullptr) {
            const uint32_t lx = bx1 + digit / 2;
            // A label that would reach the value column is drawn in the smaller font, and the
            // value's font is set again afterwards.
            if (lx + string_width(label, font) >= value_x) {
                set_font(font_bold, &c);
                draw_string_at(lx, ly + 5, label, &c);
                set_font(font, &c);
            } else {
                draw_string_at(lx, ly, label, &c);
            }
        }
        float v = parameter_value(static_cast<uint16_t>(status_cell_value_index(cell, i)),
                                  static_cast<uint16_t>(cell.category));
        // Turns the horsepower tile's watts into horsepower; metered tiles show the value as read.
        if (cell.kind == cell_motor && cell.scale > 0.0f) v *= cell.scale;
        move_text_cursor(value_x, ly, &c);
        draw_value(v, &c);
        // Moves down only after a drawn channel, so channels missing from the mask leave no gap.
        y -= static_cast<int32_t>(hl);
    }
}

// Shows the limits of each channel in columns from very high to very low, with dashes for those
// that are off. It only displays: OK and Cancel both just close it. The heading and the rows use
// the same tab marks, so a column must be moved in both.
void status_panel_limits_view(status_panel_cell* cell) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    dialog_box(36, 18, 284, 222, &c);
    set_draw_color(color_ink, &c);
    set_tab_width(24, &c);
    move_text_cursor(48, 204, &c);
    c.left_margin = 48;
    draw_printf(&c, "%s %s", cell->name, lang(text_limits));
    draw_printf(&c, "\n\n\t2 V-%s\t4 %s\t6 %s\t8 V-%s", lang(text_high), lang(text_high), lang(text_low),
                lang(text_low));
    const uint16_t kind = cell_kind_code(*cell);
    const uint32_t rows = limit_rows_by_kind[kind < 7 ? kind : 3];
    // Four rows come 33 pixels apart, from 164 down to 65; seven come 19 apart and end at 50.
    const uint32_t row_height = 134 / rows;
    // Limits of the horsepower cell are held in watts and scaled here to match what its tile
    // shows.
    const float scale = (cell->kind == cell_motor && cell->scale > 0.0f) ? cell->scale : 1.0f;
    set_font(font_medium, &c);
    for (uint32_t i = 0; i < rows; ++i) {
        threshold_record_type t{};
        if (cell->category < category_count)
            read_limit_record(static_cast<uint16_t>(status_cell_value_index(*cell, i)), &t,
                              static_cast<uint16_t>(cell->category));
        move_text_cursor(48, 164 - row_height * i, &c);
        const char* label = channel_set_label(kind, i);
        draw_string(label != nullptr ? label : "", &c);
        const float values[4] = {t.limit_very_high, t.limit_high, t.limit_low, t.limit_very_low};
        static const char* const tabs[4] = {"\t2", "\t4", "\t6", "\t8"};
        for (uint32_t k = 0; k < 4; ++k) {
            draw_printf(&c, "%s", tabs[k]);
            // Bit k of the flags belongs to entry k of values, so the order of that array must
            // follow the enable bits.
            if (t.limit_flags & (1u << k)) draw_value(values[k] * scale, &c);
            else draw_string(" ---", &c);
        }
    }
    set_font(font_bold, &c);
    draw_softkey_at(173, 23, lang(keys_ok));
    draw_softkey_at(226, 23, lang(keys_cancel));
    update_display(&c);
    for (;;) {
        const key_code key = wait_for_key();
        if (key == 5 || key == 6) return;
    }
}

// Replaces a cell with a metered parameter or an event kind. The new cell is built in image and
// copied over as a whole once the choice is complete, so leaving a dialog early keeps the old
// cell. The first dialog takes a single key, and one other than 8 or 9 closes it.
void status_panel_edit_cell(status_panel_cell* cell) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    dialog_box(60, 36, 260, 204, &c);
    draw_string_between(60, 260, 186, lang(text_tab_display), &c);
    labelled_button(8, 72, 141, lang(text_metered), &c);
    labelled_button(9, 72, 105, lang(text_status_kind), &c);
    draw_softkey_at(202, 41, lang(keys_cancel));
    update_display(&c);
    const key_code key = wait_for_key();
    // Starts zeroed, so the scale, peak or motor value of the old cell does not carry over into
    // the new one.
    status_panel_cell image{};
    status_panel_state_type& s = status_panel_state;
    if (key == 8) {
        int32_t category = 0, index = 0, mask = 0, kind = 0, harmonic = 0;
        int16_t user_frequency = 0, quantity = 0, band = 0, tab = 0, column = 0, entry = 0;
        const uint8_t answer = select_journal_param(&category, &index, &mask, &kind, &user_frequency, &quantity, &band,
                                                    &harmonic, &tab, &column, &entry);
        if (answer != 5) return;
        // A cell without channels would draw nothing and watch nothing, so channel 0 is taken.
        if (mask == 0) mask = 1;
        image.kind = cell_metered;
        image.catalog_tab = static_cast<uint16_t>(tab);
        image.catalog_column = static_cast<uint16_t>(column);
        image.catalog_entry = static_cast<uint16_t>(entry);
        image.channel_mask = static_cast<uint16_t>(mask);
        image.category = category >= 0 ? static_cast<uint32_t>(category) : 0;
        image.index = index >= 0 ? static_cast<uint32_t>(index) : 0;
        image.name = journal_param_name(image.catalog_tab, image.catalog_column, image.catalog_entry);
        // Needs category and index in place. Without a limit the cell only shows its value and
        // stays at cell_set_up.
        image.state = status_panel_limit_flag(&image) == 1 ? cell_armed : cell_set_up;
        // The next scan starts from the first record, so that the new cell sees the stored records
        // too; the counts go back to 0 with it, or those events would be counted twice.
        s.scan_position = 0;
        std::memset(s.event_counts, 0, sizeof s.event_counts);
        *cell = image;
        return;
    }
    if (key != 9) return;
    dialog_box(60, 36, 260, 204, &c);
    draw_string_between(60, 260, 186, lang(text_select_parameter), &c);
    labelled_button(8, 72, 141, status_event_name(0), &c);
    labelled_button(9, 72, 105, status_event_name(1), &c);
    labelled_button(10, 72, 69, status_event_name(2), &c);
    draw_softkey_at(202, 41, lang(keys_cancel));
    update_display(&c);
    // Unlike the first dialog, this one ignores other keys and waits for a choice or Cancel.
    for (;;) {
        const key_code k = wait_for_key();
        if (k == 6) return;
        if (k >= 8 && k <= 10) {
            image.kind = cell_event;
            // Button 8 is kind 0, 9 is 1 and 10 is 2, so the buttons must stay in the order of the
            // event kinds.
            image.event_kind = static_cast<uint32_t>(k - 8);
            image.name = status_event_name(image.event_kind);
            image.state = cell_armed;
            *cell = image;
            s.scan_position = 0;
            std::memset(s.event_counts, 0, sizeof s.event_counts);
            return;
        }
    }
}

// Offers the graph, the limits and the editor for one cell. The limits view and the messages
// return to the menu, while the graph and the editor end it, so the panel is drawn afresh with
// whatever changed.
void status_panel_cell_menu(status_panel_cell* cell) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    // The panel under the menu, so that a larger dialog opened from it
    // (the limits) leaves nothing behind when the menu comes back.
    static uint8_t under[lcd_frame_bytes];
    // Saved once, before the first box is drawn; each turn of the loop puts it back and draws the
    // menu on top.
    std::memcpy(under, lcd_frame_buffer, lcd_frame_bytes);
    for (;;) {
        std::memcpy(lcd_frame_buffer, under, lcd_frame_bytes);
        dialog_box(60, 36, 260, 204, &c);
        draw_string_between(60, 260, 186, cell->name != nullptr ? cell->name : "N/A", &c);
        labelled_button(8, 72, 150, lang(text_view_graph), &c);
        labelled_button(9, 72, 114, lang(text_view_limits), &c);
        labelled_button(10, 72, 78, lang(text_edit_panel), &c);
        draw_softkey_at(202, 41, lang(keys_exit));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 6) return;
        if (key == 8) {
            if (cell->state == cell_empty) {
                message_box(lang(text_no_data), lang(keys_ok));
                continue;
            }
            if (cell->kind == cell_event) event_display_screen();
            else trend_open_param(cell->channel_mask, cell->category, cell->index);
            return;
        }
        if (key == 9) {
            // Event and derating cells have no limits of their own to show.
            const bool has_limits = cell->kind == cell_metered ||
                                    (cell->kind == cell_motor && cell->motor_value == motor_horsepower);
            if (has_limits) status_panel_limits_view(cell);
            else message_box(lang(text_not_available), lang(keys_ok));
            continue;
        }
        if (key == 10) {
            status_panel_edit_cell(cell);
            return;
        }
    }
}

// The choice is kept in working and reaches the panel only with OK; Cancel leaves preset and cells
// as they were.
void status_panel_select_preset() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    uint32_t working = status_panel_state.preset < 3 ? status_panel_state.preset : 0;
    for (;;) {
        dialog_box(78, 27, 242, 213, &c);
        draw_string_at(90, 195, lang(text_select_preset), &c);
        static const uint32_t ys[3] = {159, 132, 105};
        for (uint32_t k = 0; k < 3; ++k) {
            draw_check_box(static_cast<int32_t>(8 + k), 95, ys[k], 13, working == k ? 1 : 0, 0, &c);
            set_draw_color(color_ink, &c);
            draw_string_at(120, ys[k] + 4, lang(text_preset_names[k]), &c);
        }
        draw_softkey_at(131, 32, lang(keys_ok));
        draw_softkey_at(184, 32, lang(keys_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key >= 8 && key <= 10) working = key - 8u;
        if (key == 5) {
            // The order counts: loading reads preset and leaves the cells at cell_set_up, and the
            // restart then arms them if monitoring is on and resets the scan and the counts.
            status_panel_state.preset = working;
            status_panel_load_preset();
            status_panel_restart();
            return;
        }
        if (key == 6) return;
    }
}

// The panel size waits in working for OK, but a preset loaded from here takes effect at once, even
// if this dialog is then cancelled. A new size changes only which cells are drawn; the rest keep
// their contents.
void status_panel_options() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    uint32_t working = status_panel_state.panel_size < 3 ? status_panel_state.panel_size : 1;
    for (;;) {
        dialog_box(60, 18, 260, 222, &c);
        move_text_cursor(72, 204, &c);
        // Read again on each turn, because the preset dialog may have changed it.
        const uint32_t preset = status_panel_state.preset < 3 ? status_panel_state.preset : 0;
        draw_printf(&c, "%s: \b%s\b", lang(text_preset), lang(text_preset_names[preset]));
        draw_button(1, 72, 177, 20, 20, &c);
        set_draw_color(color_ink, &c);
        draw_string_at(102, 182, lang(text_load_preset), &c);
        move_text_cursor(72, 150, &c);
        draw_printf(&c, "%s: ", lang(text_panel_size));
        static const uint32_t ys[3] = {123, 96, 69};
        for (uint32_t k = 0; k < 3; ++k) {
            draw_check_box(static_cast<int32_t>(8 + k), 77, ys[k], 13, working == k ? 1 : 0, 0, &c);
            set_draw_color(color_ink, &c);
            draw_string_at(102, ys[k] + 4, lang(text_sizes[k]), &c);
        }
        draw_softkey_at(149, 23, lang(keys_ok));
        draw_softkey_at(202, 23, lang(keys_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 1) status_panel_select_preset();
        if (key >= 8 && key <= 10) working = key - 8u;
        if (key == 5) {
            status_panel_state.panel_size = working;
            return;
        }
        if (key == 6) return;
    }
}

// Runs the panel until Exit. A poll without a key sets redraw, and the next turn scans, draws and
// shows the whole panel; keys are handled between redraws. After a dialog the panel therefore
// comes back at the next idle poll. The first drawing also waits for an idle poll, with values
// published beforehand.
uint16_t status_panel_screen() {
    status_panel_state_type& s = status_panel_state;
    draw_context_type c;
    init_draw_context(context_display, &c);
    s.blink_phase = 0;
    redraw_count = 0;
    bool redraw = false;
    publish_metered_values();
    for (;;) {
        if (redraw) {
            // Flips the alarm colours after every 20 redraws, so the blink rate follows the rate
            // of idle polls.
            if (redraw_count >= 20) {
                s.blink_phase = s.blink_phase ? 0 : 1;
                redraw_count = 0;
            }
            ++redraw_count;
            redraw = false;
            // Each tile adds its zone again below; without this the zones would pile up with every
            // redraw.
            clear_touch_zones();
            clear_display(&c);
            set_font(font_bold, &c);
            draw_softkeys(lang(keys_clear));
            draw_softkeys(lang(text_options));
            draw_softkeys(lang(keys_exit));
            // Comes before the tiles, so that they show the states and counts this scan has just
            // produced.
            status_panel_update();
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t col = 0; col < 4; ++col) status_panel_draw_cell(r, col);
            update_display(&c);
        }
        publish_metered_values();
        const key_code key = wait_key();
        if (key == 0) {
            redraw = true;
        } else if (key == 1) {
            // Clear returns warnings and alarms to armed, only while monitoring is on. Counts and
            // scan_position stay, so old records do not raise the cells again, but a value still
            // beyond its limit does at the next update. Cells without a channel are left alone
            // unless they show events.
            if (setup_block.monitoring_on)
                for (auto& row : s.cells)
                    for (status_panel_cell& cell : row)
                        if (cell.state != cell_empty && (cell.kind == cell_event || cell.channel_mask != 0))
                            cell.state = cell_armed;
        } else if (key == 5) {
            status_panel_options();
        } else if (key == 6) {
            return 6;
        } else if (key >= 8 && key <= 23) {
            beep_click();
            // Undoes the numbering of the tile zones: 8 is row 0, column 0, and 23 is row 3,
            // column 3.
            status_panel_cell_menu(&s.cells[(key - 8) / 4][(key - 8) % 4]);
        }
    }
}
