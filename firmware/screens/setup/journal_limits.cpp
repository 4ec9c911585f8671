/*
 * Edits the limits of each catalogue entry and channel, with a menu that can undo everything done
 * since it opened. The screen loop redraws, which reloads the selected record, then waits for a
 * key, changes the selection or the record, and stores a changed record at once. Tab 2 keeps its
 * limits in limit_grid, which is rebuilt on opening and turned back into the list on exit; the
 * other tabs use limit records addressed by category and index. With grouping on, one edit goes to
 * three neighbouring channels.
 */
#include "screens/setup/journal_limits.h"

#include <cstddef>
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
#include "measure/limits.h"
#include "measure/registers.h"
#include "screens/screen_texts.h"
#include "screens/setup/journal_catalog.h"

namespace {

const lang_text keys_disable = {{"1=Disable"}};
const lang_text disable_all_question = {{"Are you sure you want to disable ALL journal limits?"}};
const lang_text frequency_text = {{"Frequency"}};
const lang_text value_text = {{"Value:"}};
const lang_text enable_text = {{"Enable"}};
const lang_text group_text = {{"Group ABC"}};
const lang_text divisible_by_5 = {{"Please enter a frequency that is divisible by 5Hz"}};
// The position in this array is also the number used by limit_value, the bit in limit_flags and
// the offset from field key 18. Low, for instance, is 2: bit 2 and key 20. Reordering one means
// reordering them all.
const lang_text limit_labels[5] = {{{"Very\nHigh"}}, {{"High"}}, {{"Low"}}, {{"Very\nLow"}}, {{"Dead\nBand"}}};
const uint32_t limit_field_y[5] = {171, 137, 103, 69, 35};

// The span the menu's Cancel restores: the limit arrays and the journal
// interval block after them.
constexpr size_t limits_offset = offsetof(setup_block_type, journal_limits);
constexpr size_t limits_span = 11090;
// Stops the build when a field added or resized in this stretch of setup_block_type would make the
// saved span end too early or too late; limits_span then has to be adjusted.
static_assert(limits_offset + limits_span == offsetof(setup_block_type, circuit_type));

uint8_t* setup_bytes() { return reinterpret_cast<uint8_t*>(&setup_block); }

// Returns a pointer into the record so callers can both read and write. Any i above 3 gives the
// dead band.
float* limit_value(threshold_record_type* r, uint32_t i) {
    switch (i) {
    case 0: return &r->limit_very_high;
    case 1: return &r->limit_high;
    case 2: return &r->limit_low;
    case 3: return &r->limit_very_low;
    default: return &r->limit_dead_band;
    }
}

// The screen's state for one opening.
struct limits_state {
    // channel_tab is the tab shown as selected, channel the row used for addressing. They are
    // equal when ungrouped; grouped, tabs 0, 1 and 2 stand for rows 0 (A to C), 3 and 4.
    uint16_t tab = 0, column = 0, entry = 0, channel = 0, channel_tab = 0;
    bool grouped = false, cyclic = false;
    // A working copy that load_current overwrites on every redraw, so a change not passed to
    // store_current is lost.
    threshold_record_type record{};
    // Both stay -1 when the selection has no registry key, which includes all of tab 2.
    int32_t category = -1, index = -1;
    // Set when the parameter cannot be used now; the enable and group keys are then ignored and no
    // live value is drawn.
    bool blocked = false;
};

uint16_t kind_of(const limits_state& s) { return journal_param_kind(s.tab, s.column, s.entry); }

// The selected channel tab stands for A, B and C (or the three
// line-to-line channels of a kind-1 entry).
bool three_channel_tab(const limits_state& s) {
    // grouped survives a change of entry or column, so it can be set while a single-value entry is
    // selected; hence the test for layout_single.
    if (!s.grouped) return false;
    const uint16_t kind = kind_of(s);
    if (kind == layout_single) return false;
    // Grouped, a kind-1 entry has the tabs A to C, D and the line-to-line three, so tabs 0 and 2
    // each cover three rows and tab 1 covers one.
    return s.channel_tab == 0 || (kind == layout_abcd_ll && s.channel_tab == 2);
}

// Only the first two entries of the first column on tab 0 have a second set of records for the
// cyclic calculation.
bool has_calc_mode(const limits_state& s) { return s.tab == 0 && s.column == 0 && s.entry <= 1; }

// Each entry has one row in the grid with four channels per column: column 1, channel 2 is place
// 6. Selections outside the grid give nullptr, which every caller has to check.
limit_slot_type* grid_slot(const limits_state& s, uint16_t channel) {
    if (s.entry >= LIMIT_GROUPS || s.column > 1 || channel >= 4) return nullptr;
    return &limit_grid[s.entry][s.column * 4 + channel];
}

// The record and registry key of the current parameter and channel.
void load_current(limits_state* s) {
    // Starts from an empty record, so a selection without a slot or key shows no limits instead of
    // those of the previous one.
    std::memset(&s->record, 0, sizeof s->record);
    s->category = -1;
    s->index = -1;
    if (s->tab == 2) {
        // Column 1 of this tab is blocked while currents are switched off in the setup.
        s->blocked = s->column == 1 && setup_block.currents_enabled == 0;
        if (const limit_slot_type* slot = grid_slot(*s, s->channel))
            std::memcpy(&s->record, &slot->limits, sizeof s->record);
        return;
    }
    journal_param_key(s->tab, s->column, s->entry, s->channel, &s->category, &s->index);
    if (s->category < 0 || s->index < 0) {
        s->blocked = true;
        return;
    }
    // The cyclic records lie a fixed distance after the 1-second ones, 14 in VOLTS and 8
    // otherwise. The key has just been looked up afresh, so the offset does not add up over
    // redraws.
    if (s->cyclic && has_calc_mode(*s)) s->index += s->category == VOLTS ? 14 : 8;
    read_limit_record(uint16_t(s->index), &s->record, uint16_t(s->category));
    s->blocked = parameter_unavailable(uint16_t(s->category), uint16_t(s->index)) != 0;
}

// Writes the working record, to the two next channels as well while a
// three-channel tab is selected.
void store_current(limits_state* s, bool flags_only) {
    // Starts at s->channel, which for a three-channel tab is the first of its rows, 0 or 4.
    const uint16_t copies = three_channel_tab(*s) ? 3 : 1;
    if (s->tab == 2) {
        for (uint16_t k = 0; k < copies; ++k) {
            limit_slot_type* slot = grid_slot(*s, uint16_t(s->channel + k));
            if (slot == nullptr) continue;
            // When only the enable flag was switched, each slot keeps its own limit values. This
            // distinction exists only for the grid; below, the whole record is written in either
            // case.
            if (flags_only)
                slot->limits.limit_flags = s->record.limit_flags;
            else
                std::memcpy(&slot->limits, &s->record, sizeof s->record);
        }
        return;
    }
    if (s->category < 0 || s->index < 0) return;
    // The engine's limit records follow at once, also while monitoring.
    for (uint16_t k = 0; k < copies; ++k) {
        // Relies on the three channels having consecutive indexes. The record is written before
        // the thresholds are applied for the same key.
        write_limit_record(uint16_t(s->index + k), &s->record, uint16_t(s->category));
        apply_parameter_thresholds(uint16_t(s->index + k), uint16_t(s->category));
    }
}

void draw_entry_list(const limits_state& s, draw_context_type* c) {
    const journal_column_type& col = journal_param_catalog[s.tab].columns[s.column];
    const bool wide = is_double_byte_language() != 0;
    uint32_t y0 = wide ? 214 : 219;
    set_font(font_bold, c);
    // Six entries fit the screen at a step of 36, matching the keys 8 to 13 that the screen loop
    // accepts.
    for (uint16_t e = 0; e < col.entry_count && e < 6; ++e, y0 -= 36) {
        const char* name = lang(col.entries[e].name);
        // The leading bar only matters to the picker's button layout and is not part of the name.
        if (name[0] == '|') ++name;
        const bool two = std::strchr(name, '\n') != nullptr;
        // Two-line names get a box 26 high, one-line names 18. The touch zone below uses the same
        // corners as the frame.
        const uint32_t bottom = two ? y0 - 13 - 9 - 4 : y0 - 18;
        if (e == s.entry) {
            set_draw_color(skin_accent_color(), c);
            fill_rect(2, bottom, 112, y0, c);
            set_draw_color(theme_color(), c);
        } else {
            set_draw_color(skin_accent_color(), c);
        }
        draw_rect(2, bottom, 112, y0, line_solid, c);
        add_touch_zone(int32_t(8 + e), 2, int32_t(bottom), 112, int32_t(y0), 1);
        set_draw_color(color_ink, c);
        move_text_cursor(6, y0 - 13 + (wide ? 2 : 0), c);
        c->left_margin = 6;
        draw_string(name, c);
        c->left_margin = 0;
    }
}

// Called between keys when new data arrives, so it clears and redraws only the value area. It uses
// the category and index left by the last load_current.
void draw_live_value(const limits_state& s, uint32_t top, draw_context_type* c) {
    if (s.tab == 2 || s.blocked || s.category < 0) return;
    set_font(font_bold, c);
    if (three_channel_tab(s)) {
        static const char* const abc[3] = {"A: ", "B: ", "C: "};
        const bool line_to_line = s.channel_tab == 2;
        clear_rect(130, top - 69, 190, top - 41, c);
        for (int i = 0; i < 3; ++i) {
            set_draw_color(color_ink, c);
            move_text_cursor(130, top - 50 - 9 * uint32_t(i), c);
            if (line_to_line)
                draw_printf(c, "%s: ", line_to_line_names[i]);
            else
                draw_string(abc[i], c);
            fmt_value_small(parameter_value(uint16_t(s.index + i), uint16_t(s.category)), c);
        }
    } else {
        clear_rect(130, top - 50, 190, top - 41, c);
        set_draw_color(color_ink, c);
        move_text_cursor(130, top - 50, c);
        fmt_value_small(parameter_value(uint16_t(s.index), uint16_t(s.category)), c);
    }
}

void draw_limits_screen(limits_state* s, uint32_t top, draw_context_type* c) {
    clear_display(c);
    clear_touch_zones();
    const journal_tab_type& tab = journal_param_catalog[s->tab];
    draw_top_tabs(s->column, lang(tab.column_labels));
    const uint16_t kind = kind_of(*s);
    draw_tab_panel(70, s->channel_tab, 118, 21, 319, top, 0,
                   s->grouped ? channel_layout_grouped_labels(kind) : channel_layout_labels(kind));
    // Has to come before the boxes, which show the record, and before the next key, which acts on
    // it. Everything the key handling sees is therefore what is stored for the current selection.
    load_current(s);
    // Value box.
    set_draw_color(color_light_grey, c);
    fill_rect(124, 129, 196, top - 20, c);
    set_draw_color(color_ink, c);
    if (s->tab == 2) {
        set_font(font_bold, c);
        draw_string_at(130, top - 36, lang(frequency_text), c);
        const limit_slot_type* slot = grid_slot(*s, s->channel);
        // A free slot is shown as 0 instead of its marker value.
        const uint16_t f = slot && slot->frequency != LIMIT_SLOT_FREE ? slot->frequency : 0;
        set_font(font_medium, c);
        draw_int_field(27, 136, top - 60, 1, 1, 6, f, c);
    } else {
        set_font(font_regular, c);
        draw_string_at(130, top - 36, lang(value_text), c);
    }
    if (has_calc_mode(*s)) {
        set_font(font_regular, c);
        set_draw_color(color_ink, c);
        draw_string_at(130, top - 64, "Calc mode:", c);
        draw_button(57, 130, top - 86, 20, 20, c);
        set_font(font_bold, c);
        set_draw_color(color_ink, c);
        draw_string_at(155, top - 82, s->cyclic ? "Cyclic" : "1-Sec", c);
    }
    // Enable and grouping.
    const uint32_t d = is_double_byte_language() ? 3 : 0;
    set_draw_color(color_light_grey, c);
    fill_rect(124, 80 - d, 196, 123 - d, c);
    fill_rect(124, 26 - d, 196, 74 - d, c);
    set_font(font_bold, c);
    set_draw_color(color_ink, c);
    move_text_cursor(130, 113 - d, c);
    draw_printf(c, "%s:", lang(enable_text));
    // The box's key is 2. The blocked state is passed along for drawing, and the screen loop tests
    // it again before acting.
    draw_check_box(2, 136, 89 - d, 13, (s->record.limit_flags & limit_journalled) ? 1 : 0, s->blocked ? 1 : 0, c);
    if (kind != layout_single) {
        set_font(font_bold, c);
        set_draw_color(color_ink, c);
        draw_string_at(130, 62 - d, lang(group_text), c);
        draw_check_box(16, 136, 38 - d, 13, s->grouped ? 1 : 0, s->blocked ? 1 : 0, c);
    }
    // The five limits.
    set_draw_color(color_light_grey, c);
    fill_rect(202, 26, 314, top - 20, c);
    const bool enabled = (s->record.limit_flags & limit_journalled) != 0;
    for (uint32_t i = 0; i < 5; ++i) {
        const char* label = lang(limit_labels[i]);
        const bool two = std::strchr(label, '\n') != nullptr;
        set_font(font_bold, c);
        set_draw_color(color_ink, c);
        move_text_cursor(208, limit_field_y[i] + (two ? 10 : 4), c);
        c->left_margin = 208;
        draw_string(label, c);
        c->left_margin = 0;
        const float v = *limit_value(&s->record, i);
        // A limit counts as set only with its bit on and a value other than 0, so an entered 0
        // looks the same as no limit.
        const bool shown = v != 0.0f && (s->record.limit_flags & (1u << i)) != 0;
        set_font(font_medium, c);
        draw_float_field(int32_t(18 + i), 256, limit_field_y[i], shown ? 1 : 0, enabled ? 1 : 0, 6, v, c);
    }
    draw_entry_list(*s, c);
    draw_softkeys(lang(keys_exit));
}

// Asks for a user frequency until it is a multiple of 5 Hz or the keypad is
// left; 5 with the value, else 6.
uint8_t ask_frequency(uint32_t* hz, draw_context_type* c) {
    for (;;) {
        // Each round starts again from the caller's value, not from the rejected entry. With 63
        // typed the message appears and the keypad reopens with the old frequency; 0 passes the
        // test.
        uint32_t value = *hz;
        if (enter_int_value(&value, 4, 0, 65535, 0, c) != 5) return 6;
        if (value % 5 == 0) {
            *hz = value;
            return 5;
        }
        message_box(lang(divisible_by_5), lang(keys_ok));
    }
}

}  // namespace

uint8_t journal_limits_screen(uint16_t tab) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    // Must precede the first draw, because load_current reads limit_grid on tab 2.
    rebuild_limit_grid();
    const uint32_t top = is_double_byte_language() ? 216 : 219;
    limits_state s;
    // A tab outside the catalogue opens the first one, which keeps the later array accesses in
    // range.
    s.tab = tab < journal_tab_count ? tab : 0;
    for (;;) {
        draw_limits_screen(&s, top, &c);
        update_display(&c);
        key_code key = 0;
        // A key that arrives while the screen waits for data is acted on.
        while ((key = wait_key_or_data()) == 0) {
            draw_live_value(s, top, &c);
            update_display(&c);
        }
        const journal_tab_type& t = journal_param_catalog[s.tab];
        if (key >= 60 && key <= 66) {
            // Columns differ in number from tab to tab, so a key without a column just leads to a
            // redraw.
            if (uint16_t(key - 60) >= t.column_count) continue;
            s.column = uint16_t(key - 60);
            // The new entry may have fewer channels, so the selection returns to the first. The
            // grouping stays as chosen.
            s.entry = s.channel = s.channel_tab = 0;
            s.cyclic = false;
        } else if (key >= 8 && key <= 13) {
            if (uint16_t(key - 8) >= t.columns[s.column].entry_count) continue;
            s.entry = uint16_t(key - 8);
            s.channel = s.channel_tab = 0;
            s.cyclic = false;
        } else if (key >= 70 && key <= 76) {
            s.channel_tab = uint16_t(key - 70);
            // Grouped tab 0 covers rows 0 to 2, so each later tab lies two rows further on: tab 1
            // is row 3, tab 2 is row 4.
            s.channel = s.grouped && s.channel_tab > 0 ? uint16_t(s.channel_tab + 2) : s.channel_tab;
        } else if (key == 57 && has_calc_mode(s)) {
            s.cyclic = !s.cyclic;
        } else if (key == 2 && !s.blocked) {
            s.record.limit_flags ^= limit_journalled;
            store_current(&s, true);
        } else if (key >= 18 && key <= 22 && (s.record.limit_flags & limit_journalled)) {
            // Limits can be changed only while the parameter is enabled.
            const uint32_t i = uint32_t(key - 18);
            float value = *limit_value(&s.record, i);
            const uint8_t r = enter_float_value(&value, 6, 0.0f, 1000000.0f, 1, &c);
            if (r == 5) {
                s.record.limit_flags |= 1u << i;
                *limit_value(&s.record, i) = value;
            } else if (r == 3) {
                // Result 3 removes the limit: the bit and the value are both cleared, so nothing
                // of the old limit is left in the record.
                s.record.limit_flags &= ~(1u << i);
                *limit_value(&s.record, i) = 0.0f;
            }
            if (r == 5 || r == 3) store_current(&s, false);
        } else if (key == 16 && !s.blocked && kind_of(s) != layout_single) {
            // The meaning of the tabs changes with the grouping, so the selection goes back to
            // channel A.
            s.channel = s.channel_tab = 0;
            s.grouped = !s.grouped;
            // Switching grouping on gives B and C the settings of A at once, so that one display
            // can stand for all three. Switching it off writes nothing.
            if (s.grouped) {
                if (s.tab == 2) {
                    limit_slot_type* a = grid_slot(s, 0);
                    // Copies whole slots, frequency included; channel D, at 3, is left alone.
                    for (uint16_t k = 1; k < 3 && a; ++k)
                        if (limit_slot_type* o = grid_slot(s, k)) std::memcpy(o, a, sizeof *o);
                } else {
                    // The record still holds the channel that was selected before. Without
                    // reloading, grouping from tab C would spread C's limits instead of A's.
                    load_current(&s);
                    store_current(&s, false);
                }
            }
        } else if (key == 27 && s.tab == 2) {
            limit_slot_type* slot = grid_slot(s, s.channel);
            uint32_t hz = slot && slot->frequency != LIMIT_SLOT_FREE ? slot->frequency : 0;
            if (slot != nullptr && ask_frequency(&hz, &c) == 5) {
                // Only the frequency is copied to the other channels; their limits stay.
                const uint16_t copies = three_channel_tab(s) ? 3 : 1;
                for (uint16_t k = 0; k < copies; ++k)
                    if (limit_slot_type* o = grid_slot(s, uint16_t(s.channel + k))) o->frequency = uint16_t(hz);
            }
        } else if (key == 6) {
            // Edits on tab 2 live only in limit_grid until this call, so every way out of the
            // screen has to pass through it.
            rebuild_limit_list();
            return 6;
        }
    }
}

uint8_t journal_limits_menu() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    // Static because about 11 KB is a lot for a stack. There is one copy, so the menu must not be
    // opened a second time while it is running.
    static uint8_t saved_limits[limits_span];
    // The count and the list are saved as one block, which requires harmonic_list to follow
    // harmonic_list_count directly in setup_block_type.
    static uint8_t saved_list[sizeof setup_block.harmonic_list_count + sizeof setup_block.harmonic_list];
    std::memcpy(saved_limits, setup_bytes() + limits_offset, limits_span);
    std::memcpy(saved_list, setup_bytes() + offsetof(setup_block_type, harmonic_list_count), sizeof saved_list);
    for (;;) {
        // Worked out on every pass and used both for the menu text and for the range of accepted
        // keys, so the two agree.
        const bool full = is_advanced_model() && setup_block.metering_mode != 1;
        clear_touch_zones();
        clear_display(&c);
        draw_menu(lang(full ? journal_menu_full : journal_menu_short));
        draw_softkeys(lang(keys_disable));
        draw_softkeys(lang(keys_finish));
        draw_softkeys(lang(keys_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 1) {
            if (message_box(lang(disable_all_question), lang(keys_yes_no)) == 5)
                std::memset(&setup_block.journal_limits, 0, sizeof setup_block.journal_limits);
        } else if (key >= 8 && key <= 15) {
            // The menu position is the catalogue tab: key 10 opens tab 2. The full menu accepts
            // keys 8 to 14 and the short one 8 and 9; key 15 opens nothing in either.
            if (uint16_t(key - 8) < (full ? 7 : 2)) journal_limits_screen(uint16_t(key - 8));
        } else if (key == 5) {
            return 5;
        } else if (key == 6) {
            // Puts back both saved blocks, which also undoes a confirmed "disable all" and the
            // edits of every limit screen opened from here.
            std::memcpy(setup_bytes() + limits_offset, saved_limits, limits_span);
            std::memcpy(setup_bytes() + offsetof(setup_block_type, harmonic_list_count), saved_list,
                        sizeof saved_list);
            return 6;
        }
    }
}
