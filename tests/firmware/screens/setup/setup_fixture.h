#pragma once
// Shared by the setup screen tests: a started firmware with the fake panel,
// a fixed clock, and touches scripted in order. Every script ends with a
// run of Exit touches, so that a screen that asks for one key more than
// expected unwinds instead of waiting for ever.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/touch_keys.h"
#include "firmware/spine/spine_fixture.h"
#include "screens/setup/setup_screens.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"

namespace setup_test {

// 2007-11-13 10:00:00 UTC and a clock that tests may move.
inline std::time_t& clock_now() {
    static std::time_t t = 1194948000;
    return t;
}
inline std::time_t test_clock() { return clock_now(); }

constexpr uint32_t press(uint32_t x, uint32_t y) { return 0x80000000u | (y << 16) | x; }

// The keypad keys that type a number and accept it: key 7 is 0, keys 8..16
// are 1..9, 57 the point, then 5 (OK).
inline std::vector<int> digits(const char* number) {
    std::vector<int> k;
    for (const char* p = number; *p; ++p) k.push_back(*p == '.' ? 57 : *p == '0' ? 7 : 7 + (*p - '0'));
    k.push_back(5);
    return k;
}

// Soft key n (1..6) and menu line n (0-based) of a draw_menu screen.
constexpr uint32_t softkey_x(uint32_t n) { return (n - 1) * 53 + 26; }
constexpr uint32_t menu_item_y(uint32_t n) { return 196 - 40 * n + 7; }

// Keys scripted by id: at each touch poll of a key wait with no touch
// pending, the next id is looked up in the current screen's zones and
// pressed at its centre. A screen left waiting with nothing scripted is
// left with its Exit (or OK) key, and the test fails.
struct key_script {
    std::deque<int> keys;
    fake_panel* panel = nullptr;
    int misses = 0;
    int idle = 0;
    int unscripted = 0;
    int skipped = 0;
    std::string log;  // what was pressed or skipped, for a failing test's message
};
inline key_script& script() {
    static key_script s;
    return s;
}
inline bool press_zone(int id) {
    for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
        const touch_zone_type& z = touch_zone_table.zones[i];
        if (z.id != id) continue;
        uint32_t x = static_cast<uint32_t>((z.x1 + z.x2) / 2), y = static_cast<uint32_t>((z.y1 + z.y2) / 2);
        if (id >= 1 && id <= 6 && y > 10) y = static_cast<uint32_t>(z.y1 + 8);
        script().panel->feed(press(x, y));
        script().panel->feed(press(x, y));
        return true;
    }
    return false;
}
inline void script_step(const char* step) {
    spine_test::record_step(step);
    key_script& s = script();
    if (!s.panel || std::strcmp(step, "poll_touch_word") != 0 || s.panel->pending() > 0) return;
    if (!s.keys.empty() && s.keys.front() < 0) {
        // A pause: -n lets n polls pass with nothing touched.
        if (++s.misses >= -s.keys.front()) {
            s.keys.pop_front();
            s.misses = 0;
        }
        return;
    }
    if (!s.keys.empty()) {
        if (press_zone(s.keys.front())) {
            s.log += " " + std::to_string(s.keys.front()) + "{" + std::to_string(touch_zone_table.count) + "}";
            s.keys.pop_front();
            s.misses = 0;
        } else if (++s.misses > 400) {
            s.log += " skip" + std::to_string(s.keys.front()) + "[";
            for (uint32_t i = 0; i < touch_zone_table.count; ++i)
                s.log += std::to_string(touch_zone_table.zones[i].id) + ",";
            s.log += "]";
            s.keys.pop_front();
            ++s.skipped;
            s.misses = 0;
        }
        return;
    }
    if (++s.idle > 3000) {
        s.idle = 0;
        if (press_zone(6) || press_zone(5)) {
            ++s.unscripted;
            s.log += " unscripted";
        }
    }
}

class SetupScreens : public ::testing::Test {
 protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(panel.running());
        clock_now() = 1194948000;
        set_pc_clock_source(test_clock);
        system_init();
        rtc_read_pc_clock();
        script() = key_script{};
        script().panel = &panel;
        set_step_observer(script_step);
    }
    void TearDown() override {
        set_step_observer(nullptr);
        EXPECT_EQ(script().unscripted, 0) << "a screen waited for a key that was not scripted";
        EXPECT_EQ(script().skipped, 0) << "a scripted key was not on the screen";
        if (HasFailure()) std::printf("keys:%s\n", script().log.c_str());
        script() = key_script{};
        set_pc_clock_source(nullptr);
    }
    void keys(std::initializer_list<int> ids) {
        for (int id : ids) script().keys.push_back(id);
    }
    void set_clock(std::time_t t) {
        clock_now() = t;
        rtc_read_pc_clock();
    }
    void tap(uint32_t x, uint32_t y) {
        panel.feed(press(x, y));
        panel.feed(press(x, y));
    }
    void softkey(uint32_t n) { tap(softkey_x(n), 10); }
    void menu_item(uint32_t n) { tap(32, menu_item_y(n)); }
    void exits(int n = 6) {
        for (int i = 0; i < n; ++i) softkey(6);
    }
    // The screen as a person sees it, under the build tree's test-output.
    void picture(const std::string& name) {
        const std::string path = test_output_dir() + "/setup_" + name + ".png";
        EXPECT_TRUE(write_frame_png(path, lcd_frame_buffer)) << path;
    }
    // Puts the default input files (120 V, 10 A a phase) in the run folder
    // over its minimal ones, for tests that record the default scenario.
    void copy_default_inputs() {
        for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"}) {
            std::ifstream in(std::string(PQ_SOURCE_DIR) + "/assets/inputs/" + name, std::ios::binary);
            std::ofstream out(folder.path() + "/" + name, std::ios::binary);
            out << in.rdbuf();
        }
    }
    // Starts monitoring as someone who completed a setup before: the Start
    // Menu's 3 Monitor same circuit., then 1 Start Now!, and back on the home
    // screen, whose buttons nobody touches meanwhile; true once it is on.
    bool start_same_circuit_now() {
        setup_block.start_menu_word = 1;
        keys({10, 8});
        start_menu();
        clear_touch_zones();
        wait_key();
        return setup_block.monitoring_on == 1;
    }
    // Runs key waits until the touches scripted so far are used up.
    void drain() {
        for (int i = 0; i < 200 && panel.pending() > 0; ++i) wait_key();
    }
    spine_test::run_folder folder;
    spine_test::spine_capture capture;
    fake_panel panel;
};

}  // namespace setup_test
