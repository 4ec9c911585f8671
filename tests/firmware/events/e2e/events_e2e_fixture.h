#pragma once
// Shared by the events end-to-end tests: a run folder with input files, the
// real start-up, the setup wizard walked to Standard PQ through the fake
// panel, and a log of what the input script set for every synthesised cycle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "events/event_analysis.h"
#include "events/event_index.h"
#include "firmware/screens/setup/setup_fixture.h"
#include "screens/setup/setup_screens.h"
#include "sim/board.h"
#include "sim/inputs.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/screen_fixture.h"

namespace events_e2e {


// What the script set for the cycle just synthesised, by the processor's
// half-cycle count of that cycle's second half.
struct script_cycle {
    uint16_t count;
    int16_t rms[3];   // VA VB VC
    int16_t amps[3];  // IA IB IC
    int16_t imp_c;
    int16_t wave_a;
};
inline std::vector<script_cycle>& script_log() {
    static std::vector<script_cycle> log;
    return log;
}

inline void observe(const char* step) {
    setup_test::script_step(step);
    if (std::strcmp(step, "dsp_window_process") != 0) return;
    script_cycle c;
    c.count = dsp_hc_count();
    for (int p = 0; p < 3; ++p) c.rms[p] = input_settings.input[2 * p].rms;
    for (int p = 0; p < 3; ++p) c.amps[p] = input_settings.input[2 * p + 1].rms;
    c.imp_c = input_settings.input[4].imp;
    c.wave_a = input_settings.input[0].wave;
    script_log().push_back(c);
}

// A disturbance as the script puts it: its first and last half cycle.
struct disturbance {
    uint16_t kind;        // 1 sag, 2 swell, 3 interruption, 0 impulse
    uint16_t params;      // trigger parameters (VA 1, VB 2, VC 4, IA 16 ...)
    uint16_t first_half;  // processor half-cycle counts
    uint16_t last_half;
    int16_t level;        // the RMS the script set (V or A)
};

// The disturbances of the script log after monitoring (and its warm-up)
// began at log entry `from`; with `currents`, also the currents' rises
// above the 10 A load (events when a current limit is set).
inline std::vector<disturbance> scripted(std::size_t from, bool currents = false) {
    std::vector<disturbance> out;
    const std::vector<script_cycle>& log = script_log();
    for (std::size_t k = from + 1; k < log.size(); ++k) {
        const script_cycle& was = log[k - 1];
        const script_cycle& c = log[k];
        const uint16_t first = static_cast<uint16_t>(c.count - 1);
        if (c.imp_c != 0 && was.imp_c == 0) out.push_back({0, 4, first, c.count, c.imp_c});
        const bool all_off = c.rms[0] == 0 && c.rms[1] == 0 && c.rms[2] == 0;
        const bool was_off = was.rms[0] == 0 && was.rms[1] == 0 && was.rms[2] == 0;
        if (all_off && !was_off) out.push_back({3, 7, first, 0, 0});
        for (int p = 0; p < 3 && !all_off; ++p) {
            if (was.rms[p] == 120 && c.rms[p] < 100 && c.rms[p] > 0)
                out.push_back({1, uint16_t(1u << p), first, 0, c.rms[p]});
            if (was.rms[p] == 120 && c.rms[p] > 132) out.push_back({2, uint16_t(1u << p), first, 0, c.rms[p]});
            if (currents && was.amps[p] == 10 && c.amps[p] > 15)
                out.push_back({2, uint16_t(16u << p), first, 0, c.amps[p]});
        }
        // The first normal cycle ends the open disturbance of its phases.
        for (disturbance& d : out) {
            if (d.kind == 0 || d.last_half != 0) continue;
            bool back = true;
            for (int p = 0; p < 3; ++p) {
                if ((d.params & (1u << p)) && c.rms[p] != 120) back = false;
                if ((d.params & (16u << p)) && c.amps[p] != 10) back = false;
            }
            if (back) d.last_half = static_cast<uint16_t>(c.count - 2);
        }
    }
    // Only disturbances that have ended and whose records had time to
    // leave the trigger ring.
    std::vector<disturbance> done;
    for (const disturbance& d : out)
        if (d.last_half != 0 && static_cast<uint16_t>(log.back().count - d.last_half) > 400) done.push_back(d);
    return done;
}

// Signed distance in half cycles between two 16-bit counts.
inline int halves_apart(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// 2026-12-21 10:03:17 UTC.
inline std::time_t fixed_clock() { return 1797847397; }

class ScenarioEvents : public ::testing::Test {
 protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        set_pc_clock_source(fixed_clock);
        script_log().clear();
    }
    void TearDown() override {
        set_step_observer(nullptr);
        setup_test::script() = setup_test::key_script{};
        set_pc_clock_source(nullptr);
    }
    screen_test::run_folder folder;  // the default inputs
};

struct stored_event {
    db_generic_type r;
    uint16_t type() const { return load_field<uint16_t>(r.bytes, 4); }
    uint16_t u16(std::size_t o) const { return load_field<uint16_t>(r.bytes, o); }
    uint32_t u32(std::size_t o) const { return load_field<uint32_t>(r.bytes, o); }
    float f32(std::size_t o) const { return load_field<float>(r.bytes, o); }
    uint16_t start_tag() const { return u16(offsetof(lf_event_type, start_time) + 8); }
    uint16_t end_tag() const { return u16(offsetof(lf_event_type, end_time) + 8); }
    uint16_t tag() const { return u16(offsetof(db_header_type, time) + 8); }
};


// The start-up and the wizard as a user walks it: Standard PQ, then Start
// Now; answers the script log's length when monitoring began. `edit_setup`,
// when given, changes the working setup as a setup page would after the
// wizard and before monitoring starts.
inline std::size_t start_standard_pq(fake_panel& panel, void (*edit_setup)() = nullptr) {
    system_init();
    // The simulated inputs are global: the script starts from its top, as in
    // a fresh process, whatever a test before this one left running.
    reset_script_state();
    rtc_read_pc_clock();
    setup_test::script() = setup_test::key_script{};
    setup_test::script().panel = &panel;
    set_step_observer(observe);
    for (int id : {9, 5, 5, 5, 5, 5, 5, 5, 8, 5, 5, 5, 8}) setup_test::script().keys.push_back(id);
    EXPECT_EQ(start_menu(), 8) << setup_test::script().log;
    EXPECT_EQ(+setup_block.monitoring_mode, 0);
    EXPECT_NEAR(setup_block.trigger_limits[0].value[trig_rms_low], 108.0f, 0.01f);
    if (edit_setup) edit_setup();
    wait_key();
    EXPECT_EQ(+setup_block.monitoring_on, 1);
    return script_log().size();
}

// The user's stop: the stop time has come.
inline void stop_monitoring() {
    setup_block.stop_time = current_time_seconds();
    wait_key();
    EXPECT_EQ(+setup_block.monitoring_on, 0);
    set_step_observer(nullptr);
}

// The events in index order, and those the record store holds.
inline void read_events(std::vector<stored_event>& indexed, std::vector<stored_event>& in_store) {
    db_generic_type rec;
    for (uint32_t n = 0; UpdateDB(n, &rec) == 1; ++n) indexed.push_back({rec});
    for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
        db_generic_type* r = nullptr;
        ASSERT_EQ(db_read_record(i, &r), 0) << i;
        const uint16_t t = load_field<uint16_t>(r->bytes, 4);
        if (t == DB_LF_EVENT || t == DB_TR_CHAR) in_store.push_back({*r});
    }
}

}  // namespace events_e2e
