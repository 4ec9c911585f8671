/*
 * Lets the user edit, as blocks of check marks, which channels are saved for each trigger row. The
 * screen loads the stored masks into capture_row_masks, which both the drawing and the block
 * dialog then work on, and writes them to the setup only on OK. Touching a block opens the dialog
 * on that block's rows; it edits a private copy and hands it back on its own OK. A delta circuit
 * stores its rows and bits elsewhere, so they are translated once on loading and once on storing.
 * In a working mask, bits 0-3 are the voltage columns and bits 4-7 the current columns.
 */
#include "screens/setup/capture_channels.h"

#include <cstring>
#include <initializer_list>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "screens/screen_texts.h"

namespace {

const lang_text trigger_channel_text = {{"Trigger\nChannel"}};
const lang_text saved_waveforms_text = {{"Saved Waveforms"}};
// The trigger rows are a glyph apart: the double-byte languages name them
// by their letters.
const lang_text volts_amps = {{"Volts\nAmps"}, "trigger rows"};
const lang_text group_text = {{"Group A B C"}};

// The working rows: 0-3 voltage, 4-7 current trigger rows; 8-10 the
// line-to-line rows of a wye circuit.
uint16_t capture_row_masks[11];

// Cuts one name out of the two-line text: "Volts\nAmps" gives "Volts" for 0 and "Amps" for 1. The
// argument also picks the buffer, so it must be 0 or 1, and a returned name lasts until the next
// call for the same quantity.
const char* quantity_name(uint16_t amps) {
    static char name[2][16];
    const char* p = lang(volts_amps);
    if (amps) {
        const char* nl = std::strchr(p, '\n');
        // A text without a line break serves as the name of both quantities.
        p = nl ? nl + 1 : p;
    }
    // At most 15 bytes are copied, which leaves room for the closing zero.
    uint32_t k = 0;
    for (; *p != 0 && *p != '\n' && k + 1 < sizeof name[0]; ++p) name[amps][k++] = *p;
    name[amps][k] = 0;
    return name[amps];
}

bool is_delta() { return setup_block.circuit_type == circuit_delta; }
bool is_wye() { return setup_block.circuit_type == circuit_wye; }

// The bit of column c of a column group.
uint16_t column_bit(uint16_t column_group, uint16_t column) {
    // Column 2 is 0x04 in the voltage group and 0x40 in the current group.
    return uint16_t(1u << (column_group == 0 ? column : 4 + column));
}
uint16_t column_group_bits(uint16_t column_group) { return column_group == 0 ? 0x000F : 0x00F0; }

// Rows B and C of every row group follow row A.
void group_rows() {
    // Rows 3 and 7, the fourth of their groups, keep their own masks. What rows B and C held
    // before is lost, so ungrouping later does not bring it back.
    for (uint16_t first : {0, 4, 8}) capture_row_masks[first + 1] = capture_row_masks[first + 2] = capture_row_masks[first];
}

void row_label(uint16_t row_group, uint16_t row, draw_context_type* c) {
    // On a delta circuit only the first three voltage rows take line-to-line names; the fourth
    // keeps its letter, as do all the current rows.
    if (row_group == 2 || (row_group == 0 && row < 3 && is_delta()))
        draw_printf(c, "%s %s", quantity_name(0), line_to_line_names[row]);
    else
        draw_printf(c, "%s %c", quantity_name(row_group == 1 ? 1 : 0), 'A' + row);
}

}  // namespace

// Stored rows 8-10 become rows 0-2 and stored bits 8-10 become bits 0-2, while rows 3-7 and bits
// 3-7 stay in place. A stored mask of 0x0218 thus becomes 0x001A. Stored rows 0-2 are not read.
void capture_rows_from_delta(uint16_t* rows, const uint16_t* masks) {
    static const uint16_t sources[8] = {8, 9, 10, 3, 4, 5, 6, 7};
    for (int r = 0; r < 8; ++r) {
        const uint16_t m = masks[sources[r]];
        rows[r] = uint16_t((m & 0x00F8) | ((m >> 8) & 0x0007));
    }
}

// The inverse of the above: 0x001A goes back to 0x0218. Entries 0-2 of masks are not written, so
// the caller's values there stay.
void capture_rows_to_delta(uint16_t* masks, const uint16_t* rows) {
    static const uint16_t targets[8] = {8, 9, 10, 3, 4, 5, 6, 7};
    for (int r = 0; r < 8; ++r) masks[targets[r]] = uint16_t((rows[r] & 0x00F8) | ((rows[r] & 0x0007) << 8));
}

// Row 0 is at the top, since y grows upwards and each row is measured down from y2. The columns
// are a fixed 26 wide, so a block of four needs x2 - x1 to be 104, as all the callers pass.
void draw_capture_block(int32_t id, const uint16_t* masks, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2,
                        uint16_t column_group, uint16_t rows, uint16_t columns, uint16_t grouped,
                        draw_context_type* context) {
    set_draw_color(skin_accent_color(), context);
    draw_large_button(id, x1 - 4, y1 - 4, x2 - x1 + 8, y2 - y1 + 8, context);
    set_draw_color(color_white, context);
    fill_rect(x1, y1, x2, y2, context);
    set_draw_color(color_ink, context);
    draw_rect(x1, y1, x2, y2, line_solid, context);
    // With no rows the height is 0 and the loop below does not run, which avoids a division by
    // zero.
    const uint32_t h = rows ? (y2 - y1) / rows : 0;
    for (uint16_t r = 0; r < rows; ++r) {
        const uint32_t top = y2 - r * h;
        const uint32_t bottom = top - h;
        set_draw_color(color_ink, context);
        // The last row draws no line of its own because the outer frame already closes it; the
        // first column leaves out its left line for the same reason.
        if (r + 1 < rows) draw_line(x1, bottom, x2, bottom, line_solid, context);
        for (uint16_t col = 0; col < columns; ++col) {
            const uint32_t cx = x1 + 26 * col;
            set_draw_color(color_ink, context);
            if (col > 0) draw_line(cx, bottom, cx, top, line_solid, context);
            if ((masks[r] & column_bit(column_group, col)) == 0) continue;
            // Grouped rows B and C are greyed because they only follow row A.
            set_draw_color(grouped && (r == 1 || r == 2) ? color_dark_grey : color_ink, context);
            set_font(font_large, context);
            // Centres the mark in the row: a height of 20 lifts it by 2. The test guards the
            // unsigned subtraction, which would wrap for the height of 14 used on a wye circuit.
            move_text_cursor(cx + 5, bottom + (h > 16 ? (h - 16) / 2 : 0), context);
            put_char(251, context);
        }
    }
}

// Works on a copy, so cancelling leaves the caller's masks untouched. The line-to-line group has
// three rows, the others four, and masks must hold that many.
uint8_t capture_block_dialog(uint16_t* masks, uint16_t row_group, uint16_t column_group, uint16_t grouped) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    const uint16_t rows = row_group == 2 ? 3 : 4;
    constexpr uint16_t columns = 4;
    uint16_t work[4];
    std::memcpy(work, masks, rows * sizeof work[0]);
    for (;;) {
        clear_touch_zones();
        set_draw_color(color_white, &c);
        draw_round_box(30, 18, 290, 222, 1, &c);
        set_draw_color(color_ink, &c);
        draw_round_frame(30, 18, 290, 222, 2, 0, &c);
        set_font(font_bold, &c);
        for (uint16_t col = 0; col < columns; ++col) {
            const uint16_t channel = uint16_t(column_group == 0 ? col : 4 + col);
            // Line-to-line columns take their colours from channels 8-10, not from the phase
            // channels.
            set_channel_color(is_delta() && column_group == 0 && col < 3 ? uint16_t(8 + col) : channel, &c);
            move_text_cursor(120 + 36 * col, 204, &c);
            if (is_delta() && column_group == 0 && col < 3)
                draw_string(line_to_line_names[col], &c);
            else
                draw_printf(&c, "%s%c", column_group == 0 ? "V" : "I", 'a' + col);
        }
        for (uint16_t r = 0; r < rows; ++r) {
            const uint32_t y = 168 - 36 * r;
            set_font(font_bold, &c);
            set_draw_color(color_ink, &c);
            move_text_cursor(48, y + 3, &c);
            row_label(row_group, r, &c);
            for (uint16_t col = 0; col < columns; ++col) {
                const bool disabled = grouped && (r == 1 || r == 2);
                // The key is 7 + row * 4 + column, above the codes of the softkeys: row 2, column
                // 1 is key 16, which is taken apart again below as 9 / 4 = 2 and 9 % 4 = 1.
                draw_check_box(int32_t(7 + r * columns + col), 120 + 36 * col, y, 13,
                               (work[r] & column_bit(column_group, col)) ? 1 : 0, disabled ? 1 : 0, &c);
            }
        }
        draw_softkey_at(34, 22, lang(keys_clear));
        draw_softkey_at(180, 22, lang(keys_ok));
        draw_softkey_at(233, 22, lang(keys_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 5) {
            std::memcpy(masks, work, rows * sizeof work[0]);
            return 5;
        }
        if (key == 6) return 6;
        if (key == 1) {
            // Only the columns on show are cleared. The other half of each mask belongs to the
            // neighbouring block and has to survive.
            for (uint16_t r = 0; r < rows; ++r) work[r] = uint16_t(work[r] & ~column_group_bits(column_group));
            continue;
        }
        if (key >= 7 && key < 7 + rows * columns) {
            const uint16_t r = uint16_t((key - 7) / columns), col = uint16_t((key - 7) % columns);
            // A touch on a following row is ignored, since the copy from row A would overwrite it.
            if (grouped && (r == 1 || r == 2)) continue;
            work[r] ^= column_bit(column_group, col);
            // Whole masks are copied, so the columns of the other group follow row A too.
            if (grouped) work[1] = work[2] = work[0];
        }
    }
}

uint8_t waveform_capture_screen() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    capture_setup_type saved;
    std::memcpy(&saved, &setup_block.capture_setup, sizeof saved);
    uint16_t masks[11];
    // Eleven 16-bit masks are read from this address on, and written back the same way, so they
    // have to lie together in the setup.
    std::memcpy(masks, &setup_block.capture_setup.trigger_channel_masks, sizeof masks);
    std::memset(capture_row_masks, 0, sizeof capture_row_masks);
    if (is_delta())
        capture_rows_from_delta(capture_row_masks, masks);
    else
        std::memcpy(capture_row_masks, masks, sizeof capture_row_masks);
    // Grouping is not stored and starts off at each entry, so rows that differ stay as loaded
    // until the box is touched.
    uint16_t grouped = 0;
    for (;;) {
        const bool wye = is_wye(), delta = is_delta();
        const bool currents = setup_block.currents_enabled != 0;
        // A wye circuit stacks three row groups instead of two and needs lower rows. The block
        // edges follow from this height: 213 - 4 * 14 = 157 and 213 - 4 * 20 = 133.
        const uint32_t h = wye ? 14 : 20;
        const uint32_t upper_bottom = wye ? 157 : 133;
        const uint32_t current_bottom = wye ? 88 : 35, current_top = wye ? 144 : 115;
        clear_display(&c);
        clear_touch_zones();
        set_font(font_regular, &c);
        set_draw_color(color_ink, &c);
        const bool wide = is_double_byte_language() != 0;
        move_text_cursor(wide ? 0 : 6, wide ? 225 : 231, &c);
        c.left_margin = wide ? 0 : 6;
        draw_string(lang(trigger_channel_text), &c);
        c.left_margin = 0;
        // Row labels.
        set_font(font_bold, &c);
        for (uint16_t r = 0; r < 4; ++r) {
            // Centres an 8-high label in its row: with a height of 20, row 0 lands at 213 - 20 + 6
            // = 199.
            move_text_cursor(9, 213 - (r + 1) * h + (h - 8) / 2, &c);
            row_label(0, r, &c);
        }
        if (currents)
            for (uint16_t r = 0; r < 4; ++r) {
                move_text_cursor(9, current_top - (r + 1) * h + (h - 8) / 2, &c);
                row_label(1, r, &c);
            }
        if (wye)
            for (uint16_t r = 0; r < 3; ++r) {
                move_text_cursor(9, 75 - (r + 1) * h + (h - 8) / 2, &c);
                row_label(2, r, &c);
            }
        // Column labels.
        static const char* const volt_columns[4] = {"VA", "VB", "VC", "VD"};
        static const char* const delta_columns[3] = {"AB", "BC", "CA"};
        static const char* const amp_columns[4] = {"IA", "IB", "IC", "ID"};
        for (uint16_t col = 0; col < 4; ++col) {
            const bool ll = delta && col < 3;
            set_channel_color(ll ? uint16_t(8 + col) : col, &c);
            draw_string_at(76 + 26 * col, 217, ll ? delta_columns[col] : volt_columns[col], &c);
            if (currents) {
                set_channel_color(uint16_t(4 + col), &c);
                draw_string_at(208 + 26 * col, 217, amp_columns[col], &c);
            }
        }
        set_draw_color(color_ink, &c);
        // The taller double-byte glyphs stand lower, on the screen.
        const uint32_t saved_y = wide ? 229 - static_cast<uint32_t>(text_line_height(&c)) / 4 : 229;
        draw_string_between(72, currents ? 304 : 176, saved_y, lang(saved_waveforms_text), &c);
        set_draw_color(color_dark_grey, &c);
        draw_line(72, 227, 72, 232, line_solid, &c);
        draw_line(currents ? 304 : 176, 227, currents ? 304 : 176, 232, line_solid, &c);
        // Blocks.
        draw_capture_block(8, &capture_row_masks[0], 72, upper_bottom, 176, 213, 0, 4, 4, grouped, &c);
        if (currents) {
            // Both blocks of a row group point at the same masks and differ only in the column
            // group, so an edit in one leaves the other's bits alone.
            draw_capture_block(9, &capture_row_masks[0], 200, upper_bottom, 304, 213, 1, 4, 4, grouped, &c);
            draw_capture_block(11, &capture_row_masks[4], 72, current_bottom, 176, current_top, 0, 4, 4, grouped, &c);
            draw_capture_block(12, &capture_row_masks[4], 200, current_bottom, 304, current_top, 1, 4, 4, grouped,
                               &c);
        }
        if (wye) {
            draw_capture_block(14, &capture_row_masks[8], 72, 33, 176, 75, 0, 3, 4, grouped, &c);
            if (currents) draw_capture_block(15, &capture_row_masks[8], 200, 33, 304, 75, 1, 3, 4, grouped, &c);
        }
        draw_check_box(17, 6, 9, 13, grouped, 0, &c);
        set_font(font_bold, &c);
        set_draw_color(color_ink, &c);
        draw_string_at(26, 12, lang(group_text), &c);
        draw_softkeys(lang(keys_ok));
        draw_softkeys(lang(keys_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        switch (key) {
        case 5:
            if (delta) {
                // Entries 0-2 of masks still hold what was loaded, and are stored again unchanged.
                capture_rows_to_delta(masks, capture_row_masks);
            } else {
                std::memcpy(masks, capture_row_masks, 8 * sizeof masks[0]);
                // On other circuits the line-to-line rows are not shown, so their loaded values
                // are kept.
                if (wye) std::memcpy(&masks[8], &capture_row_masks[8], 3 * sizeof masks[0]);
            }
            std::memcpy(&setup_block.capture_setup.trigger_channel_masks, masks, sizeof masks);
            return 5;
        case 6:
            std::memcpy(&setup_block.capture_setup, &saved, sizeof saved);
            return 6;
        case 8: capture_block_dialog(&capture_row_masks[0], 0, 0, grouped); break;
        case 9:
            // The conditions used for drawing are repeated here, so the key of a block that is not
            // on show does nothing.
            if (currents) capture_block_dialog(&capture_row_masks[0], 0, 1, grouped);
            break;
        case 11:
            if (currents) capture_block_dialog(&capture_row_masks[4], 1, 0, grouped);
            break;
        case 12:
            if (currents) capture_block_dialog(&capture_row_masks[4], 1, 1, grouped);
            break;
        case 14:
            if (wye) capture_block_dialog(&capture_row_masks[8], 2, 0, grouped);
            break;
        case 15:
            if (wye && currents) capture_block_dialog(&capture_row_masks[8], 2, 1, grouped);
            break;
        case 17:
            grouped = grouped ? 0 : 1;
            // Also runs when grouping is switched off, where it changes nothing because the
            // grouped rows are already equal.
            group_rows();
            break;
        default: break;
        }
    }
}
