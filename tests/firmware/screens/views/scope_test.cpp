#include <gtest/gtest.h>

#include "display/touch_keys.h"
#include "measure/half_cycle_service.h"
#include "screens/views/channel_dialogs.h"
#include "screens/views/view_screens.h"
#include "views_fixture.h"

using namespace views_test;

namespace {

// The zone centres of the eight-channel dialog, as it lays them out.
uint32_t vi_box_x(uint32_t bit) { return (bit & 1) ? 220 : 156; }
uint32_t vi_box_y(uint32_t bit) { return 199 - 42 * (bit / 2) - 16; }
uint32_t vi_phase_y(uint32_t phase) { return 199 - 42 * phase - 16; }

}  // namespace

TEST_F(ViewsTest, EightChannelDialogKeys) {
    struct step {
        uint16_t mask;
        uint32_t x, y;  // the touch before "5=OK"
        uint16_t expected;
    };
    const step steps[] = {
        {0x5A, 150, 214, 0x0A},             // 1=Volts with a voltage bit set clears them
        {0x0A, 150, 214, 0x5F},             // and pressed again sets all four
        {0x04, 98, vi_phase_y(1), 0x00},    // phase B with one of its bits set clears both
        {0x00, 98, vi_phase_y(1), 0x0C},    // with none set sets both
        {0x00, 214, 214, 0xAA},             // 2=Amps
        {0x01, vi_box_x(0), vi_box_y(0), 0x00},  // a box toggles its bit
        {0x00, vi_box_x(7), vi_box_y(7), 0x80},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.expected);
        tap(s.x, s.y);
        tap(228, 26);  // 5=OK at (202, 16)
        EXPECT_EQ(select_channels_vi(s.mask, 255, 1), s.expected);
    }
    write_png("channels_vi.png");
    // Current boxes have no zone while currents are off.
    tap(vi_box_x(1), vi_box_y(1));
    tap(228, 26);
    EXPECT_EQ(select_channels_vi(0x00, 255, 0), 0x00);
    uint32_t x, y;
    EXPECT_FALSE(zone_centre(9, &x, &y));
    EXPECT_TRUE(zone_centre(8, &x, &y));
}

TEST_F(ViewsTest, ElevenChannelDialogKeys) {
    uint32_t x, y;
    // Single mode: the B-C box (id 16) then OK gives bit 9.
    clear_touch_zones();
    tap(256, 140 + 4 + 6);
    tap(206, 26);  // 5=OK at (180, 16)
    EXPECT_EQ(select_channels_ll(0x001, 2047, 1), 512);
    EXPECT_FALSE(zone_centre(1, &x, &y));
    write_png("channels_ll.png");
    // Cancel returns the mask passed in even after changes.
    tap(256, 180 + 4 + 6);
    tap(259, 26);  // 6=Cancel at (233, 16)
    EXPECT_EQ(select_channels_ll(0x003, 2047, 0), 0x003);
    // Clear, then voltage A (id 7), then OK.
    tap(60, 26);
    tap(106 + 6, 180 + 4 + 6);
    tap(206, 26);
    EXPECT_EQ(select_channels_ll(0x7F0, 2047, 0), 0x001);
    // Unavailable channels have no zone.
    tap(206, 26);
    EXPECT_EQ(select_channels_ll(0x000, 0x00F, 0), 0x000);
    EXPECT_FALSE(zone_centre(15, &x, &y));
    EXPECT_TRUE(zone_centre(7, &x, &y));
}

TEST_F(ViewsTest, ScopeScreenFromHome) {
    run_seconds(2);
    // Drawn scope: take its picture and pick the channels; in the dialog
    // turn voltage A off; back in the scope, leave.
    int stage = 0;
    int guard = 0;
    poll_hook::install(25, [&](int) {
        if (panel.pending() != 0) return;
        uint32_t x, y;
        ++guard;
        if (guard > 400) {
            tap(291, 10);
            return;
        }
        if (stage == 0 && zone_centre(1, &x, &y) && zone_centre(5, &x, &y) && !zone_centre(17, &x, &y)) {
            write_png("scope.png");
            EXPECT_TRUE(has_color(1, 45, 72, 230, color_light_grey));
            EXPECT_TRUE(has_color(12, 210, 50, 230, color_ink));  // VA RMS in range
            bool traces = false;
            for (uint16_t ch = 0; ch < 8; ++ch)
                traces |= has_color(80, 40, 318, 238, static_cast<uint8_t>(system_setup_record.channel_colors[ch]));
            EXPECT_TRUE(traces);
            EXPECT_NEAR(realtime_wave_record.rms[0], 120.0f, 2.0f);
            EXPECT_NEAR(realtime_wave_record.rms[4], 10.0f, 0.5f);
            tap_zone(1);
            stage = 1;
        } else if (stage == 1 && zone_centre(17, &x, &y)) {
            write_png("scope_channels.png");
            tap_zone(8);
            tap(228, 26);
            stage = 2;
        } else if (stage == 2 && !zone_centre(17, &x, &y) && zone_centre(1, &x, &y)) {
            write_png("scope_after_dialog.png");
            tap_zone(6);
            stage = 3;
        }
    });
    home.scope_channel_mask = 255;
    open_from_home(8);
    poll_hook::remove();
    EXPECT_EQ(stage, 3);
    EXPECT_EQ(home.scope_channel_mask, 0xFE);
    EXPECT_TRUE(home_is_back());
}

TEST_F(ViewsTest, ScopeWithoutCurrentsKeepsVoltagesOnly) {
    setup_block.currents_enabled = 0;
    run_seconds(1);
    int guard = 0;
    poll_hook::install(25, [&](int) {
        uint32_t x, y;
        if (panel.pending() != 0) return;
        if ((zone_centre(5, &x, &y) && zone_centre(1, &x, &y)) || ++guard > 400) {
            write_png("scope_no_currents.png");
            tap(291, 10);
        }
    });
    home.scope_channel_mask = 255;
    open_from_home(8);
    EXPECT_EQ(home.scope_channel_mask, 0x55);
    setup_block.currents_enabled = 1;
}

// "5=CkRng" opens the Input Range box over the scope; its "5=OK" returns to
// the scope with the scope's own keys.
TEST_F(ViewsTest, CheckRangeKeyOpensTheInputRangeDialog) {
    run_seconds(1);
    int stage = 0;
    int guard = 0;
    poll_hook::install(25, [&](int) {
        if (panel.pending() != 0) return;
        uint32_t x, y;
        if (++guard > 600) {
            tap(291, 10);
            return;
        }
        const bool scope = zone_centre(1, &x, &y) && zone_centre(5, &x, &y);
        const bool dialog = !zone_centre(1, &x, &y) && zone_centre(5, &x, &y) && !zone_centre(6, &x, &y);
        if (stage == 0 && scope) {
            tap_zone(5);
            stage = 1;
        } else if (stage == 1 && dialog && has_color(106, 60, 168, 150, 10)) {
            write_png("scope_input_range.png");
            EXPECT_TRUE(has_color(70, 45, 250, 194, color_white));
            EXPECT_TRUE(has_color(106, 60, 168, 150, 10));  // "OK" of the voltages, green
            tap_zone(5);
            stage = 2;
        } else if (stage == 2 && scope) {
            tap_zone(6);
            stage = 3;
        }
    });
    home.scope_channel_mask = 255;
    open_from_home(8);
    poll_hook::remove();
    EXPECT_EQ(stage, 3);
    EXPECT_TRUE(home_is_back());
}
