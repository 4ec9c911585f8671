#pragma once
// Shared by the live-view tests: a run folder with the default input files,
// the fake panel, start-up, and taps on touch zones found by id.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/console.h"
#include "core/key_wait.h"
#include "core/records.h"
#include "core/sim_inputs.h"
#include "core/startup.h"
#include "display/draw_context.h"
#include "display/touch_keys.h"
#include "measure/dsp_memory.h"
#include "measure/registers.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"

namespace views_test {

inline std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class run_folder {
 public:
    run_folder() {
        char templ[] = "/tmp/views-run-XXXXXX";
        if (!mkdtemp(templ)) return;
        path_ = templ;
        for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
            write(name, read_text(std::string(PQ_SOURCE_DIR) + "/assets/inputs/" + name));
        char old[4096];
        if (getcwd(old, sizeof old)) old_ = old;
        if (chdir(path_.c_str()) != 0) path_.clear();
        clear_sim_inputs();
        std::memset(&dsp_memory, 0, sizeof dsp_memory);
    }
    ~run_folder() {
        if (!old_.empty()) (void)chdir(old_.c_str());
        if (path_.empty()) return;
        for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
            std::remove((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    bool ok() const { return !path_.empty(); }

 private:
    void write(const char* name, const std::string& text) {
        std::ofstream out(path_ + "/" + name);
        out << text;
    }
    std::string path_;
    std::string old_;
};

inline void quiet_console(const char*, std::size_t) {}

constexpr uint32_t press(uint32_t x, uint32_t y) { return 0x80000000u | (y << 16) | x; }

// The centre of the registered zone with this id; false when none.
inline bool zone_centre(int32_t id, uint32_t* x, uint32_t* y) {
    for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
        const touch_zone_type& z = touch_zone_table.zones[i];
        if (z.id == id && z.active) {
            *x = static_cast<uint32_t>(z.x1 + z.x2) / 2;
            *y = static_cast<uint32_t>(z.y1 + z.y2) / 2;
            return true;
        }
    }
    return false;
}

// Checkpoints inside a screen's data wait: called on the wait that follows
// each drawing of new values, with the number of drawings so far.
struct data_hook {
    static std::function<void(int)>& action() {
        static std::function<void(int)> f;
        return f;
    }
    static int& drawings() {
        static int n = 0;
        return n;
    }
    static bool& pending() {
        static bool p = false;
        return p;
    }
    static uint16_t source() {
        if (pending()) {
            pending() = false;
            ++drawings();
            if (action()) action()(drawings());
        }
        const uint16_t newer = publish_metered_values();
        if (newer) pending() = true;
        return newer;
    }
    static void install(std::function<void(int)> f) {
        action() = std::move(f);
        drawings() = 0;
        pending() = false;
        set_data_ready_source(source);
    }
    static void remove() {
        set_data_ready_source(nullptr);
        action() = nullptr;
    }
};

// Called every few key polls inside whatever screen runs, with the number
// of calls so far.
struct poll_hook {
    static std::function<void(int)>& action() {
        static std::function<void(int)> f;
        return f;
    }
    static int& polls() {
        static int n = 0;
        return n;
    }
    static int& every() {
        static int n = 1;
        return n;
    }
    static void observer(const char* step) {
        if (std::strcmp(step, "poll_touch_word") != 0) return;
        if (++polls() % every() == 0 && action()) action()(polls() / every());
    }
    static void install(int period, std::function<void(int)> f) {
        action() = std::move(f);
        polls() = 0;
        every() = period;
        set_step_observer(observer);
    }
    static void remove() {
        set_step_observer(nullptr);
        action() = nullptr;
    }
};

class ViewsTest : public ::testing::Test {
 protected:
    void SetUp() override {
        set_console_sink(quiet_console);
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(panel.running());
        system_init();
    }
    void TearDown() override {
        data_hook::remove();
        poll_hook::remove();
        set_console_sink(nullptr);
    }
    // Key polls until `intervals` newer metered sets were published.
    static void run_seconds(int intervals) {
        for (int i = 0; i < intervals; ++i)
            for (int guard = 0; guard < 400; ++guard)
                if (wait_key_or_data() == 0) break;
    }
    void tap(uint32_t x, uint32_t y) {
        panel.feed(press(x, y));
        panel.feed(press(x, y));
    }
    void tap_after(uint64_t polls, uint32_t x, uint32_t y) {
        panel.feed_after_polls(polls, press(x, y));
        panel.feed(press(x, y));
    }
    // Taps the zone with this id of the table as it stands now.
    bool tap_zone(int32_t id) {
        uint32_t x = 0, y = 0;
        if (!zone_centre(id, &x, &y)) return false;
        tap(x, y);
        return true;
    }
    // Opens a home-screen button by a scripted touch and runs what it opens.
    void open_from_home(uint8_t id) {
        home_outer_pass(&home);
        uint32_t x = 0, y = 0;
        ASSERT_TRUE(zone_centre(id, &x, &y));
        tap(x, y);
        key_code key = 0;
        for (int guard = 0; guard < 50 && key == 0; ++guard) key = home_inner_step(&home);
        ASSERT_EQ(key, id);
        home_dispatch(key, &home);
    }
    void write_png(const char* name) {
        const std::string path = test_output_dir() + "/" + name;
        EXPECT_TRUE(write_frame_png(path, lcd_frame_buffer)) << path;
    }
    // True when the home screen is drawn again (its buttons answer).
    bool home_is_back() {
        home_outer_pass(&home);
        uint32_t x = 0, y = 0;
        return zone_centre(8, &x, &y) && zone_centre(11, &x, &y);
    }

    run_folder folder;
    fake_panel panel;
    home_loop_state home{255, 0};
};

inline bool has_color(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t color) {
    for (uint32_t y = y1; y <= y2; ++y)
        for (uint32_t x = x1; x <= x2; ++x)
            if (lcd_frame_buffer[y * lcd_width + x] == color) return true;
    return false;
}

}  // namespace views_test
