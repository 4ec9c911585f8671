/*
 * Carries out the metering processor's work one half cycle at a time: dsp_half_cycle takes the
 * samples of eight channels, turns them into sums, calibrated rows and power products, and writes
 * the finished block into the ring. dsp_init has to run first, since it fetches the setup and
 * fixes the block length the loops use. The stages hand their results on through dsp_state and
 * lane_sums, so their order matters. Even half cycles then serve the countdowns, host commands and
 * window control; odd ones, once started, post the status record, offer fast captures and feed the
 * frequency tracking.
 */
#include "measure/dsp_program.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "measure/clones.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_window.h"
#include "measure/flicker.h"
#include "measure/freq_track.h"
#include "measure/transpose.h"
#include "sim/board.h"

dsp_processor_state dsp_state;

namespace {

constexpr uint16_t data_ready_word = kDspDataReadyWord;
constexpr uint16_t fast_status_word = kDspFastStatusWord;
constexpr uint16_t handshake_space0_word = dsp_setup_space0_word + setup_handshake;

// Result row of each processor channel: channel 2 lands in row 1 and channel 3 in row 5.
// dsp_calibrate_channels stores through this table, so no two channels may share a row.
const uint8_t channel_rows_wye[8] = {0, 4, 1, 5, 2, 6, 3, 7};
// For circuit type 2, channels 0, 2 and 4 go to rows 8 to 10, which leaves rows 0 to 2 free for
// the values derived from the channel pairs.
const uint8_t channel_rows_delta[8] = {8, 4, 9, 5, 10, 6, 3, 7};

// The thirteen channel pairs of the power products (processor channels).
const uint8_t product_pairs[13][2] = {
    {0, 1}, {2, 3}, {4, 5}, {6, 7}, {2, 1}, {4, 3}, {0, 5},
    {1, 3}, {3, 5}, {5, 1}, {1, 7}, {3, 7}, {5, 7},
};
// Line-to-line pairs (A,B), (B,C), (C,A) of voltage channels.
const uint8_t line_pairs[3][2] = {{0, 2}, {2, 4}, {4, 0}};

// One cycle in 256 steps plus a further quarter: entry 0 is 32767, entry 64 is 0 and entry 128 is
// -32767. Reading from 64 onwards gives the negative sine, so one table serves both components.
struct cosine_table_type {
    int16_t entry[320];
    cosine_table_type() {
        for (int i = 0; i < 320; ++i)
            entry[i] = static_cast<int16_t>(std::lround(32767.0 * std::cos(2.0 * M_PI * i / 256.0)));
    }
};
const cosine_table_type cosine_table;

bool mode_400() { return dsp_state.setup.words[setup_metering_mode] == 1; }

// Value 0 of a channel's curve is its scale, 1 to 5 are the thresholds and 6 to 10 the factors
// belonging to them, as dsp_linearise_gain reads them.
float curve_float(int channel, int k) {
    return dsp_setup_float(dsp_state.setup, dsp_curve_word(channel, k));
}

// The channels lie one after another without gaps, so the stride follows the mode: channel 2
// starts at sample 256 with 128 samples per half cycle, and at sample 64 with 32.
const int16_t* channel_samples(int channel) {
    return &dsp_state.block.samples[channel * dsp_state.samples_per_half];
}

// The cosine table as floats: a product of two 16-bit values has at most 31
// bits, so rounding the exact integer product to a float and multiplying
// the two values as floats round the same real number once: the same bits.
struct cosine_float_table_type {
    float entry[320];
    cosine_float_table_type() {
        for (int i = 0; i < 320; ++i) entry[i] = static_cast<float>(cosine_table.entry[i]);
    }
};
// Built from cosine_table, so it must stay below it: objects in one source file are constructed in
// the order of their definitions.
const cosine_float_table_type cosine_float_table;

// The half cycle's sums of all eight channels in one pass, one channel to a
// lane: each lane adds its terms in sample order as the one-sum loops do.
// The integer sums are exact, and so are their floats for up to 512 samples
// (below 2^24), as the float running sums then are. The 16 dot products
// (the 13 power pairs and the 3 line-to-line pairs) run the same way, one
// pair to a lane.
// The eight-lane values never cross a call between functions built for
// different processors (the helpers below are always inlined, at every
// optimisation level), so how such calls pass them does not concern them.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float lanes8f __attribute__((vector_size(32)));
typedef int32_t lanes8i __attribute__((vector_size(32)));
typedef uint32_t lanes8u __attribute__((vector_size(32)));
typedef int64_t lanes8l __attribute__((vector_size(64)));
inline __attribute__((always_inline)) lanes8u reinterpret_cast_lanes(const lanes8i& v) { return reinterpret_cast<const lanes8u&>(v); }
inline __attribute__((always_inline)) lanes8i reinterpret_cast_lanes(const lanes8u& v) { return reinterpret_cast<const lanes8i&>(v); }

struct half_cycle_lane_sums {
    int32_t sum[8];
    int32_t peak[8];
    float sum_squares[8];
    float sine[8];
    float cosine[8];
    float change_energy[8];
    float power_dot[13];
    float line_dot[3];
};
// Overwritten by each call of sums_across_channels. half_sums unpacks most of it at once, but
// dsp_compute_powers reads power_dot later in the same half cycle, so nothing may run the sums
// again in between.
half_cycle_lane_sums lane_sums;

inline __attribute__((always_inline)) lanes8f lanes_of(float x) { return lanes8f{x, x, x, x, x, x, x, x}; }

PQ_CLONES void sums_across_channels(
    const int16_t* samples, const int16_t (*reference)[hc_max_samples], int n, int sine_start, int cosine_start,
    int step) {
    lanes8i sum = {};
    lanes8i peak = {};
    lanes8f sq = {};
    lanes8f sine = {};
    lanes8f cosine = {};
    lanes8f energy = {};
    lanes8f dot_a = {};
    lanes8f dot_b = {};
    // Sample j of the eight channels side by side, laid out before the sums
    // so that each row loads as one.
    typedef int16_t lanes8s __attribute__((vector_size(16)));
    int16_t across[hc_max_samples][8];
    int16_t reference_across[hc_max_samples][8];
    for (int j = 0; j + 8 <= n; j += 8) {
        transpose_8x8(samples + j, n, &across[j][0]);
        transpose_8x8(&reference[0][j], hc_max_samples, &reference_across[j][0]);
    }
    // Takes the samples left over when n is not a multiple of 8. With 32 or 128 samples the blocks
    // of eight cover everything and this loop does not run.
    for (int j = n - n % 8; j < n; ++j)
        for (int k = 0; k < 8; ++k) {
            across[j][k] = samples[k * n + j];
            reference_across[j][k] = reference[k][j];
        }
    for (int j = 0; j < n; ++j) {
        lanes8s raw;
        std::memcpy(&raw, across[j], sizeof raw);
        const lanes8i v = __builtin_convertvector(raw, lanes8i);
        std::memcpy(&raw, reference_across[j], sizeof raw);
        const lanes8i r = __builtin_convertvector(raw, lanes8i);
        const lanes8f f = __builtin_convertvector(v, lanes8f);
        sum += v;
        // The shift gives -1 for a negative sample and 0 otherwise, so the next line forms the
        // magnitude without a branch: -5 becomes 4 after the exclusive or, then 5. The samples are
        // already 32 bits wide, so -32768 gives 32768.
        const lanes8i sign = v >> 31;
        const lanes8i a = (v ^ sign) - sign;
        peak = a > peak ? a : peak;
        sq += f * f;
        sine += f * lanes_of(cosine_float_table.entry[(sine_start + j * step) % 256]);
        cosine += f * lanes_of(cosine_float_table.entry[(cosine_start + j * step) % 256]);
        // The square of the difference is held in 64 bits: a polarity flip
        // above about 70 % of full scale squares past 2^31, where a 32-bit
        // square turned negative and the change value into a NaN.
        const lanes8l d = __builtin_convertvector(r - v, lanes8l);
        energy += __builtin_convertvector(d * d, lanes8f);
        // Power pairs 0-7, then 8-12 and the line pairs (A,B), (B,C), (C,A).
        dot_a += __builtin_shufflevector(f, f, 0, 2, 4, 6, 2, 4, 0, 1) *
                 __builtin_shufflevector(f, f, 1, 3, 5, 7, 1, 3, 5, 3);
        dot_b += __builtin_shufflevector(f, f, 3, 5, 1, 3, 5, 0, 2, 4) *
                 __builtin_shufflevector(f, f, 5, 1, 7, 7, 7, 2, 4, 0);
    }
    for (int k = 0; k < 8; ++k) {
        lane_sums.sum[k] = sum[k];
        lane_sums.peak[k] = peak[k];
        lane_sums.sum_squares[k] = sq[k];
        lane_sums.sine[k] = sine[k];
        lane_sums.cosine[k] = cosine[k];
        lane_sums.change_energy[k] = energy[k];
        lane_sums.power_dot[k] = dot_a[k];
    }
    // The lane order of the two shuffles above must match product_pairs, because
    // dsp_compute_powers looks up the factors for product i in that table. Reordering one means
    // reordering the other.
    for (int k = 0; k < 5; ++k) lane_sums.power_dot[8 + k] = dot_b[k];
    for (int k = 0; k < 3; ++k) lane_sums.line_dot[k] = dot_b[5 + k];
}

// Fetches the reference block from the ring, forms all sums in one pass, then unpacks them into
// current_half. Nothing is divided by the sample count here; cycle_sums does that once the halves
// are joined.
void half_sums(int h) {
    const int n = dsp_state.samples_per_half;
    const bool m400 = mode_400();
    // Reference block: the same half of the previous cycle (the previous
    // block at 400 Hz, where each block is a whole cycle).
    const uint16_t ref_count = static_cast<uint16_t>(dsp_state.count - (m400 ? 1 : 2));
    const hc_ring_place_type ref = hc_ring_place(ref_count, m400 ? 1 : 0);
    // The second half cycle goes on at table step 128, where the first one stopped, so the two
    // partial sums can simply be added. In metering mode 1 the step of 8 takes 32 samples through
    // the whole 256-step cycle.
    const int sine_start = m400 ? 64 : 64 + 128 * h;
    const int cosine_start = m400 ? 0 : 128 * h;
    const int step = m400 ? 8 : 1;

    int16_t reference[dsp_channel_count][hc_max_samples];
    for (int k = 0; k < dsp_channel_count; ++k)
        dsp_read_words(reference[k], static_cast<uint32_t>(ref.word + hc_samples_word + n * k), ref.space,
                       static_cast<uint32_t>(n * 2));
    sums_across_channels(dsp_state.block.samples, reference, n, sine_start, cosine_start, step);
    for (int k = 0; k < dsp_channel_count; ++k) {
        half_sums_type& s = dsp_state.current_half[k];
        s.sum = static_cast<float>(lane_sums.sum[k]);
        s.sum_squares = lane_sums.sum_squares[k];
        s.peak = static_cast<float>(static_cast<uint16_t>(lane_sums.peak[k]));
        // The table read from entry 64 is the negative sine, hence the minus sign. The 2 and the
        // 1/32768 scale the sum so that, after the division by the sample count in cycle_sums, it
        // is the amplitude of the component.
        s.sine_sum = -(2.0f * lane_sums.sine[k]) * (1.0f / 32768.0f);
        s.cosine_sum = (2.0f * lane_sums.cosine[k]) * (1.0f / 32768.0f);
        s.change_energy = lane_sums.change_energy[k];
        const uint16_t limit = dsp_state.setup.words[setup_waveshape + 2 * k];
        const uint16_t run = dsp_state.setup.words[setup_waveshape + 2 * k + 1];
        // A result of n - 1 or n leaves the flag clear; anything smaller sets it.
        s.flags = deviation_run_scan(channel_samples(k), reference[k], n, run, limit) < n - 1 ? 1u : 0u;
    }
    // Rows 8 to 10 carry the line-to-line dot products in the sum_squares field, so cycle_sums
    // averages them in the same loop as the channels. They can be negative, unlike a real sum of
    // squares.
    for (int p = 0; p < 3; ++p) {
        half_sums_type& s = dsp_state.current_half[8 + p];
        std::memset(&s, 0, sizeof s);
        s.sum_squares = lane_sums.line_dot[p];
    }
}

// Joins the half cycle just measured with the one before it, so a full-cycle value is renewed
// every half cycle. The factor is one over the samples in a cycle: 1/256 for two halves of 128, or
// 1/32 in metering mode 1, where one block already is a cycle.
void cycle_sums() {
    if (mode_400()) {
        const float f = 1.0f / 32.0f;
        for (int r = 0; r < hc_row_count; ++r) {
            const half_sums_type& c = dsp_state.current_half[r];
            half_sums_type& y = dsp_state.cycle[r];
            y.sum = c.sum * f;
            y.sum_squares = c.sum_squares * f;
            y.sine_sum = c.sine_sum * f;
            y.cosine_sum = c.cosine_sum * f;
            y.change_energy = c.change_energy * f;
            y.peak = c.peak;
            y.flags = c.flags;
        }
        return;
    }
    const float f = 1.0f / 256.0f;
    for (int r = 0; r < hc_row_count; ++r) {
        const half_sums_type& c = dsp_state.current_half[r];
        const half_sums_type& p = dsp_state.previous_half[r];
        half_sums_type& y = dsp_state.cycle[r];
        y.sum = (p.sum + c.sum) * f;
        y.sum_squares = (p.sum_squares + c.sum_squares) * f;
        y.sine_sum = (p.sine_sum + c.sine_sum) * f;
        y.cosine_sum = (p.cosine_sum + c.cosine_sum) * f;
        y.change_energy = (p.change_energy + c.change_energy) * f;
        y.peak = p.peak > c.peak ? p.peak : c.peak;
        y.flags = p.flags | c.flags;
        // Saved only after the row has been used, since the sums above still need the older half.
        dsp_state.previous_half[r] = c;
    }
}

// A row that carries only its mean square and RMS.
void set_derived_row(hc_channel_row_type& row, float mean_square) {
    std::memset(&row, 0, sizeof row);
    row.field[row_mean_square] = mean_square;
    row.field[row_rms] = std::sqrt(mean_square);
}

// Scales the cycle values of each channel first, because the derived rows further down need the
// total_gain of both channels of a pair. It also leaves lin_factor for dsp_compute_powers.
void dsp_calibrate_channels() {
    const uint16_t circuit = dsp_state.setup.words[setup_circuit_type];
    const uint8_t* rows = circuit == 2 ? channel_rows_delta : channel_rows_wye;
    hc_channel_row_type* out = dsp_state.block.results.rows;

    for (int k = 0; k < dsp_channel_count; ++k) {
        const half_sums_type& c = dsp_state.cycle[k];
        const float s = curve_float(k, 0);
        // The linearising factor is looked up by the uncalibrated RMS, so the curve thresholds are
        // in raw sample units. Mean and peak below take only the plain scale; the RMS and the
        // components take scale times factor.
        const float x = std::sqrt(c.sum_squares);
        const float factor = dsp_linearise_gain(k, x);
        const float g = factor * s;
        dsp_state.lin_factor[k] = factor;
        dsp_state.total_gain[k] = g;
        hc_channel_row_type& row = out[rows[k]];
        row.field[row_mean] = s * c.sum;
        row.field[row_mean_square] = g * g * c.sum_squares;
        row.field[row_rms] = g * x;
        row.field[row_sine] = g * c.sine_sum;
        row.field[row_cosine] = g * c.cosine_sum;
        row.field[row_peak] = s * c.peak;
        // The cosine part is the first argument, so a pure sine starting with the half-cycle pair
        // has phase 0 and a pure cosine 90. The factor turns radians into degrees.
        row.field[row_phase] = std::atan2(row.field[row_cosine], row.field[row_sine]) * 57.29578f;
        row.field[row_wave_change] = std::sqrt(g * g * c.change_energy);
        set_hc_row_flags(row, c.flags);
    }

    // Replaces the RMS of one voltage row by that of the sum of two others. The mean square of
    // g0*x + ga*y is g0²·xx + ga²·yy + 2·g0·ga·xy, and record is the row where half_sums put the
    // xy product. It has to follow the channel loop, which fills the same row from its own
    // channel.
    if (circuit == 6 || circuit == 7) {
        const int a = circuit == 6 ? 4 : 2;
        const int record = circuit == 6 ? 10 : 8;
        const float g0 = dsp_state.total_gain[0];
        const float ga = dsp_state.total_gain[a];
        const float coefficients[3] = {g0 * g0, ga * ga, 2.0f * g0 * ga};
        const float ms = combine_mean_squares(dsp_state.cycle[0].sum_squares, dsp_state.cycle[a].sum_squares,
                                              dsp_state.cycle[record].sum_squares, coefficients);
        hc_channel_row_type& row = out[circuit == 6 ? 1 : 2];
        row.field[row_mean_square] = ms;
        row.field[row_rms] = std::sqrt(ms);
        row.field[row_wave_change] = 0.0f;
        set_hc_row_flags(row, 0);
    }

    dsp_pair_coefficients();
    for (int p = 0; p < 3; ++p) {
        const float ms = combine_mean_squares(dsp_state.cycle[line_pairs[p][0]].sum_squares,
                                              dsp_state.cycle[line_pairs[p][1]].sum_squares,
                                              dsp_state.cycle[8 + p].sum_squares, dsp_state.pair_coefficients[p]);
        // Only the mean square and RMS are measured for these rows; the other
        // fields are cleared so nothing of an earlier circuit type survives.
        set_derived_row(out[circuit == 2 ? p : 8 + p], ms);
    }
}

// The products are plain sums over the half cycle and carry only the linearising factors, not the
// channel scales; those travel in the block header as gains. dsp_calibrate_channels must have set
// lin_factor for this half cycle first.
void dsp_compute_powers() {
    const int n = dsp_state.samples_per_half;
    float* products = dsp_state.block.results.products;
    // The dot products were formed with the half cycle's sums, on the same samples.
    for (int i = 0; i < 13; ++i) {
        const int a = product_pairs[i][0];
        const int b = product_pairs[i][1];
        products[i] = lane_sums.power_dot[i] * dsp_state.lin_factor[a] * dsp_state.lin_factor[b];
    }
    if (mode_400()) return;
    const uint16_t circuit = dsp_state.setup.words[setup_circuit_type];
    // With one voltage taken as minus the sum of two others, its product with a current splits
    // into two terms. One is already among the thirteen pairs, for example (4, 3) for type 6; the
    // other, with its minus sign, goes into products[13].
    if (circuit == 6) {
        products[13] = -sample_dot_product(channel_samples(0), channel_samples(3), n) * dsp_state.lin_factor[0] *
                       dsp_state.lin_factor[3];
    } else if (circuit == 7) {
        products[13] = -sample_dot_product(channel_samples(2), channel_samples(5), n) * dsp_state.lin_factor[2] *
                       dsp_state.lin_factor[5];
    }
}

void post_block() {
    const bool m400 = mode_400();
    const hc_ring_place_type place = hc_ring_place(dsp_state.count, m400 ? 1 : 0);
    dsp_write_words(&dsp_state.block, place.word, place.space, m400 ? hc_block_bytes_400 : hc_block_bytes);
}

// Refreshes only part of the local setup copy; first counts words from the start of the setup and
// applies to both sides.
void reload_words(int first, int count) {
    dsp_read_words(&dsp_state.setup.words[first], static_cast<uint16_t>(dsp_setup_space0_word + first), 0,
                   static_cast<uint32_t>(count * 2));
}

// Runs after the block has been posted, so changed settings first act on the next half cycle. The
// countdowns are stepped before the command is read, so one that a command starts here is first
// stepped at the next even half cycle.
void even_half_cycle() {
    if (dsp_state.resync_countdown != 0) {
        --dsp_state.resync_countdown;
        if (dsp_state.resync_countdown == 1) {
            fast_port_send(4);
            // The increment at the end of dsp_half_cycle makes this 0xFFFF, an odd count, and the
            // one after that is 0. The count restarts without upsetting the alternation of even
            // and odd halves.
            dsp_state.count = 0xFFFE;
            console_printf("Snd_F_Resync ");
        }
    }
    if (auto_threshold_countdown > 0) {
        --auto_threshold_countdown;
        if (auto_threshold_countdown == 1) {
            reset_fast_slots();
            console_printf("Auto_F_Thrs ");
            auto_threshold_countdown = 0;
            fast_port_send(7);
            dsp_state.resync_countdown = mode_400() ? 60 : 6;
        }
    }

    uint16_t command = 0;
    dsp_read_words(&command, dsp_command_word, 0, sizeof command);
    // Reset and the two fast requests are compared as whole values, while the remaining commands
    // are bits that may come together in one word and are served in turn.
    if (command == dsp_cmd_reset) {
        uint16_t zero = 0;
        dsp_write_words(&zero, dsp_command_word, 0, sizeof zero);
        console_printf("Reset ");
        for (int i = 0; i < 300; ++i) fast_port_poll();
        set_dsp_sw_reset();
    } else if (command != 0) {
        if (command == dsp_cmd_fast_scope) {
            console_printf("Req_F_Sco ");
            fast_port_send(5);
        } else if (command == dsp_cmd_fast_status) {
            console_printf("Req_F_Stat ");
            fast_port_send(10);
        } else {
            if (command & dsp_cmd_calibration_reload) {
                console_printf("Rec_Cal ");
                // 176 words are eight curves of eleven floats, two words to a float.
                reload_words(setup_curves, 176);
                reload_words(setup_offsets, 8);
            }
            if (command & dsp_cmd_waveshape_reload) {
                reload_words(setup_waveshape, 16);
                dsp_start_tracking(dsp_state.setup.words[setup_tracking_mode]);
            }
            if (command & dsp_cmd_fast_thresholds) {
                reset_fast_slots();
                console_printf("Snd_F_Thrs ");
                reload_words(setup_fast_mask, 17);
                fast_port_send(7);
                // The resync goes out when the countdown reaches 1, not 0: from 6 that is the
                // fifth even half cycle after this one.
                dsp_state.resync_countdown = mode_400() ? 60 : 6;
            }
        }
        uint16_t zero = 0;
        dsp_write_words(&zero, dsp_command_word, 0, sizeof zero);
    }

    // The first even count to pass is 26. The flag then stays set, so the count's return to 0 does
    // not stop the window control or the odd half-cycle work.
    if (dsp_state.count > 24) dsp_state.started = 1;
    if (dsp_state.started) dsp_window_control();
}

// The status record is written before the host is signalled, and after post_block, so the block it
// announces is already in the ring.
void odd_half_cycle() {
    dsp_state.status.posting = 1;
    dsp_state.status.count = dsp_state.count;
    dsp_write_words(&dsp_state.status, kDspStatusWord, 0, sizeof dsp_state.status);
    dsp_state.status.posting = 0;
    set_half_cycle_pending();
    offer_fast_capture();
    const uint16_t sync_row = dsp_state.setup.words[setup_sync_row];
    const hc_channel_row_type& r = dsp_state.block.results.rows[sync_row < hc_row_count ? sync_row : 0];
    float value;
    if (dsp_state.setup.words[setup_metering_mode] == 2) {
        value = r.field[row_rms];
    } else {
        // Amplitude of the fundamental divided by the square root of 2, which is its RMS:
        // components 3 and 4 give 5, then about 3.54. Mode 2 uses the RMS of the whole waveform
        // instead.
        value = std::sqrt(r.field[row_sine] * r.field[row_sine] + r.field[row_cosine] * r.field[row_cosine]) /
                1.4142135f;
    }
    dsp_tracking_hook(value, r.field[row_wave_change], r.field[row_phase]);
    // Cleared only after the posting above, so each window bit is reported in one status record.
    dsp_state.status.window_bits = 0;
}

}  // namespace

// No range check: i must lie within 0 to 319.
int16_t dsp_cosine_entry(int i) { return cosine_table.entry[i]; }

PQ_CLONES float sample_sum(const int16_t* x, int n) {
    // While every running sum stays below 2^24 in magnitude, each float
    // addition is exact and the float sum is the integer sum; only a window
    // that strays beyond needs the additions one by one. The sum of the
    // magnitudes bounds every running sum, and it is found eight lanes at a
    // time (each lane below 2^31 for up to 262,144 samples).
    if (n <= 262144) {
        typedef int16_t lanes8s __attribute__((vector_size(16)));
        lanes8i lane_sum = {};
        lanes8i lane_magnitude = {};
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            lanes8s raw;
            std::memcpy(&raw, x + i, sizeof raw);
            const lanes8i v = __builtin_convertvector(raw, lanes8i);
            const lanes8i sign = v >> 31;
            lane_sum += v;
            lane_magnitude += (v ^ sign) - sign;
        }
        int64_t total = 0;
        int64_t magnitude = 0;
        for (int k = 0; k < 8; ++k) {
            total += lane_sum[k];
            magnitude += lane_magnitude[k];
        }
        for (; i < n; ++i) {
            total += x[i];
            magnitude += std::abs(static_cast<int32_t>(x[i]));
        }
        if (magnitude < (1 << 24)) return static_cast<float>(total);
    }
    // Tries the real running sums, which may stay small although the magnitudes add up to more.
    // The loop stops once 2^24 is reached, so the 32-bit sum cannot overflow however long the
    // window is.
    int32_t sum = 0;
    int32_t widest = 0;
    for (int i = 0; i < n && widest < (1 << 24); ++i) {
        sum += x[i];
        const int32_t m = sum < 0 ? -sum : sum;
        widest = m > widest ? m : widest;
    }
    if (widest < (1 << 24)) return static_cast<float>(sum);
    float acc = 0.0f;
    for (int i = 0; i < n; ++i) acc += static_cast<float>(static_cast<int32_t>(x[i]));
    return acc;
}

float sample_sum_squares(const int16_t* x, int n) {
    float acc = 0.0f;
    for (int i = 0; i < n; ++i) {
        const int32_t v = x[i];
        acc += static_cast<float>(v * v);
    }
    return acc;
}

// The result is unsigned because the magnitude of -32768 is 32768, which a signed 16-bit value
// cannot hold. An empty window gives 0.
PQ_CLONES uint16_t sample_peak(const int16_t* x, int n) {
    // Eight running maxima side by side, then the largest of them.
    typedef int16_t lanes8s __attribute__((vector_size(16)));
    lanes8i peaks = {};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        lanes8s raw;
        std::memcpy(&raw, x + i, sizeof raw);
        const lanes8i v = __builtin_convertvector(raw, lanes8i);
        const lanes8i sign = v >> 31;
        const lanes8i a = (v ^ sign) - sign;
        peaks = a > peaks ? a : peaks;
    }
    int32_t peak = 0;
    for (int k = 0; k < 8; ++k) peak = peaks[k] > peak ? peaks[k] : peak;
    for (; i < n; ++i) {
        const int32_t v = std::abs(static_cast<int32_t>(x[i]));
        if (v > peak) peak = v;
    }
    return static_cast<uint16_t>(peak);
}

float sample_dot_product(const int16_t* a, const int16_t* b, int n) {
    float acc = 0.0f;
    for (int i = 0; i < n; ++i) acc += static_cast<float>(static_cast<int32_t>(a[i]) * b[i]);
    return acc;
}

void sample_difference(const int16_t* a, const int16_t* b, int16_t* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(a[i] - b[i]);
}

// Returns twice the raw sum, without the 1/32768 and the sample count that half_sums and
// cycle_sums apply. A table_start of 64 gives the sine part with its sign reversed.
float sample_dft_bin(const int16_t* x, int n, int table_start, int step) {
    float acc = 0.0f;
    for (int i = 0; i < n; ++i) {
        const int index = (table_start + i * step) % 256;
        acc += static_cast<float>(static_cast<int32_t>(x[i]) * cosine_table.entry[index]);
    }
    return 2.0f * acc;
}

// Rounding can leave a slightly negative result when the terms nearly cancel, as with coefficients
// 1, 1 and -2 on equal inputs. The callers take the square root, so it is held at zero to avoid a
// NaN.
float combine_mean_squares(float x, float y, float z, const float* c) {
    const float v = x * c[0] + y * c[1] + z * c[2];
    return v < 0.0f ? 0.0f : v;
}

void dsp_pair_coefficients() {
    const bool delta = dsp_state.setup.words[setup_circuit_type] == 2;
    for (int p = 0; p < 3; ++p) {
        const float ga = dsp_state.total_gain[line_pairs[p][0]];
        const float gb = dsp_state.total_gain[line_pairs[p][1]];
        float* c = dsp_state.pair_coefficients[p];
        if (delta) {
            // These are the terms of ((2a + b) / 3)², that is 4/9, 1/9 and 4/9: a phase voltage
            // worked out from two line-to-line voltages that add up to zero with the third. The
            // other branch is (a - b)², a line-to-line voltage from two phase voltages.
            c[0] = ga * ga * 0.4444444f;
            c[1] = gb * gb * 0.1111111f;
            c[2] = ga * gb * 0.4444444f;
        } else {
            c[0] = ga * ga;
            c[1] = gb * gb;
            c[2] = ga * gb * -2.0f;
        }
    }
}

// Interpolates between up to five points and holds the end factors outside them. With thresholds
// 100 and 200 and factors 1.0 and 1.1, an x of 150 gives 1.05. A threshold of zero ends the list,
// and the factor of the last point passed is used.
float dsp_linearise_gain(int k, float x) {
    if (dsp_state.setup.words[setup_multipoint] == 0) return 1.0f;
    float t[6];
    float r[6];
    for (int j = 1; j <= 5; ++j) {
        t[j] = curve_float(k, j);
        r[j] = curve_float(k, 5 + j);
    }
    // Also keeps the loop from interpolating at j = 1, where t[0] and r[0] have no value.
    if (x < t[1]) return r[1];
    int passed = 0;
    for (int j = 1; j <= 5; ++j) {
        if (t[j] == 0.0f) return passed == 0 ? r[1] : r[passed];
        if (x < t[j]) {
            const float t0 = t[j - 1];
            const float r0 = r[j - 1];
            return r0 + (x - t0) * (r[j] - r0) / (t[j] - t0);
        }
        passed = j;
    }
    return r[5];
}

// Returns the last sample at which the deviation counter stood at zero, or n if it never did. The
// counter falls by one on a sample within the limit instead of restarting, so three deviating
// samples and one good one leave it at 2.
uint16_t deviation_run_scan(const int16_t* x, const int16_t* r, int n, uint16_t run_length, uint16_t limit) {
    // A run length of zero switches the check off; n - 1 is what a scan without deviations
    // returns.
    if (run_length == 0) return static_cast<uint16_t>(n - 1);
    int counter = 0;
    uint16_t q = static_cast<uint16_t>(n);
    for (int i = 0; i < n; ++i) {
        const int32_t d = std::abs(static_cast<int32_t>(x[i]) - static_cast<int32_t>(r[i]));
        if (d > limit) {
            if (++counter >= run_length) break;
        } else {
            --counter;
            if (counter <= 0) {
                counter = 0;
                q = static_cast<uint16_t>(i);
            }
        }
    }
    return q;
}

// Adds up b plus a growing multiple of a, then a and b once more, and keeps the bits of the float.
// For a = 1, b = 2, n = 3 that is 3 + 4 + 5 + 3 = 15. The limit of 10 protects the array.
void dsp_arith_check(float a, float b, int n) {
    if (n > 10) n = 10;
    float sums[10];
    float running = 0.0f;
    for (int i = 0; i < n; ++i) {
        running += a;
        sums[i] = running;
    }
    float total = 0.0f;
    for (int i = 0; i < n; ++i) total += b + sums[i];
    float result = a + b + total;
    std::memcpy(&dsp_state.arith_check_word, &result, sizeof dsp_state.arith_check_word);
}

int16_t next_fast_capture_slot() {
    fast_slot_book.current_slot =
        static_cast<uint16_t>(fast_slot_book.current_slot >= 11 ? 0 : fast_slot_book.current_slot + 1);
    return static_cast<int16_t>(fast_slot_book.current_slot);
}

uint16_t dsp_hc_count() { return dsp_state.count; }
const uint16_t* dsp_setup_copy() { return dsp_state.setup.words; }
uint16_t dsp_samples_per_half_cycle() { return dsp_state.samples_per_half; }

void reset_fast_slots() {
    fast_slot_book.current_slot = 0;
    fast_slot_book.offer_flag = 1;
    std::memset(fast_slot_book.slot_state, 0, sizeof fast_slot_book.slot_state);
    std::memset(&dsp_fast_status, 0, sizeof dsp_fast_status);
}

// At most one capture is on offer: offer_flag drops with an offer and rises again when the host
// answers with a negative word or the slots are reset. Slot state 1 marks a capture waiting to be
// offered, -1 one on offer, and 0 one the host has taken.
void offer_fast_capture() {
    int16_t word0 = 0;
    dsp_read_words(&word0, fast_status_word, 0, sizeof word0);
    if (word0 < 0) {
        // The host answers -(k + 1), so -5 releases slot 4. The word is then zeroed so that the
        // same answer is not counted twice.
        const int k = -word0 - 1;
        fast_slot_book.offer_flag = 1;
        if (k >= 0 && k < 12) fast_slot_book.slot_state[k] = 0;
        int16_t zero = 0;
        dsp_write_words(&zero, fast_status_word, 0, sizeof zero);
    }
    if (!fast_slot_book.offer_flag) return;
    // Sets only where the search begins; the loop goes round all twelve slots.
    int slot = fast_slot_book.current_slot + 3;
    if (slot > 11) slot = 0;
    for (int tries = 0; tries < 12; ++tries) {
        if (fast_slot_book.slot_state[slot] == 1) {
            dsp_fast_status.handover = static_cast<int16_t>(slot + 1);
            if (dsp_fast_status.ok) {
                dsp_write_words(&dsp_fast_status, fast_status_word, 0, sizeof dsp_fast_status);
            }
            set_half_cycle_pending();
            fast_slot_book.offer_flag = 0;
            fast_slot_book.slot_state[slot] = -1;
            dsp_fast_status.overflow = 0;
            dsp_fast_status.no_room = 0;
            return;
        }
        slot = slot >= 11 ? 0 : slot + 1;
    }
}

// The setup is read first because the block length, flicker scaling and tracking below depend on
// it. The answer word is written only after the setup has been copied.
void dsp_init() {
    dsp_read_words(dsp_state.setup.words, dsp_setup_space0_word, 0, sizeof dsp_state.setup);
    dsp_state.count = 0;
    dsp_state.window_start = 0;
    dsp_state.window_pending = 0;
    dsp_state.started = 0;
    auto_threshold_countdown = 0;
    dsp_state.resync_countdown = 0;
    harmonic_skip_count = 0;
    dsp_state.flicker_block_count = 0;
    dsp_pair_coefficients();
    flicker_init();
    dsp_state.samples_per_half = 128;
    const uint16_t mode = dsp_state.setup.words[setup_metering_mode];
    if (mode == 0) flicker_scale_decimation();
    if (mode == 1) dsp_state.samples_per_half = 32;
    if (dsp_state.setup.words[setup_tracking_mode] == 0)
        set_dsp_setup_float(dsp_state.setup, setup_nominal_frequency, 60.0f);
    clear_sample_block();
    uint16_t answer = 2;
    dsp_write_words(&answer, handshake_space0_word, 0, sizeof answer);
    std::memset(&dsp_state.status, 0, sizeof dsp_state.status);
    // A reset processor starts cold: its tracking filter settles from rest.
    tracking_state.filter = {};
    dsp_start_tracking(dsp_state.setup.words[setup_tracking_mode]);
    dsp_state.status.magic = 0xBEEF;
    dsp_state.status.version[0] = 86;
    dsp_state.status.version[1] = 1;
    dsp_state.status.version[2] = 4;
    dsp_state.status.version[3] = 10;
    dsp_state.status.metering_mode = mode;
}

// The order is fixed: cycle_sums needs the half sums, calibration the cycle values, and the powers
// the factors from calibration. The header must be complete before post_block copies the block
// out.
void dsp_half_cycle() {
    uint16_t ready = 0;
    dsp_read_words(&ready, data_ready_word, 0, sizeof ready);
    if (ready) {
        ready = 0;
        dsp_write_words(&ready, data_ready_word, 0, sizeof ready);
    }
    // Taken before any work because even_half_cycle may change the count; the choice between even
    // and odd work further down rests on this value.
    const int h = dsp_state.count & 1;
    int16_t offsets[8];
    int16_t inverts[8];
    for (int k = 0; k < 8; ++k) {
        offsets[k] = static_cast<int16_t>(dsp_state.setup.words[setup_offsets + k]);
        inverts[k] = static_cast<int16_t>(dsp_state.setup.words[setup_inverts + k]);
    }
    read_half_cycle_samples(static_cast<uint16_t>(h), offsets, inverts, dsp_state.block.samples);

    for (int k = 0; k < 8; ++k) dsp_state.block.header.gains[k] = curve_float(k, 0);
    dsp_state.block.header.circuit_type = dsp_state.setup.words[setup_circuit_type];

    half_sums(h);
    cycle_sums();
    dsp_calibrate_channels();
    dsp_compute_powers();

    load_nominal_frequency(&dsp_state.block);
    dsp_state.block.header.count = dsp_state.count;
    post_block();

    if (h == 0) {
        even_half_cycle();
    } else if (dsp_state.started) {
        odd_half_cycle();
    }
    ++dsp_state.count;
}
