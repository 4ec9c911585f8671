// One-second interval values against closed forms of synthesised loads.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

using engine_test::angle_difference;
using engine_test::engine;
using engine_test::relative_error;

// Angles in the cases are in degrees; this factor turns them into the radians std::cos and
// std::sin take.
constexpr double deg = M_PI / 180.0;

// Set 1 pulls an angle to 0, 120 or 240, set 2 to 90, 210 or 330, and set 0 leaves it alone. The
// edge lies about 0.7 degrees out: 240.69 and 119.31 snap, while 0.71 and 119.2 keep their value.
TEST(PhasorPolar, SnapWindows) {
    struct snap_case {
        double angle;
        int set;
        float expected;
    };
    const snap_case cases[] = {
        {120.5, 1, 120.0f}, {119.2, 1, 119.2f}, {0.6, 1, 0.0f},    {359.5, 1, 0.0f}, {240.69, 1, 240.0f},
        // The window around 0 reaches across the wrap; past it, and where
        // nothing snaps, a hair below a turn is still a turn short of 360.
        {359.31, 1, 0.0f}, {359.2, 1, 359.2f}, {-1e-6, 1, 0.0f}, {-1e-6, 0, 0.0f}, {-1e-6, 2, 0.0f},
        {359.5, 2, 359.5f}, {0.71, 1, 0.71f}, {119.31, 1, 120.0f}, {119.2, 1, 119.2f},
        {330.4, 2, 330.0f}, {31.0, 2, 31.0f},   {89.31, 2, 90.0f}, {88.9, 2, 88.9f},  {209.35, 2, 210.0f}, {120.5, 0, 120.5f},
    };
    for (const snap_case& c : cases) {
        SCOPED_TRACE(c.angle);
        float m = 0.0f;
        float a = 0.0f;
        // Both components are narrowed to float, which is what makes -1e-6 a case of its own: a
        // turn added to it rounds to exactly 360.0 in single precision, where neighbouring values
        // are about 3e-5 apart, and the answer has to be 0.
        phasor_polar(static_cast<float>(10.0 * std::cos(c.angle * deg)), static_cast<float>(10.0 * std::sin(c.angle * deg)),
                     0.0f, c.set, &m, &a);
        EXPECT_NEAR(m, 10.0f, 1e-5f);
        EXPECT_NEAR(a, c.expected, 1e-3f);
    }
    float m = 0.0f;
    // The angle starts at 1 so that a 0 afterwards proves it was written. The true angle of (0.06,
    // 0.08) is about 53 degrees, but at a magnitude of 0.1 the angle is reported as 0.
    float a = 1.0f;
    phasor_polar(0.06f, 0.08f, 0.0f, 0, &m, &a);
    EXPECT_FLOAT_EQ(m, 0.1f);
    EXPECT_EQ(a, 0.0f);
}

// The sign of the value passed in is dropped; sine and cosine supply the new one. Opposite signs
// give minus, equal signs plus, a zero sine with a negative cosine minus, and two zeros plus.
// Magnitudes above 1 are held at 1.0 on the positive side but at -0.999 on the negative side.
TEST(PowerFactorSign, Table) {
    struct pf_case {
        float sine, cosine, value, expected;
    };
    const pf_case cases[] = {
        {-0.3f, 0.95f, 0.5f, -0.5f}, {0.3f, 0.95f, 1.2f, 1.0f},  {-0.3f, 0.95f, 1.2f, -0.999f},
        {-0.3f, -0.95f, 0.5f, 0.5f}, {0.0f, -0.9f, -0.4f, -0.4f}, {0.0f, 0.0f, -0.7f, 0.7f},
    };
    for (const pf_case& c : cases) EXPECT_FLOAT_EQ(power_factor_sign(c.sine, c.cosine, c.value), c.expected);
}

// A synthetic load: each phase p has its voltage and current at given RMS
// and phase; every quantity follows from the phasors.
struct load_case {
    const char* name;
    // Code for setup_block.circuit_type: here 3 is the wye and 1 the split phase, whose third
    // column stays zero.
    uint16_t circuit;
    double v[3], v_phase[3];
    double i[3], i_phase[3];
};

// Tests call default_setup before start, then set the inputs, run whole intervals and read the
// global interval_result. The setup is global too, so a test that loops over cases sets it again
// for each one.
class IntervalLoad : public ::testing::Test {
protected:
    engine e;
};

TEST_F(IntervalLoad, WyeAndSplitPhasePowers) {
    const load_case cases[] = {
        {"wye, lagging 30", 3, {120, 120, 120}, {0, -120, 120}, {10, 10, 10}, {-30, -150, 90}},
        {"wye, unbalanced", 3, {118, 121, 123}, {0, -119, 121}, {5, 12, 8}, {10, -170, 60}},
        {"wye, generating", 3, {120, 120, 120}, {0, -120, 120}, {4, 4, 4}, {180, 60, -60}},
        {"split phase", 1, {120, 120, 0}, {0, 180, 0}, {15, 9, 0}, {-10, 150, 0}},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::default_setup(c.circuit);
        // A new engine for each case, so nothing held in the previous one reaches this result.
        e = engine();
        e.start();
        for (int p = 0; p < 3; ++p) {
            // Even inputs are voltages and odd ones currents, each given as RMS and phase in
            // degrees.
            e.inputs[2 * p] = {c.v[p], c.v_phase[p]};
            e.inputs[2 * p + 1] = {c.i[p], c.i_phase[p]};
        }
        // The first interval after a start holds a single cycle, so later ones are needed before
        // the result covers the sixty cycles checked next.
        e.run_intervals(3);
        const interval_result_type& r = interval_result;
        EXPECT_FLOAT_EQ(r.inv_cycles, 1.0f / 60.0f);
        const int phases = c.circuit == 1 ? 2 : 3;
        double total = 0.0;
        for (int p = 0; p < phases; ++p) {
            SCOPED_TRACE(p);
            // Voltage angle minus current angle, so a lagging current gives positive vars: 120 V
            // and 10 A at 30 degrees lag make about 1039 W and +600 var.
            const double d = (c.v_phase[p] - c.i_phase[p]) * deg;
            const double watts = c.v[p] * c.i[p] * std::cos(d);
            const double vars = c.v[p] * c.i[p] * std::sin(d);
            total += watts;
            EXPECT_NEAR(r.rms[p], c.v[p], c.v[p] * 5e-4);
            EXPECT_NEAR(r.rms[4 + p], c.i[p], c.i[p] * 5e-4);
            // The tolerance scales with volt-amperes, not watts, because a share of the watts
            // would shrink to nothing as the angle nears 90 degrees.
            EXPECT_NEAR(r.watts[p], watts, c.v[p] * c.i[p] * 1e-3);
            EXPECT_NEAR(r.fund_watts[p], watts, c.v[p] * c.i[p] * 1e-3);
            EXPECT_NEAR(r.fund_var[p], vars, c.v[p] * c.i[p] * 1e-3);
            EXPECT_NEAR(r.va[p], c.v[p] * c.i[p], c.v[p] * c.i[p] * 1e-3);
            // Only the magnitude is compared, since the sign of a power factor tells lead from lag
            // and is not simply that of the cosine.
            EXPECT_NEAR(std::fabs(r.pf[p]), std::fabs(std::cos(d)), 1e-3);
            // The reported angle is current minus voltage, the reverse of d. It goes through
            // angle_difference because one direction can be written as -30 or as 330.
            EXPECT_NEAR(angle_difference(r.phase_angle[p], c.i_phase[p] - c.v_phase[p]), 0.0, 0.05);
            EXPECT_NEAR(angle_difference(r.fund_angle[4 + p], c.i_phase[p]), 0.0, 0.05);
        }
        publish_metered_values();
        // The split-phase total takes two phases only: 1800 x cos 10 + 1080 x cos 30, about 2708
        // W.
        EXPECT_NEAR(parameter_value(p_watts_total, POWER), total, 1.0);
    }
}

TEST_F(IntervalLoad, FourHundredHertzSystem) {
    engine::default_setup(3, 400.0f, 1);
    e.start();
    e.inputs[0] = {115.0, 0.0};
    e.inputs[1] = {3.0, -40.0};
    e.run_intervals(3);
    const interval_result_type& r = interval_result;
    // One whole-cycle block a cycle: 400 counted blocks a second.
    EXPECT_FLOAT_EQ(r.inv_cycles, 1.0f / 400.0f);
    EXPECT_NEAR(r.rms[0], 115.0, 0.1);
    EXPECT_NEAR(r.rms[4], 3.0, 0.005);
    // 115 V x 3 A is 345 VA, so 40 degrees of lag gives about 264 W and 222 var.
    EXPECT_NEAR(r.watts[0], 345.0 * std::cos(40 * deg), 0.5);
    EXPECT_NEAR(r.fund_var[0], 345.0 * std::sin(40 * deg), 0.5);
    EXPECT_NEAR(r.freq_avg, 400.0f, 1e-3f);
}

TEST_F(IntervalLoad, DisplacementFactorIgnoresHarmonicPower) {
    engine::default_setup(3);
    e.start();
    e.inputs[0] = {120.0, 0.0};
    e.inputs[1] = {10.0, -30.0};
    // The fifth harmonic is in the current alone. Against a pure sine voltage it carries no
    // average power, so it raises the RMS current and the volt-amperes but not the watts.
    e.inputs[1].harmonic = 5;
    e.inputs[1].harmonic_rms = 5.0;
    e.run_intervals(3);
    const interval_result_type& r = interval_result;
    const double i_rms = std::sqrt(100.0 + 25.0);
    EXPECT_NEAR(r.rms[4], i_rms, i_rms * 5e-4);
    EXPECT_NEAR(r.dpf[0], std::cos(30 * deg), 1e-3);
    // About 1039 W over 1342 VA gives 0.775, against a displacement factor of 0.866 that sees the
    // fundamental only.
    EXPECT_NEAR(r.pf[0], 1200.0 * std::cos(30 * deg) / (120.0 * i_rms), 1e-3);
    // The two idle phases count as 1 each in this average, (0.866 + 2) / 3 = 0.955, while the
    // worst true power factor takes them as 0.
    EXPECT_NEAR(journal_registers.power[p_dpf_avg_mag].value, (std::cos(30 * deg) + 2.0) / 3.0, 1e-3);
    EXPECT_NEAR(journal_registers.power[p_tpf_worst].value, 0.0, 1e-6);   // phases B and C carry nothing
}

TEST_F(IntervalLoad, DeltaCircuit) {
    engine::default_setup(2);
    e.start();
    // The balanced 120 V wye behind the delta, its line voltages on VA VB VC.
    const double vll = 120.0 * std::sqrt(3.0);
    // A minus B of the wye: 120 at 0 less 120 at -120 is 207.8 V at +30 degrees. The other two
    // pairs follow at -90 and 150.
    e.inputs[0] = {vll, 30.0};
    e.inputs[2] = {vll, -90.0};
    e.inputs[4] = {vll, 150.0};
    e.inputs[1] = {10.0, -20.0};
    e.inputs[3] = {10.0, -140.0};
    e.inputs[5] = {10.0, 100.0};
    e.run_intervals(3);
    const interval_result_type& r = interval_result;
    const double vphase[3] = {0.0, -120.0, 120.0};
    const double iphase[3] = {-20.0, -140.0, 100.0};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        // Line voltages stay available from index 8, while the first three entries hold the phase
        // voltages worked back to the hidden wye, 120 V at 0, -120 and 120.
        EXPECT_NEAR(r.rms[8 + p], vll, vll * 5e-4);
        EXPECT_NEAR(r.rms[p], 120.0, 0.1);
        EXPECT_NEAR(angle_difference(r.fund_angle[p], vphase[p]), 0.0, 0.05);
        EXPECT_NEAR(r.watts[p], 1200.0 * std::cos((vphase[p] - iphase[p]) * deg), 1.5);
    }
    publish_metered_values();
    // This volts parameter follows the line voltage of 207.8 V, not the 120 V of a phase.
    EXPECT_NEAR(parameter_value(7 * q_rms + 4, VOLTS), vll, 0.2);
    EXPECT_NEAR(parameter_value(p_watts_total, POWER), 3 * 1200.0 * std::cos(20 * deg), 4.0);
}

// One voltage input is left unconnected and has to come from the other two. In a balanced set the
// three sum to zero, so the missing one is minus the sum of the others, again 120 V.
TEST_F(IntervalLoad, TwoAndAHalfElementCircuits) {
    for (uint16_t circuit : {6, 7}) {
        SCOPED_TRACE(circuit);
        engine::default_setup(circuit);
        // Unequal current probes make the gain of each product matter.
        setup_block.probe_scale[0] = 1.0f;
        setup_block.probe_scale[1] = 2.0f;
        setup_block.probe_scale[2] = 0.5f;
        e = engine();
        e.start();
        const double vphase[3] = {0.0, -120.0, 120.0};
        const double iphase[3] = {-10.0, -140.0, 95.0};
        const double irms[3] = {8.0, 6.0, 4.0};
        // Circuit 6 lacks the phase B voltage, circuit 7 that of phase C.
        const int missing = circuit == 6 ? 1 : 2;
        for (int p = 0; p < 3; ++p) {
            if (p != missing) e.inputs[2 * p] = {120.0, vphase[p]};
            e.inputs[2 * p + 1] = {irms[p], iphase[p]};
        }
        e.run_intervals(3);
        const interval_result_type& r = interval_result;
        EXPECT_NEAR(r.rms[missing], 120.0, 0.1);
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(p);
            EXPECT_NEAR(r.rms[4 + p], irms[p], irms[p] * 5e-4);
            // Phase B in either circuit: 120 x 6 x cos 20, about 677 W, although in circuit 6 its
            // voltage was never fed in.
            EXPECT_NEAR(r.watts[p], 120.0 * irms[p] * std::cos((vphase[p] - iphase[p]) * deg), 1.0);
        }
    }
}

TEST_F(IntervalLoad, ResidualAndNetCurrents) {
    struct residual_case {
        const char* name;
        double ia, ia_phase, id, id_phase;
        // The residual is the magnitude of the phasor sum of the three phase currents; the net
        // adds the fourth current. With 7 A out on A and 7 A at 180 degrees in the neutral, the
        // residual stays 7 and the net falls to 0.
        double residual, net;
        bool balanced;
    };
    const residual_case cases[] = {
        {"balanced set", 10.0, 0.0, 0.0, 0.0, 0.0, 0.0, true},
        {"single phase", 7.0, 0.0, 0.0, 0.0, 7.0, 7.0, false},
        {"neutral returns it", 7.0, 0.0, 7.0, 180.0, 7.0, 0.0, false},
    };
    for (const residual_case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::default_setup(3);
        e = engine();
        e.start();
        e.inputs[1] = {c.ia, c.ia_phase};
        if (c.balanced) {
            e.inputs[3] = {c.ia, -120.0};
            e.inputs[5] = {c.ia, 120.0};
        }
        e.inputs[7] = {c.id, c.id_phase};
        e.run_intervals(3);
        EXPECT_NEAR(interval_result.residual_abc, c.residual, 0.02);
        EXPECT_NEAR(interval_result.residual_abcd, c.net, 0.03);
    }
}

TEST_F(IntervalLoad, FirstIntervalHoldsOneCycleThenSixty) {
    engine::default_setup(3);
    e.start();
    e.inputs[0] = {120.0, 0.0};
    int processed = 0;
    std::vector<float> inv;
    // The bound ends the loop even if no interval closes; one counted cycle and two intervals of
    // sixty fit well inside 200.
    for (int i = 0; i < 200 && processed < 3; ++i) {
        if (e.cycle()) {
            ++processed;
            inv.push_back(interval_result.inv_cycles);
        }
    }
    ASSERT_EQ(inv.size(), 3u);
    EXPECT_EQ(inv[0], 1.0f);
    EXPECT_FLOAT_EQ(inv[2], 1.0f / 60.0f);
    const uint32_t microseconds = interval_result.stamp.microseconds;
    EXPECT_EQ(microseconds, 0u);
}

TEST_F(IntervalLoad, OverrunKeepsEachSecondApart) {
    engine::default_setup(3);
    e.start();
    e.inputs[0] = {120.0, 0.0};
    e.inputs[1] = {10.0, 0.0};
    e.run_intervals(3);
    // Three seconds close while nobody processes them.
    for (int i = 0; i < 181; ++i) {
        e.synthesise();
        const uint16_t ready = 1;
        dsp_write_words(&ready, kDspDataReadyWord, 0, sizeof ready);
        dsp_half_cycle();
        dsp_half_cycle();
        // The tick runs only when a half cycle is pending, and the flag is cleared afterwards so
        // that the same one is not handled twice.
        if (half_cycle_pending) {
            isr_tick();
            half_cycle_pending = 0;
        }
    }
    EXPECT_NE(engine_test::console_text().find("\nc_e1 "), std::string::npos);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(process_interval_end(), 1);
        EXPECT_NEAR(interval_result.rms[0], 120.0, 0.1);
        EXPECT_NEAR(interval_result.watts[0], 1200.0, 2.0);
        // Seconds run together would show here: three merged into one would give 1/180.
        EXPECT_FLOAT_EQ(interval_result.inv_cycles, 1.0f / 60.0f);
    }
    // All three waiting seconds have been taken, so a further call finds nothing and returns 0.
    EXPECT_EQ(process_interval_end(), 0);
}

TEST_F(IntervalLoad, NegativeExtremesOfAllNegativeValues) {
    engine::default_setup(3);
    e.start();
    e.inputs[0] = {120.0, 180.0};
    e.run_intervals(3);
    // Row phase (field 6) is -180..180: a steady 180 degree sine stays near +-180.
    const interval_row_set_type& row = interval_result.rows[0];
    EXPECT_LE(row.max.field[row_phase], 180.0f);
    EXPECT_GE(row.max.field[row_phase], row.min.field[row_phase]);
    // A maximum that began at 0 would stay there if each value were negative.
    EXPECT_NE(row.max.field[row_phase], 0.0f);
}

// The frequency check of one interval on a prepared accumulator.
struct frequency_case {
    const char* name;
    // Highest, lowest and mean frequency in Hz, placed in the accumulator along with flags.
    float max, min, avg;
    uint16_t flags;
    uint16_t expected_bits;
};

TEST(IntervalFrequency, ValidityBits) {
    engine::default_setup(3);
    init_interval_accumulators();
    const frequency_case cases[] = {
        {"steady 60.2", 60.25f, 60.15f, 60.2f, 0, 0},
        {"70 Hz", 70.0f, 70.0f, 70.0f, 0, freq_extreme_band | freq_avg_band},
        {"disturbed", 60.0f, 60.0f, 60.0f, freq_disturbed, freq_disturbed},
        {"swing", 61.5f, 59.9f, 60.0f, freq_swing, freq_swing},
        {"nothing", 0.0f, 0.0f, 0.0f, 0, freq_avg_zero | freq_max_zero | freq_min_zero | freq_extreme_band | freq_avg_band},
    };
    for (const frequency_case& c : cases) {
        SCOPED_TRACE(c.name);
        cycle_accumulator_type acc;
        clear_cycle_accumulator(&acc);
        acc.cycles = 60;
        acc.freq_max = c.max;
        acc.freq_min = c.min;
        // The accumulator holds a sum over cycles, so the mean is multiplied up: 60.2 Hz over 60
        // cycles is 3612.
        acc.freq_sum = c.avg * 60.0f;
        acc.freq_flags = c.flags;
        // Starts zeroed, so the 0 expected for an invalid interval means that freq_avg was left
        // unwritten.
        interval_result_type r{};
        r.inv_cycles = 1.0f / 60.0f;
        interval_frequency(&acc, &r);
        EXPECT_EQ(interval_frequency_bits, c.expected_bits);
        if (c.expected_bits == 0) EXPECT_NEAR(r.freq_avg, c.avg, 1e-4);
        else EXPECT_EQ(r.freq_avg, 0.0f);
    }
}

TEST(IntervalFrequency, ConfirmationFollowsOneValidIntervalLater) {
    engine::default_setup(3);
    init_interval_accumulators();
    confirmed_frequency = 60.0f;
    auto interval = [](float f, uint16_t flags) {
        cycle_accumulator_type acc;
        clear_cycle_accumulator(&acc);
        acc.cycles = 1;
        // With one cycle, the sum, the maximum and the minimum are the same number.
        acc.freq_max = acc.freq_min = acc.freq_sum = f;
        acc.freq_flags = flags;
        interval_result_type r{};
        // A marker no case feeds in: reading 1 back shows that the old value was kept.
        r.freq_avg = 1.0f;
        r.inv_cycles = 1.0f;
        interval_frequency(&acc, &r);
        return r.freq_avg;
    };
    EXPECT_EQ(interval(59.0f, freq_disturbed), 1.0f);   // invalid: previous value kept
    EXPECT_EQ(interval(59.5f, 0), 59.5f);                // first valid: only pending
    EXPECT_EQ(confirmed_frequency, 60.0f);
    // A second valid interval confirms the one before it: 59.5 is taken over and 59.7 becomes
    // pending.
    interval(59.7f, 0);
    EXPECT_EQ(confirmed_frequency, 59.5f);
    interval(59.9f, freq_disturbed);                     // an invalid interval clears the pending value
    // 59.7 was dropped, so 60.1 has nothing to confirm and only waits for the next valid interval.
    interval(60.1f, 0);
    EXPECT_EQ(confirmed_frequency, 59.5f);
    interval(60.2f, 0);
    EXPECT_EQ(confirmed_frequency, 60.1f);
}

}  // namespace
