/*
 * Holds the constant tables that say which registry parameter stands behind each cell of the Meter
 * pages, and translates positions in the journal catalogue's numbering into the same keys. A grid
 * pairs one category per column with an index per cell, while a list gives category and index per
 * entry. Pages point to one of the two and tabs point to pages, and the Meter screen selects both
 * by position, so their order matters. meter_param_lookup reads the same tables as the drawing
 * code, so a key changed here changes both.
 */
#include "screens/views/meter_table.h"

namespace {

#define T(s) lang_text{{s}}
// Fills five cells with consecutive indices whatever the row count. In a four-row grid the fifth
// is not drawn: SEQ(16) on the THD page also holds 20, which is row A of the next column.
#define SEQ(a) {(a), (a) + 1, (a) + 2, (a) + 3, (a) + 4}

constexpr int32_t cV = VOLTS, cA = AMPS, cP = POWER, cH = HARM, cD = DMD, cE = ENG, cFI = FlkrI, cFS = FlkrST,
                  cFL = FlkrLT;
constexpr int32_t cUV = user_freq_volts_category, cUA = user_freq_amps_category;

#define ABCD {"A", "B", "C", "D", ""}
#define ABCDT {"A", "B", "C", "D", "Tot"}
#define ABC {"A", "B", "C", "", ""}
#define ABCM {"A", "B", "C", "Max", ""}

// ---- tab 0 "Standard"
const meter_grid_type grid_basic = {
    2, 4, {T("Volts"), T("Amps"), T(""), T(""), T("")}, ABCD, {cV, cA, cV, 0, 0},
    {SEQ(0), SEQ(0), {72, 0, 0, 0, 0}, {}, {}}, 1};
const meter_list_entry_type list_comp_basic[] = {
    {T("Vector Displacement PF"), cP, 41},
    {T("Arithemtic Displacement PF"), cP, 42},
    {T("Residual Current"), cA, 45},
    {T("Net Current"), cA, 46},
};
// The totals break the run of indices: VA 5, TPF 38 and DPF 42 are the arithmetic-sum entries that
// list_arith shows, whereas Watts and VAR have their total right after phase D.
const meter_grid_type grid_power = {
    5, 5, {T("Watts"), T("VA"), T("VAR"), T("TPF"), T("DPF")}, ABCDT, {cP, cP, cP, cP, cP},
    {SEQ(0), {19, 20, 21, 22, 5}, SEQ(14), {23, 24, 25, 26, 38}, {27, 28, 29, 30, 42}}, 0};
// Entries stand in display order, not registry order: apparent power, index 2, comes before
// reactive power, index 1. The peak and predicted lists do the same with 10, 9 and 17, 16.
const meter_list_entry_type list_demand[] = {
    {T("Active Power Demand"), cD, 0},
    {T("Apparent Power Demand"), cD, 2},
    {T("Reactive Power Demand"), cD, 1},
    {T("RMS Current Demand Ph A"), cD, 4},
    {T("RMS Current Demand Ph B"), cD, 5},
    {T("RMS Current Demand Ph C"), cD, 6},
    {T("RMS Current Demand Avg"), cD, 7},
};
const meter_grid_type grid_energy = {
    3, 5, {T("Watt Hrs"), T("VA Hrs"), T("VAR Hrs"), T(""), T("")}, ABCDT, {cE, cE, cE, 0, 0},
    {SEQ(0), SEQ(10), SEQ(5), {}, {}}, 0};
const meter_grid_type grid_std_harmonics = {
    3, 4, {T("V THD(%)"), T("I THD(%)"), T("Harm Pwr|Unsigned"), T(""), T("")}, ABCD, {cH, cH, cH, 0, 0},
    {SEQ(0), SEQ(4), SEQ(60), {}, {}}, 0};
const meter_grid_type grid_flicker = {
    3, 3, {T("Pst"), T("Plt(Slide)"), T("Plt"), T(""), T("")}, ABC, {cFS, cFS, cFL, 0, 0},
    {SEQ(0), SEQ(3), SEQ(0), {}, {}}, 0};

// kind selects which pointer is followed, and the other one stays null. entry_count is written by
// hand and must equal the length of the list, because the painter and the lookup use it as their
// bound.
const meter_page_type pages_standard[] = {
    {meter_page_grid, 0, &grid_basic, nullptr, T("Basic")},
    {meter_page_list, 4, nullptr, list_comp_basic, T("Comp Basic")},
    {meter_page_grid, 0, &grid_power, nullptr, T("Power")},
    {meter_page_list, 7, nullptr, list_demand, T("Demand")},
    {meter_page_grid, 0, &grid_energy, nullptr, T("Energy")},
    {meter_page_grid, 0, &grid_std_harmonics, nullptr, T("Harmonics")},
    {meter_page_grid, 0, &grid_flicker, nullptr, T("Flicker")},
};

// ---- tab 1 "Distortion"
const meter_grid_type grid_thd = {
    4, 4, {T("VTHD(%)|fund"), T("ITHD(%)|fund"), T("VTHD|RSS"), T("ITHD|RSS"), T("")}, ABCD, {cH, cH, cH, cH, 0},
    {SEQ(0), SEQ(4), SEQ(16), SEQ(20), {}}, 0};
// Fills the gaps the THD page leaves: that one uses 0 to 7 and 16 to 23, this one 8 to 15 and 24
// to 31.
const meter_grid_type grid_tid = {
    4, 4, {T("V TID(%)|fund"), T("I TID(%)|fund"), T("V TID|RSS"), T("I TID|RSS"), T("")}, ABCD,
    {cH, cH, cH, cH, 0}, {SEQ(8), SEQ(12), SEQ(24), SEQ(28), {}}, 0};
const meter_grid_type grid_tif = {
    5, 4, {T("V TIF|fund"), T("I TIF|fund"), T("V TIF|RMS"), T("I TIF|RMS"), T("TIF|Prod")}, ABCD,
    {cH, cH, cH, cH, cH}, {SEQ(40), SEQ(44), SEQ(48), SEQ(52), SEQ(56)}, 0};
const meter_grid_type grid_crest = {
    2, 4, {T("Volts Crest|Factor"), T("Amps Crest|Factor"), T(""), T(""), T("")}, ABCD, {cH, cH, 0, 0, 0},
    {SEQ(32), SEQ(36), {}, {}, {}}, 0};
const meter_grid_type grid_harm_power = {
    2, 4, {T("Signed"), T("Unsigned"), T(""), T(""), T("")}, ABCD, {cH, cH, 0, 0, 0},
    {SEQ(64), SEQ(60), {}, {}, {}}, 0};
const meter_grid_type grid_transformer = {
    2, 4, {T("Derating Factor"), T("K Factor"), T(""), T(""), T("")}, ABCD, {cH, cH, 0, 0, 0},
    {SEQ(68), SEQ(72), {}, {}, {}}, 0};

const meter_page_type pages_distortion[] = {
    {meter_page_grid, 0, &grid_thd, nullptr, T("THD")},
    {meter_page_grid, 0, &grid_tid, nullptr, T("TID")},
    {meter_page_grid, 0, &grid_tif, nullptr, T("TIF")},
    {meter_page_grid, 0, &grid_crest, nullptr, T("Crest Factor")},
    {meter_page_grid, 0, &grid_harm_power, nullptr, T("Power")},
    {meter_page_grid, 0, &grid_transformer, nullptr, T("Transformer")},
};

// ---- tab 2 "Unbalance"
const meter_list_entry_type list_sequence[] = {
    {T("Positive Sequence Voltage"), cV, 68},
    {T("Negative Sequence Voltage"), cV, 69},
    {T("Zero Sequence Voltage"), cV, 67},
    {T("Positive Sequence Current"), cA, 41},
    {T("Negative Sequence Current"), cA, 42},
    {T("Zero Sequence Current"), cA, 40},
};
// These keys also feed the RMS, N/P and Z/P rows of the phasor screen's imbalance table, so a
// renumbering has to reach both.
const meter_list_entry_type list_unbalance[] = {
    {T("V Unbalance (RMS/RMS Avg)"), cV, 66},
    {T("V Unbalance (S2/S1)"), cV, 70},
    {T("V Unbalance (S0/S1)"), cV, 71},
    {T("I Unbalance (RMS/RMS Avg)"), cA, 39},
    {T("I Unbalance (S2/S1)"), cA, 43},
    {T("I Unbalance (S0/S1)"), cA, 44},
};
// The fourth row is the maximum and not phase D. It lands on VOLTS 66 and AMPS 39, the entries
// that list_unbalance calls RMS/RMS Avg.
const meter_grid_type grid_imbalance = {
    2, 4, {T("V RMS|Imbalance"), T("I RMS|Imbalance"), T(""), T(""), T("")}, ABCM, {cV, cA, 0, 0, 0},
    {SEQ(63), SEQ(36), {}, {}, {}}, 0};

const meter_page_type pages_unbalance[] = {
    {meter_page_list, 6, nullptr, list_sequence, T("V/I Seq")},
    {meter_page_list, 6, nullptr, list_unbalance, T("V/I Unbal")},
    {meter_page_grid, 0, &grid_imbalance, nullptr, T("V/I Imbal")},
};

// ---- tab 3 "UserFreq"
const meter_grid_type grid_user_volts = {
    4, 4, {T("User1"), T("User2"), T("User3"), T("User4"), T("")}, ABCD, {cUV, cUV, cUV, cUV, 0},
    {SEQ(0), SEQ(4), SEQ(8), SEQ(12), {}}, 0};
const meter_grid_type grid_user_amps = {
    4, 4, {T("User1"), T("User2"), T("User3"), T("User4"), T("")}, ABCD, {cUA, cUA, cUA, cUA, 0},
    {SEQ(0), SEQ(4), SEQ(8), SEQ(12), {}}, 0};

// The Meter screen passes the page number to the limit functions, so Voltage must stay page 0 and
// Current page 1.
const meter_page_type pages_user_freq[] = {
    {meter_page_grid, 0, &grid_user_volts, nullptr, T("Voltage")},
    {meter_page_grid, 0, &grid_user_amps, nullptr, T("Current")},
};

// ---- tab 4 "Advanced"
const meter_list_entry_type list_arith[] = {
    {T("Arithmetic Sum PF"), cP, 38},
    {T("Arithmetic Sum DPF"), cP, 42},
    {T("Arithmetic Sum VA"), cP, 5},
    {T("Fund Arithmetic Sum VA"), cP, 7},
};
const meter_list_entry_type list_vector[] = {
    {T("Vector Sum PF"), cP, 37},
    {T("Vector Sum DPF"), cP, 41},
    {T("Vector Sum VA"), cP, 6},
    {T("Fund Vector Sum VA"), cP, 8},
};
// The per-phase peak entries show the registry's peak current demands, the
// values their labels name.
const meter_list_entry_type list_peak[] = {
    {T("Peak Watt Demand"), cD, 8},
    {T("Peak VA Demand"), cD, 10},
    {T("Peak VAR Demand"), cD, 9},
    {T("Peak Current Dmd Ph A"), cD, 11},
    {T("Peak Current Dmd Ph B"), cD, 12},
    {T("Peak Current Dmd Ph C"), cD, 13},
    {T("Peak Current Dmd Avg"), cD, 14},
};
const meter_list_entry_type list_predicted[] = {
    {T("Predicted W Demand"), cD, 15},
    {T("Predicted VA Demand"), cD, 17},
    {T("Predicted VAR Demand"), cD, 16},
};
// The registry holds three entries per peak: 18 to 20 at peak watts, 21 to 23 at peak VAR, 24 to
// 26 at peak VA. The average power factor of each group, 20, 23 and 26, sits in
// list_coincident_pf.
const meter_list_entry_type list_coincident[] = {
    {T("VA Demand at|Peak Watt Demand"), cD, 18},
    {T("VAR Demand at|Peak Watt Demand"), cD, 19},
    {T("Watt Demand at|Peak VAR Demand"), cD, 22},
    {T("VA Demand at|Peak VAR Demand"), cD, 21},
    {T("VAR Demand at|Peak VA Demand"), cD, 25},
    {T("Watt Demand at|Peak VA Demand"), cD, 24},
};
// Each average power factor pairs with the registry entry its label names.
const meter_list_entry_type list_coincident_pf[] = {
    {T("Avg PF at|Peak W Demand"), cD, 20},
    {T("Avg PF at|Peak VAR Demand"), cD, 23},
    {T("Avg PF at|Peak VA Demand"), cD, 26},
};
const meter_grid_type grid_adv_energy = {
    4, 5, {T("Fwd|Whr"), T("Fwd|VarHr"), T("Rev|Whr"), T("Rev|VarHr"), T("")}, ABCDT, {cE, cE, cE, cE, 0},
    {SEQ(15), SEQ(20), SEQ(25), SEQ(30), {}}, 0};
const meter_grid_type grid_pinst = {
    4, 3, {T("Pinst"), T("Pinst LPF"), T("Pinst|Sq Root"), T("Sq Root|LPF"), T("")}, ABC,
    {cFI, cFI, cFI, cFI, 0}, {SEQ(0), SEQ(3), SEQ(6), SEQ(9), {}}, 0};

// meter_param_lookup reaches these pages by the fixed offsets 0, 2, 6 and 7, so inserting or
// moving a page here means changing page_offset too.
const meter_page_type pages_advanced[] = {
    {meter_page_list, 4, nullptr, list_arith, T("Arith Sum")},
    {meter_page_list, 4, nullptr, list_vector, T("Vect Sum")},
    {meter_page_list, 7, nullptr, list_peak, T("Peak Power")},
    {meter_page_list, 3, nullptr, list_predicted, T("Pred. Power")},
    {meter_page_list, 6, nullptr, list_coincident, T("Coin. Power")},
    {meter_page_list, 3, nullptr, list_coincident_pf, T("Coin. PF")},
    {meter_page_grid, 0, &grid_adv_energy, nullptr, T("Adv Energy")},
    {meter_page_grid, 0, &grid_pinst, nullptr, T("Pinst")},
};

#undef T
#undef SEQ

}  // namespace

// Each count must match the length of its array. UserFreq has to stay at position 3, which the
// Meter screen tests for.
const meter_tab_type meter_page_table[meter_tab_count] = {
    {7, pages_standard}, {6, pages_distortion}, {3, pages_unbalance}, {2, pages_user_freq}, {8, pages_advanced},
};

const lang_text meter_tab_labels_3 = {{"Standard\nDistortion\nUnbalance"}};
const lang_text meter_tab_labels_5 = {{"Standard\nDistortion\nUnbalance\nUserFreq\nAdvanced"}};

// Both outputs are set to -1 first, so every early return already carries the not-found answer.
void meter_param_lookup(uint32_t tab, uint32_t page, uint32_t column, uint32_t row, int32_t* category,
                        int32_t* index) {
    *category = -1;
    *index = -1;
    // Catalogue tabs 2 and 3 are swapped against the Meter screen's, and 4 to 7 are all parts of
    // the Advanced tab. Tab 5, page 1 becomes Advanced page 1 + 2 = 3, Pred. Power.
    static const uint32_t meter_tab_of[8] = {0, 1, 3, 2, 4, 4, 4, 4};
    static const uint32_t page_offset[8] = {0, 0, 0, 0, 0, 2, 6, 7};
    if (tab >= 8) return;
    const uint32_t mtab = meter_tab_of[tab];
    const uint32_t mpage = page + page_offset[tab];
    if (mpage >= meter_page_table[mtab].page_count) return;
    const meter_page_type& p = meter_page_table[mtab].pages[mpage];
    if (p.kind == meter_page_list) {
        // In a list the column picks the entry and the row is ignored.
        if (column >= p.entry_count) return;
        *category = p.entries[column].category;
        *index = p.entries[column].index;
        return;
    }
    // Rows 5 and 6 pass here for the sake of the line-to-line voltages and are otherwise stopped
    // further down. Testing against five columns rather than column_count lets column 2 of
    // grid_basic, VOLTS 72, be looked up although it is not drawn.
    if (column >= 5 || row >= 7) return;
    // The catalogue's line-to-line rows of the RMS voltage.
    if (mtab == 0 && mpage == 0 && column == 0 && row >= 4) {
        *category = VOLTS;
        *index = static_cast<int32_t>(row);
        return;
    }
    if (row >= 5) return;
    *category = p.grid->column_category[column];
    *index = p.grid->cell_index[column][row];
}
