#pragma once
// A scripted user of the Reports menu's viewers: before each poll that
// finds the panel idle, the frame, the viewer's state and the touch zones
// are kept and the next step's touches are fed; a script that ran out
// leaves the viewer with soft key 6.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "base/key_wait.h"
#include "base/records.h"
#include "display/touch_keys.h"
#include "screens/reports/en50160_report.h"
#include "support/fake_panel.h"

namespace report_script {

struct idle_script {
    fake_panel* panel = nullptr;
    std::vector<std::function<void()>> steps;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint16_t> states;
    std::vector<std::vector<int32_t>> zones;
    size_t next = 0;
};
inline idle_script* active = nullptr;

// The script starts with the Reports menu, once the home screen has
// dispatched its button.
inline bool menu_open = false;

inline void idle_observer(const char* step) {
    if (active == nullptr) return;
    if (std::strcmp(step, "reports_menu") == 0) menu_open = true;
    if (!menu_open || std::strcmp(step, "poll_touch_word") != 0) return;
    if (active->panel->pending() != 0) return;
    if (active->next > active->steps.size() + 50) return;
    active->frames.emplace_back(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    active->states.push_back(report_page_state);
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < touch_zone_table.count; ++i) ids.push_back(touch_zone_table.zones[i].id);
    active->zones.push_back(ids);
    if (active->next < active->steps.size()) {
        active->steps[active->next++]();
        return;
    }
    ++active->next;
    active->panel->feed(0x80000000u | (10u << 16) | (5 * softkey_width + 26));
    active->panel->feed(0x80000000u | (10u << 16) | (5 * softkey_width + 26));
}

// Plays the script while open runs the home screen's button.
inline void play(idle_script& s, const std::function<void()>& open) {
    active = &s;
    menu_open = false;
    set_step_observer(idle_observer);
    open();
    set_step_observer(nullptr);
    active = nullptr;
}

inline bool has_zone(const std::vector<int32_t>& ids, int32_t id) {
    for (int32_t i : ids)
        if (i == id) return true;
    return false;
}

inline uint8_t pixel(const std::vector<uint8_t>& frame, uint32_t x, uint32_t y) { return frame[y * lcd_width + x]; }

inline int count_color(const std::vector<uint8_t>& frame, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2,
                       uint8_t color) {
    int n = 0;
    for (uint32_t y = y1; y <= y2; ++y)
        for (uint32_t x = x1; x <= x2; ++x)
            if (pixel(frame, x, y) == color) ++n;
    return n;
}

}  // namespace report_script
