// The status panel after the default inputs' scenario: monitoring started
// through the Start Menu's wizard with the Standard PQ limits, two rounds of
// the scripted sag, swell, interruption and impulse, then every preset
// counts the sags (interruptions among them), swells and transients that
// the event index holds, and the screen shows them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "event_tally.h"
#include "events/event_index.h"
#include "firmware/screens/setup/setup_fixture.h"
#include "screens/reports/status_panel.h"
#include "screens/setup/setup_screens.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"
#include "support/screen_fixture.h"

namespace {

// 2026-12-21 10:03:17 UTC.
std::time_t fixed_clock() { return 1797847397; }

uint32_t processed_windows = 0;

void observe(const char* step) {
    setup_test::script_step(step);
    if (std::strcmp(step, "dsp_window_process") == 0) ++processed_windows;
}

using report_test::index_counts;

class StatusPanelScenario : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        set_pc_clock_source(fixed_clock);
    }
    void TearDown() override {
        set_step_observer(nullptr);
        setup_test::script() = setup_test::key_script{};
        set_pc_clock_source(nullptr);
    }
    screen_test::run_folder folder;  // the default inputs
};

}  // namespace

TEST_F(StatusPanelScenario, EveryPresetCountsWhatTheEventIndexHolds) {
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
    wait_key();
    ASSERT_EQ(+setup_block.monitoring_on, 1);
    // Monitoring start set the panel up: Standard PQ, its event cells armed.
    EXPECT_EQ(status_panel_state.preset, 0u);
    EXPECT_EQ(status_panel_state.cells[1][0].state, cell_armed);
    // Two rounds of the scenario (about 152 s each, 120 windows a second).
    const uint32_t from = processed_windows;
    while (processed_windows < from + 2 * 9200 + 200) wait_key();
    setup_block.stop_time = current_time_seconds();
    wait_key();
    set_step_observer(nullptr);

    uint32_t want[3];
    index_counts(want);
    std::printf("event index: %u sags, %u swells, %u transients\n", want[0], want[1], want[2]);
    // Each round has a sag, an interruption (a sag here), a swell, an
    // impulse and the motor start's dip.
    EXPECT_GE(want[0], 4u);
    EXPECT_GE(want[1], 2u);
    EXPECT_GE(want[2], 2u);
    // Monitoring stopped: the scan only runs while monitoring, so it is
    // switched on for the count, as the panel counts while recording.
    setup_block.monitoring_on = 1;
    for (uint32_t preset = 0; preset < 3; ++preset) {
        SCOPED_TRACE(preset);
        status_panel_state.preset = preset;
        status_panel_load_preset();
        status_panel_restart();
        status_panel_update();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(status_panel_state.event_counts[k], preset == 2 ? 0u : want[k]) << k;
        if (preset == 2) continue;
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t col = 0; col < 3; ++col) status_panel_draw_cell(r, col);
        EXPECT_TRUE(write_frame_png(test_output_dir() + "/status_panel_scenario_" + std::to_string(preset) + ".png",
                                    lcd_frame_buffer));
        for (uint32_t col = 0; col < 3; ++col) {
            const status_panel_cell& c = status_panel_state.cells[1][col];
            ASSERT_EQ(c.kind, cell_event);
            EXPECT_EQ(c.state, want[c.event_kind] > 0 ? cell_alarm : cell_armed);
        }
    }
    setup_block.monitoring_on = 0;
}
