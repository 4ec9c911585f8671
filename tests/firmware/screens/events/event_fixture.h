#pragma once
// Shared by the event display's tests: a recording made from the default
// input files with the Standard PQ limits, a panel script that waits for
// each screen before it touches it, and a search for a text on the frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/fonts.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "events/event_index.h"
#include "events/setup_defaults.h"
#include "spine/startup.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"
#include "support/screen_fixture.h"

namespace event_test {

using screen_test::count_color;
using screen_test::has_color;
using screen_test::press;
using screen_test::zone_centre;

// 2026-12-21 10:03:17 UTC.
constexpr std::time_t start_unix = 1797847397;
inline std::time_t fixed_clock() { return start_unix; }

inline void quiet(const char*, std::size_t) {}

// Starts a characterisation run in the Standard PQ mode, records until the
// run has `seconds` of cycles behind it, then characterises its events;
// false when monitoring did not start.
inline bool record_characterised(uint32_t seconds) {
    apply_mode_defaults(0);
    setup_block.characterizer_mode = 1;
    setup_block.start_now = 1;
    wait_key();
    if (setup_block.monitoring_on != 1) return false;
    uint32_t from = 0;
    for (long poll = 0; poll < 4000000; ++poll) {
        wait_key();
        if (from == 0) from = setup_block.recording_start.seconds;
        if (from != 0 && setup_block.last_cycle_time.seconds >= from + seconds) break;
    }
    force_event_characterisation();
    return true;
}

// Where a text drawn in `font` and `color` stands on the frame: every pixel
// of its glyphs has the colour and most of the cells around them do not.
// Answers false when it stands nowhere.
inline bool find_text(const char* text, int32_t font, uint8_t color, uint32_t* at_x = nullptr,
                      uint32_t* at_y = nullptr, uint32_t x_lo = 0, uint32_t y_lo = 0, uint32_t x_hi = 319,
                      uint32_t y_hi = 239) {
    static uint8_t kept[lcd_frame_bytes];
    std::memcpy(kept, lcd_frame_buffer, lcd_frame_bytes);
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    draw_context_type c;
    init_draw_context(context_display, &c);
    set_font(font, &c);
    set_draw_color(color_ink, &c);
    draw_string_at(0, 100, text, &c);
    close_draw_context(&c);
    struct px {
        int32_t x, y;
    };
    std::vector<px> ink, blank;
    int32_t w = 0, top = 0, bottom = 239;
    for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 320; ++x)
            if (lcd_frame_buffer[y * 320 + x] != color_white) {
                w = std::max(w, x + 1);
                top = std::max(top, y);
                bottom = std::min(bottom, y);
            }
    for (int32_t y = bottom; y <= top; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (lcd_frame_buffer[y * 320 + x] != color_white) {
                ink.push_back({x, y - 100});
            } else {
                blank.push_back({x, y - 100});
            }
    std::memcpy(lcd_frame_buffer, kept, lcd_frame_bytes);
    if (ink.empty()) return false;
    for (int32_t oy = static_cast<int32_t>(y_lo); oy <= static_cast<int32_t>(y_hi); ++oy)
        for (int32_t ox = static_cast<int32_t>(x_lo); ox <= static_cast<int32_t>(x_hi); ++ox) {
            bool ok = true;
            for (const px& p : ink) {
                const int32_t x = ox + p.x, y = oy + p.y;
                if (x < 0 || y < 0 || x >= 320 || y >= 240 || lcd_frame_buffer[y * 320 + x] != color) {
                    ok = false;
                    break;
                }
            }
            if (!ok) continue;
            size_t other = 0;
            for (const px& p : blank) {
                const int32_t x = ox + p.x, y = oy + p.y;
                if (x >= 0 && y >= 0 && x < 320 && y < 240 && lcd_frame_buffer[y * 320 + x] != color) ++other;
            }
            if (other * 3 >= blank.size() * 2) {
                if (at_x) *at_x = static_cast<uint32_t>(ox);
                if (at_y) *at_y = static_cast<uint32_t>(oy);
                return true;
            }
        }
    return false;
}

// The zoom level the zoom-out key shows beside its magnifier.
inline bool zoom_out_level_shown(int level) {
    return find_text(std::to_string(level).c_str(), font_small, color_ink, nullptr, nullptr, 88, 3, 96, 11);
}

inline bool has_zone(int32_t id) {
    uint32_t x, y;
    return zone_centre(id, &x, &y);
}

// A script of steps run from inside the screens' panel reads: a step waits
// until its condition holds on the frame and the touch zones as they stand
// at a read, then runs its check, writes its picture and feeds its touches.
// Touches that depend on the frame (a list row found by its text) come from
// `found` instead. A script that gets stuck presses 6 until the screens have
// gone.
struct step {
    std::string name;                    // the PNG's name; empty: none
    std::function<bool()> ready;         // null: at the next read
    std::function<void()> check;         // runs on the frame as it stands
    std::vector<uint32_t> touches;       // zone ids (< 100) or packed (x | y << 16) points
    int patience = 20000;                // reads to wait for the condition
    std::function<std::vector<uint32_t>()> found = nullptr;  // non-null: the touches, after the check
};

class panel_script {
 public:
    explicit panel_script(fake_panel* panel) : panel_(panel) { current() = this; }
    ~panel_script() {
        set_step_observer(nullptr);
        current() = nullptr;
    }
    std::vector<step> steps;
    size_t done = 0;
    bool stuck = false;
    void start() { set_step_observer(observer); }
    void stop() { set_step_observer(nullptr); }

 private:
    static panel_script*& current() {
        static panel_script* s = nullptr;
        return s;
    }
    void touch(uint32_t what) {
        uint32_t x = 0, y = 0;
        if (what < 100) {
            if (!zone_centre(static_cast<int32_t>(what), &x, &y)) {
                ADD_FAILURE() << "no zone " << what << " at step " << steps[done].name;
                return;
            }
        } else {
            x = what & 0xFFFF;
            y = what >> 16;
        }
        panel_->feed(press(x, y));
        panel_->feed(press(x, y));
    }
    static void observer(const char* what) {
        panel_script* s = current();
        if (s == nullptr || std::strcmp(what, "poll_touch_word") != 0) return;
        if (s->panel_->pending() != 0) return;  // the last touches are still on their way
        if (s->done >= s->steps.size() || ++s->idle > s->steps[s->done].patience) {
            // Out of steps or stuck: leave whatever is open.
            if (s->done < s->steps.size() && !s->stuck) {
                s->stuck = true;
                ADD_FAILURE() << "stuck before step " << s->done << " " << s->steps[s->done].name;
                write_frame_png(test_output_dir() + "/stuck.png", lcd_frame_buffer);
            }
            // A message box answers 5 only.
            uint32_t x = 0, y = 0;
            if (zone_centre(6, &x, &y)) {
                s->touch(6);
            } else if (zone_centre(5, &x, &y)) {
                s->touch(5);
            }
            return;
        }
        step& st = s->steps[s->done];
        if (st.ready && !st.ready()) return;
        s->idle = 0;
        if (st.check) st.check();
        if (!st.name.empty()) {
            EXPECT_TRUE(write_frame_png(test_output_dir() + "/" + st.name + ".png", lcd_frame_buffer));
        }
        for (uint32_t t : st.found ? st.found() : st.touches) s->touch(t);
        ++s->done;
    }
    fake_panel* panel_;
    int idle = 0;
};

inline constexpr uint32_t point(uint32_t x, uint32_t y) { return x | (y << 16); }

}  // namespace event_test
