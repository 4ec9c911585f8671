// Disturbance direction, capacitor switching and the gathering of an
// event's waveforms: closed forms, decision tables and the guards on short
// or one-sided records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/record_store.h"
#include "base/records.h"
#include "events/cap_switching.h"
#include "events/direction.h"
#include "events/event_analysis.h"
#include "events/trigger_control.h"

namespace {

// These tests run the event analysis on signals and records built in memory and compare the
// results with values worked out beforehand. The direction tests feed a synthetic three-phase
// record to the whole analysis, then check its window search, phasors and decision one by one. The
// capacitor tests do the same for the phase codes, onset, score and wavelet step. The gathering
// tests fill the global record store and setup_block first, so they need their fixture to reset
// both. Outputs are often preset to values no case expects, so a result left unwritten shows up.
// The record length n is six cycles of 256 samples.
constexpr int n = 1536;

// Three phases of voltage and current, 256 samples a cycle; from sample
// `at` phase A's voltage is scaled by `sag` and its current by `current`
// and delayed by `shift` degrees; currents may be clipped at a fraction of
// their peak.
struct three_phase {
    std::vector<int16_t> v[3], i[3];
    // Phases B and C follow A by 120 and 240 degrees, and every current lags its own voltage by 30
    // degrees. The sag, current and shift factors touch phase A only, while clip flattens all
    // three currents over the whole record. With at 0 and all factors 1 the record is a plain
    // balanced supply.
    three_phase(int at, double sag, double current, double shift, double clip = 1.0) {
        for (int p = 0; p < 3; ++p) {
            v[p].resize(n);
            i[p].resize(n);
            for (int k = 0; k < n; ++k) {
                const double th = 2 * M_PI * k / 256.0 - 2 * M_PI * p / 3.0;
                const bool after = k >= at && p == 0;
                const double vv = 5000.0 * (after ? sag : 1.0) * std::sin(th);
                // The shift adds to the 30 degrees of lag already there, so a shift of 45 makes
                // phase A's current lag by 75 degrees from sample `at` on.
                double ii = 1700.0 * (after ? current : 1.0) * std::sin(th - (30.0 + (after ? shift : 0.0)) * M_PI / 180.0);
                // The limit follows the scaled peak, so clipping keeps the same fraction after the
                // disturbance: with current 0.7 and clip 0.8 it moves from 1360 to 952 counts.
                const double limit = 1700.0 * (after ? current : 1.0) * clip;
                ii = std::max(-limit, std::min(limit, ii));
                v[p][static_cast<size_t>(k)] = static_cast<int16_t>(std::lround(vv));
                i[p][static_cast<size_t>(k)] = static_cast<int16_t>(std::lround(ii));
            }
        }
    }
    // Runs the analysis on all six channels and hands back its direction, while the caller's valid
    // receives the other result. The preset 7 is no direction, so a path that leaves d unwritten
    // cannot pass for 0, 1 or -1.
    int32_t direction(int32_t* valid, float mean_peak = 5000.0f, int count = n) const {
        int32_t d = 7;
        analyze_disturbance_direction(0, 60.0f, count, mean_peak, v[0].data(), v[1].data(), v[2].data(), i[0].data(),
                                      i[1].data(), i[2].data(), valid, &d);
        return d;
    }
};

TEST(Direction, SagsByTheirCurrents) {
    struct row {
        const char* name;
        int at;
        double sag, current, shift, clip;
        int32_t valid, direction;
    };
    // Valid and direction are separate answers: a sag starting at sample 1200 leaves only 336
    // samples, about 1.3 cycles, and gives valid 1 with direction 0. The first and third rows
    // differ only in the clipping, which turns 1 into -1. The second raises the current to 5100
    // counts, which still fits int16_t.
    const row rows[] = {
        {"current drops with the voltage", 500, 0.7, 0.7, 0.0, 1.0, 1, 1},
        {"current rises and lags", 500, 0.7, 3.0, 45.0, 1.0, 1, -1},
        {"current drops, clipped", 500, 0.7, 0.7, 0.0, 0.8, 1, -1},
        {"no post window: starts late", 1200, 0.5, 0.5, 0.0, 1.0, 1, 0},
        {"no disturbance", 0, 1.0, 1.0, 0.0, 1.0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const three_phase s(r.at, r.sag, r.current, r.shift, r.clip);
        int32_t valid = 9;
        EXPECT_EQ(s.direction(&valid), r.direction);
        EXPECT_EQ(valid, r.valid);
    }
    // A mean peak below 512 counts is no analysis at all.
    const three_phase s(500, 0.7, 0.7, 0.0);
    int32_t valid = 9;
    // Only the mean peak passed in changes here; the samples still swing to 5000 counts. The guard
    // therefore acts on the argument, not on the waveform.
    EXPECT_EQ(s.direction(&valid, 511.0f), 0);
    EXPECT_EQ(valid, 0);
}

TEST(Direction, WindowOfASagAndOfSignalsWithoutOne) {
    const three_phase s(300, 0.5, 0.5, 0.0);
    std::vector<float> a(n);
    // The window search gets per-unit values, so the 5000-count peak becomes 1.0 and the sag 0.5.
    for (int k = 0; k < n; ++k) a[static_cast<size_t>(k)] = s.v[0][static_cast<size_t>(k)] / 5000.0f;
    int32_t start = -1, end = -1;
    float rms = -1.0f;
    find_disturbance_window(60.0f, a.data(), n, &start, &end, &rms);
    // Sample 300 lies 44 samples into the second cycle, near 62 degrees, where the voltage falls
    // from about 0.88 to 0.44. The step is therefore visible at once and the start may miss by 4
    // samples at most. The sag never recovers, so the window ends on the last sample.
    EXPECT_NEAR(start, 300, 4);
    EXPECT_EQ(end, n - 1);
    EXPECT_NEAR(rms, 0.5f * 0.70710677f, 0.02f);
    // Never crossing zero, and a record too short to search: no window, no
    // read past the end.
    std::vector<float> dc(200, 0.5f);
    // The outputs still hold the sag's window from the call above, so the zeros prove that a
    // search without a result clears them.
    find_disturbance_window(60.0f, dc.data(), 200, &start, &end, &rms);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(rms, 0.0f);
    find_disturbance_window(60.0f, dc.data(), 100, &start, &end, &rms);
    EXPECT_EQ(start + end, 0);
}

TEST(Direction, SequencePhasorsOfBalancedSets) {
    std::vector<float> a(256), b(256), c(256);
    for (int k = 0; k < 256; ++k) {
        const double th = 2 * M_PI * k / 256.0;
        a[static_cast<size_t>(k)] = static_cast<float>(100.0 * std::sin(th));
        b[static_cast<size_t>(k)] = static_cast<float>(100.0 * std::sin(th - 2 * M_PI / 3));
        c[static_cast<size_t>(k)] = static_cast<float>(100.0 * std::sin(th + 2 * M_PI / 3));
    }
    float pr, pi, nr, ni;
    // With b 120 degrees behind a and c 120 ahead, the set is purely positive sequence, and its
    // magnitude is the RMS value 100 / sqrt(2) = 70.71. Swapping b and c below reverses the
    // rotation and moves the whole magnitude to the negative sequence.
    sequence_phasors(0, a.data(), b.data(), c.data(), &pr, &pi, &nr, &ni);
    EXPECT_NEAR(std::hypot(pr, pi), 70.71f, 0.1f);
    EXPECT_NEAR(std::hypot(nr, ni), 0.0f, 0.1f);
    sequence_phasors(0, a.data(), c.data(), b.data(), &pr, &pi, &nr, &ni);
    EXPECT_NEAR(std::hypot(pr, pi), 0.0f, 0.1f);
    EXPECT_NEAR(std::hypot(nr, ni), 70.71f, 0.1f);
    float re, im;
    // The arguments are the real and imaginary parts of the numerator, then of the denominator: (1
    // + i) / 2i = 0.5 - 0.5i. A zero denominator must give a real part of 0 rather than infinity
    // or NaN.
    complex_divide(1.0f, 1.0f, 0.0f, 2.0f, &re, &im);
    EXPECT_FLOAT_EQ(re, 0.5f);
    EXPECT_FLOAT_EQ(im, -0.5f);
    complex_divide(1.0f, 1.0f, 0.0f, 0.0f, &re, &im);
    EXPECT_EQ(re, 0.0f);
}

TEST(Direction, DecisionOnTheSequenceAngles) {
    struct row {
        const char* name;
        float pre, post;
        bool growth;
        float z2_re, z2_im;
        bool clipped;
        int32_t direction;
    };
    // The change is post minus pre, in degrees. A change of exactly 1 either way gives 0, while
    // 0.5 still counts as steady and gives 1. From 30 to -20 the direction is -1 only if the
    // current grows. With growth, the signs of Z2 matter too: the fall from 30 to 10 gives 1 for
    // (1, 1) but 0 for (-1, 1).
    const row rows[] = {
        {"lagging, angle falls, still lagging", 30.0f, 10.0f, true, 1.0f, 1.0f, false, 1},
        {"lagging, angle falls through zero, current grows", 30.0f, -20.0f, true, 1.0f, 1.0f, false, -1},
        {"the same without current growth", 30.0f, -20.0f, false, 1.0f, 1.0f, false, 1},
        {"lagging, angle steady", 30.0f, 30.5f, false, 1.0f, 1.0f, false, 1},
        {"lagging, angle rises", 30.0f, 40.0f, false, 1.0f, 1.0f, false, 1},
        {"a change of exactly +1 degree", 30.0f, 31.0f, false, 1.0f, 1.0f, false, 0},
        {"a change of exactly -1 degree", 30.0f, 29.0f, true, 1.0f, 1.0f, false, 0},
        {"leading, angle falls, current grows", -10.0f, -30.0f, true, 1.0f, 1.0f, false, -1},
        {"leading, angle falls, no growth", -10.0f, -30.0f, false, 1.0f, 1.0f, false, 1},
        {"leading, angle rises", -10.0f, 5.0f, false, 1.0f, 1.0f, false, 1},
        {"pre exactly 0", 0.0f, 20.0f, true, 1.0f, 1.0f, false, 0},
        {"growth with Z2 outside the first quadrant", 30.0f, 10.0f, true, -1.0f, 1.0f, false, 0},
        {"growth with Z2 inside it", 30.0f, 10.0f, true, 0.5f, 0.5f, false, 1},
        {"clipped current", 30.0f, 10.0f, false, 1.0f, 1.0f, true, -1},
        {"clipped, already downstream", 30.0f, -20.0f, true, 1.0f, 1.0f, true, -1},
    };
    for (const row& r : rows)
        EXPECT_EQ(direction_decision(r.pre, r.post, r.growth, r.z2_re, r.z2_im, r.clipped), r.direction) << r.name;
}

TEST(CapSwitching, PhaseCodesCombineIntoTheEventsResult) {
    struct row {
        const char* name;
        int32_t codes[3];
        int32_t d[3];
        int32_t score, current_flag;
        cap_switch_result want;  // not switching, detected, oscillatory, restrike, direction, confidence
    };
    // A lone 100 beside two zeros is no switching, but a lone 110 is enough for a detected,
    // oscillatory event. Without the current flag the score decides alone: 39 gives no direction,
    // 40, 50 and 110 give confidence 1, 2 and 3, and 226 is out of range again. With the flag,
    // agreement between phases counts: at score 10 two agreeing phases give confidence 2 and three
    // give 3.
    const row rows[] = {
        {"no phase switching", {0, 0, 0}, {0, 0, 0}, 0, 0, {1, 0, 0, 0, 0, 0}},
        {"two phases 0, one 100", {0, 0, 100}, {0, 0, 0}, 0, 0, {1, 0, 0, 0, 0, 0}},
        {"one oscillatory phase", {110, 0, 0}, {0, 0, 0}, 0, 0, {0, 1, 1, 0, 0, 0}},
        {"one 101 with switching phases", {101, 100, 100}, {0, 0, 0}, 0, 0, {0, 1, 0, 0, 0, 0}},
        {"two 101: restrike", {101, 101, 100}, {0, 0, 0}, 0, 0, {0, 1, 0, 1, 0, 0}},
        {"one 100 and two 101", {100, 101, 101}, {0, 0, 0}, 0, 0, {0, 1, 0, 1, 0, 0}},
        {"score 40", {110, 100, 0}, {1, 0, 0}, 40, 0, {0, 1, 1, 0, 1, 1}},
        {"score 39", {110, 100, 0}, {1, 0, 0}, 39, 0, {0, 1, 1, 0, 0, 0}},
        {"score 50", {110, 100, 0}, {1, 0, 0}, 50, 0, {0, 1, 1, 0, 1, 2}},
        {"score 110", {110, 110, 0}, {1, 1, 0}, 110, 0, {0, 1, 1, 0, 1, 3}},
        {"score 225", {110, 110, 110}, {1, 1, 1}, 225, 0, {0, 1, 1, 0, 1, 3}},
        {"score 226", {110, 110, 110}, {1, 1, 1}, 226, 0, {0, 1, 1, 0, 0, 0}},
        {"score -60", {110, 110, 0}, {-1, -1, 0}, -60, 0, {0, 1, 1, 0, -1, 2}},
        {"score 226 with the current flag", {110, 110, 110}, {1, 1, 1}, 226, 1, {0, 1, 1, 0, 1, 2}},
        {"score -20 with the current flag", {110, 0, 100}, {-1, 0, 0}, -20, 1, {0, 1, 1, 0, -1, 2}},
        {"two phases agree, current flag", {110, 110, 100}, {0, -1, -1}, 10, 1, {0, 1, 1, 0, -1, 2}},
        {"all three agree, current flag", {110, 110, 110}, {1, 1, 1}, 10, 1, {0, 1, 1, 0, 1, 3}},
        {"two agree without the flag", {110, 110, 100}, {0, -1, -1}, 10, 0, {0, 1, 1, 0, 0, 0}},
        {"directions outside an oscillatory event", {100, 100, 0}, {1, 1, 0}, 100, 1, {0, 1, 0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cap_switch_result out;
        // The pattern makes every field nonzero beforehand, so an expected 0 has to be written by
        // the function.
        std::memset(&out, 0x5A, sizeof out);
        combine_phase_results(r.codes, r.d, r.score, r.current_flag, &out);
        EXPECT_EQ(out.not_switching, r.want.not_switching);
        EXPECT_EQ(out.detected, r.want.detected);
        EXPECT_EQ(out.oscillatory, r.want.oscillatory);
        EXPECT_EQ(out.restrike, r.want.restrike);
        EXPECT_EQ(out.direction, r.want.direction);
        EXPECT_EQ(out.confidence, r.want.confidence);
    }
}

TEST(CapSwitching, OnsetFromTheWaveletPeaks) {
    struct row {
        int32_t p1, p2, p3, t;
    };
    // The onset is the earlier of two peaks that lie close together: 10 and 12 agree and give 10
    // although 60 is far off, and 50 and 60 give 50 although the first peak is at 10. With gaps of
    // 50 on both sides nothing agrees and the result is 0.
    const row rows[] = {{10, 12, 60, 10}, {10, 60, 110, 0}, {10, 20, 42, 10}, {10, 50, 60, 50}, {40, 10, 12, 10}};
    for (const row& r : rows) EXPECT_EQ(cap_onset(r.p1, r.p2, r.p3), r.t) << r.p1 << " " << r.p2 << " " << r.p3;
}

TEST(CapSwitching, DirectionScores) {
    struct row {
        int32_t d;
        float D;
        int32_t q, score;
    };
    // The score takes its sign from d, and d = 0 scores 0 even at D = 0.9. It rises in steps
    // rather than in proportion: 0.45 gives 40 in size, not 45. The value of q matters as well: D
    // = 0.135 scores 15 with q = 2 but nothing with q = 1.
    const row rows[] = {{1, 0.135f, 2, 15}, {1, 0.135f, 1, 0},  {1, 0.5f, 1, 50},   {-1, 0.45f, 1, -40},
                        {1, 0.3f, 2, 45},   {1, 0.15f, 2, 22}, {0, 0.9f, 1, 0},    {-1, 0.2f, 1, -20}};
    for (const row& r : rows) EXPECT_EQ(cap_direction_score(r.d, r.D, r.q), r.score) << r.D << " " << r.q;
}

TEST(CapSwitching, DirectionFromTheNotchAndTheCurrentsStep) {
    // A per-unit voltage with a notch towards zero at sample t (a minimum in
    // a positive half wave, a maximum in a negative one) and a current with
    // a spike at the same place, up or down; the wavelet peaks say t.
    constexpr int32_t m = 1024;
    struct row {
        const char* name;
        int32_t t;
        double spike;                // current spike, counts
        int32_t p1, p2, p3;          // the wavelet peak positions
        int32_t direction;
    };
    // The direction depends on both signs together: flipping either the half wave or the current
    // spike flips the result. Sample 320 is 64 into its cycle, the positive crest, and 448 is 192
    // into its cycle, the negative crest.
    const row rows[] = {
        {"notch in a positive half, current up", 320, 500.0, 320, 320, 320, -1},
        {"notch in a positive half, current down", 320, -500.0, 320, 320, 320, 1},
        {"notch in a negative half, current up", 448, 500.0, 448, 448, 448, 1},
        {"notch in a negative half, current down", 448, -500.0, 448, 448, 448, -1},
        {"peaks far apart: no onset", 320, 500.0, 100, 320, 600, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<float> x(m), y(m);
        const double towards_zero = r.t % 256 < 128 ? -0.8 : 0.8;
        for (int32_t k = 0; k < m; ++k) {
            const double th = 2 * M_PI * k / 256.0;
            // The notch is sharpest at t and fades by a factor e every 3 samples on either side,
            // so the underlying sine stays intact elsewhere for the fit.
            x[static_cast<size_t>(k)] = static_cast<float>(std::sin(th) + towards_zero * std::exp(-std::abs(k - r.t) / 3.0));
            y[static_cast<size_t>(k)] =
                static_cast<float>(1000.0 * std::sin(th - M_PI / 6) + r.spike * std::exp(-std::abs(k - r.t) / 2.0));
        }
        int32_t confidence = 0, direction = 9;
        float deviation = -1.0f;
        // The peaks go in as coefficient indices of three wavelet levels, each with half as many
        // coefficients as the one before. Sample 320 becomes 159, 79 and 39, and 2 * 159 + 2, 4 *
        // 79 + 4 and 8 * 39 + 8 all lead back to 320.
        cap_switching_direction(m, 60.0f, x.data(), y.data(), (r.p1 - 2) / 2, (r.p2 - 4) / 4, (r.p3 - 8) / 8, 0,
                                &confidence, &deviation, &direction);
        EXPECT_EQ(direction, r.direction);
        if (r.direction != 0) {
            EXPECT_NEAR(deviation, 0.8f, 0.05f);  // the notch's depth against the fitted sine
            EXPECT_GE(confidence, 1);
        } else {
            // The confidence is 1 even without an onset, so only direction 0 tells that nothing
            // was found.
            EXPECT_EQ(confidence, 1);
        }
    }
}

TEST(CapSwitching, WaveletKeepsEnergyAndSeesNoDetailInARamp) {
    std::vector<float> x(64), d(32), a(32);
    double energy = 0.0;
    for (int k = 0; k < 64; ++k) {
        x[static_cast<size_t>(k)] = static_cast<float>(std::sin(k * 0.3) + 0.1 * k);
        energy += x[static_cast<size_t>(k)] * x[static_cast<size_t>(k)];
    }
    // One step splits 64 samples into 32 details and 32 averages and returns that half length. The
    // transform is orthogonal, so the squares of both halves add up to the energy of the input,
    // here within float rounding.
    ASSERT_EQ(d4_wavelet_step(64, x.data(), d.data(), a.data()), 32);
    double out = 0.0;
    for (int k = 0; k < 32; ++k) out += a[static_cast<size_t>(k)] * a[static_cast<size_t>(k)] + d[static_cast<size_t>(k)] * d[static_cast<size_t>(k)];
    EXPECT_NEAR(out, energy, energy * 1e-5);
    std::vector<float> ramp(64);
    for (int k = 0; k < 64; ++k) ramp[static_cast<size_t>(k)] = static_cast<float>(k);
    d4_wavelet_step(64, ramp.data(), d.data(), a.data());
    // Daubechies' four-tap filter cancels constant and linear parts, so a ramp leaves no detail.
    // The last coefficient is left out because it meets the jump from 63 back to 0.
    for (int k = 0; k < 31; ++k) EXPECT_NEAR(d[static_cast<size_t>(k)], 0.0f, 1e-4f) << k;  // the last wraps
}

TEST(CapSwitching, GuardsOnShortAndOneSidedRecords) {
    // Fewer than 256 samples: no analysis, all results 0.
    std::vector<int16_t> s(300, 1000);
    cap_switch_result r;
    std::memset(&r, 0xFF, sizeof r);
    // The vectors hold 300 samples, but the count passed is 200, and it is the count that the
    // guard tests.
    analyze_cap_switching(200, 60.0f, s.data(), s.data(), s.data(), s.data(), s.data(), s.data(), &r);
    EXPECT_EQ(r.not_switching + r.detected + r.oscillatory + r.restrike + r.direction + r.confidence, 0);
    // The onset's 104 samples before the first sample or past the last:
    // both neighbouring cycles count as missing.
    std::vector<float> x(300, 1.0f);
    const neighbour_step a = step_against_neighbour_cycles(-8, 300, x.data());
    EXPECT_EQ(a.sign, 0);
    EXPECT_FALSE(a.both_sides);
    // Here the span runs past the end: 250 + 104 = 354, beyond the 300 samples. No sample is
    // counted on either side.
    const neighbour_step b = step_against_neighbour_cycles(250, 300, x.data());
    EXPECT_EQ(b.count_a + b.count_b, 0);
    // Products inside +-0.002 decide nothing.
    std::vector<float> flat(1024, 0.001f);
    // Each product is 0.001 * 0.001 = 0.000001, far inside the dead band.
    EXPECT_EQ(power_flow_direction(1024, 100, flat.data(), flat.data()), 0);
    // A half wave running into the end of the record ends there.
    std::vector<float> up(100, 1.0f);
    float pos[4], neg[4], mn, mx;
    int32_t np, nn;
    // The signal never returns to zero, so only the end of the record can close the half wave. It
    // counts as one positive peak and no negative one; the 4 matches the size of both peak arrays.
    half_wave_peaks(100, up.data(), pos, neg, 4, &np, &nn, &mn, &mx);
    EXPECT_EQ(np, 1);
    EXPECT_EQ(nn, 0);
}

TEST(CapSwitching, CleanSupplyIsNoSwitching) {
    const three_phase s(0, 1.0, 1.0, 0.0);
    cap_switch_result r;
    // The result goes in uninitialised, so the analysis must write both checked fields even when
    // it finds nothing.
    analyze_cap_switching(n, 60.0f, s.v[0].data(), s.v[1].data(), s.v[2].data(), s.i[0].data(), s.i[1].data(),
                          s.i[2].data(), &r);
    EXPECT_EQ(r.detected, 0);
    EXPECT_EQ(r.oscillatory, 0);
}

// ------------------------------------------------------------------ gathering

class Gathering : public ::testing::Test {
 protected:
    // Clearing setup_block comes first, since it would wipe the circuit type and frequency set
    // after it, and a circuit type of 0 means single phase. The journal record then takes the
    // first place in the store, so no summary written by a test is the very first record.
    void SetUp() override {
        std::memset(&setup_block, 0, sizeof setup_block);
        setup_block.circuit_type = circuit_wye;
        setup_block.nominal_frequency = 60.0f;
        db_store_reset();
        db_generic_type filler{};
        store_field<uint16_t>(filler.bytes, 4, DB_JOURNAL);
        db_write_record(&filler);
    }
    void TearDown() override { db_store_reset(); }
    // The store puts the record's index into the caller's copy at offset 0 as it writes, so the
    // index can only be read after db_write_record.
    static uint32_t summary(uint16_t tag) {
        db_generic_type r{};
        store_field<uint16_t>(r.bytes, 4, DB_HC_SUM);
        store_field<uint16_t>(r.bytes, 14, tag);
        db_write_record(&r);
        return load_field<uint32_t>(r.bytes, 0);
    }
    // One record carries 128 samples, half a cycle at 256 per cycle. All of them hold the same
    // value, so a gathered sample shows which record it came from.
    static void wave(uint16_t tag, uint16_t input, int16_t value) {
        db_generic_type r{};
        store_field<uint16_t>(r.bytes, 4, DB_HC_WAVE);
        store_field<uint16_t>(r.bytes, 14, tag);
        store_field<uint16_t>(r.bytes, 18, input);
        for (int k = 0; k < 128; ++k) store_field<int16_t>(r.bytes, 28 + 2 * k, value);
        db_write_record(&r);
    }
    // The event exists only in memory and is never written to the store; it just names the first
    // and last record of the stretch to gather.
    static db_generic_type lf_event(uint32_t first, uint32_t last) {
        db_generic_type e{};
        store_field<uint16_t>(e.bytes, 4, DB_LF_EVENT);
        store_field<uint32_t>(e.bytes, offsetof(lf_event_type, first_record), first);
        store_field<uint32_t>(e.bytes, offsetof(lf_event_type, last_record), last);
        return e;
    }
};

TEST_F(Gathering, LeadInSummariesMustFollowOneAnother) {
    struct row {
        const char* name;
        uint16_t skip;  // a tag left out of the lead-in
        uint16_t result;
    };
    for (const row& r : {row{"contiguous", 0, 0}, row{"a tag skipped", 102, 1}}) {
        SCOPED_TRACE(r.name);
        // The fixture has already run this once, but the second row needs an empty store again, or
        // the first row's records would fill the gap left by its skipped tag.
        SetUp();
        uint32_t first = 0;
        for (uint16_t t = 100; t < 110; ++t) {
            if (t == r.skip) continue;
            const uint32_t s = summary(t);
            // The event starts at tag 105, so the tags before it are lead-in, and the skipped 102
            // falls among them.
            if (t == 105) first = s;
            wave(t, 8, static_cast<int16_t>(t));  // VAB: the slot of VA
            wave(t, 5, 7);
        }
        const db_generic_type e = lf_event(first, setup_block.last_record_index);
        EXPECT_EQ(gather_event_cycles(&e), r.result);
        if (r.result == 0) {
            // The gathering reaches back four half cycles before tag 105, so 101 to 109 make nine
            // and tag 100 stays out. The first sample, 101, confirms the starting tag. Slot 3
            // stays empty because no wave was written for it.
            EXPECT_EQ(event_analysis_area[0].half_cycles, 9u);  // from the lead-in on: tags 101..109
            EXPECT_EQ(event_analysis_area[0].samples[0], 101);
            EXPECT_EQ(event_analysis_area[5].half_cycles, 9u);
            EXPECT_EQ(event_analysis_area[3].half_cycles, 0u);
        }
    }
}

TEST_F(Gathering, CircuitsWithoutADirectionForm) {
    setup_block.circuit_type = 0;  // single phase
    const db_generic_type e = lf_event(999999, 999999);
    // The record index does not exist in the store, yet the answer is "not applicable" rather than
    // "unknown": the circuit type takes precedence over the missing record.
    EXPECT_EQ(event_directivity(&e), EVENT_DIRECTION_NOT_APPLICABLE);
    setup_block.circuit_type = circuit_wye;
    EXPECT_EQ(event_directivity(&e), EVENT_DIRECTION_UNKNOWN);  // the first record is not there
    uint16_t kind = 9, direction = 9;
    // With the first record missing, both outputs must still be written: the presets of 9 have to
    // become 0.
    event_cap_switching(&kind, &direction, &e);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(direction, 0);
}

}  // namespace
