#pragma once

// The EN 50160 weekly compliance report viewer: the live report or one
// stored in the database, as a summary bar chart, the history of stored
// reports, detail charts of the power frequency, harmonics and
// interharmonics, the DISDIP tables and 3-D chart, and the min/max pages.
// The viewer runs its own poll loop, which keeps the background work going.
#include <cstdint>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/records.h"
#include "base/stored_records.h"

struct percent_bar_row {
    uint16_t flags;  // bit 0: the percentage is printed on the bar
    float percent;
    uint32_t color;
    const char* label;
    uint32_t label_color;
};

struct report_history_row {
    uint16_t flags;  // bit 0 used, bit 1 complete interval, bit 2 passed
    timestamp_type week_end_time;
    uint16_t rms_events;
    uint16_t transient_events;
    uint32_t record_number;
};

constexpr uint32_t harmonic_row_count = 100;
constexpr uint32_t summary_row_count = 21;
constexpr uint32_t frequency_row_count = 5;
constexpr uint32_t history_row_count = 6;
// No history page built yet. Wider than a record number of the database,
// so that a report stored at record 65535 is still a page.
constexpr uint32_t no_page = 0xFFFFFFFFu;

// Viewer state.
extern const en50160_compliance_type* viewed_report;
extern uint16_t report_page_state;    // 1 summary .. 7 min/max
extern uint16_t report_page_command;  // 0 none, 1 Prev / Page 1, 2 Next / Page 2, 3 Page 3
extern uint16_t show_config_message;
extern int32_t harmonic_row_offset;
extern uint16_t minmax_page;
extern uint16_t minmax_offset;

// Report history.
extern uint32_t report_count;
extern uint32_t newest_report;
extern uint32_t oldest_report;
extern uint32_t page_first;
extern uint32_t page_last;
extern report_history_row history_rows[history_row_count];

// Row tables of the charts.
extern percent_bar_row harmonic_rows[harmonic_row_count];
extern percent_bar_row summary_rows[summary_row_count];
extern percent_bar_row frequency_rows[frequency_row_count];

uint16_t en50160_report_screen();
void prepare_report_summary(const en50160_compliance_type* report);

// History.
void count_stored_reports();
void scan_report_page(uint32_t start, uint32_t lowest);
void draw_report_history_list(draw_context_type* context);

// Bar charts.
void draw_percent_bar_chart(const char* title, uint32_t row_count, percent_bar_row* rows, uint32_t y_bottom,
                            uint32_t x_right, uint32_t y_top, draw_context_type* context);
void draw_report_time(uint32_t x, uint32_t y, draw_context_type* context);
void build_summary_rows(const en50160_compliance_type* report);
void build_frequency_rows(const en50160_compliance_type* report);
void build_harmonic_rows(const en50160_compliance_type* report, uint16_t interharmonic);
void draw_compliance_summary(draw_context_type* context);
void draw_frequency_compliance(draw_context_type* context);
void draw_harmonic_compliance(draw_context_type* context);
void draw_interharmonic_compliance(draw_context_type* context);

// DISDIP pages.
struct table_cell {
    uint16_t first_column;
    uint16_t last_column;
    uint16_t first_row;
    uint16_t last_row;
    uint16_t alignment;  // 2 centred, 0x10 raised (min/max table)
    uint32_t color;
    lang_text text;
};
void draw_disdip_page(draw_context_type* context);
void copy_disdip_tables(const en50160_compliance_type* report);
void draw_count_grid(uint32_t x, uint32_t y, uint32_t columns, uint32_t rows, uint32_t cell_width,
                     uint32_t row_step, uint16_t mode, const uint16_t* values, draw_context_type* context);
void draw_disdip_table(draw_context_type* context);
void draw_transient_overvoltage_table(draw_context_type* context);

// DISDIP 3-D chart.
struct point3 {
    int32_t x, y, z;
};
extern uint16_t disdip_scale;
void build_disdip_3d_model(const en50160_compliance_type* report);
void draw_disdip_3d_chart(draw_context_type* context);
void set_view_rotation(int32_t first, int32_t second, int32_t third);
void rotate_points(point3* out, const point3* in, uint32_t count);
void offset_points(point3* points, uint32_t count);
// Projected vertex v of bar (i, j) of the last drawn chart.
point3 disdip_projected_vertex(uint32_t i, uint32_t j, uint32_t v);

// Min/max pages.
void draw_minmax_page(draw_context_type* context);
void copy_minmax_values(const en50160_compliance_type* report);
void draw_minmax_grid(uint32_t x, uint32_t y, uint32_t columns, uint32_t rows, uint32_t cell_width,
                      uint32_t row_height, const minmax_value* values, draw_context_type* context);
