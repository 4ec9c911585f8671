// The status panel after a run on the default inputs that filled the card:
// nobody had the panel open while recording, yet Reports -> Status shows
// the sags (interruptions among them), swells and transients that the event
// index holds, in the alarm colours, because the end of the run scanned
// what it recorded; so does the Pst tile, whose limit the run crossed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/key_wait.h"
#include "core/records.h"
#include "core/setup_defaults.h"
#include "core/sim_inputs.h"
#include "core/startup.h"
#include "display/draw_context.h"
#include "display/fonts.h"
#include "display/text.h"
#include "events/event_index.h"
#include "firmware/screens/setup/setup_fixture.h"
#include "screens/reports/report_screens.h"
#include "screens/reports/status_panel.h"
#include "screens/setup/setup_screens.h"
#include "storage/record_store.h"
#include "storage/records.h"
#include "support/frame_png.h"

namespace {

using setup_test::script;
using spine_test::val;

// Sags (with interruptions), swells and transients as the event index holds them.
void index_counts(uint32_t* counts) {
    counts[0] = counts[1] = counts[2] = 0;
    static db_generic_type entry;
    for (uint32_t n = 0; UpdateDB(n, &entry) == 1; ++n) {
        const uint16_t type = load_field<uint16_t>(entry.bytes, 4);
        if (type == DB_TR_CHAR) {
            ++counts[2];
        } else if (type == DB_LF_EVENT) {
            const uint16_t kind = load_field<uint16_t>(entry.bytes, offsetof(lf_event_type, event_kind));
            if (kind == 1 || kind == 3) ++counts[0];
            if (kind == 2) ++counts[1];
        }
    }
}

// The last frame the status panel showed before it was left.
std::vector<uint8_t> shown;
bool panel_open = false;
void observe(const char* step) {
    if (std::strcmp(step, "status_panel_screen") == 0) panel_open = true;
    if (panel_open && std::strcmp(step, "poll_touch_word") == 0)
        shown.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    setup_test::script_step(step);
}

// The frame shows the text in this colour: drawn again with a probe colour
// over a blank frame, every pixel it sets has that colour in the frame.
bool shows_text(const std::vector<uint8_t>& frame, uint32_t x, uint32_t y, const char* text, uint8_t color) {
    constexpr uint8_t probe = 3;
    std::vector<uint8_t> keep(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    std::memset(lcd_frame_buffer, 255, lcd_frame_bytes);
    draw_context_type c;
    init_draw_context(context_display, &c);
    set_font(font_large, &c);
    set_draw_color(probe, &c);
    draw_string_at(x, y, text, &c);
    uint32_t set = 0, matched = 0;
    for (size_t i = 0; i < lcd_frame_bytes; ++i) {
        if (lcd_frame_buffer[i] != probe) continue;
        ++set;
        if (frame[i] == color) ++matched;
    }
    std::memcpy(lcd_frame_buffer, keep.data(), lcd_frame_bytes);
    return set > 0 && matched == set;
}

class StatusAfterRun : public setup_test::SetupScreens {
protected:
    void SetUp() override {
        SetupScreens::SetUp();
        for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"}) {
            std::ifstream in(std::string(PQ_SOURCE_DIR) + "/assets/inputs/" + name, std::ios::binary);
            std::ofstream out(folder.path() + "/" + name, std::ios::binary);
            out << in.rdbuf();
        }
        system_init();
        rtc_read_pc_clock();
        apply_mode_defaults(0);  // Standard PQ, as the wizard leaves it
        instrument_identity.instrument_type = 2;
        set_step_observer(observe);
    }
    void TearDown() override {
        std::memset(wave_tables, 0, sizeof wave_tables);
        clear_sim_inputs();
        SetupScreens::TearDown();
    }
};

}  // namespace

TEST_F(StatusAfterRun, ReportsStatusShowsTheEventsOfARunThatFilledTheCard) {
    setup_block.start_menu_word = 1;
    keys({10, 8});  // 3 Monitor same circuit., 1 Start Now!
    start_menu();
    clear_touch_zones();
    wait_key();
    ASSERT_EQ(val(setup_block.monitoring_on), 1);
    const uint32_t started = current_time_seconds();
    for (long poll = 0; poll < 4000000 && setup_block.monitoring_on; ++poll) {
        script().idle = 0;  // nothing is touched while it records
        wait_key();
    }
    ASSERT_EQ(val(setup_block.monitoring_on), 0);
    ASSERT_EQ(val(setup_block.recording_full), 1);
    std::printf("the 2 MB card held %u s of the default scenario\n", current_time_seconds() - started);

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
        EXPECT_TRUE(shows_text(shown, col * 106 + 4 + 12, (97 + 149 - 16) / 2, count.c_str(), 255)) << count;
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
