// Events end to end: the simulator on its default input files with the fake
// panel, the setup wizard's Standard PQ limits, monitoring started and
// stopped through the key wait, and the events that the event index and the
// record store hold afterwards, against where the input script puts its
// disturbances.
#include "base/draw_context.h"
#include "events_e2e_fixture.h"
#include "spine/home_draw.h"

namespace events_e2e {
namespace {

// What draw_home_status writes, character by character, through a dump
// context.
std::string& dumped() {
    static std::string s;
    return s;
}
uint16_t dump_char(uint16_t ch) {
    dumped().push_back(static_cast<char>(ch));
    return ch;
}
void dump_nothing() {}
std::string home_status_text() {
    static const dump_sink_type sink = {dump_nothing, dump_nothing, dump_char};
    const dump_sink_type* previous_sink = set_dump_sink(&sink);
    dumped().clear();
    draw_context_type dump;
    init_draw_context(context_html_dump, &dump);
    draw_home_status(&dump);
    close_draw_context(&dump);
    set_dump_sink(previous_sink);
    return dumped();
}

// The transient-limits page's high-frequency value of the phase voltages,
// as the page stores it (0 for Off).
float hf_limit_volts = 0.0f;
void set_hf_limit() {
    for (int v = 0; v < 3; ++v) setup_block.trigger_limits[v].value[trig_high_frequency] = hf_limit_volts;
}

TEST_F(ScenarioEvents, HighFrequencyLimitDecidesWhetherTheImpulseIsCaptured) {
    struct row {
        const char* name;
        float volts;
        bool captured;
    };
    const row rows[] = {{"Off", 0.0f, false}, {"1e6 V", 1e6f, false}, {"200 V", 200.0f, true}};
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        script_log().clear();
        uint32_t blocks = 0, impulse_events = 0;
        {
            fake_panel panel;
            ASSERT_TRUE(panel.running());
            hf_limit_volts = w.volts;
            const std::size_t from = start_standard_pq(panel, set_hf_limit) + 110;
            // Past the impulse on VC, about 122 s into the script, and long
            // enough for its half cycle to leave the cycle ring.
            while (script_log().size() < 7500) wait_key();
            stop_monitoring();
            const std::vector<disturbance> expected = scripted(from);
            ASSERT_EQ(expected.size(), 4u);
            ASSERT_EQ(expected[3].kind, 0);
            for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
                db_generic_type* r = nullptr;
                ASSERT_EQ(db_read_record(i, &r), 0) << i;
                const stored_event e{*r};
                if (e.type() == DB_HF_WAVE) ++blocks;
                if (e.type() == DB_TR_CHAR && std::abs(halves_apart(e.tag(), expected[3].first_half)) <= 2 &&
                    e.u16(offsetof(trans_char_type, trans_input)) == 2)
                    ++impulse_events;
            }
        }
        if (w.captured) {
            EXPECT_EQ(blocks, 8u);  // 640 samples
            EXPECT_EQ(impulse_events, 1u);
        } else {
            EXPECT_EQ(blocks, 0u);
            EXPECT_EQ(impulse_events, 0u);
        }
    }
}

TEST_F(ScenarioEvents, SagIsCharacterisedWhileMonitoringGoesOn) {
    std::vector<stored_event> in_store;
    std::vector<stored_event> indexed;
    std::string status;
    std::size_t monitoring_from = 0;
    {
        fake_panel panel;
        ASSERT_TRUE(panel.running());
        monitoring_from = start_standard_pq(panel) + 110;
        // The home screen waits, as after the wizard, until 45 s of the
        // script have passed: the sag came at 30 s. No screen asks for
        // events.
        home_loop_state home{255, 0};
        home_outer_pass(&home);
        const std::size_t loop_from = script_log().size();
        const int images_before = panel.image_messages();
        while (script_log().size() < 45 * 60) EXPECT_EQ(home_inner_step(&home), 0);
        // The home screen draws its clock and status at most once a second;
        // the characterisation runs add no frame of their own (no progress
        // box over the waiting screen).
        const int seconds = static_cast<int>((script_log().size() - loop_from) / 60);
        EXPECT_LE(panel.image_messages() - images_before, seconds + 1);
        ASSERT_EQ(+setup_block.monitoring_on, 1);
        for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
            db_generic_type* r = nullptr;
            ASSERT_EQ(db_read_record(i, &r), 0) << i;
            const uint16_t t = load_field<uint16_t>(r->bytes, 4);
            if (t == DB_LF_EVENT || t == DB_TR_CHAR) in_store.push_back({*r});
        }
        db_generic_type rec;
        for (uint32_t n = 0; n < setup_block.events_saved && UpdateDB(n, &rec) == 1; ++n) indexed.push_back({rec});
        status = home_status_text();
        stop_monitoring();
    }
    const std::vector<disturbance> expected = scripted(monitoring_from);
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_EQ(expected[0].kind, 1);
    int sags = 0;
    for (const stored_event& e : indexed) {
        if (e.type() != DB_LF_EVENT) continue;
        EXPECT_EQ(e.u16(offsetof(lf_event_type, event_kind)), 1);
        EXPECT_EQ(e.u16(offsetof(lf_event_type, channel_mask)), 1);
        EXPECT_LE(std::abs(halves_apart(e.start_tag(), expected[0].first_half)), 2);
        EXPECT_LE(std::abs(halves_apart(e.end_tag(), expected[0].last_half)), 2);
        ++sags;
    }
    EXPECT_EQ(sags, 1);
    // The sag's transients are its two steps, not its middle.
    for (const stored_event& e : indexed) {
        if (e.type() != DB_TR_CHAR) continue;
        const int from_start = halves_apart(e.tag(), expected[0].first_half);
        const int from_end = halves_apart(e.tag(), expected[0].last_half);
        EXPECT_TRUE(std::abs(from_start) <= 3 || std::abs(from_end) <= 3)
            << "a transient " << from_start << " half cycles after the sag began, kind "
            << transient_kind_text(e.u16(offsetof(trans_char_type, trans_kind))) << " on input "
            << e.u16(offsetof(trans_char_type, trans_input));
    }
    // Every event the store holds is counted and in the index; the home
    // screen shows the count.
    EXPECT_EQ(setup_block.events_saved, in_store.size());
    EXPECT_EQ(indexed.size(), in_store.size());
    const std::string tail = "EVENTS SAVED:\nJOURNALS LOGGED:\n";
    EXPECT_NE(status.find(tail), std::string::npos) << status;
    const std::size_t last_line = status.rfind('\n');
    const std::size_t count_line = status.rfind('\n', last_line - 1);
    ASSERT_NE(count_line, std::string::npos);
    EXPECT_EQ(status.substr(count_line + 1, last_line - count_line - 1), std::to_string(in_store.size())) << status;
}

TEST_F(ScenarioEvents, DefaultInputsWithStandardPqLimits) {
    std::vector<stored_event> indexed, in_store;
    std::size_t monitoring_from = 0;
    {
        fake_panel panel;
        ASSERT_TRUE(panel.running());
        monitoring_from = start_standard_pq(panel) + 110;  // past the warm-up
        // Two rounds of the scenario (about 152 s each) and a little more.
        while (script_log().size() < monitoring_from + 2 * 9200) wait_key();
        stop_monitoring();
        read_events(indexed, in_store);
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
                // The script's impulse at 45 degrees into the cycle, on VC's
                // own wave (120 degrees ahead) at 165, within a step of the
                // board's 256 a cycle.
                EXPECT_EQ(e.u16(offsetof(trans_char_type, trans_kind)), TRANS_MULT_ZERO_CROSS);
                EXPECT_NEAR(e.f32(offsetof(trans_char_type, phase_angle)), 165.0f, 1.5f);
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
}  // namespace events_e2e
