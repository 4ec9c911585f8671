/*
 * Judges from three voltages and three currents on which side a voltage disturbance arose, giving
 * 1, -1 or 0. The phase with the smallest RMS after its start supplies the disturbance window, and
 * peak checks then decide whether the record can be judged. One cycle before and one after the
 * start are reduced to sequence phasors, and direction_decision weighs the change of the current's
 * angle against the voltage, along with current growth, negative-sequence impedance and clipping.
 * The samples and work buffers are file-wide arrays overwritten by each analysis, so two analyses
 * must not run at the same time.
 */
#include "events/direction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/maths.h"
#include "events/event_analysis.h"

namespace {

// Longer records are cut to this length, eight cycles of 256 samples; it also sizes the static
// arrays.
constexpr int32_t max_samples = 2048;
constexpr int32_t cycle = 256;
constexpr double degrees_per_radian = 57.29577791868205;
// 34 entries. A stored peak needs a run of at least 66 samples, so 2048 samples hold at most 31 of
// one sign.
constexpr int32_t peak_room = max_samples / 64 + 2;

// Voltages are held per unit of the mean peak, currents in raw input counts.
float voltages[3][max_samples];
float currents[3][max_samples];
// Filled by find_disturbance_window for one phase and overwritten by the next call.
float scaled[max_samples];
float reference[max_samples];
float window_v[3][cycle], window_i[3][cycle];
float fft_buffer[2 * cycle];

float angle_of(float re, float im) { return static_cast<float>(std::atan2(im, re) * degrees_per_radian); }

// One correction is enough, because the difference of two angles within 180 degrees stays within
// 360. For example 170 - (-170) = 340 becomes -20.
float wrap_180(float a) {
    if (a < -180.0f) a += 360.0f;
    if (a > 180.0f) a -= 360.0f;
    return a;
}

// Copies one 256-sample window of the six signals; voltages back at the
// input scale.
void take_window(int32_t from, float mean_peak) {
    // The caller keeps from + 256 within the record; past its end the arrays may still hold
    // samples of an earlier analysis.
    for (int p = 0; p < 3; ++p) {
        for (int32_t k = 0; k < cycle; ++k) {
            window_v[p][k] = voltages[p][from + k] * mean_peak;
            window_i[p][k] = currents[p][from + k];
        }
    }
}

}  // namespace

// Multiplies by the conjugate of b and divides by its squared magnitude: (1 + 2j) / (1 + 1j) has d
// = 2 and gives 1.5 + 0.5j. A zero divisor gives 0 + 0j instead of infinities.
void complex_divide(float a_re, float a_im, float b_re, float b_im, float* re, float* im) {
    const float d = b_re * b_re + b_im * b_im;
    if (d == 0.0f) {
        *re = *im = 0.0f;
        return;
    }
    const float g = 1.0f / d;
    *re = (b_re * a_re + b_im * a_im) * g;
    *im = (b_re * a_im - a_re * b_im) * g;
}

void three_rms_256(const float* a, const float* b, const float* c, float* rms_a, float* rms_b, float* rms_c) {
    const float* in[3] = {a, b, c};
    float* out[3] = {rms_a, rms_b, rms_c};
    for (int p = 0; p < 3; ++p) {
        float sum = 0.0f;
        for (int k = 0; k < cycle; ++k) sum += in[p][k] * in[p][k];
        *out[p] = std::sqrt(sum * (1.0f / 256.0f));
    }
}

// Each phasor takes its angle from bin 1 of the FFT, the fundamental of a one-cycle window, but
// its magnitude from the largest absolute sample over the square root of 2. The FFT's own scaling
// therefore does not matter, while a spike in the window raises the magnitude.
void sequence_phasors(int32_t line_to_line, const float* a, const float* b, const float* c, float* pos_re,
                      float* pos_im, float* neg_re, float* neg_im) {
    const float* in[3] = {a, b, c};
    double re[3], im[3];
    for (int p = 0; p < 3; ++p) {
        float largest = 0.0f;
        for (int k = 0; k < cycle; ++k) {
            fft_buffer[2 * k] = in[p][k];
            fft_buffer[2 * k + 1] = 0.0f;
            largest = std::max(largest, std::fabs(in[p][k]));
        }
        complex_fft(fft_buffer, cycle, 1);
        float angle = static_cast<float>(std::atan2(-fft_buffer[3], fft_buffer[2]) * degrees_per_radian);
        float magnitude = largest * 0.70710677f;
        // Line-to-line values shrink by the square root of 3 and turn back 30 degrees to become
        // phase values; -1 does the reverse, and other values leave the phasor as it is.
        if (line_to_line == 1) {
            magnitude *= 0.57735026f;
            angle -= 30.0f;
        } else if (line_to_line == -1) {
            magnitude *= 1.7320508f;
            angle += 30.0f;
        }
        const double radians = angle * 0.017453293;
        re[p] = magnitude * std::cos(radians);
        im[p] = magnitude * std::sin(radians);
    }
    // a = 1 at 120 degrees.
    const double ar = -0.5, ai = std::sqrt(3.0) / 2.0;
    const double a2r = -0.5, a2i = -ai;
    auto mul = [](double xr, double xi, double yr, double yi, double& r, double& i) {
        r = xr * yr - xi * yi;
        i = xr * yi + xi * yr;
    };
    double br, bi, cr, ci;
    // Positive sequence is (A + aB + a²C) / 3. With B at -120 and C at 120 degrees the three terms
    // line up, and the negative sequence below, with a and a² exchanged, cancels to zero.
    mul(ar, ai, re[1], im[1], br, bi);
    mul(a2r, a2i, re[2], im[2], cr, ci);
    *pos_re = static_cast<float>((re[0] + br + cr) * 0.3333333333333333);
    *pos_im = static_cast<float>((im[0] + bi + ci) * 0.3333333333333333);
    mul(a2r, a2i, re[1], im[1], br, bi);
    mul(ar, ai, re[2], im[2], cr, ci);
    *neg_re = static_cast<float>((re[0] + br + cr) * 0.3333333333333333);
    *neg_im = static_cast<float>((im[0] + bi + ci) * 0.3333333333333333);
}

// Fits a sine to the record's start and looks for where the signal leaves it and comes back.
// Without a usable count, frequency, zero crossing or RMS the three outputs stay zero.
void find_disturbance_window(float f, const float* signal, int32_t count, int32_t* start, int32_t* end, float* rms) {
    *start = *end = 0;
    *rms = 0.0f;
    if (count < 128 || count > max_samples || !(f > 0.0f)) return;
    float sum = 0.0f;
    for (int k = 0; k < 128; ++k) sum += signal[k] * signal[k];
    // Half a cycle is enough for the RMS of a sine, so a disturbance after sample 127 does not
    // alter the reference amplitude.
    const float R = std::sqrt(sum / 128.0f);
    // The first zero crossing; every sample it looks at lies inside the record.
    int32_t i = 5;
    int polarity = 0;
    for (; i + 5 < count; ++i) {
        // The samples five before and five after must lie on opposite sides of zero, so that noise
        // around zero is not taken for the crossing.
        if (signal[i - 5] < 0 && signal[i] <= 0 && signal[i + 1] > 0 && signal[i + 5] > 0) {
            polarity = 1;
            break;
        }
        if (signal[i - 5] > 0 && signal[i] >= 0 && signal[i + 1] < 0 && signal[i + 5] < 0) {
            polarity = -1;
            break;
        }
    }
    if (polarity == 0 || !(R > 0.0f)) return;
    const float step = std::fabs(signal[i + 1] - signal[i]);
    // Interpolates between the two samples: -1 followed by 3 puts the crossing at i + 0.25.
    const float t0 = static_cast<float>(i) + (step > 0.0f ? std::fabs(signal[i]) / step : 0.0f);
    // f cancels in the sine's argument below, so the reference has a period of exactly 256 samples
    // whatever the frequency.
    const float T = (1.0f / 256.0f) / f;
    // Scales the fitted sine to amplitude 1, which makes the bands of 0.1 and 0.05 mean 10 and 5
    // percent of the crest.
    const float k = 0.70710677f / R;
    for (int32_t n = 0; n < count; ++n) {
        const float ref = R * static_cast<float>(polarity) * 1.4142135f *
                          std::sin(2.0f * static_cast<float>(M_PI) * f * T * (static_cast<float>(n) - t0));
        reference[n] = ref * k;
        scaled[n] = signal[n] * k;
    }
    auto outside = [&](int32_t n, float band) { return scaled[n] > reference[n] + band || scaled[n] < reference[n] - band; };
    auto inside = [&](int32_t n, float band) { return scaled[n] < reference[n] + band && scaled[n] > reference[n] - band; };
    // The window, (0, 0) when there is none; the RMS is taken from its start
    // either way, so that an undisturbed phase reads its full RMS.
    auto find = [&](int32_t& ws, int32_t& we) {
        ws = we = 0;
        int32_t s = -1;
        for (int32_t n = 0; n + 2 < count; ++n) {
            // Three samples in a row must leave the band, so one or two stray samples do not start
            // a window.
            if (outside(n, 0.1f) && outside(n + 1, 0.1f) && outside(n + 2, 0.1f)) {
                s = n;
                break;
            }
        }
        if (s < 0) return;
        int32_t refined = -1;
        // Walks back to the last sample that still fits within 5 percent. It stops at sample 1, so
        // a start of 0 can only mean that no window was found.
        for (int32_t n = s - 1; n >= 1; --n) {
            if (inside(n, 0.05f)) {
                refined = n;
                break;
            }
        }
        if (refined < 0) return;
        int32_t e = count - 1;
        // The end is the first sample from which more than 128 in a row, over half a cycle, fit
        // the reference again. Without such a run the window lasts to the final sample.
        for (int32_t n = s; n <= count - 129; ++n) {
            int32_t run = 0;
            while (n + run < count && inside(n + run, 0.1f)) ++run;
            if (run > 128) {
                e = n;
                break;
            }
            n += run;  // the run ended at n + run: look on after it
        }
        // Drops windows shorter than 64 samples and those that start within the record's last half
        // cycle.
        if (e - refined < 64 || refined > count - 128) return;
        ws = refined;
        we = e;
    };
    find(*start, *end);
    // An undisturbed sine gives about 0.707 here. With fewer than 257 samples left from the start
    // the RMS stays 0, which ranks as smallest in the caller's comparison.
    if (*start + 256 < count) {
        float squares = 0.0f;
        for (int32_t n = *start; n < *start + 256; ++n) squares += scaled[n] * scaled[n];
        *rms = std::sqrt(squares / 256.0f);
    }
}

void direction_peaks(int32_t count, const float* signal, float* positive_peaks, float* negative_peaks, int32_t room,
                     int32_t* positive_count, int32_t* negative_count, float* minimum, float* maximum) {
    *positive_count = *negative_count = 0;
    *minimum = *maximum = 0.0f;
    // Under three cycles nothing is measured; the zero outputs then add nothing to the caller's
    // peak checks.
    if (count < 768 || count >= 262144) return;
    auto extremes = [&](int32_t last, float& a, float& b) {
        a = b = signal[0];
        for (int32_t k = 0; k <= last; ++k) {
            a = std::min(a, signal[k]);
            b = std::max(b, signal[k]);
        }
    };
    float a, b;
    extremes(count - 2, a, b);
    const float larger = std::max(std::fabs(a), std::fabs(b));
    int32_t at = 0;
    for (int32_t k = 0; k <= count - 2; ++k)
        if (std::fabs(signal[k]) == larger) at = k;
    // When the largest magnitude lies in the last 127 samples, the extremes are taken again
    // without the last 128. With 2048 samples and the peak at 1921, only samples 0 to 1919 count.
    if (static_cast<float>(count - at) / 256.0f < 0.5f) extremes(count - 129, a, b);
    *minimum = a;
    *maximum = b;
    // Runs of one sign longer than 64 samples.
    int32_t run = 0;
    float peak = 0.0f;
    // The run counts neighbouring pairs, so more than 64 means at least 66 samples; a clean half
    // wave of about 128 passes and short noise runs do not.
    for (int32_t k = 0; k + 1 < count; ++k) {
        if (signal[k] >= 0 && signal[k + 1] >= 0) {
            ++run;
            peak = std::max(peak, signal[k + 1]);
        } else {
            if (run > 64 && *positive_count < room) positive_peaks[(*positive_count)++] = peak;
            run = 0;
            peak = 0.0f;
        }
    }
    // A run still open at the end of the record has had no sign change to store it, so it is
    // stored here.
    if (run > 64 && *positive_count < room) positive_peaks[(*positive_count)++] = peak;
    run = 0;
    peak = 0.0f;
    // The same for the other sign; these peaks stay negative, and the caller takes their
    // magnitude.
    for (int32_t k = 0; k + 1 < count; ++k) {
        if (signal[k] <= 0 && signal[k + 1] <= 0) {
            ++run;
            peak = std::min(peak, signal[k + 1]);
        } else {
            if (run > 64 && *negative_count < room) negative_peaks[(*negative_count)++] = peak;
            run = 0;
            peak = 0.0f;
        }
    }
    if (run > 64 && *negative_count < room) negative_peaks[(*negative_count)++] = peak;
}

int32_t analyze_disturbance_direction(int32_t line_to_line, float nominal_frequency, int32_t count,
                                      float mean_peak, const int16_t* va, const int16_t* vb, const int16_t* vc,
                                      const int16_t* ia, const int16_t* ib, const int16_t* ic, int32_t* valid,
                                      int32_t* direction) {
    *valid = 0;
    *direction = 0;
    // Written as a negated comparison so that NaN is refused too; infinity needs the second test.
    if (!(mean_peak >= 512.0f) || !std::isfinite(mean_peak)) return 0;
    if (count > max_samples) count = max_samples;
    if (count < cycle) return 0;
    const int16_t* v_in[3] = {va, vb, vc};
    const int16_t* i_in[3] = {ia, ib, ic};
    const float w = 1.0f / mean_peak;
    for (int p = 0; p < 3; ++p) {
        for (int32_t k = 0; k < count; ++k) {
            voltages[p][k] = static_cast<float>(v_in[p][k]) * w;
            currents[p][k] = static_cast<float>(i_in[p][k]);
        }
    }
    // The disturbed phase: the smallest RMS after its start (C before B before A).
    int32_t start = 0, end = 0;
    float smallest = 0.0f;
    for (int p = 0; p < 3; ++p) {
        int32_t s = 0, e = 0;
        float rms = 0.0f;
        find_disturbance_window(nominal_frequency, voltages[p], count, &s, &e, &rms);
        // A tie goes to the later phase: 0.70, 0.42, 0.42 selects C. Phase A always seeds the
        // comparison.
        if (p == 0 || rms <= smallest) {
            smallest = rms;
            start = s;
            end = e;
        }
    }
    // One extreme beyond 1.3 times the mean peak rejects the record. The first half wave of each
    // sign may be off by more than 5 percent in up to three of the six cases, since the
    // disturbance itself may reach into them.
    int over = 0, off = 0;
    for (int p = 0; p < 3; ++p) {
        static float pos[peak_room], neg[peak_room];
        int32_t np = 0, nn = 0;
        float mn = 0.0f, mx = 0.0f;
        direction_peaks(count, voltages[p], pos, neg, peak_room, &np, &nn, &mn, &mx);
        if (mx > 1.3f) ++over;
        if (std::fabs(mn) > 1.3f) ++over;
        auto off_nominal = [](float v) { return v > 1.05f || v < 0.95f; };
        if (np > 0 && off_nominal(pos[0])) ++off;
        if (nn > 0 && off_nominal(std::fabs(neg[0]))) ++off;
    }
    if (end - start < 128 || over != 0 || off > 3) return 0;
    *valid = 1;

    // The pre-disturbance cycle ends half a cycle before the start: a start at 600 gives samples
    // 216 to 471. Starts below 384 use samples 0 to 255.
    int32_t p0 = start - 384;
    if (p0 < 0) p0 = 0;
    float v1r, v1i, v2r, v2i, i1r, i1i, i2r, i2i;
    take_window(p0, mean_peak);
    sequence_phasors(line_to_line, window_v[0], window_v[1], window_v[2], &v1r, &v1i, &v2r, &v2i);
    // Currents pass 0, so only the voltages receive the line-to-line conversion.
    sequence_phasors(0, window_i[0], window_i[1], window_i[2], &i1r, &i1i, &i2r, &i2i);
    const float pre = wrap_180(angle_of(i1r, i1i) - angle_of(v1r, v1i));
    float pre_rms[3];
    // Must be taken now, because the second take_window overwrites the same window arrays.
    three_rms_256(window_i[0], window_i[1], window_i[2], &pre_rms[0], &pre_rms[1], &pre_rms[2]);

    // The post-disturbance cycle begins half a cycle after the start, so a start at 600 gives 728
    // to 983, provided the record goes on long enough. An early start uses 384 instead. 0 means no
    // post cycle: the result is then valid with direction 0.
    int32_t q0 = 0;
    if (start > 256 && count > start + 384) {
        q0 = start + 128;
    } else if (start < 256) {
        q0 = 384;
    }
    // The post window must lie inside the record.
    if (q0 + cycle > count) q0 = 0;
    if (q0 == 0) return *valid;

    take_window(q0, mean_peak);
    float post_rms[3];
    three_rms_256(window_i[0], window_i[1], window_i[2], &post_rms[0], &post_rms[1], &post_rms[2]);
    // One phase whose RMS more than doubles is enough, such as 100 to 210. Phases without current
    // beforehand are left out to avoid dividing by zero.
    bool growth = false;
    for (int p = 0; p < 3; ++p)
        if (pre_rms[p] != 0.0f && post_rms[p] / pre_rms[p] > 2.0f) growth = true;

    // Clipping: samples held at the current's peak. A clean sine of
    // amplitude A held in whole counts sits at its peak for a few samples
    // too (about 256/pi acos(1 - 1/A) of them); only samples in longer runs
    // at the peak count, or every noise-free current would read as clipped.
    bool clipped = false;
    // The peak is searched between the two windows, but the runs at that peak are counted over the
    // whole record.
    for (int p = 0; p < 3 && p0 + cycle < q0; ++p) {
        float largest = 0.0f;
        for (int32_t k = p0 + cycle; k < q0; ++k) largest = std::max(largest, std::fabs(currents[p][k]));
        if (!(largest > 0.0f)) continue;
        // For a peak of 1000 counts this gives about 3.6, so runs of up to 4 are allowed; seven
        // runs of 5 add up to 35 and read as clipped.
        const double top = 256.0 / M_PI * std::acos(std::max(-1.0, 1.0 - 1.0 / static_cast<double>(largest)));
        const int32_t allowed = static_cast<int32_t>(top) + 1;
        int32_t at_peak = 0;
        for (int32_t k = 0; k < count;) {
            int32_t run = 0;
            while (k + run < count && std::fabs(currents[p][k + run]) == largest) ++run;
            if (run > allowed) at_peak += run;
            // Always moves on by at least one sample, or the loop would never end at a sample off
            // the peak.
            k += run > 0 ? run : 1;
        }
        if (at_peak > 31) clipped = true;
    }

    sequence_phasors(line_to_line, window_v[0], window_v[1], window_v[2], &v1r, &v1i, &v2r, &v2i);
    sequence_phasors(0, window_i[0], window_i[1], window_i[2], &i1r, &i1i, &i2r, &i2i);
    const float post = wrap_180(angle_of(i1r, i1i) - angle_of(v1r, v1i));
    float z2r, z2i;
    // Negative-sequence impedance V2 / I2 of the post-disturbance cycle; without negative-sequence
    // current it is 0.
    complex_divide(v2r, v2i, i2r, i2i, &z2r, &z2i);

    *direction = direction_decision(pre, post, growth, z2r, z2i, clipped);
    return *valid;
}

// The first guess comes from the angle change, and three corrections follow whose order matters. A
// pre angle of 0, or a change of exactly 1 degree either way, gives 0. With pre 20 and post -30
// the change is -50 and the guess -1; without growth that becomes 1, and clipping turns it back to
// -1.
int32_t direction_decision(float pre, float post, bool growth, float z2_re, float z2_im, bool clipped) {
    const float d = post - pre;
    int32_t result = 0;
    if (pre > 0.0f) {
        if (d < -1.0f) {
            result = post > 0.0f ? 1 : -1;
        } else if ((d > -1.0f && d < 1.0f) || d > 1.0f) {
            result = 1;
        }
    } else if (pre < 0.0f) {
        if ((d > -1.0f && d < 1.0f) || d > 1.0f) {
            result = 1;
        } else if (d < -1.0f) {
            result = -1;
        }
    }
    // With strong current growth a 1 stands only if the impedance has both parts positive; the 0
    // set here is not touched by the two lines below.
    if (result == 1 && growth && !(z2_re > 0.0f && z2_im > 0.0f)) result = 0;
    if (result == -1 && !growth) result = 1;
    if (result == 1 && clipped) result = -1;
    return result;
}
