#pragma once

// The configurable status panel: up to 16 cells showing metered values,
// event counts or motor values, armed when monitoring starts, latched into
// warning or alarm by an incremental scan of the records written since the
// last pass, and a motor derating factor worked out from the cells in
// alarm and the peak active power.
#include <cstdint>

enum status_cell_kind : uint16_t {
    cell_metered = 0,
    cell_event = 1,
    cell_motor = 2,
};

enum status_cell_state : uint16_t {
    cell_empty = 0,
    cell_set_up = 1,
    cell_armed = 2,
    cell_warning = 3,
    cell_alarm = 4,
};

constexpr uint16_t motor_derating = 0;
constexpr uint16_t motor_horsepower = 1;
constexpr uint16_t no_limit = 0xFFFF;

struct status_panel_cell {
    uint16_t kind;
    uint16_t state;
    const char* name;
    uint16_t catalog_tab;
    uint16_t catalog_column;
    uint16_t catalog_entry;
    uint32_t event_kind;  // event cells: 0 sag, 1 swell, 2 transient
    uint16_t channel_mask;
    uint16_t limit_flag;  // 0xFFFF no limit on, 0 some limit, 1 a complete pair
    uint32_t category;
    uint32_t index;
    uint16_t motor_value;
    float scale;
    float fixed_value;
    float peak_power;
};

struct status_panel_state_type {
    uint32_t panel_size;  // 0 small 4 x 4, 1 medium 3 x 3, 2 large 2 x 2
    uint32_t scan_position;
    uint32_t event_counts[3];
    uint32_t preset;  // 0 Standard PQ, 1 EN50160, 2 Motor Quality
    uint16_t blink_phase;
    status_panel_cell cells[4][4];  // [row][column], row 0 at the bottom
};

extern status_panel_state_type status_panel_state;

void status_panel_init();
void status_panel_restart();
void status_panel_load_preset();
uint16_t status_panel_limit_flag(status_panel_cell* cell);
void status_panel_update();
// The scan once more over what a run recorded, when monitoring has just
// stopped, so that the panel opened afterwards shows the whole run.
void status_panel_scan_after_stop();

uint16_t status_panel_screen();
void status_panel_draw_cell(uint32_t row, uint32_t column);
// The name of an event cell's kind (0 sag, 1 swell, 2 transient; others
// read as sag) in the language shown now.
const char* status_event_name(uint32_t event_kind);
// A cell's name in the language shown now, whenever the cell was set up.
const char* status_cell_name(const status_panel_cell& cell);
void status_panel_cell_menu(status_panel_cell* cell);
void status_panel_edit_cell(status_panel_cell* cell);
void status_panel_options();
void status_panel_select_preset();
void status_panel_limits_view(status_panel_cell* cell);

// What the present values of a watched metered cell say against its
// limits: cell_alarm, cell_warning, or cell_empty for nothing beyond.
uint16_t status_cell_present_state(const status_panel_cell& cell);
// The state a tile is coloured by: its latched state, or that of the values
// it shows when they stand further beyond the limits (also after a run).
uint16_t status_cell_shown_state(const status_panel_cell& cell);
// The record value shown for channel i of a cell.
uint32_t status_cell_value_index(const status_panel_cell& cell, uint32_t channel);
