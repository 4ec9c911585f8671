#pragma once
// Shared by the toolkit's screen tests: a fake panel the firmware talks to
// through the real link, and helpers that script taps on zones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "base/draw_context.h"
#include "base/records.h"
#include "display/touch_keys.h"
#include "link/vantor.h"
#include "support/fake_panel.h"

namespace widgets_test {

// A packed field read by value, so that assertions never bind to it.
template <typename T>
constexpr T val(T value) {
    return value;
}

// A press or release word (bit 31 set) and a move word at (x, y).
constexpr uint32_t press_word(uint32_t x, uint32_t y) { return 0x80000000u | (y << 16) | x; }
constexpr uint32_t move_word(uint32_t x, uint32_t y) { return (y << 16) | x; }

class panel_test : public ::testing::Test {
 protected:
    void SetUp() override {
        ASSERT_TRUE(panel.running());
        ASSERT_EQ(Init4Win(), 0);
        std::memset(&setup_block, 0, sizeof setup_block);
        instrument_identity.instrument_type = 1;
        select_softkey_skin();
        clear_touch_zones();
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    }
    // A press and a release at (x, y), next in order.
    void tap(uint32_t x, uint32_t y) {
        panel.feed(press_word(x, y));
        panel.feed(press_word(x, y));
    }
    // The same on the centre of the zone of a given id in the current table.
    bool tap_zone(int32_t id) {
        for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
            const touch_zone_type& z = touch_zone_table.zones[i];
            if (z.id == id) {
                tap(uint32_t(z.x1 + z.x2) / 2, uint32_t(z.y1 + z.y2) / 2);
                return true;
            }
        }
        return false;
    }
    fake_panel panel;
};

}  // namespace widgets_test
