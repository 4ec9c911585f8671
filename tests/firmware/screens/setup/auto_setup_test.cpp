#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "display/touch_keys.h"
#include "measure/half_cycle_service.h"
#include "screen_text.h"
#include "screens/setup/auto_setup.h"
#include "screens/setup/circuit_detect.h"
#include "screens/setup/input_range.h"
#include "screens/setup/probes.h"
#include "setup_fixture.h"
#include "sim/inputs.h"

using namespace setup_test;
using spine_test::val;

namespace {

// Three 120 V phases with 10 A in step with them; the B and C angles as given.
std::string supply(int b_angle, int c_angle, bool currents = true) {
    std::string s = "freqx100 6000\nwave 9\ninput 0 1 2 3 4 5 6 7\nrms 120\ninput 0 2 4\n";
    s += currents ? "rms 10\ninput 1 3 5\n" : "rms 0\ninput 1 3 5 7\n";
    s += "phase 0\ninput 0 1\nphase " + std::to_string(b_angle) + "\ninput 2 3\nphase " + std::to_string(c_angle) +
         "\ninput 4 5\n";
    return s;
}

// Three 120 V phases in A-B-C order with 10 A a phase, the currents shifted
// by `current_shift` degrees from their voltages (negative: lagging).
std::string supply_with_load(int current_shift) {
    std::string s = "freqx100 6000\nwave 9\ninput 0 1 2 3 4 5 6 7\nrms 120\ninput 0 2 4\nrms 10\ninput 1 3 5\n";
    const int volts[3] = {0, -120, 120};
    for (int i = 0; i < 3; ++i) {
        s += "phase " + std::to_string(volts[i]) + "\ninput " + std::to_string(2 * i) + "\n";
        s += "phase " + std::to_string(volts[i] + current_shift) + "\ninput " + std::to_string(2 * i + 1) + "\n";
    }
    return s;
}

class AutoSetup : public SetupScreens {
 protected:
    // The simulated inputs are global: later tests start from silence again.
    void TearDown() override {
        std::memset(wave_tables, 0, sizeof wave_tables);
        clear_sim_inputs();
        SetupScreens::TearDown();
    }
    void use_inputs(const std::string& script) {
        FILE* f = std::fopen("zorudata.tst", "w");
        ASSERT_NE(f, nullptr);
        std::fputs(script.c_str(), f);
        std::fclose(f);
        ASSERT_EQ(read_script_file("zorudata.tst"), 0);
        // The default wave tables (table 9 a pure sine), from the tree.
        ASSERT_EQ(read_wave_file(PQ_SOURCE_DIR "/assets/inputs/zoruwave.tst"), 0);
        reset_script_state();
        clear_touch_zones();
        for (int i = 0; i < 5; ++i) wait_key();
    }
};

}  // namespace

TEST_F(AutoSetup, CorrectConnectionIsDetectedAsWye) {
    use_inputs(supply(-120, 120));
    setup_block.monitoring_mode = 4;
    setup_block.circuit_type = 0;
    keys({5});
    EXPECT_EQ(automatic_setup(), 5);
    picture("auto_config");
    EXPECT_EQ(val(setup_block.circuit_type), 3);
    EXPECT_EQ(val(setup_block.currents_enabled), 1);
    EXPECT_EQ(val(setup_block.monitoring_mode), 0);
    EXPECT_EQ(val(setup_block.rotation), 0);
    EXPECT_NEAR(val(setup_block.nominal_volts), 120.0f, 0.01f);
    EXPECT_FLOAT_EQ(val(setup_block.nominal_frequency), 60.0f);
    EXPECT_EQ(std::string(setup_block.site_name), default_site_name(instrument_identity.instrument_type));
    EXPECT_EQ(val(setup_block.start_time), no_time);
}

TEST_F(AutoSetup, SwappedPhasesAreDetectedAsCounterRotation) {
    use_inputs(supply(120, -120));
    keys({6});
    EXPECT_EQ(automatic_setup(), 6);
    picture("auto_config_cba");
    EXPECT_EQ(val(setup_block.circuit_type), 3);
    EXPECT_EQ(val(setup_block.rotation), 1);
}

TEST_F(AutoSetup, VoltagesOnly) {
    use_inputs(supply(-120, 120, false));
    keys({5});
    EXPECT_EQ(automatic_setup(), 5);
    picture("auto_config_volts_only");
    EXPECT_EQ(val(setup_block.currents_enabled), 0);
    for (int t = 4; t < 8; ++t) EXPECT_FLOAT_EQ(val(setup_block.trigger_limits[t].value[0]), 0.0f) << t;
}

// Switching the currents off on the probe screen and leaving it by Cancel
// must not leave a setup that still records and captures currents.
TEST_F(AutoSetup, CurrentsSwitchedOffOnTheProbeScreenLeaveAConsistentSetup) {
    use_inputs(supply(-120, 120));
    frame_catcher frames;
    // The result page without its "2=Probe" key.
    frames.want("volts only", [] { return has_zone(1) && has_zone(5) && has_zone(6) && !has_zone(2) && !has_zone(7); });
    // "2=Probe", Enable Currents off, Cancel; then Cancel the result page once
    // the defaults' own wait for fresh data is over.
    keys({2, 7, 6, -1500, 6});
    EXPECT_EQ(automatic_setup(), 6);
    ASSERT_TRUE(frames.show("volts only"));
    picture("auto_config_after_probe_cancel");
    EXPECT_EQ(val(setup_block.currents_enabled), 0);
    for (int t = 0; t < 11; ++t)
        EXPECT_EQ(val(setup_block.capture_setup.trigger_channel_masks[t]) & 0xF0, 0) << "trigger channel " << t;
    EXPECT_EQ(val(setup_block.journal_enabled[AMPS]), 0);
    EXPECT_EQ(val(setup_block.journal_enabled[POWER]), 0);
    for (int t = 4; t < 8; ++t) EXPECT_FLOAT_EQ(val(setup_block.trigger_limits[t].value[0]), 0.0f) << t;
    for (int s = 1; s < 8; s += 2) EXPECT_FLOAT_EQ(val(setup_block.lf_channel_scale[s]), 0.0f) << s;
}

TEST_F(AutoSetup, SelectedCircuitCheck) {
    use_inputs(supply(-120, 120));
    struct row {
        uint16_t selected, detected, voltage, current, sequence;
    };
    const row rows[] = {{3, 3, 1, 1, 1}, {2, 2, 1, 1, 1}, {0, 3, 0, 0, 0}};
    for (const row& r : rows) {
        uint16_t type = r.selected, v = 9, i = 9, q = 9, u = 9;
        ASSERT_EQ(check_selected_circuit(&type, &v, &i, &q, &u), 1);
        EXPECT_EQ(type, r.detected) << r.selected;
        EXPECT_EQ(v, r.voltage) << r.selected;
        EXPECT_EQ(i, r.current) << r.selected;
        EXPECT_EQ(q, r.sequence) << r.selected;
    }
}

// A selection that does not match the voltages is answered from the angle
// between each voltage and its current: in step or nearly so a wye, 30
// degrees apart a delta, whichever way the load turns them.
TEST_F(AutoSetup, MismatchedSelectionIsNamedFromTheLoadAngle) {
    struct row {
        const char* load;
        int current_shift;
        uint16_t detected, undetermined;
    };
    const row rows[] = {
        {"leading 3", 3, 3, 0},  {"in phase", 0, 3, 0},     {"lagging 3", -3, 3, 0},
        {"lagging 30", -30, 2, 0}, {"leading 30", 30, 2, 0}, {"lagging 15", -15, 3, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.load);
        use_inputs(supply_with_load(r.current_shift));
        uint16_t type = 0, v = 9, i = 9, q = 9, u = 9;  // Single Phase selected
        ASSERT_EQ(check_selected_circuit(&type, &v, &i, &q, &u), 1);
        EXPECT_EQ(type, r.detected);
        EXPECT_EQ(u, r.undetermined);
        EXPECT_EQ(v, 0);
    }
}

TEST_F(AutoSetup, InputRangeStatuses) {
    realtime_wave_record_type w{};
    for (int s = 0; s < 8; ++s) setup_block.lf_channel_scale[s] = 0.01f;
    setup_block.currents_enabled = 1;
    run_state.samples_per_cycle = 256;
    w.rms[0] = 32766 * 0.5f * 0.01f;  // half of full scale
    w.rms[1] = 100 * 0.01f;            // below 128 counts
    w.rms[2] = 32701 * 0.01f;
    w.rms[3] = 1000 * 0.01f;
    w.samples[6][10] = 32761;  // a clipped peak on D volts
    EXPECT_EQ(input_range_of(w, 0).status, 4);
    EXPECT_EQ(input_range_of(w, 0).level, 50);
    EXPECT_EQ(input_range_of(w, 2).status, 1);
    EXPECT_EQ(input_range_of(w, 4).status, 2);
    EXPECT_EQ(input_range_of(w, 6).status, 3);
    setup_block.currents_enabled = 0;
    EXPECT_EQ(input_range_of(w, 1).status, 0);
}

TEST_F(AutoSetup, InputRangeDialogOverTheLiveInputs) {
    use_inputs(supply(-120, 120));
    keys({5});
    EXPECT_EQ(input_range_dialog(), 5);
    picture("input_range");
}

// Two voltages without currents: A and C name "2 1/2 Element No B", A and B
// "2 1/2 Element No C", whatever type was selected.
TEST_F(AutoSetup, TwoVoltagesWithoutCurrentsAreTheTwoAndAHalfElementTypes) {
    struct row {
        const char* present;  // the two voltage slots with a signal
        const char* absent;
        uint16_t detected;
    };
    const row rows[] = {{"0 4", "2", 6}, {"0 2", "4", 7}};
    for (const row& r : rows) {
        use_inputs(std::string("freqx100 6000\nwave 9\ninput 0 1 2 3 4 5 6 7\nrms 0\ninput 0 1 2 3 4 5 6 7\n") +
                   "rms 120\ninput " + r.present + "\nphase 0\ninput 0 1\nphase -120\ninput 2 3\nphase 120\ninput 4 5\n");
        setup_block.currents_enabled = 0;
        for (uint16_t selected : {3, 2, 0}) {
            uint16_t type = selected, v = 9, i = 9, q = 9, u = 9;
            ASSERT_EQ(check_selected_circuit(&type, &v, &i, &q, &u), 1);
            EXPECT_EQ(type, r.detected) << r.present << " selected " << selected;
            EXPECT_EQ(u, 0) << r.present;
            EXPECT_EQ(v, 0) << r.present;
        }
        // The selection that matches is confirmed.
        uint16_t type = r.detected, v = 9, i = 9, q = 9, u = 9;
        ASSERT_EQ(check_selected_circuit(&type, &v, &i, &q, &u), 1);
        EXPECT_EQ(type, r.detected);
        EXPECT_EQ(v, 1) << r.present;
    }
    setup_block.currents_enabled = 1;
}

TEST_F(AutoSetup, ProbeScreenStoresCatalogueScalesAndKeepsTheCurrentsSwitch) {
    setup_block.probe_index[0] = 12;
    setup_block.probe_scale[0] = 5.0f;
    setup_block.currents_enabled = 1;
    keys({5});
    EXPECT_EQ(current_probe_screen(1), 5);
    picture("current_probes");
    EXPECT_FLOAT_EQ(val(setup_block.probe_scale[0]), 200.0f);
    EXPECT_EQ(val(setup_block.probe_index[0]), 12u);

    keys({7, 6});  // Enable Currents off, Cancel
    EXPECT_EQ(current_probe_screen(1), 6);
    EXPECT_EQ(val(setup_block.currents_enabled), 0);
}

TEST_F(AutoSetup, ScaleFactorCancelRestoresAll) {
    for (int s = 0; s < 8; ++s) setup_block.scale_factors[s] = 1.0f;
    keys({6});
    EXPECT_EQ(scale_factor_screen(1), 6);
    picture("scale_factors");
    for (int s = 0; s < 8; ++s) EXPECT_FLOAT_EQ(val(setup_block.scale_factors[s]), 1.0f);
}

#include "screens/setup/setup_screens.h"
#include "screens/setup/setup_wizard.h"

TEST_F(AutoSetup, WizardWalkThenStartNow) {
    use_inputs(supply(-120, 120));
    setup_block.monitoring_mode = 4;
    keys({9,           // 2 Wizard Setup.
          5,           // probes: Next
          5,           // scale factors: Next
          5, 5, 5,     // safety warning, Next before the first check, Yes to the mismatch question
          5,           // nominal values: Next
          5,           // basic meter: continue
          8, 5,        // Standard PQ, Next
          5,           // advanced options: Next
          5,           // site name and memory card: Finish
          8});         // the Monitoring menu: 1 Start Now!
    EXPECT_EQ(start_menu(), 8);
    EXPECT_EQ(val(setup_block.monitoring_mode), 0);
    EXPECT_EQ(val(setup_block.start_now), 1);
    EXPECT_EQ(val(setup_block.start_menu_word), 1);
    EXPECT_EQ(val(setup_block.circuit_type), 3);
    EXPECT_NEAR(val(setup_block.nominal_volts), 120.0f, 0.01f);
    // Standard PQ defaults on the wye circuit.
    EXPECT_NEAR(val(setup_block.trigger_limits[0].value[0]), 132.0f, 0.01f);
    EXPECT_EQ(val(setup_block.capture_setup.trigger_channel_masks[0]), 0x077);
    wait_key();
    EXPECT_EQ(val(setup_block.monitoring_on), 1);
}

TEST_F(AutoSetup, WizardPagesPictures) {
    use_inputs(supply(-120, 120));
    // Each run goes one page further and cancels there; the wizard answers 6.
    struct page {
        int nexts;  // the 5s that lead to the page (the circuit page takes three more: warning, Next, Yes)
        const char* name;
    };
    const page pages[] = {{0, "wizard_probes"}, {3, "wizard_circuit"}, {5, "wizard_nominal"},
                          {6, "wizard_basic_meter"}, {7, "wizard_mode"}, {8, "wizard_advanced"}};
    for (const page& p : pages) {
        for (int i = 0; i < p.nexts; ++i) script().keys.push_back(5);
        script().keys.push_back(6);
        EXPECT_EQ(setup_wizard(), 6) << p.name;
        picture(p.name);
    }
}

TEST_F(AutoSetup, WizardAsBasicMeter) {
    use_inputs(supply(-120, 120));
    setup_block.events_saved = 4;
    keys({9, 5, 5, 5, 5, 5, 5, 2, 5});
    EXPECT_EQ(start_menu(), 8);
    EXPECT_EQ(val(setup_block.start_menu_word), 0);
    EXPECT_EQ(val(setup_block.start_time), no_time);
    EXPECT_EQ(val(setup_block.events_saved), 0u);
    for (int k = 0; k < 11; ++k) EXPECT_EQ(val(setup_block.capture_setup.trigger_channel_masks[k]), 0);
}

TEST_F(AutoSetup, CancelOnTheLastWizardPageRestoresEverything) {
    use_inputs(supply(-120, 120));
    working_state_type before;
    save_working_state(&before);
    keys({9, 5, 5, 5, 5, 5, 5, 5, 9, 5, 6, 6});  // to the advanced page, Fault Recorder chosen, Cancel; Exit
    EXPECT_EQ(start_menu(), 6);
    working_state_type after;
    save_working_state(&after);
    before.setup.last_cycle_time = after.setup.last_cycle_time;
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(AutoSetup, AutomaticSetupFromTheStartMenuAndItsSummary) {
    use_inputs(supply(-120, 120));
    setup_block.circuit_type = 0;
    keys({8, 5, 6});  // automatic setup, OK, then Exit in the Monitoring menu
    EXPECT_EQ(start_menu(), 6);
    EXPECT_EQ(val(setup_block.circuit_type), 3);
    EXPECT_EQ(val(setup_block.start_menu_word), 1);
}

TEST_F(AutoSetup, CharacterizerDialog) {
    setup_block.characterizer_mode = 1;
    keys({9, 5});
    EXPECT_EQ(characterizer_mode_dialog(), 5);
    picture("characterizer");
    EXPECT_EQ(val(setup_block.characterizer_mode), 2);
    keys({7, 6});
    EXPECT_EQ(characterizer_mode_dialog(), 6);
    EXPECT_EQ(val(setup_block.characterizer_mode), 2);
}
