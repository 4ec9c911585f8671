// Events end to end: the simulator on its default input files with the fake
// panel, the setup wizard's Standard PQ limits, monitoring started and
// stopped through the key wait, and the events that the event index and the
// record store hold afterwards, against where the input script puts its
// disturbances.
#include "events_e2e_fixture.h"

namespace events_e2e {
namespace {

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
}  // namespace events_e2e
