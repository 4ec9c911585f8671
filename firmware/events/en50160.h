#pragma once
// EN 50160 weekly statistics. The journal writers hand their records to the
// hooks, which mark for the running 10-minute interval which quantities lay
// within their limits and keep the week's extremes; qos_tick counts the
// marks every ten minutes of the clock and, at the week's end, classifies
// the dips, swells and transients, counts the week's events, marks the report as a full week and as passed or
// not, stores it as an EN50160 record and begins the next report.

#include <cstdint>

#include "base/stored_records.h"

// The marks of the running 10-minute interval.
struct qos_flags_type {
    uint16_t validity;
    uint16_t voltage_ok[3];
    uint16_t unbalance_ok;
    uint16_t flicker_ok[3];
    uint16_t thd_ok[3];
    uint16_t tid_ok[3];
    uint16_t harmonic_ok[25][3];       // harmonics 1-25 by row
    uint16_t interharmonic_ok[25][3];  // bands 0-24 by row
    uint32_t frequency_counts[5];      // measured, range 1, range 2, signalling in range, measured
};

extern en50160_compliance_type qos_report;
extern qos_flags_type qos_flags;

void qos_init();
en50160_compliance_type* qos_start_report(en50160_compliance_type* report);
void qos_clear_flags();
void qos_tick();
void qos_count_interval();
void qos_classify_dips();
void qos_load_last_report();
void qos_set_limits(uint16_t level, uint16_t strict);
void qos_check_voltage_avg(journal_data_type* record);
void qos_check_voltage_max(journal_data_type* record);
void qos_check_voltage_min(journal_data_type* record);
void qos_check_flicker(journal_data_type* record);
void qos_check_harmonics(harmonics_200msec_type* record, uint16_t channel);
void qos_check_distortion(journal_data_type* record);
void qos_check_frequency(journal_data_type* record);
uint16_t qos_week_done();
void qos_check_full_week();
void qos_evaluate();

// The dip table's classes. Durations: the upper bounds in half cycles of
// the first seven columns (0.1, 0.5, 1, 3, 20, 60 and 180 s) at a nominal
// frequency; the eighth column holds 180 s and more.
constexpr int qos_duration_bounds = 7;
void qos_duration_thresholds(float nominal_frequency, uint32_t* out);
int qos_duration_column(uint32_t half_cycles, float nominal_frequency);
// Row of a dip or interruption by its depth (100 % less the retained
// voltage in % of nominal): 0-10, 10-15, 15-30, 30-60, 60-99, and 5 for an
// interruption (99 % and deeper).
int qos_dip_row(float retained, float nominal);
// Row of a swell by its highest voltage: 110-120, 120-140, 140-160, 160-200,
// 200 % and above; -1 below 110 %.
int qos_swell_row(float highest, float nominal);
// Row of a transient by its own excursion above the wave it rides on (a
// characterisation record's peak), as the peak it reaches on the nominal
// crest (the square root of 2 times nominal), in % of that crest: 110-120,
// 120-140, 140-160, 160-200, above 200; -1 below 110 %.
int qos_transient_row(float excursion, float nominal);
// Test seams: the second of the next ten-minute tick, and the source of
// event entries in place of the event index (nullptr: the event index).
uint32_t qos_next_tick();
using qos_event_source_fn = uint16_t (*)(uint32_t n, db_generic_type* destination);
void set_qos_event_source(qos_event_source_fn source);
