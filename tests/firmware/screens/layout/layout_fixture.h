#pragma once
// Shared by the layout tests: the firmware at its home screen through the
// fake panel, and a walk that opens a screen, looks at every new frame it
// waits on (and keeps it as a PNG) and leaves it by its Cancel or OK key.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "support/screen_fixture.h"

namespace layout_test {

inline uint8_t pixel(int32_t x, int32_t y) { return lcd_frame_buffer[uint32_t(y) * lcd_width + uint32_t(x)]; }

// The language codes in language order, for file names and messages.
inline const char* const language_codes[] = {"en", "sv", "es", "de", "fr", "it", "zh_CN", "zh_TW", "fi", "ja", "ko"};

class LayoutTest : public screen_test::ScreenTest {
 protected:
    void TearDown() override {
        pop_language();
        language_index = 0;
        screen_test::ScreenTest::TearDown();
    }
    // Runs body once in each language, the language chosen as the
    // instrument chooses it (a language font 3 held aside given back first).
    void in_every_language(const std::function<void(const std::string& code)>& body) {
        for (uint32_t l = 0; l < sizeof language_codes / sizeof language_codes[0]; ++l) {
            pop_language();
            language_index = l;
            SCOPED_TRACE(language_codes[l]);
            body(language_codes[l]);
        }
        pop_language();
        language_index = 0;
    }

    using inspect_fn = std::function<void(const char*)>;

    // Opens a screen and looks at each distinct frame it waits on; returns
    // how many it saw. The keys (zone ids) are touched first, one a frame,
    // before the screen is left.
    int walk(const std::string& name, const std::function<void()>& open, const inspect_fn& inspect,
             std::vector<int32_t> keys = {}) {
        walk_state& w = state();
        w = walk_state{};
        w.name = name;
        w.inspect = inspect;
        w.test = this;
        w.keys = std::move(keys);
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        clear_touch_zones();
        set_step_observer(on_step);
        open();
        set_step_observer(nullptr);
        return w.frames;
    }

 private:
    struct walk_state {
        std::string name;
        inspect_fn inspect;
        LayoutTest* test = nullptr;
        std::vector<uint8_t> last;
        int frames = 0;
        uint64_t quiet_polls = 0;
        std::vector<int32_t> keys;
        size_t next_key = 0;
    };
    static walk_state& state() {
        static walk_state w;
        return w;
    }
    static void on_step(const char* step) {
        if (std::strcmp(step, "poll_touch_word") != 0) return;
        walk_state& w = state();
        if (w.test->panel.pending() != 0) return;
        const bool changed = w.last.size() != lcd_frame_bytes ||
                             std::memcmp(w.last.data(), lcd_frame_buffer, lcd_frame_bytes) != 0;
        if (!changed && ++w.quiet_polls < 3000) return;
        w.quiet_polls = 0;
        if (changed) {
            w.last.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
            ++w.frames;
            std::string file = w.name + "-" + std::to_string(w.frames) + ".png";
            for (char& ch : file)
                if (ch == ' ' || ch == '/') ch = '_';
            if (w.frames <= 4) w.test->write_png(file.c_str());
            if (w.inspect) w.inspect(w.name.c_str());
        }
        if (w.next_key < w.keys.size() && w.test->tap_zone(w.keys[w.next_key])) {
            ++w.next_key;
            return;
        }
        if (!w.test->tap_zone(6)) w.test->tap_zone(5);
    }
};

}  // namespace layout_test
