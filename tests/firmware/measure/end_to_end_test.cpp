// The whole chain through the key wait: script and wave files, the simulated
// board, the processor program, the host's service, interval metering and
// the registry, with the fake panel answering every poll with 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/console.h"
#include "base/error_counters.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "measure/calibration.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_setup.h"
#include "measure/interval.h"
#include "measure/nominal_values.h"
#include "measure/registers.h"
#include "screens/views/phasor_screen.h"
#include "sim/inputs.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/screen_fixture.h"

namespace {

std::string& trace() {
    static std::string text;
    return text;
}
void capture(const char* data, std::size_t n) { trace().append(data, n); }

using screen_test::run_folder;  // the given script beside the default wave tables

template <class T>
T engine_val(T v) {
    return v;
}

float engine_angle(float a) { return a < 0.0f ? a + 360.0f : a; }

std::string default_script() { return screen_test::default_input("zorudata.tst"); }

// Sines on every input: voltages 120 V at 0/-120/120, currents at the given
// RMS lagging their voltage by `lag` degrees.
std::string sine_script(double amps, double lag) {
    std::ostringstream s;
    s << "freqx100 6000\nwave 9\ninput 0 1 2 3 4 5 6 7\n"
      << "rms 120\ninput 0 2 4\nphase 0\ninput 0\nphase -120\ninput 2\nphase 120\ninput 4\n"
      << "rms 0\ninput 6 7\n"
      << "rms " << amps << "\ninput 1 3 5\n"
      << "phase " << -lag << "\ninput 1\nphase " << -120 - lag << "\ninput 3\nphase " << 120 - lag << "\ninput 5\n"
      << "repeat\ncycle 100000\n";
    return s.str();
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        trace().clear();
        set_console_sink(capture);
    }
    void TearDown() override { set_console_sink(nullptr); }

    // Key polls until `intervals` newer metered sets were published.
    static void run_seconds(int intervals) {
        for (int i = 0; i < intervals; ++i) {
            for (int guard = 0; guard < 400; ++guard)
                if (wait_key_or_data() == 0) break;
        }
    }
};

TEST_F(EndToEnd, StartUpSequenceAndDefaultInputs) {
    run_folder folder(default_script());
    ASSERT_TRUE(folder.ok());
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    system_init();
    const std::string at_init = trace();
    const size_t trk = at_init.find(" Trk:0 ");
    ASSERT_NE(trk, std::string::npos) << at_init;
    const size_t prt = at_init.find(" PrT:200=5208.33 ", trk);
    EXPECT_NE(prt, std::string::npos);
    EXPECT_NE(at_init.find(" setups_to_dsp: 1 ", prt), std::string::npos);
    EXPECT_EQ(at_init.find("Reset "), std::string::npos);
    // Nothing is stored in the simulator: both calibration records are fakes.
    EXPECT_EQ(engine_val(run_state.not_calibrated), 1);
    EXPECT_NEAR(channel_cal_rows[0].lf_gain, 120.0f / 3500.0f, 1e-8f);
    EXPECT_NEAR(channel_cal_rows[1].hf_gain, 1.0f / 8550.0f, 1e-10f);
    EXPECT_NEAR(engine_val(setup_block.lf_channel_scale[1]), 1.0f / 120.0f, 1e-8f);

    EXPECT_EQ(wait_key(), 0);
    const std::string after_poll = trace().substr(at_init.size());
    const size_t reset = after_poll.find("Reset ");
    ASSERT_NE(reset, std::string::npos) << after_poll;
    const size_t sw = after_poll.find(" set_dsp_sw_reset ", reset);
    ASSERT_NE(sw, std::string::npos);
    EXPECT_NE(after_poll.find(" Trk:2 ", sw), std::string::npos);

    run_seconds(4);
    const std::string all = trace();
    const size_t mis = all.find(" misH:0-1B ");
    EXPECT_NE(mis, std::string::npos);
    EXPECT_EQ(all.find(" misH:", mis + 1), std::string::npos);
    EXPECT_EQ(all.find(" misD:"), std::string::npos);
    EXPECT_EQ(error_counters[9], 1);
    EXPECT_EQ(error_counters[10], 0);

    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_NEAR(parameter_value(static_cast<uint16_t>(7 * q_rms + p), VOLTS), 120.0f, 0.6f);
        EXPECT_NEAR(parameter_value(static_cast<uint16_t>(4 * q_rms + p), AMPS), 10.0f, 0.05f);
    }
    // Wave-table phases are placed in steps of 1/128 cycle by the board, so
    // the default tables sit within 2.8 degrees of the script's phases.
    const float a = parameter_value(7 * q_deg + 0, VOLTS);
    const float b = parameter_value(7 * q_deg + 1, VOLTS);
    const float c = parameter_value(7 * q_deg + 2, VOLTS);
    EXPECT_NEAR(engine_angle(b - a), 240.0f, 2.9f);
    EXPECT_NEAR(engine_angle(c - a), 120.0f, 2.9f);
    EXPECT_NEAR(parameter_value(v_freq_hz, VOLTS), 60.00f, 0.005f);
    EXPECT_NEAR(parameter_value(7 * q_rms + 3, VOLTS), 1.0f, 0.01f);
}

// The default inputs are a balanced system: the meter shows three equal
// line-to-line voltages, and the phasor screen the voltages at 0, 240 and
// 120 degrees and the currents 120 degrees apart, each 30 degrees behind
// its voltage, although the board places wave tables in steps of 1/128
// cycle.
TEST_F(EndToEnd, DefaultInputsAreBalanced) {
    run_folder folder(default_script());
    ASSERT_TRUE(folder.ok());
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    system_init();
    run_seconds(4);
    const float ab = parameter_value(7 * q_rms + 4, VOLTS);
    const float bc = parameter_value(7 * q_rms + 5, VOLTS);
    const float ca = parameter_value(7 * q_rms + 6, VOLTS);
    EXPECT_NEAR(ab, 120.0f * std::sqrt(3.0f), 1.5f);
    EXPECT_NEAR(bc / ab, 1.0f, 0.001f);
    EXPECT_NEAR(ca / ab, 1.0f, 0.001f);

    phasor_entry_type e[8];
    read_phasor_entries(e);
    angles_relative_to_first(e);
    const float volts[3] = {e[0].angle, e[2].angle, e[4].angle};
    const float amps[3] = {e[1].angle, e[3].angle, e[5].angle};
    const float expected_volts[3] = {0.0f, 240.0f, 120.0f};
    const float expected_amps[3] = {330.0f, 210.0f, 90.0f};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_NEAR(volts[p], expected_volts[p], 0.5f);
        EXPECT_NEAR(amps[p], expected_amps[p], 0.5f);
    }
}

// In the 400 Hz mode the board posts each cycle once and the host counts it
// as a period: a second holds 400 blocks of one cycle each, and the values
// are those of the script.
TEST_F(EndToEnd, FourHundredHertzSecondsHoldEachCycleOnce) {
    run_folder folder(sine_script(3.0, 40.0));
    ASSERT_TRUE(folder.ok());
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    system_init();
    setup_block.nominal_frequency = classify_nominal_frequency(400.0f);
    update_channel_scales();
    run_seconds(4);
    EXPECT_FLOAT_EQ(interval_result.inv_cycles, 1.0f / 400.0f);
    EXPECT_NEAR(interval_result.freq_avg, 400.0f, 1e-3f);
    EXPECT_NEAR(parameter_value(7 * q_rms + 0, VOLTS), 120.0f, 0.6f);
    EXPECT_NEAR(parameter_value(4 * q_rms + 0, AMPS), 3.0f, 0.02f);
    EXPECT_NEAR(parameter_value(p_watts + 0, POWER), 360.0 * std::cos(40.0 * M_PI / 180.0), 2.0);
}

struct load_case {
    const char* name;
    uint16_t circuit;
    double amps;
    double lag;
};

TEST_F(EndToEnd, WattsOfASetLoadInThreeCircuits) {
    const load_case cases[] = {
        {"wye", 3, 10.0, 30.0},
        {"delta", 2, 8.0, 20.0},
        {"2 1/2 element no B", 6, 5.0, 45.0},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.name);
        trace().clear();
        run_folder folder(sine_script(c.amps, c.lag));
        ASSERT_TRUE(folder.ok());
        fake_panel panel;
        ASSERT_TRUE(panel.running());
        system_init();
        if (c.circuit != 3) {
            setup_block.circuit_type = c.circuit;
            update_channel_scales();
        }
        run_seconds(4);
        // In the delta circuit the script's voltages are line voltages; the
        // phase voltages of the wye behind them are 1/sqrt(3) of them, 30
        // degrees back.
        const double v = c.circuit == 2 ? 120.0 / std::sqrt(3.0) : 120.0;
        const double angle = c.circuit == 2 ? c.lag - 30.0 : c.lag;
        const double watts = v * c.amps * std::cos(angle * M_PI / 180.0);
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(p);
            EXPECT_NEAR(parameter_value(static_cast<uint16_t>(p_watts + p), POWER), watts, std::fabs(watts) * 0.005 + 0.5);
            EXPECT_NEAR(parameter_value(static_cast<uint16_t>(4 * q_rms + p), AMPS), c.amps, c.amps * 0.005);
        }
        if (c.circuit == 3) {
            // Sines are placed at their exact phase: 120 degrees apart.
            const float a = parameter_value(7 * q_deg + 0, VOLTS);
            EXPECT_NEAR(engine_angle(parameter_value(7 * q_deg + 1, VOLTS) - a), 240.0f, 0.5f);
            EXPECT_NEAR(engine_angle(parameter_value(7 * q_deg + 2, VOLTS) - a), 120.0f, 0.5f);
            EXPECT_NEAR(parameter_value(v_freq_hz, VOLTS), 60.00f, 0.005f);
        }
        if (c.circuit == 2) {
            EXPECT_NEAR(parameter_value(7 * q_rms + 4, VOLTS), 120.0f, 0.6f);
            EXPECT_NEAR(parameter_value(7 * q_rms + 0, VOLTS), 120.0 / std::sqrt(3.0), 0.4);
        } else {
            EXPECT_NEAR(parameter_value(7 * q_rms + 1, VOLTS), 120.0f, 0.6f);
        }
    }
}

}  // namespace
