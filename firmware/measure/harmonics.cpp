/*
 * Turns the processor's harmonic windows into 3-second values, interval statistics and database
 * records. A latched start sets window_pending; service_harmonic_block then copies and accumulates
 * the window and sets block_ready, on which service_harmonic_10cycle folds the windows when the
 * second is a multiple of 3. Two kinds of double bank live in harmonic_state: accumulation_bank
 * swaps at a fold, interval_bank at the end of a journal interval. close_background_harmonics then
 * records and resets the bank just left, so it has to run before that bank comes into use again.
 */
#include "measure/harmonics.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/hw_hooks.h"
#include "base/record_store.h"
#include "base/stored_records.h"
#include "measure/dsp_memory.h"
#include "measure/measure_links.h"
#include "measure/power_frequency.h"
#include "measure/registers.h"

harmonic_module_state harmonic_state;

namespace {

constexpr float no_minimum = 1e30f;
constexpr float no_maximum = -1e30f;
constexpr uint16_t screen_fetched = 1;
constexpr uint16_t screen_folded = 2;
constexpr uint16_t user_list_max = 64;

harmonic_module_state& hs = harmonic_state;

bool currents_on() { return setup_block.currents_enabled != 0; }
bool monitoring() { return setup_block.monitoring_on != 0; }

void reset_aggregate(harmonic_spectrum_aggregate& a) {
    a.count = 0;
    for (auto& channel : a.pair)
        for (auto& entries : channel)
            for (auto& s : entries) s = {0.0f, no_minimum, 0.0f};
}

float root(float v) { return std::sqrt(v); }

// SignedPower_ (indices 64-67): its sign tells whether a harmonic flows from
// the supply or from the load, so it is averaged as it stands; every other
// parameter is a magnitude, aggregated as the root of mean squares.
constexpr int signed_power_first = 64;
bool signed_parameter(int i) { return i >= signed_power_first && i < signed_power_first + 4; }

// The interval statistics of a parameter back in its own unit.
float from_statistic(int i, float v) { return signed_parameter(i) ? v : root(v); }

// A signed power can stay negative for a whole interval; a maximum starting at 0 would then report
// 0 instead of, say, -5. Squares are never below 0, so 0 serves for the rest.
float maximum_start(int i) { return signed_parameter(i) ? no_maximum : 0.0f; }

// HARM parameters that are ratios to a fundamental: quantity (index / 4)
// and whether it is a current's.
struct ratio_quantity {
    int quantity;
    bool current;
};
constexpr ratio_quantity ratio_quantities[] = {
    {0, false}, {1, true}, {2, false}, {3, true}, {10, false}, {11, true}, {14, true},
};

// The channel of a ratio parameter, or -1 for any other parameter.
int ratio_channel(int index) {
    if (index < 0 || index >= 76) return -1;
    // Index 57 is quantity 14 (57 / 4), a current's, with phase 57 % 4 = 1, which gives channel 2
    // * 1 + 1 = 3.
    for (const ratio_quantity& r : ratio_quantities)
        if (index / 4 == r.quantity) return 2 * (index % 4) + (r.current ? 1 : 0);
    return -1;
}

// Ends a conversion that met an entry without a line to read.
void abandon_conversion() { hs.request_conversion = 0; }

// Copies the record into a zeroed generic record, so the bytes past its own length reach the
// database as 0. The record must not be larger than out.bytes.
void write_record(const void* record, std::size_t bytes) {
    db_generic_type out{};
    std::memcpy(out.bytes, record, bytes);
    db_write_record(&out);
}

uint8_t classify(hyst_limit_type& limit, uint16_t configured, float value) {
    // The value is stored even for an unconfigured limit, because close_harmonic_interval fills
    // its record from limits[i].value for every parameter.
    limit.value = value;
    if (!configured) return 0;
    return static_cast<uint8_t>(classify_limit_crossing(&limit) & 0xFF);
}

}  // namespace

void clear_harmonic_accumulators() {
    // The wipe also drops the limits and their configured flags, so limits have to be set again
    // after this call. Values whose starting point is not 0 are filled in below.
    std::memset(&hs, 0, sizeof hs);
    for (int b = 0; b < 2; ++b) {
        reset_aggregate(hs.aggregate[b]);
        for (float& m : hs.values[b].min) m = no_minimum;
        for (int i = 0; i < harm_param_count; ++i) hs.values[b].max[i] = maximum_start(i);
    }
    hs.interval_seconds = setup_block.journal_intervals[HARM];
    hs.harmonic_enable = 1;
}

void latch_harmonic_start(const timestamp_type* stamp) {
    std::memcpy(&hs.window_start, stamp, sizeof hs.window_start);
    // The previous window has not been serviced yet: the notice is printed and the new stamp has
    // replaced the old one, so two starts lead to one service.
    if (hs.window_pending) console_printf(" H_S ");
    hs.window_pending = 1;
}

void fetch_harmonic_block() {
    dsp_read_chunked(&hs.copy, kDspHarmonicWord, 0, sizeof hs.copy);
    hs.screen_state |= screen_fetched;
}

void unpack_harmonic_block() {
    const uint16_t e = hs.accumulation_bank;
    harmonic_spectrum_accumulator& acc = hs.accumulator[e];
    ++acc.window_count;
    for (int c = 0; c < 8; ++c) {
        // Odd channels are currents; with currents off their sums stay 0 and the later loops skip
        // them in the same way.
        if ((c & 1) && !currents_on()) continue;
        const float* lp = hs.copy.channel[c].line_power;
        for (int j = 0; j < 50; ++j) {
            // Each pair of neighbouring line powers goes to two sums: for j = 1, entry 2 (the
            // fundamental) to first_sum and entry 3 to second_sum.
            acc.first_sum[c][j] += lp[2 * j];
            acc.second_sum[c][j] += lp[2 * j + 1];
        }
    }
    float* sq = hs.sum_sq[e];
    bool no_fundamental[8];
    for (int c = 0; c < 8; ++c) {
        // Tested and counted window by window, since a single missing fundamental is enough to
        // mark the channel for the whole 3-second value.
        no_fundamental[c] = fundamental_below_floor(static_cast<uint16_t>(c), hs.copy.channel[c].line_power[2]);
        if (no_fundamental[c]) ++hs.windows_without_fundamental[e][c];
    }
    // A ratio to a fundamental that is not there counts as 0.
    auto ratio = [&](int index, float x) { return ratio_channel(index) >= 0 && no_fundamental[ratio_channel(index)] ? 0.0f : x; };
    static const int volts_entries[7] = {summary_thd, summary_tid, summary_harmonic_rss, summary_interharmonic_rss,
                                         summary_crest, summary_tif_fundamental, summary_tif_total};
    static const int amps_entries[12] = {summary_thd,          summary_tid,           summary_harmonic_rss,
                                         summary_interharmonic_rss, summary_crest,  summary_tif_fundamental,
                                         summary_tif_total,    summary_tif_product,   summary_unsigned_power,
                                         summary_signed_power, summary_derating,      summary_k_factor};
    // The index tables run parallel to the entry tables above: i = 3 with p = 2 puts the
    // interharmonic RSS of channel 4 into parameter 24 + 2 = 26. Reordering one table without the
    // other would store values under the wrong parameter.
    static const int volts_index[7] = {0, 8, 16, 24, 32, 40, 48};
    static const int amps_index[12] = {4, 12, 20, 28, 36, 44, 52, 56, 60, 64, 68, 72};
    for (int p = 0; p < 4; ++p) {
        const float* v = hs.copy.summary[2 * p].entry;
        const float* a = hs.copy.summary[2 * p + 1].entry;
        for (int i = 0; i < 7; ++i) {
            const float x = ratio(volts_index[i] + p, v[volts_entries[i]]);
            sq[volts_index[i] + p] += x * x;
        }
        for (int i = 0; i < 12; ++i) {
            const float x = ratio(amps_index[i] + p, a[amps_entries[i]]);
            // The base index is enough for the test, since the four signed powers are 64 to 67 and
            // p only adds 0 to 3.
            sq[amps_index[i] + p] += signed_parameter(amps_index[i]) ? x : x * x;
        }
    }
    // Block rows of the seven voltages: VA VB VC VD, then VAB VBC VCA.
    static const int voltage_rows[7] = {0, 1, 2, 3, 8, 9, 10};
    for (int k = 0; k < 7; ++k) {
        const window_record& w = hs.copy.window[voltage_rows[k]];
        // Parameters 76 to 82 are these RMS values, 83 to 89 the under deviations and 90 to 96 the
        // over deviations, each in the order of voltage_rows.
        sq[76 + k] += w.rms * w.rms;
        // The deviations keep the worst window of the 3-second block.
        const float under = w.under_percent * w.under_percent;
        const float over = w.over_percent * w.over_percent;
        if (under > sq[83 + k]) sq[83 + k] = under;
        if (over > sq[90 + k]) sq[90 + k] = over;
    }
    if (monitoring() && setup_block.relative_limits_on) {
        const float reference[6] = {hs.copy.window[0].rms, hs.copy.window[1].rms, hs.copy.window[2].rms,
                                    hs.copy.window[8].rms, hs.copy.window[9].rms, hs.copy.window[10].rms};
        measure_links.update_trigger_reference(reference);
    }
}

void convert_harmonic_list() {
    // Outside monitoring the list is converted only on request, and one request gives one
    // conversion: the flag is cleared on every way out below.
    if (!monitoring() && !hs.request_conversion) return;
    user_freq_bins_type record;
    std::memset(&record, 0, sizeof record);
    // The stored setting itself is cut to 64, the length of the arrays in user_list_accumulator
    // and of the user limits.
    if (setup_block.harmonic_list_count > user_list_max) setup_block.harmonic_list_count = user_list_max;
    const uint16_t count = static_cast<uint16_t>(setup_block.harmonic_list_count);
    const uint16_t b = hs.interval_bank;
    // A reader that finds ready at 0 sees a list that is in progress or was abandoned halfway.
    user_list_view.ready = 0;
    user_list_view.entry_count = count;
    ++hs.user[b].window_count;
    bool crossed = false;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t parameter = setup_block.harmonic_list[i].parameter;
        const uint16_t frequency = setup_block.harmonic_list[i].frequency;
        const uint8_t code = static_cast<uint8_t>(parameter & 0xFF);
        user_list_view.frequency[i] = frequency;
        user_list_view.code[i] = code;
        const uint16_t c = measure_links.trigger_param_channel(parameter);
        // Also catches the 255 of a parameter without a channel, before c indexes the block. The
        // remaining entries stay unconverted, ready stays 0 and no record is written.
        if (c >= 8) {
            abandon_conversion();
            return;
        }
        const harmonic_channel_block_type& block = hs.copy.channel[c];
        float v;
        if (frequency == 0) {
            v = root(block.line_power[0]);
        } else {
            const uint32_t k = spectrum_line_bin(frequency);
            if (k >= harmonic_bins) {
                abandon_conversion();
                return;
            }
            v = magnitude_f(block.re[k], block.im[k]) * block.bin_scale;
        }
        user_list_accumulator& u = hs.user[b];
        // Plain magnitudes are summed here, not squares, so the interval average of the list is an
        // arithmetic mean.
        u.sum[i] += v;
        if (v > u.maximum[i]) u.maximum[i] = v;
        user_list_view.value[i] = v;
        if (monitoring()) {
            const uint8_t transition = classify(hs.user_limits[i], hs.user_limit_configured[i], v);
            record.parameter[i] = code;
            record.values[i] = v;
            record.transitions[i] = transition;
            record.frequency[i] = frequency;
            if (transition) crossed = true;
        }
    }
    user_list_view.ready = 1;
    record.header.record_type = DB_USER_FREQ;
    record.header.time = hs.window_start;
    record.value_kind = VALUE_EXC;
    record.bins_used = count;
    if (crossed) write_record(&record, sizeof record);
    hs.request_conversion = 0;
}

uint16_t service_harmonic_block() {
    if (!hs.window_pending) return 0;
    // The copy has to come first, as unpacking and the list both read hs.copy. Unpacking in turn
    // must reach the accumulators before block_ready lets service_harmonic_10cycle fold them.
    fetch_harmonic_block();
    unpack_harmonic_block();
    if (monitoring() && setup_block.monitoring_mode == 5) check_signalling_voltage();
    if (setup_block.metering_mode != 1) convert_harmonic_list();
    hs.event_word = 0;
    hs.window_pending = 0;
    hs.block_ready = 1;
    return 1;
}

// g is the reciprocal of the window count in bank e. The newest values are stored in their own
// unit, but sum, max and min stay squared: 3-second values 3 and 4 average to root((9 + 16) / 2) =
// 3.54.
void close_harmonic_interval(uint16_t e, uint16_t b, float g) {
    harmonic_values_type& values = hs.values[b];
    for (int i = 0; i < harm_param_count; ++i) {
        // The deviations are the worst window's, not a mean over the windows.
        const float v = i >= 83 ? hs.sum_sq[e][i] : g * hs.sum_sq[e][i];
        values.value[i] = from_statistic(i, v);
        values.sum[i] += v;
        if (v > values.max[i]) values.max[i] = v;
        if (v < values.min[i]) values.min[i] = v;
    }
    ++hs.block_count[b];
    std::memset(hs.sum_sq[e], 0, sizeof hs.sum_sq[e]);
    for (int c = 0; c < 8; ++c) hs.no_fundamental[b][c] = hs.windows_without_fundamental[e][c] > 0 ? 1 : 0;
    std::memset(hs.windows_without_fundamental[e], 0, sizeof hs.windows_without_fundamental[e]);
    if (!monitoring()) return;
    journal_data_type record;
    std::memset(&record, 0, sizeof record);
    record.header.record_type = DB_JOURNAL;
    record.header.time = hs.window_start;
    record.journal_kind = HARM;
    record.value_kind = VALUE_EXC;
    bool crossed = false;
    for (int i = 0; i < harm_param_count; ++i) {
        const uint8_t transition = classify(hs.limits[i], hs.limit_configured[i], values.value[i]);
        record.transitions[i] = transition;
        record.values[i] = hs.limits[i].value;
        if (transition) crossed = true;
    }
    if (crossed) write_record(&record, sizeof record);
}

uint16_t service_harmonic_10cycle() {
    if (!hs.block_ready) return 0;
    hs.block_ready = 0;
    // Together with screen_fetched this releases wait_harmonic_block, so the screen gets no window
    // before it has been through this service.
    hs.screen_state |= screen_folded;
    const uint32_t second = hs.window_start.seconds;
    if (second % 3 == 0) {
        const uint16_t e = hs.accumulation_bank;
        // Swapping before the fold sends new windows to the other bank while bank e is averaged
        // and cleared.
        hs.accumulation_bank ^= 1;
        const uint16_t b = hs.interval_bank;
        harmonic_spectrum_accumulator& acc = hs.accumulator[e];
        harmonic_spectrum_aggregate& agg = hs.aggregate[b];
        ++agg.count;
        // The windows are counted, not assumed to be a fixed number; a count of 0 gives g = 0
        // instead of a division by 0.
        const float g = acc.window_count ? 1.0f / static_cast<float>(acc.window_count) : 0.0f;
        for (int c = 0; c < 8; ++c) {
            if ((c & 1) && !currents_on()) continue;
            for (int j = 0; j < 50; ++j) {
                const float v[2] = {g * acc.first_sum[c][j], g * acc.second_sum[c][j]};
                for (int k = 0; k < 2; ++k) {
                    harmonic_statistic& s = agg.pair[c][k][j];
                    s.sum += v[k];
                    if (v[k] > s.maximum) s.maximum = v[k];
                    if (v[k] < s.minimum) s.minimum = v[k];
                }
            }
        }
        std::memset(&acc, 0, sizeof acc);
        close_harmonic_interval(e, b, g);
    }
    // interval_seconds is tested first because it is the divisor. With 600, second 1200 closes an
    // interval, and the 3-second fold above has already gone into the bank that ends here.
    if (hs.interval_seconds == 0 || !monitoring() || second % hs.interval_seconds != 0) return 0;
    hs.interval_bank ^= 1;
    // close_background_harmonics has not yet recorded the earlier interval, whose bank is about to
    // be filled again.
    if (hs.interval_pending) console_printf(" H_10_ovrun ");
    hs.interval_pending = 1;
    hs.interval_stamp = hs.window_start;
    hs.interval_stamp.microseconds = 0;
    // Only the spectrum aggregate is reset here; the list and parameter statistics of a bank are
    // reset as close_background_harmonics records them.
    reset_aggregate(hs.aggregate[hs.interval_bank]);
    console_printf(" H_10 ");
    return 1;
}

void close_background_harmonics() {
    if (!hs.interval_pending) return;
    const uint16_t circuit = setup_block.circuit_type;
    const int channels = circuit == 0 ? 2 : (circuit == 1 || circuit == 4) ? 4 : 6;
    console_printf(" bgH_Time ");
    const uint16_t r = hs.interval_bank ^ 1;
    harmonic_spectrum_aggregate& agg = hs.aggregate[r];
    const uint16_t d = agg.count;
    agg.count = 0;
    // The first interval after a clear may have begun at any second but ends on a multiple of the
    // interval, so it can be short; its bank is reset without writing records.
    const bool record_it = hs.first_interval_done != 0;

    // An interval that received no 3-second value records zeros, not the
    // quotients and sentinels of an empty statistic.
    for (int c = 0; c < channels; ++c) {
        if ((c & 1) && !currents_on()) continue;
        harmonics_200msec_type record;
        std::memset(&record, 0, sizeof record);
        record.header.record_type = DB_HARM_200;
        record.header.time = hs.interval_stamp;
        record.input_channel = channel_order(circuit, static_cast<uint16_t>(c));
        const uint16_t kinds[3] = {VALUE_AVG, VALUE_MAX, VALUE_MIN};
        for (uint16_t kind : kinds) {
            record.value_kind = kind;
            for (int j = 0; j < 50; ++j) {
                float v[2] = {0.0f, 0.0f};
                for (int k = 0; k < 2; ++k) {
                    const harmonic_statistic& s = agg.pair[c][k][j];
                    if (d == 0) continue;
                    // Maximum and minimum were tracked on squares; the root keeps their order, so
                    // it can wait until here.
                    v[k] = kind == VALUE_AVG ? root(s.sum / d) : kind == VALUE_MAX ? root(s.maximum) : root(s.minimum);
                }
                record.harmonics[j] = v[0];
                record.interharmonic_groups[j] = v[1];
            }
            if (!record_it) continue;
            if (kind == VALUE_AVG) measure_links.qos_check_harmonics(&record, static_cast<uint16_t>(c));
            write_record(&record, sizeof record);
        }
    }

    user_list_accumulator& u = hs.user[r];
    const uint16_t w = u.window_count;
    u.window_count = 0;
    {
        user_freq_bins_type record;
        std::memset(&record, 0, sizeof record);
        record.header.record_type = DB_USER_FREQ;
        record.header.time = hs.interval_stamp;
        const uint32_t listed = setup_block.harmonic_list_count;
        record.bins_used = static_cast<uint16_t>(listed > user_list_max ? user_list_max : listed);
        for (int i = 0; i < user_list_max; ++i) {
            record.parameter[i] = static_cast<uint8_t>(setup_block.harmonic_list[i].parameter & 0xFF);
            record.frequency[i] = setup_block.harmonic_list[i].frequency;
        }
        record.value_kind = VALUE_AVG;
        for (int i = 0; i < user_list_max; ++i) record.values[i] = w ? u.sum[i] / w : 0.0f;
        if (record_it) write_record(&record, sizeof record);
        record.value_kind = VALUE_MAX;
        for (int i = 0; i < user_list_max; ++i) record.values[i] = u.maximum[i];
        if (record_it) write_record(&record, sizeof record);
        std::memset(u.sum, 0, sizeof u.sum);
        std::memset(u.maximum, 0, sizeof u.maximum);
    }

    harmonic_values_type& values = hs.values[r];
    journal_data_type record;
    std::memset(&record, 0, sizeof record);
    record.header.record_type = DB_JOURNAL;
    record.header.time = hs.interval_stamp;
    record.journal_kind = HARM;
    const uint16_t blocks = hs.block_count[r];
    record.value_kind = VALUE_MAX;
    for (int i = 0; i < harm_param_count; ++i) {
        record.values[i] = blocks ? from_statistic(i, values.max[i]) : 0.0f;
        // Each statistic is reset as soon as it is read, so the bank is ready when interval_bank
        // returns to it.
        values.max[i] = maximum_start(i);
    }
    if (record_it) write_record(&record, sizeof record);
    record.value_kind = VALUE_MIN;
    for (int i = 0; i < harm_param_count; ++i) {
        record.values[i] = blocks ? from_statistic(i, values.min[i]) : 0.0f;
        values.min[i] = no_minimum;
    }
    if (record_it) write_record(&record, sizeof record);
    record.value_kind = VALUE_AVG;
    for (int i = 0; i < harm_param_count; ++i) {
        record.values[i] = blocks ? from_statistic(i, values.sum[i] / blocks) : 0.0f;
        values.sum[i] = 0.0f;
    }
    hs.block_count[r] = 0;
    if (record_it) {
        measure_links.qos_check_distortion(&record);
        write_record(&record, sizeof record);
    }
    hs.first_interval_done = 1;
    hs.interval_pending = 0;
}

void publish_harmonic_values() {
    std::memcpy(&metered_values.values[metered_harm], hs.values[hs.interval_bank].value,
                sizeof hs.values[0].value);
}

void set_harmonic_request_flag() { hs.request_conversion = 1; }

key_code wait_harmonic_block(const harmonic_handover_type** out) {
    for (;;) {
        const key_code key = wait_key();
        if (key) return key;
        if (hs.screen_state == (screen_fetched | screen_folded)) {
            *out = &hs.copy;
            // Both bits must be set again, by a new fetch and a new service, before the next
            // window is handed out.
            hs.screen_state = 0;
            return 0;
        }
    }
}

void set_harmonic_limit(const float* definition, uint16_t index) {
    if (index >= harm_param_count) return;
    load_limit_definition(&hs.limits[index], definition);
    hs.limit_configured[index] = 1;
}

void set_user_harmonic_limit(const float* definition, uint16_t index) {
    if (index >= user_list_max) return;
    load_limit_definition(&hs.user_limits[index], definition);
    hs.user_limit_configured[index] = 1;
}

void set_harmonic_enable(uint16_t word) { hs.harmonic_enable = word; }

void set_harmonic_event_word(uint16_t word) { hs.event_word = word; }

bool fundamental_below_floor(uint16_t channel, float fundamental_mean_square) {
    if (channel >= 8) return false;
    const float scale = std::fabs(setup_block.lf_channel_scale[channel]);
    // Full scale is 32767 counts at the peak; its RMS, and 0.1 % of that.
    const float floor = 0.001f * 32767.0f * scale / 1.4142135f;
    // With a scale of 1 the floor is about 23.17, so mean squares under about 537 count as
    // missing. A scale of 0 gives a floor of 0, which no mean square is below. The negated
    // comparison makes a NaN count as missing too.
    return !(fundamental_mean_square >= floor * floor);
}

uint16_t harmonic_ratio_unavailable(uint16_t index) {
    // A parameter that is no ratio gives -1 and is reported as available.
    const int c = ratio_channel(index);
    return c >= 0 && hs.no_fundamental[hs.interval_bank][c] ? 1 : 0;
}
