#pragma once

// The shared records of the firmware: the working setup `setup_block`
// (the same bytes head the data files and setup templates, so every offset
// is format), the run-state words in front of it, the instrument
// preferences `system_setup_record` inside their non-volatile frame, the
// instrument identity, the non-volatile stand-ins and the language texts.
#include <cstddef>
#include <cstdint>

#include "base/date_time.h"

// ---------------------------------------------------------------- texts

constexpr int language_count = 11;
// Languages in table order.
enum language_id : uint32_t {
    lang_english = 0,
    lang_swedish,
    lang_spanish,
    lang_german,
    lang_french,
    lang_italian,
    lang_chinese_simplified,
    lang_chinese_traditional,
    lang_finnish,
    lang_japanese,
    lang_korean,
};

// A text shown to the user: one byte string per language, each in its
// language's code page. The English entry keys the translation catalogues
// (base/lang_catalogue.h), which answer for the other languages; a context
// tells apart two uses of one English text that translate differently.
struct lang_text {
    const char* text[language_count];
    const char* context = nullptr;
};

// The current language 0..10.
extern uint32_t language_index;
// The entry of the current language (English when the index is out of range).
const char* lang(const lang_text& t);

// ------------------------------------------------------ measurement kinds

enum measurement_category : uint16_t {
    VOLTS = 0,
    AMPS = 1,
    POWER = 2,
    HARM = 3,
    DMD = 4,
    ENG = 5,
    FlkrI = 6,
    FlkrST = 7,
    FlkrLT = 8,
    COMPL = 9,
};
constexpr uint16_t category_count = 10;

// Parameters per category.
constexpr uint16_t volts_param_count = 74;
constexpr uint16_t amps_param_count = 47;
constexpr uint16_t power_param_count = 43;
constexpr uint16_t harm_param_count = 97;
constexpr uint16_t dmd_param_count = 27;
constexpr uint16_t eng_param_count = 35;
constexpr uint16_t flkr_i_param_count = 12;
constexpr uint16_t flkr_st_param_count = 6;
constexpr uint16_t flkr_lt_param_count = 3;
constexpr uint16_t compl_param_count = 5;

// Trigger channels (trigger parameters) in their fixed order.
enum trigger_channel : uint16_t {
    trig_VA = 0, trig_VB, trig_VC, trig_VD,
    trig_IA, trig_IB, trig_IC, trig_ID,
    trig_VAB, trig_VBC, trig_VCA,
};
constexpr int trigger_channel_count = 11;

// Circuit types (setup_block.circuit_type).
enum circuit_type_id : uint16_t {
    circuit_single_phase = 0,
    circuit_split_phase = 1,
    circuit_delta = 2,
    circuit_wye = 3,
    circuit_two_watt_delta = 4,
    circuit_generic = 5,
    circuit_no_b = 6,
    circuit_no_c = 7,
};

// Monitoring modes (setup_block.monitoring_mode).
enum monitoring_mode_id : uint16_t {
    mode_standard_pq = 0,
    mode_current_inrush = 1,
    mode_fault_recorder = 2,
    mode_long_term_timed = 3,
    mode_continuous_logging = 4,
    mode_en50160 = 5,
    mode_motor_quality = 6,
};

// ---------------------------------------------------------------- records

#pragma pack(push, 1)

// One journal parameter's limits (32 bytes).
struct threshold_record_type {
    float limit_very_high;   // HiHi
    float limit_high;        // Hi
    float limit_low;         // Lo
    float limit_very_low;    // LoLo
    float limit_dead_band;   // DdBnd
    float limit_hysteresis;  // Hyst
    float limit_nominal;     // Nom
    uint32_t limit_flags;
};
// limit_flags bits.
constexpr uint32_t limit_very_high_on = 0x01;
constexpr uint32_t limit_high_on = 0x02;
constexpr uint32_t limit_low_on = 0x04;
constexpr uint32_t limit_very_low_on = 0x08;
constexpr uint32_t limit_dead_band_on = 0x10;
constexpr uint32_t limit_hysteresis_on = 0x20;
constexpr uint32_t limit_percent_of_nominal = 0x40;
constexpr uint32_t limit_journalled = 0x80;

// One entry of the user harmonic list (36 bytes).
struct limit_entry_type {
    uint16_t parameter;   // trigger channel 0..10
    uint16_t frequency;   // Hz, 0 = DC
    threshold_record_type limits;
};

// Ten thresholds of one trigger channel, in the row's units; 0 = off.
struct trigger_limit_type {
    float value[10];
};
// Indices into trigger_limit_type::value.
enum trigger_limit_index : int {
    trig_rms_high = 0,
    trig_peak_abs = 1,
    trig_rms_distortion = 2,
    trig_waveshape_magnitude = 5,
    trig_waveshape_duration = 6,
    trig_high_frequency = 7,
    trig_rms_low = 8,
    trig_rms_very_low = 9,
};

// Capture settings of the working setup (46 bytes); counts in cycles.
struct capture_setup_type {
    uint16_t rms_pre_cycles;
    uint16_t wave_pre_cycles;
    uint32_t rms_post_start_cycles;
    uint32_t rms_post_end_cycles;
    uint32_t wave_post_cycles;
    uint16_t transient_same_as_rms;
    uint16_t trigger_channel_masks[11];
    uint16_t snapshot_interval;   // seconds, 0 none
    uint16_t reserved_word;       // not written by the defaults
    uint16_t mode_default_word;   // 1 after every monitoring-mode default
};

// The 136 bytes of EN 50160 limit values.
struct en50160_limits_type {
    float voltage_upper;
    float voltage_lower;
    float swell_threshold;
    float dip_threshold;
    float unbalance_limit;
    float flicker_limit;
    float thd_limit;
    float harmonic_limits[26];
    float interharmonic_limit;
};

// The journal parameter limits by category, in their stored order.
struct journal_limits_type {
    threshold_record_type volts[volts_param_count];
    threshold_record_type amps[amps_param_count];
    threshold_record_type power[power_param_count];
    threshold_record_type harm[harm_param_count];
    threshold_record_type dmd[dmd_param_count];
    threshold_record_type eng[eng_param_count];
    threshold_record_type flkr_st[flkr_st_param_count];
    threshold_record_type flkr_lt[flkr_lt_param_count];
    threshold_record_type flkr_i[flkr_i_param_count];
};

struct version_stamp_type {
    uint8_t letter;
    uint8_t major;
    uint8_t minor;
    uint8_t build;
};

// Non-volatile block 2 (190 bytes).
struct instrument_identity_type {
    uint8_t reserved0[6];
    uint16_t instrument_type;
    uint32_t option_bits;        // bit 2: fast transient board fitted
    uint8_t reserved1[4];
    timestamp_type init_time;
    char serial_number[160];
    uint16_t lcd_type;           // 0 Kyocera, 1 Okaya (New)
    uint16_t touch_type;
};

// An address of the network adapter: the octets in display order, then the
// same value as a u32 with the first octet most significant.
struct network_address_type {
    uint8_t octets[4];
    uint32_t value;
};

// The instrument preferences (192 bytes).
struct system_setup_type {
    int32_t touch_points[6];
    uint32_t touch_mode;          // 0 raw, 1 pressure, 2 smart
    float pressure_threshold;
    int32_t date_order;           // 0..2
    int32_t clock_style;          // 0 12-hour, 1 24-hour, 2 analog
    uint16_t backlight;
    uint16_t contrast;            // 0..100
    uint16_t beeper;              // threshold beeper on
    uint32_t saved_language;      // 0..10
    uint16_t channel_colors[11];
    uint16_t event_marker_color;
    uint16_t reserved_4a;
    uint32_t reserved_4c;
    uint32_t baud_rate;
    uint16_t reserved_54;
    network_address_type ip_address;
    network_address_type ip_mask;
    network_address_type ip_gateway;
    uint16_t reserved_6e;
    uint16_t resume_lock_on;
    uint8_t resume_password_digest[16];
    uint16_t reserved_82;
    char modem_init[60];
};

// Non-volatile block 0: the preferences between two frame words.
constexpr uint32_t nv_frame_word = 0xBEEFCAFEu;
constexpr uint32_t nv_factory_touch_marker = 0xBABEu;
struct system_settings_block {
    uint32_t head_frame;
    system_setup_type record;
    uint32_t tail_frame;
};

// Per-run words kept in front of the working setup (53 bytes).
struct run_state_block {
    uint16_t wizard_channel_mask;
    uint32_t samples_per_cycle;
    uint32_t samples_per_half_cycle;
    uint8_t spare[2];
    uint16_t event_beep_request;
    uint16_t timestamp_debug;
    uint16_t start_menu_variant;
    uint16_t not_calibrated;
    char name_buffer[33];
};

// The working setup (14,782 bytes).
struct setup_block_type {
    char version_banner[64];
    uint8_t reserved_0040[6];
    version_stamp_type version_stamp;
    char site_name[33];
    uint8_t reserved_006b;
    capture_setup_type capture_setup;
    uint32_t start_time;            // seconds since 2000; no_time = none
    uint32_t stop_time;
    uint16_t monitoring_on;
    uint8_t recording_done;
    uint8_t recording_full;
    uint8_t start_now;
    uint8_t user_forced_off;        // 1 stop request, 2 fatal card error
    trigger_limit_type trigger_limits[11];
    uint32_t probe_index[4];
    float probe_scale[4];
    journal_limits_type journal_limits;
    uint16_t demand_subintervals;
    uint16_t journal_intervals[10];
    uint16_t journal_enabled[10];
    uint32_t journal_counters[10];
    uint16_t circuit_type;
    uint16_t monitoring_mode;
    uint16_t wiring_check_results[2];
    uint16_t currents_enabled;
    uint16_t rotation;
    uint16_t reserved_2dde;
    float nominal_volts;
    float nominal_amps;
    float nominal_frequency;
    float scale_factors[8];
    float lf_channel_scale[8];
    float hf_channel_scale[8];
    float channel_scale_pairs[8][2];
    int16_t channel_invert[8];
    uint16_t channel_input[8];
    uint32_t last_record_index;
    uint32_t cycles_saved;
    uint32_t events_saved;
    timestamp_type recording_start;
    timestamp_type last_cycle_time;
    uint16_t sync_channel;
    uint16_t tracking_mode;
    uint16_t en50160_options;
    uint16_t en50160_level;
    uint32_t signalling_frequencies[5];
    uint16_t characterizer_mode;
    uint16_t start_menu_word;
    uint8_t reserved_2eec[8];
    uint16_t metering_mode;
    uint16_t fast_board_word;
    float tracking_min;
    float tracking_max;
    uint32_t harmonic_list_count;
    limit_entry_type harmonic_list[64];
    uint16_t window_cycles;
    instrument_identity_type identity_copy;
    int16_t relative_limits_on;
    float relative_limit_percent[4];
    uint16_t repeat_kind;
    en50160_limits_type en50160_limits;
    float en50160_pass_percent[7];
    uint16_t en50160_limits_set;
    uint16_t card_write_retries;
    uint16_t card_overrun_warning;
    uint16_t card_fatal_warning;
    uint8_t reserved_3984[58];
};

// The run-state words followed by the working setup: the form in which the
// Start Menu saves and restores the two together.
struct working_state_type {
    run_state_block run_state;
    setup_block_type setup;
};

#pragma pack(pop)

static_assert(sizeof(threshold_record_type) == 32);
static_assert(offsetof(threshold_record_type, limit_nominal) == 24);
static_assert(offsetof(threshold_record_type, limit_flags) == 28);
static_assert(sizeof(limit_entry_type) == 36);
static_assert(offsetof(limit_entry_type, limits) == 4);
static_assert(sizeof(trigger_limit_type) == 40);
static_assert(sizeof(capture_setup_type) == 46);
static_assert(offsetof(capture_setup_type, wave_pre_cycles) == 0x02);
static_assert(offsetof(capture_setup_type, rms_post_start_cycles) == 0x04);
static_assert(offsetof(capture_setup_type, rms_post_end_cycles) == 0x08);
static_assert(offsetof(capture_setup_type, wave_post_cycles) == 0x0c);
static_assert(offsetof(capture_setup_type, transient_same_as_rms) == 0x10);
static_assert(offsetof(capture_setup_type, trigger_channel_masks) == 0x12);
static_assert(offsetof(capture_setup_type, snapshot_interval) == 0x28);
static_assert(offsetof(capture_setup_type, reserved_word) == 0x2a);
static_assert(offsetof(capture_setup_type, mode_default_word) == 0x2c);
static_assert(sizeof(en50160_limits_type) == 136);
static_assert(offsetof(en50160_limits_type, harmonic_limits) == 0x38f4 - 0x38d8);
static_assert(offsetof(en50160_limits_type, interharmonic_limit) == 0x395c - 0x38d8);
static_assert(sizeof(journal_limits_type) == 11008);
static_assert(sizeof(version_stamp_type) == 4);

static_assert(sizeof(instrument_identity_type) == 190);
static_assert(offsetof(instrument_identity_type, instrument_type) == 0x06);
static_assert(offsetof(instrument_identity_type, option_bits) == 0x08);
static_assert(offsetof(instrument_identity_type, init_time) == 0x10);
static_assert(offsetof(instrument_identity_type, serial_number) == 0x1a);
static_assert(offsetof(instrument_identity_type, lcd_type) == 0xba);
static_assert(offsetof(instrument_identity_type, touch_type) == 0xbc);

static_assert(sizeof(network_address_type) == 8);
static_assert(sizeof(system_setup_type) == 192);
static_assert(offsetof(system_setup_type, touch_mode) == 0x18);
static_assert(offsetof(system_setup_type, pressure_threshold) == 0x1c);
static_assert(offsetof(system_setup_type, date_order) == 0x20);
static_assert(offsetof(system_setup_type, clock_style) == 0x24);
static_assert(offsetof(system_setup_type, backlight) == 0x28);
static_assert(offsetof(system_setup_type, contrast) == 0x2a);
static_assert(offsetof(system_setup_type, beeper) == 0x2c);
static_assert(offsetof(system_setup_type, saved_language) == 0x2e);
static_assert(offsetof(system_setup_type, channel_colors) == 0x32);
static_assert(offsetof(system_setup_type, event_marker_color) == 0x48);
static_assert(offsetof(system_setup_type, reserved_4a) == 0x4a);
static_assert(offsetof(system_setup_type, reserved_4c) == 0x4c);
static_assert(offsetof(system_setup_type, baud_rate) == 0x50);
static_assert(offsetof(system_setup_type, reserved_54) == 0x54);
static_assert(offsetof(system_setup_type, ip_address) == 0x56);
static_assert(offsetof(system_setup_type, ip_mask) == 0x5e);
static_assert(offsetof(system_setup_type, ip_gateway) == 0x66);
static_assert(offsetof(system_setup_type, reserved_6e) == 0x6e);
static_assert(offsetof(system_setup_type, resume_lock_on) == 0x70);
static_assert(offsetof(system_setup_type, resume_password_digest) == 0x72);
static_assert(offsetof(system_setup_type, reserved_82) == 0x82);
static_assert(offsetof(system_setup_type, modem_init) == 0x84);
static_assert(sizeof(system_settings_block) == 200);
static_assert(offsetof(system_settings_block, record) == 4);
static_assert(offsetof(system_settings_block, tail_frame) == 196);

static_assert(sizeof(run_state_block) == 53);
static_assert(offsetof(run_state_block, samples_per_cycle) == 2);
static_assert(offsetof(run_state_block, samples_per_half_cycle) == 6);
static_assert(offsetof(run_state_block, event_beep_request) == 12);
static_assert(offsetof(run_state_block, timestamp_debug) == 14);
static_assert(offsetof(run_state_block, start_menu_variant) == 16);
static_assert(offsetof(run_state_block, not_calibrated) == 18);
static_assert(offsetof(run_state_block, name_buffer) == 20);
static_assert(sizeof(working_state_type) == 53 + 14782);
static_assert(offsetof(working_state_type, setup) == 53);

static_assert(sizeof(setup_block_type) == 14782);
static_assert(offsetof(setup_block_type, reserved_0040) == 0x0040);
static_assert(offsetof(setup_block_type, version_stamp) == 0x0046);
static_assert(offsetof(setup_block_type, site_name) == 0x004a);
static_assert(offsetof(setup_block_type, reserved_006b) == 0x006b);
static_assert(offsetof(setup_block_type, capture_setup) == 0x006c);
static_assert(offsetof(setup_block_type, start_time) == 0x009a);
static_assert(offsetof(setup_block_type, stop_time) == 0x009e);
static_assert(offsetof(setup_block_type, monitoring_on) == 0x00a2);
static_assert(offsetof(setup_block_type, recording_done) == 0x00a4);
static_assert(offsetof(setup_block_type, recording_full) == 0x00a5);
static_assert(offsetof(setup_block_type, start_now) == 0x00a6);
static_assert(offsetof(setup_block_type, user_forced_off) == 0x00a7);
static_assert(offsetof(setup_block_type, trigger_limits) == 0x00a8);
static_assert(offsetof(setup_block_type, probe_index) == 0x0260);
static_assert(offsetof(setup_block_type, probe_scale) == 0x0270);
static_assert(offsetof(setup_block_type, journal_limits) == 0x0280);
static_assert(offsetof(setup_block_type, journal_limits.amps) == 0x0bc0);
static_assert(offsetof(setup_block_type, journal_limits.power) == 0x11a0);
static_assert(offsetof(setup_block_type, journal_limits.harm) == 0x1700);
static_assert(offsetof(setup_block_type, journal_limits.dmd) == 0x2320);
static_assert(offsetof(setup_block_type, journal_limits.eng) == 0x2680);
static_assert(offsetof(setup_block_type, journal_limits.flkr_st) == 0x2ae0);
static_assert(offsetof(setup_block_type, journal_limits.flkr_lt) == 0x2ba0);
static_assert(offsetof(setup_block_type, journal_limits.flkr_i) == 0x2c00);
static_assert(offsetof(setup_block_type, demand_subintervals) == 0x2d80);
static_assert(offsetof(setup_block_type, journal_intervals) == 0x2d82);
static_assert(offsetof(setup_block_type, journal_enabled) == 0x2d96);
static_assert(offsetof(setup_block_type, journal_counters) == 0x2daa);
static_assert(offsetof(setup_block_type, circuit_type) == 0x2dd2);
static_assert(offsetof(setup_block_type, monitoring_mode) == 0x2dd4);
static_assert(offsetof(setup_block_type, wiring_check_results) == 0x2dd6);
static_assert(offsetof(setup_block_type, currents_enabled) == 0x2dda);
static_assert(offsetof(setup_block_type, rotation) == 0x2ddc);
static_assert(offsetof(setup_block_type, reserved_2dde) == 0x2dde);
static_assert(offsetof(setup_block_type, nominal_volts) == 0x2de0);
static_assert(offsetof(setup_block_type, nominal_amps) == 0x2de4);
static_assert(offsetof(setup_block_type, nominal_frequency) == 0x2de8);
static_assert(offsetof(setup_block_type, scale_factors) == 0x2dec);
static_assert(offsetof(setup_block_type, lf_channel_scale) == 0x2e0c);
static_assert(offsetof(setup_block_type, hf_channel_scale) == 0x2e2c);
static_assert(offsetof(setup_block_type, channel_scale_pairs) == 0x2e4c);
static_assert(offsetof(setup_block_type, channel_invert) == 0x2e8c);
static_assert(offsetof(setup_block_type, channel_input) == 0x2e9c);
static_assert(offsetof(setup_block_type, last_record_index) == 0x2eac);
static_assert(offsetof(setup_block_type, cycles_saved) == 0x2eb0);
static_assert(offsetof(setup_block_type, events_saved) == 0x2eb4);
static_assert(offsetof(setup_block_type, recording_start) == 0x2eb8);
static_assert(offsetof(setup_block_type, last_cycle_time) == 0x2ec2);
static_assert(offsetof(setup_block_type, sync_channel) == 0x2ecc);
static_assert(offsetof(setup_block_type, tracking_mode) == 0x2ece);
static_assert(offsetof(setup_block_type, en50160_options) == 0x2ed0);
static_assert(offsetof(setup_block_type, en50160_level) == 0x2ed2);
static_assert(offsetof(setup_block_type, signalling_frequencies) == 0x2ed4);
static_assert(offsetof(setup_block_type, characterizer_mode) == 0x2ee8);
static_assert(offsetof(setup_block_type, start_menu_word) == 0x2eea);
static_assert(offsetof(setup_block_type, reserved_2eec) == 0x2eec);
static_assert(offsetof(setup_block_type, metering_mode) == 0x2ef4);
static_assert(offsetof(setup_block_type, fast_board_word) == 0x2ef6);
static_assert(offsetof(setup_block_type, tracking_min) == 0x2ef8);
static_assert(offsetof(setup_block_type, tracking_max) == 0x2efc);
static_assert(offsetof(setup_block_type, harmonic_list_count) == 0x2f00);
static_assert(offsetof(setup_block_type, harmonic_list) == 0x2f04);
static_assert(offsetof(setup_block_type, window_cycles) == 0x3804);
static_assert(offsetof(setup_block_type, identity_copy) == 0x3806);
static_assert(offsetof(setup_block_type, relative_limits_on) == 0x38c4);
static_assert(offsetof(setup_block_type, relative_limit_percent) == 0x38c6);
static_assert(offsetof(setup_block_type, repeat_kind) == 0x38d6);
static_assert(offsetof(setup_block_type, en50160_limits) == 0x38d8);
static_assert(offsetof(setup_block_type, en50160_pass_percent) == 0x3960);
static_assert(offsetof(setup_block_type, en50160_limits_set) == 0x397c);
static_assert(offsetof(setup_block_type, card_write_retries) == 0x397e);
static_assert(offsetof(setup_block_type, card_overrun_warning) == 0x3980);
static_assert(offsetof(setup_block_type, card_fatal_warning) == 0x3982);
static_assert(offsetof(setup_block_type, reserved_3984) == 0x3984);

// ---------------------------------------------------------------- globals

// The run-state words and the working setup. The setup is kept aligned so
// that its naturally aligned fields sit on their own alignment.
extern run_state_block run_state;
extern setup_block_type setup_block;
// Copies of both together (the Start Menu's save and restore).
void save_working_state(working_state_type* copy);
void restore_working_state(const working_state_type* copy);

// Non-volatile blocks: 0 the preferences, 1 a spare block, 2 the identity.
// Plain memory, zero at every start.
extern system_settings_block nv_settings_block;
extern uint8_t nv_spare_block[200];
extern instrument_identity_type instrument_identity;
struct nv_block_entry {
    void* data;
    uint32_t size;
};
extern const nv_block_entry nv_blocks[3];
// The non-volatile copy of the working setup; zero at every start.
extern setup_block_type stored_setup_image;

// The RAM copy of the preferences block, and the record every module reads.
extern system_settings_block system_settings;
extern system_setup_type& system_setup_record;

// Set when the working setup was rebuilt from defaults.
extern uint16_t new_version_flag;
// 1 when the touch calibration was built from nothing.
extern uint16_t first_setup_flag;
// Enables the hidden diagnostic key, the chess key, extra event items and
// the auxiliary input poll; set by system_init.
extern uint16_t service_features_word;

// The running firmware's version and banner.
constexpr version_stamp_type firmware_version = {'V', 2, 7, 0};
extern const char firmware_banner[64];
// The simulator's serial number.
extern const char sim_serial_number[];

// ---------------------------------------------------------------- operations

void load_setup_image();
// Where the instrument writes the working setup to non-volatile memory;
// nothing is kept in this system.
void save_setup_image(uint16_t flag);
// 1 when the working setup equals the stored image byte for byte.
uint16_t compare_setup_image();
// 1 when the stamp (letter, major, minor) or the banner differ.
uint16_t check_new_version();
void write_version_stamp();
// The default site name of instrument_identity.instrument_type into setup.
void set_default_site_name(setup_block_type& setup);
void set_sim_serial_number(setup_block_type& setup);

void default_system_settings(system_setup_type* record);
void set_new_version_flag();
void set_first_setup_flag(uint16_t flag);
uint16_t get_first_setup_flag();

// The language for an instrument type and a saved language.
uint32_t language_for_instrument(uint16_t instrument_type, uint32_t saved_language);

// Non-volatile stand-ins: nothing is read or written.
uint16_t read_calibration_flash(void* record);          // 0: nothing stored
uint16_t write_calibration_flash(const void* record);   // 1: written
uint16_t write_identity_flash(const instrument_identity_type* record);  // 1
// Test seam: the next count calibration or identity writes fail.
void fail_next_flash_writes(uint32_t count);
// Test seam: how many identity writes were made, and the last record.
uint32_t identity_flash_writes(instrument_identity_type* last);
uint16_t write_settings_flash(const system_settings_block* block);      // 1
uint16_t save_system_settings(const system_setup_type* record);         // 0: saved
