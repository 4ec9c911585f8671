#pragma once
// The screen tests' fixture: a run folder holding the default input files
// (start-up reads them from the working directory), the fake panel, the
// firmware started to its home screen, and touches on zones found by id.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/console.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/touch_keys.h"
#include "measure/dsp_memory.h"
#include "sim/inputs.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"

namespace screen_test {

inline std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string default_input(const char* name) {
    return read_text(std::string(PQ_SOURCE_DIR) + "/assets/inputs/" + name);
}

// A script of 120 V and 10 A a phase, the currents 30 degrees behind, and
// 1 V on the neutral, for 1800 cycles.
inline constexpr const char* lagging_supply =
    "freqx100 6000\n"
    "wave 9\ninput 0 1 2 3 4 5 6 7\n"
    "rms 120\ninput 0 2 4\n"
    "rms 10\ninput 1 3 5\n"
    "rms 1\ninput 6\n"
    "rms 0\ninput 7\n"
    "phase 0\ninput 0\nphase -120\ninput 2\nphase 120\ninput 4\n"
    "phase -30\ninput 1\nphase -150\ninput 3\nphase 90\ninput 5\n"
    "cycle 1800\n";

// A temporary working folder with the default input files, or the given
// script and wave tables beside the default motor file, entered for the
// folder's lifetime; the simulated inputs and the processor memory start
// from nothing, as in a fresh program.
class run_folder {
 public:
    run_folder() : run_folder(default_input("zorudata.tst"), default_input("zoruwave.tst")) {}
    explicit run_folder(const std::string& script) : run_folder(script, default_input("zoruwave.tst")) {}
    run_folder(const std::string& script, const std::string& waves) {
        char templ[] = "/tmp/screen-run-XXXXXX";
        if (!mkdtemp(templ)) return;
        path_ = templ;
        write("zorudata.tst", script);
        write("zoruwave.tst", waves);
        write("motor.txt", default_input("motor.txt"));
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

// The same for a whole test suite, whose tests share one recording: entered
// in SetUpTestSuite, left in TearDownTestSuite.
struct suite_run_folder {
    std::string dir;
    std::filesystem::path old;
    // False when no folder could be made; prefix names it under /tmp.
    bool enter(const char* prefix) {
        namespace fs = std::filesystem;
        std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
        if (!mkdtemp(templ.data())) return false;
        dir = templ;
        old = fs::current_path();
        for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
            fs::copy_file(fs::path(PQ_SOURCE_DIR) / "assets/inputs" / name, fs::path(dir) / name);
        fs::current_path(dir);
        return true;
    }
    void leave() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

inline void quiet_console(const char*, std::size_t) {}

// A touch word: pressed at (x, y).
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

inline bool has_color(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t color) {
    for (uint32_t y = y1; y <= y2; ++y)
        for (uint32_t x = x1; x <= x2; ++x)
            if (lcd_frame_buffer[y * lcd_width + x] == color) return true;
    return false;
}

inline uint32_t count_color(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t color) {
    uint32_t n = 0;
    for (uint32_t y = y1; y <= y2; ++y)
        for (uint32_t x = x1; x <= x2; ++x) n += lcd_frame_buffer[y * lcd_width + x] == color;
    return n;
}

// The firmware started through the fake panel in a run folder, its console
// quiet, at the home screen.
class ScreenTest : public ::testing::Test {
 protected:
    void SetUp() override {
        set_console_sink(quiet_console);
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(panel.running());
        system_init();
    }
    void TearDown() override { set_console_sink(nullptr); }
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

}  // namespace screen_test
