/*
 * Keeps a grid of tiles that watch metered values, events and motor figures, and raises them to
 * warning or alarm. The functions share the one status_panel_state: loading a preset places and
 * resolves the cells, restarting arms them, and each update checks the present values, then scans
 * the stored records after scan_position. The scan hands the records it reads to examine, which
 * raises cells and gathers the peak power; derate then turns the raised cells and that peak into
 * the motor figures. Cells must be resolved before they are armed, because arming looks at the
 * limits found for them.
 */
#include "screens/reports/status_panel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/dialogs.h"
#include "measure/registers.h"
#include "screens/reports/report_screens.h"
#include "screens/reports/trend.h"
#include "screens/setup/journal_catalog.h"
#include "screens/views/meter_table.h"

status_panel_state_type status_panel_state;

namespace {

// One horsepower is about 745.7 W, so a total of 7457 W is shown as about 10.
constexpr float horsepower_per_watt = 0.0013410237f;
// Far below a realistic power, so the first finite reading replaces it; a peak still at this value
// tells derate that the scan met no reading.
constexpr float no_peak = -1e30f;
// Watts_Total among the POWER parameters.
constexpr uint16_t watts_total = 4;

const lang_text text_searching = {{"Searching Database"}};
const lang_text text_event_names[3] = {{{"Sag"}}, {{"Swell"}}, {{"Transient"}}};
const lang_text text_motor_names[2] = {{{"Derating Factor"}}, {{"Horsepower"}}};

// One tile as the preset table writes it. The mask is a letter because the channel bits depend on
// the wiring and are worked out by preset_mask at load time. An event tile keeps its event kind in
// tab.
struct preset_cell {
    uint16_t kind;
    uint16_t tab, column, entry;  // catalogue position; event or motor value for other kinds
    char mask;                    // 'V', 'I', 'P' or '1'
    uint16_t motor_value = 0;     // motor cells
};

// Rows 2, 1, 0 (top to bottom) of the three presets, columns 0..2.
const preset_cell presets[3][3][3] = {
    {
        // Standard PQ
        {{cell_metered, 0, 0, 0, 'V'}, {cell_metered, 0, 0, 1, 'I'}, {cell_metered, 0, 0, 2, '1'}},
        {{cell_event, 0, 0, 0, 0}, {cell_event, 1, 0, 0, 0}, {cell_event, 2, 0, 0, 0}},
        {{cell_metered, 0, 6, 0, 'P'}, {cell_metered, 0, 5, 0, 'P'}, {cell_metered, 0, 2, 0, 'I'}},
    },
    {
        // EN50160
        {{cell_metered, 0, 0, 0, 'V'}, {cell_metered, 0, 0, 2, '1'}, {cell_metered, 3, 1, 1, '1'}},
        {{cell_event, 0, 0, 0, 0}, {cell_event, 1, 0, 0, 0}, {cell_event, 2, 0, 0, 0}},
        {{cell_metered, 0, 6, 0, 'P'}, {cell_metered, 0, 5, 0, 'P'}, {cell_metered, 0, 5, 1, 'I'}},
    },
    {
        // Motor Quality
        {{cell_metered, 0, 0, 0, 'V'}, {cell_metered, 0, 0, 1, 'I'}, {cell_metered, 3, 2, 0, 'P'}},
        {{cell_metered, 0, 2, 3, 'I'}, {cell_motor, 0, 2, 0, 'I', motor_horsepower}, {cell_motor, 0, 0, 0, '1', motor_derating}},
        {{cell_metered, 1, 0, 0, 'P'}, {cell_metered, 1, 0, 1, 'I'}, {cell_metered, 3, 0, 4, '1'}},
    },
};

struct circuit_masks {
    uint16_t v, i, p;
};
// Indexed by circuit_type, with bit i for channel i. Entries 2 and 4 take voltages from channels 4
// to 6 (0x70) but currents and powers from 0 to 2.
const circuit_masks masks_by_circuit[8] = {
    {0x01, 0x01, 0x01}, {0x03, 0x03, 0x03}, {0x70, 0x07, 0x07}, {0x07, 0x07, 0x07},
    {0x70, 0x07, 0x07}, {0x0F, 0x0F, 0x0F}, {0x05, 0x07, 0x07}, {0x03, 0x07, 0x07},
};

uint16_t preset_mask(char which) {
    const uint16_t t = setup_block.circuit_type;
    const circuit_masks m = masks_by_circuit[t < 8 ? t : 3];
    switch (which) {
        case 'V':
            return m.v;
        case 'I':
            // With currents switched off the tile keeps its place but has no channel to watch or
            // show.
            return setup_block.currents_enabled ? m.i : 0;
        case 'P':
            return m.p;
        default:
            return 1;
    }
}

bool is_horsepower(const status_panel_cell& c) { return c.kind == cell_motor && c.motor_value == motor_horsepower; }
// The kind must be tested too: metered tiles from a preset carry motor_value 0, which equals
// motor_derating.
bool is_derating(const status_panel_cell& c) { return c.kind == cell_motor && c.motor_value == motor_derating; }

void set_registry_key(status_panel_cell* cell) {
    int32_t category = -1, index = -1;
    meter_param_lookup(cell->catalog_tab, cell->catalog_column, cell->catalog_entry, 0, &category, &index);
    cell->category = category >= 0 ? static_cast<uint32_t>(category) : 0;
    cell->index = index >= 0 ? static_cast<uint32_t>(index) : 0;
}

// Relies on the numeric order of the states, empty 0 up to alarm 4: a warning after an alarm
// changes nothing, and neither does cell_empty as the argument.
void raise_state(status_panel_cell* cell, uint16_t state) {
    if (cell->state < state) cell->state = state;
}

// Codes of a crossing of the high or low limit alone, and of the return
// from one; the others cross a very-high or very-low limit or are flags.
bool warning_code(uint8_t code) {
    return code == 1 || code == 3 || code == 8 || code == 14 || code == 18 || code == 20;
}

// The rated power of the horsepower cell: the high limit of total active
// power, in watts; 0 when there is none to compare with.
float rated_power() {
    // A limit in percent is converted first: 110 with a nominal of 5000 gives 5500 W. A limit that
    // is off, not finite or not positive gives 0, which derate tests before using it.
    threshold_record_type t{};
    read_limit_record(watts_total, &t, POWER);
    if ((t.limit_flags & limit_high_on) == 0) return 0.0f;
    float rated = t.limit_high;
    if (t.limit_flags & limit_percent_of_nominal) rated = rated * t.limit_nominal / 100.0f;
    if (!std::isfinite(rated) || rated <= 0.0f) return 0.0f;
    return rated;
}

// Applies one stored record to the cells: events raise event tiles and counts, journals of kind
// VALUE_EXC raise metered and horsepower tiles, and other records change nothing. peak is carried
// from record to record and only grows.
void examine(const db_generic_type* record, float* peak) {
    status_panel_state_type& s = status_panel_state;
    const uint16_t type = record_type(*record);
    if (type == DB_LF_EVENT || type == DB_TR_CHAR) {
        // 3 stands for an event no tile can show. An event_kind of 1 or 3 becomes 0 (sag) and 2
        // becomes 1 (swell); other values stay at 3 and are dropped.
        uint32_t kind = 3;
        if (type == DB_TR_CHAR) {
            kind = 2;
        } else {
            lf_event_type e;
            std::memcpy(&e, record->bytes, sizeof e);
            if (e.event_kind == 1 || e.event_kind == 3) kind = 0;
            else if (e.event_kind == 2) kind = 1;
        }
        if (kind > 2) return;
        bool counted = false;
        for (auto& row : s.cells)
            for (status_panel_cell& c : row) {
                if (c.kind != cell_event || c.state == cell_empty || c.event_kind != kind) continue;
                c.state = cell_alarm;
                counted = true;
            }
        // Counted once for each record, not for each tile: one sag with two sag tiles on the panel
        // adds 1. Without a tile of that kind nothing is counted.
        if (counted) ++s.event_counts[kind];
        return;
    }
    if (type != DB_JOURNAL) return;
    journal_data_type j;
    std::memcpy(&j, record->bytes, sizeof j);
    if (j.value_kind != VALUE_EXC) return;
    for (auto& row : s.cells)
        for (status_panel_cell& c : row) {
            // A metered cell in alarm cannot go higher and is left out. The horsepower cell is
            // taken in any state, because the peak must still be collected after its alarm.
            const bool watched = (c.kind == cell_metered && (c.state == cell_armed || c.state == cell_warning)) ||
                                 is_horsepower(c);
            if (!watched || j.journal_kind != c.category) continue;
            if (c.category == POWER && c.index == 0) {
                const float w = j.values[watts_total];
                if (std::isfinite(w) && w > *peak) *peak = w;
                put_console_text("here ");
            }
            for (uint32_t i = 0; i < 7; ++i) {
                if ((c.channel_mask & (1u << i)) == 0) continue;
                const uint32_t v = status_cell_value_index(c, i);
                // A larger index would read past the end of transitions.
                if (v >= MAX_NUM_DB_POWER_VALUES) continue;
                const uint8_t code = j.transitions[v];
                if (code == 0) continue;
                // Without a complete pair there is no warning level, so any crossing is an alarm.
                // After a warning the loop goes on, since a later channel may still bring an
                // alarm.
                if (c.limit_flag == 0 || !warning_code(code)) {
                    raise_state(&c, cell_alarm);
                    break;
                }
                raise_state(&c, cell_warning);
            }
        }
}

// Works out the derating factor after a scan: 0.9 for each metered cell in warning or alarm, then,
// given a rated power and a peak, another 0.9 times rated over peak. One raised cell, 5000 W rated
// and a 4500 W peak give 0.9 x 0.9 x 5000 / 4500 = 0.9. It starts from 1 at each call, so scans do
// not compound it.
void derate(float peak) {
    status_panel_state_type& s = status_panel_state;
    put_console_text("Here1 ");
    uint32_t n = 0;
    status_panel_cell* horsepower = nullptr;
    status_panel_cell* derating = nullptr;
    for (auto& row : s.cells)
        for (status_panel_cell& c : row) {
            if (c.state == cell_empty) continue;
            if (c.kind == cell_metered && (c.state == cell_warning || c.state == cell_alarm)) ++n;
            if (is_horsepower(c) && horsepower == nullptr) horsepower = &c;
            if (is_derating(c) && derating == nullptr) derating = &c;
        }
    float factor = 1.0f;
    for (uint32_t k = 0; k < n; ++k) factor *= 0.9f;
    // peak_power keeps the highest peak across scans and is what the factor divides by, while the
    // alarm test below uses the peak of this scan alone.
    if (horsepower != nullptr && horsepower->limit_flag != no_limit && peak > no_peak) {
        if (peak > horsepower->peak_power) horsepower->peak_power = peak;
        const float rated = rated_power();
        // Without a rated power, or with no positive peak, there is nothing
        // to derate by: a reverse or zero power would give inf or NaN.
        if (rated > 0.0f && horsepower->peak_power > 0.0f) {
            if (peak >= rated) horsepower->state = cell_alarm;
            const float derated = factor * 0.9f * rated / horsepower->peak_power;
            if (std::isfinite(derated)) factor = derated;
        }
    }
    if (derating != nullptr) {
        derating->fixed_value = factor;
        // From raised cells alone, two give 0.81 and change no state, three give 0.729 and a
        // warning, four give 0.6561 and still a warning, five give about 0.59 and an alarm.
        if (factor <= 0.65f) derating->state = cell_alarm;
        else if (factor <= 0.8f) derating->state = cell_warning;
    }
}

// A limit as the journal compares with it: in the parameter's units.
float limit_in_units(float limit, const threshold_record_type& t) {
    // A percentage is taken of the nominal: 90 with a nominal of 120 compares as 108.
    return (t.limit_flags & limit_percent_of_nominal) ? limit * t.limit_nominal / 100.0f : limit;
}

// A watched metered cell whose present value stands beyond an enabled limit
// shows it now: the journal marks only the interval a limit was crossed in,
// so a value that stays over its limit (or was over it when the cell was
// armed) would leave the tile green. Beyond a very-high or very-low limit,
// or beyond the high or low limit of a cell without a complete pair, is an
// alarm; beyond the high or low limit of a pair a warning, as the crossing
// codes of the scan rule.
void check_present_values() {
    status_panel_state_type& s = status_panel_state;
    for (auto& row : s.cells)
        for (status_panel_cell& c : row) raise_state(&c, status_cell_present_state(c));
}

}  // namespace

// Compares each selected channel's present value with that channel's own limits and returns the
// worst outcome without storing it. A cell already in alarm gets cell_empty, so callers must
// combine the answer with the cell's state.
uint16_t status_cell_present_state(const status_panel_cell& c) {
    if (c.kind != cell_metered || (c.state != cell_armed && c.state != cell_warning)) return cell_empty;
    if (c.limit_flag == no_limit || c.category >= category_count) return cell_empty;
    uint16_t state = cell_empty;
    for (uint32_t i = 0; i < 7; ++i) {
        if ((c.channel_mask & (1u << i)) == 0) continue;
        const uint32_t index = status_cell_value_index(c, i);
        if (index >= MAX_NUM_DB_POWER_VALUES) continue;
        threshold_record_type t{};
        read_limit_record(static_cast<uint16_t>(index), &t, static_cast<uint16_t>(c.category));
        // The magnitude is compared, so a reading of -120 is beyond a high limit of 100.
        const float v = std::fabs(parameter_value(static_cast<uint16_t>(index), static_cast<uint16_t>(c.category)));
        if (!std::isfinite(v)) continue;
        const uint32_t f = t.limit_flags;
        const bool very = ((f & limit_very_high_on) && v > limit_in_units(t.limit_very_high, t)) ||
                          ((f & limit_very_low_on) && v < limit_in_units(t.limit_very_low, t));
        const bool beyond = ((f & limit_high_on) && v > limit_in_units(t.limit_high, t)) ||
                            ((f & limit_low_on) && v < limit_in_units(t.limit_low, t));
        if (very || (beyond && c.limit_flag == 0)) return cell_alarm;
        if (beyond) state = cell_warning;
    }
    return state;
}

// Returns the greater state and leaves the cell unchanged, so a colour owed to the present value
// alone goes away with it.
uint16_t status_cell_shown_state(const status_panel_cell& c) {
    const uint16_t present = status_cell_present_state(c);
    return present > c.state ? present : c.state;
}

uint32_t status_cell_value_index(const status_panel_cell& cell, uint32_t channel) {
    // "Tot" of the volt-ampere and power-factor families is not the entry
    // that follows channel D's; the trend's rule names it.
    return trend_value_index(cell.category, cell.index, channel);
}

// Sets limit_flag from the four enable bits: 0x02 alone gives 0, 0x03 or 0x0C gives 1, and 0x06
// gives 0, since one high and one low limit make no pair. The return value tells whether any limit
// is on, which limit_flag 0 does not rule out. category and index must be set before the call.
uint16_t status_panel_limit_flag(status_panel_cell* cell) {
    threshold_record_type t{};
    if (cell->category < category_count) read_limit_record(static_cast<uint16_t>(cell->index), &t,
                                                           static_cast<uint16_t>(cell->category));
    const uint32_t flags = t.limit_flags & 0x0F;
    if (flags == 0) {
        cell->limit_flag = no_limit;
        return 0;
    }
    const bool high_pair = (flags & 0x03) == 0x03;
    const bool low_pair = (flags & 0x0C) == 0x0C;
    cell->limit_flag = (high_pair || low_pair) ? 1 : 0;
    return 1;
}

// Works in two passes: the first copies the preset into nine of the sixteen cells, the second
// gives names, keys and limits to the whole grid. Row 3 and column 3 keep their settings. The nine
// end at cell_set_up, so status_panel_restart must follow to arm them.
void status_panel_load_preset() {
    status_panel_state_type& s = status_panel_state;
    const uint32_t p = s.preset < 3 ? s.preset : 0;
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t col = 0; col < 3; ++col) {
            const preset_cell& pc = presets[p][r][col];
            // The table starts with the top row and the grid with the bottom one, so table row 0
            // goes to grid row 2.
            status_panel_cell& c = s.cells[2 - r][col];
            c.kind = pc.kind;
            c.state = cell_set_up;
            if (pc.kind == cell_event) {
                c.event_kind = pc.tab;
                c.channel_mask = 0;
                continue;
            }
            c.channel_mask = preset_mask(pc.mask);
            c.motor_value = pc.motor_value;
            // The derating cell has no parameter of its own.
            if (pc.kind != cell_motor || pc.motor_value != motor_derating) {
                c.catalog_tab = pc.tab;
                c.catalog_column = pc.column;
                c.catalog_entry = pc.entry;
            }
            if (pc.kind == cell_motor) {
                if (c.motor_value == motor_horsepower) {
                    c.scale = horsepower_per_watt;
                    c.peak_power = no_peak;
                } else {
                    // 1.0 means no derating until a scan has worked out a factor. limit_flag 0
                    // instead of no_limit lets status_panel_restart arm this cell, which has no
                    // limits of its own.
                    c.fixed_value = 1.0f;
                    c.limit_flag = 0;
                }
            }
        }
    for (auto& row : s.cells)
        for (status_panel_cell& c : row) {
            if (c.state == cell_empty) {
                c.name = "N/A";
                continue;
            }
            if (c.kind == cell_metered) {
                c.name = journal_param_name(c.catalog_tab, c.catalog_column, c.catalog_entry);
                // The key comes first, because the limit lookup after it reads category and index
                // from the cell.
                set_registry_key(&c);
                status_panel_limit_flag(&c);
            } else if (c.kind == cell_event) {
                c.name = status_event_name(c.event_kind);
            } else if (c.kind == cell_motor) {
                c.name = lang(text_motor_names[c.motor_value == motor_horsepower ? 1 : 0]);
                if (c.motor_value == motor_horsepower) {
                    set_registry_key(&c);
                    status_panel_limit_flag(&c);
                }
            }
        }
}

const char* status_event_name(uint32_t event_kind) {
    return lang(text_event_names[event_kind < 3 ? event_kind : 0]);
}

const char* status_cell_name(const status_panel_cell& c) {
    if (c.state == cell_empty) return "N/A";
    if (c.kind == cell_metered) return journal_param_name(c.catalog_tab, c.catalog_column, c.catalog_entry);
    if (c.kind == cell_event) return status_event_name(c.event_kind);
    if (c.kind == cell_motor) return lang(text_motor_names[c.motor_value == motor_horsepower ? 1 : 0]);
    return c.name != nullptr ? c.name : "N/A";
}

// Empties the whole grid before loading, so the seven cells outside the preset stay empty. The
// others end at cell_set_up; arming is left to status_panel_restart.
void status_panel_init() {
    status_panel_state_type& s = status_panel_state;
    s.panel_size = 1;
    s.scan_position = 0;
    std::memset(s.event_counts, 0, sizeof s.event_counts);
    for (auto& row : s.cells)
        for (status_panel_cell& c : row) {
            c.state = cell_empty;
            c.catalog_tab = c.catalog_column = c.catalog_entry = 0;
            c.event_kind = 0;
            c.channel_mask = 0;
        }
    const uint16_t mode = setup_block.monitoring_mode;
    s.preset = (mode == 1 || mode == mode_motor_quality) ? 2 : (mode == mode_en50160 ? 1 : 0);
    status_panel_load_preset();
}

void status_panel_restart() {
    status_panel_state_type& s = status_panel_state;
    s.scan_position = 0;
    std::memset(s.event_counts, 0, sizeof s.event_counts);
    if (!setup_block.monitoring_on) return;
    for (auto& row : s.cells)
        for (status_panel_cell& c : row) {
            // Cells already armed, in warning or in alarm keep their state.
            if (c.state != cell_set_up) continue;
            if (c.kind == cell_event || ((c.kind == cell_metered || c.kind == cell_motor) && c.limit_flag != no_limit))
                c.state = cell_armed;
        }
}

namespace {
// Set while the scan runs once after a run has stopped.
bool scanning_after_stop = false;
}  // namespace

void status_panel_update() {
    status_panel_state_type& s = status_panel_state;
    // Read once: records written while the scan runs lie beyond last and are left for the next
    // call.
    const uint32_t last = setup_block.last_record_index;
    if (setup_block.monitoring_on) check_present_values();
    // Returning when last is not ahead also keeps the unsigned difference below from wrapping.
    if ((!setup_block.monitoring_on && !scanning_after_stop) || last <= s.scan_position) return;
    float peak = no_peak;
    // After a stop the stop's own message is up: no box over it.
    const bool boxed = !scanning_after_stop && last - s.scan_position > 100;
    if (boxed) open_progress_dialog(s.scan_position, last, lang(text_searching), 1, 1);
    // Through the last record written: the newest record counts at once.
    for (uint32_t n = s.scan_position + 1; n <= last; ++n) {
        if (boxed && update_progress_dialog(n) == 6) {
            close_progress_dialog();
            return;
        }
        db_generic_type* record = nullptr;
        const uint16_t got = db_read_record(n, &record);
        if (got == 1) break;
        if (got != 0 || record == nullptr) continue;  // unreadable: not examined
        examine(record, &peak);
    }
    if (boxed) close_progress_dialog();
    s.scan_position = last;
    // Runs after the loop, since it needs the cell states and the peak of the whole pass.
    derate(peak);
}

// The flag lets this one call past the monitoring check and keeps the progress box away; clearing
// it stops later redraws from scanning while monitoring is off.
void status_panel_scan_after_stop() {
    scanning_after_stop = true;
    status_panel_update();
    scanning_after_stop = false;
}
