#pragma once

// The Meter screen's catalogue: tabs, pages, and the parameter-registry key
// of every grid cell and list entry. Constant data.
#include <cstdint>

#include "base/records.h"

// Pseudo-categories of the user-frequency tab.
constexpr int32_t user_freq_volts_category = 0xFEED;
constexpr int32_t user_freq_amps_category = 0xFACE;

struct meter_grid_type {
    uint16_t column_count;  // 1..5
    uint16_t row_count;     // 1..5
    lang_text column_titles[5];  // "|" splits a title into two lines
    const char* row_labels[5];
    int32_t column_category[5];
    int32_t cell_index[5][5];  // [column][row]
    int16_t line_to_line_flag;
};

struct meter_list_entry_type {
    lang_text name;
    int32_t category;
    int32_t index;
};

enum meter_page_kind : uint32_t { meter_page_grid = 0, meter_page_list = 1 };

struct meter_page_type {
    uint32_t kind;
    uint32_t entry_count;  // list pages only
    const meter_grid_type* grid;
    const meter_list_entry_type* entries;
    lang_text label;
};

struct meter_tab_type {
    uint32_t page_count;
    const meter_page_type* pages;
};

constexpr uint32_t meter_tab_count = 5;
extern const meter_tab_type meter_page_table[meter_tab_count];

extern const lang_text meter_tab_labels_3;
extern const lang_text meter_tab_labels_5;

// Registry key of a position in journal-catalogue coordinates (catalogue
// tab 0..7, page, column or list entry, channel row). Positions outside the
// table answer category -1, index -1.
void meter_param_lookup(uint32_t tab, uint32_t page, uint32_t column, uint32_t row, int32_t* category,
                        int32_t* index);
