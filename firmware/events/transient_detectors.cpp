/*
 * The code looks for disturbances in a voltage or current waveform held as 16-bit counts and
 * measures where each begins, how long it lasts and how strong it is. Each detector first finds a
 * candidate span with the crossing, extent or grid helpers, then turns sample indexes into
 * microseconds and counts into scaled units in the record. The position argument carries the
 * search through a window: a detector sets it to half the window when it finds nothing, or to the
 * end of the event found, so the next call can go on from there. The burst classifier works on
 * file-level arrays and some helpers keep static lists, so calls must not overlap.
 */
#include "events/transient_detectors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/records.h"
#include "events/event_analysis.h"

namespace {

// Caps the stored positions in the period estimators. Crossings beyond it are still counted but no
// longer enter the mean.
constexpr int position_list_entries = 100;
// The shape grid reads 16 columns of 16 samples, up to index 255, so it depends on this length.
constexpr int lf_window = 256;
// The latest point at which most window events may begin, and also the position value that reports
// that nothing was found.
constexpr int lf_half = 128;
constexpr double sqrt2_exact = 1.4142135623730951;
constexpr float sqrt2 = 1.4142135f;

// The range is symmetric on purpose: with -32768 excluded, the magnitude of a saturated value
// still fits in 16 bits.
int16_t saturate(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32767) return -32767;
    return static_cast<int16_t>(v);
}

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

// The severity reference of a span: the nominal peak in counts.
float nominal_peak(int32_t nominal) { return static_cast<float>(static_cast<int32_t>(nominal * sqrt2_exact)); }

// Working arrays of the HF classification.
int16_t smoothed[hf_burst_samples];
// Both arrays hold one burst from index 0 and are overwritten by each classification.
int16_t high_passed[hf_burst_samples];

// The capacitor-switching score of a recognised wave: the angle of its 10 %
// time, its polarity and kind, its frequency and its peak against the
// nominal peak within (low, 1.8).
uint16_t capacitor_score_kind(const trans_char_type& record, uint16_t polarity, uint16_t kind, float f1, float f2,
                              const sample_extremes_type& e, int32_t nominal, float low) {
    // Four points are needed. An oscillatory wave with polarity 2 gets there from the angle alone
    // (2 + 2), while a bipolar one needs the angle, polarity 2 and the peak ratio together (2 + 1
    // + 1). Other kinds reach at most 3 and keep their kind.
    int score = 0;
    // Read from the record, so set_phase_angle has to be called before this function.
    const float angle = record.phase_angle;
    // The two ranges are the same 45 degree span in each half cycle, just after the positive and
    // the negative crest of a sine.
    if ((angle >= 90.0f && angle <= 135.0f) || (angle >= 270.0f && angle <= 315.0f)) score += 2;
    if (polarity != 2) score -= 1;
    if (kind == TRANS_BIPOLAR) score += 1;
    if (kind == TRANS_OSCILLATORY) {
        score += 2;
        const float mean = (f1 + f2) / 2.0f;
        if (mean > 400.0f && mean < 2000.0f) score += 1;
    }
    const float peak = static_cast<float>(nominal) * sqrt2;
    // A nominal of zero skips the ratio, which would otherwise divide by zero.
    if (peak > 0.0f) {
        const float ratio = std::fabs(static_cast<float>(e.maximum)) / peak;
        if (ratio > low && ratio < 1.8f) score += 1;
    }
    return score >= 4 ? static_cast<uint16_t>(TRANS_CAPSW) : kind;
}

}  // namespace

// ------------------------------------------------------------------ helpers

void copy_samples(const int16_t* src, int16_t* dst, int n) {
    // The test also stops a negative n, which would become a huge size after the cast. The two
    // ranges must not overlap.
    if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(int16_t));
}

// Subtracts one reference cycle b of n samples from a longer run a. The index into b wraps, so
// with n = 256 sample 300 of a is compared with sample 44 of b.
void difference_saturated(const int16_t* a, const int16_t* b, int16_t* out, int count, int n) {
    if (n <= 0) return;
    int j = 0;
    for (int i = 0; i < count; ++i) {
        out[i] = saturate(static_cast<int32_t>(a[i]) - b[j]);
        if (++j >= n) j = 0;
    }
}

// Both conditions must hold: the new window has to have a peak above its threshold, and the RMS of
// its difference from the previous cycle has to exceed the other. The peak comes from the new
// window alone, so a window that stays near zero answers false however different the previous one
// was.
bool cycle_changed(const int16_t* window, const int16_t* previous, int32_t peak_threshold, int32_t rms_threshold,
                   int n) {
    if (n <= 0) return false;
    int32_t peak = 0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        peak = std::max(peak, magnitude(window[i]));
        // Squares of 16-bit differences summed over a cycle can exceed 32 bits, hence the double.
        const double d = static_cast<double>(window[i]) - previous[i];
        sum += d * d;
    }
    return peak > peak_threshold && std::sqrt(sum / n) > static_cast<double>(rms_threshold);
}

// Counts sign changes between samples outside the band -t to t; samples inside it are skipped, so
// noise around zero adds nothing. With t = 10 the samples 20, 5, -20, 3, 20, -20 give crossings at
// 2, 4 and 5: the answer is 3, first is 2 and last is 5.
int count_zero_crossings(const int16_t* x, int32_t t, int n, int& first, int& last) {
    first = 0;
    last = n - 1;
    int count = 0;
    // Holds the last sample outside the band. Zero means none has been seen yet, so the first such
    // sample can't count as a crossing.
    int32_t previous = 0;
    int found_first = -1, found_last = -1;
    for (int i = 0; i < n; ++i) {
        const int32_t v = x[i];
        if (!(v > t || v < -t)) continue;
        if (previous != 0 && ((previous > 0) != (v > 0))) {
            if (found_first < 0) found_first = i;
            found_last = i;
            ++count;
        }
        previous = v;
    }
    // Fewer than three crossings answer 0, and first and last then keep the whole range set at the
    // top rather than the positions found.
    if (count < 3) return 0;
    first = found_first;
    last = found_last;
    return count;
}

// Finds where an oscillation starts, where its first half-wave peaks and where it has died away.
// For 0, 10, 50, 80, 30, -40 with t1 = 20 the onset is 2, the first sign change moves first_peak
// to 3, and start slides down the slope to 0. Answers 0 with all outputs zero when no sample
// exceeds t1.
int find_oscillation_extent(const int16_t* x, int32_t t1, int32_t t2, int n, int& first_peak, int& start,
                            int& end) {
    first_peak = start = end = 0;
    int onset = -1;
    for (int i = 0; i < n; ++i) {
        if (magnitude(x[i]) > t1) {
            onset = i;
            break;
        }
    }
    if (onset < 0) return 0;
    // Stays the onset if the wave never changes sign; otherwise the first sign change replaces it
    // with the true extreme of the first half-wave.
    first_peak = onset;
    bool positive = x[onset] >= 0;
    // The running extreme of the half-wave in progress, and the last
    // recorded extreme of each sign.
    int ext_index = onset;
    int32_t ext_value = x[onset];
    int last_max_index = positive ? onset : -1, last_min_index = positive ? -1 : onset;
    int32_t last_max = positive ? x[onset] : 0, last_min = positive ? 0 : x[onset];
    bool first_change = true;
    // The level at which a half-wave counts as died away. It is set once more at the first sign
    // change, and never drops below t2.
    int32_t decay = t2;
    for (int i = onset + 1; i < n; ++i) {
        const bool pos = x[i] >= 0;
        if (pos != positive) {
            if (first_change) {
                first_change = false;
                first_peak = ext_index;
                decay = std::max(magnitude(x[i]) / 10, t2);
            }
            positive = pos;
            ext_index = i;
            ext_value = x[i];
            // The half-wave just ended has the opposite sign to the new one.
            const int32_t ended = pos ? last_min : last_max;
            // Leaving here skips the update below, so the new half-wave is not recorded and the
            // end is taken from the extremes already stored.
            if (ended >= -decay && ended <= decay) break;
        } else if ((positive && x[i] > ext_value) || (!positive && x[i] < ext_value)) {
            ext_index = i;
            ext_value = x[i];
        }
        if (positive) {
            last_max_index = ext_index;
            last_max = ext_value;
        } else {
            last_min_index = ext_index;
            last_min = ext_value;
        }
    }
    // The later of the two extremes is the last half-wave that was recorded. From there the walk
    // goes back down its leading slope, as long as the magnitude keeps falling.
    int e = std::max(last_max_index, last_min_index);
    if (e < onset) e = onset;
    int k = e - 1;
    int reached = -1;
    while (k >= 0 && magnitude(x[k]) < magnitude(x[k + 1])) {
        reached = k;
        --k;
    }
    // The end is the foot of the last half-wave, unless that foot lies at or before the onset, in
    // which case the extreme itself is used so the span does not collapse.
    end = (reached < 0 || reached <= onset) ? e : reached;
    start = onset;
    if (onset > 0) {
        // The onset is already above t1, so the real beginning lies earlier; the walk back follows
        // the falling magnitude to the foot of the slope.
        k = onset - 1;
        reached = -1;
        while (k >= 0 && magnitude(x[k]) < magnitude(x[k + 1])) {
            reached = k;
            --k;
        }
        if (reached >= 0) start = reached;
    } else {
        start = 0;
    }
    // A first peak that coincides with the start leaves no rising edge to measure, which callers
    // take as no oscillation.
    return first_peak != start ? 1 : 0;
}

// Estimates a full period in samples from sign changes with hysteresis: the state flips only when
// a sample passes the opposite threshold. Crossings at 10, 20 and 31 have a mean gap of 10.5, and
// two crossings make one period, so the answer is 21. Fewer than two crossings answer 0.
float period_from_crossings(const int16_t* x, int32_t t, int n, int& count) {
    count = 0;
    if (n <= 0) return 0.0f;
    static uint16_t kept[position_list_entries];
    int k = 0;
    bool positive = x[0] >= 0;
    for (int i = 0; i < n; ++i) {
        if ((positive && x[i] < -t) || (!positive && x[i] > t)) {
            positive = !positive;
            // Positions are kept in 16 bits, which covers the longest burst of 10000 samples.
            if (k < position_list_entries) kept[k++] = static_cast<uint16_t>(i);
            ++count;
        }
    }
    if (count < 2 || k < 2) return 0.0f;
    float sum = 0.0f;
    for (int j = 1; j < k; ++j) sum += static_cast<float>(kept[j] - kept[j - 1]);
    return 2.0f * sum / static_cast<float>(k - 1);
}

// Estimates the same period from turning points instead, so that the two results can be checked
// against each other. After a positive half-wave it waits for a sample below -t, then for the
// first sample that no longer falls, and then does the same for the maximum. A first sample of
// exactly 0 gives no starting sign and answers 0.
float period_from_peaks(const int16_t* x, int32_t t, int n, int& count) {
    count = 0;
    if (n <= 0 || x[0] == 0) return 0.0f;
    static uint16_t kept[position_list_entries];
    int k = 0;
    bool after_positive = x[0] > 0;
    bool armed = false;
    for (int i = 1; i < n; ++i) {
        if (after_positive) {
            if (!armed) {
                if (x[i] < -t) armed = true;
            } else if (!(x[i] < x[i - 1])) {
                // The minimum is over.
                if (k < position_list_entries) kept[k++] = static_cast<uint16_t>(i);
                ++count;
                after_positive = false;
                armed = false;
            }
        } else {
            if (!armed) {
                if (x[i] > t) armed = true;
            } else if (!(x[i] > x[i - 1])) {
                if (k < position_list_entries) kept[k++] = static_cast<uint16_t>(i);
                ++count;
                after_positive = true;
                armed = false;
            }
        }
    }
    if (k < 2) return 0.0f;
    float sum = 0.0f;
    for (int j = 1; j < k; ++j) sum += static_cast<float>(kept[j] - kept[j - 1]);
    return 2.0f * sum / static_cast<float>(k - 1);
}

// Says how far level lies on the way from v to r: level 50 between v = 40 and r = 60 gives 0.5.
// Zero means no crossing, and a level equal to v also gives zero; a walk that moves v into r then
// finds it on its next step as 1.
float crossing_fraction(float level, float v, float r) {
    if (v == r) return 0.0f;
    const float lo = std::min(v, r), hi = std::max(v, r);
    if (level < lo || level > hi) return 0.0f;
    return (level - v) / (r - v);
}

// Measures a wave that starts at x[0] and peaks at x[p], at a low, a middle and a high level
// between the two. The difference d is signed, so negative peaks work the same way. Answers 0 for
// an unusable p or a rise that is too short.
int edge_levels(const int16_t* x, int p, int len, edge_levels_type& levels) {
    std::memset(&levels, 0, sizeof levels);
    if (len <= 0 || p < 0 || p >= len) return 0;
    const int32_t base = x[0];
    const int32_t top = x[p];
    const int32_t d = top - base;
    const float level[3] = {static_cast<float>(base + d / 9), static_cast<float>(base + d / 2),
                            static_cast<float>(base + 9 * d / 10)};
    for (int k = 0; k < 3; ++k) {
        levels.rise_level[k] = levels.fall_level[k] = level[k];
        // These defaults stand for any level that is never crossed: the peak itself for the rise
        // and the last sample for the fall.
        levels.rise_time[k] = static_cast<float>(p);
        levels.fall_time[k] = static_cast<float>(len - 1);
    }
    // Each level closes at its first hit, so the crossing nearest the peak wins and earlier ripple
    // on the edge is ignored.
    bool open[3] = {true, true, true};
    float r = static_cast<float>(x[p]);
    for (int j = p; j >= 0; --j) {
        const float v = static_cast<float>(x[j]);
        for (int k = 0; k < 3; ++k) {
            if (!open[k]) continue;
            const float f = crossing_fraction(level[k], v, r);
            if (f != 0.0f) {
                // The walk runs backwards, so r is the sample after j and the fraction counts
                // forward from j.
                levels.rise_time[k] = static_cast<float>(j) + f;
                open[k] = false;
            }
        }
        r = v;
    }
    // A rise under a tenth of a sample is treated as no edge. The fall times still hold their
    // defaults when this returns.
    if (levels.rise_time[2] - levels.rise_time[0] < 0.1f) return 0;
    open[0] = open[1] = open[2] = true;
    r = static_cast<float>(x[p]);
    for (int j = p; j < len; ++j) {
        const float v = static_cast<float>(x[j]);
        for (int k = 0; k < 3; ++k) {
            if (!open[k]) continue;
            const float f = crossing_fraction(level[k], v, r);
            if (f != 0.0f) {
                levels.fall_time[k] = static_cast<float>(j) + f;
                open[k] = false;
            }
        }
        r = v;
    }
    return 1;
}

// Strict comparisons keep the earliest index when a value repeats. Indexes are stored in 16 bits,
// so n must stay within that range; the longest burst does.
sample_extremes_type sample_extremes(const int16_t* x, int n) {
    sample_extremes_type e{};
    int32_t maximum = -32767, minimum = 32767;
    for (int i = 0; i < n; ++i) {
        if (x[i] > maximum) {
            maximum = x[i];
            e.max_index = static_cast<int16_t>(i);
        }
        if (x[i] < minimum) {
            minimum = x[i];
            e.min_index = static_cast<int16_t>(i);
        }
    }
    e.maximum = static_cast<int16_t>(maximum);
    e.minimum = static_cast<int16_t>(minimum);
    e.abs_maximum = static_cast<int16_t>(magnitude(maximum));
    e.abs_minimum = static_cast<int16_t>(magnitude(minimum));
    if (e.abs_maximum >= e.abs_minimum) {
        e.larger = e.abs_maximum;
        e.larger_index = e.max_index;
    } else {
        e.larger = e.abs_minimum;
        e.larger_index = e.min_index;
    }
    e.span = ((maximum > 0) != (minimum > 0)) ? maximum - minimum : e.larger;
    return e;
}

void subtract_offset(int16_t* x, int n, int32_t m) {
    for (int i = 0; i < n; ++i) x[i] = saturate(x[i] - m);
}

// Answers 1 when one extreme outweighs the other by more than ratio, else 2. With ratio 5,
// extremes of 600 and -100 give 6 and so 1, while 300 and -100 give 3 and so 2.
uint16_t polarity_kind(const int16_t* x, int n, float ratio) {
    const sample_extremes_type e = sample_extremes(x, n);
    // One extreme at 0 and the other not: all on one side, however large
    // the ratio would be.
    if (e.minimum == 0 || e.maximum == 0) return (e.maximum != 0 || e.minimum != 0) ? 1 : 2;
    float q = std::fabs(static_cast<float>(e.maximum) / static_cast<float>(e.minimum));
    // Inverting puts the larger magnitude on top, so a dominant minimum is judged like a dominant
    // maximum.
    if (q < 1.0f) q = 1.0f / q;
    return q > ratio ? 1 : 2;
}

// Compares sample i with sample 0 relative to zero: 1 means the wave moved outward, 2 that it
// moved toward or through zero, 0 that it changed by no more than t. With t = 10, 100 to 150 gives
// 1 and -100 to -50 gives 2. A start of 0 is handled like a negative one.
uint16_t step_polarity(const int16_t* x, int i, int32_t t) {
    const int32_t a = x[0], b = x[i];
    const int32_t step = a > 0 ? b - a : a - b;
    if (step > t) return 1;
    if (step < -t) return 2;
    return 0;
}

// The tests run upward and each later match overrides the earlier one, so their order matters. A
// length of 60 samples gives class 6 for a count of 1 and class 7 for more; above 115 the count no
// longer plays a part.
void set_duration_class(trans_char_type& record, int len, int count) {
    uint16_t cls = count > 1 ? 3 : 2;
    if (len > 28) cls = count > 1 ? 5 : 4;
    if (len > 57) cls = count > 1 ? 7 : 6;
    if (len > 115) cls = 8;
    if (len > 230) cls = 9;
    record.trans_duration_class = cls;
}

// For a reference of 1000 counts, a peak of 1300 gives 2 and one of 1600 gives 3; anything up to
// 1200 stays at 1.
void set_severity(trans_char_type& record, float peak, float reference) {
    uint16_t s = 1;
    if (peak > 1.2f * reference) s = 2;
    if (peak > 1.5f * reference) s = 3;
    record.trans_severity = s;
}

// Compares the smallest with the largest value. The estimators answer 0 for no period, so one
// missing estimate gives a ratio of 0 and two are caught by the zero test; agreement therefore
// also ensures that callers can divide by the periods.
bool values_agree(const float* v, int n, float ratio) {
    if (n <= 0) return false;
    float smallest = v[0], largest = v[0];
    for (int i = 1; i < n; ++i) {
        smallest = std::min(smallest, v[i]);
        largest = std::max(largest, v[i]);
    }
    if (largest == 0.0f) return false;
    return smallest / largest > ratio;
}

// Replaces a sample by the mean of w neighbours only where these stay within limit of each other.
// Where they spread wider, the raw sample is kept, so steep edges are not flattened.
void spike_keeping_smooth(const int16_t* x, int16_t* out, int n, int32_t limit, int w) {
    if (w <= 0) return;
    for (int i = 0; i < n; ++i) {
        // The neighbours normally lie ahead of the sample; near the end there are too few left, so
        // they are taken from behind it.
        int from = i < n - w ? i : i - w + 1;
        if (from < 0) from = 0;
        int to = from + w;
        if (to > n) to = n;
        int32_t mx = -32768, mn = 32767, sum = 0;
        for (int j = from; j < to; ++j) {
            mx = std::max<int32_t>(mx, x[j]);
            mn = std::min<int32_t>(mn, x[j]);
            sum += x[j];
        }
        out[i] = (mx - mn > limit) ? x[i] : saturate(sum / w);
    }
}

// A first-order filter whose two input weights cancel, so a constant level decays to nothing. A
// step from 0 to 1000 gives 969, then 910, and so on down. It starts from a zero state, so a large
// offset in x would itself look like a step.
void high_pass_filter(const int16_t* x, int16_t* y, int n) {
    const float b0 = 0.96953125f, b1 = -0.96953125f, a1 = 0.9390625f;
    float x_prev = 0.0f, y_prev = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float xi = static_cast<float>(x[i]);
        const float out = b0 * xi + b1 * x_prev + a1 * y_prev;
        // The filter's gain reaches about 1.94: keep the counts in range.
        const float clamped = std::max(-32767.0f, std::min(32767.0f, out));
        y[i] = static_cast<int16_t>(clamped);
        x_prev = xi;
        // The unclamped output is fed back, so limiting a stored sample does not disturb the ones
        // after it.
        y_prev = out;
    }
}

// Draws the cycle as 16 columns of 16 samples, with zero on row 16 and positive values above it.
// With a peak of 1000 a row is 100 counts, so +1000 lands on row 6 and -1000 on row 26; values
// beyond the grid go to its edge rows.
void build_shape_grid(const int16_t* window, shape_grid_type& grid, int32_t peak) {
    int32_t step = peak / 10;
    // Keeps the division below valid when the nominal is zero or very small.
    if (step < 10) step = 10;
    const int32_t half = step / 2;
    auto row_of = [&](int32_t v) {
        int32_t r = 16 - (v > 0 ? v + half : v - half) / step;
        if (r < 0) r = 0;
        if (r > 31) r = 31;
        return r;
    };
    for (int r = 0; r < shape_grid_rows; ++r) {
        std::memset(grid.rows[r], ' ', shape_grid_columns);
        grid.rows[r][shape_grid_columns] = 0;
    }
    for (int j = 0; j < shape_grid_columns; ++j) {
        // The last sample of the previous column is used as the left end, so a turn right at the
        // border is still noticed.
        const int32_t first = j == 0 ? window[0] : window[16 * j - 1];
        const int32_t middle = window[16 * j + 8];
        const int32_t last = window[16 * j + 15];
        int32_t mx = window[16 * j], mn = window[16 * j];
        for (int k = 0; k < 16; ++k) {
            mx = std::max<int32_t>(mx, window[16 * j + k]);
            mn = std::min<int32_t>(mn, window[16 * j + k]);
        }
        // An extreme counts only when it exceeds both ends of the column, that is when the wave
        // turns inside it. On a plain slope both values fall back to the middle sample and the
        // column gets a single mark.
        const int32_t high = (mx > first && mx > last) ? mx : middle;
        const int32_t low = (mn < first && mn < last) ? mn : middle;
        int r0 = row_of(high), r1 = row_of(low);
        if (r0 > r1) std::swap(r0, r1);
        for (int r = r0; r <= r1; ++r) grid.rows[r][j] = '*';
    }
}

// Looks for runs of at least three marks, first down each column and then along each row, and
// decides from the first two runs found. Each run gives two points, its start and its end, so
// equal rows mean a horizontal run and equal columns a vertical one.
uint16_t classify_shape_grid(const shape_grid_type& grid, int& start_column, int& end_column) {
    auto mark = [&](int r, int c) { return grid.rows[r][c] == '*'; };
    struct point {
        int col, row;
    };
    // A column or a row adds at most two points, so this size can't be exceeded.
    static point points[2 * (shape_grid_rows + shape_grid_columns)];
    int count = 0;
    for (int c = 0; c < shape_grid_columns; ++c) {
        int first = -1, last = -1;
        for (int r = 0; r + 2 < shape_grid_rows; ++r) {
            if (mark(r, c) && mark(r + 1, c) && mark(r + 2, c)) {
                if (first < 0) first = r;
                last = r + 2;
            }
        }
        if (first >= 0) {
            points[count++] = {c, first};
            points[count++] = {c, last};
        }
    }
    for (int r = 0; r < shape_grid_rows; ++r) {
        int first = -1, last = -1;
        for (int c = 0; c + 2 < shape_grid_columns; ++c) {
            if (mark(r, c) && mark(r, c + 1) && mark(r, c + 2)) {
                if (first < 0) first = c;
                last = c + 2;
            }
        }
        if (first >= 0) {
            points[count++] = {first, r};
            points[count++] = {last, r};
        }
    }
    const point none{-1, -1};
    const point p0 = count > 0 ? points[0] : none, p1 = count > 1 ? points[1] : none;
    const point p2 = count > 2 ? points[2] : none, p3 = count > 3 ? points[3] : none;
    int s = 0, e = 15;
    uint16_t kind = 0;
    bool decided = count == 0;
    // Vertical runs are listed first and span at least three rows, so equal rows here mean that
    // the grid has none.
    if (!decided && p0.row == p1.row) {
        if (p0.row != 16) {
            s = p0.col, e = p1.col;
            // Off the zero row, the run has to cover at least five columns to count as a flat top;
            // shorter ones occur at ordinary crests.
            if (p1.col - p0.col > 3) kind = TRANS_FLAT_TOP;
            decided = true;
        } else if (p1.col == 15) {
            // Flat on the zero row up to the last column leaves the kind at 0.
            decided = true;
        } else if (p1.col == p2.col) {
            s = p0.col, e = p1.col;
            kind = TRANS_SWITCH_ON;
            decided = true;
        }
    }
    if (!decided && p0.col == p1.col) {
        if (p2.row < 15 || p2.row > 17) {
            s = p0.col, e = p1.col;
            if (std::abs(p0.row - 16) <= 1 || std::abs(p1.row - 16) <= 1) kind = TRANS_DROPOUT;
        } else if (p2.col == 15) {
            s = p0.col, e = p1.col;
            kind = TRANS_SWITCH_OFF;
        } else {
            s = p2.col, e = p3.col;
            if (p2.row == p3.row) kind = TRANS_DROPOUT;
        }
    }
    // A vertical run has the same start and end column; widening it by one gives the event a
    // length other than zero.
    if (e == s) e += 1;
    start_column = s;
    end_column = e;
    return kind;
}

// ------------------------------------------------------------------ detectors

uint16_t detect_dc_cycle(const int16_t* window, int32_t threshold, transient_context& context,
                         trans_char_type& record) {
    int above = 0, below = 0;
    for (int i = 0; i < lf_window; ++i) {
        if (window[i] > threshold) ++above;
        if (window[i] < -threshold) ++below;
    }
    // At least 249 of the 256 samples must lie beyond the threshold on the same side, so a few
    // stray samples do not hide a DC level.
    if (above <= 248 && below <= 248) return 0;
    record.time_offset_us = 0.0f;
    record.offset10_us = 0.0f;
    record.duration_us = static_cast<float>(lf_window) * context.analysis_period;
    record.trans_kind = TRANS_DC;
    set_phase_angle(0.0f, record, context);
    return 1;
}

// Takes many crossings without a steady rhythm as arcing. It works on the difference from the
// reference cycle, so the fundamental does not contribute crossings of its own.
uint16_t detect_arcing(const int16_t* difference, int32_t nominal, uint16_t& position, transient_context& context,
                       trans_char_type& record) {
    const int s = position;
    position = lf_half;
    if (s >= lf_half) return 0;
    const int32_t t = nominal / 75;
    int first = 0, last = 0;
    const int k = count_zero_crossings(difference + s, t, lf_window - s, first, last);
    // The search covers the rest of the window, but an event that begins in the second half is
    // turned away.
    if (k <= 10 || s + first >= lf_half) return 0;
    int c1 = 0, c2 = 0;
    const int len = lf_window - s - first;
    const float periods[2] = {period_from_crossings(difference + s + first, t, len, c1),
                              period_from_peaks(difference + s + first, t, len, c2)};
    // If crossings and peaks give the same period within 20 %, the signal is a regular oscillation
    // and not arcing.
    if (values_agree(periods, 2, 0.8f)) return 0;
    const float P = context.analysis_period;
    record.trans_kind = TRANS_ARCING;
    set_duration_class(record, last - first, 1);
    record.duration_us = static_cast<float>(last - first) * P;
    record.time_offset_us = record.offset10_us = static_cast<float>(s + first) * P;
    set_phase_angle(record.time_offset_us, record, context);
    const sample_extremes_type e = sample_extremes(difference + s + first, last - first);
    record.peak_to_peak = static_cast<float>(e.maximum - e.minimum) * context.scale;
    set_severity(record, static_cast<float>(magnitude(e.span)), nominal_peak(nominal));
    position = static_cast<uint16_t>(s + last);
    return 1;
}

uint16_t detect_shape_event(const int16_t* window, uint16_t& position, int32_t nominal, transient_context& context,
                            trans_char_type& record) {
    position = lf_half;
    static shape_grid_type grid;
    // Sizing the grid by the nominal crest puts a normal sine about ten rows either side of zero.
    build_shape_grid(window, grid, static_cast<int32_t>(nominal * 1.41));
    int s = 0, e = 0;
    const uint16_t kind = classify_shape_grid(grid, s, e);
    // Written before the test below, so kind, severity and polarity are overwritten even when the
    // answer is 0.
    record.trans_kind = kind;
    record.trans_severity = 0;
    record.trans_polarity = 0;
    if (kind == 0 || s * 16 >= lf_half) return 0;
    const float P = context.analysis_period;
    // Columns become samples by a factor of 16: columns 2 to 6 give an offset of 32 samples and a
    // length of 64, which is class 6.
    set_duration_class(record, (e - s) * 16, 1);
    record.time_offset_us = static_cast<float>(s * 16) * P;
    record.duration_us = static_cast<float>((e - s) * 16) * P;
    record.offset10_us = record.time_offset_us;
    set_phase_angle(record.time_offset_us, record, context);
    position = static_cast<uint16_t>(e * 16);
    return 1;
}

uint16_t detect_zero_crossings(const int16_t* window, int32_t threshold, uint16_t& position,
                               transient_context& context, trans_char_type& record) {
    const int s = position;
    position = lf_half;
    if (s >= 192) return 0;
    int first = 0, last = 0;
    // Searches as far as sample 192, so an event that begins just before the middle can still
    // collect its three crossings.
    const int k = count_zero_crossings(window + s, threshold, 192 - s, first, last);
    if (k < 3 || s + first >= lf_half) return 0;
    const float P = context.analysis_period;
    record.time_offset_us = static_cast<float>(s + first) * P;
    record.duration_us = static_cast<float>(last - first) * P;
    record.trans_kind = TRANS_MULT_ZERO_CROSS;
    set_phase_angle(record.time_offset_us, record, context);
    record.offset10_us = record.time_offset_us;
    position = static_cast<uint16_t>(s + last);
    // Answers the number of crossings rather than 1.
    return static_cast<uint16_t>(k);
}

// Finds the extent of the wave in the difference signal, tests it for a steady frequency, then
// measures its edges in the window itself. Frequencies stay 0 unless both period estimates agree.
uint16_t detect_transient_wave(const int16_t* window, const int16_t* difference, int32_t nominal,
                               uint16_t& position, transient_context& context, trans_char_type& record) {
    const int s = position;
    position = lf_half;
    if (s > lf_half) return 0;
    const uint32_t un = static_cast<uint32_t>(nominal);
    // The onset must exceed a sixth of the nominal, while the decay and the crossing band use a
    // fortieth: for 6000 counts these are 1000 and 150.
    const int32_t t1 = static_cast<int32_t>(un / 6), t2 = static_cast<int32_t>(un / 40);
    int fp = 0, a = 0, b = 0;
    const int r = find_oscillation_extent(difference + s, t1, t2, lf_window - s, fp, a, b);
    if (r == 0 || s + a >= lf_half) return 0;
    const float P = context.analysis_period;
    record.duration_us = static_cast<float>(b - a) * P;
    record.time_offset_us = record.offset10_us = static_cast<float>(s + a) * P;
    // Set before the remaining checks, so even when one of them answers 0 the position moves past
    // this extent.
    position = static_cast<uint16_t>(s + b);
    // A record needs an extent of its own beyond the first peak.
    if (b <= a || b <= fp || fp < a) return 0;

    uint16_t kind = 0;
    float f1 = 0.0f, f2 = 0.0f;
    int crossings = 0, peaks = 0;
    float periods[2];
    periods[0] = period_from_crossings(difference + s + fp, t2, b - fp, crossings);
    // With fewer than four crossings the second estimate is left at 0, which makes the comparison
    // fail and rules out an oscillatory kind.
    periods[1] = crossings >= 4 ? period_from_peaks(difference + s + fp, t2, b - fp, peaks) : 0.0f;
    if (values_agree(periods, 2, 0.8f)) {
        // Both estimates are whole periods in samples of P us each.
        f1 = 1000000.0f / (periods[0] * P);
        f2 = 1000000.0f / (periods[1] * P);
        kind = TRANS_OSCILLATORY;
    }
    const int16_t* from = window + s + a;
    if (fp >= lf_window - s - a) return 0;
    const uint16_t polarity = step_polarity(from, fp, 10);
    if (polarity == 0) return 0;
    if (kind != TRANS_OSCILLATORY) kind = polarity_kind(from, b - a, 5.0f);
    edge_levels_type lv;
    if (edge_levels(from, fp - a, b - a, lv) == 0) return 0;
    set_duration_class(record, b - a, 1);
    record.time_offset_us = static_cast<float>(s + a) * P;
    // Edge times count from the start of the extent, so s + a is added to place them in the
    // window; rise and width are differences and need no shift.
    record.offset10_us = (static_cast<float>(s + a) + lv.rise_time[0]) * P;
    record.offset50_us = (static_cast<float>(s + a) + lv.rise_time[1]) * P;
    record.rise_time_us = (lv.rise_time[2] - lv.rise_time[0]) * P;
    record.width50_us = (lv.fall_time[1] - lv.rise_time[1]) * P;
    record.mag10 = lv.rise_level[0] * context.scale;
    record.mag50 = lv.rise_level[1] * context.scale;
    record.mag90 = lv.rise_level[2] * context.scale;
    const sample_extremes_type d = sample_extremes(difference + s + a, b - a);
    record.peak_to_peak = static_cast<float>(d.maximum - d.minimum) * context.scale;
    set_severity(record, static_cast<float>(magnitude(d.span)), nominal_peak(nominal));
    record.trans_polarity = polarity;
    record.osc_freq[0] = f1;
    record.osc_freq[1] = f2;
    // Has to come before the scoring below, which reads the angle.
    set_phase_angle(record.offset10_us, record, context);
    // Severity used the difference signal, but the capacitor score compares the whole wave with
    // the nominal crest, so extremes are taken again from the window.
    const sample_extremes_type w = sample_extremes(from, b - a);
    record.trans_kind = capacitor_score_kind(record, polarity, kind, f1, f2, w, nominal, 1.03f);
    return 1;
}

uint16_t detect_peak_limit(const int16_t* window, uint16_t& position, transient_context& context,
                           trans_char_type& record) {
    const int s = position;
    position = lf_half;
    // The input number is checked before it is used as an index into the table of limits.
    if (s >= lf_window || context.input >= DB_TRIGGER_CHANNELS) return 0;
    const float crest = setup_block.trigger_limits[context.input].value[trig_peak_abs];
    // A limit that does not fit in 16-bit counts never triggers.
    if (!(context.scale > 0.0f) || !std::isfinite(crest)) return 0;
    const float counts = crest / context.scale;
    // Written so that a NaN also fails, and so that the cast to an integer below stays in range.
    if (!(counts >= 1.0f && counts < 32768.0f)) return 0;
    const int32_t L = static_cast<int32_t>(counts);
    const int n = lf_window - s;
    int first = 0, last = 0;
    for (int j = 0; j < n; ++j) {
        if (magnitude(window[s + j]) > L) {
            first = j;
            break;
        }
    }
    // Searching from the end makes one event of everything between the first and the last excess,
    // including stretches below the limit.
    for (int j = n - 1; j >= 1; --j) {
        if (magnitude(window[s + j]) > L) {
            last = j;
            break;
        }
    }
    if (first == 0 || last == 0) return 0;
    int32_t peak = -32767;
    for (int j = first; j < last; ++j) peak = std::max(peak, magnitude(window[s + j]));
    const float P = context.analysis_period;
    set_duration_class(record, last - first, 1);
    // Severity is measured against the limit itself, not against the nominal peak as in the other
    // detectors.
    set_severity(record, static_cast<float>(peak), static_cast<float>(L));
    record.time_offset_us = static_cast<float>(s + first) * P;
    record.duration_us = static_cast<float>(last - first) * P;
    record.trans_kind = TRANS_PEAK_LIMIT;
    record.offset10_us = record.time_offset_us;
    set_phase_angle(record.time_offset_us, record, context);
    position = static_cast<uint16_t>(s + last);
    return 1;
}

// Uses three versions of the burst: the raw samples for the crossing test and the capacitor score,
// the smoothed ones for edges and polarity, and the high-passed ones for extent, frequency and
// severity. Samples are 1 us apart, so indexes serve directly as microseconds.
uint16_t classify_hf_burst(const int16_t* x, transient_context& context, trans_char_type& record) {
    const int n = std::min<int>(context.hf_sample_count, hf_burst_samples);
    if (n <= 0) return 0;
    spike_keeping_smooth(x, smoothed, n, 400, 18);
    int64_t total = 0;
    for (int i = 0; i < n; ++i) total += x[i];
    // Removing the mean first keeps the filter, which starts from zero, from answering the offset
    // with a false transient.
    subtract_offset(smoothed, n, static_cast<int32_t>(total / n));
    high_pass_filter(smoothed, high_passed, n);

    int first = 0, last = 0;
    // Tested first and on the raw burst: three crossings beyond 10 counts settle the kind and skip
    // the wave analysis.
    if (count_zero_crossings(x, 10, n, first, last) >= 3) {
        record.duration_us = static_cast<float>(last - first);
        record.time_offset_us = record.offset10_us = static_cast<float>(first);
        record.trans_kind = TRANS_MULT_ZERO_CROSS;
        record.trans_duration_class = 1;
        set_phase_angle(record.time_offset_us, record, context);
        return 1;
    }
    const int32_t N = context.nominal_counts;
    const sample_extremes_type E = sample_extremes(high_passed, n);
    const int32_t M = E.larger;
    int fp = 0, a = 0, b = 0;
    // Thresholds follow the burst's own largest value rather than the nominal, so weak bursts are
    // analysed too. An all-zero burst exceeds nothing and takes the branch for no oscillation.
    const int r = find_oscillation_extent(high_passed, M / 4, M / 20, n, fp, a, b);
    record.duration_us = static_cast<float>(b - a);
    record.time_offset_us = record.offset10_us = static_cast<float>(a);
    if (r == 0) {
        // With no extent found, size and severity come from the whole burst, and it still counts
        // as recognised.
        record.peak_to_peak = static_cast<float>(E.maximum - E.minimum) * context.scale;
        set_severity(record, static_cast<float>(magnitude(E.span)), nominal_peak(N));
        record.trans_duration_class = 1;
        set_phase_angle(record.time_offset_us, record, context);
        return 1;
    }
    if (b <= fp || fp < a || b <= a) return 0;
    uint16_t kind = 0;
    float f1 = 0.0f, f2 = 0.0f;
    int crossings = 0, peaks = 0;
    float periods[2];
    periods[0] = period_from_crossings(high_passed + fp, M / 10, b - fp, crossings);
    periods[1] = crossings > 3 ? period_from_peaks(high_passed + fp, M / 10, b - fp, peaks) : 0.0f;
    if (values_agree(periods, 2, 0.8f)) {
        // Whole periods in samples of 1 us.
        f1 = 1000000.0f / periods[0];
        f2 = 1000000.0f / periods[1];
        kind = TRANS_OSCILLATORY;
    }
    if (fp >= n - a) return 0;
    const uint16_t polarity = step_polarity(smoothed + a, fp, 10);
    if (polarity == 0) return 0;
    if (kind != TRANS_OSCILLATORY) kind = polarity_kind(smoothed + a, b - a, 5.0f);
    edge_levels_type lv;
    if (edge_levels(smoothed + a, fp - a, b - a, lv) == 0) return 0;
    record.time_offset_us = static_cast<float>(a);
    record.offset10_us = static_cast<float>(a) + lv.rise_time[0];
    record.offset50_us = static_cast<float>(a) + lv.rise_time[1];
    record.rise_time_us = lv.rise_time[2] - lv.rise_time[0];
    record.width50_us = lv.fall_time[1] - lv.rise_time[1];
    record.mag10 = lv.rise_level[0] * context.scale;
    record.mag50 = lv.rise_level[1] * context.scale;
    record.mag90 = lv.rise_level[2] * context.scale;
    record.trans_duration_class = 1;
    const sample_extremes_type h = sample_extremes(high_passed + a, b - a);
    record.peak_to_peak = static_cast<float>(h.maximum - h.minimum) * context.scale;
    set_severity(record, static_cast<float>(magnitude(h.span)), nominal_peak(N));
    record.trans_polarity = polarity;
    record.osc_freq[0] = f1;
    record.osc_freq[1] = f2;
    set_phase_angle(record.offset10_us, record, context);
    const sample_extremes_type raw = sample_extremes(x + a, b - a);
    // The lower bound for the peak ratio is 1.2 here against 1.03 for a window, so a burst has to
    // rise further above the nominal crest to earn that point.
    record.trans_kind = capacitor_score_kind(record, polarity, kind, f1, f2, raw, N, 1.2f);
    return 1;
}
