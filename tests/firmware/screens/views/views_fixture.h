#pragma once
// Shared by the live-view tests: the screen fixture of tests/support, with
// hooks inside the data wait and the key polls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "base/console.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/touch_keys.h"
#include "measure/dsp_memory.h"
#include "measure/harmonics.h"
#include "measure/registers.h"
#include "sim/inputs.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"
#include "support/screen_fixture.h"

namespace views_test {

using screen_test::has_color;
using screen_test::press;
using screen_test::quiet_console;
using screen_test::read_text;
using screen_test::run_folder;
using screen_test::zone_centre;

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

class ViewsTest : public screen_test::ScreenTest {
 protected:
    void TearDown() override {
        data_hook::remove();
        poll_hook::remove();
        ScreenTest::TearDown();
    }
    // Key polls until `intervals` newer metered sets were published.
    static void run_seconds(int intervals) {
        for (int i = 0; i < intervals; ++i)
            for (int guard = 0; guard < 400; ++guard)
                if (wait_key_or_data() == 0) break;
    }
    // The harmonic block handed over once `intervals` sets were published;
    // null when none comes.
    static const harmonic_handover_type* harmonic_block_after(int intervals) {
        run_seconds(intervals);
        const harmonic_handover_type* block = nullptr;
        for (int guard = 0; guard < 2000 && block == nullptr; ++guard)
            if (wait_harmonic_block(&block) != 0) block = nullptr;
        return block;
    }
};

}  // namespace views_test
