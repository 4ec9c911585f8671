/*
 * Turns a circuit type, a monitoring mode and the nominal values into default settings, and loads
 * the setup and the preferences at start-up. apply_mode_defaults clears the capture and journal
 * parts of setup_block, then layers journal, trigger and capture values for the mode on top, so
 * the circuit type, nominal values and currents_enabled must be set beforehand.
 * build_default_setup starts from a zeroed block and is reached through check_version_defaults.
 * That check belongs before load_system_settings, which tests new_version_flag to decide whether
 * the stored preferences are replaced.
 */
#include "events/setup_defaults.h"

#include <cstddef>
#include <cstring>

#include "base/console.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/touch_calibration.h"
#include "display/touch_keys.h"
#include "events/en50160.h"
#include "measure/calibration.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_setup.h"
#include "measure/limits.h"
#include "measure/registers.h"

namespace {

// The masks select rows of trigger_limits, and phase_count becomes the channel count n of
// default_trigger_channels. Row 2 uses voltage bits 8 to 10 (0x700), matching the delta case
// there, which writes its voltage masks from entry 8.
struct circuit_masks_row {
    uint32_t voltage_mask;
    uint32_t current_mask;
    uint32_t phase_count;
};
// By circuit type 0..7; any other value takes row 0.
const circuit_masks_row circuit_masks_table[8] = {
    {0x001, 0x010, 1}, {0x003, 0x030, 2}, {0x700, 0x070, 3}, {0x007, 0x070, 3},
    {0x003, 0x030, 2}, {0x00F, 0x0F0, 4}, {0x005, 0x070, 3}, {0x003, 0x070, 3},
};

// Per circuit type: voltage phase bits, current phase bits, phase count and
// the offset of the voltage parameters (line-to-line on delta).
struct journal_circuit_row {
    uint32_t voltage_bits;
    uint32_t current_bits;
    uint32_t phase_count;
    // Added to the phase number after the bit test, so the bits themselves count from phase 0. Row
    // 2 has offset 4, and its phases 0 to 2 therefore reach voltage parameters 4 to 6.
    uint16_t voltage_offset;
};
const journal_circuit_row journal_circuit_table[8] = {
    {1, 1, 1, 0}, {3, 3, 2, 0}, {7, 7, 3, 4}, {7, 7, 3, 0},
    {3, 7, 3, 0}, {0xF, 0xF, 4, 0}, {5, 7, 3, 0}, {3, 7, 3, 0},
};

// The threshold record of (category, index), or nullptr outside the arrays.
threshold_record_type* limit_record(uint16_t category, uint16_t index) {
    // The indices are computed by the callers, for example 63 + p, so each is checked against its
    // own array's length before an address is formed.
    journal_limits_type& j = setup_block.journal_limits;
    switch (category) {
    case VOLTS: return index < volts_param_count ? &j.volts[index] : nullptr;
    case AMPS: return index < amps_param_count ? &j.amps[index] : nullptr;
    case POWER: return index < power_param_count ? &j.power[index] : nullptr;
    case HARM: return index < harm_param_count ? &j.harm[index] : nullptr;
    case DMD: return index < dmd_param_count ? &j.dmd[index] : nullptr;
    case ENG: return index < eng_param_count ? &j.eng[index] : nullptr;
    case FlkrST: return index < flkr_st_param_count ? &j.flkr_st[index] : nullptr;
    case FlkrLT: return index < flkr_lt_param_count ? &j.flkr_lt[index] : nullptr;
    case FlkrI: return index < flkr_i_param_count ? &j.flkr_i[index] : nullptr;
    default: return nullptr;
    }
}

// Sets the limits whose bits are in flags and ORs the flags in; the other
// limits stay as reset_journal_defaults left them (zero and off).
struct limit_values {
    // Callers fill this by position, from very high down to very low, so reordering the fields
    // would silently swap limits.
    float very_high;
    float high;
    float low;
    float very_low;
};
void set_limits(uint16_t category, uint16_t index, const limit_values& v, uint32_t flags) {
    threshold_record_type* r = limit_record(category, index);
    if (!r) return;
    if (flags & limit_very_high_on) r->limit_very_high = v.very_high;
    if (flags & limit_high_on) r->limit_high = v.high;
    if (flags & limit_low_on) r->limit_low = v.low;
    if (flags & limit_very_low_on) r->limit_very_low = v.very_low;
    // Flags accumulate over repeated calls, and bits other than the four tested above are stored
    // too. Clearing them is left to the memset in reset_journal_defaults.
    r->limit_flags |= flags;
}

// The arguments are plain integers that convert to one another, so the compiler will not catch two
// swapped counts. The order is RMS and waveform cycles before the event, RMS start, RMS end and
// waveform cycles after it, then the transient switch.
void set_capture_counts(uint16_t rms_pre, uint16_t wave_pre, uint32_t post_start, uint32_t post_end,
                        uint32_t wave_post, uint16_t transient_same) {
    capture_setup_type& c = setup_block.capture_setup;
    c.rms_pre_cycles = rms_pre;
    c.wave_pre_cycles = wave_pre;
    c.rms_post_start_cycles = post_start;
    c.rms_post_end_cycles = post_end;
    c.wave_post_cycles = wave_post;
    c.transient_same_as_rms = transient_same;
}

// Limits scale with nominal_volts, which must be set first. At 120 V the RMS limits are 132 high,
// 108 low and 12 very low, the absolute peak is 255 and the distortion and waveshape magnitudes
// are 24. Rows outside the mask are not touched.
void standard_voltage_limits(uint32_t voltage_mask) {
    float vn = setup_block.nominal_volts;
    bool fast = is_advanced_model() == 1 && setup_block.fast_board_word != 0;
    for (int t = 0; t < trigger_channel_count; ++t) {
        if (!(voltage_mask & (1u << t))) continue;
        trigger_limit_type& row = setup_block.trigger_limits[t];
        row.value[trig_rms_high] = 1.1f * vn;
        row.value[trig_peak_abs] = 2.125f * vn;
        row.value[trig_rms_distortion] = 0.2f * vn;
        row.value[trig_waveshape_magnitude] = 0.2f * vn;
        row.value[trig_waveshape_duration] = 15.0f;
        row.value[trig_rms_low] = 0.9f * vn;
        row.value[trig_rms_very_low] = 0.1f * vn;
        // Without the fast board this value is left as it was found.
        if (fast && t != trig_VD && t != trig_ID) row.value[trig_high_frequency] = 1.6666f * vn;
    }
}

}  // namespace

uint16_t circuit_channel_masks(uint32_t* voltage_mask, uint32_t* current_mask, uint32_t* phase_count) {
    uint16_t type = setup_block.circuit_type;
    const circuit_masks_row& row = circuit_masks_table[type < 8 ? type : 0];
    *voltage_mask = row.voltage_mask;
    *current_mask = row.current_mask;
    *phase_count = row.phase_count;
    return 1;
}

void reset_current_probes() {
    for (int k = 0; k < 4; ++k) {
        setup_block.probe_index[k] = 0;
        setup_block.probe_scale[k] = 1.0f;
    }
}

void default_harmonic_list(uint16_t mode, uint16_t currents_on) {
    // Cleared before the mode test, so a mode without a harmonic list ends with an empty one
    // instead of the previous mode's entries.
    std::memset(setup_block.harmonic_list, 0, sizeof setup_block.harmonic_list);
    setup_block.harmonic_list_count = 0;
    if (mode != mode_standard_pq && mode != mode_long_term_timed && mode != mode_en50160) return;
    static const uint16_t orders[4] = {3, 5, 7, 9};
    uint32_t count = 0;
    for (uint16_t order : orders) {
        // window_cycles must already be set, or the frequencies come out as 0. With 12 cycles the
        // order is multiplied by 60, so order 3 gives 180 and order 9 gives 540.
        uint16_t frequency = static_cast<uint16_t>(order * setup_block.window_cycles * 5u);
        for (int kind = 0; kind < (currents_on ? 2 : 1); ++kind) {
            for (uint16_t p = 0; p < 4; ++p) {
                limit_entry_type& e = setup_block.harmonic_list[count++];
                // Even positions are voltages and odd ones currents: p = 2 gives 4 for the voltage
                // and 5 for the current. The four orders fill 32 entries with currents on and 16
                // without.
                e.parameter = channel_order(setup_block.circuit_type, static_cast<uint16_t>(2 * p + kind));
                e.frequency = frequency;
            }
        }
    }
    setup_block.harmonic_list_count = count;
    rebuild_limit_grid();
}

void reset_journal_defaults() {
    constexpr std::size_t from = offsetof(setup_block_type, journal_limits);
    constexpr std::size_t to = offsetof(setup_block_type, circuit_type);
    // The memset below clears everything between these two members, so it depends on their order
    // in the structure. A field added between them is wiped as well, and this check stops the
    // build until the size has been looked at again.
    static_assert(to - from == 11090);
    std::memset(reinterpret_cast<uint8_t*>(&setup_block) + from, 0, to - from);
    for (int c = 0; c < category_count; ++c) {
        setup_block.journal_intervals[c] = 600;
        setup_block.journal_counters[c] = 0;
        setup_block.journal_enabled[c] = 0;
    }
    setup_block.journal_intervals[DMD] = 300;
    setup_block.journal_intervals[FlkrST] = 600;
    setup_block.journal_intervals[FlkrLT] = 7200;
    setup_block.demand_subintervals = 3;
    // Uses the mode held in setup_block, which may differ from the one apply_mode_defaults was
    // given; that function builds the list again for its own mode.
    default_harmonic_list(setup_block.monitoring_mode, setup_block.currents_enabled);
}

// Adds limits and turns them on but removes none, so reset_journal_defaults must run first or
// limits of an earlier mode would remain.
void default_journal_limits(uint16_t mode) {
    if (mode != mode_standard_pq && mode != mode_long_term_timed && mode != mode_en50160 &&
        mode != mode_motor_quality)
        return;
    uint16_t type = setup_block.circuit_type;
    const journal_circuit_row& c = journal_circuit_table[type < 8 ? type : 0];

    // Limits relative to present values read the values after a refresh.
    wait_key_or_data();

    const float vn = setup_block.nominal_volts;
    const float in = setup_block.nominal_amps;
    const float fn = setup_block.nominal_frequency;
    const bool motor = mode == mode_motor_quality;
    const bool currents = setup_block.currents_enabled != 0;

    for (uint16_t p = 0; p < c.phase_count; ++p) {
        // The count covers the phases and the bits say which are present. Row 6 has voltage bits 5
        // and count 3, so phases 0 and 2 get limits and phase 1 is passed over.
        if (!(c.voltage_bits & (1u << p))) continue;
        uint16_t v = static_cast<uint16_t>(p + c.voltage_offset);
        // At 120 V these are 144, 132, 108 and 96. The same four values also go to the parameter
        // 14 places further on.
        limit_values rms = {1.2f * vn, 1.1f * vn, 0.9f * vn, 0.8f * vn};
        set_limits(VOLTS, v, rms, 0x8f);
        set_limits(VOLTS, static_cast<uint16_t>(v + 14), rms, 0x8f);
        if (!motor) set_limits(FlkrST, p, {0, 1.0f, 0, 0}, 0x82);
        set_limits(HARM, p, {8.0f, 5.0f, 0, 0}, 0x83);
        if (motor) set_limits(VOLTS, static_cast<uint16_t>(63 + p), {2.0f, 1.0f, 0, 0}, 0x83);
    }
    // At 60 Hz the band is 59.4 to 60.6.
    if (!motor) set_limits(VOLTS, 72, {0, 1.01f * fn, 0.99f * fn, 0}, 0x86);
    if (mode == mode_en50160) set_limits(VOLTS, 70, {0, 2.0f, 0, 0}, 0x82);
    if (motor) {
        // This limit follows the present reading, not a nominal value, so the result depends on
        // what is connected while the defaults are built.
        float seq_neg = parameter_value(42, AMPS);
        set_limits(AMPS, 42, {1.03f * seq_neg, 1.02f * seq_neg, 0, 0}, 0x83);
    }
    if (currents) {
        for (uint16_t p = 0; p < c.phase_count; ++p) {
            if (!(c.current_bits & (1u << p))) continue;
            if (mode != mode_en50160) {
                limit_values amps = {1.6f * in, 1.3f * in, 0, 0};
                set_limits(AMPS, p, amps, 0x83);
                set_limits(AMPS, static_cast<uint16_t>(p + 8), amps, 0x83);
            }
            if (mode == mode_en50160 || motor) {
                // Current distortion sits four places after the voltage entries in HARM. A present
                // reading of 5 gives limits of 6 and 5.5.
                float thd = parameter_value(static_cast<uint16_t>(p + 4), HARM);
                set_limits(HARM, static_cast<uint16_t>(p + 4), {1.2f * thd, 1.1f * thd, 0, 0}, 0x83);
            }
            if (motor) {
                set_limits(POWER, static_cast<uint16_t>(23 + p), {0, 0, 0.85f, 0.7f}, 0x8c);
                float watts = parameter_value(p, POWER);
                // A reading of 1000 gives 1100 high, 950 low and 850 very low. The limits at 23 +
                // p are fixed levels that do not scale with the reading.
                set_limits(POWER, p, {0, 1.1f * watts, 0.95f * watts, 0.85f * watts}, 0x8e);
            }
        }
        if (motor) {
            float total = parameter_value(4, POWER);
            set_limits(POWER, 4, {0, 1.1f * total, 0, 0}, 0x82);
        }
    }
}

void default_journal_enables(uint16_t mode) {
    // Copied as it stands into the switches that depend on currents, so these journals are off
    // when currents are off.
    uint16_t currents = setup_block.currents_enabled;
    switch (mode) {
    case mode_standard_pq:
    case mode_long_term_timed:
    case mode_en50160:
    case mode_motor_quality:
        for (int c = 0; c < category_count; ++c)
            setup_block.journal_enabled[c] = (c == AMPS || c == POWER) ? currents : 1;
        default_journal_limits(mode);
        break;
    case mode_continuous_logging:
        // Replaces the 600 set by reset_journal_defaults, so the reset has to come before this
        // function. This mode gets no journal limits.
        setup_block.journal_intervals[VOLTS] = 1;
        setup_block.journal_intervals[AMPS] = 1;
        setup_block.journal_intervals[POWER] = 1;
        setup_block.journal_enabled[VOLTS] = 1;
        setup_block.journal_enabled[AMPS] = currents;
        setup_block.journal_enabled[POWER] = currents;
        if (currents) {
            setup_block.journal_enabled[DMD] = 1;
            setup_block.journal_enabled[ENG] = 1;
        }
        break;
    default: break;
    }
}

// Builds one 16-bit mask per trigger channel. In the incoming sets the low four bits stand for
// voltage channels and the next four for current channels. For a wye circuit with n = 3, a voltage
// set of 255 and a current set of 16, entries 0 to 2 each become 0x77, while entries 4 to 6 become
// 0x10, 0x20 and 0x40.
void default_trigger_channels(uint32_t n, uint32_t vd_set, uint32_t id_set, uint32_t voltage_set,
                              uint32_t current_set) {
    uint32_t base = n == 1 ? 0x11 : n == 2 ? 0x33 : n == 3 ? 0x77 : 0xff;
    uint16_t out[11] = {};
    // A set naming just the first phase is a pattern to be shifted along, one phase per channel.
    // This is decided before the masking below, because with n = 1 a full set of 255 is cut to
    // 0x11 and would look like such a pattern.
    bool shift_v = voltage_set == 0x11 || voltage_set == 1;
    bool shift_i = current_set == 0x11 || current_set == 0x10;
    voltage_set &= base;
    current_set &= base;
    uint32_t start = 0;
    switch (setup_block.circuit_type) {
    case circuit_delta:
        // Moves the voltage bits up to 8 to 11 and keeps the current bits, so 0x77 becomes 0x770.
        // Entries then start at 8, and since out has 11 places, n must not exceed 3 for delta.
        voltage_set = (voltage_set & 0xf0) | ((voltage_set & 0x0f) << 8);
        start = 8;
        break;
    case circuit_no_b: voltage_set &= 0xffd; break;
    case circuit_no_c: voltage_set &= 0xffb; break;
    default: break;
    }
    // Drops bits 4 to 7, the current channels. It follows the delta move so that voltage bits
    // already at 8 and above survive; a current set of 16 becomes 0.
    if (setup_block.currents_enabled == 0) {
        voltage_set &= 0xf0f;
        current_set &= 0xf0f;
        vd_set &= 0xf0f;
        id_set &= 0xf0f;
    }
    out[trig_VD] = static_cast<uint16_t>(vd_set << 3);
    out[trig_ID] = static_cast<uint16_t>(id_set << 3);
    for (uint32_t i = 0; i < n && i < 4; ++i) {
        out[start + i] = static_cast<uint16_t>(shift_v ? voltage_set << i : voltage_set);
        out[4 + i] = static_cast<uint16_t>(shift_i ? current_set << i : current_set);
    }
    // Replaces the whole mask table, and channels not assigned above get an empty mask.
    std::memcpy(setup_block.capture_setup.trigger_channel_masks, out, sizeof out);
}

void apply_mode_defaults(uint16_t mode) {
    std::memset(&setup_block.capture_setup, 0, sizeof(capture_setup_type));
    reset_journal_defaults();
    uint32_t voltage_mask = 0, current_mask = 0, phase_count = 0;
    circuit_channel_masks(&voltage_mask, &current_mask, &phase_count);

    // Values 3 and 4 are not in this list, so they carry over from the previous setup unless the
    // mode below sets them.
    static const int cleared[] = {0, 1, 2, 5, 6, 7, 8, 9};
    for (int t = 0; t < trigger_channel_count; ++t)
        for (int f : cleared) setup_block.trigger_limits[t].value[f] = 0.0f;
    setup_block.capture_setup.snapshot_interval = 0;

    // Must follow reset_journal_defaults, which would otherwise wipe the limits, intervals and
    // switches set here.
    default_journal_enables(mode);
    default_harmonic_list(mode, setup_block.currents_enabled);

    const float in = setup_block.nominal_amps;
    capture_setup_type& capture = setup_block.capture_setup;
    switch (mode) {
    case mode_current_inrush:
        for (int t = 0; t < trigger_channel_count; ++t) {
            if (!(current_mask & (1u << t))) continue;
            trigger_limit_type& row = setup_block.trigger_limits[t];
            row.value[trig_rms_high] = 1.2f * in;
            row.value[trig_peak_abs] = 3.5f * in;
            row.value[trig_rms_distortion] = 0.0f;
            row.value[trig_rms_low] = 0.0f;
            row.value[trig_rms_very_low] = 0.0f;
        }
        // With both voltage sets 0, the voltage channels get empty masks and capture is left to
        // the current channels. The limits above are 12 RMS and 35 peak for a nominal 10 A.
        default_trigger_channels(phase_count, 0, 16, 0, 16);
        set_capture_counts(4, 4, 200, 200, 200, 0);
        capture.mode_default_word = 1;
        setup_block.characterizer_mode = 0;
        break;
    case mode_fault_recorder:
        standard_voltage_limits(voltage_mask);
        // A voltage set of 1 gives each voltage channel just its own bit, where the 255 used by
        // other modes gives each the full set of the circuit's channels.
        default_trigger_channels(phase_count, 1, 16, 1, 16);
        set_capture_counts(4, 4, 1000, 1000, 1000, 0);
        capture.mode_default_word = 1;
        setup_block.characterizer_mode = 0;
        break;
    case mode_long_term_timed: {
        float f = setup_block.nominal_frequency;
        // A 50 Hz system gets 6 cycles and a 60 Hz system 8; both ends of the 45 to 55 range count
        // as 50 Hz.
        uint32_t post = (f >= 45.0f && f <= 55.0f) ? 6 : 8;
        default_trigger_channels(phase_count, 1, 16, 255, 16);
        set_capture_counts(1, 1, post, post, post, 0);
        capture.mode_default_word = 1;
        setup_block.characterizer_mode = 0;
        break;
    }
    case mode_continuous_logging:
        // No trigger masks are set in this mode, so they stay zero from the memset at the top.
        set_capture_counts(2, 2, 2, 2, 2, 0);
        capture.mode_default_word = 1;
        setup_block.characterizer_mode = 0;
        break;
    case mode_en50160: {
        setup_block.en50160_options = 12;
        setup_block.en50160_level = 0;
        setup_block.characterizer_mode = 2;
        uint32_t whole = static_cast<uint32_t>(setup_block.nominal_frequency);
        // The fraction of the nominal frequency is dropped first. At 60 Hz the five values run
        // from 1925 to 2405 in steps of 120.
        for (uint32_t k = 0; k < 5; ++k) setup_block.signalling_frequencies[k] = whole * (32 + 2 * k) + 5;
        qos_set_limits(setup_block.en50160_level, 1);
        set_capture_counts(1, 1, 1, 1, 1, 0);
        capture.mode_default_word = 1;
        default_trigger_channels(phase_count, 1, 16, 255, 16);
        break;
    }
    case mode_motor_quality:
        standard_voltage_limits(voltage_mask);
        for (int t = 0; t < trigger_channel_count; ++t) {
            if (!(current_mask & (1u << t))) continue;
            // These rows belong to current channels, so they do not disturb the voltage limits set
            // just before. A nominal 10 A gives 11 high and 9 low.
            setup_block.trigger_limits[t].value[trig_rms_high] = 1.1f * in;
            setup_block.trigger_limits[t].value[trig_rms_low] = 0.9f * in;
        }
        default_trigger_channels(phase_count, 1, 16, 255, 16);
        set_capture_counts(6, 2, 6, 6, 2, 1);
        capture.mode_default_word = 1;
        setup_block.characterizer_mode = 1;
        break;
    default:  // Standard PQ and any other value
        standard_voltage_limits(voltage_mask);
        default_trigger_channels(phase_count, 1, 16, 255, 16);
        set_capture_counts(6, 2, 6, 6, 2, 1);
        capture.mode_default_word = 1;
        setup_block.characterizer_mode = 1;
        break;
    }
}

// ---------------------------------------------------------------- the setup and the settings at start-up

namespace {

// Copying the bytes avoids any demand on the pointer's alignment or type.
uint32_t read_u32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool block_is_framed(const system_settings_block& block) {
    return block.head_frame == nv_frame_word && block.tail_frame == nv_frame_word;
}

}  // namespace

void check_version_defaults() {
    // The stored image has to be in place before the version check, and it is kept as loaded when
    // that check returns 0.
    load_setup_image();
    if (check_new_version() == 0) return;
    put_console_text("\n New version ");
    set_new_version_flag();
    build_default_setup();
    // Saved at once, so that the next start finds the new version's stamp and does not rebuild
    // again.
    save_setup_image(1);
}

void build_default_setup() {
    std::memset(&setup_block, 0, sizeof(setup_block_type));

    setup_block.circuit_type = circuit_wye;
    setup_block.monitoring_on = 0;
    setup_block.start_time = no_time;
    setup_block.stop_time = no_time;
    setup_block.recording_done = 0;
    setup_block.nominal_frequency = 60.0f;
    setup_block.tracking_min = 44.9f;
    setup_block.tracking_max = 65.1f;
    setup_block.nominal_volts = 120.0f;
    setup_block.metering_mode = 0;
    setup_block.tracking_mode = 2;
    // Also needed before the journal defaults, since the harmonic frequencies are multiples of it.
    setup_block.window_cycles = 12;
    // Before the journal defaults: the user-frequency list they build takes
    // its current lines only when currents are on.
    setup_block.currents_enabled = 1;

    reset_journal_defaults();
    reset_current_probes();
    set_default_site_name(setup_block);

    for (int i = 0; i < 8; ++i) {
        setup_block.scale_factors[i] = 1.0f;
        setup_block.channel_scale_pairs[i][0] = 1.0f;
        setup_block.channel_scale_pairs[i][1] = 1.0f;
        // Each channel starts on the input of the same number, not inverted and with unit scale.
        setup_block.channel_input[i] = static_cast<uint16_t>(i);
        setup_block.channel_invert[i] = 0;
    }

    set_sim_serial_number(setup_block);
    write_version_stamp();
}

void load_system_settings() {
    // All changes are made on this copy, so the stored bytes can still be read until
    // write_settings_flash is called.
    system_settings_block block;
    std::memcpy(&block, &nv_settings_block, sizeof block);

    run_state.not_calibrated = 0;
    if (check_calibration_records() == 0) run_state.not_calibrated = 1;
    set_first_setup_flag(0);

    // A block without both frame words is never used as it stands, whether
    // or not the working setup was rebuilt.
    bool framed = block_is_framed(block);
    if (new_version_flag || !framed) {
        // A framed block keeps its other contents under the defaults, so whatever
        // default_system_settings does not write survives a version change. An unframed block is
        // zeroed first.
        if (framed) {
            put_console_text("Loading defaults ");
            default_system_settings(&block.record);
        } else {
            put_console_text("No Valid Setup ");
            std::memset(&block, 0, sizeof block);
            default_system_settings(&block.record);
            const uint8_t* stored = reinterpret_cast<const uint8_t*>(&nv_settings_block);
            // The marker in the first word means six touch points follow, at byte offsets 4 to 24.
            // They are read from the stored memory because the copy has been zeroed, and the
            // first-setup flag is raised only when the marker is absent.
            if (read_u32(stored) == nv_factory_touch_marker) {
                for (int i = 0; i < 6; ++i) block.record.touch_points[i] = static_cast<int32_t>(read_u32(stored + 4 * (i + 1)));
            } else {
                default_touch_calibration(&block.record);
                set_first_setup_flag(1);
            }
            block.head_frame = nv_frame_word;
            block.tail_frame = nv_frame_word;
        }
        write_settings_flash(&block);
    } else {
        put_console_text("Valid Setup Found\n");
        // Out-of-range preferences are replaced one by one and the rest of the block is kept. A
        // contrast of 100 stays, while 101 becomes 40.
        if (block.record.saved_language >= 11) block.record.saved_language = 0;
        if (block.record.clock_style >= 3 || block.record.clock_style < 0) block.record.clock_style = 2;
        if (block.record.date_order >= 3 || block.record.date_order < 0) block.record.date_order = 1;
        if (block.record.contrast > 100) block.record.contrast = 40;
        write_settings_flash(&block);
    }
    // The frame words are copied along with the record, so system_settings must have the layout of
    // the whole block.
    std::memcpy(&system_settings, &block, sizeof block);
    // The touch mapping works from the points just loaded.
    restore_touch_calibration();
}
