#pragma once
// The setup screens' fixture with a record of what was on screen each time
// a scripted key was pressed, so that a test can look at a box that is
// gone by the time the screen returns.
#include <string>
#include <vector>

#include "../setup/setup_fixture.h"
#include "screen_text.h"

namespace prefs_test {

struct shot_log {
    std::vector<std::vector<uint8_t>> frames;  // frame before scripted key i
    std::vector<int> keys;
    std::vector<int> images;       // frames the panel had been sent by then
    std::vector<uint64_t> polls;   // and the polls it had seen
    bool in_while = false;  // the first press of a while_zones entry is shot
};
inline shot_log& shots() {
    static shot_log s;
    return s;
}
// A scripted raw tap at (x, y), for screens that read the touch words
// themselves (the contrast slider).
constexpr int raw_tap(uint32_t x, uint32_t y) { return int(100000 + x * 1000 + y); }

// Presses key id for as long as the zone table holds n zones (a progress
// box over a screen), then goes on with the script.
constexpr int while_zones(uint32_t n, int id) { return int(1000000 + n * 100) + id; }

inline void shooting_step(const char* step) {
    setup_test::key_script& s = setup_test::script();
    // Dialogs that poll the touch words themselves pass no key wait: their
    // idle polls tick the simulation, and the script answers those too.
    if (std::strcmp(step, "sim_tick") == 0) step = "poll_touch_word";
    if (std::strcmp(step, "poll_touch_word") == 0 && !s.keys.empty() && s.keys.front() >= 1000000 &&
        s.panel->pending() == 0) {
        const int code = s.keys.front() - 1000000;
        if (touch_zone_table.count != uint32_t(code / 100)) {
            s.keys.pop_front();
            shots().in_while = false;
        } else {
            if (!shots().in_while) {
                shots().frames.emplace_back(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
                shots().keys.push_back(code % 100);
                shots().images.push_back(s.panel->image_messages());
                shots().polls.push_back(s.panel->polls());
                shots().in_while = true;
            }
            setup_test::press_zone(code % 100);
            return;
        }
    }
    if (std::strcmp(step, "poll_touch_word") == 0 && !s.keys.empty() && s.keys.front() >= 100000 && s.keys.front() < 1000000 &&
        s.panel->pending() == 0) {
        const uint32_t code = uint32_t(s.keys.front() - 100000);
        s.keys.pop_front();
        s.panel->feed(setup_test::press(code / 1000, code % 1000));
        s.panel->feed(setup_test::press(code / 1000, code % 1000));
        s.log += " tap";
        return;
    }
    const size_t before = s.keys.size();
    const int front = before ? s.keys.front() : -1;
    const int skipped = s.skipped;
    setup_test::script_step(step);
    if (front >= 0 && s.keys.size() < before && s.skipped == skipped) {
        shots().frames.emplace_back(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
        shots().keys.push_back(front);
        shots().images.push_back(s.panel->image_messages());
        shots().polls.push_back(s.panel->polls());
    }
}

class PrefsScreens : public setup_test::SetupScreens {
 protected:
    void SetUp() override {
        SetupScreens::SetUp();
        language_index = lang_english;
        shots() = shot_log{};
        set_step_observer(shooting_step);
    }
    void TearDown() override {
        SetupScreens::TearDown();
        language_index = lang_english;
        shots() = shot_log{};
    }
    // The frame on screen when scripted key number n (0-based) was pressed.
    const uint8_t* shot(size_t n) {
        if (n >= shots().frames.size()) return blank;
        return shots().frames[n].data();
    }
    bool shows(size_t n, const char* text, int32_t font = font_bold) {
        return screen_text::shows(text, font, shot(n));
    }
    void shot_picture(size_t n, const std::string& name) {
        const std::string path = test_output_dir() + "/prefs_" + name + ".png";
        EXPECT_TRUE(write_frame_png(path, shot(n))) << path;
    }
    void picture(const std::string& name) {
        const std::string path = test_output_dir() + "/prefs_" + name + ".png";
        EXPECT_TRUE(write_frame_png(path, lcd_frame_buffer)) << path;
    }
    uint8_t blank[lcd_frame_bytes] = {};
};

}  // namespace prefs_test
