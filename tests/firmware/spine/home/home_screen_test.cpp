#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "firmware/spine/spine_fixture.h"
#include "screens/setup/service_screens.h"
#include "spine/home_draw.h"
#include "spine/startup.h"
#include "storage/card_info.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"
#include "support/screen_fixture.h"

namespace {

// 2007-11-13 10:08:30 UTC.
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

std::string drawn_text(void (*draw)(draw_context_type*)) {
    static const dump_sink_type sink = {no_op, no_op, capture_char};
    const dump_sink_type* previous_sink = set_dump_sink(&sink);
    captured().clear();
    draw_context_type dump;
    init_draw_context(context_html_dump, &dump);
    draw(&dump);
    close_draw_context(&dump);
    set_dump_sink(previous_sink);
    return captured();
}

class HomeScreen : public ::testing::Test {
 protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(panel.running());
        set_pc_clock_source(fixed_clock);
        system_init();
        rtc_read_pc_clock();
    }
    void TearDown() override { set_pc_clock_source(nullptr); }
    // The outer pass and one turn of the inner loop (the second is 30, so
    // the clock and status are drawn).
    void draw_home() {
        state = {255, 0};
        home_outer_pass(&state);
        EXPECT_EQ(home_inner_step(&state), 0);
    }
    void tap(uint32_t x, uint32_t y) {
        panel.feed(press(x, y));
        panel.feed(press(x, y));
    }
    spine_test::run_folder folder;
    spine_test::spine_capture capture;
    fake_panel panel;
    home_loop_state state{255, 0};
};

// Any pixel of the colour in the rectangle (inclusive).
using screen_test::has_color;

}  // namespace

TEST_F(HomeScreen, FrameAfterStartUp) {
    draw_home();
    // The card information is refreshed by the key wait; the next second's
    // redraw shows it.
    set_pc_clock_source([]() -> std::time_t { return fixed_clock() + 1; });
    rtc_read_pc_clock();
    EXPECT_EQ(home_inner_step(&state), 0);
    EXPECT_EQ(spine_test::val(card_info.status), 1u);
    // The panel shows what the frame buffer holds.
    std::vector<uint8_t> image = panel.last_image();
    ASSERT_GE(image.size(), 4 + lcd_frame_bytes);
    EXPECT_EQ(image[0] | image[1] << 8, 320);
    EXPECT_EQ(image[2] | image[3] << 8, 240);
    EXPECT_EQ(std::memcmp(image.data() + 4, lcd_frame_buffer, lcd_frame_bytes), 0);
    const std::string png = test_output_dir() + "/home_screen.png";
    EXPECT_TRUE(panel.write_png(png)) << png;

    // Clock panel, its border, the analog dial of the default style 2.
    EXPECT_EQ(spine_test::val(system_setup_record.clock_style), 2);
    EXPECT_EQ(lcd_frame_buffer[239 * lcd_width + 319], color_pale_grey);
    EXPECT_EQ(lcd_frame_buffer[170 * lcd_width + 10], color_grey);
    EXPECT_EQ(lcd_frame_buffer[200 * lcd_width + 256], color_grey);
    EXPECT_TRUE(has_color(268, 180, 308, 220, color_ink));
    // The status colours: "OFF" in grey at (120, 219), "Not Calibrated" in red after it.
    EXPECT_TRUE(has_color(120, 219, 120 + 14, 224, color_grey));
    EXPECT_TRUE(has_color(140, 219, 200, 224, color_red));
    EXPECT_TRUE(has_color(1, 219, 60, 224, color_dark_grey));
    // "Quorvane " in grey on the model line, after "Power" in ink.
    EXPECT_TRUE(has_color(1, 229, 30, 236, color_ink));
    EXPECT_TRUE(has_color(30, 229, 80, 236, color_grey));
}

TEST_F(HomeScreen, StatusTextsByteForByte) {
    // Every character the status block draws, in order, through a dump
    // context's sink, with the card information as the key wait leaves it.
    card_info_default();
    std::string text = drawn_text(draw_home_status);
    char card[32];
    std::snprintf(card, sizeof card, "%.2f MB Free", card_info.size_bytes / 1048576.0);
    EXPECT_EQ(text,
              "PowerQuorvane V 2.7.0 S/N: QT9_SIM0000"
              "MONITORING STATUS:\n\nCIRCUIT TYPE:\nMEMORY CARD:\nFILENAME:\nCYCLES SAVED:\nJOURNALS LOGGED:\n"
              "OFF  Not Calibrated\n\n"
              "3 Phase Wye\n" + std::string(card) + "\nPower Quorvane Site\n0.0\n0");

    // Monitoring: START TIME and the time stamp, the circuit in ink, the
    // events count with a characteriser.
    setup_block.monitoring_on = 1;
    setup_block.characterizer_mode = 1;
    setup_block.events_saved = 12;
    setup_block.journal_counters[0] = 3;
    setup_block.journal_counters[9] = 4;
    text = drawn_text(draw_home_status);
    EXPECT_NE(text.find("START TIME:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("EVENTS SAVED:"), std::string::npos) << text;
    EXPECT_NE(text.find("ON  Not Calibrated"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 5), "\n12\n7") << text;
    EXPECT_EQ(drawn_text(draw_home_header), "STOP");
    setup_block.monitoring_on = 0;
    EXPECT_EQ(drawn_text(draw_home_header), "START/SETUP");

    // The status word's order of precedence.
    struct row {
        uint16_t full, done, on, now;
        uint32_t start;
        const char* word;
    };
    const row rows[] = {
        {1, 1, 1, 1, 0, "FULL"}, {0, 1, 1, 1, 0, "DONE"}, {0, 0, 1, 1, 0, "ON"},
        {0, 0, 0, 1, no_time, "ARMED"}, {0, 0, 0, 0, 5, "ARMED"}, {0, 0, 0, 0, no_time, "OFF"},
    };
    run_state.not_calibrated = 0;
    for (const row& r : rows) {
        setup_block.recording_full = r.full;
        setup_block.recording_done = r.done;
        setup_block.monitoring_on = r.on;
        setup_block.start_now = r.now;
        setup_block.start_time = r.start;
        text = drawn_text(draw_home_status);
        EXPECT_NE(text.find(std::string("LOGGED:\n") + r.word + "\n"), std::string::npos) << r.word << text;
    }
}

TEST_F(HomeScreen, ButtonsAnswerWithTheirIds) {
    draw_home();
    struct button {
        uint32_t x, y;
        uint8_t id;
    };
    const button buttons[] = {
        {18, 105, 8}, {98, 105, 9}, {178, 105, 10}, {258, 105, 11},
        {18, 30, 12}, {98, 30, 13}, {178, 30, 14}, {258, 30, 15},
    };
    for (const button& b : buttons) {
        tap(b.x + 24, b.y + 34);
        EXPECT_EQ(wait_key(), b.id) << int(b.id);
        // The pressed look is taken away again.
        EXPECT_EQ(touch_to_key(0), 0);
    }
    tap(159, 10);  // START/SETUP
    EXPECT_EQ(wait_key(), 6);
    tap(150, 200);  // the status block: no zone
    EXPECT_EQ(wait_key(), 0);
    EXPECT_EQ(wait_key(), 0);  // its release
}

TEST_F(HomeScreen, DigitalClockStyles) {
    system_setup_record.clock_style = 1;
    draw_home();
    EXPECT_FALSE(has_color(256, 200, 261, 209, color_ink));
    EXPECT_TRUE(has_color(262, 200, 319, 209, color_ink));
    system_setup_record.clock_style = 0;
    draw_home();
    EXPECT_TRUE(has_color(256, 200, 261, 207, color_ink));
    EXPECT_FALSE(has_color(268, 210, 308, 220, color_ink));
    system_setup_record.clock_style = 2;
}

TEST_F(HomeScreen, ReportsMenuCancels) {
    draw_home();
    tap(160, 82);  // 6=Cancel at (136, 72)
    EXPECT_EQ(reports_menu(), 6);
    bool eight = false, nine = false;
    for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
        eight |= touch_zone_table.zones[i].id == 8;
        nine |= touch_zone_table.zones[i].id == 9;
    }
    EXPECT_TRUE(eight && nine);
}

TEST_F(HomeScreen, ServiceScreens) {
    // A stored type outside 0..1 shows type 0; the choice is kept while the
    // screen is open although the identity keeps no change.
    instrument_identity.lcd_type = 7;
    tap(77 + 6, 132 + 6);  // check box 9? no: box 8, already ticked
    tap(77 + 6, 101 + 6);  // box 9
    tap(228, 78);          // 5=OK at (202, 68)
    EXPECT_EQ(select_lcd_type(), 5);
    EXPECT_EQ(panel.pending(), 0u);
    EXPECT_EQ(spine_test::val(instrument_identity.lcd_type), 7);

    // The flash test: NO leaves at once; Yes with Test All runs through.
    uint32_t x = 0, y = 0;
    clear_touch_zones();
    layout_message_box("Test is destructive\nAre you sure?", 120, "5=Yes,6=NO");
    for (uint32_t i = 0; i < touch_zone_table.count; ++i)
        if (touch_zone_table.zones[i].id == 6) {
            x = uint32_t(touch_zone_table.zones[i].x1 + touch_zone_table.zones[i].x2) / 2;
            y = uint32_t(touch_zone_table.zones[i].y1 + touch_zone_table.zones[i].y2) / 2;
        }
    tap(x, y);
    flash_test_screen();
    tap(x - 53, y);  // Yes
    tap(79, 10);     // 2=Test All
    flash_test_screen();
    EXPECT_EQ(panel.pending(), 0u);

    // The touch type: the left box means the new controller.
    tap(50, 150);
    select_touch_type();
    EXPECT_NE(spine_test::console_text().find("TC_TYPE: NEW\r\n"), std::string::npos);
}

TEST_F(HomeScreen, RandomTouchesOverTheHomeScreen) {
    // Seeded random presses, moves and releases over the home screen and
    // whatever its keys open; each word is followed by a tap on the Reports
    // pop-up's cancel key, which is no zone of the home screen.
    uint32_t seed = 2024;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFu;
    };
    draw_home();
    for (int i = 0; i < 300; ++i) {
        uint32_t x = next() % 340, y = next() % 260;
        uint32_t w = (y << 16) | x;
        panel.feed(next() % 4 ? (w | 0x80000000u) : w);
        tap(160, 82);
    }
    int passes = 0;
    while (panel.pending() != 0 && passes < 2000) {
        ++passes;
        key_code key = home_inner_step(&state);
        if (key == 0) continue;
        key = home_filter_card_warnings(key);
        home_dispatch(key, &state);
        home_outer_pass(&state);
        EXPECT_LE(touch_zone_table.count, touch_zone_capacity);
        EXPECT_EQ(popup_stack_level(), 0u);
        EXPECT_EQ(touch_zone_stack_level(), 0u);
    }
    EXPECT_EQ(panel.pending(), 0u);
}
