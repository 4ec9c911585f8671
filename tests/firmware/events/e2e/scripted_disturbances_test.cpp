// A table of scripted disturbances, each through the real start-up, the
// wizard's Standard PQ limits and the key wait: the input script is
// written here into a temporary folder, and the events, their
// characterisation, the disturbance direction and the capacitor-switching
// check are read back as the event screens get them.
#include <fstream>

#include "scripted_table.h"

namespace events_e2e {
namespace {

using screen_test::lagging_supply;

class ScriptedDisturbances : public ::testing::TestWithParam<scripted_case> {
 protected:
    void SetUp() override {
        char templ[] = "/tmp/events-table-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        old = std::filesystem::current_path();
        const scripted_case& c = GetParam();
        std::ofstream(dir / "zorudata.tst") << lagging_supply << c.disturbance << "cycle 1200\n";
        std::ofstream(dir / "zoruwave.tst") << wave_tables();
        std::filesystem::current_path(dir);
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

TEST_P(ScriptedDisturbances, EventCharacterisationDirectionAndSwitching) {
    const scripted_case& c = GetParam();
    std::vector<stored_event> indexed, in_store;
    uint16_t direction = 0;
    int switching = -1;
    uint16_t switching_direction = 0;
    {
        fake_panel panel;
        ASSERT_TRUE(panel.running());
        const std::size_t from = start_standard_pq(panel);
        ASSERT_LT(from + 110, 1800u) << "monitoring must be warm before the disturbance";
        while (script_log().size() < 1800 + 600) wait_key();
        stop_monitoring();
        read_events(indexed, in_store);
        // What the event text view asks for the events.
        for (const stored_event& e : indexed) {
            if (e.type() == DB_LF_EVENT && c.direction != 0 && direction == 0) {
                direction = event_directivity(&e.r);
            }
            if (e.type() == DB_TR_CHAR && c.switching >= 0 && switching <= 0 &&
                e.u16(offsetof(trans_char_type, trans_input)) == c.transient_input) {
                uint16_t kind = 0;
                event_cap_switching(&kind, &switching_direction, &e.r);
                switching = kind;
            }
        }
    }
    EXPECT_EQ(indexed.size(), in_store.size());

    // The RMS event.
    std::vector<const stored_event*> rms;
    for (const stored_event& e : indexed)
        if (e.type() == DB_LF_EVENT) rms.push_back(&e);
    if (c.kind == 0) {
        EXPECT_TRUE(rms.empty()) << rms.size();
    } else {
        ASSERT_EQ(rms.size(), 1u);
        const stored_event& e = *rms[0];
        EXPECT_EQ(e.u16(offsetof(lf_event_type, event_kind)), c.kind);
        EXPECT_EQ(e.u16(offsetof(lf_event_type, channel_mask)), c.params);
        EXPECT_NEAR(static_cast<double>(e.u32(offsetof(lf_event_type, duration_half_cycles))), c.half_cycles, 2.0);
        // The script puts the disturbance at cycle 1800 of the log.
        const std::vector<disturbance> expected = scripted(0);
        ASSERT_FALSE(expected.empty());
        EXPECT_LE(std::abs(halves_apart(e.start_tag(), expected[0].first_half)), 2);
    }

    // The characterised transient: one of its kind on its input, with its
    // ring's frequency or its angle.
    if (c.transient_input >= 0) {
        int found = 0;
        std::string seen;
        for (const stored_event& e : indexed) {
            if (e.type() != DB_TR_CHAR || e.u16(offsetof(trans_char_type, trans_input)) != c.transient_input) continue;
            const uint16_t kind = e.u16(offsetof(trans_char_type, trans_kind));
            EXPECT_NE(std::string(transient_kind_text(kind)), "BAD");
            seen += std::string(" ") + transient_kind_text(kind) + " " +
                    std::to_string(e.f32(offsetof(trans_char_type, osc_freq))) + " Hz " +
                    std::to_string(e.f32(offsetof(trans_char_type, phase_angle))) + " deg;";
            if (kind != c.transient_kind) continue;
            ++found;
            if (c.ring_hz > 0.0f) {
                EXPECT_NEAR(e.f32(offsetof(trans_char_type, osc_freq)), c.ring_hz, 0.1f * c.ring_hz);
                EXPECT_NEAR(e.f32(offsetof(trans_char_type, osc_freq) + 4), c.ring_hz, 0.1f * c.ring_hz);
            }
            // Within a step of the board's 256 a cycle.
            if (c.angle >= 0.0f) {
                EXPECT_NEAR(e.f32(offsetof(trans_char_type, phase_angle)), c.angle, 1.5f);
            }
            if (c.excursion >= 0.0f) {
                EXPECT_NEAR(e.f32(offsetof(trans_char_type, peak)), c.excursion, 0.05f * c.excursion);
            }
        }
        EXPECT_EQ(found, 1) << transient_kind_text(c.transient_kind) << " among" << seen;
    }
    // Transients of an RMS event lie at its edges, where the voltage steps,
    // not in its middle or after it.
    if (c.kind != 0 && !rms.empty()) {
        const uint16_t first = rms[0]->start_tag(), last = rms[0]->end_tag();
        for (const stored_event& e : indexed) {
            if (e.type() != DB_TR_CHAR) continue;
            const int from_start = halves_apart(e.tag(), first), from_end = halves_apart(e.tag(), last);
            EXPECT_TRUE(std::abs(from_start) <= 3 || std::abs(from_end) <= 3)
                << "a transient " << from_start << " half cycles into the event, kind "
                << transient_kind_text(e.u16(offsetof(trans_char_type, trans_kind)));
        }
    }
    if (c.direction != 0) {
        EXPECT_EQ(direction, c.direction);
    }
    if (c.switching >= 0) {
        EXPECT_EQ(switching, c.switching);
        EXPECT_NE(switching_direction, EVENT_DIRECTION_NOT_APPLICABLE);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptedDisturbances, ::testing::ValuesIn(scripted_cases),
                         [](const ::testing::TestParamInfo<scripted_case>& info) { return info.param.name; });

}  // namespace
}  // namespace events_e2e
