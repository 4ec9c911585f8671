/*
 * Start-up is checked from two sides. Some tests launch the built program as a child process and
 * judge it by its console output and exit status. Others call system_init inside the test process,
 * then compare the recorded steps, the captured console text and the global records it leaves
 * behind. Either way the surroundings come first: the working folder with its input files, then a
 * private rendezvous directory or a running fake panel, and only then start-up itself. The
 * expected console lines are shared by both sides, so the program and the direct call are held to
 * the same sequence.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "base/records.h"
#include "events/setup_defaults.h"
#include "link/vantor.h"
#include "spine/startup.h"
#include "spine_fixture.h"
#include "support/fake_panel.h"

using spine_test::val;

using spine_test::appear_in_order;
using spine_test::console_text;
using spine_test::steps;

TEST(LinkWithoutPanel, EveryCallAnswersMinusOne) {
    // A private rendezvous folder, so a panel running on this machine is not found.
    scoped_rendezvous_dir no_panel;
    ASSERT_TRUE(no_panel.ok());
    EXPECT_EQ(Init4Win(), -1);
    EXPECT_EQ(CheckInput(), -1);
}

namespace {

// Runs the real Tessary in folder for a moment (no panel: a private, empty
// rendezvous directory) and returns its console output and exit status.
std::string run_tessary(const std::string& folder, int* status) {
    // Stays in scope until pclose has collected the child, so the private directory lasts for the
    // whole run.
    scoped_rendezvous_dir no_panel;
    // The cd puts the child where its input files are looked for. With exec the shell is replaced
    // by timeout, so the status pclose returns is timeout's own: 124 if the two seconds ran out,
    // otherwise the program's exit code.
    std::string command = "cd '" + folder + "' && exec timeout 2 '" PQ_BIN_DIR "/Tessary'";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    // On this path status is left untouched. The callers start it at 0, which reads as a normal
    // exit with code 0 and so matches neither the 124 nor the 1 they expect.
    if (!p) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    *status = pclose(p);
    return out;
}

// Matched in this order with other text allowed in between. The second entry is printed only when
// no panel answers, so the list suits only runs without one.
const std::vector<std::string> startup_trace = {
    " Size:14782\n ",
    "Init failure !! - is Facemon running ?\n",
    "\n New version ",
    "\n\n  System Init ",
    "No Valid Setup ",
};

}  // namespace

TEST(TessaryBinary, StartsWithoutAPanelAndKeepsRunning) {
    spine_test::run_folder folder;
    ASSERT_TRUE(folder.ok());
    int status = 0;
    std::string out = run_tessary(folder.path(), &status);
    // Searching backwards from position 0 can match only at the very start, so this demands that
    // nothing is printed before the size line; the ordered search below would accept leading text.
    EXPECT_EQ(out.rfind(" Size:14782\n ", 0), 0u) << out;
    EXPECT_TRUE(appear_in_order(out, startup_trace));
    // Still in its home loop when the timeout ends it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 124) << out;
}

TEST(TessaryBinary, MissingInputFileEndsWithAFailureCode) {
    char templ[] = "/tmp/spine-empty-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    int status = 0;
    std::string out = run_tessary(templ, &status);
    rmdir(templ);
    // The full trace is still expected with no input files, so the failure has to come after these
    // lines and not in place of them.
    EXPECT_TRUE(appear_in_order(out, startup_trace));
    EXPECT_NE(out.find(" ERROR "), std::string::npos) << out;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(LinkLibraryPath, IsAbsoluteAndBesideTheExecutable) {
    char path[4096];
    ASSERT_TRUE(link_library_path(path, sizeof path));
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(std::string(path), std::string(PQ_BIN_DIR) + "/libVantor.so");
    // The library's file name alone is longer than eight bytes, so no build folder could make the
    // path fit; the call must report failure.
    char tiny[8];
    EXPECT_FALSE(link_library_path(tiny, sizeof tiny));
}

class SystemInit : public ::testing::Test {
 protected:
    // Members are built in this order and destroyed in reverse: the capture is detached first,
    // then the old working directory is restored. Each test gets a fresh pair.
    spine_test::run_folder folder;
    spine_test::spine_capture capture;
};

TEST_F(SystemInit, RunsItsStepsInOrder) {
    ASSERT_TRUE(folder.ok());
    scoped_rendezvous_dir no_panel;
    system_init();
    const std::vector<std::string> expected = {
        "start_link_library", "board_init_hook",      "clear_error_counters", "acq_service_off",
        "reset_event_index",  "db_store_reset",       "check_version_defaults", "load_system_settings",
        "select_softkey_skin", "init_event_trig_ctrl", "isr_state_reset",     "init_interval_accumulators",
        "reset_acquisition",  "init_event_trig_ctrl", "sim_dsp_init",         "set_multipoint_cal",
        "update_channel_scales", "qos_init",          "acq_service_on",       "backlight_on",
        "status_panel_init",
    };
    // Compares the whole list, so an extra, missing or moved step fails. init_event_trig_ctrl is
    // expected twice, before the interrupt state reset and again after the acquisition reset.
    EXPECT_EQ(steps(), expected);
    EXPECT_TRUE(appear_in_order(console_text(), startup_trace));
    // The system-init line comes after the setup was rebuilt and before the
    // preferences are loaded.
    EXPECT_LT(console_text().find("\n New version "), console_text().find("\n\n  System Init "));
}

TEST_F(SystemInit, LeavesTheDefaults) {
    ASSERT_TRUE(folder.ok());
    scoped_rendezvous_dir no_panel;
    system_init();

    EXPECT_EQ(val(setup_block.version_stamp.letter), 'V');
    EXPECT_EQ(val(setup_block.version_stamp.major), 2);
    EXPECT_EQ(val(setup_block.version_stamp.minor), 7);
    EXPECT_EQ(val(setup_block.version_stamp.build), 0);
    EXPECT_EQ(std::memcmp(setup_block.version_banner, firmware_banner, 64), 0);
    EXPECT_STREQ(setup_block.site_name, "Power Quorvane Site");
    EXPECT_EQ(val(instrument_identity.instrument_type), 1);
    EXPECT_STREQ(setup_block.identity_copy.serial_number, "QT9_SIM0000");
    EXPECT_EQ(val(setup_block.circuit_type), 3);
    EXPECT_EQ(val(setup_block.nominal_volts), 120.0f);
    EXPECT_EQ(val(setup_block.nominal_frequency), 60.0f);
    // Float comparison here is exact. 44.9 has no exact binary form, so the stored value must be
    // the same nearest float as the literal.
    EXPECT_EQ(val(setup_block.tracking_min), 44.9f);
    EXPECT_EQ(val(setup_block.tracking_max), 65.1f);
    EXPECT_EQ(val(setup_block.tracking_mode), 2);
    EXPECT_EQ(val(setup_block.window_cycles), 12);
    EXPECT_EQ(val(setup_block.start_time), no_time);
    EXPECT_EQ(val(setup_block.stop_time), no_time);
    EXPECT_EQ(val(setup_block.currents_enabled), 1);
    EXPECT_EQ(val(setup_block.fast_board_word), 1);
    EXPECT_EQ(val(setup_block.monitoring_on), 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(val(setup_block.channel_input[i]), i);
        EXPECT_EQ(val(setup_block.scale_factors[i]), 1.0f);
        EXPECT_EQ(val(setup_block.channel_scale_pairs[i][0]), 1.0f);
        EXPECT_EQ(val(setup_block.channel_scale_pairs[i][1]), 1.0f);
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(val(setup_block.probe_scale[k]), 1.0f);
        EXPECT_EQ(val(setup_block.probe_index[k]), 0u);
    }

    // Journal defaults.
    const uint16_t intervals[10] = {600, 600, 600, 600, 300, 600, 600, 600, 7200, 600};
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(val(setup_block.journal_intervals[c]), intervals[c]) << c;
        EXPECT_EQ(val(setup_block.journal_enabled[c]), 0) << c;
        EXPECT_EQ(val(setup_block.journal_counters[c]), 0u) << c;
    }
    EXPECT_EQ(val(setup_block.demand_subintervals), 3);
    // Currents are on when the list is built: for each order the four
    // voltages, then the four currents.
    ASSERT_EQ(val(setup_block.harmonic_list_count), 32u);
    const uint16_t frequencies[4] = {180, 300, 420, 540};
    // Entry 13, for example, has 13 / 8 = 1, so 300, and 13 % 8 = 5, the second current.
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(val(setup_block.harmonic_list[i].frequency), frequencies[i / 8]) << i;
        EXPECT_EQ(val(setup_block.harmonic_list[i].parameter), i % 8) << i;
    }

    // The preferences.
    EXPECT_EQ(val(system_setup_record.clock_style), 2);
    EXPECT_EQ(val(system_setup_record.date_order), 1);
    EXPECT_EQ(val(system_setup_record.backlight), 2);
    EXPECT_EQ(val(system_setup_record.contrast), 40);
    EXPECT_EQ(val(system_setup_record.beeper), 1);
    const uint16_t colors[11] = {26, 146, 46, 88, 18, 137, 40, 14, 26, 146, 46};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(val(system_setup_record.channel_colors[i]), colors[i]);
    EXPECT_EQ(val(system_setup_record.event_marker_color), 188);
    EXPECT_EQ(val(system_setup_record.baud_rate), 115200u);
    EXPECT_STREQ(system_setup_record.modem_init, "at&f;s0=2");
    EXPECT_EQ(val(system_settings.head_frame), nv_frame_word);
    EXPECT_EQ(val(system_settings.tail_frame), nv_frame_word);
    EXPECT_EQ(val(system_setup_record.touch_points[0]), 1900);
    EXPECT_EQ(val(system_setup_record.touch_points[3]), 547);
    EXPECT_EQ(val(system_setup_record.pressure_threshold), 2000000.0f);
    EXPECT_EQ(get_first_setup_flag(), 1);
    EXPECT_EQ(language_index, 0u);

    // Run-state words.
    EXPECT_EQ(val(run_state.wizard_channel_mask), 127);
    EXPECT_EQ(val(run_state.samples_per_cycle), 256u);
    EXPECT_EQ(val(run_state.samples_per_half_cycle), 128u);
    EXPECT_EQ(service_features_word, 1);
}

TEST_F(SystemInit, WithThePanelSendsThePaletteAndPollsFiveTimesPerKeyWait) {
    ASSERT_TRUE(folder.ok());
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    system_init();
    EXPECT_NE(console_text().find("Init OK - we're good to go Tavo\n"), std::string::npos) << console_text();
    EXPECT_EQ(console_text().find("Init failure"), std::string::npos);

    // Asserted, since the payload checks below need a palette message to have arrived.
    ASSERT_EQ(panel.palette_messages(), 1);
    EXPECT_TRUE(panel.palette_loaded());
    std::vector<uint8_t> payload = panel.last_palette();
    ASSERT_EQ(payload.size(), 307200u);
    // Two 16-bit values, low byte first, lead the payload: 240 arrives as 0xF0, 0x00. The 1024
    // palette bytes follow at offset 4.
    EXPECT_EQ(payload[0] | payload[1] << 8, 240);
    EXPECT_EQ(payload[2] | payload[3] << 8, 128);
    EXPECT_EQ(std::memcmp(payload.data() + 4, lcd_palette, 1024), 0);

    for (int i = 0; i < 3; ++i) {
        // Start-up may already have polled, so only the difference across one call counts. Nothing
        // is fed to the panel, hence the 0 from wait_key, and repeating it shows the five polls
        // belong to every wait.
        uint64_t before = panel.polls();
        EXPECT_EQ(wait_key(), 0);
        EXPECT_EQ(panel.polls() - before, 5u);
    }
}
