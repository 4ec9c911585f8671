// A run of many short dips: every dip that came while monitoring was on is
// recorded, up to the card's stop reserve; a card that reaches the reserve
// ends the run as FULL rather than going on monitoring without recording.
#include <sstream>

#include "events/trigger_control.h"
#include "events_e2e_fixture.h"

namespace events_e2e {
namespace {

std::string many_dips(int count, int cycles, int apart) {
    std::ostringstream s;
    s << screen_test::lagging_supply << "repeat " << count << "\nrms 84 input 0 2 4\ncycle " << cycles
      << "\nrms 120 input 0 2 4\ncycle " << apart << "\nendrep\ncycle 1200\n";
    return s.str();
}

class ManyShortDips : public ScenarioEvents {};

TEST_F(ManyShortDips, AreAllRecordedUntilTheCardIsFull) {
    struct shape {
        int dips, cycles, apart;
    } shapes[] = {{70, 4, 200}, {70, 2, 120}};
    for (const shape& d : shapes) {
        SCOPED_TRACE(std::to_string(d.dips) + " dips of " + std::to_string(d.cycles) + " cycles");
        screen_test::run_folder dips(many_dips(d.dips, d.cycles, d.apart));
        ASSERT_TRUE(dips.ok());
        script_log().clear();
        std::vector<uint16_t> recorded_tags;
        std::size_t from = 0;
        {
            fake_panel panel;
            ASSERT_TRUE(panel.running());
            from = start_standard_pq(panel) + 110;
            const std::size_t script_end = 1800 + static_cast<std::size_t>(d.dips * (d.cycles + d.apart)) + 1200;
            // Monitoring goes on to the end of the script or until the card
            // ends it.
            while (script_log().size() < script_end && setup_block.monitoring_on) wait_key();
            if (setup_block.monitoring_on) {
                stop_monitoring();
            } else {
                set_step_observer(nullptr);
                EXPECT_EQ(+setup_block.recording_full, 1) << "monitoring ended, but not as FULL";
                EXPECT_LE(db_card_free_bytes(), DB_STOP_RESERVE_SECTORS * DB_SECTOR_BYTES);
            }
            EXPECT_EQ(+setup_block.card_overrun_warning, 0);
            for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
                db_generic_type* r = nullptr;
                ASSERT_EQ(db_read_record(i, &r), 0) << i;
                const stored_event e{*r};
                if (e.type() != DB_HC_SUM) continue;
                if (e.u16(hc_sum_flags_offset(0)) & TRIG_FLAG_LO) recorded_tags.push_back(e.tag());
            }
        }
        // Every dip that ended while the run went on (and left the trigger
        // ring) has its half cycles recorded.
        const std::vector<disturbance> expected = scripted(from);
        ASSERT_GT(expected.size(), 10u);
        std::size_t recorded = 0;
        for (const disturbance& x : expected) {
            bool found = false;
            for (uint16_t t : recorded_tags)
                if (halves_apart(t, x.first_half) >= -2 && halves_apart(t, x.last_half) <= 2) found = true;
            recorded += found;
        }
        EXPECT_EQ(recorded, expected.size());
    }
}

}  // namespace
}  // namespace events_e2e
