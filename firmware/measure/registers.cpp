/*
 * Turns each interval result into journal registers, which hold the present value and for some
 * quantities the extremes, and publishes them as one flat array that readers address by category
 * and index. update_journal_registers fills the registers and publish_metered_values copies them
 * when their stamp is new. A second path takes thresholds from the working setup, converts them to
 * absolute limits and loads them into the records of the category concerned. The volts, amps and
 * power limit records share a block with the registers, so clear_journal_registers wipes them and
 * the limits must be loaded after it.
 */
#include "measure/registers.h"

#include <cmath>
#include <cstring>

#include "base/maths.h"
#include "measure/flicker.h"
#include "measure/harmonics.h"
#include "measure/interval.h"
#include "measure/power_frequency.h"

journal_register_block_type journal_registers;
// The flat copy that parameter_value reads. Registers may already hold a newer interval until the
// next publish.
metered_values_type metered_values;

namespace {

// Stands for no limit on the high side and serves as the starting minimum, so the first real
// reading replaces it.
constexpr float big = 1e30f;

journal_register_type& volts(int i) { return journal_registers.volts[i]; }
journal_register_type& amps(int i) { return journal_registers.amps[i]; }
journal_register_type& power(int i) { return journal_registers.power[i]; }

// Start of the category in the flat array, or -1, which callers must test before adding an index.
int metered_offset_of(uint16_t category) {
    switch (category) {
        case VOLTS: return metered_volts;
        case AMPS: return metered_amps;
        case POWER: return metered_power;
        case HARM: return metered_harm;
        case DMD: return metered_dmd;
        case ENG: return metered_eng;
        case FlkrI: return metered_flkr_i;
        case FlkrST: return metered_flkr_st;
        case FlkrLT: return metered_flkr_lt;
        case COMPL: return metered_compl;
        default: return -1;
    }
}

// The threshold array of a category inside the working setup (categories
// 0-5, 7 and 8), or nullptr.
threshold_record_type* threshold_array(uint16_t category) {
    // The pointer leads into setup_block itself, so writing through it changes the working setup.
    // FlkrI and COMPL have no thresholds and give null.
    journal_limits_type& j = setup_block.journal_limits;
    switch (category) {
        case VOLTS: return j.volts;
        case AMPS: return j.amps;
        case POWER: return j.power;
        case HARM: return j.harm;
        case DMD: return j.dmd;
        case ENG: return j.eng;
        case FlkrST: return j.flkr_st;
        case FlkrLT: return j.flkr_lt;
        default: return nullptr;
    }
}

void track_row(int field, const interval_row_set_type& row, journal_register_type* reg) {
    track_register(row.last.field[field], row.max.field[field], row.min.field[field], reg);
}

// Volts registers hold seven channels per quantity and amps four, so the same quantity lies at a
// different stride in each group. Channel 2 of quantity 3 is register 23 in volts and 14 in amps.
void track_quantities(const interval_row_set_type& row, bool volts_group, int channel) {
    auto reg = [&](int q) -> journal_register_type* {
        return volts_group ? &journal_registers.volts[7 * q + channel] : &journal_registers.amps[4 * q + channel];
    };
    track_row(row_rms, row, reg(q_cyc_rms));
    track_row(row_wave_change, row, reg(q_cyc_wav_rms_dif));
    track_row(row_peak, row, reg(q_peak));
    track_row(row_mean, row, reg(q_cyc_dc));
    track_row(row_phase, row, reg(q_cyc_deg));
}

// Unbalance of three RMS values and the sequence components of three
// fundamentals (magnitudes f, angles d) into a group's registers starting at
// its "UnbalRMS_PhA" entry. Symmetrical components are those of the
// fundamentals: the harmonics of a distorted wave belong to no sequence.
void unbalance_and_sequence(const float* m, const float* f, const float* d, journal_register_type* regs) {
    // The order of the nine results is fixed by the register layout: three deviations, the worst
    // one, three sequence components, then the two ratios in percent.
    float dev[3] = {0.0f, 0.0f, 0.0f};
    const float worst = calc_unbalance_percent(m[0], m[1], m[2], &dev[0], &dev[1], &dev[2]);
    regs[0].value = dev[0];
    regs[1].value = dev[1];
    regs[2].value = dev[2];
    regs[3].value = worst;
    float zero = 0.0f;
    float positive = 0.0f;
    float negative = 0.0f;
    calc_sequence_components(f[0], f[1], f[2], d[0], d[1], d[2], &zero, &positive, &negative);
    // The rotation is the one the phasors show, whatever the setup says:
    // the sequence that turns with the phases is the larger one. A setup
    // with the other rotation read a balanced system as 45,000,000 %.
    if (negative > positive) {
        // With components of 0 and 120, the swap makes 120 the positive one and the negative ratio
        // 0 %. It must come before the ratios, which divide by the larger component.
        const float t = positive;
        positive = negative;
        negative = t;
    }
    regs[4].value = zero;
    regs[5].value = positive;
    regs[6].value = negative;
    // Without any positive sequence, as on a dead input, both ratios are set to 0 instead of
    // dividing by zero.
    regs[7].value = positive != 0.0f ? negative * 100.0f / positive : 0.0f;
    regs[8].value = positive != 0.0f ? zero * 100.0f / positive : 0.0f;
}

}  // namespace

uint16_t parameter_count(uint16_t category) {
    switch (category) {
        case VOLTS: return volts_param_count;
        case AMPS: return amps_param_count;
        case POWER: return power_param_count;
        case HARM: return harm_param_count;
        case DMD: return dmd_param_count;
        case ENG: return eng_param_count;
        case FlkrI: return flkr_i_param_count;
        case FlkrST: return flkr_st_param_count;
        case FlkrLT: return flkr_lt_param_count;
        case COMPL: return compl_param_count;
        default: return 0;
    }
}

// An unknown category or index reads as 0, which cannot be told from a measured zero.
float parameter_value(uint16_t index, uint16_t category) {
    const int offset = metered_offset_of(category);
    if (offset < 0 || index >= parameter_count(category)) return 0.0f;
    return metered_values.values[offset + index];
}

// Answers 1 when the parameter has nothing to show. Categories built on currents depend on
// currents_enabled, while harmonics are decided for each index.
uint16_t parameter_unavailable(uint16_t category, uint16_t index) {
    const bool currents = setup_block.currents_enabled != 0;
    switch (category) {
        case VOLTS:
        case FlkrI:
        case FlkrST:
        case FlkrLT:
        case COMPL:
        case cat_trend_any:
            return 0;
        case AMPS:
        case POWER:
        case DMD:
        case ENG:
        case cat_trend_currents:
            return currents ? 0 : 1;
        case HARM:
            if (harmonic_ratio_unavailable(index)) return 1;
            // Four phases per quantity make index & 4 the lowest bit of the quantity number, and
            // odd quantities are currents. Index 9 belongs to quantity 2 and stays available;
            // index 5 belongs to quantity 1 and does not.
            if (currents) return 0;
            // Without currents only the voltage quantities of the first 52 remain.
            return (index < 52 && (index & 4) == 0) ? 0 : 1;
        default:
            return 1;
    }
}

// Direction 1 writes to the setup and any other value reads from it. For a category without
// thresholds or an index out of range nothing is copied, so a reader's record keeps its old
// content.
void copy_limit_record(uint16_t index, threshold_record_type* record, uint16_t category, uint16_t direction) {
    threshold_record_type* array = threshold_array(category);
    if (array == nullptr || index >= parameter_count(category)) return;
    if (direction == 1) {
        std::memcpy(&array[index], record, sizeof *record);
    } else {
        std::memcpy(record, &array[index], sizeof *record);
    }
}

// Works on a copy because copy_limit_record takes a non-const pointer for both directions.
void write_limit_record(uint16_t index, const threshold_record_type* record, uint16_t category) {
    threshold_record_type copy;
    std::memcpy(&copy, record, sizeof copy);
    copy_limit_record(index, &copy, category, 1);
}

void read_limit_record(uint16_t index, threshold_record_type* record, uint16_t category) {
    copy_limit_record(index, record, category, 0);
}

// Fills seven floats in the fixed order that load_limit_definition expects. A limit that is
// switched off becomes 1e30 on the high side and 0 on the low side, so later code needs no flags.
void threshold_to_limit_definition(const threshold_record_type* t, float* def) {
    threshold_record_type r;
    std::memcpy(&r, t, sizeof r);
    const uint32_t flags = r.limit_flags;
    // Percent limits are scaled to absolute values here. With a nominal of 120, s is 1.2, so a
    // very high limit of 110 % becomes 132 and a low limit of 90 % becomes 108.
    const float s = (flags & limit_percent_of_nominal) ? r.limit_nominal / 100.0f : 1.0f;
    def[0] = (flags & limit_very_high_on) ? s * r.limit_very_high : big;
    def[1] = (flags & limit_high_on) ? s * r.limit_high : big;
    def[2] = (flags & limit_low_on) ? s * r.limit_low : 0.0f;
    def[3] = (flags & limit_very_low_on) ? s * r.limit_very_low : 0.0f;
    def[4] = (flags & limit_dead_band_on) ? s * r.limit_dead_band : big;
    // The dead band fills two slots of the definition, so both change together.
    def[5] = def[4];
    def[6] = (flags & limit_hysteresis_on) ? s * r.limit_hysteresis : big;
}

void load_limit_definition(hyst_limit_type* record, const float* def) {
    // Clears the classifier's state as well, such as its region and transition. Reloading a limit
    // therefore starts its classification afresh.
    std::memset(record, 0, sizeof *record);
    record->very_high = def[0];
    record->high = def[1];
    record->low = def[2];
    record->very_low = def[3];
    record->dead_band = def[4];
    record->hysteresis = def[5];
    record->nominal = def[6];
    // The spare, rearm and band limits do not come from the setup and start wide open.
    record->spare_high = big;
    record->spare_low = 0.0f;
    record->rearm_high = big;
    record->rearm_low = 0.0f;
    record->band_high = big;
    record->band_low = 0.0f;
    record->window_pending = 1;
}

// Group 0 is volts, 1 amps and 2 power. An index beyond its group is ignored, so nothing is
// written past the limit arrays.
void set_register_limit(const float* def, uint16_t index, uint16_t group) {
    if (group == 0 && index < volts_param_count) load_limit_definition(&journal_registers.volts_limits[index], def);
    if (group == 1 && index < amps_param_count) load_limit_definition(&journal_registers.amps_limits[index], def);
    if (group == 2 && index < power_param_count) load_limit_definition(&journal_registers.power_limits[index], def);
}

// Carries one threshold from the setup to the place where it is checked. Editing the setup alone
// does not change a running limit; this call does.
void apply_parameter_thresholds(uint16_t index, uint16_t category) {
    threshold_record_type record;
    if (category == cat_user_harmonics) {
        // User harmonics take their limits from the harmonic list, which has at most 64 entries
        // and may be shorter.
        if (index >= setup_block.harmonic_list_count || index >= 64) return;
        std::memcpy(&record, &setup_block.harmonic_list[index].limits, sizeof record);
    } else {
        threshold_record_type* array = threshold_array(category);
        if (array == nullptr || index >= parameter_count(category)) return;
        std::memcpy(&record, &array[index], sizeof record);
    }
    float def[7];
    threshold_to_limit_definition(&record, def);
    switch (category) {
        case VOLTS: set_register_limit(def, index, 0); break;
        case AMPS: set_register_limit(def, index, 1); break;
        case POWER: set_register_limit(def, index, 2); break;
        case HARM: set_harmonic_limit(def, index); break;
        case DMD: set_demand_limit(def, index); break;
        case ENG: set_energy_limit(def, index); break;
        case FlkrST: set_pst_limit(def, index); break;
        case FlkrLT: set_plt_limit(def, index); break;
        case cat_user_harmonics: set_user_harmonic_limit(def, index); break;
        default: break;
    }
}

// Reloads each limit that the setup defines. It has to follow clear_journal_registers, which
// zeroes part of the records.
void init_limit_records() {
    const uint16_t order[9] = {VOLTS, AMPS, POWER, HARM, FlkrST,
                               FlkrLT, DMD, ENG, cat_user_harmonics};
    for (uint16_t category : order) {
        // All 64 user slots are tried, but those at or past harmonic_list_count are refused, so
        // their records are left as they were.
        const uint16_t count = category == cat_user_harmonics ? 64 : parameter_count(category);
        for (uint16_t i = 0; i < count; ++i) apply_parameter_thresholds(i, category);
    }
}

// Restarts the extremes. The memset alone would leave minimum and maximum at 0, and a minimum of 0
// would hide any positive minimum, so both are set again below.
void clear_journal_registers() {
    std::memset(&journal_registers, 0, sizeof journal_registers);
    // max starts below any value, so an all-negative quantity keeps its own maximum.
    for (auto& r : journal_registers.volts) { r.min = big; r.max = -big; }
    for (auto& r : journal_registers.amps) { r.min = big; r.max = -big; }
    for (auto& r : journal_registers.power) { r.min = big; r.max = -big; }
    // The published values came from the registers just cleared: the first
    // stamp of the new ones is news even when it reads as the old one did
    // (a run begun again at the same second).
    metered_values.stamp = {};
}

// The extremes come from inside the interval, not from the last value, so a short dip still lowers
// the minimum. They keep widening until the registers are cleared.
void track_register(float last, float max, float min, journal_register_type* reg) {
    reg->value = last;
    if (min < reg->min) reg->min = min;
    if (max > reg->max) reg->max = max;
}

// Works on signed power factors, where the sign tells two sides of unity apart. A plain mean would
// be wrong: 0.9 and -0.9 are both near unity, yet they average to 0.
float pf_worst_and_average(float x1, float x2, float x3, float* average) {
    const float x[3] = {x1, x2, x3};
    float sum = 0.0f;
    // Negative factors are mapped above 1, so -0.8 becomes 1.2 and the scale runs smoothly through
    // unity. For -0.8, 0.9 and 0.95 the sum is 3.05 and the mean about 1.017.
    for (float v : x) sum += v < 0.0f ? 2.0f + v : v;
    float avg = sum * 0.33333334f;
    // Maps the mean back: 1.017 becomes about -0.983.
    if (avg > 1.0f) avg -= 2.0f;
    *average = avg;
    // Worst means the smallest magnitude, returned with its sign. On a tie the earlier phase is
    // kept.
    float worst = x1;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(x[i]) < std::fabs(worst)) worst = x[i];
    return worst;
}

// Copies the interval result into the registers first, because the unbalance and the aggregates
// further down read some of those registers back. Plain assignments set just the present value;
// track_quantities also updates the extremes.
void update_journal_registers() {
    const interval_result_type& R = interval_result;
    journal_registers.register_stamp = R.stamp;
    // In the result, index p is the voltage and 4 + p the current of the same phase.
    for (int p = 0; p < 4; ++p) {
        power(p_watts + p).value = R.watts[p];
        power(p_fund_watts + p).value = R.fund_watts[p];
        power(p_fund_var + p).value = R.fund_var[p];
        power(p_volt_amps + p).value = R.va[p];
        power(p_tpf + p).value = R.pf[p];
        power(p_dpf + p).value = R.dpf[p];
        power(p_vi_deg + p).value = R.phase_angle[p];
        volts(7 * q_rms + p).value = R.rms[p];
        amps(4 * q_rms + p).value = R.rms[4 + p];
        volts(7 * q_deg + p).value = R.fund_angle[p];
        amps(4 * q_deg + p).value = R.fund_angle[4 + p];
        volts(7 * q_dc + p).value = R.rows[p].avg.field[row_mean];
        amps(4 * q_dc + p).value = R.rows[4 + p].avg.field[row_mean];
        track_quantities(R.rows[p], true, p);
        track_quantities(R.rows[4 + p], false, p);
    }
    // Line-to-line results are at 8 to 10 and go to voltage channels 4 to 6.
    for (int l = 0; l < 3; ++l) {
        volts(7 * q_rms + 4 + l).value = R.rms[8 + l];
        volts(7 * q_deg + 4 + l).value = R.fund_angle[8 + l];
        volts(7 * q_dc + 4 + l).value = R.rows[8 + l].avg.field[row_mean];
        track_quantities(R.rows[8 + l], true, 4 + l);
    }

    const uint16_t circuit = setup_block.circuit_type;
    // The number of phases that enter the totals: one for type 0, two for types 1 and 4, otherwise
    // three.
    const int n = circuit == 0 ? 1 : (circuit == 1 || circuit == 4) ? 2 : 3;

    if (circuit == 2 || circuit == 3) {
        // Type 3 is judged on its phase voltages, the delta type 2 on line-to-line ones. In other
        // circuits these registers are not written and keep their content, which is 0 after a
        // clear.
        const int first = circuit == 3 ? 0 : 4;
        const int row = circuit == 3 ? 0 : 8;
        float m[3];
        float f[3];
        float d[3];
        for (int i = 0; i < 3; ++i) {
            m[i] = volts(7 * q_rms + first + i).value;
            f[i] = R.fund_mag[row + i];
            d[i] = volts(7 * q_deg + first + i).value;
        }
        unbalance_and_sequence(m, f, d, &journal_registers.volts[v_unbal_a]);
        // The arrays are reused for the currents, which are phase currents in both circuits.
        for (int i = 0; i < 3; ++i) {
            m[i] = amps(4 * q_rms + i).value;
            f[i] = R.fund_mag[4 + i];
            d[i] = amps(4 * q_deg + i).value;
        }
        unbalance_and_sequence(m, f, d, &journal_registers.amps[a_unbal_a]);
    }

    volts(v_freq_hz).value = R.freq_avg;

    // Arithmetic totals add the magnitudes of the phases. The local sums are needed again for the
    // vector totals and the power factors below.
    float watts = 0.0f, fund_watts = 0.0f, fund_var = 0.0f, va = 0.0f, fund_va = 0.0f;
    for (int p = 0; p < n; ++p) {
        watts += R.watts[p];
        fund_watts += R.fund_watts[p];
        fund_var += R.fund_var[p];
        va += R.va[p];
        fund_va += R.fund_va[p];
    }
    power(p_watts_total).value = watts;
    power(p_fund_watts_total).value = fund_watts;
    power(p_fund_var_total).value = fund_var;
    power(p_arith_va_total).value = va;
    power(p_fund_arith_va_total).value = fund_va;

    const bool wye_or_delta = circuit == 2 || circuit == 3;
    amps(a_residual).value = wye_or_delta ? R.residual_abc : 0.0f;
    amps(a_net).value = wye_or_delta ? R.residual_abcd : 0.0f;

    if (circuit <= 4 && circuit != 5) {
        float tpf[3] = {0.0f, 0.0f, 0.0f};
        float dpf[3] = {0.0f, 0.0f, 0.0f};
        for (int p = 0; p < n; ++p) {
            tpf[p] = R.pf[p];
            dpf[p] = R.dpf[p];
        }
        float avg = 0.0f;
        power(p_tpf_worst).value = pf_worst_and_average(tpf[0], tpf[1], tpf[2], &avg);
        power(p_tpf_avg_mag).value = avg;
        // The displacement aggregates come from the displacement factors.
        power(p_dpf_worst).value = pf_worst_and_average(dpf[0], dpf[1], dpf[2], &avg);
        power(p_dpf_avg_mag).value = avg;
        // Vector apparent power combines the totals at right angles: 3000 W and 4000 var give 5000
        // VA. The arithmetic figure in va is a sum over phases and may differ.
        const float vector_va = std::sqrt(watts * watts + fund_var * fund_var);
        const float fund_vector_va = std::sqrt(fund_watts * fund_watts + fund_var * fund_var);
        power(p_vector_va_total).value = vector_va;
        power(p_fund_vector_va_total).value = fund_vector_va;
        // A circuit without load has no apparent power, and its factor is set to 0 instead of
        // dividing by zero.
        auto ratio = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
        power(p_vector_tpf_total).value = power_factor_sign(fund_watts, fund_var, ratio(watts, vector_va));
        power(p_arith_tpf_total).value = power_factor_sign(fund_watts, fund_var, ratio(watts, va));
        power(p_vector_dpf_total).value = power_factor_sign(fund_watts, fund_var, ratio(fund_watts, fund_vector_va));
        power(p_arith_dpf_total).value = power_factor_sign(fund_watts, fund_var, ratio(fund_watts, fund_va));
    } else {
        power(p_tpf_worst).value = 0.0f;
        power(p_dpf_worst).value = 0.0f;
        power(p_vector_va_total).value = 0.0f;
        power(p_fund_vector_va_total).value = 0.0f;
        power(p_vector_tpf_total).value = 0.0f;
        power(p_arith_tpf_total).value = 0.0f;
        power(p_vector_dpf_total).value = 0.0f;
        power(p_arith_dpf_total).value = 0.0f;
    }

    // The frequency averages assume one reading per second, so this method should run once for
    // each one-second result. The answer can be ignored here because the end of an interval is
    // also kept in the pending flag.
    if (setup_block.monitoring_on) accumulate_frequency(R.freq_avg, &journal_registers.register_stamp);
}

// Answers 1 when new values were copied and 0 when this interval was published before, so it can
// be polled. After a clear both stamps are zero and nothing is published until the next update.
uint16_t publish_metered_values() {
    const timestamp_type& latest = journal_registers.register_stamp;
    // Seconds as well as the tag: tags alone repeat after a few hours.
    if (metered_values.stamp.tag == latest.tag && metered_values.stamp.seconds == latest.seconds) return 0;
    metered_values.stamp = latest;
    flicker_copy_results();
    publish_harmonic_values();
    set_harmonic_request_flag();
    // Each group is copied to its own offset, the same one that parameter_value adds to its index.
    for (int i = 0; i < volts_param_count; ++i) metered_values.values[metered_volts + i] = journal_registers.volts[i].value;
    for (int i = 0; i < amps_param_count; ++i) metered_values.values[metered_amps + i] = journal_registers.amps[i].value;
    for (int i = 0; i < power_param_count; ++i) metered_values.values[metered_power + i] = journal_registers.power[i].value;
    // Demand and energy have no journal registers here, so their values are fetched from their own
    // modules at this moment.
    for (uint16_t i = 0; i < dmd_param_count; ++i) metered_values.values[metered_dmd + i] = demand_register_value(i);
    // As a float, a large energy total keeps about seven significant digits; the accumulator
    // itself is not changed.
    for (uint16_t i = 0; i < eng_param_count; ++i)
        metered_values.values[metered_eng + i] = static_cast<float>(energy_accumulator_value(i));
    return 1;
}
