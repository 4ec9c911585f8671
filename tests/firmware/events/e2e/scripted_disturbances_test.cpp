// A table of scripted disturbances, each through the real start-up, the
// wizard's Standard PQ limits and the key wait: the input script is
// written here into a temporary folder, and the events, their
// characterisation, the disturbance direction and the capacitor-switching
// check are read back as the event screens get them.
#include <cmath>
#include <fstream>
#include <sstream>

#include "events_e2e_fixture.h"

namespace events_e2e {
namespace {

using screen_test::lagging_supply;

// One cycle of a capacitor being switched in at 112 degrees: the voltage
// collapses by `depth` of its instantaneous value and rings back at
// `ring_hz` (60 Hz system), decaying within half a cycle. 128 values with
// the RMS that the board plays at the script's rms.
void capacitor_table(std::ostringstream& out, int number, double depth, double ring_hz) {
    std::vector<double> cap(128);
    double squares = 0.0;
    const double period = 128.0 * 60.0 / ring_hz;  // table values a ring period
    for (int k = 0; k < 128; ++k) {
        double v = std::sin(2 * M_PI * k / 128.0);
        if (k >= 40) {
            const double step = -depth * std::sin(2 * M_PI * 40 / 128.0);
            v += step * std::exp(-(k - 40) / 15.0) * std::cos(2 * M_PI * (k - 40) / period);
        }
        cap[static_cast<size_t>(k)] = v;
        squares += v * v;
    }
    const double scale = 378880.0 / std::sqrt(squares / 128.0);
    out << "wave " << number << "\n";
    for (double v : cap) out << std::lround(v * scale) << "\n";
}

// Wave tables: 0 a pure sine; 5 the developers' capacitor switching, a
// 600 Hz ring of 0.7 of the voltage. The board plays only a table's
// harmonics below its stepping limit, so the table's instant collapse
// undershoots by some 9 % of its step: at 0.8 the notch reached 0.12 of
// the peak, one tenth-of-peak row from zero, where the shape grid rightly
// reads a dropout that takes the oscillation's start. At 0.7 it stays at
// 0.22.
std::string wave_tables() {
    std::ostringstream out;
    const double a = 535817.0;
    out << "wave 0\n";
    for (int k = 0; k < 128; ++k) out << std::lround(a * std::sin(2 * M_PI * k / 128.0)) << "\n";
    capacitor_table(out, 5, 0.7, 600.0);
    return out.str();
}

struct scripted_case {
    const char* name;
    const char* disturbance;  // script lines after the steady start
    // The LF_Event expected: kind (0 none), parameters, half cycles.
    uint16_t kind;
    uint16_t params;
    uint32_t half_cycles;
    // A characterised transient expected on this input (-1 none), of this
    // kind; for an oscillation its ring frequency (0: none), for an impulse
    // its phase angle (-1: not asked).
    int transient_input;
    uint16_t transient_kind;
    float ring_hz;
    float angle;
    // Direction code of the RMS event (0: not asked) and capacitor
    // switching kind of the transient (-1: not asked).
    uint16_t direction;
    int switching;
    // The transient's own rise above the wave it rides on, in volts (-1:
    // not asked): for the capacitor, its ring above the collapsed wave.
    float excursion = -1.0f;
};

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

const scripted_case cases[] = {
    {"sag_a_50_percent_10_cycles", "rms 60 input 0\ncycle 10\nrms 120 input 0\n", 1, 0x1, 21, -1, 0, 0, -1, 0, -1},
    {"interruption_three_phase", "rms 0 input 0 1 2 3 4 5\ncycle 10\nrms 120 input 0 2 4\nrms 10 input 1 3 5\n", 3,
     0x7, 22, -1, 0, 0, -1, 0, -1},
    {"swell_b_115_percent", "rms 138 input 2\ncycle 30\nrms 120 input 2\n", 2, 0x2, 61, -1, 0, 0, -1, 0, -1},
    // The ring rises 0.425 of the table's crest above the wave: 71.7 V at 120 V.
    {"capacitor_switching_a", "wave 5 input 0\ncycle 1\nwave 9 input 0\n", 0, 0, 0, 0, TRANS_CAPSW, 600.0f, -1, 0,
     EVENT_SWITCHING_RESTRIKE, 71.7f},
    // VC leads by 120 degrees: its own 45 degrees lie at 285 of the cycle.
    {"impulse_600_v_c_at_45_degrees", "imp 600 input 4\niphase 285 input 4\ncycle 1\nimp 0 input 4\n", 0, 0, 0, 2,
     TRANS_MULT_ZERO_CROSS, 0, 45.0f, 0, -1, 600.0f},
    {"sag_downstream_current_rises",
     "rms 84 input 0\nrms 30 input 1\nphase -75 input 1\ncycle 10\nrms 120 input 0\nrms 10 input 1\nphase -30 input 1\n",
     1, 0x1, 21, -1, 0, 0, -1, EVENT_DIRECTION_DOWNSTREAM, -1},
    {"sag_upstream_current_drops", "rms 84 input 0\nrms 7 input 1\ncycle 10\nrms 120 input 0\nrms 10 input 1\n", 1,
     0x1, 21, -1, 0, 0, -1, EVENT_DIRECTION_UPSTREAM, -1},
};

INSTANTIATE_TEST_SUITE_P(Table, ScriptedDisturbances, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<scripted_case>& info) { return info.param.name; });

}  // namespace
}  // namespace events_e2e
