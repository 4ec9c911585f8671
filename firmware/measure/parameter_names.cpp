// The internal names of the 349 parameters, in the order VOLTS, AMPS, POWER,
// HARM, COMPL, DMD, ENG, FlkrI, FlkrST, FlkrLT.

#include <cstdio>
#include <cstring>

#include "measure/registers.h"

namespace {

// Includes the terminator, so 31 characters are usable and snprintf cuts off the rest. The longest
// composed names, such as VoltageTelInfFactFundNorm_PhA, take 29.
constexpr int name_size = 32;

// The position is the quantity number q. The journal registers are addressed as 7 * q + channel
// for volts and 4 * q + channel for amps, so reordering this list would put names on the wrong
// values.
const char* const quantities[9] = {"RMS_", "DC_", "CycRMS_", "CycWavRMSdif_", "Peak_",
                                   "CycDC_", "CycDeg_", "THD_", "Deg_"};
// update_journal_registers writes the line-to-line results at channel 4 + l, so the last three
// entries must stay in this place and order.
const char* const volt_channels[7] = {"PhAN", "PhBN", "PhCN", "PhDG", "PhAB", "PhBC", "PhCA"};
// The energy loop uses all five entries; the other loops stop after the fourth and add any total
// by name.
const char* const phases[5] = {"PhA", "PhB", "PhC", "PhD", "Total"};
// The first nine follow the order in which unbalance_and_sequence fills consecutive registers,
// here and in the amps list.
const char* const volts_extra_names[11] = {"UnbalRMS_PhA", "UnbalRMS_PhB", "UnbalRMS_PhC", "UnbalRMSmax",
                                           "SeqZero", "SeqPos", "SeqNeg", "NegUnbalTotal", "ZeroUnbalTotal",
                                           "FreqHz", "FreqRateChange"};
const char* const amps_extra_names[11] = {"UnbalRMS_PhA", "UnbalRMS_PhB", "UnbalRMS_PhC", "UnbalRMSmax",
                                          "SeqZero", "SeqPos", "SeqNeg", "NegUnbalTotal", "ZeroUnbalTotal",
                                          "Residual", "Net"};
// Voltage and current quantities alternate through the first fourteen. parameter_unavailable
// relies on this when it tests index & 4.
const char* const harm_quantities[19] = {
    "VoltageFundNormTHD_", "CurrentFundNormTHD_", "VoltageFundNormTID_", "CurrentFundNormTID_",
    "VoltageTHD_RSS_", "CurrentTHD_RSS_", "VoltageTID_RSS_", "CurrentTID_RSS_", "VoltageCF_", "CurrentCF_",
    "VoltageTelInfFactFundNorm_", "CurrentTelInfFactFundNorm_", "VoltageTelInfFactRMSNorm_",
    "CurrentTelInfFactRMSNorm_", "CurrentTelInfFactProduct_", "UnsignedPower_", "SignedPower_",
    "XfmrDeratingFactor_", "XfmrKfactor_"};
const char* const harm_volt_quantities[3] = {"H_VRMS_", "UN_", "OV_"};
const char* const compl_names[5] = {"FundFreqCountInRange1", "FundFreqCountInRange2", "FundFreqCountMeasured",
                                    "HarmFreqCountInRange", "HarmFreqCountMeasured"};
const char* const dmd_names[27] = {
    "Watts_Total", "VAR_Total", "VA_Total", "AvgPF", "Amps_PhA", "Amps_PhB", "Amps_PhC", "AvgAmps",
    "PeakTotalWatts", "PeakTotalVARs", "PeakTotalVA", "PeakAmps_PhA", "PeakAmps_PhB", "PeakAmps_PhC",
    "PeakAvgAmps", "PredTotalWatts", "PredTotalVARs", "PredTotalVA", "VAcoodWatts", "VARcoodWatts",
    "AvgPFcoodWatts", "VAcoodVARs", "WattsCoodVARs", "AvgPFcoodVARs", "WattsCoodVA", "VARsCoodVA",
    "AvgPFcoodVA"};
const char* const eng_quantities[7] = {"WattHrs_", "VARHrs_", "VAHrs_", "PosWattHrs_", "PosVARHrs_",
                                       "NegWattHrs_", "NegVARHrs_"};
const char* const flkr_i_quantities[4] = {"Pinst_", "PinstLPF_", "PinstDiv2root_", "PinstDiv2rootLPF_"};
const char* const flkr_st_names[6] = {"Pst_PhA", "Pst_PhB", "Pst_PhC", "PltSlide_PhA", "PltSlide_PhB",
                                      "PltSlide_PhC"};
const char* const flkr_lt_names[3] = {"Plt_PhA", "Plt_PhB", "Plt_PhC"};

// One flat table for all categories. A name sits at its category's offset plus its index, so the
// order of the add calls and the offsets in name_offset must agree.
struct name_table_type {
    char names[parameter_total][name_size];
    int next = 0;

    // Appends at next without a bound check of its own, so the constructor's calls must add up to
    // parameter_total.
    void add(const char* a, const char* b = "") {
        std::snprintf(names[next++], name_size, "%s%s", a, b);
    }

    // Adding or removing a name shifts each later category, so name_offset and the parameter
    // counts have to change with it. Volts take 9 * 7 + 11 = 74 entries, which is where amps
    // begin.
    name_table_type() {
        for (int q = 0; q < 9; ++q)
            for (int c = 0; c < 7; ++c) add(quantities[q], volt_channels[c]);
        for (const char* n : volts_extra_names) add(n);
        // Quantity 4 on phase 1 has amps index 4 * 4 + 1 = 17 and lands in slot 74 + 17 = 91 as
        // Peak_PhB.
        for (int q = 0; q < 9; ++q)
            for (int p = 0; p < 4; ++p) add(quantities[q], phases[p]);
        for (const char* n : amps_extra_names) add(n);
        for (int p = 0; p < 4; ++p) add("Watts_", phases[p]);
        add("Watts_Total");
        add("ArithVA_Total");
        add("VectorVA_Total");
        add("FundArithVA_Total");
        add("FundVectorVA_Total");
        for (int p = 0; p < 4; ++p) add("FundWatts_", phases[p]);
        add("FundWatts_Total");
        for (int p = 0; p < 4; ++p) add("FundVAR_", phases[p]);
        add("FundVAR_Total");
        for (int p = 0; p < 4; ++p) add("VoltAmps_", phases[p]);
        for (int p = 0; p < 4; ++p) add("TPF_", phases[p]);
        for (int p = 0; p < 4; ++p) add("DPF_", phases[p]);
        for (int p = 0; p < 4; ++p) add("VIdeg_", phases[p]);
        add("TPFavgMag");
        add("TPFworst");
        add("VectorTPF_Total");
        add("ArithTPF_Total");
        add("DPFavgMag");
        add("DPFworst");
        add("VectorDPF_Total");
        add("ArithDPF_Total");
        // 19 * 4 + 3 * 7 = 97 entries, from slot 164 up to 260.
        for (const char* q : harm_quantities)
            for (int p = 0; p < 4; ++p) add(q, phases[p]);
        for (const char* q : harm_volt_quantities)
            for (const char* c : volt_channels) add(q, c);
        for (const char* n : compl_names) add(n);
        for (const char* n : dmd_names) add(n);
        // Five channels per quantity put VARHrs_Total at 1 * 5 + 4 = 9, the energy index that is
        // rewritten below without moving next.
        for (int q = 0; q < 7; ++q)
            for (int c = 0; c < 5; ++c) add(eng_quantities[q], phases[c]);
        // Stored with a trailing blank; screens and files match on it.
        std::snprintf(names[name_offset(ENG) + 9], name_size, "VARHrs_Total ");
        for (const char* q : flkr_i_quantities)
            for (int p = 0; p < 3; ++p) add(q, phases[p]);
        for (const char* n : flkr_st_names) add(n);
        for (const char* n : flkr_lt_names) add(n);
    }

    // Running sums of the category sizes in constructor order. It is static and reads no table
    // data, so the constructor can already use it.
    static int name_offset(uint16_t category) {
        switch (category) {
            case VOLTS: return 0;
            case AMPS: return 74;
            case POWER: return 121;
            case HARM: return 164;
            case COMPL: return 261;
            case DMD: return 266;
            case ENG: return 293;
            case FlkrI: return 328;
            case FlkrST: return 340;
            case FlkrLT: return 346;
            default: return -1;
        }
    }
};

// Filled by a constructor at program start, so a static initialiser in another source file may run
// first and find empty names.
const name_table_type name_table;
static_assert(parameter_total == 349);

}  // namespace

// The pointer leads into the static table and stays valid for the whole run. An unknown category
// or an index past its category gives null, which the caller must check before printing.
const char* parameter_internal_name(uint16_t index, uint16_t category) {
    const int offset = name_table_type::name_offset(category);
    if (offset < 0 || index >= parameter_count(category)) return nullptr;
    return name_table.names[offset + index];
}
