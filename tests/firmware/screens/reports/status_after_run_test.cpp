// The status panel after a run on the default inputs that filled the card:
// nobody had the panel open while recording, yet Reports -> Status shows
// the sags (interruptions among them), swells and transients that the event
// index holds, in the alarm colours, because the end of the run scanned
// what it recorded; so does the Pst tile, whose limit the run crossed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/fonts.h"
#include "display/text.h"
#include "event_tally.h"
#include "events/event_index.h"
#include "events/setup_defaults.h"
#include "firmware/screens/setup/screen_text.h"
#include "firmware/screens/setup/setup_fixture.h"
#include "measure/registers.h"
#include "screens/reports/report_screens.h"
#include "screens/reports/status_panel.h"
#include "screens/setup/setup_screens.h"
#include "sim/inputs.h"
#include "spine/startup.h"
#include "support/frame_png.h"

namespace {

using setup_test::script;
using spine_test::val;

using report_test::index_counts;

// The last frame the status panel showed before it was left.
std::vector<uint8_t> shown;
bool panel_open = false;
void observe(const char* step) {
    if (std::strcmp(step, "status_panel_screen") == 0) panel_open = true;
    if (panel_open && std::strcmp(step, "poll_touch_word") == 0)
        shown.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    setup_test::script_step(step);
}

class StatusAfterRun : public setup_test::SetupScreens {
protected:
    void SetUp() override {
        SetupScreens::SetUp();
        copy_default_inputs();
        system_init();
        rtc_read_pc_clock();
        apply_mode_defaults(0);  // Standard PQ, as the wizard leaves it
        instrument_identity.instrument_type = 2;
        set_step_observer(observe);
        // A card of 20 blocks, filled in half an hour of the scenario: the
        // 32 MiB card would take nine, far too long for the sanitizer build.
        db_set_card_capacity(4000);
    }
    void TearDown() override {
        db_set_card_capacity(0);
        std::memset(wave_tables, 0, sizeof wave_tables);
        clear_sim_inputs();
        SetupScreens::TearDown();
    }
};

}  // namespace

TEST_F(StatusAfterRun, ReportsStatusShowsTheEventsOfARunThatFilledTheCard) {
    ASSERT_TRUE(start_same_circuit_now()) << "monitoring did not start";
    const uint32_t started = current_time_seconds();
    for (long poll = 0; poll < 4000000 && setup_block.monitoring_on; ++poll) {
        script().idle = 0;  // nothing is touched while it records
        wait_key();
    }
    ASSERT_EQ(val(setup_block.monitoring_on), 0);
    ASSERT_EQ(val(setup_block.recording_full), 1);
    std::printf("a card of 20 blocks held %u s of the default scenario\n", current_time_seconds() - started);

    uint32_t want[3];
    index_counts(want);
    std::printf("event index: %u sags, %u swells, %u transients\n", want[0], want[1], want[2]);
    EXPECT_GE(want[0], 2u);
    EXPECT_GE(want[1], 1u);
    EXPECT_GE(want[2], 1u);

    // Home -> Reports -> Status, a look, then Exit.
    keys({9, -3, 6});
    EXPECT_EQ(reports_menu(), 9);
    ASSERT_TRUE(panel_open);
    ASSERT_EQ(shown.size(), size_t{lcd_frame_bytes});
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/status_after_full_run.png", shown.data()));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(status_panel_state.event_counts[k], want[k]) << k;
    // The event tiles (middle row) show their counts, in alarm, not green.
    for (uint32_t col = 0; col < 3; ++col) {
        SCOPED_TRACE(col);
        const status_panel_cell& c = status_panel_state.cells[1][col];
        ASSERT_EQ(c.kind, cell_event);
        EXPECT_EQ(c.state, cell_alarm);
        const std::string count = std::to_string(want[c.event_kind]);
        EXPECT_TRUE(setup_test::frame_shows_string(shown, col * 106 + 4 + 12, (97 + 149 - 16) / 2, font_large,
                                                    count.c_str(), 255)) << count;
        const uint8_t body = shown[(21 + 72 + 8) * lcd_width + col * 106 + 53];
        EXPECT_NE(body, 64) << "green";
    }
    // The scenario's flicker lies above the Pst limit the whole run long:
    // its tile (bottom left) is no longer the armed green either.
    const status_panel_cell& pst = status_panel_state.cells[0][0];
    ASSERT_EQ(pst.kind, cell_metered);
    EXPECT_NE(pst.state, cell_armed);
    EXPECT_NE(shown[(21 + 8) * lcd_width + 53], 64) << "green";
}

// A minute into a run, before any 10-minute flicker value was recorded,
// and after that run was stopped: every watched tile whose value stands
// beyond a limit is coloured by that value, not left green.
class TilesAfterAMinute : public StatusAfterRun, public ::testing::WithParamInterface<bool> {};

TEST_P(TilesAfterAMinute, AreColouredByTheValuesTheyShow) {
    const bool stop = GetParam();
    ASSERT_TRUE(start_same_circuit_now()) << "monitoring did not start";
    const uint32_t started = current_time_seconds();
    for (long poll = 0; poll < 4000000 && current_time_seconds() < started + 60; ++poll) {
        script().idle = 0;
        wait_key();
    }
    ASSERT_EQ(val(setup_block.monitoring_on), 1);
    if (stop) {
        // Monitoring control's "stop": the background service ends the run.
        setup_block.start_now = 0;
        setup_block.user_forced_off = 1;
        for (long poll = 0; poll < 4000000 && setup_block.monitoring_on; ++poll) {
            script().idle = 0;
            wait_key();
        }
        ASSERT_EQ(val(setup_block.monitoring_on), 0);
    }
    keys({9, -3, 6});
    EXPECT_EQ(reports_menu(), 9);
    ASSERT_TRUE(panel_open);
    ASSERT_EQ(shown.size(), size_t{lcd_frame_bytes});
    EXPECT_TRUE(write_frame_png(test_output_dir() + (stop ? "/status_after_60s_stopped.png" : "/status_after_60s.png"),
                                shown.data()));
    uint32_t beyond_tiles = 0;
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t col = 0; col < 3; ++col) {
            const status_panel_cell& c = status_panel_state.cells[row][col];
            if (c.kind != cell_metered || c.state < cell_armed) continue;
            bool beyond = false;
            for (uint32_t i = 0; i < 7; ++i) {
                if ((c.channel_mask & (1u << i)) == 0) continue;
                const uint16_t index = static_cast<uint16_t>(status_cell_value_index(c, i));
                threshold_record_type t{};
                read_limit_record(index, &t, static_cast<uint16_t>(c.category));
                const float scale = (t.limit_flags & limit_percent_of_nominal) ? t.limit_nominal / 100.0f : 1.0f;
                const float v = std::fabs(parameter_value(index, static_cast<uint16_t>(c.category)));
                beyond |= ((t.limit_flags & limit_high_on) && v > t.limit_high * scale) ||
                          ((t.limit_flags & limit_low_on) && v < t.limit_low * scale);
            }
            if (!beyond) continue;
            ++beyond_tiles;
            EXPECT_NE(shown[(row * 72 + 21 + 8) * lcd_width + col * 106 + 53], 64)
                << "green tile " << (c.name ? c.name : "") << " at row " << row << " column " << col;
        }
    EXPECT_GE(beyond_tiles, 1u);
}

INSTANTIATE_TEST_SUITE_P(RunningOrStopped, TilesAfterAMinute, ::testing::Bool());
