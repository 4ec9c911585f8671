/*
 * Tests of the screen that chooses which channels each trigger captures, driven by scripted key
 * numbers and judged by the trigger masks left in the setup block. Most tests queue their keys
 * through the Monitoring menu and back out, then check masks, touch zones or kept frames. In a
 * mask, bits 0 to 3 are voltages, 4 to 7 currents and 8 to 10 line-to-line channels, which a delta
 * circuit shows in place of A, B and C.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "display/fonts.h"
#include "screen_text.h"
#include "screens/setup/capture_channels.h"
#include "screens/setup/monitoring_menu.h"
#include "setup_fixture.h"

using namespace setup_test;
using spine_test::val;

namespace {

class CaptureChannels : public SetupScreens {
 protected:
    void SetUp() override {
        SetupScreens::SetUp();
        setup_block.monitoring_mode = 0;
        setup_block.currents_enabled = 1;
        // A different value for each trigger, such as 0x303 for 3, so that a copied or wrongly
        // touched mask shows up.
        for (int t = 0; t < 11; ++t) setup_block.capture_setup.trigger_channel_masks[t] = uint16_t(0x100 * t + t);
    }
    uint16_t mask(int t) { return val(setup_block.capture_setup.trigger_channel_masks[t]); }
    // Monitoring menu, "3 Modify Trigger Parameters...", "3 Waveform Capture",
    // the screen's keys, then "6=Exit" twice.
    void through_menus(std::initializer_list<int> screen_keys) {
        // Menu item n answers to key n + 7. The screen's keys must end by closing it, or the two
        // exits below would be used up there.
        keys({10, 10});
        keys(screen_keys);
        keys({6, 6});
        EXPECT_EQ(monitoring_menu(), 6);
    }
};

}  // namespace

TEST_F(CaptureChannels, DeltaRowsAndColumnsAreTheLineToLineChannels) {
    setup_block.circuit_type = circuit_delta;
    setup_block.capture_setup.trigger_channel_masks[8] = 0x200;  // VAB saves B-C
    setup_block.capture_setup.trigger_channel_masks[3] = 0x008;
    setup_block.capture_setup.trigger_channel_masks[0] = 0x00F;
    frame_catcher frames;
    frames.want("matrix", [] { return has_zone(8) && has_zone(12) && has_zone(17); });
    frames.want("block", [] { return has_zone(1) && has_zone(22); });
    // Voltage block: "A-B" of row "Volts A-B", "Vd" of row "Volts D"; OK, OK.
    through_menus({8, 7, 7 + 3 * 4 + 3, 5, 5});
    EXPECT_EQ(mask(8), 0x300);  // A-B added on the VAB mask
    // The block has four cells a row starting at key 7, so key 22 is row 3, column 3: bit 0x008,
    // which was set and toggles off.
    EXPECT_EQ(mask(3), 0x000);
    EXPECT_EQ(mask(0), 0x00F);  // VA untouched
    EXPECT_EQ(mask(1), 0x101);
    ASSERT_TRUE(frames.show("block"));
    EXPECT_TRUE(shows_text(48, 171, font_bold, "Volts A-B", color_ink));
    picture("capture_block_delta");
    ASSERT_TRUE(frames.show("matrix"));
    EXPECT_TRUE(shows_text(9, 199, font_bold, "Volts A-B", color_ink));
    picture("capture_matrix_delta");
}

TEST_F(CaptureChannels, WithoutCurrentsOnlyTheVoltageColumnsAreOffered) {
    setup_block.circuit_type = circuit_wye;
    setup_block.currents_enabled = 0;
    frame_catcher frames;
    frames.want("matrix", [] { return has_zone(8) && has_zone(17); });
    through_menus({9, 11, 12, 15, 5});  // none of these blocks is there
    script().skipped = 0;
    ASSERT_TRUE(frames.show("matrix"));
    picture("capture_matrix_volts_only");
    // Opened directly this time, so no menu redraws over the touch zones checked below.
    keys({5});
    EXPECT_EQ(waveform_capture_screen(), 5);
    // The screen as it stood: only the voltage blocks answer.
    EXPECT_TRUE(has_zone(8));
    EXPECT_TRUE(has_zone(14));
    EXPECT_FALSE(has_zone(9));
    EXPECT_FALSE(has_zone(12));
    EXPECT_FALSE(has_zone(15));
}

TEST_F(CaptureChannels, ClearInTheCurrentColumnsKeepsTheVoltageBits) {
    setup_block.circuit_type = circuit_wye;
    for (int t = 0; t < 4; ++t) setup_block.capture_setup.trigger_channel_masks[t] = 0x0FF;
    // Key 9 opens a current block, 1 clears it, and the two 5s accept the block and then the
    // matrix.
    through_menus({9, 1, 5, 5});
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mask(t), 0x00F) << t;
    EXPECT_EQ(mask(4), 0x404);
}

TEST_F(CaptureChannels, GroupingCopiesRowAInEveryGroup) {
    setup_block.circuit_type = circuit_wye;
    frame_catcher frames;
    frames.want("matrix", [] { return has_zone(8) && has_zone(15) && has_zone(17); });
    through_menus({17, 5});
    EXPECT_EQ(mask(1), mask(0));
    EXPECT_EQ(mask(2), mask(0));
    EXPECT_EQ(mask(5), mask(4));
    EXPECT_EQ(mask(6), mask(4));
    EXPECT_EQ(mask(9), mask(8));
    EXPECT_EQ(mask(10), mask(8));
    EXPECT_EQ(mask(3), 0x303);
    ASSERT_TRUE(frames.show("matrix"));
    picture("capture_matrix_wye_grouped");
}

TEST_F(CaptureChannels, CancelRestoresTheLineToLineRows) {
    setup_block.circuit_type = circuit_wye;
    capture_setup_type before;
    std::memcpy(&before, &setup_block.capture_setup, sizeof before);
    // The block's changes are accepted with 5 before 6 cancels the matrix, so even accepted edits
    // must be undone.
    through_menus({14, 7, 8, 1, 5, 6});
    EXPECT_EQ(std::memcmp(&before, &setup_block.capture_setup, sizeof before), 0);
}

TEST(CaptureRows, DeltaBitMovesRoundTrip) {
    uint16_t masks[11];
    for (int t = 0; t < 11; ++t) masks[t] = uint16_t(0x7FF);
    uint16_t rows[8];
    capture_rows_from_delta(rows, masks);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(rows[r], 0x0FF) << r;
    rows[0] = 0x001;  // A-B only
    capture_rows_to_delta(masks, rows);
    EXPECT_EQ(masks[8], 0x100);
    // Row 3 is still 0x0FF: its low three bits move up to 0x700, bits 3 to 7 stay as 0x0F8, and
    // bits 0 to 2 end up clear.
    EXPECT_EQ(masks[3], 0x0F8 | 0x700);
    EXPECT_EQ(masks[0], 0x7FF);
}
