#pragma once
// Journal registers of the VOLTS, AMPS and POWER parameters, the live block
// of metered values that the screens read, the parameter registry (value,
// name and availability of every parameter by index and category) and the
// conversion of threshold records into limit records.

#include <cstdint>

#include "base/records.h"
#include "measure/limits.h"
// The demand and energy registers keep their own limit records and give
// their values for the metered block.
#include "measure/journal_recording.h"

// Pseudo-categories beside measurement_category: the user harmonic list
// (thresholds only) and the two kinds the trend screens ask about.
constexpr uint16_t cat_user_harmonics = 0xCAFE;
constexpr uint16_t cat_trend_any = 0xFEED;
constexpr uint16_t cat_trend_currents = 0xFACE;

constexpr int parameter_total = 349;

// Positions of the categories in the metered block.
enum metered_offset : int {
    metered_volts = 0,
    metered_amps = 74,
    metered_power = 121,
    metered_harm = 164,
    metered_dmd = 261,
    metered_eng = 288,
    metered_flkr_st = 323,
    metered_flkr_lt = 329,
    metered_flkr_i = 332,
    metered_compl = 344,
};

// Indices of the VOLTS and AMPS quantities: VOLTS index = 7 x quantity +
// channel (AN BN CN DG AB BC CA), AMPS index = 4 x quantity + phase.
enum register_quantity : int {
    q_rms = 0,
    q_dc = 1,
    q_cyc_rms = 2,
    q_cyc_wav_rms_dif = 3,
    q_peak = 4,
    q_cyc_dc = 5,
    q_cyc_deg = 6,
    q_thd = 7,
    q_deg = 8,
};
enum volts_extra : int {
    v_unbal_a = 63, v_unbal_b, v_unbal_c, v_unbal_max, v_seq_zero, v_seq_pos, v_seq_neg,
    v_neg_unbal, v_zero_unbal, v_freq_hz, v_freq_rate,
};
enum amps_extra : int {
    a_unbal_a = 36, a_unbal_b, a_unbal_c, a_unbal_max, a_seq_zero, a_seq_pos, a_seq_neg,
    a_neg_unbal, a_zero_unbal, a_residual, a_net,
};
enum power_index : int {
    p_watts = 0, p_watts_total = 4, p_arith_va_total = 5, p_vector_va_total = 6, p_fund_arith_va_total = 7,
    p_fund_vector_va_total = 8, p_fund_watts = 9, p_fund_watts_total = 13, p_fund_var = 14,
    p_fund_var_total = 18, p_volt_amps = 19, p_tpf = 23, p_dpf = 27, p_vi_deg = 31, p_tpf_avg_mag = 35,
    p_tpf_worst = 36, p_vector_tpf_total = 37, p_arith_tpf_total = 38, p_dpf_avg_mag = 39, p_dpf_worst = 40,
    p_vector_dpf_total = 41, p_arith_dpf_total = 42,
};

struct journal_register_type {
    float value;
    float max;
    float min;
    float sum;
};

struct journal_register_block_type {
    uint16_t std_journal_period;
    timestamp_type register_stamp;
    uint32_t std_interval_counter;
    hyst_limit_type volts_limits[volts_param_count];
    journal_register_type volts[volts_param_count];
    hyst_limit_type amps_limits[amps_param_count];
    journal_register_type amps[amps_param_count];
    hyst_limit_type power_limits[power_param_count];
    journal_register_type power[power_param_count];
};

struct metered_values_type {
    timestamp_type stamp;
    float values[parameter_total];
};

extern journal_register_block_type journal_registers;
extern metered_values_type metered_values;

// Number of parameters of a category (0 for anything else).
uint16_t parameter_count(uint16_t category);
float parameter_value(uint16_t index, uint16_t category);
const char* parameter_internal_name(uint16_t index, uint16_t category);
uint16_t parameter_unavailable(uint16_t category, uint16_t index);

void copy_limit_record(uint16_t index, threshold_record_type* record, uint16_t category, uint16_t direction);
void write_limit_record(uint16_t index, const threshold_record_type* record, uint16_t category);
void read_limit_record(uint16_t index, threshold_record_type* record, uint16_t category);
// The seven-float limit definition of a threshold record.
void threshold_to_limit_definition(const threshold_record_type* record, float* definition);
void apply_parameter_thresholds(uint16_t index, uint16_t category);
void init_limit_records();
void set_register_limit(const float* definition, uint16_t index, uint16_t group);
void load_limit_definition(hyst_limit_type* record, const float* definition);

void clear_journal_registers();
void update_journal_registers();
void track_register(float last, float max, float min, journal_register_type* reg);
float pf_worst_and_average(float x1, float x2, float x3, float* average);
uint16_t publish_metered_values();
