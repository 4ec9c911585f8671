// Scripted inputs through the whole chain (script and wave files, the
// simulated board, the processor program, the host side and the registry)
// read back as the meter shows them: levels, angles and distortion against
// closed forms of what the script asks for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_setup.h"
#include "measure/interval.h"
#include "measure/nominal_values.h"
#include "measure/registers.h"
#include "sim/inputs.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/screen_fixture.h"

namespace {

using screen_test::run_folder;

std::string default_file(const char* name) { return screen_test::default_input(name); }

// Wave table text: table 0 a sine whose RMS is the tables' 378880 (so the
// script's rms is its fundamental) plus one harmonic of the given order and
// relative amplitude at the given phase, or a square wave of that RMS; the
// other tables pure sines.
std::vector<double> table_values(int order, double relative, bool square = false) {
    std::vector<double> v(128);
    const double peak = 378880.0 * std::sqrt(2.0);
    for (int i = 0; i < 128; ++i) {
        const double t = 2.0 * M_PI * i / 128.0;
        v[i] = square ? (i < 64 ? 378880.0 : -378880.0) : peak * (std::sin(t) + relative * std::sin(order * t));
    }
    return v;
}

std::string wave_file(const std::vector<double>& table0) {
    std::ostringstream s;
    for (int w = 0; w < 10; ++w) {
        s << "wave " << w << "\n";
        for (int i = 0; i < 128; ++i)
            s << std::lround(w == 0 ? table0[i] : 378880.0 * std::sqrt(2.0) * std::sin(2.0 * M_PI * i / 128.0)) << "\n";
    }
    return s.str();
}

// THD over harmonics 2..50 of a table cycle, from its own Fourier series.
double table_thd(const std::vector<double>& v) {
    double power[51] = {};
    for (int h = 1; h <= 50; ++h) {
        double c = 0.0, q = 0.0;
        for (int i = 0; i < 128; ++i) {
            c += v[i] * std::cos(2.0 * M_PI * h * i / 128.0);
            q += v[i] * std::sin(2.0 * M_PI * h * i / 128.0);
        }
        power[h] = c * c + q * q;
    }
    double sum = 0.0;
    for (int h = 2; h <= 50; ++h) sum += power[h];
    return 100.0 * std::sqrt(sum / power[1]);
}

// Voltage A plays table 0 at 120 V, B and C are sines; no currents.
std::string table_script(int freq_x100) {
    std::ostringstream s;
    s << "freqx100 " << freq_x100 << "\nwave 9\ninput 0 1 2 3 4 5 6 7\nrms 0\ninput 1 3 5 6 7\n"
      << "rms 120\ninput 0 2 4\nphase -120\ninput 2\nphase 120\ninput 4\nphase 0\nwave 0\ninput 0\n"
      << "repeat\ncycle 100000\n";
    return s.str();
}

// Sines: VA at the given RMS and phase, 10 A on IA at the given phase, VB
// and VC at 120 V, -120 and 120 degrees. (An "input" line applies the one
// setting made last before it.)
std::string sine_script(double va_rms, int va_phase, int ia_phase) {
    std::ostringstream s;
    s << "freqx100 6000\nwave 9\ninput 0 1 2 3 4 5 6 7\nrms 0\ninput 3 5 6 7\n"
      << "rms 120\ninput 2 4\nphase -120\ninput 2\nphase 120\ninput 4\n"
      << "rms " << va_rms << "\ninput 0\nphase " << va_phase << "\ninput 0\nrms 10\ninput 1\nphase " << ia_phase
      << "\ninput 1\n"
      << "repeat\ncycle 100000\n";
    return s.str();
}

class ScriptedLevels : public ::testing::Test {
protected:
    void SetUp() override { set_console_sink(screen_test::quiet_console); }
    void TearDown() override { set_console_sink(nullptr); }

    // Key polls until `intervals` newer metered sets were published.
    static void run_seconds(int intervals) {
        for (int i = 0; i < intervals; ++i)
            for (int guard = 0; guard < 1000; ++guard)
                if (wait_key_or_data() == 0) break;
    }
    static void set_nominal(float hz) {
        if (hz == 60.0f) return;
        setup_block.nominal_frequency = classify_nominal_frequency(hz);
        update_channel_scales();
    }
};

float volts(int quantity, int channel) { return parameter_value(static_cast<uint16_t>(7 * quantity + channel), VOLTS); }
float amps(int quantity, int phase) { return parameter_value(static_cast<uint16_t>(4 * quantity + phase), AMPS); }

// The default inputs as the meter shows them: the script's 120 V and 10 A
// within 0.01 %, line to line the square root of 3 times 120 V, and every
// angle at its scripted phase.
TEST_F(ScriptedLevels, DefaultInputsReadTheScriptsLevelsAndPhases) {
    run_folder folder(default_file("zorudata.tst"), default_file("zoruwave.tst"));
    ASSERT_TRUE(folder.ok());
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    system_init();
    run_seconds(4);
    const float volt_angles[3] = {0.0f, 240.0f, 120.0f};
    const float amp_angles[3] = {330.0f, 210.0f, 90.0f};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_NEAR(volts(q_rms, p), 120.0f, 120.0f * 1e-4f);
        EXPECT_NEAR(amps(q_rms, p), 10.0f, 10.0f * 1e-4f);
        EXPECT_NEAR(volts(q_rms, 4 + p), 120.0 * std::sqrt(3.0), 120.0 * std::sqrt(3.0) * 1e-4);
        EXPECT_NEAR(volts(q_deg, p), volt_angles[p], 0.05f);
        EXPECT_NEAR(amps(q_deg, p), amp_angles[p], 0.05f);
    }
    // The neutral-to-ground sine of 1 V is 41 counts at its crest: its
    // samples' rounding is some 0.1 %.
    EXPECT_NEAR(volts(q_rms, 3), 1.0f, 2e-3f);
    EXPECT_NEAR(amps(q_rms, 3), 4.0f, 4e-4f);
}

// No metered value of the default inputs is NaN or an absurd percentage:
// the neutral, whose current is third harmonics only, has no fundamental
// to be in percent of, and its ratios show as not available.
TEST_F(ScriptedLevels, DefaultInputsHaveNoAbsurdValue) {
    run_folder folder(default_file("zorudata.tst"), default_file("zoruwave.tst"));
    ASSERT_TRUE(folder.ok());
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    system_init();
    run_seconds(7);  // two 3-second harmonic blocks
    const uint16_t categories[] = {VOLTS, AMPS, POWER, HARM, DMD, ENG, FlkrI, FlkrST, FlkrLT, COMPL};
    for (uint16_t c : categories)
        for (uint16_t i = 0; i < parameter_count(c); ++i)
            EXPECT_TRUE(std::isfinite(parameter_value(i, c))) << parameter_internal_name(i, c);
    // Percentages: unbalance, THD and TID, the deviations from nominal.
    struct percent_range {
        uint16_t category, first, last;
    };
    const percent_range percents[] = {{VOLTS, v_unbal_a, v_unbal_max}, {VOLTS, v_neg_unbal, v_zero_unbal},
                                      {AMPS, a_unbal_a, a_unbal_max},   {AMPS, a_neg_unbal, a_zero_unbal},
                                      {HARM, 0, 15},                    {HARM, 83, 96}};
    for (const percent_range& r : percents)
        for (uint16_t i = r.first; i <= r.last; ++i)
            EXPECT_LE(std::fabs(parameter_value(i, r.category)), 1000.0f) << parameter_internal_name(i, r.category);
    // Ratios to a fundamental: the neutral current's are not available, and
    // read 0; those of the phases are.
    const uint16_t ratio_quantities[] = {1, 3, 11, 14};  // current THD, TID, influence, influence product
    for (uint16_t q : ratio_quantities) {
        SCOPED_TRACE(q);
        EXPECT_EQ(parameter_unavailable(HARM, static_cast<uint16_t>(4 * q + 3)), 1);
        EXPECT_EQ(parameter_value(static_cast<uint16_t>(4 * q + 3), HARM), 0.0f);
        for (uint16_t p = 0; p < 3; ++p) EXPECT_EQ(parameter_unavailable(HARM, static_cast<uint16_t>(4 * q + p)), 0);
    }
    EXPECT_NEAR(parameter_value(4 * 1 + 0, HARM), 15.4f, 0.2f);  // the load current's THD
    // The neutral's RMS is its harmonics', and still shows.
    EXPECT_EQ(parameter_unavailable(HARM, 4 * 5 + 3), 0);
    EXPECT_NEAR(parameter_value(4 * 5 + 3, HARM), 4.0f, 0.02f);
}

// Angles of sines at and beside their targets: a turn reads 0, never 360,
// for a voltage (which snaps) and a current (which does not).
TEST_F(ScriptedLevels, AnglesOfScriptedPhases) {
    struct angle_case {
        int va_phase, ia_phase;
        float va_angle, ia_angle;
    };
    const angle_case cases[] = {{0, 0, 0.0f, 0.0f},    {1, -1, 1.0f, 359.0f},   {-1, 1, 359.0f, 1.0f},
                                {0, -30, 0.0f, 330.0f}, {0, 90, 0.0f, 90.0f}};
    for (const angle_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.va_phase << " " << c.ia_phase);
        run_folder folder(sine_script(120.0, c.va_phase, c.ia_phase), default_file("zoruwave.tst"));
        ASSERT_TRUE(folder.ok());
        fake_panel panel;
        ASSERT_TRUE(panel.running());
        system_init();
        run_seconds(3);
        EXPECT_NEAR(volts(q_deg, 0), c.va_angle, 0.05f);
        EXPECT_NEAR(amps(q_deg, 0), c.ia_angle, 0.05f);
        EXPECT_LT(volts(q_deg, 0), 360.0f);
        EXPECT_LT(amps(q_deg, 0), 360.0f);
    }
}

// A wave table's harmonics through the board and the harmonic window: those
// below half the rate at which the mode steps through the table count in
// THD as they are; those at or above it are lost, not folded onto a lower
// harmonic, and the fundamental stays the script's 120 V.
TEST_F(ScriptedLevels, TableHarmonicsCountOrAreLostNeverFolded) {
    struct harmonic_case {
        const char* name;
        float hz;
        int order;
        double relative;
        double thd;  // percent, harmonics 2..50
        double rms;
    };
    const harmonic_case cases[] = {
        {"50 Hz, 45th", 50.0f, 45, 0.05, 5.0, 120.0 * std::sqrt(1.0025)},
        {"50 Hz, 50th", 50.0f, 50, 0.05, 5.0, 120.0 * std::sqrt(1.0025)},
        {"60 Hz, 45th", 60.0f, 45, 0.05, 5.0, 120.0 * std::sqrt(1.0025)},
        {"60 Hz, 63rd beyond THD", 60.0f, 63, 0.05, 0.0, 120.0 * std::sqrt(1.0025)},
        {"60 Hz, 64th lost", 60.0f, 64, 0.2, 0.0, 120.0},
        {"400 Hz, 7th", 400.0f, 7, 0.05, 5.0, 120.0 * std::sqrt(1.0025)},
        {"400 Hz, 9th lost", 400.0f, 9, 0.05, 0.0, 120.0},
        {"400 Hz, 11th lost", 400.0f, 11, 0.05, 0.0, 120.0},
        {"400 Hz, 13th lost", 400.0f, 13, 0.05, 0.0, 120.0},
        {"400 Hz, 15th lost", 400.0f, 15, 0.5, 0.0, 120.0},
    };
    for (const harmonic_case& c : cases) {
        SCOPED_TRACE(c.name);
        run_folder folder(table_script(static_cast<int>(c.hz * 100)), wave_file(table_values(c.order, c.relative)));
        ASSERT_TRUE(folder.ok());
        fake_panel panel;
        ASSERT_TRUE(panel.running());
        system_init();
        set_nominal(c.hz);
        run_seconds(8);
        // A clean table reads some 0.05 % of rounding; a folded 5 % harmonic
        // would read 5 %.
        if (c.thd == 0.0) EXPECT_LT(parameter_value(0, HARM), 0.1);
        else EXPECT_NEAR(parameter_value(0, HARM), c.thd, 0.05);
        EXPECT_NEAR(volts(q_rms, 0), c.rms, 0.012);
        EXPECT_NEAR(interval_result.fund_mag[0], 120.0, 0.012);
    }
}

// A square wave's THD is the one its table holds, harmonics 2..50.
TEST_F(ScriptedLevels, SquareTableReadsItsOwnDistortion) {
    const std::vector<double> square = table_values(0, 0.0, true);
    run_folder folder(table_script(6000), wave_file(square));
    ASSERT_TRUE(folder.ok());
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    system_init();
    run_seconds(8);
    EXPECT_NEAR(parameter_value(0, HARM), table_thd(square), 0.1);
}

// A voltage near full scale reversed for two cycles: the waveshape change
// is twice the RMS, a number and not a NaN.
TEST_F(ScriptedLevels, FullScalePolarityFlipHasAFiniteWaveshapeChange) {
    std::ostringstream s;
    s << "freqx100 6000\nwave 9\ninput 0 1 2 3 4 5 6 7\nrms 0\ninput 1 3 5 6 7\n"
      << "rms 120\ninput 2 4\nphase -120\ninput 2\nphase 120\ninput 4\nrms 780\ninput 0\n"
      << "cycle 180\nphase 180\ninput 0\ncycle 2\nphase 0\ninput 0\ncycle 100000\n";
    run_folder folder(s.str(), default_file("zoruwave.tst"));
    ASSERT_TRUE(folder.ok());
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    system_init();
    // 780 V peaks at 98 % of the voltage channel's range.
    ASSERT_GT(780.0 * std::sqrt(2.0) / setup_block.lf_channel_scale[0], 0.97 * 32767);
    for (int second = 0; second < 6; ++second) {
        run_seconds(1);
        for (uint16_t i = 0; i < parameter_count(VOLTS); ++i)
            ASSERT_TRUE(std::isfinite(parameter_value(i, VOLTS))) << parameter_internal_name(i, VOLTS) << " " << second;
    }
    const float change = journal_registers.volts[7 * q_cyc_wav_rms_dif].max;
    EXPECT_NEAR(change, 2.0f * 780.0f, 2.0f * 780.0f * 0.01f);
}

}  // namespace
