#include "storage/card_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "firmware/base/store_fixture.h"

namespace {

void fill_blocks(uint32_t blocks) {
  db_generic_type r{};
  store_field<uint16_t>(r.bytes, 4, 11);
  set_word(r, 5, 1);
  for (uint32_t k = 0; k < blocks * 1700 + 1; ++k) {
    db_write_record(&r);
    FakeCardWrite();
  }
}

// The card information follows what the store has put on the card, so a
// full card is never shown with free space.
TEST_F(StoreTest, CardInformationFollowsTheCard) {
  std::strcpy(setup_block.site_name, "Test Site");
  card_info_default();
  EXPECT_STREQ(card_info.name, "Test Site");
  EXPECT_EQ(+card_info.status, CARD_EMPTY);
  // The 32 MiB card, in whole blocks.
  EXPECT_EQ(+card_info.size_bytes, 328u * 200u * 512u);
  EXPECT_EQ(+card_info.free_bytes, 328u * 200u * 512u);
  EXPECT_EQ(card_present(), 1);

  fill_blocks(3);
  card_info_default();
  EXPECT_EQ(+card_info.status, CARD_CONTAINS_FILE);
  EXPECT_EQ(+card_info.free_bytes, 325u * 200u * 512u);
  EXPECT_EQ(card_status_code(), CARD_CONTAINS_FILE);

  setup_block.monitoring_on = 1;
  fill_blocks(326);  // one block more than the card takes
  card_info_default();
  EXPECT_EQ(+card_info.status, CARD_FULL);
  EXPECT_EQ(+card_info.free_bytes, 0u);
  EXPECT_EQ(+setup_block.recording_full, 1);
}

}  // namespace
