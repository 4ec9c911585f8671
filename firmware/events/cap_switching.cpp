/*
 * Decides from three voltage and three current records, sampled 256 times per cycle, whether a
 * switching transient is present and which direction it points to. analyze_cap_switching scales
 * the voltages, drops unsuitable records, classifies each voltage phase from its wavelet energies
 * and, for oscillatory events, asks cap_switching_direction for a vote per phase.
 * combine_phase_results turns the codes and the summed score into the result. Wavelet indices are
 * the link between the stages: an index at level L stands for a sample about 2^L times as large.
 * The work arrays are static and shared, so only one analysis can run at a time.
 */
#include "events/cap_switching.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/hw_hooks.h"
#include "base/maths.h"
#include "events/event_analysis.h"

namespace {

constexpr int32_t max_samples = 2048;
// Room for one half-wave peak of each sign per cycle and three spare: 2048 samples give 8 + 3 =
// 11.
constexpr int32_t peak_room_max = max_samples / 256 + 3;

float channels[6][max_samples];
// Refilled by each fit_fundamental_sine call here, first in classification and again for the
// direction, so its contents do not outlive a phase.
float fit_buffer[max_samples];
// Every wavelet step halves the length, so half a record is enough for level 1 and more than
// enough for the deeper levels.
float level_detail[5][max_samples / 2];
float level_approx[5][max_samples / 2];
float level5_sorted[max_samples / 32];
float spectrum[2 * 256];
float current_copy[max_samples];

int32_t peak_room(int32_t n) { return std::min(n / 256 + 3, peak_room_max); }

}  // namespace

// ------------------------------------------------------------------ wavelet

int32_t d4_wavelet_step(int32_t m, const float* x, float* detail, float* approximation) {
    // The four-tap Daubechies filter. The detail filter is the same taps reversed with alternating
    // signs; they sum to about 0, so a steady level gives almost no detail and abrupt changes
    // stand out.
    const double h0 = 0.48296291314453, h1 = 0.83651630373781, h2 = 0.22414386804201, h3 = -0.12940952255126;
    if (m < 4) return 0;
    // Indices wrap round, so the last pair reads samples m - 2, m - 1, 0 and 1. The record's two
    // ends rarely match, which is why classify_phase_wavelet clears the last details. The outputs
    // must not overlap x, since its first samples are read again at the end.
    auto at = [&](int32_t i) { return static_cast<double>(x[i % m]); };
    for (int32_t r = 0; r < m / 2; ++r) {
        const double a = at(2 * r), b = at(2 * r + 1), c = at(2 * r + 2), d = at(2 * r + 3);
        approximation[r] = static_cast<float>(h0 * a + h1 * b + h2 * c + h3 * d);
        detail[r] = static_cast<float>(h3 * a - h2 * b + h1 * c - h0 * d);
    }
    return m / 2;
}

// ------------------------------------------------------------------ helpers

void half_wave_peaks(int32_t m, const float* x, float* positive, float* negative, int32_t room,
                     int32_t* positive_count, int32_t* negative_count, float* minimum, float* maximum) {
    *positive_count = *negative_count = 0;
    *minimum = *maximum = 0.0f;
    if (m < 2) return;
    float mn = x[0], mx = x[0];
    for (int32_t k = 0; k <= m - 2; ++k) {
        mn = std::min(mn, x[k]);
        mx = std::max(mx, x[k]);
    }
    *minimum = mn;
    *maximum = mx;
    // One pass collects the positive half-waves and the next the negative ones. A zero sample fits
    // both signs and does not end a run.
    for (int sign = 0; sign < 2; ++sign) {
        float peak = 0.0f;
        int32_t length = 0;
        float* list = sign == 0 ? positive : negative;
        int32_t* count = sign == 0 ? positive_count : negative_count;
        for (int32_t k = 0; k <= m - 2; ++k) {
            const bool in_run = sign == 0 ? (x[k] >= 0 && x[k + 1] >= 0) : (x[k] <= 0 && x[k + 1] <= 0);
            if (!in_run) continue;
            ++length;
            // Takes the second sample of each pair, so the first sample of a run does not enter
            // its peak.
            peak = sign == 0 ? std::max(peak, x[k + 1]) : std::min(peak, x[k + 1]);
            // The run ends at a change of sign, or with the samples.
            const bool ends = k + 2 >= m || (sign == 0 ? x[k + 2] < 0 : x[k + 2] > 0);
            if (ends) {
                // 51.2 is a fifth of a 256-sample cycle. A run needs at least 52 pairs, which
                // passes a full half-wave of about 128 samples and drops short pieces. Peaks
                // beyond room are dropped too.
                if (static_cast<float>(length) > 51.2f && *count < room) list[(*count)++] = peak;
                peak = 0.0f;
                length = 0;
            }
        }
    }
}

float reference_peak(int32_t m, const float* x) {
    // The loop below reads a full cycle of 256 samples.
    if (m < 256) return 0.0f;
    float pos[peak_room_max], neg[peak_room_max];
    int32_t np = 0, nn = 0;
    float mn, mx;
    half_wave_peaks(m, x, pos, neg, peak_room(m), &np, &nn, &mn, &mx);
    // Sorted to take the middle peak, so that one disturbed half-wave hardly moves the reference.
    insertion_sort_floats(pos, np);
    insertion_sort_floats(neg, nn);
    const float P = np > 0 ? pos[np / 2] : 0.0f;
    const float N = nn > 0 ? neg[nn / 2] : 0.0f;
    float largest = 0.0f;
    for (int32_t k = 0; k < 256; ++k) largest = std::max(largest, std::fabs(x[k]));
    // The mean of the largest value in the first cycle and the typical half-wave peak: 1100 with
    // middle peaks of 1000 and -980 gives (1100 + 990) / 2 = 1045.
    return (largest + (P + std::fabs(N)) / 2.0f) / 2.0f;
}

bool channel_has_signal(const float* x, int32_t m, float level, float fraction) {
    int32_t quiet = 0;
    for (int32_t k = 0; k < m; ++k)
        if (x[k] >= -level && x[k] <= level) ++quiet;
    // True while the samples within the level are fewer than the given fraction. For 1024 samples,
    // 0.05 allows 51 quiet ones and 0.75 allows 767.
    return static_cast<float>(m) * fraction > static_cast<float>(quiet);
}

bool current_absent_at_start(const float* x, int32_t m) {
    if (m < 8) return false;
    float mn = x[0], mx = x[0];
    for (int32_t k = 0; k <= m - 2; ++k) {
        mn = std::min(mn, x[k]);
        mx = std::max(mx, x[k]);
    }
    const float B = std::max(std::fabs(mx), std::fabs(mn));
    // A record that is zero throughout has no scale to compare with and is not reported as absent
    // here; channel_has_signal is the test that turns it away.
    if (!(B > 0.0f)) return false;
    int32_t small = 0;
    const int32_t quarter = m / 4;
    for (int32_t i = 0; i < quarter; ++i) {
        // Zero samples count, and positive ones up to 1 % of the largest.
        if (x[i] == 0.0f || (x[i] > 0.0f && B / x[i] >= 100.0f)) ++small;
    }
    // More than half of the first quarter must be small: over 128 of 256 samples for a record of
    // 1024.
    return static_cast<float>(small) / static_cast<float>(quarter) > 0.5f;
}

bool has_single_sample_spike(const float* x, int32_t m, float limit) {
    float backward = 0.0f, forward = 0.0f;
    for (int32_t i = 1; i + 3 < m; ++i) {
        const float before = std::fabs(x[i] - x[i - 1]);
        // An unchanged pair would make the ratio below divide by zero.
        if (x[i] == x[i - 1]) continue;
        const float jump = std::fabs(x[i + 1] - x[i]);
        if (!(jump / before > 15.0f)) continue;
        // Ratios count only for steps above 0.6, so that tiny steps next to even smaller ones do
        // not pass as spikes. A step of 0.8 after one of 0.005 gives 160, above the limit of 100
        // used by the caller.
        if (jump > 0.6f) backward = jump / before;
        if (x[i + 2] != x[i + 3] && std::fabs(x[i + 1] - x[i + 2]) > 0.6f)
            forward = std::fabs(x[i + 1] - x[i + 2]) / std::fabs(x[i + 2] - x[i + 3]);
        if (backward > limit && forward > limit) return true;
    }
    return false;
}

float current_distortion_percent(const float* x) {
    // Exactly one cycle is transformed, so bin k is the k-th harmonic. x must hold at least 256
    // samples.
    for (int k = 0; k < 256; ++k) {
        spectrum[2 * k] = x[k];
        spectrum[2 * k + 1] = 0.0f;
    }
    complex_fft(spectrum, 256, 1);
    auto power = [](int k) { return spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]; };
    const float fundamental = std::sqrt(power(1));
    if (!(fundamental > 0.0f)) return 0.0f;
    float sum = 0.0f;
    // The sum starts at the third harmonic; the second is left out. A fundamental of 10 with a
    // summed power of 25 gives 50 percent.
    for (int k = 3; k <= 63; ++k) sum += power(k);
    return 100.0f * std::sqrt(sum) / fundamental;
}

// ------------------------------------------------------------------ one phase

phase_wavelet_result classify_phase_wavelet(int32_t n, float f, const float* x) {
    phase_wavelet_result out{};
    if (n < 256) return out;
    float pos[peak_room_max], neg[peak_room_max];
    int32_t np = 0, nn = 0;
    float xmin, xmax;
    half_wave_peaks(n, x, pos, neg, peak_room(n), &np, &nn, &xmin, &xmax);
    int32_t h_pos = 0, h_neg = 0, l_pos = 0, l_neg = 0;
    // The first and last half-waves are left out, as the ends of the record may cut them short.
    // The voltages are scaled, so a normal peak is near 1.
    for (int32_t k = 1; k <= np - 2; ++k) {
        if (pos[k] >= 2.5f) ++h_pos;
        if (pos[k] <= 0.95f) ++l_pos;
    }
    for (int32_t k = 2; k <= np - 2; ++k) {
        // 10 works as a flag here: it lies far above the limit of 2 tested for high peaks. A low
        // peak flagged the same way exceeds by itself the total that makes analyze_cap_switching
        // reject all phases.
        if (pos[k] > 1.5f) h_pos = 10;
        if (pos[k] <= 0.6f) l_pos = 10;
    }
    for (int32_t k = 1; k <= nn - 2; ++k) {
        if (std::fabs(neg[k]) >= 2.5f) ++h_neg;
        if (std::fabs(neg[k]) <= 0.95f) ++l_neg;
    }
    for (int32_t k = 2; k <= nn - 2; ++k) {
        if (std::fabs(neg[k]) > 1.5f) h_neg = 10;
        if (std::fabs(neg[k]) <= 0.6f) l_neg = 10;
    }
    int32_t quiet = 0;
    // Counts near-zero samples in the first quarter cycle; the weak-signal case below allows at
    // most 10 of them.
    for (int k = 0; k < 64; ++k)
        if (std::fabs(x[k]) < 0.05f) ++quiet;

    // Five levels, the last details of each (touched by the wrap) cleared.
    int32_t m = n;
    const float* in = x;
    int32_t length[5];
    float energy[5];
    int32_t index[5];
    const int cleared[5] = {4, 3, 3, 2, 2};
    for (int level = 0; level < 5; ++level) {
        // Each level works on the approximation of the one before: 1024 samples give lengths of
        // 512, 256, 128, 64 and 32.
        m = d4_wavelet_step(m, in, level_detail[level], level_approx[level]);
        length[level] = m;
        for (int k = 0; k < cleared[level] && m - 1 - k >= 0; ++k) level_detail[level][m - 1 - k] = 0.0f;
        energy[level] = 0.0f;
        index[level] = 0;
        for (int32_t k = 0; k < m; ++k) {
            const float e = level_detail[level][k] * level_detail[level][k];
            // The detail is replaced by its square, so everything that reads level_detail after
            // this sees energies.
            level_detail[level][k] = e;
            if (e > energy[level]) {
                energy[level] = e;
                index[level] = k;
            }
        }
        in = level_approx[level];
    }
    // A single event lies at half the index on each further level: a change near sample 400 shows
    // near 200, 100 and 50. The index pairs that match within their tolerance show that the levels
    // see the same event.
    const bool a2 = std::abs(index[1] - index[0] / 2) <= 7;
    const bool a3 = std::abs(index[2] - index[1] / 2) <= 5;
    const bool a4 = std::abs(index[3] - index[2] / 2) <= 3;
    const bool a5 = std::abs(index[4] - index[3] / 2) <= 4;
    const int agree = a2 + a3 + a4 + a5;
    const int32_t l5 = length[4];
    // Sorted in a copy so that the last four entries can be left out of the mean. m5 then stands
    // for the ordinary level-5 energy against which its peak is compared.
    std::memcpy(level5_sorted, level_detail[4], static_cast<size_t>(l5) * sizeof(float));
    insertion_sort_floats(level5_sorted, l5);
    float m5 = 0.0f;
    if (l5 > 4) {
        for (int32_t k = 0; k < l5 - 4; ++k) m5 += level5_sorted[k];
        m5 /= static_cast<float>(l5 - 4);
    }

    // The residual against the fitted sine after the level-2 peak.
    float residual_frequency = 0.0f;
    // A level-2 index counts 4 samples; the extra 16 move the window past the first edge. If fewer
    // than 128 samples follow, the frequency stays 0 and the weak-signal case below cannot hold.
    const int32_t start = 4 * index[1] + 16;
    if (start + 128 < n) {
        fit_fundamental_sine(f, x, n, fit_buffer);
        for (int j = 0; j < 128; ++j) {
            spectrum[2 * j] = fit_buffer[start + j] - x[start + j];
            spectrum[2 * j + 1] = 0.0f;
        }
        complex_fft(spectrum, 128, 1);
        float best = 0.0f;
        int best_bin = 0;
        // Bins 2 to 14 cover 200 to 1400 Hz at 50 Hz. The 240 Hz limit below then refuses bin 2 at
        // 50 Hz but accepts it at 60 Hz.
        for (int b = 2; b <= 14; ++b) {
            const float p = spectrum[2 * b] * spectrum[2 * b] + spectrum[2 * b + 1] * spectrum[2 * b + 1];
            if (p > 0.0f && p > best) {
                best = p;
                best_bin = b;
            }
        }
        // A bin of the 128-sample window is two harmonics of the nominal
        // frequency, at 50 Hz as at 60 Hz.
        if (best_bin > 0) residual_frequency = 2.0f * static_cast<float>(best_bin) * f;
    }

    const float e1 = energy[0], e2 = energy[1], e5 = energy[4];
    // There are three ways to qualify: clear energy with the first three levels aligned, stronger
    // energy with any one match, or very weak energy that must also pass the peak, quiet-sample
    // and frequency tests.
    const bool switching =
        (e1 >= 0.002f && e2 >= 0.001f && a2 && a3) || (e1 >= 0.01f && e2 >= 0.02f && agree >= 1) ||
        (e1 >= 0.0002f && e2 >= 0.0001f && a2 && a3 && a4 && quiet <= 10 && (np >= 3 || nn >= 3) && h_pos <= 2 &&
         h_neg <= 2 && l_pos == 0 && l_neg == 0 && xmax <= 3.5f && xmin >= -3.5f && residual_frequency >= 240.0f &&
         residual_frequency <= 2500.0f);
    // The order matters, since the first match wins. Energies of 0.0003 and 0.0005 qualify only by
    // the weak case and are too small for the oscillatory code, so they can reach the restrike
    // test, which also wants a level-5 peak over five times m5 and a voltage beyond 1.4.
    if (!switching) {
        out.code = CAP_NOT_SWITCHING;
    } else if (agree >= 2 && (e1 > 0.002f || e2 > 0.001f)) {
        out.code = CAP_OSCILLATORY;
    } else if (e1 <= 0.00035f && e2 <= 0.0035f && e5 > 5.0f * m5 && (xmax >= 1.4f || xmin <= -1.4f)) {
        out.code = CAP_RESTRIKE_LIKE;
    } else {
        out.code = CAP_SWITCHING;
    }
    for (int k = 0; k < 3; ++k) {
        out.energy[k] = energy[k];
        out.index[k] = index[k];
    }
    out.low_peaks = l_pos + l_neg;
    return out;
}

int32_t cap_direction_score(int32_t d, float D, int32_t q) {
    if (d == 0) return 0;
    int32_t score = 0;
    if (D >= 0.5f) {
        score = 50;
    } else if (D >= 0.4f) {
        score = 40;
    } else if (D >= 0.3f) {
        score = 30;
    } else if (D >= 0.2f) {
        score = 20;
    } else if (D >= 0.14f && q == 2) {
        // The two lowest steps count only when q is 2, so a small deviation needs that extra
        // support to give a score.
        score = 15;
    } else if (D >= 0.13f && q == 2) {
        score = 10;
    }
    // Integer arithmetic: 15 becomes 22 and 50 becomes 75. Three phases at 75 give 225, the upper
    // bound tested in combine_phase_results.
    if (q == 2) score = score * 3 / 2;
    return d > 0 ? score : -score;
}

void analyze_cap_switching(int32_t n, float f, const int16_t* va, const int16_t* vb, const int16_t* vc,
                           const int16_t* ia, const int16_t* ib, const int16_t* ic, cap_switch_result* out) {
    // Cleared first, so each early return below leaves a result with nothing detected.
    std::memset(out, 0, sizeof *out);
    // Longer records are cut to the size of the static arrays.
    if (n > max_samples) n = max_samples;
    // Every part of the analysis reads at least one cycle.
    if (n < 256) return;
    const int16_t* in[6] = {va, vb, vc, ia, ib, ic};
    for (int c = 0; c < 6; ++c)
        for (int32_t k = 0; k < n; ++k) channels[c][k] = static_cast<float>(in[c][k]);
    const float S = reference_peak(n, channels[0]) + reference_peak(n, channels[1]) + reference_peak(n, channels[2]);
    // The three reference peaks must average at least 512 counts. Written with a negation so that
    // NaN is refused as well, and S is safely above zero for the division below.
    if (!(S >= 1536.0f)) return;
    // Brings the mean of the three voltage peaks to 1, on which the fixed thresholds rely. Peaks
    // of 1000, 1100 and 900 give a factor of 0.001. The currents stay in raw counts.
    for (int c = 0; c < 3; ++c)
        for (int32_t k = 0; k < n; ++k) channels[c][k] *= 3.0f / S;
    const int32_t current_flag =
        current_distortion_percent(channels[3]) + current_distortion_percent(channels[4]) +
                    current_distortion_percent(channels[5]) >
                75.0f
            ? 1
            : 0;
    for (int c = 0; c < 3; ++c)
        if (!channel_has_signal(channels[c], n, 0.05f, 0.05f)) return;
    // The currents are whole counts at this point, so only exact zeros lie within 0.05. Up to
    // three quarters of them may be zero.
    for (int c = 3; c < 6; ++c)
        if (!channel_has_signal(channels[c], n, 0.05f, 0.75f)) return;
    if (current_absent_at_start(channels[3], n) || current_absent_at_start(channels[4], n) ||
        current_absent_at_start(channels[5], n))
        return;
    int spikes = 0;
    for (int c = 0; c < 3; ++c) spikes += has_single_sample_spike(channels[c], n, 100.0f) ? 1 : 0;
    // A spike on one phase is tolerated; on two or more the record is dropped.
    if (spikes > 1) return;

    phase_wavelet_result phase[3];
    int low = 0;
    for (int p = 0; p < 3; ++p) {
        phase[p] = classify_phase_wavelet(n, f, channels[p]);
        low += phase[p].low_peaks;
    }
    // More than one low peak over all phases speaks for a voltage dip, so the codes of all three
    // phases are withdrawn together.
    if (low > 1)
        for (auto& p : phase) p.code = CAP_NOT_SWITCHING;
    int32_t codes[3] = {phase[0].code, phase[1].code, phase[2].code};
    int32_t d[3] = {0, 0, 0};
    int32_t O = 0;
    // The directions count only in an oscillatory event.
    if (codes[0] == CAP_OSCILLATORY || codes[1] == CAP_OSCILLATORY || codes[2] == CAP_OSCILLATORY) {
        for (int p = 0; p < 3; ++p) {
            // Only phases that were themselves classified as oscillatory or plain switching take
            // part in the vote.
            if (phase[p].code != CAP_OSCILLATORY && phase[p].code != CAP_SWITCHING) continue;
            std::memcpy(current_copy, channels[3 + p], static_cast<size_t>(n) * sizeof(float));
            int32_t q = 1;
            float D = 0.0f;
            cap_switching_direction(n, f, channels[p], current_copy, phase[p].index[0], phase[p].index[1],
                                    phase[p].index[2], current_flag, &q, &D, &d[p]);
            O += cap_direction_score(d[p], D, q);
        }
    }
    combine_phase_results(codes, d, O, current_flag, out);
}

void combine_phase_results(const int32_t codes[3], const int32_t d[3], int32_t O, int32_t current_flag,
                           cap_switch_result* out) {
    std::memset(out, 0, sizeof *out);
    int L = 0, restrike_like = 0, plain = 0, none = 0;
    for (int p = 0; p < 3; ++p) {
        L += codes[p] == CAP_OSCILLATORY;
        restrike_like += codes[p] == CAP_RESTRIKE_LIKE;
        plain += codes[p] == CAP_SWITCHING;
        none += codes[p] == CAP_NOT_SWITCHING;
    }
    if (L > 0) {
        out->oscillatory = 1;
        // 40 is the least score for a direction. One phase at the top score of 75 is enough; two
        // opposing phases of equal score cancel.
        if (O >= 40 && O <= 225) out->direction = 1;
        if (O <= -40 && O >= -225) out->direction = -1;
        if (out->direction != 0) {
            const int32_t a = std::abs(O);
            // Scores from 40 to 49 give 1, from 50 to 109 give 2, and from 110 on give 3.
            out->confidence = a < 50 ? 1 : a < 110 ? 2 : 3;
        }
        const bool all_three = d[0] != 0 && d[0] == d[1] && d[1] == d[2];
        int32_t two = 0;
        // Finds the case where one phase has no direction and the other two agree: {1, 0, 1} gives
        // two = 1.
        for (int z = 0; z < 3; ++z) {
            const int32_t x = d[(z + 1) % 3], y = d[(z + 2) % 3];
            if (d[z] == 0 && x != 0 && x == y) two = x;
        }
        // With strongly distorted currents a score of 20 already decides, and it sets the
        // confidence to 2 even where 3 was found above. If the score is still too small, the plain
        // agreement of two or three phases is used.
        if (current_flag) {
            if (O >= 20) {
                out->direction = 1;
                out->confidence = 2;
            } else if (O <= -20) {
                out->direction = -1;
                out->confidence = 2;
            }
            if (out->direction == 0 && two != 0) {
                out->direction = two;
                out->confidence = 2;
            }
            if (out->direction == 0 && all_three) {
                out->direction = d[0];
                out->confidence = 3;
            }
        }
    }
    out->restrike = restrike_like > 1 ? 1 : 0;
    out->detected = (plain > 0 || L + restrike_like > 0) ? 1 : 0;
    // Must come last, because it overrides the flags above: one plain switching phase beside two
    // phases without an event ends as not switching.
    if (none >= 2 && L == 0) {
        out->not_switching = 1;
        out->oscillatory = out->detected = out->restrike = 0;
    }
}

// ------------------------------------------------------------------ direction

void fit_fundamental_sine(float f, const float* x, int32_t m, float* out) {
    if (m <= 0) return;
    float sum = 0.0f;
    for (int k = 0; k < 128 && k < m; ++k) sum += x[k] * x[k];
    // The effective value over half a cycle; multiplied by the square root of 2 below, it gives
    // the amplitude of the sine.
    const float R = std::sqrt(sum / 128.0f);
    int32_t q = 5;
    float sign = 0.0f;
    for (; q + 5 < m; ++q) {
        // The samples five places to either side must have the matching sign, so that noise around
        // zero is not taken for a crossing. If none is found, sign stays 0 and the output is all
        // zeros.
        if (x[q - 5] < 0 && x[q] <= 0 && x[q + 1] > 0 && x[q + 5] > 0) {
            sign = 1.0f;
            break;
        }
        if (x[q - 5] > 0 && x[q] >= 0 && x[q + 1] < 0 && x[q + 5] < 0) {
            sign = -1.0f;
            break;
        }
    }
    float t0 = 0.0f;
    if (sign != 0.0f) {
        const float step = std::fabs(x[q + 1] - x[q]);
        // Places the crossing between two samples by linear interpolation: -0.2 followed by 0.6
        // gives q + 0.25.
        t0 = static_cast<float>(q) + (step > 0.0f ? std::fabs(x[q]) / step : 0.0f);
    }
    // f cancels out, so both branches give a 256th of a turn per sample; the test only avoids a
    // division by zero.
    const float g = f > 0.0f ? f * 6.2831855f * (0.00390625f / f) : 6.2831855f * 0.00390625f;
    for (int32_t k = 0; k < m; ++k) out[k] = sign * R * 1.4142135f * std::sin((static_cast<float>(k) - t0) * g);
}

// Merges three estimates of the onset. All within 32 samples gives the earliest; one outlier is
// ignored, so 300, 100, 110 gives 100. With a single distant pair, as in 100, 120, 140, the
// earliest is used again. Three mutually distant estimates give 0, from which the caller builds no
// window.
int32_t cap_onset(int32_t p1, int32_t p2, int32_t p3) {
    auto far = [](int32_t a, int32_t b) { return std::abs(a - b) >= 32; };
    const int32_t lowest = std::min({p1, p2, p3});
    if (std::abs(p1 - p2) <= 32 && std::abs(p1 - p3) <= 32 && std::abs(p2 - p3) <= 32) return lowest;
    const bool f12 = far(p1, p2), f13 = far(p1, p3), f23 = far(p2, p3);
    const int pairs = f12 + f13 + f23;
    if (pairs == 2) {
        // One position far from both others, which lie together.
        if (f12 && f13 && !f23) return std::min(p2, p3);
        if (f12 && f23 && !f13) return std::min(p1, p3);
        if (f13 && f23 && !f12) return std::min(p1, p2);
    }
    if (pairs == 1) return lowest;
    return 0;
}

neighbour_step step_against_neighbour_cycles(int32_t s, int32_t m, const float* x) {
    neighbour_step out{};
    // The 104 samples of the onset must lie inside the record.
    if (s < 0 || s + 104 > m) return out;
    // The 104 samples are compared with the same stretch one cycle earlier and later, so each side
    // needs 256 more samples in its direction: 104 + 256 = 360.
    const bool has_a = s >= 257, has_b = s + 360 < m;
    out.both_sides = has_a && has_b;
    float diff[104];
    auto side = [&](bool backward, float& sum, int32_t& count, float& maximum) {
        const int32_t shift = backward ? -256 : 256;
        float mx = 0.0f;
        for (int k = 0; k < 104; ++k) {
            // Neighbour minus onset, so a rise at the onset shows as a negative difference. The
            // sign is turned round at the end of the function.
            diff[k] = x[s + k + shift] - x[s + k];
            mx = std::max(mx, std::fabs(diff[k]));
        }
        maximum = mx;
        // The mean of six differences relative to the largest one. k may go up to 98, as 98 + 5 is
        // the last entry of diff; mx must not be 0.
        auto level = [&](int k) {
            float w = 0.0f;
            for (int j = 0; j < 6; ++j) w += diff[k + j];
            return std::fabs(w) / (6.0f * mx);
        };
        int k = 0, quiet = 0;
        sum = 0.0f;
        count = 0;
        // Counts the quiet lead before the change. Without at least three quiet samples no sum is
        // formed, since the start of the change is then unclear.
        while (mx != 0.0f && k < 99) {
            if (level(k) >= 0.2f) break;
            ++quiet;
            ++k;
        }
        if (backward) {
            while (quiet > 2 && k < 99) {
                if (!(level(k) > 0.2f)) break;
                sum += diff[k];
                ++count;
                ++k;
            }
        } else {
            // Unlike the backward side, this steps on before it adds, so the first sample that
            // passed the level is not part of the sum.
            for (;;) {
                ++k;
                if (quiet < 3 || k > 98) break;
                if (!(level(k) > 0.2f)) break;
                sum += diff[k];
                ++count;
            }
        }
        // Too few samples, or a sum made up largely by one difference, is not a lasting step. The
        // sum is dropped, while count and maximum are still returned.
        if (count < 3 || mx > 0.75f * std::fabs(sum)) sum = 0.0f;
    };
    if (has_a) side(true, out.sum_a, out.count_a, out.max_a);
    if (has_b) side(false, out.sum_b, out.count_b, out.max_b);
    const float total = out.sum_a + out.sum_b;
    out.sign = total > 0.0f ? -1 : total < 0.0f ? 1 : 0;
    return out;
}

int32_t power_flow_direction(int32_t m, int32_t i1, const float* x, const float* y) {
    // 2 * i1 turns the level-1 index into a sample. For i1 = 200 the start is 271, and the 26
    // samples examined below, from offset 112, run from 383 to 408 around sample 400.
    int32_t start = 2 * i1 - 129;
    if (start < 1) start = 0;
    // Two whole cycles are read from the start, so both must lie inside the record.
    if (start + 511 >= m) return 0;
    float Y = 0.0f;
    for (int32_t k = 0; k < m; ++k) Y = std::max(Y, std::fabs(y[k]));
    if (!(Y > 0.0f)) Y = 1.0f;
    float dv[256], di[256];
    float mean_v = 0.0f, mean_i = 0.0f;
    for (int k = 0; k < 256; ++k) {
        // Subtracting the following cycle removes the steady waveform and leaves the disturbance.
        // The current is divided by its largest value so that the fixed thresholds apply to it.
        dv[k] = x[start + k] - x[start + 256 + k];
        di[k] = (y[start + k] - y[start + 256 + k]) / Y;
        mean_v += dv[k];
        mean_i += di[k];
    }
    mean_v /= 256.0f;
    mean_i /= 256.0f;
    for (int k = 0; k < 256; ++k) {
        dv[k] -= mean_v;
        di[k] -= mean_i;
    }
    float p[26];
    // The product of voltage and current disturbance; its sign just after the onset tells the
    // direction.
    for (int j = 0; j < 26; ++j) p[j] = dv[112 + j] * di[112 + j];
    int j0 = -1;
    for (int j = 0; j < 26; ++j) {
        if (std::fabs(p[j]) > 0.002f) {
            j0 = j;
            break;
        }
    }
    if (j0 < 0) return 0;
    auto at = [&](int j) { return j < 26 ? p[j] : 0.0f; };
    int32_t sign = 0;
    // After a quiet lead of more than 10 samples, three successive products of one sign decide.
    // Otherwise the mean of five and the first product must agree.
    if (j0 > 10) {
        if (at(j0) > 0.002f && at(j0 + 1) > 0.002f && at(j0 + 2) > 0.002f) sign = 1;
        if (at(j0) < -0.002f && at(j0 + 1) < -0.002f && at(j0 + 2) < -0.002f) sign = -1;
    }
    if (sign == 0) {
        float S = 0.0f;
        for (int j = j0; j < j0 + 5; ++j) S += at(j);
        if (S / 5.0f > 0.002f && p[j0] > 0.002f) sign = 1;
        if (S / 5.0f < -0.002f && p[j0] < -0.002f) sign = -1;
    }
    // If the current already differs by more than 0.08 on average up to the onset, the cycles do
    // not match well enough and no direction is given.
    float wander = 0.0f;
    for (int k = 0; k <= j0; ++k) wander += std::fabs(di[112 + k]);
    if (wander / static_cast<float>(j0 + 1) > 0.08f) return 0;
    return sign;
}

// Compares the first turn of the voltage after the onset with that of the current: the same sense
// gives 1, opposite senses give -1. x is changed in place where it is flat, so the caller must not
// expect the voltage back untouched.
void cap_switching_direction(int32_t n, float f, float* x, const float* y, int32_t i1, int32_t i2, int32_t i3,
                             int32_t current_flag, int32_t* confidence, float* deviation, int32_t* direction) {
    // Converts the three level indices to samples: 199, 99 and 49 all give 400.
    const int32_t t = cap_onset(2 * i1 + 2, 4 * i2 + 4, 8 * i3 + 8);
    int32_t u = 0, w = 0;
    // The window runs from 8 samples before the onset to 32 after it. If it does not fit, u and w
    // stay 0 and the search for turning points is skipped.
    if (t - 8 >= 0 && t + 32 < n) {
        u = t - 8;
        w = t + 32;
    }
    fit_fundamental_sine(f, x, n, fit_buffer);
    float D = 0.0f;
    for (int32_t k = u; k <= w && k < n; ++k) D = std::max(D, std::fabs(x[k] - fit_buffer[k]));

    int32_t pv = 0, pc = 0, E = 0;
    if (u > 0 && w > 0 && w < n && u + 39 < n) {
        float s[39];
        for (int k = 0; k < 39; ++k) {
            s[k] = x[u + k + 1] - x[u + k];
            if (s[k] == 0.0f) {
                // A flat step would hide a turning point, since the tests below need a sign on
                // both sides. The next step is then measured from the lowered sample.
                x[u + k + 1] -= 0.01f;
                s[k] = x[u + k + 1] - x[u + k];
            }
        }
        float best = 100.0f;
        int first = -1, last = -1;
        int cand_k[38];
        float cand_mag[38];
        int cands = 0;
        for (int k = 1; k <= 38; ++k) {
            const bool maximum = s[k - 1] > 0 && s[k] < 0;
            const bool minimum = s[k - 1] < 0 && s[k] > 0;
            if (!maximum && !minimum) continue;
            const float v = x[u + k];
            if (v == 0.0f) continue;
            if (!(std::fabs(s[k]) > 0.01f || std::fabs(s[k - 1]) > 0.01f)) continue;
            // Each candidate must lie nearer to zero than those before it, so the list moves
            // towards zero and last is the nearest.
            if (!(std::fabs(v) < best)) continue;
            best = std::fabs(v);
            cand_k[cands] = k;
            cand_mag[cands] = std::fabs(s[k - 1]);
            ++cands;
            if (first < 0) first = k;
            last = k;
        }
        if (cands > 0) {
            int jc = 0;
            // Picks the candidate with the steepest step leading into it.
            for (int c = 1; c < cands; ++c)
                if (cand_mag[c] > cand_mag[jc]) jc = c;
            const int j = cand_k[jc];
            const float mj = cand_mag[jc], ml = cand_mag[cands - 1];
            E = j;
            // The last candidate replaces the steepest one when it lies 2 to 20 samples away and
            // either both steps are tiny, or its own step is over 2.5 times as steep or its level
            // differs by more than 0.15.
            if (j != last && std::abs(j - last) >= 2 && std::abs(j - last) <= 20 &&
                std::fabs(x[u + j]) > std::fabs(x[u + last])) {
                if (mj < 0.01f && ml < 0.01f) {
                    E = last;
                } else if ((mj > 0.01f || ml > 0.01f) &&
                           (std::fabs(ml / mj) > 2.5f || std::fabs(x[u + last] - x[u + j]) > 0.15f)) {
                    E = last;
                }
            }
        }
        // E is at most 38, so this catches only a turn at the very end of the window and falls
        // back to the first candidate.
        if (std::abs(E - 40) <= 2) E = first;
        if (E >= 1) {
            if (s[E - 1] > 0 && s[E] < 0) pv = 1;
            if (s[E - 1] < 0 && s[E] > 0) pv = -1;
            float c[39];
            for (int k = 0; k < 39; ++k) c[k] = y[u + k + 1] - y[u + k];
            int up = 0, down = 0;
            for (int k = 0; k < E - 1; ++k) (c[k] > 0 ? up : down) += 1;
            bool found = false;
            bool first_time = true;
            for (int k = 0; E + k + 1 < 38 && !found;) {
                if (first_time) {
                    first_time = false;
                    // If the current moved steadily one way up to the voltage turn, its own turn
                    // may come slightly earlier, so the search starts three steps sooner.
                    if (((up == E - 1 && down == 0) || (down == E - 1 && up == 0)) && (up >= 2 || down >= 2)) k -= 3;
                }
                if (E + k >= 0) {
                    if (c[E + k] > 0 && c[E + k + 1] <= 0) {
                        pc = 1;
                        found = true;
                    } else if (c[E + k] < 0 && c[E + k + 1] >= 0) {
                        pc = -1;
                        found = true;
                    }
                }
                ++k;
            }
            // A second search from three steps before the voltage turn, for a current turn that
            // the first one did not find.
            if (pc == 0) {
                const int e3 = E - 3;
                found = false;
                for (int k = 0; e3 >= 0 && e3 + k + 1 < 38 && !found; ++k) {
                    found = signs_differ(c[e3 + k] > 0, c[e3 + k + 1] >= 0);
                    if (c[e3 + k] > 0 && c[e3 + k + 1] <= 0) {
                        pc = 1;
                        found = true;
                    } else if (c[e3 + k] < 0 && c[e3 + k + 1] >= 0) {
                        pc = -1;
                        found = true;
                    }
                }
            }
        }
    }

    int32_t q = 1;
    int32_t pd = pc;
    if (E >= 1) {
        // Starts 16 samples before the window, which leaves room for the quiet lead that the
        // comparison needs.
        const neighbour_step st = step_against_neighbour_cycles(u - 16, n, y);
        if (pc != 0 && pc == st.sign) q = 2;
        // The neighbour cycles overrule the current's turning point only if both exist, their sums
        // clearly exceed single differences, and more than 6 samples contributed.
        if (st.both_sides && (st.max_b + st.max_a) * 1.5f < std::fabs(st.sum_b) + std::fabs(st.sum_a) &&
            st.count_b + st.count_a > 6 && pc != st.sign)
            pd = st.sign;
        // With a deviation this large the turning point of the voltage is less telling than its
        // step against the neighbour cycles, so that step sets the sign.
        if (D >= 0.85f) {
            const neighbour_step sv = step_against_neighbour_cycles(u - 16, n, x);
            if (sv.sign != 0 && sv.sign != pv) pv = sv.sign;
        }
    }
    const int32_t pf = power_flow_direction(n, i1, x, y);
    int32_t g = 0;
    if ((pv == 1 && pd == -1) || (pv == -1 && pd == 1)) g = -1;
    if ((pv == 1 && pd == 1) || (pv == -1 && pd == -1)) g = 1;
    // With distorted currents the power flow decides: it replaces the result when the two differ,
    // and raises the confidence when they match.
    if (current_flag) {
        if (g == pf) {
            ++q;
        } else {
            g = pf;
        }
    }
    *direction = g;
    *confidence = q;
    *deviation = D;
}
