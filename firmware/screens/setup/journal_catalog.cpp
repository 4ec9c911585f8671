/*
 * Holds the catalog of journal parameters and the dialogs that pick one. A parameter is named by
 * tab, column and entry; journal_param_key turns these coordinates and a channel row into the
 * category and index of the meter registry. The entry's kind selects a channel layout, whose
 * labels, valid mask bits and row count stand in parallel tables. select_journal_param leads from
 * the category menu to the entry list and the channel dialog, with a side path for advanced
 * harmonics, and writes the full set of results once the last dialog is confirmed.
 */
#include "screens/setup/journal_catalog.h"

#include <cstring>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/keypad.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "measure/registers.h"
#include "screens/views/meter_table.h"

namespace {

// Makes a lang_text with a single text; the macro is removed again after the tables.
#define T(s) lang_text{{s}}

// ---- tab 0 "1 Standard List."
const journal_entry_type std_basic[] = {
    {T("RMS Voltage"), 1}, {T("RMS Current"), 0}, {T("Frequency"), 3}};
// The number after each name is the channel layout kind. Kind 3 has no channel rows in the layout
// tables, so these entries are chosen without a channel dialog.
const journal_entry_type std_computed[] = {
    {T("Vector DPF"), 3}, {T("Arithmetic DPF"), 3}, {T("Residual Current"), 3}, {T("Net Current"), 3}};
const journal_entry_type std_power[] = {{T("Active Power"), 2},
                                        {T("Apparent Power"), 2},
                                        {T("Reactive Power"), 2},
                                        {T("True Power Factor"), 2},
                                        {T("Displacement PF"), 2}};
// Three single values and one with channels: kind 5 offers A, B, C and the average, and
// journal_param_key finds its rows by counting on from row A.
const journal_entry_type std_demand[] = {{T("Active Power\nDemand"), 3},
                                         {T("Apparent Power\nDemand"), 3},
                                         {T("Reactive Power\nDemand"), 3},
                                         {T("RMS Current Demand"), 5}};
const journal_entry_type std_energy[] = {{T("Watt Hrs"), 2}, {T("VA Hrs"), 2}, {T("VAR Hrs"), 2}};
const journal_entry_type std_harm[] = {
    {T("Voltage THD"), 0}, {T("Current THD"), 0}, {T("Harmonic Power\nUnsigned"), 0}};
const journal_entry_type std_flicker[] = {{T("Pst"), 4}, {T("Plt (Slide)"), 4}, {T("Plt"), 4}};
// The column order must match the labels in journal_param_catalog and the coordinates given to
// meter_param_lookup. Each count must match its array, because entry_at checks against the count
// alone.
const journal_column_type tab_standard[] = {{3, std_basic},  {4, std_computed}, {5, std_power},  {4, std_demand},
                                            {3, std_energy}, {3, std_harm},     {3, std_flicker}};

// ---- tab 1 "2 Distortion."
const journal_entry_type dist_thd[] = {{T("Voltage THD (Fund)"), 0},
                                       {T("Current THD (Fund)"), 0},
                                       {T("Voltage THD (RSS)"), 0},
                                       {T("Current THD (RSS)"), 0}};
const journal_entry_type dist_tid[] = {{T("Voltage TID (Fund)"), 0},
                                       {T("Current TID (Fund)"), 0},
                                       {T("Voltage TID (RSS)"), 0},
                                       {T("Current TID (RSS)"), 0}};
const journal_entry_type dist_tif[] = {{T("Voltage TIF (Fund)"), 0},
                                       {T("Current TIF (Fund)"), 0},
                                       {T("Voltage TIF (RMS)"), 0},
                                       {T("Current TIF (RMS)"), 0},
                                       {T("TIF Current\nProduct"), 0}};
const journal_entry_type dist_cf[] = {{T("Volts Crest Factor"), 0}, {T("Amps  Crest Factor"), 0}};
const journal_entry_type dist_power[] = {{T("Harmonic Power\nSigned"), 0}, {T("Harmonic Power\nUnsigned"), 0}};
const journal_entry_type dist_xformer[] = {{T("X'former derating\nFactor"), 0}, {T("X'former K Factor"), 0}};
// Kind 0 runs through this whole tab, so an entry here offers A, B, C and D.
const journal_column_type tab_distortion[] = {{4, dist_thd}, {4, dist_tid},   {5, dist_tif},
                                              {2, dist_cf},  {2, dist_power}, {2, dist_xformer}};

// ---- tab 2 "3 User Spec'd Freq."
const journal_entry_type user_entries[] = {{T("User 1"), 0}, {T("User 2"), 0}, {T("User 3"), 0}, {T("User 4"), 0}};
// Volts and amps share one entry list; the column number alone tells them apart when the registry
// key is looked up.
const journal_column_type tab_user[] = {{4, user_entries}, {4, user_entries}};

// ---- tab 3 "4 Unbalance."
const journal_entry_type unb_sequence[] = {{T("Positive Sequence\nVoltage"), 3}, {T("Negative Sequence\nVoltage"), 3},
                                           {T("Zero Sequence\nVoltage"), 3},     {T("|Positive Sequence\nCurrent"), 3},
                                           {T("Negative Sequence\nCurrent"), 3}, {T("Zero Sequence\nCurrent"), 3}};
// A name that starts with "|" opens the second button column: here the first three entries stand
// at the left and the last three at the right.
const journal_entry_type unb_unbalance[] = {{T("V Unbalance\n(RMS/RMS Avg)"), 3}, {T("V Unbalance\n(S2/S1)"), 3},
                                            {T("V Unbalance\n(S0/S1)"), 3},       {T("|I Unbalance\n(RMS/RMS Avg)"), 3},
                                            {T("I Unbalance\n(S2/S1)"), 3},       {T("I Unbalance\n(S0/S1)"), 3}};
// Kind 6 offers the three phases and their maximum.
const journal_entry_type unb_imbalance[] = {{T("V RMS Imbalance"), 6}, {T("I RMS Imbalance"), 6}};
const journal_column_type tab_unbalance[] = {{6, unb_sequence}, {6, unb_unbalance}, {2, unb_imbalance}};

// ---- tab 4 "5 Advanced Power"
const journal_entry_type adv_arith[] = {{T("Arithmetic Sum PF"), 3},
                                        {T("Arithmetic Sum DPF"), 3},
                                        {T("Arithmetic Sum VA"), 3},
                                        {T("Fund. Arithmetic\nSum VA"), 3}};
const journal_entry_type adv_vector[] = {
    {T("Vector Sum PF"), 3}, {T("Vector Sum DPF"), 3}, {T("Vector Sum VA"), 3}, {T("Fund. Vector\nSum VA"), 3}};
const journal_column_type tab_adv_power[] = {{4, adv_arith}, {4, adv_vector}};

// ---- tab 5 "6 Advanced Demand"
const journal_entry_type adv_peak[] = {{T("Peak Active Power\nDemand"), 3},
                                       {T("Peak Apparent\nPower Demand"), 3},
                                       {T("Peak Reactive Power\nDemand"), 3},
                                       {T("Peak Demand\nCurrent"), 5}};
const journal_entry_type adv_pred[] = {
    {T("Predicted W Dmd"), 3}, {T("Predicted VA Dmd"), 3}, {T("Predicted VAR Dmd"), 3}};
// The bar sits on the fifth name, so four entries stand at the left, at y 186, 150, 114 and 78,
// and two at the right.
const journal_entry_type adv_coin_power[] = {{T("VA Demand at\nPeak W Demand"), 3},   {T("VAR Demand at\nPeak W Demand"), 3},
                                             {T("W Demand at\nPeak VAR Demand"), 3},  {T("VA Demand at\nPeak VAR Demand"), 3},
                                             {T("|VAR Demand at\nPeak VA Demand"), 3}, {T("W Demand at\nPeak VA Demand"), 3}};
const journal_entry_type adv_coin_pf[] = {
    {T("Avg PF at\nPeak W Dmd"), 3}, {T("Avg PF at\nPeak VAR Dmd"), 3}, {T("Avg PF at\nPeak VA Dmd"), 3}};
const journal_column_type tab_adv_demand[] = {{4, adv_peak}, {3, adv_pred}, {6, adv_coin_power}, {3, adv_coin_pf}};

// ---- tab 6 "7 Advanced Energy"
const journal_entry_type adv_energy[] = {{T("Forward Fund.\nFreq WHrs"), 2},
                                         {T("Forward Fund.\nFreq VAR Hrs"), 2},
                                         {T("Reverse Fund.\nFreq WHrs"), 2},
                                         {T("Reverse Fund.\nFreq VAR Hrs"), 2}};
const journal_column_type tab_adv_energy[] = {{4, adv_energy}};

// ---- tab 7, reached only through stored coordinates
const journal_entry_type adv_flicker[] = {
    {T("Pinst"), 4}, {T("Pinst LPF"), 4}, {T("Pinst Sq Root"), 4}, {T("Pinst Sq Root LPF"), 4}};
const journal_column_type tab_adv_flicker[] = {{4, adv_flicker}};

// Plain labels, one channel per line, indexed by kind; line r belongs to mask bit r. The blanks
// around the letters are removed by row_label where a bare name is needed.
const char* const plain_labels[channel_layout_count] = {
    " A \n B \n C \n D ",       " A \n B \n C \n D \nA-B\nB-C\nC-A", " A \n B \n C \n D \nTot", "", " A \n B \n C ",
    " A \n B \n C \nAvg", " A \n B \n C \nMax"};
// The same channels by kind with the phases grouped on one line, so a line number here is not a
// mask bit.
const char* const grouped_labels[channel_layout_count] = {
    " A B C \n D ", " A B C \n D \nAB BC CA", " A B C \n D \nTot", "", " A B C ", " A B C \nAvg", " A B C \nMax"};
// One bit per line of the plain label: kind 1 has seven lines and 0x7f, kind 2 has five lines and
// 0x1f. Kind 3 has a single bit and no label.
const uint32_t layout_masks[channel_layout_count] = {0x0f, 0x7f, 0x1f, 0x01, 0x07, 0x0f, 0x0f};
// Rows the channel dialog draws in its left column. Kind 1 has four although its mask has seven
// bits, because its line-to-line channels stand beside rows A to C.
const uint16_t layout_rows[channel_layout_count] = {4, 4, 5, 0, 3, 4, 4};

const lang_text text_advanced_harmonics_button = {{" Advanced\n Harmonics"}};
const lang_text text_advanced_harmonics = {{"Advanced Harmonics"}};
const lang_text key_disable = {{"1=Disable"}};
const lang_text key_back = {{"1=Back"}};
const lang_text text_harmonic_number = {{"Harmonic #:"}};
const lang_text text_individual = {{"Individual Harmonic"}};
const lang_text text_inter_group = {{"Inter-harmonic Group"}};
const lang_text text_freq = {{"Freq"}};
const lang_text text_param = {{"Param"}};
const lang_text text_volts_amps = {{"Volts\nAmps"}};
const char* const text_cyclic = "Cyclic RMS";
const char* const text_one_second = "1-Sec RMS";

#undef T

// Bounds check for catalog coordinates. It returns a pointer into the constant tables, or null
// when a coordinate is too large; the callers turn null into an empty name, the single-value kind
// or the key -1.
const journal_entry_type* entry_at(uint16_t tab, uint16_t column, uint16_t entry) {
    if (tab >= journal_tab_count) return nullptr;
    const journal_tab_type& t = journal_param_catalog[tab];
    if (column >= t.column_count) return nullptr;
    const journal_column_type& c = t.columns[column];
    if (entry >= c.entry_count) return nullptr;
    return &c.entries[entry];
}

// Entry `n` of a "\n"-separated list, copied into out.
void nth_line(const char* list, uint32_t n, char* out, uint32_t size) {
    const char* p = list;
    for (uint32_t i = 0; i < n && p != nullptr; ++i) {
        p = std::strchr(p, '\n');
        // Steps past the line break to the next entry. When the list has too few lines, p becomes
        // null, the loop ends and out is left empty.
        if (p != nullptr) ++p;
    }
    // Copies up to the next line break or the end, cutting the text at size - 1 characters to
    // leave room for the NUL; size must be at least 1.
    uint32_t k = 0;
    if (p != nullptr)
        for (; *p != 0 && *p != '\n' && k + 1 < size; ++p) out[k++] = *p;
    out[k] = 0;
}

// The row label of a kind's plain label string without its blanks.
void row_label(uint16_t kind, uint32_t row, char* out, uint32_t size) {
    char raw[16];
    nth_line(channel_layout_labels(kind), row, raw, sizeof raw);
    uint32_t k = 0;
    // For kind 2, row 0 turns " A " into "A" and row 4 gives "Tot".
    for (const char* p = raw; *p != 0 && k + 1 < size; ++p)
        if (*p != ' ') out[k++] = *p;
    out[k] = 0;
}

// The RMS voltage and current have a cyclic form beside the one-second one.
bool has_calc_mode(int32_t category, int32_t index) {
    // Voltage indexes 0 to 6 have their cyclic twins 14 higher, at 14 to 20; the indexes between
    // have none. For currents the pair is 0 and 8.
    if (category == VOLTS) return (index >= 0 && index <= 6) || (index >= 14 && index <= 20);
    if (category == AMPS) return index == 0 || index == 8;
    return false;
}
// Meaningful for keys that has_calc_mode accepts: it does not check the upper end of the voltage
// range itself.
bool is_cyclic(int32_t category, int32_t index) {
    return (category == VOLTS && index >= 14) || (category == AMPS && index == 8);
}

// Draws a possibly two-line name from (x, y); a leading "|" is not drawn.
void draw_entry_name(uint32_t x, uint32_t y, const char* name, draw_context_type* c) {
    if (name[0] == '|') ++name;
    char line[64];
    nth_line(name, 0, line, sizeof line);
    // The first line of a two-line name goes up 5 and the second down 5, so the pair is centred on
    // the height a single line would have.
    const bool two = std::strchr(name, '\n') != nullptr;
    draw_string_at(x, two ? y + 5 : y, line, c);
    if (two) {
        nth_line(name, 1, line, sizeof line);
        draw_string_at(x, y - 5, line, c);
    }
}

// A 13-pixel check box; the box's tick glyph changes the font, so the
// caller's font comes back.
void check_box(int32_t id, uint32_t x, uint32_t y, bool checked, draw_context_type* c) {
    const int32_t font = c->font;
    draw_check_box(id, x, y, 13, checked ? 1 : 0, 0, c);
    set_font(font, c);
    // The colour is not restored like the font: it is ink afterwards, whatever the caller had set.
    set_draw_color(color_ink, c);
}

}  // namespace

// Item n opens catalog tab n - 1, as the items answer keys from 8 up, so the item order has to
// follow journal_param_catalog.
const lang_text journal_menu_full = {{"\bJournal Categories\b||1 Standard List.|2 Distortion.|3 User Spec'd Freq.|4 "
                                      "Unbalance.|5 Advanced\rPower|\n|6 Advanced\rDemand|7 Advanced\rEnergy"}};
// The first two items of the full menu; the limit of 2 in select_journal_param goes with it.
const lang_text journal_menu_short = {{"\bJournal Categories\b||1 Standard List.|2 Distortion."}};

// Indexed by tab number. Each label string must have as many lines as the tab has columns, in the
// same order, since the top tab touched becomes the column number.
const journal_tab_type journal_param_catalog[journal_tab_count] = {
    {7, tab_standard, {{"Basic\nComputed\nPower\nDemand\nEnergy\nHarm\nFlicker"}}},
    {6, tab_distortion, {{"THD\nTID\nTIF\nCF \nPower\nXformer"}}},
    {2, tab_user, {{"User Spec Volts\nUser Spec Amps"}}},
    {3, tab_unbalance, {{"Sequence\nUnbalance\nImbalance"}}},
    {2, tab_adv_power, {{"Arithmetic Power\nVector Power"}}},
    {4, tab_adv_demand, {{"Peak Power\nPred Dmd\nCoin. Power\nCoin. PF"}}},
    {1, tab_adv_energy, {{"Advanced Energy"}}},
    {1, tab_adv_flicker, {{"Advanced Flicker"}}},
};

const char* channel_layout_labels(uint16_t kind) { return kind < channel_layout_count ? plain_labels[kind] : ""; }
const char* channel_layout_grouped_labels(uint16_t kind) {
    return kind < channel_layout_count ? grouped_labels[kind] : "";
}
// An unknown kind gives an empty mask, so masking with it drops the whole selection.
uint32_t channel_layout_mask(uint16_t kind) { return kind < channel_layout_count ? layout_masks[kind] : 0; }

const char* journal_param_name(uint16_t tab, uint16_t column, uint16_t entry) {
    const journal_entry_type* e = entry_at(tab, column, entry);
    return e ? lang(e->name) : "";
}

// Coordinates outside the catalog count as a single value, the kind without a channel choice.
uint16_t journal_param_kind(uint16_t tab, uint16_t column, uint16_t entry) {
    const journal_entry_type* e = entry_at(tab, column, entry);
    return e ? e->kind : uint16_t(layout_single);
}

// Finds the registry category and index for one channel row of a parameter. Both outputs are set
// to -1 first, so the caller sees -1 for coordinates outside the catalog and for a row the average
// layout does not have.
void journal_param_key(uint16_t tab, uint16_t column, uint16_t entry, uint16_t row, int32_t* category,
                       int32_t* index) {
    *category = -1;
    *index = -1;
    const journal_entry_type* e = entry_at(tab, column, entry);
    if (e == nullptr) return;
    // The demand currents are list entries of the meter table: their channel
    // rows are the registry entries that follow row A's.
    if (e->kind == layout_abc_avg) {
        if (row >= layout_rows[layout_abc_avg]) return;
        meter_param_lookup(tab, column, entry, 0, category, index);
        // If row A had index 40, then B, C and the average would be 41, 42 and 43. A failed lookup
        // stays negative and is not moved.
        if (*index >= 0) *index += row;
        return;
    }
    meter_param_lookup(tab, column, entry, row, category, index);
}

// Lets the user choose the channels of a parameter and, for RMS volts and amps, the one-second or
// cyclic form. Returns 5 after writing the mask and index, 1 for back and 6 for cancel, the last
// two without touching the caller's values.
uint8_t journal_channel_dialog(const char* name, int32_t* channel_mask, uint16_t kind, int32_t category,
                               int32_t* index) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    const uint32_t rows = kind < channel_layout_count ? layout_rows[kind] : 0;
    // Drops bits the layout lacks: a mask of 0x1f from the layout with a total becomes 0x07 for
    // three phases. No channel without a box can stay selected this way.
    uint32_t mask = static_cast<uint32_t>(*channel_mask) & channel_layout_mask(kind);
    // Settled once from the index on entry. Both forms satisfy has_calc_mode, so the switch also
    // appears for a parameter already set to cyclic.
    const bool with_switch = has_calc_mode(category, *index);
    bool cyclic = is_cyclic(category, *index);
    for (;;) {
        clear_touch_zones();
        set_draw_color(color_white, &c);
        draw_round_box(30, 9, 290, 231, 1, &c);
        set_draw_color(color_ink, &c);
        draw_round_frame(30, 9, 290, 231, 1, 0, &c);
        draw_softkey_at(34, 13, lang(key_back));
        draw_softkey_at(180, 13, lang(keys_ok));
        draw_softkey_at(233, 13, lang(keys_cancel));
        set_font(font_bold, &c);
        set_draw_color(color_ink, &c);
        // A two-line entry name stands on one line here.
        char line[64];
        uint32_t k = 0;
        for (const char* p = name[0] == '|' ? name + 1 : name; *p != 0 && k + 1 < sizeof line; ++p)
            line[k++] = *p == '\n' ? ' ' : *p;
        line[k] = 0;
        draw_string_between(30, 290, 213, line, &c);
        set_font(font_large, &c);
        // The rows start 9 higher when the switch needs room below. With four rows y ends at 177 -
        // 4 * 32 = 49, and the switch is placed from there.
        uint32_t y = with_switch ? 177 : 168;
        for (uint32_t r = 0; r < rows; ++r, y -= 32) {
            char label[8];
            row_label(kind, r, label, sizeof label);
            set_draw_color(color_ink, &c);
            draw_string_at(66, y, label, &c);
            // Box number 7 + r stands for mask bit r; the key handling below undoes this.
            check_box(int32_t(7 + r), 126, y + 4, (mask >> r) & 1, &c);
            if (kind == layout_abcd_ll && r < 3) {
                // Beside rows A, B and C stand A-B, B-C and C-A: label lines and mask bits 4 to 6,
                // box numbers 11 to 13.
                row_label(kind, 4 + r, label, sizeof label);
                set_draw_color(color_ink, &c);
                draw_string_at(168, y, label, &c);
                check_box(int32_t(11 + r), 234, y + 4, (mask >> (4 + r)) & 1, &c);
            }
        }
        if (with_switch) {
            set_draw_color(color_dark_grey, &c);
            draw_line(31, y + 22, 289, y + 22, line_solid, &c);
            set_font(font_bold, &c);
            check_box(17, 66, y - 5, cyclic ? 1 : 0, &c);
            set_draw_color(color_ink, &c);
            draw_string_at(90, y - 4, text_cyclic, &c);
            check_box(18, 168, y - 5, cyclic ? 0 : 1, &c);
            set_draw_color(color_ink, &c);
            draw_string_at(192, y - 4, text_one_second, &c);
        }
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 1 || key == 6) return key;
        if (key == 5) {
            *channel_mask = static_cast<int32_t>(mask);
            if (with_switch) {
                // Row 0's index moves between its one-second and cyclic forms.
                if (category == VOLTS) {
                    // The tests on 14 keep an index already in the wanted form where it is: 2
                    // becomes 16 for cyclic, and 16 stays 16.
                    if (cyclic && *index < 14) *index += 14;
                    if (!cyclic && *index >= 14) *index -= 14;
                } else {
                    *index = cyclic ? 8 : 0;
                }
            }
            return 5;
        }
        // Toggles one channel, and several may be on together. Key 9 flips 1 << 2, phase C.
        if (key >= 7 && key < 7 + rows) mask ^= 1u << (key - 7);
        if (kind == layout_abcd_ll && key >= 11 && key <= 13) mask ^= 1u << (key - 7);
        // Keys 17 and 18 act as a pair of radio buttons and are ignored when the switch is not
        // shown.
        if (key == 17 && with_switch) cyclic = true;
        if (key == 18 && with_switch) cyclic = false;
    }
}

// Chooses one channel, a harmonic number from 0 to 50, the harmonic itself or the group above it,
// and volts or amps. It edits local copies and writes the caller's variables on 5 alone; 6 leaves
// them as they were.
uint8_t advanced_harmonics_dialog(int32_t* channel_mask, int16_t* quantity, int16_t* band,
                                  int32_t* harmonic_number) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    uint32_t mask = static_cast<uint32_t>(*channel_mask) & 0x0f;
    // Exactly one bit must be set. The expression mask & (mask - 1) clears the lowest set bit:
    // 0x06 leaves 0x04, so the choice falls back to channel A, while 0x04 leaves 0 and is kept.
    if (mask == 0 || (mask & (mask - 1)) != 0) mask = 1;
    int16_t q = *quantity == 1 ? 1 : 0;
    int16_t b = *band == 1 ? 1 : 0;
    uint32_t n = (*harmonic_number >= 0 && *harmonic_number <= 50) ? uint32_t(*harmonic_number) : 0;
    for (;;) {
        clear_display(&c);
        clear_touch_zones();
        set_draw_color(color_dark_grey, &c);
        fill_rect(0, 222, 319, 239, &c);
        set_draw_color(color_white, &c);
        set_font(font_bold, &c);
        draw_string_at(0, 227, lang(text_advanced_harmonics), &c);
        for (uint32_t i = 0; i < 4; ++i) {
            set_font(font_large, &c);
            set_draw_color(color_ink, &c);
            const char letter[2] = {char('A' + i), 0};
            draw_string_at(36, 174 - 40 * i, letter, &c);
            check_box(int32_t(7 + i), 72, 176 - 40 * i, (mask >> i) & 1, &c);
        }
        set_font(font_bold, &c);
        set_draw_color(color_ink, &c);
        draw_string_at(144, 180, lang(text_harmonic_number), &c);
        draw_int_field(1, 228, 176, 1, 1, 4, int32_t(n), &c);
        const int f = int(setup_block.nominal_frequency);
        // With a nominal 60 Hz, harmonic 5 is 300 Hz, shown with 5 Hz either side; its group runs
        // from 305 to 6 * 60 - 5 = 355 Hz, up to the band of the next harmonic.
        const int freq = int(n) * f;
        check_box(2, 148, 136, b == 0, &c);
        set_draw_color(color_ink, &c);
        move_text_cursor(178, 144, &c);
        // Makes the second line of the printed text start under the first; it is set back to 0
        // before the soft keys are drawn.
        c.left_margin = 178;
        draw_printf(&c, "%s\n\b%s: %d Hz +/- 5 Hz\b", lang(text_individual), lang(text_freq), freq);
        check_box(3, 148, 96, b == 1, &c);
        set_draw_color(color_ink, &c);
        move_text_cursor(178, 104, &c);
        draw_printf(&c, "%s\n\b%s: %d-%d Hz\b", lang(text_inter_group), lang(text_freq), freq + 5,
                    (int(n) + 1) * f - 5);
        draw_button(4, 144, 52, 22, 22, &c);
        set_draw_color(color_ink, &c);
        move_text_cursor(178, 60, &c);
        char qty[16];
        // The quantity doubles as the line number: 0 is Volts, 1 is Amps.
        nth_line(lang(text_volts_amps), uint32_t(q), qty, sizeof qty);
        draw_printf(&c, "%s: \b%s\b", lang(text_param), qty);
        c.left_margin = 0;
        draw_softkeys(lang(keys_ok));
        draw_softkeys(lang(keys_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 1) {
            uint32_t value = n;
            // The entry works on its own variable, so a cancelled number leaves n alone.
            if (enter_int_value(&value, 4, 0, 50, 0, &c) == 5) n = value;
        } else if (key == 2) {
            b = 0;
        } else if (key == 3) {
            b = 1;
        } else if (key == 4) {
            q = q == 0 ? 1 : 0;
        } else if (key >= 7 && key <= 10) {
            // Assigned and not toggled, so that exactly one channel stays chosen.
            mask = 1u << (key - 7);
        } else if (key == 5) {
            *channel_mask = int32_t(mask);
            *quantity = q;
            *band = b;
            *harmonic_number = int32_t(n);
            return 5;
        } else if (key == 6) {
            return 6;
        }
    }
}

// Runs the whole choice of a journal parameter. Returns 5 with the outputs written, 1 when the
// user disables the journal, with *channel_mask cleared and the other outputs left alone, and 6 on
// cancel with nothing changed.
uint8_t select_journal_param(int32_t* category, int32_t* index, int32_t* channel_mask, int32_t* kind,
                             int16_t* user_frequency, int16_t* quantity, int16_t* band, int32_t* harmonic_number,
                             int16_t* tab_out, int16_t* column_out, int16_t* entry_out) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    // State 0 shows the categories, state 1 the entries of the chosen tab and column.
    uint32_t state = 0;
    uint16_t tab = 0, column = 0, entry = 0;
    for (;;) {
        // Decides both which menu is drawn and which category keys are accepted in this pass.
        const bool full = is_advanced_model() && setup_block.metering_mode != 1;
        clear_display(&c);
        clear_touch_zones();
        if (state == 0) {
            // Going back to the categories forgets the coordinates, so a new tab opens on its
            // first column, and advanced harmonics reports 0 for tab, column and entry.
            tab = column = entry = 0;
            draw_menu(lang(full ? journal_menu_full : journal_menu_short));
            if (full) {
                draw_button(16, 170, 111, 24, 24, &c);
                set_font(font_bold, &c);
                set_draw_color(color_ink, &c);
                draw_entry_name(199, 119, lang(text_advanced_harmonics_button), &c);
            }
            draw_softkeys(lang(key_disable));
        } else {
            const journal_tab_type& t = journal_param_catalog[tab];
            draw_top_tabs(column, lang(t.column_labels));
            const journal_column_type& col = t.columns[column];
            set_font(font_bold, &c);
            uint32_t x = 18, y = 186;
            // Keys 8 to 15 leave room for eight entries; a longer column would be cut.
            for (uint16_t e = 0; e < col.entry_count && e < 8; ++e) {
                const char* name = lang(col.entries[e].name);
                if (name[0] == '|') {
                    x = 166;
                    y = 186;
                }
                int32_t cat = -1, idx = -1;
                journal_param_key(tab, column, e, 0, &cat, &idx);
                draw_button(int32_t(8 + e), x, y, 24, 24, &c);
                // An unavailable entry is greyed but keeps its button; the key handling repeats
                // the test and refuses it with a beep.
                set_draw_color(parameter_unavailable(uint16_t(cat), uint16_t(idx)) ? color_grey : color_ink, &c);
                draw_entry_name(x + 42, y + 9, name, &c);
                y -= 36;
            }
            draw_softkeys(lang(key_back));
        }
        draw_softkeys(lang(keys_cancel));
        update_display(&c);
        const key_code key = wait_for_key();
        if (key == 6) return 6;
        if (key == 1) {
            // The same key is Disable in the category menu and Back in the entry list.
            if (state == 0) {
                *channel_mask = 0;
                return 1;
            }
            state = 0;
            continue;
        }
        if (state == 0 && key >= 8 && key <= 15) {
            const uint16_t t = uint16_t(key - 8);
            // Only the categories the menu shows can be chosen.
            if (t < (full ? 7 : 2)) {
                tab = t;
                state = 1;
            }
            continue;
        }
        // Seven keys cover the widest tab, the standard list; a key beyond the current tab's
        // columns is dropped.
        if (key >= 60 && key <= 66) {
            if (state == 1 && uint16_t(key - 60) < journal_param_catalog[tab].column_count) column = uint16_t(key - 60);
            continue;
        }
        if (state == 1 && key >= 8 && key <= 15) {
            const journal_column_type& col = journal_param_catalog[tab].columns[column];
            if (uint16_t(key - 8) >= col.entry_count) continue;
            entry = uint16_t(key - 8);
            int32_t cat = -1, idx = -1;
            // The key of row 0 is what the caller gets; the chosen channels travel in the mask.
            journal_param_key(tab, column, entry, 0, &cat, &idx);
            if (parameter_unavailable(uint16_t(cat), uint16_t(idx))) {
                beep();
                continue;
            }
            const uint16_t k = col.entries[entry].kind;
            // A single value has no channel choice, so bit 0 stands for it.
            int32_t mask = 1;
            if (k != layout_single) {
                mask = static_cast<int32_t>(static_cast<uint32_t>(*channel_mask) & channel_layout_mask(k));
                const uint8_t r = journal_channel_dialog(lang(col.entries[entry].name), &mask, k, cat, &idx);
                if (r == 6) return 6;
                // Back in the channel dialog returns to the entry list, while its cancel ends the
                // whole selection. The caller's outputs are still untouched at this point.
                if (r != 5) continue;
            }
            *category = cat;
            *index = idx;
            *channel_mask = mask;
            *kind = k;
            *user_frequency = 0;
            *quantity = 0;
            *band = 0;
            *harmonic_number = 0;
            *tab_out = int16_t(tab);
            *column_out = int16_t(column);
            *entry_out = int16_t(entry);
            return 5;
        }
        if (state == 0 && key == 16 && full) {
            // Starts from channel A and not from *channel_mask, whereas the quantity, band and
            // number start from the caller's values.
            int32_t mask = 1;
            int16_t q = *quantity, b = *band;
            int32_t n = *harmonic_number;
            // Anything but OK returns to the category menu. The mask comes back with one of bits 0
            // to 3; for volts on a delta circuit B, 0x02, then becomes 0x20, which is B-C in the
            // seven-channel layout, and D keeps its bit.
            if (advanced_harmonics_dialog(&mask, &q, &b, &n) != 5) continue;
            // On a delta circuit the voltages are line-to-line: A, B, C name
            // A-B, B-C, C-A.
            if (q == 0 && setup_block.circuit_type == 2 && (mask & 0x7) != 0) mask <<= 4;
            *category = 0;
            *index = 0;
            *channel_mask = mask;
            *kind = layout_abcd_ll;
            *user_frequency = 1;
            *quantity = q;
            *band = b;
            *harmonic_number = n;
            *tab_out = int16_t(tab);
            *column_out = int16_t(column);
            *entry_out = int16_t(entry);
            return 5;
        }
    }
}
