// The characterisation of LF windows and HF bursts: helpers against closed
// forms, detectors on synthetic cycles, the guards on degenerate input.
#include "events/transient_detectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/records.h"
#include "events/event_analysis.h"
#include "events/transients.h"

namespace {

// Packed record fields are read by value: the test macros bind references.
template <class T>
T val(T v) {
    return v;
}

std::string trace;
void sink(const char* d, size_t n) { trace.append(d, n); }

class Detectors : public ::testing::Test {
 protected:
    void SetUp() override {
        std::memset(&setup_block, 0, sizeof setup_block);
        setup_block.nominal_volts = 120.0f;
        setup_block.nominal_frequency = 60.0f;
        trace.clear();
        set_console_sink(sink);
        std::memset(&c, 0, sizeof c);
        c.nominal_counts = 1000;
        c.scale = 0.12f;
        c.analysis_period = c.lf_period = 65.1f;
        std::memset(&r, 0, sizeof r);
    }
    void TearDown() override { set_console_sink(nullptr); }
    // A cycle of 256 samples: a sine of the nominal peak starting at its
    // rising zero crossing.
    static std::vector<int16_t> sine(double peak = 1414.0, int n = 256) {
        std::vector<int16_t> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(peak * std::sin(2 * M_PI * i / 256.0)));
        return x;
    }
    transient_context c;
    trans_char_type r;
};

TEST_F(Detectors, ZeroCrossingsNeedThreeAboveTheThreshold) {
    struct row {
        std::vector<int16_t> x;
        int32_t t;
        int count, first, last;
    };
    const row rows[] = {
        {{50, -50, 50}, 10, 0, 0, 2},                    // two crossings: none
        {{50, -50, 50, -50}, 10, 3, 1, 3},
        {{50, 5, -50, -5, 50, 3, -50}, 10, 3, 2, 6},    // small samples do not count
        {{50, -50, 50, -50}, 50, 0, 0, 3},               // at the threshold: not counted
    };
    for (const row& w : rows) {
        int first = -1, last = -1;
        EXPECT_EQ(count_zero_crossings(w.x.data(), w.t, static_cast<int>(w.x.size()), first, last), w.count);
        EXPECT_EQ(first, w.first);
        EXPECT_EQ(last, w.last);
    }
}

TEST_F(Detectors, PeriodsOfASineAgree) {
    // 20 samples a period, over 200 samples.
    std::vector<int16_t> x(200);
    for (int i = 0; i < 200; ++i) x[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(1000 * std::sin(2 * M_PI * (i + 0.5) / 20.0)));
    int n1 = 0, n2 = 0;
    const float t1 = period_from_crossings(x.data(), 50, 200, n1);
    const float t2 = period_from_peaks(x.data(), 50, 200, n2);
    EXPECT_NEAR(t1, 20.0f, 1.0f);
    EXPECT_NEAR(t2, 20.0f, 1.0f);
    const float both[2] = {t1, t2};
    EXPECT_TRUE(values_agree(both, 2, 0.8f));
    const float apart[2] = {10.0f, 20.0f};
    EXPECT_FALSE(values_agree(apart, 2, 0.8f));
    const float zero[2] = {0.0f, 0.0f};
    EXPECT_FALSE(values_agree(zero, 2, 0.8f));
}

TEST_F(Detectors, ClassesSeveritiesAndEdges) {
    struct row {
        int len, count;
        uint16_t cls;
    };
    for (const row& w : {row{28, 1, 2}, row{28, 2, 3}, row{29, 1, 4}, row{58, 2, 7}, row{116, 1, 8}, row{231, 1, 9}}) {
        set_duration_class(r, w.len, w.count);
        EXPECT_EQ(val(r.trans_duration_class), w.cls) << w.len;
    }
    set_severity(r, 120.0f, 100.0f);
    EXPECT_EQ(val(r.trans_severity), 1);
    set_severity(r, 121.0f, 100.0f);
    EXPECT_EQ(val(r.trans_severity), 2);
    set_severity(r, 151.0f, 100.0f);
    EXPECT_EQ(val(r.trans_severity), 3);
    // A ramp from 0 to 90 in 10 steps: the low level is one ninth.
    std::vector<int16_t> ramp = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 90, 40, 0};
    edge_levels_type lv;
    ASSERT_EQ(edge_levels(ramp.data(), 9, 13, lv), 1);
    EXPECT_FLOAT_EQ(lv.rise_level[0], 10.0f);
    EXPECT_FLOAT_EQ(lv.rise_level[1], 45.0f);
    EXPECT_FLOAT_EQ(lv.rise_level[2], 81.0f);
    EXPECT_NEAR(lv.rise_time[1], 4.5f, 1e-5f);
    EXPECT_NEAR(lv.fall_time[1], 11.1f, 1e-5f);  // j + f on the falling side too
    EXPECT_EQ(crossing_fraction(5.0f, 5.0f, 5.0f), 0.0f);
}

TEST_F(Detectors, PhaseAnglesStayWithinATurn) {
    struct row {
        float reference, t, angle;
    };
    // 65.1 us a sample: 46.293 us a degree.
    const float per_degree = 65.1f * 256.0f / 360.0f;
    const row rows[] = {{0.0f, 360.0f * per_degree, 360.0f},
                        {20.0f, 350.0f * per_degree, 10.0f},
                        {300.0f, 420.0f * per_degree, 360.0f},  // two turns
                        {-30.0f, 0.0f, 330.0f}};
    for (const row& w : rows) {
        c.phase_reference = w.reference;
        set_phase_angle(w.t, r, c);
        EXPECT_NEAR(val(r.phase_angle), w.angle, 0.01f) << w.reference;
        EXPECT_NEAR(val(r.us_per_degree), per_degree, 1e-3f);
    }
}

TEST_F(Detectors, FilterAndOffsetSaturate) {
    std::vector<int16_t> x = {-32767, 32767, -32767, 32767};
    std::vector<int16_t> y(4);
    high_pass_filter(x.data(), y.data(), 4);
    for (int16_t v : y) {
        EXPECT_LE(v, 32767);
        EXPECT_GE(v, -32767);
    }
    EXPECT_EQ(y[0], static_cast<int16_t>(0.96953125f * -32767.0f));
    EXPECT_EQ(y[1], 32767);  // about 1.94 x 32767 without the limit
    std::vector<int16_t> z = {32000, -32000};
    subtract_offset(z.data(), 2, -1000);
    EXPECT_EQ(z[0], 32767);
    EXPECT_EQ(z[1], -31000);
    int16_t out[3];
    const int16_t a[3] = {30000, -30000, 0}, b[3] = {-30000, 30000, 0};
    difference_saturated(a, b, out, 3, 3);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
}

TEST_F(Detectors, DcCycleBlocksTheShapeDetectorsForTwoWindows) {
    std::vector<int16_t> dc(256, 400);  // above N/5 = 200 everywhere
    for (int i = 0; i < 7; ++i) dc[static_cast<size_t>(i)] = 0;
    ASSERT_EQ(detect_dc_cycle(dc.data(), 200, c, r), 1);
    EXPECT_EQ(val(r.trans_kind), TRANS_DC);
    EXPECT_FLOAT_EQ(val(r.duration_us), 256 * 65.1f);
    dc[7] = 0;  // 248 above: not DC
    std::memset(&r, 0, sizeof r);
    EXPECT_EQ(detect_dc_cycle(dc.data(), 200, c, r), 0);

    // Through the window analysis: in the DC window and the next, only the a
    // and p detectors run.
    dc[7] = 400;
    const std::vector<int16_t> ref = sine();
    reanalysing = 1;  // nothing is stored
    analyse_cycle_window(dc.data(), ref.data(), ref.data(), c);
    EXPECT_EQ(trace.find(" e_t_c "), std::string::npos);
    EXPECT_EQ(trace.find(" w_t_c "), std::string::npos);
    EXPECT_NE(trace.find(" a_t_c 0 "), std::string::npos);
    EXPECT_NE(trace.find(" p_t_c 0 "), std::string::npos);
    EXPECT_NE(trace.find("DC"), std::string::npos);
    trace.clear();
    analyse_cycle_window(ref.data(), ref.data(), ref.data(), c);
    EXPECT_EQ(trace.find(" z_t_c "), std::string::npos);
    trace.clear();
    analyse_cycle_window(ref.data(), ref.data(), ref.data(), c);
    EXPECT_NE(trace.find(" z_t_c "), std::string::npos);
    reanalysing = 0;
}

TEST_F(Detectors, PeakLimitOnlyWithALimitThatFitsInCounts) {
    std::vector<int16_t> x = sine();
    x[60] = 3000;
    x[61] = 3100;
    x[62] = 2900;
    struct row {
        float crest, scale;
        uint16_t found;
    };
    const row rows[] = {{255.0f, 0.12f, 1},      // 2,125 counts
                        {0.0f, 0.12f, 0},        // switched off
                        {255.0f, 0.001f, 0},     // 255,000 counts
                        {255.0f, 0.0f, 0},       // no scale
                        {NAN, 0.12f, 0}};
    for (const row& w : rows) {
        setup_block.trigger_limits[0].value[trig_peak_abs] = w.crest;
        c.scale = w.scale;
        c.input = 0;
        std::memset(&r, 0, sizeof r);
        uint16_t pos = 0;
        EXPECT_EQ(detect_peak_limit(x.data(), pos, c, r), w.found) << w.crest << " " << w.scale;
        if (w.found) {
            EXPECT_EQ(val(r.trans_kind), TRANS_PEAK_LIMIT);
            EXPECT_FLOAT_EQ(val(r.time_offset_us), 60 * 65.1f);
            EXPECT_EQ(pos, 62);
            EXPECT_EQ(val(r.trans_severity), 2);  // 3,100 against 2,125
        } else {
            EXPECT_EQ(pos, 128);
        }
    }
    EXPECT_EQ(nominal_counts_of(0, 0.0f), 0);
    EXPECT_EQ(nominal_counts_of(0, 1e-6f), 32767);
    EXPECT_EQ(nominal_counts_of(0, 0.12f), 1000);
}

TEST_F(Detectors, ZeroCrossingDetectorSeesSamplesBelow192Only) {
    std::vector<int16_t> x(256, 0);
    // Crossings of N/20 = 50 at 20, 30, 40: three.
    for (int i = 10; i < 50; ++i) x[static_cast<size_t>(i)] = ((i / 10) % 2) ? 100 : -100;
    uint16_t pos = 0;
    EXPECT_GE(detect_zero_crossings(x.data(), 50, pos, c, r), 3);
    EXPECT_EQ(val(r.trans_kind), TRANS_MULT_ZERO_CROSS);
    EXPECT_EQ(pos, 40);
    std::vector<int16_t> late(256, 0);
    for (int i = 192; i < 256; ++i) late[static_cast<size_t>(i)] = ((i / 10) % 2) ? 100 : -100;
    pos = 0;
    std::memset(&r, 0, sizeof r);
    EXPECT_EQ(detect_zero_crossings(late.data(), 50, pos, c, r), 0);
    EXPECT_EQ(pos, 128);
}

TEST_F(Detectors, OscillationOnTheDifferenceIsAnOscillatoryTransient) {
    // A ring of 8 samples a period (1,920 Hz at 65.1 us a sample), decaying,
    // starting at sample 40.
    std::vector<int16_t> window = sine();
    std::vector<int16_t> diff(256, 0);
    for (int i = 40; i < 120; ++i) {
        const double v = 600.0 * std::exp(-(i - 40) / 25.0) * std::sin(2 * M_PI * (i - 40) / 8.0 + 0.3);
        diff[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v));
        window[static_cast<size_t>(i)] = static_cast<int16_t>(window[static_cast<size_t>(i)] + diff[static_cast<size_t>(i)]);
    }
    uint16_t pos = 0;
    ASSERT_EQ(detect_transient_wave(window.data(), diff.data(), 1000, pos, c, r), 1);
    EXPECT_GT(pos, 40);
    const uint16_t kind = r.trans_kind;
    EXPECT_TRUE(kind == TRANS_OSCILLATORY || kind == TRANS_CAPSW) << kind;
    EXPECT_NEAR(val(r.osc_freq[0]), 1e6 / (8 * 65.1), 0.1 * 1e6 / (8 * 65.1));
    EXPECT_NEAR(val(r.time_offset_us) / 65.1f, 40.0f, 3.0f);
    // No disturbance: nothing, and the position says so.
    std::vector<int16_t> flat(256, 0);
    pos = 0;
    std::memset(&r, 0, sizeof r);
    EXPECT_EQ(detect_transient_wave(window.data(), flat.data(), 1000, pos, c, r), 0);
    EXPECT_EQ(pos, 128);
}

TEST_F(Detectors, RingsReadTheirTrueFrequency) {
    // Capacitor-switching rings on a 60 Hz cycle of 256 samples, from sample
    // 40, decaying over about a period and a half; both estimates (zero
    // crossings and peaks) must give the ring's frequency within 10 %.
    const double P = 1e6 / (60.0 * 256.0);  // us a sample
    c.analysis_period = c.lf_period = static_cast<float>(P);
    for (double hz : {300.0, 600.0, 900.0}) {
        SCOPED_TRACE(hz);
        const double period = 1e6 / (hz * P);  // samples
        std::vector<int16_t> window = sine();
        std::vector<int16_t> diff(256, 0);
        for (int i = 40; i < 256; ++i) {
            const double v = -700.0 * std::exp(-(i - 40) / (1.5 * period)) * std::cos(2 * M_PI * (i - 40) / period);
            diff[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v));
            window[static_cast<size_t>(i)] = static_cast<int16_t>(window[static_cast<size_t>(i)] + diff[static_cast<size_t>(i)]);
        }
        std::memset(&r, 0, sizeof r);
        uint16_t pos = 0;
        ASSERT_EQ(detect_transient_wave(window.data(), diff.data(), 1000, pos, c, r), 1);
        EXPECT_NEAR(val(r.osc_freq[0]), hz, 0.1 * hz);
        EXPECT_NEAR(val(r.osc_freq[1]), hz, 0.1 * hz);
    }
}

TEST_F(Detectors, PolarityKindByTheRatioOfTheExtremes) {
    struct row {
        std::vector<int16_t> x;
        uint16_t kind;  // 1 Unipol, 2 Bipol
    };
    const row rows[] = {
        {{0, -50, -300, -20}, 1},    // maximum 0, minimum below: all on one side
        {{0, 40, 300, 10}, 1},       // minimum 0
        {{0, 0, 0}, 2},              // nothing at all
        {{100, -100, 50}, 2},
        {{600, -100, 0}, 1},         // 6 : 1
        {{500, -100, 0}, 2},         // exactly 5 : 1 is not beyond it
        {{-100, -1000, -300}, 1},    // both negative: 10 : 1
        {{100, -700, 0}, 1},         // the minimum the larger
    };
    for (const row& w : rows) {
        EXPECT_EQ(polarity_kind(w.x.data(), static_cast<int>(w.x.size()), 5.0f), w.kind)
            << w.x[0] << " " << w.x[1] << " " << w.x[2];
    }
}

TEST_F(Detectors, HfBurstsByTheirShape) {
    // 640 samples 1 us apart, as the board captures them, at 2,083 us into
    // a half cycle of 65.1 us samples (46.29 us a degree).
    c.hf_sample_count = 640;
    c.analysis_period = 1.0f;
    c.lf_period = 65.1f;
    c.time_offset = 2083.0f;
    const float per_degree = 65.1f * 256.0f / 360.0f;
    auto burst = [](double offset, double amplitude, double period, double sign) {
        std::vector<int16_t> x(640);
        for (int i = 0; i < 640; ++i)
            x[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(
                offset + sign * amplitude * std::exp(-i / 300.0) * std::sin(2 * M_PI * i / period)));
        return x;
    };
    struct row {
        const char* name;
        std::vector<int16_t> x;
        float phase_reference;
        uint16_t kind;
        float hz;  // 0: no frequency
    };
    const row rows[] = {
        // Raw samples that cross +-10 three times are always multiple zero
        // crossings, however they ring.
        {"rings through zero", burst(0, 1000, 100, 1), 0.0f, TRANS_MULT_ZERO_CROSS, 0},
        // Riding on the cycle's value the ring never crosses zero: it is an
        // oscillation, 10 kHz and 5 kHz.
        {"10 kHz ring", burst(3000, 1000, 100, -1), 0.0f, TRANS_OSCILLATORY, 10000},
        {"5 kHz ring", burst(3000, 1000, 200, -1), 0.0f, TRANS_OSCILLATORY, 5000},
        // Going negative first at about 100 degrees (45 of them the burst's
        // offset) it scores as capacitor switching: the angle and the
        // oscillation.
        {"10 kHz ring at 100 degrees", burst(3000, 1000, 100, -1), 55.0f, TRANS_CAPSW, 10000},
        // At 160 degrees the angle does not count.
        {"10 kHz ring at 160 degrees", burst(3000, 1000, 100, -1), 115.0f, TRANS_OSCILLATORY, 10000},
        // A level without any swing: an impulse of no kind.
        {"flat", std::vector<int16_t>(640, 3000), 0.0f, 0, 0},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        std::memset(&r, 0, sizeof r);
        c.phase_reference = w.phase_reference;
        ASSERT_EQ(classify_hf_burst(w.x.data(), c, r), 1);
        EXPECT_EQ(val(r.trans_kind), w.kind);
        EXPECT_EQ(val(r.trans_duration_class), 1);
        if (w.hz > 0) {
            EXPECT_NEAR(val(r.osc_freq[0]), w.hz, 0.1f * w.hz);
            EXPECT_NEAR(val(r.osc_freq[1]), w.hz, 0.1f * w.hz);
        }
        // Every branch gives the angle of its start (the 10 % time where an
        // edge was measured), counted from the half cycle's start.
        const float t = w.kind == TRANS_OSCILLATORY || w.kind == TRANS_CAPSW ? val(r.offset10_us) : val(r.time_offset_us);
        EXPECT_NEAR(val(r.phase_angle), (t + 2083.0f) / per_degree + w.phase_reference, 0.01f);
        EXPECT_NEAR(val(r.us_per_degree), per_degree, 1e-3f);
        EXPECT_GT(val(r.phase_angle), 44.0f);
    }
    // An empty burst is nothing.
    c.hf_sample_count = 0;
    std::memset(&r, 0, sizeof r);
    EXPECT_EQ(classify_hf_burst(rows[0].x.data(), c, r), 0);
}

TEST_F(Detectors, ShapeGridKindsBySegments) {
    // Grids marked by hand: vertical strokes (a column's rows) and
    // horizontal ones (a row's columns); row 16 is the zero line.
    struct stroke {
        bool vertical;
        int at, from, to;
    };
    struct row {
        const char* name;
        std::vector<stroke> strokes;
        uint16_t kind;
        int start, end;  // columns, when a kind is found
    };
    const row rows[] = {
        {"empty", {}, 0, 0, 15},
        {"flat top above the zero line", {{false, 6, 2, 9}}, TRANS_FLAT_TOP, 2, 9},
        {"flat but short", {{false, 6, 2, 5}}, 0, 2, 5},
        {"zero line to the end", {{false, 16, 4, 15}}, 0, 0, 15},
        {"switch on: the zero line, then the wave from its end", {{false, 16, 0, 7}, {false, 20, 7, 15}},
         TRANS_SWITCH_ON, 0, 7},
        {"switch off: a full swing, then the zero line at the last column",
         {{true, 3, 6, 26}, {true, 15, 16, 18}}, TRANS_SWITCH_OFF, 3, 4},
        {"dropout: a drop from the zero line", {{true, 5, 16, 25}}, TRANS_DROPOUT, 5, 6},
        {"dropout: a swing, then flat on the zero line", {{true, 5, 6, 26}, {false, 16, 6, 12}}, TRANS_DROPOUT, 5,
         12},
        {"a swing away from the zero line", {{true, 5, 2, 8}}, 0, 5, 6},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        shape_grid_type g;
        for (int r0 = 0; r0 < shape_grid_rows; ++r0) {
            std::memset(g.rows[r0], ' ', shape_grid_columns);
            g.rows[r0][shape_grid_columns] = 0;
        }
        for (const stroke& k : w.strokes)
            for (int i = k.from; i <= k.to; ++i) {
                if (k.vertical) g.rows[i][k.at] = '*';
                else g.rows[k.at][i] = '*';
            }
        int a = -1, b = -1;
        EXPECT_EQ(classify_shape_grid(g, a, b), w.kind);
        if (w.kind != 0) {
            EXPECT_EQ(a, w.start);
            EXPECT_EQ(b, w.end);
        }
    }
}

TEST_F(Detectors, ArcingNeedsManyIrregularCrossings) {
    // Half waves of 8 samples at +-200 counts in the difference (N/75 = 13)
    // from sample 20 on; the last may instead build up for 30 samples, so
    // that its peak lies well after its crossing and the two period
    // estimates part.
    auto halves = [](int count, bool ramp_last) {
        std::vector<int16_t> d(256, 0);
        int at = 20;
        for (int h = 0; h < count; ++h) {
            const int sign = h % 2 ? -1 : 1;
            const bool ramp = ramp_last && h == count - 1;
            const int len = ramp ? 30 : 8;
            for (int i = 0; i < len; ++i)
                d[static_cast<size_t>(at + i)] = static_cast<int16_t>(sign * (ramp ? 20 + 10 * i : 200));
            at += len;
        }
        return d;
    };
    struct row {
        const char* name;
        int halves;
        bool ramp_last;
        uint16_t found;
    };
    const row rows[] = {
        {"eleven crossings, steady", 12, false, 0},
        {"eleven crossings, the last half wave slow", 12, true, 1},
        {"ten crossings, the last half wave slow", 11, true, 0},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        const std::vector<int16_t> d = halves(w.halves, w.ramp_last);
        std::memset(&r, 0, sizeof r);
        uint16_t pos = 0;
        EXPECT_EQ(detect_arcing(d.data(), 1000, pos, c, r), w.found);
        if (w.found) {
            EXPECT_EQ(val(r.trans_kind), TRANS_ARCING);
            // From the first crossing (sample 28) to the last (108).
            EXPECT_FLOAT_EQ(val(r.time_offset_us), 28 * 65.1f);
            EXPECT_FLOAT_EQ(val(r.duration_us), (108 - 28) * 65.1f);
            EXPECT_FLOAT_EQ(val(r.peak_to_peak), 400 * 0.12f);
            EXPECT_EQ(pos, 108);
        } else {
            EXPECT_EQ(pos, 128);
        }
    }
    // Crossings that begin at sample 128 or later are left to the next window.
    std::vector<int16_t> late(256, 0);
    for (int i = 130; i < 256; ++i) late[static_cast<size_t>(i)] = static_cast<int16_t>(((i - 130) / 5) % 2 ? -200 : 200);
    uint16_t pos = 0;
    EXPECT_EQ(detect_arcing(late.data(), 1000, pos, c, r), 0);
}

TEST_F(Detectors, ShapeGridOfACleanCycleAndOfAFlatTop) {
    shape_grid_type g;
    const std::vector<int16_t> s = sine();
    build_shape_grid(s.data(), g, static_cast<int32_t>(1000 * 1.41));
    for (int row = 0; row < shape_grid_rows; ++row) EXPECT_EQ(std::strlen(g.rows[row]), 16u);
    // The sine's columns mark from its top (row 6) to its bottom (row 26).
    int top = 99, bottom = -1;
    for (int row = 0; row < shape_grid_rows; ++row)
        for (int col = 0; col < 16; ++col)
            if (g.rows[row][col] == '*') top = std::min(top, row), bottom = std::max(bottom, row);
    EXPECT_EQ(top, 6);
    EXPECT_EQ(bottom, 26);
    // A positive plateau over six columns, the rest on the zero line.
    std::vector<int16_t> flat(256, 0);
    for (int i = 32; i < 128; ++i) flat[static_cast<size_t>(i)] = 1000;
    build_shape_grid(flat.data(), g, 1410);
    int a = 0, b = 0;
    EXPECT_EQ(classify_shape_grid(g, a, b), TRANS_FLAT_TOP);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 7);
}

}  // namespace
