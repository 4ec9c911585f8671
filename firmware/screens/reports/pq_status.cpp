/*
 * Keeps a nine-cell power quality board, green or red per cell, over the period that starts at the
 * time in pq_status_state.since. Initialisation fills the cells from the setup block, and each
 * refresh then reads live values, scans new events and journal records from two saved positions,
 * and derives the cell states before anything is drawn. The screen loop refreshes and draws when
 * its wait returns without a handled key, and opens a trend or the event display when a cell is
 * touched. Counts, positions and red states live in the one global state, so they outlast a visit
 * to the screen.
 */
#include "screens/reports/pq_status.h"

#include <cstring>
#include <initializer_list>

#include "base/console.h"
#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/common_texts.h"
#include "display/date_print.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "events/event_index.h"
#include "measure/registers.h"
#include "screens/reports/report_screens.h"
#include "screens/reports/trend.h"
#include "screens/views/view_screens.h"

pq_status_state_type pq_status_state;

namespace {

// Stored in the state once it has been set up; pq_status_init compares it to tell a state worth
// keeping from one that still has to be built.
constexpr uint16_t status_marker = 0xABCD;
// Marks a slot without a registry parameter. Refresh, crossing check and drawing all test for it
// before they use the index.
constexpr uint16_t no_index = 0xFFFF;
// Bounds the work of one refresh: after 200 journal records inside the period the scan stops, and
// the next refresh goes on from there. Records of other types or from before the period do not use
// up the batch.
constexpr uint32_t crossing_batch = 200;

const lang_text title_voltage = {{"Voltage (Vrms)"}};
const lang_text title_frequency = {{"Frequency (Hz)"}};
const lang_text title_imbalance = {{"Imbalance (%)"}};
const lang_text title_sags = {{"Sags"}};
const lang_text title_swells = {{"Swells"}};
const lang_text title_transients = {{"Transients"}};
const lang_text title_flicker = {{"Flicker"}};
const lang_text title_thd = {{"THD (%)"}};
const lang_text title_monitoring = {{"PQ Monitoring"}};
const lang_text text_report = {{"PQ Report"}};
const lang_text text_since = {{"Since:"}};
const lang_text text_on = {{"ON"}};
const lang_text text_off = {{"OFF"}};

const lang_text* const cell_titles[9] = {&title_voltage, &title_frequency, &title_imbalance,
                                         &title_sags,    &title_swells,    &title_transients,
                                         &title_flicker, &title_thd,       &title_monitoring};

const uint32_t cell_x[3] = {5, 108, 211};
// The y axis grows upwards, so the first row of cells has the largest y and sits just under the
// heading at 225.
const uint32_t cell_y[3] = {159, 96, 33};
constexpr uint32_t cell_w = 103;
constexpr uint32_t cell_h = 63;

// The registry index of a parameter by its name; no_index when the
// category has none of that name.
uint16_t registry_index(uint16_t category, const char* name) {
    uint16_t n = parameter_count(category);
    for (uint16_t i = 0; i < n; ++i) {
        const char* s = parameter_internal_name(i, category);
        if (s != nullptr && std::strcmp(s, name) == 0) return i;
    }
    return no_index;
}

// Replaces all three slots, clearing any text or counter, but leaves title, mask, status and rule
// alone, so it can be called again to override a cell. A name missing from the registry still adds
// to slot_count, though its slot is not drawn.
void set_slots(pq_status_cell& c, uint16_t category, const char* a, const char* b, const char* d) {
    const char* names[3] = {a, b, d};
    c.category = category;
    c.slot_count = 0;
    for (int k = 0; k < 3; ++k) {
        c.slots[k] = {no_index, 0.0f, nullptr, nullptr};
        if (names[k] == nullptr) continue;
        c.slots[k].index = registry_index(category, names[k]);
        ++c.slot_count;
    }
}

// ON needs both the monitoring switch and one of the two modes tested here; with any other mode
// the cell is red and reads OFF, even if the switch is set.
void apply_monitoring_rule(pq_status_cell& c) {
    uint16_t mode = setup_block.monitoring_mode;
    bool on = setup_block.monitoring_on != 0 && (mode == mode_standard_pq || mode == mode_en50160);
    c.status = on ? 1 : 0;
    c.slots[0].text = lang(on ? text_on : text_off);
}

// Works from general to special: three-phase defaults first, then the cut for circuits with fewer
// phases, then the delta and EN 50160 replacements. The later steps overwrite slots the earlier
// ones filled, so the order matters.
void setup_cells() {
    pq_status_state_type& s = pq_status_state;
    for (auto& c : s.cells) c = {};
    for (int k = 0; k < 9; ++k) {
        s.cells[k].status = 1;
        s.cells[k].title = lang(*cell_titles[k]);
    }
    set_slots(s.cells[0], VOLTS, "RMS_PhAN", "RMS_PhBN", "RMS_PhCN");
    s.cells[0].channel_mask = 7;
    set_slots(s.cells[1], VOLTS, "FreqHz", nullptr, nullptr);
    s.cells[1].channel_mask = 1;
    set_slots(s.cells[2], VOLTS, "UnbalRMS_PhA", "UnbalRMS_PhB", "UnbalRMS_PhC");
    s.cells[2].channel_mask = 7;
    set_slots(s.cells[6], FlkrST, "Pst_PhA", "Pst_PhB", "Pst_PhC");
    s.cells[6].channel_mask = 7;
    set_slots(s.cells[7], HARM, "VoltageFundNormTHD_PhA", "VoltageFundNormTHD_PhB", "VoltageFundNormTHD_PhC");
    s.cells[7].channel_mask = 7;
    for (int k : {0, 1, 2, 6, 7}) s.cells[k].status_rule = pq_rule_journal;
    // The slots point at the live counters in the state, so drawing shows new counts without
    // copying them.
    uint16_t* counters[3] = {&s.sag_count, &s.swell_count, &s.transient_count};
    for (int k = 0; k < 3; ++k) {
        pq_status_cell& c = s.cells[3 + k];
        c.category = 0xFFFF;  // no journal parameter
        c.slot_count = 1;
        for (auto& sl : c.slots) sl = {no_index, 0.0f, nullptr, nullptr};
        c.slots[0].counter = counters[k];
        // Relies on the sag, swell and transient rules having consecutive values in the order of
        // cells 3, 4 and 5.
        c.status_rule = static_cast<uint16_t>(pq_rule_sags + k);
    }
    pq_status_cell& m = s.cells[8];
    m.category = 0xFFFF;
    m.slot_count = 1;
    for (auto& sl : m.slots) sl = {no_index, 0.0f, nullptr, nullptr};
    m.status_rule = pq_rule_monitoring;

    uint16_t circuit = setup_block.circuit_type;
    if (circuit == circuit_single_phase || circuit == circuit_split_phase || circuit == circuit_two_watt_delta) {
        uint16_t n = circuit == circuit_single_phase ? 1 : 2;
        // Frequency is left out because it has one slot already. With two phases the mask becomes
        // 3 and slot_count 2, which also moves the text lines in draw_cell.
        for (int k : {0, 2, 6, 7}) {
            for (uint16_t j = n; j < 3; ++j) s.cells[k].slots[j].index = no_index;
            s.cells[k].slot_count = n;
            s.cells[k].channel_mask = n == 1 ? 1 : 3;
        }
    }
    if (circuit == circuit_delta) set_slots(s.cells[0], VOLTS, "RMS_PhAB", "RMS_PhBC", "RMS_PhCA");
    // Comes after the phase cut so that the imbalance cell ends with its single slot and mask 1
    // whatever the circuit.
    if (setup_block.monitoring_mode == mode_en50160) {
        set_slots(s.cells[2], VOLTS, "NegUnbalTotal", nullptr, nullptr);
        s.cells[2].channel_mask = 1;
    }
    apply_monitoring_rule(m);
}

uint8_t record_bytes[DB_RECORD_BYTES];

// Walks the event index from the saved position to its end; the index
// answers 0 past its last entry.
void count_events() {
    // Saving the position where the index ended means each entry is counted once. After a first
    // initialisation the walk starts at 0, and the time test keeps older events out of the counts.
    pq_status_state_type& s = pq_status_state;
    auto* rec = reinterpret_cast<db_generic_type*>(record_bytes);
    uint32_t n = s.event_position;
    for (; UpdateDB(n, rec) == 1; ++n) {
        uint16_t type = rec->header.record_type;
        uint32_t stamp = rec->header.time.seconds;
        if (type == DB_TR_CHAR) {
            console_printf("Tran Event - %d - %d - %d\r\n", type, static_cast<int>(stamp),
                           static_cast<int>(s.since.seconds));
            if (stamp >= s.since.seconds) ++s.transient_count;
        } else if (type == DB_LF_EVENT) {
            // The two fields are copied out by offset because the buffer is typed here as a
            // generic record. The start of the event decides, so one that began before the period
            // is not counted even if it was stored later.
            uint16_t kind;
            uint32_t start;
            std::memcpy(&kind, record_bytes + offsetof(lf_event_type, event_kind), 2);
            std::memcpy(&start, record_bytes + offsetof(lf_event_type, start_time), 4);
            console_printf("LF Event - %d - %d - %d - %d\r\n", type, kind, static_cast<int>(start),
                           static_cast<int>(s.since.seconds));
            if (start >= s.since.seconds) {
                // Kinds 1 and 3 both count as sags and kind 2 as a swell; other kinds leave the
                // counts unchanged.
                if (kind == 1 || kind == 3) ++s.sag_count;
                if (kind == 2) ++s.swell_count;
            }
        }
    }
    s.event_position = n;
}

// Turns journal cells red and does not turn them green again. That state holds until
// pq_status_init rebuilds the cells, so a value that has returned to normal still shows that it
// crossed a limit within the period.
void check_crossings() {
    pq_status_state_type& s = pq_status_state;
    uint32_t last = setup_block.last_record_index;
    uint32_t n = s.record_position;
    uint32_t counted = 0;
    // Through the last record written, so the newest one counts at once.
    for (; n <= last && counted < crossing_batch; ++n) {
        db_generic_type* rec = nullptr;
        uint16_t st = db_read_record(n, &rec);
        // Stops without stepping past this record, so the next refresh tries the same number
        // again.
        if (st == 1) break;
        if (st != 0 || rec == nullptr) continue;  // an unreadable record is passed over
        if (rec->header.record_type != DB_JOURNAL) continue;
        if (rec->header.time.seconds < s.since.seconds) continue;
        ++counted;
        const auto* j = reinterpret_cast<const journal_data_type*>(rec);
        if (j->value_kind != VALUE_EXC) continue;
        for (auto& c : s.cells) {
            if (c.status_rule != pq_rule_journal || c.category != j->journal_kind) continue;
            for (const auto& sl : c.slots) {
                // The second test keeps the index inside the transitions array of the record.
                if (sl.index == no_index || sl.index >= MAX_NUM_DB_POWER_VALUES) continue;
                uint8_t code = j->transitions[sl.index];
                if (code >= 1 && code <= 16) c.status = 0;
            }
        }
    }
    s.record_position = n;
}

// Draws four nested outlines, starting one pixel in so that the cell's border stays intact. The
// first colour goes on the bottom and right, the second on the top and left; swapping them makes
// the cell look pressed.
void draw_bevel(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t dark, uint8_t light,
                draw_context_type* c) {
    for (uint32_t i = 1; i <= 4; ++i) {
        set_draw_color(dark, c);
        draw_hline(x1 + i, x2 - i, y1 + i, c);
        draw_vline(x2 - i, y1 + i, y2 - i, c);
        set_draw_color(light, c);
        draw_hline(x1 + i, x2 - i, y2 - i, c);
        draw_vline(x1 + i, y1 + i, y2 - i, c);
    }
}

// Gives inclusive corners, hence the minus one. Cell 4 is column 1, row 1: x 108 to 210, y 96 to
// 158.
void cell_box(int k, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2) {
    *x1 = cell_x[k % 3];
    *y1 = cell_y[k / 3];
    *x2 = *x1 + cell_w - 1;
    *y2 = *y1 + cell_h - 1;
}

void draw_cell(int k, draw_context_type* c) {
    const pq_status_cell& cell = pq_status_state.cells[k];
    uint32_t x1, y1, x2, y2;
    cell_box(k, &x1, &y1, &x2, &y2);
    // The touch zone reports key code 7 + k, which pq_status_screen turns back into the cell
    // number.
    add_touch_zone(7 + k, static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                   static_cast<int32_t>(y2), 0);
    bool green = cell.status == 1;
    set_draw_color(green ? color_green : color_red, c);
    fill_rect(x1, y1, x2, y2, c);
    draw_bevel(x1, y1, x2, y2, green ? 10 : 18, green ? 95 : 167, c);
    set_draw_color(color_ink, c);
    draw_rect(x1, y1, x2, y2, line_solid, c);
    // Double-byte text gets more room: the title moves up by 5 and the values down by 2.
    int32_t d = is_double_byte_language() ? 5 : 0;
    // Centres the block of title and values by the number of slots. Three slots give 9 + 26 + 4 =
    // 39 above the lower edge, with values at 29, 19 and 9; one slot gives 30, with its value at
    // 20.
    int32_t y0 = static_cast<int32_t>(y1) + (cell.slot_count / 2) * 9 + 26 + ((cell.slot_count & 1) ? 4 : 0);
    set_font(font_bold, c);
    set_draw_color(195, c);
    draw_string_between(x1, x2, static_cast<uint32_t>(y0 + d), cell.title, c);
    set_draw_color(color_white, c);
    int line = 1;
    char buf[32];
    // A fixed text wins over a counter, and a counter over a measured value. Empty slots do not
    // advance the line, so no gap appears between values.
    for (const auto& sl : cell.slots) {
        const char* s = nullptr;
        if (sl.text != nullptr) {
            s = sl.text;
        } else if (sl.counter != nullptr) {
            fmt_to_buffer_bounded(buf, sizeof buf, "%d", static_cast<int>(*sl.counter));
            s = buf;
        } else if (sl.index != no_index) {
            fmt_to_buffer_bounded(buf, sizeof buf, "%5.1f", static_cast<double>(sl.value));
            s = buf;
        }
        if (s == nullptr) continue;
        draw_string_between(x1, x2, static_cast<uint32_t>(y0 - 10 * line - d / 2), s, c);
        ++line;
    }
}

void draw_status(draw_context_type* c) {
    set_draw_color(color_ink, c);
    set_font(font_bold, c);
    move_text_cursor(25, 225, c);
    draw_string(lang(text_report), c);
    move_text_cursor(180, 225, c);
    draw_string(lang(text_since), c);
    move_text_cursor(215, 225, c);
    print_timestamp_datetime(pq_status_state.since, c);
    for (int k = 0; k < 9; ++k) draw_cell(k, c);
}

// Saves the screen, shows the cell with its bevel colours swapped, and holds there until the key
// is released, then puts the saved picture back.
void show_pressed(int k, draw_context_type* c) {
    save_screen(c);
    uint32_t x1, y1, x2, y2;
    cell_box(k, &x1, &y1, &x2, &y2);
    bool green = pq_status_state.cells[k].status == 1;
    draw_bevel(x1, y1, x2, y2, green ? 95 : 167, green ? 10 : 18, c);
    update_display(c);
    beep_click();
    while (key_hook_still_pressed() == 1) {
    }
    restore_screen(c);
}

}  // namespace

void pq_status_init(uint16_t force) {
    pq_status_state_type& s = pq_status_state;
    // Without force an existing state is kept whole, including its slots. A changed circuit type
    // or monitoring mode therefore reaches the slot layout when the state is next rebuilt.
    if (force != 1 && s.marker == status_marker) return;
    s.marker = status_marker;
    s.since = {};
    s.since.seconds = current_time_seconds();
    s.sag_count = s.swell_count = s.transient_count = 0;
    s.event_position = 0;
    s.record_position = 0;
    setup_cells();
}

// Both scans must run before the rules below, which turn the counts into states. Journal cells
// fall to the default case, since check_crossings has already set them.
void pq_status_refresh() {
    pq_status_state_type& s = pq_status_state;
    for (auto& c : s.cells) {
        for (auto& sl : c.slots) {
            if (sl.index == no_index) continue;
            // An index beyond the category's parameter count shows 0.0 instead of being read.
            bool known = c.category <= 9 && sl.index < parameter_count(static_cast<uint16_t>(c.category));
            sl.value = known ? parameter_value(sl.index, static_cast<uint16_t>(c.category)) : 0.0f;
        }
    }
    count_events();
    check_crossings();
    for (auto& c : s.cells) {
        switch (c.status_rule) {
            case pq_rule_sags: c.status = s.sag_count != 0 ? 0 : 1; break;
            case pq_rule_swells: c.status = s.swell_count != 0 ? 0 : 1; break;
            case pq_rule_transients: c.status = s.transient_count != 0 ? 0 : 1; break;
            case pq_rule_monitoring: apply_monitoring_rule(c); break;
            default: break;
        }
    }
}

void pq_status_screen() {
    pq_status_init(0);
    // Titles are fetched again on entry because pq_status_init may have kept pointers from an
    // earlier visit, when another language could have been selected.
    for (int k = 0; k < 9; ++k) pq_status_state.cells[k].title = lang(*cell_titles[k]);
    draw_context_type c;
    init_draw_context(context_display, &c);
    bool redraw = false;
    for (;;) {
        clear_display(&c);
        clear_touch_zones();
        draw_softkeys(lang(keys_exit));
        // False on the first pass, so the cells appear after the first wait has returned with a
        // code that asks for a redraw.
        if (redraw) {
            pq_status_refresh();
            draw_softkeys(lang(keys_clear));
            draw_status(&c);
            update_display(&c);
        }
        redraw = false;
        key_code key = wait_key_or_data();
        if (key == 0 || (key >= 2 && key <= 5) || key > 15) {
            redraw = true;
        } else if (key == 1) {
            // Clearing restarts the period at the present time and zeroes the counts, but the scan
            // positions are carried over. Otherwise the next refresh would walk the whole event
            // index and record store from 0 just to reject old entries by time.
            uint32_t events = pq_status_state.event_position;
            uint32_t records = pq_status_state.record_position;
            pq_status_init(1);
            pq_status_state.event_position = events;
            pq_status_state.record_position = records;
            redraw = true;
        } else if (key == 6) {
            return;
        } else if (key >= 7 && key <= 14) {
            // Codes 7 to 14 give cells 0 to 7. Cells 3 to 5 have no journal parameter to plot, so
            // they lead to the event display; the others open a trend of their first slot.
            int k = key - 7;
            show_pressed(k, &c);
            const pq_status_cell& cell = pq_status_state.cells[k];
            if (k >= 3 && k <= 5)
                event_display_screen();
            else
                trend_open_param(cell.channel_mask, cell.category, cell.slots[0].index);
        }
    }
}
