/*
 * Checks the error counter listing as text and its clearing from the panel. The text comes from
 * drawing the lines into a dump context whose characters a temporary sink collects; the screen
 * itself runs on touches queued before the call. Counters and mismatch words are globals, so the
 * test clears the counters first and the fixture zeroes both afterwards.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/error_counters.h"
#include "base/records.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "firmware/spine/spine_fixture.h"
#include "screens/setup/error_diag.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"

namespace {

std::time_t fixed_clock() { return 1194948510; }
constexpr uint32_t press(uint32_t x, uint32_t y) { return 0x80000000u | (y << 16) | x; }

std::string& captured() {
    static std::string s;
    return s;
}
uint16_t capture_char(uint16_t ch) {
    captured().push_back(char(ch));
    return ch;
}
void no_op() {}

// Returns the listing as plain text. The buffer is emptied first because it is shared by all
// calls, and the context is closed before the previous sink returns, so output written on closing
// is still captured.
std::string listing() {
    static const dump_sink_type sink = {no_op, no_op, capture_char};
    const dump_sink_type* previous_sink = set_dump_sink(&sink);
    captured().clear();
    draw_context_type dump;
    init_draw_context(context_html_dump, &dump);
    draw_error_diag_lines(&dump);
    close_draw_context(&dump);
    set_dump_sink(previous_sink);
    return captured();
}

class ErrorDiag : public ::testing::Test {
 protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(panel.running());
        set_pc_clock_source(fixed_clock);
        system_init();
        rtc_read_pc_clock();
    }
    void TearDown() override {
        set_pc_clock_source(nullptr);
        clear_error_counters();
        for (uint16_t& w : cycle_mismatch_words) w = 0;
    }
    void tap_softkey(uint32_t n) {
        panel.feed(press((n - 1) * softkey_width + 26, 10));
        panel.feed(press((n - 1) * softkey_width + 26, 10));
    }
    spine_test::run_folder folder;
    spine_test::spine_capture capture;
    fake_panel panel;
};

TEST_F(ErrorDiag, ListsEveryCounterAndClearsOnKeyOne) {
    clear_error_counters();
    for (int i = 0; i < 3; ++i) count_error(3);
    count_error(9);
    // Two more counts from 65534 would wrap a 16-bit value to 0; the listing must show 65535.
    error_counters[11] = 65534;
    count_error(11);
    count_error(11);  // stays at 65535
    // Indexes 12 and -1 lie just outside the twelve listed counters, 0 to 11, and must leave the
    // listing unchanged.
    count_error(12);
    count_error(-1);
    // Words 0 and 1 print in hex after counter 9, words 2 and 3 after counter 10, whether or not
    // that counter is zero.
    cycle_mismatch_words[0] = 0x1A;
    cycle_mismatch_words[1] = 0x1B;
    cycle_mismatch_words[2] = 0x2C;
    cycle_mismatch_words[3] = 0x2D;
    EXPECT_EQ(listing(),
              "fast_index_FFFF: 0 \nfast_ref_not_found: 0 \nfast_misc: 0 \nfast_total_received: 3 \n"
              "fast_total_stored: 0 \nfast_overflow: 0 \ndsp_no_room_circ_buf: 0 \nbg_read_host: 0 \n"
              "bg_write_host: 0 \nhost_missed_dsp_cyc: 1 : 1A, 1B\ndsp_missed_dsp_cyc: 0 : 2C, 2D\n"
              "block_copy: 65535 \n");

    // On the panel: the listing, then "1=Clear", then leave with 6.
    tap_softkey(1);
    tap_softkey(6);
    EXPECT_EQ(error_diag_screen(), 6);
    const std::string png = test_output_dir() + "/error_diag_cleared.png";
    EXPECT_TRUE(panel.write_png(png)) << png;
    for (int n = 0; n < error_counter_count; ++n) EXPECT_EQ(error_counters[n], 0) << n;
    for (uint16_t w : cycle_mismatch_words) EXPECT_EQ(w, 0);
    // A fresh listing must show the cleared mismatch words as well as the zero count.
    EXPECT_NE(listing().find("host_missed_dsp_cyc: 0 : 0, 0\n"), std::string::npos);
}

}  // namespace
