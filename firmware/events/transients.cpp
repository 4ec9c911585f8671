#include "events/transients.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/date_time.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "base/upcalls.h"
#include "display/dialogs.h"
#include "events/event_analysis.h"
#include "events/event_index.h"
#include "events/transient_detectors.h"
#include "events/trigger_control.h"
#include "measure/wiring_check.h"

uint16_t reanalysing;
trans_char_type characterised_record;

// ------------------------------------------------------------------ texts

namespace {

constexpr lang_text same(const char* t) { return {{t, t, t, t, t, t, t, t, t, t, t}}; }

}  // namespace

const lang_text transient_kind_texts[transient_kind_count] = {
    same(""),          same("Unipol Trans"), same("Bipol Trans"), same("Osc Trans"),      same("Arcing"),
    same("Mult Z Cr"), same("Periodic Notching"), same("Dropout"), same("Switch On"),     same("Switch Off"),
    same("Phase Shift"), same("DC"),         same("Capsw"),       same("Flat Top"),       same("Peak Lim Cross"),
    same("Ampl Change"), same("Misc-Wave"),  same("Res1"),        same("Res2"),           same("Res3"),
    same("Res4"),      same("BAD"),
};
const lang_text transient_class_texts[transient_class_count] = {
    same(""),         same("imp"),           same("1/16 Cyc"), same("mult 1/16 Cyc"), same("1/8 Cyc"),
    same("mult 1/8 Cyc"), same("1/4 Cyc"),   same("mult 1/4 Cyc"), same("1/2 Cyc"),   same("Full Cyc"),
    same("BAD"),
};
const lang_text transient_severity_texts[transient_severity_count] = {same(""), same("Mild"), same("Moderate"),
                                                                      same("Severe"), same("")};
const lang_text transient_polarity_texts[transient_polarity_count] = {same(""), same("Pos"), same("Neg"),
                                                                      same("BAD")};

namespace {

const char* table_text(const lang_text* table, int count, uint16_t code, const char* bad) {
    return code < count ? lang(table[code]) : bad;
}

}  // namespace

const char* transient_kind_text(uint16_t kind) {
    return table_text(transient_kind_texts, transient_kind_count, kind, lang(transient_kind_texts[TRANS_BAD]));
}
const char* transient_class_text(uint16_t c) {
    return table_text(transient_class_texts, transient_class_count, c, lang(transient_class_texts[10]));
}
const char* transient_severity_text(uint16_t s) {
    return table_text(transient_severity_texts, transient_severity_count, s, "BAD");
}
const char* transient_polarity_text(uint16_t p) {
    return table_text(transient_polarity_texts, transient_polarity_count, p, lang(transient_polarity_texts[3]));
}

// ------------------------------------------------------------------ timing

namespace {

constexpr int timing_depth_max = 10;
uint16_t timing_depth;
uint32_t timing_start[timing_depth_max];

void trace_indent(int depth) {
    put_console_text("\n");
    for (int k = 0; k < depth; ++k) put_console_text("  ");
}

}  // namespace

void timing_reset() {
    timing_depth = 0;
    std::memset(timing_start, 0, sizeof timing_start);
}

void timing_begin() {
    if (timing_depth < timing_depth_max) timing_start[timing_depth] = current_time_seconds();
    if (timing_depth < 2) put_console_text("\n");
    trace_indent(timing_depth);
    if (timing_depth < timing_depth_max) ++timing_depth;
}

uint16_t timing_end() {
    if (timing_depth > 0) --timing_depth;
    trace_indent(timing_depth);
    return static_cast<uint16_t>(current_time_seconds() - timing_start[timing_depth]);
}

void timing_end_report(const char* label) {
    const uint16_t seconds = timing_end();
    put_console_text(label);
    console_printf(" %d Secs ", static_cast<int>(seconds));
}

// ------------------------------------------------------------------ records

namespace {

constexpr lang_text lf_title = {{"Char LF Transients", "Char LF Transients", "Char LF Transients",
                                 "Char LF Transients", "Char LF Transients", "Char LF Transients",
                                 "Char LF Transients", "Char LF Transients", "Char LF Transients",
                                 "Char LF Transients", "Char LF Transients"}};
constexpr lang_text hf_title = {{"Char HF Transients", "Char HF Transients", "Char HF Transients",
                                 "Char HF Transients", "Char HF Transients", "Char HF Transients",
                                 "Char HF Transients", "Char HF Transients", "Char HF Transients",
                                 "Char HF Transients", "Char HF Transients"}};

constexpr int input_slots = 11;
constexpr uint16_t input_order_wye[8] = {0, 4, 1, 5, 2, 6, 3, 7};
constexpr uint16_t input_order_delta[8] = {8, 4, 9, 5, 10, 6, 3, 7};

struct record_range {
    uint32_t first;
    uint32_t last;
    bool noted;  // first holds a record's number (record 0 is one too)
};

// The full record buffer a characterisation record is stored from.
db_generic_type char_buffer;

void note_range(record_range* ranges, uint16_t input, uint32_t r) {
    if (input >= input_slots) return;
    if (!ranges[input].noted) ranges[input].first = r;
    ranges[input].noted = true;
    if (r > ranges[input].last) ranges[input].last = r;
}

// Microseconds as a whole number, 0 for what is not a finite span.
int64_t whole_us(double us) {
    if (!std::isfinite(us) || us <= 0.0 || us > 3.6e9) return 0;
    return static_cast<int64_t>(us);
}

// t + us (us may be negative), carrying and borrowing whole seconds.
timestamp_type moved(const timestamp_type& t, int64_t us) {
    int64_t micro = static_cast<int64_t>(t.microseconds) + us;
    int64_t seconds = t.seconds;
    while (micro < 0) {
        micro += 1000000;
        --seconds;
    }
    while (micro >= 1000000) {
        micro -= 1000000;
        ++seconds;
    }
    timestamp_type out = t;
    out.seconds = static_cast<uint32_t>(seconds);
    out.microseconds = static_cast<uint32_t>(micro);
    return out;
}

double stamp_us(const timestamp_type& t) {
    return static_cast<double>(t.seconds) * 1000000.0 + static_cast<double>(t.microseconds);
}

const uint16_t* input_order() {
    return setup_block.circuit_type == circuit_delta ? input_order_delta : input_order_wye;
}

}  // namespace

int16_t nominal_counts_of(uint16_t input, float scale) {
    const float nominal = (input >= 4 && input <= 7) ? setup_block.nominal_amps : setup_block.nominal_volts;
    if (!(scale > 0.0f) || !std::isfinite(scale) || !std::isfinite(nominal) || nominal <= 0.0f) return 0;
    const float counts = nominal / scale;
    if (!(counts < 32767.0f)) return 32767;
    return static_cast<int16_t>(counts);
}

void set_phase_angle(float t, trans_char_type& record, const transient_context& context) {
    const float per_degree = context.lf_period * 256.0f / 360.0f;
    float angle = 0.0f;
    if (per_degree > 0.0f) angle = (t + context.time_offset) / per_degree + context.phase_reference;
    // Bursts late in a half cycle can lie more than a turn away.
    if (std::isfinite(angle)) {
        while (angle > 360.0f) angle -= 360.0f;
        while (angle < 0.0f) angle += 360.0f;
    } else {
        angle = 0.0f;
    }
    record.phase_angle = angle;
    record.us_per_degree = per_degree;
}

namespace {

// The transient's own excursion, in input units, from the wave it rides on,
// for the record under construction; 0 when it was found without samples.
// The weekly statistics class transient overvoltages by it: a transient
// sitting in a swell is as large as its own rise, not as the swell's crest.
float analysed_peak = 0.0f;

float units(double counts, float scale) {
    return std::isfinite(scale) ? static_cast<float>(counts * std::fabs(static_cast<double>(scale))) : 0.0f;
}

// A fast burst lasts 640 us, over which the wave under it barely moves,
// and its ringing averages out, so its mean stands for that wave. An
// impulse's size is its largest departure from it either way: its ringing
// swings to both sides whatever the polarity of the wave.
void set_burst_excursion(const int16_t* samples, int n, float scale) {
    analysed_peak = 0.0f;
    if (n <= 0) return;
    int64_t total = 0;
    for (int i = 0; i < n; ++i) total += samples[i];
    const double mean = static_cast<double>(total) / n;
    double largest = 0.0;
    for (int i = 0; i < n; ++i) largest = std::max(largest, std::fabs(samples[i] - mean));
    analysed_peak = units(largest, scale);
}

// Over a window of the LF pass the wave a transient rides on is the
// pre-event cycle, at the level the window begins with or the level it
// ends with when the level changes within it (the edge of a swell or a
// sag; a level may step anywhere in a half cycle when a phase does not
// cross zero at the change). Each sample is compared with the nearest of
// the three, and the excursion is how far the window's magnitude rises
// above it: an edge rides on the wave of the level it reaches, a notch
// towards zero is no overvoltage, a ring above the wave is.
constexpr int level_samples = 32;  // the first and the last eighth of a cycle

double level_against(const int16_t* w, const int16_t* r) {
    double wr = 0.0, rr = 0.0;
    for (int i = 0; i < level_samples; ++i) {
        wr += static_cast<double>(w[i]) * r[i];
        rr += static_cast<double>(r[i]) * r[i];
    }
    return rr > 0.0 ? wr / rr : 1.0;
}

// A run that begins inside an interruption has no wave for a reference:
// with it every sample of the returning supply would be an excursion, so
// such a window has no measured excursion.
void set_window_excursion(const int16_t* window, const int16_t* reference, int32_t nominal_counts, float scale) {
    analysed_peak = 0.0f;
    double squares = 0.0;
    for (int i = 0; i < 256; ++i) squares += static_cast<double>(reference[i]) * reference[i];
    if (!(std::sqrt(squares / 256.0) >= nominal_counts / 5.0) || nominal_counts <= 0) return;
    const double first = level_against(window, reference);
    const double last = level_against(window + 256 - level_samples, reference + 256 - level_samples);
    double largest = 0.0;
    for (int i = 0; i < 256; ++i) {
        const double w = window[i];
        double wave = reference[i];
        for (const double level : {first, last}) {
            const double candidate = level * reference[i];
            if (std::fabs(w - candidate) < std::fabs(w - wave)) wave = candidate;
        }
        largest = std::max(largest, std::fabs(w) - std::fabs(wave));
    }
    analysed_peak = units(largest, scale);
}

}  // namespace

void write_char_record(trans_char_type& record, uint16_t close, transient_context& context) {
    if (close) {
        if (record.peak == 0.0f) record.peak = analysed_peak;
        record.time_offset_us = record.time_offset_us + context.time_offset;
        record.offset50_us = record.offset50_us + context.time_offset;
        record.offset10_us = record.offset10_us + context.time_offset;
        record.window_offset = record.window_offset + context.time_offset;
        if (record.header.record_index != 0) {
            put_console_text(" bug ");
        } else {
            console_printf(" chr_rec:%ld <<%s %s %s %s>> rel_rec:%ld ",
                           static_cast<long>(setup_block.last_record_index) + 1,
                           transient_severity_text(record.trans_severity),
                           transient_polarity_text(record.trans_polarity), transient_kind_text(record.trans_kind),
                           transient_class_text(record.trans_duration_class),
                           static_cast<long>(record.related_record));
        }
        std::memset(&char_buffer, 0, sizeof char_buffer);
        std::memcpy(char_buffer.bytes, &record, sizeof record);
        if (!reanalysing) {
            db_write_record(&char_buffer);
        } else {
            upcalls.show_characterized_event(&char_buffer, 0, static_cast<uint16_t>(1u << (context.input & 15)));
        }
        context.records_written += 1;
    }
    std::memset(&record, 0, sizeof record);
    record.header.time = context.stamp;
    record.trans_kind = 0;
    record.related_record = context.related_record;
    record.header.record_type = DB_TR_CHAR;
    record.trans_input = context.input;
}

// ------------------------------------------------------------------ LF windows

namespace {

int16_t work_window[256], work_reference[256], work_previous[256], work_difference[256];

}  // namespace

void analyse_cycle_window(const int16_t* window, const int16_t* reference, const int16_t* previous,
                          transient_context& c) {
    trans_char_type& record = characterised_record;
    console_printf("\nCyc: %0X:  ", static_cast<unsigned>(c.stamp.tag));
    copy_samples(window, work_window, 256);
    copy_samples(reference, work_reference, 256);
    copy_samples(previous, work_previous, 256);
    difference_saturated(work_window, work_reference, work_difference, 256, 256);
    write_char_record(record, 0, c);
    set_window_excursion(work_window, work_reference, c.nominal_counts, c.scale);

    const int32_t N = c.nominal_counts;
    uint16_t* pos = c.detector_positions;
    uint16_t* flag = c.detector_flags;

    const uint16_t dc = detect_dc_cycle(work_window, N / 5, c, record);
    write_char_record(record, dc, c);
    pos[DETECT_DC] = dc ? 256 : 128;
    if (dc) flag[DETECT_DC] = 1;

    auto flagged_start = [&] {
        uint16_t start = 0;
        for (int k = 0; k < transient_detector_count; ++k)
            if (flag[k] && pos[k] > start) start = pos[k];
        return start;
    };

    // a, on the difference.
    uint16_t p = flag[DETECT_ARC] ? pos[DETECT_ARC] : 0;
    while (p < 128) {
        console_printf(" a_t_c %d ", static_cast<int>(p));
        const uint16_t r = detect_arcing(work_difference, N, p, c, record);
        write_char_record(record, r, c);
        if (r) flag[DETECT_ARC] = 1;
    }
    pos[DETECT_ARC] = p;

    // e, once.
    p = flagged_start();
    if (p < 128) {
        console_printf(" e_t_c %d ", static_cast<int>(p));
        const uint16_t r = detect_shape_event(work_window, p, N, c, record);
        write_char_record(record, r, c);
        if (r) flag[DETECT_SHAPE] = 1;
        pos[DETECT_SHAPE] = p;
    }

    // z.
    p = flagged_start();
    if (p < 128) {
        while (p < 128) {
            console_printf(" z_t_c %d ", static_cast<int>(p));
            const uint16_t r = detect_zero_crossings(work_window, N / 20, p, c, record);
            write_char_record(record, r, c);
            if (r) flag[DETECT_ZERO] = 1;
        }
        pos[DETECT_ZERO] = p;
    }

    // w, on the window and the difference.
    p = flagged_start();
    if (p < 128) {
        while (p < 128) {
            console_printf(" w_t_c %d ", static_cast<int>(p));
            const uint16_t r = detect_transient_wave(work_window, work_difference, N, p, c, record);
            write_char_record(record, r, c);
            if (r) flag[DETECT_WAVE] = 1;
        }
        pos[DETECT_WAVE] = p;
    }

    // p, on the window.
    p = flag[DETECT_PEAK] ? pos[DETECT_PEAK] : 0;
    while (p < 128) {
        console_printf(" p_t_c %d ", static_cast<int>(p));
        const uint16_t r = detect_peak_limit(work_window, p, c, record);
        write_char_record(record, r, c);
        if (r) flag[DETECT_PEAK] = 1;
    }
    pos[DETECT_PEAK] = p;

    analysed_peak = 0.0f;
    // The next window starts 128 samples later.
    for (int k = 0; k < transient_detector_count; ++k) {
        pos[k] = pos[k] > 128 ? static_cast<uint16_t>(pos[k] - 128) : 0;
        if (pos[k] == 0) flag[k] = 0;
    }
}

// ------------------------------------------------------------------ LF pass

namespace {

constexpr int slots = 6;
int16_t lf_window_buffer[slots * 128];
int16_t lf_fixed_reference[3 * 256];
timestamp_type slot_stamp[slots];
uint32_t slot_summary[slots];
transient_context lf_context;

uint32_t characterise_lf_input_run(uint32_t start, uint32_t last, uint32_t& next, uint16_t input, bool analyse,
                                   record_range* ranges, bool collect) {
    timing_begin();
    console_printf("SrtTranLF inp:%d range %ld-%ld; ", static_cast<int>(input), static_cast<long>(start),
                   static_cast<long>(last));
    transient_context& c = lf_context;
    std::memset(&c, 0, sizeof c);
    c.input = input;
    next = start;
    uint16_t rms_flags = 0;
    bool have_rms = false;
    uint32_t rms_summary = 0;
    timestamp_type rms_start{}, rms_end{};
    float rms_phase = 0.0f;
    float half_period_us = 0.0f;
    update_progress_dialog(start);

    // The reference cycle: two consecutive half cycles of this input.
    uint32_t r = start;
    int halves = 0;
    uint16_t tag = 0;
    uint32_t collecting_summary = 0;
    db_generic_type* rec = nullptr;
    bool ended = false;
    while (halves < 2) {
        if (r > last) {
            ended = true;
            break;
        }
        const uint16_t status = db_read_record(r, &rec);
        if (status == 1) {
            ended = true;
            break;
        }
        const uint32_t index = r++;
        if (status != 0) continue;  // unreadable: passed over
        const uint16_t type = record_type(*rec);
        // The other inputs' ranges begin at their first half cycle, even
        // when it is read here: otherwise where a pass begins would decide
        // which of their half cycles makes the reference.
        if (type == DB_HC_WAVE && collect) note_range(ranges, load_field<uint16_t>(rec->bytes, 18), index);
        if (type == DB_HC_SUM) {
            collecting_summary = index;
            next = index;
        } else if (type == DB_HC_WAVE && load_field<uint16_t>(rec->bytes, 18) == input) {
            const timestamp_type t = record_time(*rec);
            if (halves == 0) {
                c.scale = load_field<float>(rec->bytes, 24);
            } else if (t.tag != static_cast<uint16_t>(tag + 1)) {
                ended = true;
                break;
            }
            tag = t.tag;
            if (analyse) std::memcpy(lf_window_buffer + (4 + halves) * 128, rec->bytes + 28, 128 * sizeof(int16_t));
            slot_stamp[4 + halves] = t;
            slot_summary[4 + halves] = collecting_summary;
            const float period = load_field<float>(rec->bytes, 20) * 1000000.0f;
            c.analysis_period = c.lf_period = period;
            ++halves;
        }
    }
    if (ended) {
        timing_end_report("EndTranLF");
        return 0;
    }

    // Set up: the reference three times over and its alignment.
    for (int k = 0; k < 3; ++k) std::memcpy(lf_fixed_reference + 256 * k, lf_window_buffer + 4 * 128, 256 * 2);
    float rms = 0.0f, phi = 0.0f;
    fundamental_phasor(lf_window_buffer + 4 * 128, &rms, &phi);
    const int l = (256 - static_cast<int>(phi * 256.0f / 360.0f + 0.5f)) & 255;
    const uint16_t reference_tag = slot_stamp[4].tag;
    c.nominal_counts = nominal_counts_of(input, c.scale);
    int added = 0;
    uint32_t last_summary = collecting_summary;

    enum { running, ending, done } state = running;
    while (state != done) {
        std::memmove(lf_window_buffer, lf_window_buffer + 128, 5 * 128 * sizeof(int16_t));
        std::memmove(slot_stamp, slot_stamp + 1, 5 * sizeof(timestamp_type));
        std::memmove(slot_summary, slot_summary + 1, 5 * sizeof(uint32_t));
        bool refilled = false;  // slot 5 took a new half cycle
        if (state == running) {
            uint16_t or_flags = 0;
            for (;;) {
                if (r > last) {
                    state = ending;
                    break;
                }
                const uint16_t status = db_read_record(r, &rec);
                if (status == 1) {
                    state = ending;
                    break;
                }
                const uint32_t index = r++;
                if (status != 0) continue;
                const uint16_t type = record_type(*rec);
                if (type == DB_HC_SUM) {
                    slot_summary[5] = index;
                    last_summary = index;
                    const uint16_t bits = load_field<uint16_t>(rec->bytes, hc_sum_wave_bits_offset);
                    // Only the summary of the half cycle this run expects
                    // next takes part: the first summary after a gap in the
                    // tags belongs to the next run, and would stretch the
                    // RMS-only record over the whole gap.
                    const bool follows = record_tag(*rec) == static_cast<uint16_t>(tag + 1);
                    if (follows && input < input_slots && (bits & (1u << input))) {
                        for (int i = 0; i < trig_param_count; ++i)
                            or_flags = static_cast<uint16_t>(or_flags |
                                                             load_field<uint16_t>(rec->bytes, hc_sum_flags_offset(i)));
                        if (!(or_flags & (TRIG_FLAG_LO | TRIG_FLAG_HI))) {
                            const uint16_t own = load_field<uint16_t>(rec->bytes, hc_sum_flags_offset(input));
                            if (own & (TRIG_FLAG_CR | TRIG_FLAG_WS | TRIG_FLAG_BW)) rms_flags |= 1;
                            if (own & TRIG_FLAG_HF) rms_flags |= 2;
                        }
                        if (rms_flags == 1) {
                            const timestamp_type t = record_time(*rec);
                            if (!have_rms) {
                                have_rms = true;
                                rms_summary = index;
                                rms_start = t;
                                half_period_us = load_field<float>(rec->bytes, 18) * 1000000.0f;
                                rms_end = moved(t, whole_us(half_period_us));
                                rms_phase = load_field<float>(rec->bytes, hc_sum_entry_offset(input) + 16);
                            } else {
                                rms_end = t;
                            }
                        }
                    }
                } else if (type == DB_HC_WAVE) {
                    const uint16_t wave_input = load_field<uint16_t>(rec->bytes, 18);
                    if (collect) note_range(ranges, wave_input, index);
                    if (wave_input != input) continue;
                    const timestamp_type t = record_time(*rec);
                    if (t.tag == static_cast<uint16_t>(tag + 1)) {
                        tag = t.tag;
                        ++added;
                        refilled = true;
                        next = last_summary;
                        if (analyse) std::memcpy(lf_window_buffer + 5 * 128, rec->bytes + 28, 128 * sizeof(int16_t));
                        slot_stamp[5] = t;
                        c.analysis_period = c.lf_period = load_field<float>(rec->bytes, 20) * 1000000.0f;
                        break;
                    }
                    tag = t.tag;
                    state = ending;
                    break;
                }
            }
        }
        if (state == ending) state = done;

        // Without a new half cycle slot 5 still holds a copy of slot 4: a
        // window that reaches into it would compare a half cycle repeated
        // with itself, a change that is not in the input.
        const bool window_real = refilled || l <= 128;
        if (added >= 4 && analyse && window_real) {
            c.phase_reference = phi;
            int shift = 0;
            if ((slot_stamp[2].tag ^ reference_tag) & 1) {
                shift = 128;
                c.phase_reference = phi + 180.0f;
                if (c.phase_reference > 360.0f) c.phase_reference -= 360.0f;
            }
            const int16_t* window = lf_window_buffer + 2 * 128 + l;
            const int16_t* previous = lf_window_buffer + l;
            const int16_t* reference = lf_fixed_reference + l + shift;
            c.stamp = slot_stamp[2];
            if (cycle_changed(window, previous, c.nominal_counts / 5, c.nominal_counts / 20, 128)) {
                c.related_record = slot_summary[2];
                c.time_offset = static_cast<float>(l) * c.analysis_period;
                update_progress_dialog(r);
                analyse_cycle_window(window, reference, previous, c);
            }
        }
    }

    if (rms_flags == 1 && c.records_written == 0 && have_rms) {
        const double duration = stamp_us(rms_end) - stamp_us(rms_start);
        c.stamp = moved(rms_start, -static_cast<int64_t>(std::llround(half_period_us)));
        c.related_record = rms_summary;
        c.time_offset = 0.0f;
        c.phase_reference = rms_phase;
        const float nominal_f = setup_block.nominal_frequency;
        c.analysis_period = c.lf_period = nominal_f > 0.0f ? 3906.25f / nominal_f : 0.0f;
        trans_char_type& record = characterised_record;
        write_char_record(record, 0, c);
        record.time_offset_us = 0.0f;
        record.offset10_us = 0.0f;
        record.duration_us = static_cast<float>(duration);
        record.trans_kind = TRANS_MISC_WAVE;
        set_phase_angle(0.0f, record, c);
        write_char_record(record, 1, c);
    }
    timing_end_report("EndTranLF");
    update_progress_dialog(r);
    return c.records_written;
}

}  // namespace

uint32_t characterise_lf_transients(uint32_t first, uint32_t last) {
    static record_range ranges[input_slots];
    timing_reset();
    std::memset(ranges, 0, sizeof ranges);
    const uint16_t* order = input_order();
    timing_begin();
    console_printf("SrtChTrLF_all range %ld-%ld; ", static_cast<long>(first), static_cast<long>(last));
    ranges[order[0]] = {first, last, true};
    uint32_t total = 0;
    for (int i = 0; i < 8; ++i) {
        timing_begin();
        const uint16_t input = order[i];
        uint32_t s = ranges[input].first, e = ranges[input].last;
        console_printf("SrtChTrLF_loop i:%d range %ld-%ld; ", i, static_cast<long>(s), static_cast<long>(e));
        open_progress_dialog(s, e, lang(lf_title), 0, 1);
        const bool analyse = setup_block.metering_mode != 1 && (i % 2) == 0;
        for (;;) {
            uint32_t next = s;
            total += characterise_lf_input_run(s, e, next, input, analyse, ranges, i == 0);
            if (next > e || next == s) break;
            s = next;
        }
        close_progress_dialog();
        timing_end_report("EndChTrLF_loop");
    }
    timing_end_report("EndChTrLF_all");
    return total;
}

// ------------------------------------------------------------------ HF pass

namespace {

int16_t hf_buffer[hf_burst_samples];
transient_context hf_context;

void characterise_hf_burst(const int16_t* samples, transient_context& c, uint16_t tag) {
    trans_char_type& record = characterised_record;
    console_printf("\nCyc: %0X:  ", static_cast<unsigned>(tag));
    write_char_record(record, 0, c);
    set_burst_excursion(samples, std::min<int>(c.hf_sample_count, hf_burst_samples), c.scale);
    const uint16_t r = classify_hf_burst(samples, c, record);
    write_char_record(record, r, c);
    analysed_peak = 0.0f;
}

// `first` to `last` holds the input's fast-capture blocks; a burst's
// summary is written after its blocks and may stand beyond them, up to
// `search_end`, the end of the pass.
uint32_t characterise_hf_input(uint32_t first, uint32_t last, uint32_t search_end, uint16_t input, record_range* ranges,
                               bool collect) {
    timing_begin();
    console_printf("SrtTranHF inp:%d range %ld-%ld; ", static_cast<int>(input), static_cast<long>(first),
                   static_cast<long>(last));
    transient_context& c = hf_context;
    std::memset(&c, 0, sizeof c);
    c.input = input;
    uint32_t r = first;
    db_generic_type* rec = nullptr;
    bool input_done = false;
    while (!input_done) {
        // One burst.
        bool first_block = true, related_pending = true;
        uint32_t related = 0;
        float phase_reference = 0.0f;
        c.lf_period = 50.0f;
        c.analysis_period = 1.0f;
        int blocks = 0;
        int samples = 0;
        int64_t last_block_time = 0;
        uint32_t last_block_seconds = 0;
        timestamp_type burst_stamp{};
        float scale = 0.0f, offset_us = 0.0f;
        while (r <= last) {
            const uint16_t status = db_read_record(r, &rec);
            if (status == 1) {
                input_done = true;
                break;
            }
            if (status != 0) {
                ++r;
                continue;
            }
            const uint16_t type = record_type(*rec);
            if (type == DB_HC_SUM) {
                const uint16_t hf_bits = load_field<uint16_t>(rec->bytes, hc_sum_hf_bits_offset);
                if (!first_block && related_pending && input < input_slots && (hf_bits & (1u << input)) &&
                    record_tag(*rec) == burst_stamp.tag) {
                    related = r;
                    phase_reference = load_field<float>(rec->bytes, hc_sum_entry_offset(input) + 16);
                    related_pending = false;
                }
            } else if (type == DB_HC_WAVE && load_field<uint16_t>(rec->bytes, 18) == input) {
                c.lf_period = load_field<float>(rec->bytes, 20) * 1000000.0f;
            }
            update_progress_dialog(r);
            if (type == DB_HF_WAVE) {
                const uint16_t wave_input = load_field<uint16_t>(rec->bytes, 18);
                if (collect) note_range(ranges, wave_input, r);
                if (wave_input == input) {
                    const timestamp_type t = record_time(*rec);
                    const uint32_t block_offset = load_field<uint32_t>(rec->bytes, 22);
                    if (first_block) {
                        burst_stamp = t;
                        scale = load_field<float>(rec->bytes, 38);
                        offset_us = static_cast<float>(block_offset);
                        last_block_seconds = t.seconds;
                        last_block_time = static_cast<int64_t>(t.microseconds) + block_offset;
                    } else {
                        // Contiguous blocks follow each other by 80 us, across
                        // a change of second too.
                        int64_t time = static_cast<int64_t>(t.microseconds) + block_offset;
                        if (t.seconds < last_block_seconds || t.seconds > last_block_seconds + 1u) break;
                        if (t.seconds == last_block_seconds + 1u) time += 1000000;
                        if (time - last_block_time > 90) break;
                        last_block_seconds = t.seconds;
                        last_block_time = static_cast<int64_t>(t.microseconds) + block_offset;
                    }
                    if ((blocks + 1) * 80 >= hf_burst_samples) {
                        ++r;  // the block that would fill the buffer is skipped
                        break;
                    }
                    const float zero = load_field<float>(rec->bytes, 34);
                    const int32_t z = std::isfinite(zero) && std::fabs(zero) < 65536.0f ? static_cast<int32_t>(zero) : 0;
                    for (int k = 0; k < 80; ++k) {
                        int32_t v = load_field<int16_t>(rec->bytes, 44 + 2 * k) - z;
                        if (v > 32767) v = 32767;
                        if (v < -32767) v = -32767;
                        hf_buffer[samples + k] = static_cast<int16_t>(v);
                    }
                    samples += 80;
                    ++blocks;
                    first_block = false;
                }
            }
            ++r;
        }
        if (blocks == 0) break;
        if (related_pending) {
            // Look ahead for the summary of the burst's half cycle.
            for (uint32_t q = r; q <= search_end; ++q) {
                const uint16_t status = db_read_record(q, &rec);
                if (status == 1) break;
                if (status != 0) continue;
                const uint16_t type = record_type(*rec);
                if (type == DB_HF_WAVE && collect && q <= last)
                    note_range(ranges, load_field<uint16_t>(rec->bytes, 18), q);
                if (type == DB_HC_SUM && input < input_slots &&
                    (load_field<uint16_t>(rec->bytes, hc_sum_hf_bits_offset) & (1u << input)) &&
                    record_tag(*rec) == burst_stamp.tag) {
                    related = q;
                    // The summary is written after the blocks it marks, so
                    // this is where a burst normally finds it: its phase is
                    // the reference, as for a summary met before the blocks.
                    phase_reference = load_field<float>(rec->bytes, hc_sum_entry_offset(input) + 16);
                    // The sample period comes from the input's waveform of
                    // the same half cycle, written right after the summary;
                    // without it the angle would be taken at the 50 us
                    // default.
                    for (uint32_t w = q + 1; w <= search_end; ++w) {
                        if (db_read_record(w, &rec) != 0 || record_type(*rec) != DB_HC_WAVE) break;
                        if (load_field<uint16_t>(rec->bytes, 18) == input && record_tag(*rec) == burst_stamp.tag) {
                            c.lf_period = load_field<float>(rec->bytes, 20) * 1000000.0f;
                            break;
                        }
                    }
                    break;
                }
            }
        }
        c.scale = scale;
        c.nominal_counts = nominal_counts_of(input, scale);
        // A summary's phase is the input's at the start of its cycle, the
        // same in both half cycles, and a burst's offset counts from the
        // start of its own half cycle: one in a cycle's second half (odd
        // count; in the 400 Hz mode a block is a whole cycle) lies half a
        // turn further on. The angle is then the point on the input's own
        // wave, as the LF pass gives it.
        const bool second_half = (burst_stamp.tag & 1) != 0 && setup_block.metering_mode != 1;
        c.phase_reference = phase_reference + (second_half ? 180.0f : 0.0f);
        c.related_record = related;
        c.stamp = burst_stamp;
        c.time_offset = offset_us;
        c.hf_sample_count = static_cast<uint16_t>(samples);
        update_progress_dialog(r);
        characterise_hf_burst(hf_buffer, c, burst_stamp.tag);
    }
    timing_end_report("EndTranHF");
    update_progress_dialog(r);
    return c.records_written;
}

}  // namespace

uint32_t characterise_hf_transients(uint32_t first, uint32_t last) {
    static record_range ranges[input_slots];
    timing_reset();
    std::memset(ranges, 0, sizeof ranges);
    const uint16_t* order = input_order();
    timing_begin();
    console_printf("SrtChTrHF_all range %ld-%ld; ", static_cast<long>(first), static_cast<long>(last));
    ranges[order[0]] = {first, last, true};
    uint32_t total = 0;
    for (int i = 0; i < 8; ++i) {
        const uint16_t input = order[i];
        const record_range range = ranges[input];
        if (range.last == 0) continue;
        timing_begin();
        console_printf("SrtChTrHF_loop i:%d range %ld-%ld; ", i, static_cast<long>(range.first),
                       static_cast<long>(range.last));
        open_progress_dialog(range.first, range.last, lang(hf_title), 0, 1);
        // A burst's summary may stand beyond the pass: it is written when
        // the burst's half cycle leaves the cycle ring.
        const uint32_t logged = characterise_hf_input(range.first, range.last, setup_block.last_record_index, input,
                                                      ranges, i == 0);
        close_progress_dialog();
        total += logged;
        console_printf("logged:%ld ", static_cast<long>(logged));
        timing_end_report("EndChTrHF_loop");
    }
    timing_end_report("EndChTrHF_all");
    return total;
}

// ------------------------------------------------------------------ re-analysis

uint16_t reanalyze_transients(uint32_t first, uint32_t last) {
    const uint16_t mode = setup_block.characterizer_mode;
    setup_block.characterizer_mode = 1;
    reanalysing = 1;
    characterise_lf_transients(first, last);
    characterise_hf_transients(first, last);
    // The close may run the scheduled characterisation: its records are
    // stored as usual, in the user's own mode.
    reanalysing = 0;
    setup_block.characterizer_mode = mode;
    return db_close_block();
}

void reanalyze_all_transients() { reanalyze_transients(0, setup_block.last_record_index); }

uint16_t characterised_event(uint32_t n, trans_char_type* out) {
    update_event_characterisation();
    static db_generic_type entry;
    if (UpdateDB(n, &entry) != 1) return 0;
    if (record_type(entry) != DB_TR_CHAR) return 0;
    std::memcpy(out, entry.bytes, sizeof *out);
    return 1;
}
