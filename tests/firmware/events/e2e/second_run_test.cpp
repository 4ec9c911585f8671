// Two monitoring runs in one process, each begun by a start-up on the
// default input files at the same computer time, as two runs of Tessary
// would be: the second records the same events as the first, to the byte.
#include <cstring>
#include <vector>

#include "events_e2e_fixture.h"

namespace events_e2e {
namespace {

TEST_F(ScenarioEvents, ASecondRunRecordsTheEventsOfTheFirst) {
    std::vector<stored_event> runs[2];
    for (std::vector<stored_event>& events : runs) {
        fake_panel panel;
        ASSERT_TRUE(panel.running());
        script_log().clear();
        // Each starts at the computer's same time: in one process the
        // instrument's clock would otherwise run on from the first run.
        set_pc_clock_source(fixed_clock);
        start_standard_pq(panel);
        // Past the sag, the swell, the interruption and the impulse, about
        // 122 s into the script.
        while (script_log().size() < 7500) wait_key();
        stop_monitoring();
        force_event_characterisation();
        std::vector<stored_event> in_store;
        read_events(events, in_store);
        EXPECT_EQ(in_store.size(), events.size());
    }
    ASSERT_GE(runs[0].size(), 4u);
    ASSERT_EQ(runs[1].size(), runs[0].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i)
        EXPECT_EQ(std::memcmp(runs[0][i].r.bytes, runs[1][i].r.bytes, sizeof runs[0][i].r.bytes), 0)
            << "event " << i << " of type " << runs[0][i].type() << " differs";
}

}  // namespace
}  // namespace events_e2e
