#pragma once

// The one list of everything that can be journalled, limited, trended or
// shown in a status cell, and the picker through which the user chooses one
// of its entries and the entry's channels (or defines a user frequency).
// The catalogue is constant data; the picker keeps nothing between calls:
// the caller stores what the outputs give.
#include <cstdint>

#include "base/records.h"

// Channel layout of an entry: which channel rows the parameter has.
enum channel_layout : uint16_t {
    layout_abcd = 0,        // A, B, C, D
    layout_abcd_ll = 1,     // A, B, C, D and A-B, B-C, C-A
    layout_abcd_total = 2,  // A, B, C, D, Tot
    layout_single = 3,      // one value, no channel
    layout_abc = 4,         // A, B, C
    layout_abc_avg = 5,     // A, B, C, Avg
    layout_abc_max = 6,     // A, B, C, Max
};
constexpr uint16_t channel_layout_count = 7;

struct journal_entry_type {
    lang_text name;  // "\n" splits it over two lines; a leading "|" starts the second button column
    uint16_t kind;   // channel_layout
};

struct journal_column_type {
    uint16_t entry_count;
    const journal_entry_type* entries;
};

struct journal_tab_type {
    uint16_t column_count;
    const journal_column_type* columns;
    lang_text column_labels;  // the column labels separated by "\n"
};

constexpr uint16_t journal_tab_count = 8;
// In the order of the journal-category menu; tab 7 has no menu item.
extern const journal_tab_type journal_param_catalog[journal_tab_count];
// The journal category menus of the catalogue and the limit pages: all
// seven categories, or the standard list and distortion only.
extern const lang_text journal_menu_full;
extern const lang_text journal_menu_short;

// Channel labels of a kind, separated by "\n": one row each (plain), or A,
// B and C on one row (grouped). Kinds outside 0..6 answer "".
const char* channel_layout_labels(uint16_t kind);
const char* channel_layout_grouped_labels(uint16_t kind);
// The bits of journal_channel_mask that a kind's rows use.
uint32_t channel_layout_mask(uint16_t kind);

// The entry's name in the current language, and its kind. The caller passes
// the coordinates of an existing entry; others answer "" and kind 3.
const char* journal_param_name(uint16_t tab, uint16_t column, uint16_t entry);
uint16_t journal_param_kind(uint16_t tab, uint16_t column, uint16_t entry);

// Registry key of channel row `row` of an entry (category -1, index -1 for
// a position outside the catalogue). List-page entries with several
// channels (the demand currents) step the index by the row.
void journal_param_key(uint16_t tab, uint16_t column, uint16_t entry, uint16_t row, int32_t* category,
                       int32_t* index);

// The picker. 5: a parameter was picked or a user frequency defined (every
// output written); 6: cancelled (nothing written); 1: "1=Disable" on the
// category menu (only *channel_mask written, with 0). *channel_mask,
// *quantity, *band and *harmonic_number are also read on entry as the
// starting choice.
uint8_t select_journal_param(int32_t* category, int32_t* index, int32_t* channel_mask, int32_t* kind,
                             int16_t* user_frequency, int16_t* quantity, int16_t* band, int32_t* harmonic_number,
                             int16_t* tab, int16_t* column, int16_t* entry);

// The user-frequency dialog: 5 values written back, 6 nothing written.
uint8_t advanced_harmonics_dialog(int32_t* channel_mask, int16_t* quantity, int16_t* band,
                                  int32_t* harmonic_number);

// The channel box over the picker: 5 mask written back (and the index when
// the calc-mode switch was shown), 1 "1=Back", 6 "6=Cancel" (nothing
// written).
uint8_t journal_channel_dialog(const char* name, int32_t* channel_mask, uint16_t kind, int32_t category,
                               int32_t* index);
