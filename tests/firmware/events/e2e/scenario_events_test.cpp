// Events end to end: the simulator on its default input files with the fake
// panel, the setup wizard's Standard PQ limits, monitoring started and
// stopped through the key wait, and the events that the event index and the
// record store hold afterwards, against where the input script puts its
// disturbances.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/key_wait.h"
#include "core/records.h"
#include "core/sim_board.h"
#include "core/sim_inputs.h"
#include "core/startup.h"
#include "events/event_analysis.h"
#include "events/event_index.h"
#include "firmware/screens/setup/setup_fixture.h"
#include "screens/setup/setup_screens.h"
#include "storage/record_store.h"
#include "storage/records.h"
#include "support/fake_panel.h"

namespace {

// What the script set for the cycle just synthesised, by the processor's
// half-cycle count of that cycle's second half.
struct script_cycle {
    uint16_t count;
    int16_t rms[3];  // VA VB VC
    int16_t imp_c;
};
std::vector<script_cycle>& script_log() {
    static std::vector<script_cycle> log;
    return log;
}

void observe(const char* step) {
    setup_test::script_step(step);
    if (std::strcmp(step, "dsp_window_process") != 0) return;
    script_cycle c;
    c.count = dsp_hc_count();
    for (int p = 0; p < 3; ++p) c.rms[p] = input_settings.input[2 * p].rms;
    c.imp_c = input_settings.input[4].imp;
    script_log().push_back(c);
}

// A disturbance as the script puts it: its first and last half cycle.
struct disturbance {
    uint16_t kind;        // 1 sag, 2 swell, 3 interruption, 0 impulse
    uint16_t params;      // trigger parameters (VA 1, VB 2, VC 4)
    uint16_t first_half;  // processor half-cycle counts
    uint16_t last_half;
};

// The disturbances of the script log after monitoring (and its warm-up)
// began at log entry `from`.
std::vector<disturbance> scripted(std::size_t from) {
    std::vector<disturbance> out;
    const std::vector<script_cycle>& log = script_log();
    for (std::size_t k = from + 1; k < log.size(); ++k) {
        const script_cycle& was = log[k - 1];
        const script_cycle& c = log[k];
        const uint16_t first = static_cast<uint16_t>(c.count - 1);
        if (c.imp_c != 0 && was.imp_c == 0) out.push_back({0, 4, first, c.count});
        const bool all_off = c.rms[0] == 0 && c.rms[1] == 0 && c.rms[2] == 0;
        const bool was_off = was.rms[0] == 0 && was.rms[1] == 0 && was.rms[2] == 0;
        if (all_off && !was_off) out.push_back({3, 7, first, 0});
        for (int p = 0; p < 3 && !all_off; ++p) {
            if (was.rms[p] == 120 && c.rms[p] < 100 && c.rms[p] > 0) out.push_back({1, uint16_t(1u << p), first, 0});
            if (was.rms[p] == 120 && c.rms[p] > 132) out.push_back({2, uint16_t(1u << p), first, 0});
        }
        // The first normal cycle ends the open disturbance of its phases.
        for (disturbance& d : out) {
            if (d.kind == 0 || d.last_half != 0) continue;
            bool back = true;
            for (int p = 0; p < 3; ++p)
                if ((d.params & (1u << p)) && c.rms[p] != 120) back = false;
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
int halves_apart(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// 2026-12-21 10:03:17 UTC.
std::time_t fixed_now = 1797847397;
std::time_t fixed_clock() { return fixed_now; }

class ScenarioEvents : public ::testing::Test {
 protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        char templ[] = "/tmp/events-run-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        old = fs::current_path();
        for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
            fs::copy_file(fs::path(PQ_SOURCE_DIR) / "assets/inputs" / name, dir / name);
        fs::current_path(dir);
        set_pc_clock_source(fixed_clock);
        script_log().clear();
    }
    void TearDown() override {
        set_step_observer(nullptr);
        setup_test::script() = setup_test::key_script{};
        set_pc_clock_source(nullptr);
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir, old;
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

TEST_F(ScenarioEvents, DefaultInputsWithStandardPqLimits) {
    std::vector<stored_event> indexed, in_store;
    std::size_t monitoring_from = 0;
    {
        fake_panel panel;
        ASSERT_TRUE(panel.running());
        system_init();
        rtc_read_pc_clock();
        setup_test::script() = setup_test::key_script{};
        setup_test::script().panel = &panel;
        set_step_observer(observe);
        // The wizard as a user walks it: Standard PQ, then Start Now.
        for (int id : {9, 5, 5, 5, 5, 5, 5, 5, 8, 5, 5, 5, 8}) setup_test::script().keys.push_back(id);
        ASSERT_EQ(start_menu(), 8) << setup_test::script().log;
        ASSERT_EQ(+setup_block.monitoring_mode, 0);
        ASSERT_NEAR(setup_block.trigger_limits[0].value[trig_rms_low], 108.0f, 0.01f);
        wait_key();
        ASSERT_EQ(+setup_block.monitoring_on, 1);
        monitoring_from = script_log().size() + 110;  // past the warm-up
        // Two rounds of the scenario (about 152 s each) and a little more.
        while (script_log().size() < monitoring_from + 2 * 9200) wait_key();
        // The user's stop: the stop time has come.
        setup_block.stop_time = current_time_seconds();
        wait_key();
        ASSERT_EQ(+setup_block.monitoring_on, 0);
        set_step_observer(nullptr);

        db_generic_type rec;
        for (uint32_t n = 0; UpdateDB(n, &rec) == 1; ++n) indexed.push_back({rec});
        for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
            db_generic_type* r = nullptr;
            ASSERT_EQ(db_read_record(i, &r), 0) << i;
            const uint16_t t = load_field<uint16_t>(r->bytes, 4);
            if (t == DB_LF_EVENT || t == DB_TR_CHAR) in_store.push_back({*r});
        }
    }
    EXPECT_EQ(indexed.size(), in_store.size());
    EXPECT_EQ(setup_block.events_saved, in_store.size());

    const std::vector<disturbance> expected = scripted(monitoring_from);
    int rounds = 0;
    for (const disturbance& d : expected) rounds += d.kind == 1;
    ASSERT_EQ(rounds, 2);
    ASSERT_EQ(expected.size(), 8u);

    // Every scripted disturbance is one event of its kind on its phases,
    // starting and ending within a cycle of the script.
    std::vector<bool> used(indexed.size(), false);
    for (const disturbance& d : expected) {
        SCOPED_TRACE(testing::Message() << "kind " << d.kind << " at " << d.first_half);
        int found = 0;
        for (std::size_t k = 0; k < indexed.size(); ++k) {
            const stored_event& e = indexed[k];
            if (d.kind == 0) {
                if (e.type() != DB_TR_CHAR) continue;
                if (std::abs(halves_apart(e.tag(), d.first_half)) > 2) continue;
                if (e.u16(offsetof(trans_char_type, trans_input)) != 2) continue;
                EXPECT_NE(e.u16(offsetof(trans_char_type, trans_kind)), 0);
                used[k] = true;
                ++found;
                continue;
            }
            if (e.type() != DB_LF_EVENT) continue;
            if (std::abs(halves_apart(e.start_tag(), d.first_half)) > 2) continue;
            used[k] = true;
            ++found;
            EXPECT_EQ(e.u16(offsetof(lf_event_type, event_kind)), d.kind);
            EXPECT_EQ(e.u16(offsetof(lf_event_type, channel_mask)), d.params);
            EXPECT_LE(std::abs(halves_apart(e.end_tag(), d.last_half)), 2)
                << e.end_tag() << " against " << d.last_half;
        }
        if (d.kind == 0) {
            EXPECT_GE(found, 1);
        } else {
            EXPECT_EQ(found, 1);
        }
    }
    // And nothing else but characterised transients of the same impulses.
    for (std::size_t k = 0; k < indexed.size(); ++k) {
        if (used[k]) continue;
        const stored_event& e = indexed[k];
        EXPECT_EQ(e.type(), DB_TR_CHAR) << "unexpected event kind " << e.u16(offsetof(lf_event_type, event_kind))
                                        << " at " << e.start_tag();
    }
}

}  // namespace
