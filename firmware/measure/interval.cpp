/*
 * Gathers half-cycle blocks into one accumulator per second and turns each closed one into RMS
 * values, phasors, powers, residual currents and a frequency. accumulate_cycle_values and
 * accumulate_cycle_frequency fill the current accumulator; when the second changes it is queued
 * and a free one takes its place. process_interval_end evaluates and clears the oldest queued
 * accumulator, one per call. The order inside it matters: inv_cycles scales the sums, and
 * interval_angles uses the RMS values that interval_channel_rms has just stored.
 */
#include "measure/interval.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "measure/harmonics.h"
#include "measure/measure_links.h"
#include "measure/power_frequency.h"

interval_control_type interval_control;
interval_result_type interval_result;
// Average of the last good interval that was followed by another good one, see interval_frequency.
float confirmed_frequency;
uint16_t interval_frequency_bits;

namespace {

constexpr float big = 1e30f;
// Tracked fields keep last, minimum and maximum over every block; summed fields are averaged over
// the counted blocks. The flag word is in neither list, since float arithmetic on its bit pattern
// means nothing.
const int tracked_fields[5] = {row_mean, row_rms, row_peak, row_phase, row_wave_change};
const int summed_fields[4] = {row_mean, row_mean_square, row_sine, row_cosine};

// Processor channels of the header gains.
enum { g_va = 0, g_ia = 1, g_vb = 2, g_ib = 3, g_vc = 4, g_ic = 5, g_vd = 6, g_id = 7 };

cycle_accumulator_type& current_accumulator() { return interval_control.accumulators[interval_control.current]; }

bool accumulator_in_use(uint16_t index) {
    if (index == interval_control.current) return true;
    for (uint16_t i = 0; i < interval_control.queued; ++i)
        if (interval_control.queue[i] == index) return true;
    return false;
}

void close_interval(const timestamp_type* stamp) {
    cycle_accumulator_type& acc = current_accumulator();
    acc.stamp = *stamp;
    acc.stamp.microseconds = 0;
    acc.cycles = interval_control.counted_blocks;
    interval_control.counted_blocks = 0;
    if (interval_control.interval_state != 0) console_printf("\nc_e1 ");
    if (interval_control.queued == interval_queue_size) {
        // No room left: the oldest waiting interval gives way to the newest.
        clear_cycle_accumulator(&interval_control.accumulators[interval_control.queue[0]]);
        std::memmove(&interval_control.queue[0], &interval_control.queue[1],
                     sizeof(uint16_t) * (interval_queue_size - 1));
        --interval_control.queued;
    }
    interval_control.queue[interval_control.queued++] = interval_control.current;
    // The search covers interval_queue_size + 1 accumulators. The current one has just been queued
    // and the queue holds at most interval_queue_size, so one is free.
    for (uint16_t i = 0; i <= interval_queue_size; ++i) {
        if (!accumulator_in_use(i)) {
            interval_control.current = i;
            break;
        }
    }
    clear_cycle_accumulator(&current_accumulator());
    interval_control.interval_state = 1;
}

}  // namespace

void clear_cycle_accumulator(cycle_accumulator_type* acc) {
    std::memset(acc, 0, sizeof *acc);
    for (auto& ch : acc->channels) {
        for (int f : tracked_fields) {
            ch.min.field[f] = big;
            // Extremes of values that may be negative must not start at 0.
            ch.max.field[f] = -big;
        }
    }
    // freq_max keeps its 0 from the memset, so an interval without any frequency is caught by
    // freq_max_zero.
    acc->freq_min = big;
}

void init_interval_accumulators() {
    std::memset(&interval_control, 0, sizeof interval_control);
    for (auto& acc : interval_control.accumulators) clear_cycle_accumulator(&acc);
    interval_control.current = 0;
}

void accumulate_cycle_values(const hc_results_type* results, const hc_header_type* header, uint16_t trigger_flags,
                             const timestamp_type* stamp) {
    cycle_accumulator_type& acc = current_accumulator();
    for (int i = 0; i < hc_product_count; ++i) acc.pair_sums[i] += results->products[i];
    acc.header = *header;
    for (int r = 0; r < hc_row_count; ++r) {
        const hc_channel_row_type& row = results->rows[r];
        channel_accumulator_type& ch = acc.channels[r];
        for (int f : tracked_fields) {
            const float v = row.field[f];
            ch.last.field[f] = v;
            if (v < ch.min.field[f]) ch.min.field[f] = v;
            if (v > ch.max.field[f]) ch.max.field[f] = v;
        }
    }
    // Outside metering mode 1 only even half-cycle counts are summed and counted. Odd ones have
    // already added their products and extremes above, so pair_sums takes in two blocks for each
    // counted one.
    if ((header->count & 1) && setup_block.metering_mode != 1) return;
    for (int r = 0; r < hc_row_count; ++r)
        for (int f : summed_fields) acc.channels[r].sum.field[f] += results->rows[r].field[f];
    ++interval_control.counted_blocks;
    // The block that brings the new second is summed into the interval it closes. After a reset
    // last_second is 0, so the first counted block with a nonzero second closes an interval at
    // once.
    if (stamp->seconds != interval_control.last_second) {
        interval_control.last_second = stamp->seconds;
        close_interval(stamp);
    }
    set_frequency_event_word(trigger_flags);
    set_harmonic_event_word(trigger_flags);
}

void accumulate_cycle_frequency(float f, uint16_t valid) {
    cycle_accumulator_type& acc = current_accumulator();
    if (f > acc.freq_max) acc.freq_max = f;
    if (f < acc.freq_min) acc.freq_min = f;
    // The average divides this sum by the number of counted blocks, so it is right only with one
    // call for each counted block.
    acc.freq_sum += f;
    if (valid == 0) acc.freq_flags |= freq_disturbed;
    const float limit = setup_block.metering_mode == 1 ? 8.0f : 1.0f;
    // The flag stays set until the accumulator is cleared: 59.4 and 60.5 in one second differ by
    // 1.1, over the limit of 1.0, and spoil the whole interval.
    if (acc.freq_max - acc.freq_min > limit) acc.freq_flags |= freq_swing;
}

uint16_t process_interval_end() {
    if (interval_control.interval_state != 1 || interval_control.queued == 0) return 0;
    // State 1 means waiting, 2 in work and 0 idle; in state 2 a nested call returns at once.
    interval_control.interval_state = 2;
    const uint16_t index = interval_control.queue[0];
    cycle_accumulator_type& acc = interval_control.accumulators[index];
    interval_result_type& r = interval_result;
    r.stamp = acc.stamp;
    r.freq_flags = acc.freq_flags;
    r.inv_cycles = acc.cycles != 0 ? 1.0f / static_cast<float>(acc.cycles) : 0.0f;
    interval_channel_rms(&acc, &r);
    interval_angles(&acc, &r);
    interval_residual_currents(&acc, &r);
    interval_frequency(&acc, &r);
    clear_cycle_accumulator(&acc);
    std::memmove(&interval_control.queue[0], &interval_control.queue[1], sizeof(uint16_t) * (interval_queue_size - 1));
    --interval_control.queued;
    interval_control.interval_state = interval_control.queued != 0 ? 1 : 0;
    return 1;
}

void interval_channel_rms(const cycle_accumulator_type* acc, interval_result_type* result) {
    for (int r = 0; r < hc_row_count; ++r) {
        const channel_accumulator_type& ch = acc->channels[r];
        interval_row_set_type& out = result->rows[r];
        out.last = ch.last;
        out.max = ch.max;
        out.min = ch.min;
        // Mean squares can be averaged over blocks, RMS values cannot: 3 and 4 combine to
        // root(12.5) = 3.54.
        result->rms[r] = std::sqrt(ch.sum.field[row_mean_square] * result->inv_cycles);
        out.avg.field[row_mean] = ch.sum.field[row_mean] * result->inv_cycles;
    }
}

void phasor_polar(float x, float y, float offset, int snap_set, float* magnitude, float* angle) {
    const float m = std::sqrt(x * x + y * y);
    *magnitude = m;
    // The test is on the summed phasor, before the caller scales it. Tiny vectors get angle 0,
    // which also avoids dividing by 0, and the negated comparison sends a NaN the same way.
    if (!(m > 0.1f)) {
        *angle = 0.0f;
        return;
    }
    float a = std::atan2(y / m, x / m) * 57.29578f - offset;
    if (a < 0.0f) a += 360.0f;
    // A turn is 0, never 360: an angle a hair below 0 wraps to 360 in
    // float, and the window around 0 reaches across the wrap.
    if (a >= 360.0f) a -= 360.0f;
    // The loop below cannot reach from 0 down across the wrap: 359.5 lies outside -0.7 to 0.7 and
    // is snapped here.
    if (snap_set == 1 && a >= 360.0f - 0.7f) a = 0.0f;
    // Set 1 suits phase voltages in either rotation. Set 2 suits their differences: with VA at 0,
    // VB at 240 puts VAB at 30 and VB at 120 puts it at 330.
    static const float set1[3] = {0.0f, 120.0f, 240.0f};
    static const float set2[6] = {30.0f, 150.0f, 270.0f, 330.0f, 90.0f, 210.0f};
    const float* targets = snap_set == 1 ? set1 : set2;
    const int count = snap_set == 1 ? 3 : (snap_set == 2 ? 6 : 0);
    for (int i = 0; i < count; ++i) {
        if (a >= targets[i] - 0.7f && a <= targets[i] + 0.7f) {
            a = targets[i];
            break;
        }
    }
    *angle = a;
}

float power_factor_sign(float sine, float cosine, float value) {
    float v = std::fabs(value);
    // The sign comes from the quadrant alone and that of value is discarded: sine -0.5 with cosine
    // 0.87 gives a negative factor. A ratio of 1.02 is returned as 1 or, with the negative sign,
    // as -0.999.
    if ((sine < 0.0f) != (cosine < 0.0f)) v = -v;
    if (v > 1.0f) return 1.0f;
    if (v < -1.0f) return -0.999f;
    return v;
}

void interval_angles(const cycle_accumulator_type* acc, interval_result_type* r) {
    const float scale = r->inv_cycles / 1.4142135f;
    const float* g = acc->header.gains;
    const uint16_t circuit = acc->header.circuit_type;
    auto px = [&](int k) { return acc->channels[k].sum.field[row_sine]; };
    auto py = [&](int k) { return acc->channels[k].sum.field[row_cosine]; };
    auto polar = [&](int row, float x, float y, int snap) {
        float m;
        float a;
        phasor_polar(x, y, 0.0f, snap, &m, &a);
        r->fund_mag[row] = m * scale;
        r->fund_angle[row] = a;
    };

    for (int k = 4; k < 8; ++k) polar(k, px(k), py(k), 0);
    if (circuit != 2) {
        for (int k = 0; k < 4; ++k) polar(k, px(k), py(k), 1);
        for (int e = 0; e < 3; ++e) {
            const int n = (e + 1) % 3;
            polar(8 + e, px(e) - px(n), py(e) - py(n), 2);
        }
    } else {
        polar(3, px(3), py(3), 0);
        for (int k = 8; k < 11; ++k) polar(k, px(k), py(k), 1);
        for (int e = 0; e < 3; ++e) {
            const int n = (e + 1) % 3;
            // With VA + VB + VC = 0, VA is (2 VAB + VBC) / 3, and the other phases follow by
            // rotation. The products for circuit type 2 below are combined with the same weights.
            polar(e, (2.0f * px(8 + e) + px(8 + n)) * 0.33333334f, (2.0f * py(8 + e) + py(8 + n)) * 0.33333334f, 2);
        }
    }

    const float* ps = acc->pair_sums;
    float P[4];
    if (circuit == 2) {
        const int volts[3][2] = {{g_va, g_vb}, {g_vb, g_vc}, {g_vc, g_va}};
        const int amps[3] = {g_ia, g_ib, g_ic};
        for (int e = 0; e < 3; ++e)
            P[e] = (2.0f * g[volts[e][0]] * ps[e] + g[volts[e][1]] * ps[e + 4]) * g[amps[e]] * 0.33333334f;
    } else if (circuit == 6) {
        // The derived phase B: its current is IB in both products.
        P[0] = g[g_va] * g[g_ia] * ps[0];
        P[2] = g[g_vc] * g[g_ic] * ps[2];
        P[1] = g[g_va] * g[g_ib] * ps[13] - g[g_vc] * g[g_ib] * ps[5];
    } else if (circuit == 7) {
        // The derived phase C: its current is IC in both products.
        P[0] = g[g_va] * g[g_ia] * ps[0];
        P[1] = g[g_vb] * g[g_ib] * ps[1];
        P[2] = g[g_vb] * g[g_ic] * ps[13] - g[g_va] * g[g_ic] * ps[6];
    } else {
        P[0] = g[g_va] * g[g_ia] * ps[0];
        P[1] = g[g_vb] * g[g_ib] * ps[1];
        P[2] = g[g_vc] * g[g_ic] * ps[2];
    }
    P[3] = g[g_vd] * g[g_id] * ps[3];

    const float watts_scale = r->inv_cycles * (setup_block.metering_mode == 1 ? 1.0f / 32.0f : 1.0f / 256.0f);
    for (int p = 0; p < 4; ++p) {
        r->watts[p] = watts_scale * P[p];
        // Not wrapped, as sine and cosine do not need it: voltage at 0 and current at 330 give d =
        // -330 with a sine of 0.5. phase_angle takes the opposite sign.
        const float d = r->fund_angle[p] - r->fund_angle[p + 4];
        r->phase_angle[p] = -d;
        r->fund_va[p] = r->fund_mag[p] * r->fund_mag[p + 4];
        const float s = std::sin(d * 0.017453292f);
        const float c = std::cos(d * 0.017453292f);
        r->fund_var[p] = r->fund_va[p] * s;
        r->fund_watts[p] = r->fund_va[p] * c;
        r->va[p] = r->rms[p] * r->rms[p + 4];
        const float ratio = r->va[p] != 0.0f ? r->watts[p] / r->va[p] : 0.0f;
        r->pf[p] = power_factor_sign(s, c, ratio);
        r->dpf[p] = power_factor_sign(s, c, c);
    }
}

void interval_residual_currents(const cycle_accumulator_type* acc, interval_result_type* r) {
    const float* g = acc->header.gains;
    const float* ps = acc->pair_sums;
    const float inv = r->inv_cycles;
    const float m_abc = (acc->channels[4].sum.field[row_mean_square] + acc->channels[5].sum.field[row_mean_square] +
                         acc->channels[6].sum.field[row_mean_square]) *
                        inv;
    const float m_d = acc->channels[7].sum.field[row_mean_square] * inv;
    // Twice the factor in watts_scale, because the square of a sum holds each cross product twice.
    const float factor = inv * (setup_block.metering_mode == 1 ? 1.0f / 16.0f : 1.0f / 128.0f);
    const float x_abc =
        (g[g_ia] * g[g_ib] * ps[7] + g[g_ib] * g[g_ic] * ps[8] + g[g_ic] * g[g_ia] * ps[9]) * factor;
    const float x_d = (g[g_ia] * g[g_id] * ps[10] + g[g_ib] * g[g_id] * ps[11] + g[g_ic] * g[g_id] * ps[12]) * factor;
    float t = m_abc + x_abc;
    // Rounding can leave a tiny negative when the currents cancel: for currents 3 and -3 the mean
    // squares give 18 and the cross term -18.
    if (t < 0.0f) t = 0.0f;
    r->residual_abc = std::sqrt(t);
    // t already holds the mean square of the three-phase sum, so only the terms with the fourth
    // current are added.
    float u = m_d + x_d + t;
    if (u < 0.0f) u = 0.0f;
    r->residual_abcd = std::sqrt(u);
}

void interval_frequency(const cycle_accumulator_type* acc, interval_result_type* r) {
    uint16_t bits = acc->freq_flags;
    const float avg = acc->freq_sum * r->inv_cycles;
    const float fmax = acc->freq_max;
    const float fmin = acc->freq_min;
    if (avg == 0.0f) bits |= freq_avg_zero;
    if (fmax == 0.0f) bits |= freq_max_zero;
    if (fmin == 0.0f) bits |= freq_min_zero;
    const float nominal = setup_block.nominal_frequency;
    if (!same_frequency_band(nominal, fmax) || !same_frequency_band(nominal, fmin)) bits |= freq_extreme_band;
    // Testing bits first also rules out avg = 0 before the division.
    if (bits == 0 && (fmax - fmin) / avg > 5.0f) bits |= freq_spread;
    if (!same_frequency_band(nominal, avg)) bits |= freq_avg_band;
    interval_frequency_bits = bits;
    // With any bit set, the result keeps the frequencies of the previous good interval.
    if (bits == 0) {
        r->freq_avg = avg;
        r->freq_max = fmax;
        r->freq_min = fmin;
        if (!interval_control.pending_frequency_set) {
            interval_control.pending_frequency_set = 1;
            interval_control.pending_frequency = avg;
        } else {
            if (!same_frequency_band(nominal, confirmed_frequency))
                console_printf(" bd_fr:%.1f\n ", static_cast<double>(confirmed_frequency));
            // A good average is confirmed only by the good interval after it: 60.0 and then 60.1
            // confirms 60.0 and leaves 60.1 pending. A bad interval in between drops the pending
            // one.
            confirmed_frequency = interval_control.pending_frequency;
            interval_control.pending_frequency = avg;
        }
    } else {
        interval_control.pending_frequency_set = 0;
    }
}
