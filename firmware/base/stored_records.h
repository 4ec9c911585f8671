// Stored record layouts of the recording database.
//
// Every record is 1,024 bytes and begins with db_header_type. The layouts
// below are the bytes as they lie in a RAM block, on the card and (after
// the byte-order conversion of byte_order.h) in a data file, so every
// offset is part of the format and is checked below. Fields are unaligned
// in places: copy them with memcpy (load_field / store_field), never bind
// a pointer or reference to a packed multi-byte member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/date_time.h"  // timestamp_type

// Record types (db_rec_type, u16 at offset 4).
enum db_rec_type : uint16_t {
  DB_BLANK = 0,
  DB_HC_WAVE = 1,
  DB_HC_SUM = 2,
  DB_HF_WAVE = 3,
  DB_JOURNAL = 4,
  DB_HARM_200 = 5,
  DB_USER_FREQ = 6,
  DB_PINST_BIN = 7,
  DB_FL_MODULN = 8,
  DB_EN50160 = 9,
  DB_LF_EVENT = 10,
  DB_TR_CHAR = 11,
  DB_GENERIC = 12,
};

inline constexpr int DB_RECORD_BYTES = 1024;
inline constexpr int DB_RECORD_WORDS = 256;
inline constexpr int MAX_NUM_DB_POWER_VALUES = 200;
inline constexpr int DB_TRIGGER_CHANNELS = 11;

// Value kind of Journal, Harm_200 and UserFreq records (record_value_kind).
enum record_value_kind : uint16_t {
  VALUE_PRS = 0,
  VALUE_MAX = 1,
  VALUE_MIN = 2,
  VALUE_AVG = 3,
  VALUE_EXC = 4,
};

#pragma pack(push, 1)

struct db_header_type {
  uint32_t record_index;  // given by db_write_record
  uint16_t record_type;   // db_rec_type
  timestamp_type time;
};
static_assert(sizeof(timestamp_type) == 10);
static_assert(sizeof(db_header_type) == 16);
static_assert(offsetof(db_header_type, record_index) == 0);
static_assert(offsetof(db_header_type, record_type) == 4);
static_assert(offsetof(db_header_type, time) == 6);

// Type 1: one half cycle of one input.
struct half_cycle_waveform_type {
  db_header_type header;
  uint8_t reserved[2];
  uint16_t input;
  float sample_period;  // seconds per sample
  float sample_scale;   // sample count to physical value
  int16_t samples[128];
};
static_assert(sizeof(half_cycle_waveform_type) == 284);
static_assert(offsetof(half_cycle_waveform_type, input) == 18);
static_assert(offsetof(half_cycle_waveform_type, sample_period) == 20);
static_assert(offsetof(half_cycle_waveform_type, sample_scale) == 24);
static_assert(offsetof(half_cycle_waveform_type, samples) == 28);

// One trigger channel of a half-cycle summary.
struct hc_channel_values_type {
  union {
    float value[5];
    struct {
      float rms;
      float peak;       // absolute peak (crest)
      float wave_diff;  // waveform difference
      float spare;      // always 0
      float phase;      // degrees
    };
  };
  uint16_t trig_state;  // trig_state bits
  uint16_t trig_flags;  // trig_flag bits
};
static_assert(sizeof(hc_channel_values_type) == 24);
static_assert(offsetof(hc_channel_values_type, trig_state) == 20);
static_assert(offsetof(hc_channel_values_type, trig_flags) == 22);

// Type 2: one half cycle of all 11 trigger channels (VA VB VC VD IA IB IC
// ID VAB VBC VCA).
struct half_cycle_summary_type {
  db_header_type header;
  uint8_t reserved[2];
  float cycle_length;  // half period in seconds
  union {
    uint16_t input_has_wave_bitmask;
    uint16_t wave_channels;
  };
  union {
    uint16_t input_is_valid_bitmask;
    uint16_t measured_channels;
  };
  union {
    uint16_t input_has_HF_wave_bitmask;
    uint16_t hf_channels;
  };
  hc_channel_values_type channel_values[DB_TRIGGER_CHANNELS];
};
static_assert(sizeof(half_cycle_summary_type) == 292);
static_assert(offsetof(half_cycle_summary_type, cycle_length) == 18);
static_assert(offsetof(half_cycle_summary_type, input_has_wave_bitmask) == 22);
static_assert(offsetof(half_cycle_summary_type, input_is_valid_bitmask) == 24);
static_assert(offsetof(half_cycle_summary_type, input_has_HF_wave_bitmask) == 26);
static_assert(offsetof(half_cycle_summary_type, channel_values) == 28);

// Type 3: fast-capture samples of one input.
struct hf_waveform_type {
  db_header_type header;
  uint16_t capture_slot;   // 0..11 ("Buf")
  uint16_t input;          // trigger parameter
  uint16_t trigger_bits;   // bits 1..3
  uint32_t hf_offset;      // microseconds from the record's time stamp
  uint16_t start_sample;   // within the half cycle
  uint16_t ticks;          // always 0
  float sample_period;     // 1e-6
  float sample_offset;     // zero offset in counts
  float sample_scale;      // count to physical value
  uint16_t sample_count;   // 80
  int16_t samples[80];
};
static_assert(sizeof(hf_waveform_type) == 204);
static_assert(offsetof(hf_waveform_type, capture_slot) == 16);
static_assert(offsetof(hf_waveform_type, input) == 18);
static_assert(offsetof(hf_waveform_type, trigger_bits) == 20);
static_assert(offsetof(hf_waveform_type, hf_offset) == 22);
static_assert(offsetof(hf_waveform_type, start_sample) == 26);
static_assert(offsetof(hf_waveform_type, ticks) == 28);
static_assert(offsetof(hf_waveform_type, sample_period) == 30);
static_assert(offsetof(hf_waveform_type, sample_offset) == 34);
static_assert(offsetof(hf_waveform_type, sample_scale) == 38);
static_assert(offsetof(hf_waveform_type, sample_count) == 42);
static_assert(offsetof(hf_waveform_type, samples) == 44);

// Type 4: one journal record of one measurement category.
struct journal_data_type {
  db_header_type header;
  uint16_t journal_kind;  // measurement_category 0..9
  uint16_t value_kind;    // record_value_kind
  uint8_t transitions[MAX_NUM_DB_POWER_VALUES];  // limit state code, 0 none
  float values[MAX_NUM_DB_POWER_VALUES];
};
static_assert(sizeof(journal_data_type) == 1020);
static_assert(offsetof(journal_data_type, journal_kind) == 16);
static_assert(offsetof(journal_data_type, value_kind) == 18);
static_assert(offsetof(journal_data_type, transitions) == 20);
static_assert(offsetof(journal_data_type, values) == 220);

// Type 5: harmonic spectrum of one input.
struct harmonics_200msec_type {
  db_header_type header;
  uint16_t input_channel;
  uint16_t value_kind;
  float harmonics[50];             // DC, fundamental, 2..49
  float interharmonic_groups[50];  // same order
};
static_assert(sizeof(harmonics_200msec_type) == 420);
static_assert(offsetof(harmonics_200msec_type, input_channel) == 16);
static_assert(offsetof(harmonics_200msec_type, value_kind) == 18);
static_assert(offsetof(harmonics_200msec_type, harmonics) == 20);
static_assert(offsetof(harmonics_200msec_type, interharmonic_groups) == 220);

// Type 6: the user list of spectral lines.
struct user_freq_bins_type {
  db_header_type header;
  uint16_t value_kind;
  uint16_t bins_used;  // at most 64
  uint8_t parameter[64];
  uint16_t frequency[64];  // Hz
  uint8_t transitions[64];
  float values[64];
};
static_assert(sizeof(user_freq_bins_type) == 532);
static_assert(offsetof(user_freq_bins_type, value_kind) == 16);
static_assert(offsetof(user_freq_bins_type, bins_used) == 18);
static_assert(offsetof(user_freq_bins_type, parameter) == 20);
static_assert(offsetof(user_freq_bins_type, frequency) == 84);
static_assert(offsetof(user_freq_bins_type, transitions) == 212);
static_assert(offsetof(user_freq_bins_type, values) == 276);

// Types 7 and 8: nothing writes them; header and opaque payload.
struct pinst_bins_type {
  db_header_type header;
  uint8_t payload[260];
};
static_assert(sizeof(pinst_bins_type) == 276);

struct flicker_modulation_wave_type {
  db_header_type header;
  uint8_t payload[516];
};
static_assert(sizeof(flicker_modulation_wave_type) == 532);

// A value with the second it was reached.
struct minmax_value {
  float value;
  uint32_t time;
};
static_assert(sizeof(minmax_value) == 8);

// Type 9: the weekly EN 50160 report.
struct en50160_compliance_type {
  db_header_type header;
  timestamp_type week_end_time;     // 16: u32 seconds, u32 0, u16 0
  uint32_t week_start_time;         // 26
  uint8_t reserved_30[6];
  uint16_t status_flags;            // 36: 0x02 full week, 0x04 passed, 0x08 not judged (no limits set)
  uint16_t rms_event_count;         // 38
  uint16_t transient_event_count;   // 40
  uint16_t dip_counts[6][8];        // 42: depth rows 0-5 x duration 0-7
  uint16_t overvoltage_counts[5][8];  // 138: rows 7-11
  uint16_t transient_overvoltage_counts[5];  // 218
  uint16_t interval_count;          // 228
  uint16_t variation_ok[3];         // 230
  uint16_t flicker_ok[3];           // 236
  uint16_t unbalance_ok;            // 242
  uint32_t frequency_total;         // 244
  uint32_t frequency_range1_ok;     // 248
  uint32_t frequency_range2_ok;     // 252
  uint32_t signalling_ok;           // 256
  uint32_t signalling_total;        // 260
  uint16_t harmonic_ok[3];          // 264
  uint16_t interharmonic_ok[3];     // 270
  uint16_t harmonic_group_ok[25][3];       // 276
  uint16_t interharmonic_group_ok[25][3];  // 426
  minmax_value frequency_min;       // 576 (smallest NegUnbalTotal)
  minmax_value frequency_max;       // 584 (largest NegUnbalTotal)
  minmax_value voltage_min;         // 592
  minmax_value voltage_max;         // 600
  minmax_value phase_voltage_max[3];      // 608
  minmax_value phase_flicker_max[3];      // 632
  minmax_value phase_harmonic_max[15][3];  // 656
};
static_assert(sizeof(en50160_compliance_type) == 1016);
static_assert(offsetof(en50160_compliance_type, week_end_time) == 16);
static_assert(offsetof(en50160_compliance_type, week_start_time) == 26);
static_assert(offsetof(en50160_compliance_type, status_flags) == 36);
static_assert(offsetof(en50160_compliance_type, rms_event_count) == 38);
static_assert(offsetof(en50160_compliance_type, transient_event_count) == 40);
static_assert(offsetof(en50160_compliance_type, dip_counts) == 42);
static_assert(offsetof(en50160_compliance_type, overvoltage_counts) == 138);
static_assert(offsetof(en50160_compliance_type, transient_overvoltage_counts) == 218);
static_assert(offsetof(en50160_compliance_type, interval_count) == 228);
static_assert(offsetof(en50160_compliance_type, variation_ok) == 230);
static_assert(offsetof(en50160_compliance_type, flicker_ok) == 236);
static_assert(offsetof(en50160_compliance_type, unbalance_ok) == 242);
static_assert(offsetof(en50160_compliance_type, frequency_total) == 244);
static_assert(offsetof(en50160_compliance_type, signalling_total) == 260);
static_assert(offsetof(en50160_compliance_type, harmonic_ok) == 264);
static_assert(offsetof(en50160_compliance_type, interharmonic_ok) == 270);
static_assert(offsetof(en50160_compliance_type, harmonic_group_ok) == 276);
static_assert(offsetof(en50160_compliance_type, interharmonic_group_ok) == 426);
static_assert(offsetof(en50160_compliance_type, frequency_min) == 576);
static_assert(offsetof(en50160_compliance_type, voltage_max) == 600);
static_assert(offsetof(en50160_compliance_type, phase_voltage_max) == 608);
static_assert(offsetof(en50160_compliance_type, phase_flicker_max) == 632);
static_assert(offsetof(en50160_compliance_type, phase_harmonic_max) == 656);

// Type 10: RMS event summary.
struct lf_event_type {
  db_header_type header;
  uint32_t event_number;
  uint16_t channel_mask;     // parameter bits of the event
  uint16_t event_channel;    // first parameter
  uint16_t trigger_channel;  // last parameter
  timestamp_type start_time;
  timestamp_type end_time;
  uint32_t first_record;
  uint32_t last_record;
  uint16_t event_kind;
  uint16_t event_category;
  uint16_t duration_class;
  float minima[DB_TRIGGER_CHANNELS];  // 1e30 = none
  float maxima[DB_TRIGGER_CHANNELS];  // -1e30 = none
  uint32_t duration_half_cycles;
};
static_assert(sizeof(lf_event_type) == 152);
static_assert(offsetof(lf_event_type, event_number) == 16);
static_assert(offsetof(lf_event_type, channel_mask) == 20);
static_assert(offsetof(lf_event_type, event_channel) == 22);
static_assert(offsetof(lf_event_type, trigger_channel) == 24);
static_assert(offsetof(lf_event_type, start_time) == 26);
static_assert(offsetof(lf_event_type, end_time) == 36);
static_assert(offsetof(lf_event_type, first_record) == 46);
static_assert(offsetof(lf_event_type, last_record) == 50);
static_assert(offsetof(lf_event_type, event_kind) == 54);
static_assert(offsetof(lf_event_type, event_category) == 56);
static_assert(offsetof(lf_event_type, duration_class) == 58);
static_assert(offsetof(lf_event_type, minima) == 60);
static_assert(offsetof(lf_event_type, maxima) == 104);
static_assert(offsetof(lf_event_type, duration_half_cycles) == 148);

// Type 11: one characterised transient of one input.
struct trans_char_type {
  db_header_type header;
  uint16_t trans_kind;
  uint16_t trans_duration_class;
  uint16_t trans_severity;
  uint8_t reserved_22[2];
  uint16_t trans_input;
  uint32_t related_record;
  uint16_t trans_polarity;
  float time_offset_us;  // start
  float phase_angle;
  float us_per_degree;
  float duration_us;
  float offset50_us;
  float width50_us;
  float mag50;
  uint8_t reserved_60[4];
  float offset10_us;
  float rise_time_us;
  float fall_time_us;  // fall offset
  float mag10;
  float mag90;
  float window_offset;
  float peak;  // the transient's own excursion from the wave it rides on
  float adjusted_peak_to_peak;
  float peak_to_peak;
  float osc_freq[2];
};
static_assert(sizeof(trans_char_type) == 108);
static_assert(offsetof(trans_char_type, trans_kind) == 16);
static_assert(offsetof(trans_char_type, trans_duration_class) == 18);
static_assert(offsetof(trans_char_type, trans_severity) == 20);
static_assert(offsetof(trans_char_type, trans_input) == 24);
static_assert(offsetof(trans_char_type, related_record) == 26);
static_assert(offsetof(trans_char_type, trans_polarity) == 30);
static_assert(offsetof(trans_char_type, time_offset_us) == 32);
static_assert(offsetof(trans_char_type, phase_angle) == 36);
static_assert(offsetof(trans_char_type, duration_us) == 44);
static_assert(offsetof(trans_char_type, offset50_us) == 48);
static_assert(offsetof(trans_char_type, mag50) == 56);
static_assert(offsetof(trans_char_type, offset10_us) == 64);
static_assert(offsetof(trans_char_type, rise_time_us) == 68);
static_assert(offsetof(trans_char_type, fall_time_us) == 72);
static_assert(offsetof(trans_char_type, mag10) == 76);
static_assert(offsetof(trans_char_type, mag90) == 80);
static_assert(offsetof(trans_char_type, peak_to_peak) == 96);
static_assert(offsetof(trans_char_type, osc_freq) == 100);

// Type 12 and the common 1,024-byte record. Word access through words[].
struct db_generic_type {
  union {
    struct {
      db_header_type header;
      uint8_t payload[DB_RECORD_BYTES - sizeof(db_header_type)];
    };
    uint8_t bytes[DB_RECORD_BYTES];
  };
};
static_assert(sizeof(db_generic_type) == DB_RECORD_BYTES);
static_assert(offsetof(db_generic_type, payload) == 16);

#pragma pack(pop)

// Every typed layout fits in a db_generic_type.
static_assert(sizeof(journal_data_type) <= sizeof(db_generic_type));
static_assert(sizeof(en50160_compliance_type) <= sizeof(db_generic_type));

// Byte-exact field access of records held as bytes (unaligned, no aliasing).
template <typename T>
inline T load_field(const void* record, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
  return v;
}

template <typename T>
inline void store_field(void* record, size_t offset, T v) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &v, sizeof v);
}

// The fields every stored record begins with: its type, its time and the
// cycle tag the time carries, which ties a capture's blocks to the summary
// of their half cycle.
inline uint16_t record_type(const db_generic_type& r) {
  return load_field<uint16_t>(r.bytes, offsetof(db_header_type, record_type));
}

inline timestamp_type record_time(const db_generic_type& r) {
  return load_field<timestamp_type>(r.bytes, offsetof(db_header_type, time));
}

inline uint16_t record_tag(const db_generic_type& r) { return record_time(r).tag; }

// The record-type name the dumps print; "BAD_TYPE" above 12.
const char* db_record_type_name(uint16_t type);

// The value-kind text of Journal, Harm_200 and UserFreq records: "PRS",
// "MAX", "MIN", "AVG", "EXC"; larger values "BAD".
const char* record_value_kind_name(uint16_t kind);
