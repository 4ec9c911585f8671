// The card screens through the fake panel: their soft keys leave them.
#include <gtest/gtest.h>

#include <cstring>

#include "core/records.h"
#include "display/draw_context.h"
#include "display/touch_keys.h"
#include "link/vantor.h"
#include "storage/card_screens.h"
#include "support/fake_panel.h"

namespace {

constexpr uint32_t press_word(uint32_t x, uint32_t y) { return 0x80000000u | (y << 16) | x; }

class CardScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(panel.running());
    ASSERT_EQ(Init4Win(), 0);
    std::memset(&setup_block, 0, sizeof setup_block);
    std::strcpy(setup_block.site_name, "North Yard");
    instrument_identity.instrument_type = 1;
    select_softkey_skin();
    clear_touch_zones();
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
  }
  // A press and release on soft key n (1..6) of the bottom bar.
  void tap_softkey(uint32_t n) {
    const uint32_t x = (n - 1) * 53 + 26, y = 10;
    panel.feed(press_word(x, y));
    panel.feed(press_word(x, y));
  }
  fake_panel panel;
};

TEST_F(CardScreenTest, MemoryCardScreenLeavesOnExit) {
  tap_softkey(6);
  EXPECT_EQ(memory_card_screen(), 6);
  EXPECT_GT(panel.image_messages(), 0);
  if (getenv("CARD_PNG")) panel.write_png("/tmp/s2/memcard.png");
}

TEST_F(CardScreenTest, SitePageReturnsItsSoftKeys) {
  for (uint32_t key : {4u, 5u, 6u}) {
    tap_softkey(key);
    EXPECT_EQ(site_card_screen(), key);
    if (getenv("CARD_PNG")) panel.write_png("/tmp/s2/site.png");
  }
}

}  // namespace
