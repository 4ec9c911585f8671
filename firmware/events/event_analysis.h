#pragma once

// What the event screens ask of event analysis: the characterisation record
// of an event and its texts, the disturbance direction of an RMS event and
// the capacitor-switching check of a transient, both worked out from the
// half-cycle waveforms gathered around the event.
#include <cstdint>

#include "base/records.h"
#include "base/stored_records.h"

// ------------------------------------------------ characterisation records

// Transient kinds (trans_char_type::trans_kind).
enum transient_kind : uint16_t {
    TRANS_NONE = 0,
    TRANS_UNIPOLAR = 1,
    TRANS_BIPOLAR = 2,
    TRANS_OSCILLATORY = 3,
    TRANS_ARCING = 4,
    TRANS_MULT_ZERO_CROSS = 5,
    TRANS_PERIODIC_NOTCHING = 6,
    TRANS_DROPOUT = 7,
    TRANS_SWITCH_ON = 8,
    TRANS_SWITCH_OFF = 9,
    TRANS_PHASE_SHIFT = 10,
    TRANS_DC = 11,
    TRANS_CAPSW = 12,
    TRANS_FLAT_TOP = 13,
    TRANS_PEAK_LIMIT = 14,
    TRANS_AMPL_CHANGE = 15,
    TRANS_MISC_WAVE = 16,
    TRANS_BAD = 21,
};
constexpr int transient_kind_count = 22;
constexpr int transient_class_count = 11;
constexpr int transient_severity_count = 5;
constexpr int transient_polarity_count = 4;

// Names of the kinds, duration classes, severities and polarities, indexed
// by the record's code.
extern const lang_text transient_kind_texts[transient_kind_count];
extern const lang_text transient_class_texts[transient_class_count];
extern const lang_text transient_severity_texts[transient_severity_count];
extern const lang_text transient_polarity_texts[transient_polarity_count];
// The text of a code, "BAD" for codes past the table.
const char* transient_kind_text(uint16_t kind);
const char* transient_class_text(uint16_t duration_class);
const char* transient_severity_text(uint16_t severity);
const char* transient_polarity_text(uint16_t polarity);

// Brings the characterisation up to date when recording is quiet and copies
// event entry n (time order, as UpdateDB numbers them). Answers 1 when entry
// n is a characterisation record (copied into *out), 0 otherwise.
uint16_t characterised_event(uint32_t n, trans_char_type* out);

// Runs the transient passes again over every stored record, showing each
// characterisation instead of storing it.
void reanalyze_all_transients();

// ------------------------------------------------ disturbance direction

// Answers valid (1 when the analysis ran); *direction +1 upstream, -1
// downstream, 0 undecided. line_to_line 1 when the voltages are line to
// line ("3 Phase Delta"). At most 2,048 samples of each array are used.
int32_t analyze_disturbance_direction(int32_t line_to_line, float nominal_frequency, int32_t count,
                                      float mean_peak, const int16_t* va, const int16_t* vb, const int16_t* vc,
                                      const int16_t* ia, const int16_t* ib, const int16_t* ic, int32_t* valid,
                                      int32_t* direction);

// ------------------------------------------------ capacitor switching

struct cap_switch_result {
    int32_t not_switching;
    int32_t detected;
    int32_t oscillatory;
    int32_t restrike;
    int32_t direction;   // 1 upstream, -1 downstream, 0 undetermined
    int32_t confidence;  // 1..3, 0 without a direction
};

// Capacitor-switching check of three phase voltages and currents at 256
// samples a cycle (at most 2,048 samples); all results 0 when the signals
// do not allow an analysis.
void analyze_cap_switching(int32_t n, float nominal_frequency, const int16_t* va, const int16_t* vb,
                           const int16_t* vc, const int16_t* ia, const int16_t* ib, const int16_t* ic,
                           cap_switch_result* out);

// ------------------------------------------------ waveforms of one event

constexpr int event_analysis_channels = 8;   // AV BV CV DV AI BI CI DI
constexpr int event_analysis_half_cycles = 12;
constexpr int event_analysis_samples = event_analysis_half_cycles * 128;

struct event_analysis_slot {
    int16_t samples[event_analysis_samples];  // half cycle h at 128 h
    uint32_t half_cycles;                     // 0..12
};
extern event_analysis_slot event_analysis_area[event_analysis_channels];

// Gathers the half-cycle waveforms around an LF_Event or Tr_Char record
// into event_analysis_area: 0 gathered, 1 failed.
uint16_t gather_event_cycles(const db_generic_type* event);

// Direction codes of the event text view.
enum event_direction_code : uint16_t {
    EVENT_DIRECTION_NOT_APPLICABLE = 0,
    EVENT_DIRECTION_UNKNOWN = 1,
    EVENT_DIRECTION_UPSTREAM = 2,
    EVENT_DIRECTION_DOWNSTREAM = 3,
};
// Switching kinds: 0 none, 1 general capacitor switching, 2 normal,
// back-to-back or restrike switching.
enum event_switching_kind : uint16_t {
    EVENT_SWITCHING_NONE = 0,
    EVENT_SWITCHING_GENERAL = 1,
    EVENT_SWITCHING_RESTRIKE = 2,
};

// Disturbance direction of an event: an event_direction_code.
uint16_t event_directivity(const db_generic_type* event);
// Capacitor switching of an event: *kind an event_switching_kind, *direction
// an event_direction_code (0 when nothing was found).
void event_cap_switching(uint16_t* kind, uint16_t* direction, const db_generic_type* event);
