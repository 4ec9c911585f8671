#include <gtest/gtest.h>

#include <cmath>

#include "base/records.h"
#include "measure/half_cycle_service.h"
#include "measure/wiring_check.h"

namespace {

// One cycle of a sine of the given peak whose phase (in this module's
// sense: a sine rising at sample 0 is 0) is `degrees`.
void fill_channel(realtime_wave_record_type& w, int ch, float peak, float degrees) {
    for (int n = 0; n < 256; ++n) {
        double t = 2 * M_PI * n / 256.0 + degrees * M_PI / 180.0;
        w.samples[ch][n] = static_cast<int16_t>(std::lround(peak * std::sin(t)));
    }
}

struct three_phase {
    float peak[3];
    float angle[3];
};

uint32_t classify(const three_phase& v, uint16_t mode, float limit) {
    static realtime_wave_record_type w{};
    w = {};
    for (int i = 0; i < 3; ++i) fill_channel(w, mode ? 2 * i : 2 * i + 1, v.peak[i], v.angle[i]);
    channel_phasor p[8];
    fundamental_phasors_all(w, p);
    angles_relative_to_first(p);
    return check_wiring_rotation(mode, limit, p);
}

class WiringCheck : public ::testing::Test {
 protected:
    void SetUp() override {
        run_state.samples_per_cycle = 256;
        for (int c = 0; c < 8; ++c) setup_block.lf_channel_scale[c] = 1.0f;
    }
};

}  // namespace

TEST_F(WiringCheck, FundamentalPhasorOfSineAndCosine) {
    int16_t s[256], c[256];
    for (int n = 0; n < 256; ++n) {
        s[n] = static_cast<int16_t>(std::lround(1000 * std::sin(2 * M_PI * n / 256)));
        c[n] = static_cast<int16_t>(std::lround(1000 * std::cos(2 * M_PI * n / 256)));
    }
    float rms = 0, phase = 0;
    fundamental_phasor(s, &rms, &phase);
    EXPECT_NEAR(rms, 707.1f, 0.5f);
    EXPECT_NEAR(std::fmod(phase + 0.5f, 360.0f), 0.5f, 0.5f);
    fundamental_phasor(c, &rms, &phase);
    EXPECT_NEAR(phase, 90.0f, 0.5f);
}

TEST_F(WiringCheck, CodesForCorrectAndSwappedConnections) {
    // The classifier reads B and C relative to A as this module measures
    // them: a phase lagging by 120 degrees reads 240.
    struct row {
        const char* what;
        three_phase v;
        uint32_t code;
    };
    const row rows[] = {
        {"A-B-C", {{3000, 3000, 3000}, {0, 240, 120}}, 1},
        {"C-B-A (B and C swapped)", {{3000, 3000, 3000}, {0, 120, 240}}, 2},
        {"unbalanced", {{3000, 1000, 3000}, {0, 240, 120}}, 4},
        {"B opposite A, C absent", {{3000, 3000, 0}, {0, 180, 0}}, 3},
        {"B absent, C at 123", {{3000, 0, 3000}, {0, 0, 123}}, 9},
        {"B absent, C at 127", {{3000, 0, 3000}, {0, 0, 127}}, 4},
        {"B absent, C at 117", {{3000, 0, 3000}, {0, 0, 117}}, 9},
        {"B absent, C at 113", {{3000, 0, 3000}, {0, 0, 113}}, 4},
        {"B absent, C at 243 (C-B-A)", {{3000, 0, 3000}, {0, 0, 243}}, 10},
        {"B absent, C at 247", {{3000, 0, 3000}, {0, 0, 247}}, 4},
        {"C absent, B at 237", {{3000, 3000, 0}, {0, 237, 0}}, 11},
        {"C absent, B at 233", {{3000, 3000, 0}, {0, 233, 0}}, 4},
        {"C absent, B at 123 (C-B-A)", {{3000, 3000, 0}, {0, 123, 0}}, 12},
        {"C absent, B at 127", {{3000, 3000, 0}, {0, 127, 0}}, 4},
        // Two voltages displaced as in a two-wattmeter delta.
        {"two-watt delta, B at 300", {{3000, 3000, 0}, {0, 300, 0}}, 6},
        {"two-watt delta, B at 297", {{3000, 3000, 0}, {0, 297, 0}}, 6},
        {"two-watt delta, B at 295", {{3000, 3000, 0}, {0, 295, 0}}, 4},
        {"two-watt delta C-B-A, B at 330", {{3000, 3000, 0}, {0, 330, 0}}, 7},
        {"two-watt delta C-B-A, B at 333", {{3000, 3000, 0}, {0, 333, 0}}, 7},
        {"two-watt delta C-B-A, B at 335", {{3000, 3000, 0}, {0, 335, 0}}, 4},
        {"single phase", {{3000, 0, 0}, {0, 0, 0}}, 4},
        {"nothing", {{0, 0, 0}, {0, 0, 0}}, 0},
    };
    for (const row& r : rows) EXPECT_EQ(classify(r.v, 1, 10), r.code) << r.what;
    // Currents use a 10-degree tolerance and their own two-wattmeter windows.
    const row current_rows[] = {
        {"A-B-C within 10", {{3000, 3000, 3000}, {0, 248, 128}}, 1},
        {"C-B-A within 10", {{3000, 3000, 3000}, {0, 128, 248}}, 2},
        {"two-watt delta, B at 240", {{3000, 3000, 0}, {0, 240, 0}}, 6},
        {"two-watt delta, B at 249", {{3000, 3000, 0}, {0, 249, 0}}, 6},
        {"two-watt delta C-B-A, B at 30", {{3000, 3000, 0}, {0, 30, 0}}, 7},
        {"two-watt delta C-B-A, B at 21", {{3000, 3000, 0}, {0, 21, 0}}, 7},
        {"B at 19", {{3000, 3000, 0}, {0, 19, 0}}, 4},
    };
    for (const row& r : current_rows) EXPECT_EQ(classify(r.v, 0, 90), r.code) << r.what;
}

TEST_F(WiringCheck, VoltageCurrentSpread) {
    channel_phasor p[8] = {};
    const float v[3] = {0, 240, 120};
    for (int i = 0; i < 3; ++i) p[2 * i].phase = v[i], p[2 * i + 1].phase = v[i] + 2;
    EXPECT_EQ(check_three_spread(p), 1);
    for (int i = 0; i < 3; ++i) p[2 * i + 1].phase = v[i] + 30;
    EXPECT_EQ(check_three_spread(p), 2);
    const float d[3] = {10, 11, 12};
    for (int i = 0; i < 3; ++i) p[2 * i + 1].phase = v[i] + d[i];
    EXPECT_EQ(check_three_spread(p), 0);
}

// The spread as the wiring check measures it: every channel a sine, the
// angles taken from the waves and made relative to VA, so they run up to
// 360 and a current in step with VA reads 360 or 0.
TEST_F(WiringCheck, SpreadOfLeadingInPhaseAndLaggingLoads) {
    struct row {
        const char* load;
        float current_shift;  // degrees the currents lead their voltages (negative: lag)
        uint16_t spread;
    };
    const row rows[] = {
        {"leading 3", 3, 1},   {"in phase", 0, 1},     {"lagging 3", -3, 1},  {"leading 30", 30, 2},
        {"lagging 30", -30, 2}, {"lagging 27", -27, 2}, {"lagging 15", -15, 0}, {"lagging 90", -90, 0},
    };
    const float voltage[3] = {0, 240, 120};
    for (const row& r : rows) {
        static realtime_wave_record_type w{};
        w = {};
        for (int i = 0; i < 3; ++i) {
            fill_channel(w, 2 * i, 3000, voltage[i]);
            fill_channel(w, 2 * i + 1, 1500, voltage[i] + r.current_shift);
        }
        channel_phasor p[8];
        fundamental_phasors_all(w, p);
        angles_relative_to_first(p);
        EXPECT_EQ(check_three_spread(p), r.spread) << r.load;
    }
    // Angles the wrap leaves 360 apart on one phase and 0 on the others.
    channel_phasor p[8] = {};
    p[0].phase = 360, p[1].phase = 0, p[2].phase = 240, p[3].phase = 240, p[4].phase = 120, p[5].phase = 120;
    EXPECT_EQ(check_three_spread(p), 1);
    p[1].phase = 330, p[3].phase = 210, p[5].phase = 90;
    EXPECT_EQ(check_three_spread(p), 2);
}
