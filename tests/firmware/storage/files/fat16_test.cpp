// The FAT16 cluster layer over its fixed sector images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/console.h"
#include "storage/fat16.h"

namespace {

// Console text gathers here through the sink, so a test that looks for a message again after a
// second call clears it first.
std::string trace;
void keep(const char* d, size_t n) { trace.append(d, n); }

class FatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trace.clear();
    set_console_sink(keep);
    fat_buffers_reset();
  }
  void TearDown() override {
    // Drops an image a test installed, so that the next test reads the template again.
    fat_set_sector_image(nullptr);
    set_console_sink(nullptr);
  }
  // Stores entry k of a 512-byte sector high byte first, so k must stay within 0 to 255.
  static void put_be(uint8_t* sector, uint32_t k, uint16_t v) {
    sector[2 * k] = static_cast<uint8_t>(v >> 8);
    sector[2 * k + 1] = static_cast<uint8_t>(v);
  }
};

TEST_F(FatTest, TemplateEntriesChainEachClusterToTheNext) {
  EXPECT_EQ(fat_get_entry(0, &fat_buffers[0]), 0xFFF8);
  EXPECT_EQ(fat_get_entry(1, &fat_buffers[0]), 0x7FFF);
  EXPECT_EQ(fat_get_entry(2, &fat_buffers[0]), 3);
  EXPECT_EQ(fat_get_entry(255, &fat_buffers[0]), 256);
  EXPECT_EQ(fat_buffers[0].sector, 33);
  // Each sector holds 256 entries: 300 is slot 44 of the second one, where the template holds 45.
  EXPECT_EQ(fat_get_entry(300, &fat_buffers[0]), 45);  // every sector reads as the template
  EXPECT_EQ(fat_buffers[0].sector, 34);
}

TEST_F(FatTest, FindFreeReturnsTheClusterEndingTheRun) {
  // Frees 100 to 103 in the buffer only. A search returns the last cluster of its run, so a run of
  // 4 ending at 103 begins at 100.
  for (uint16_t k = 100; k <= 103; ++k) fat_put_entries(k, 0, 1, &fat_buffers[0]);
  EXPECT_EQ(fat_find_free(2, 4), 103);
  EXPECT_EQ(fat_find_free(102, 2), 103);
  // The scan leaves the sector, and every sector reads as the template again.
  EXPECT_EQ(fat_find_free(2, 5), FAT_CLUSTER_COUNT);
  EXPECT_EQ(fat_find_free(2, 1), FAT_CLUSTER_COUNT);
}

TEST_F(FatTest, PutEntriesWritesTheFirstSectorBeforeLoadingTheSecond) {
  const uint32_t writes = fat_sector_writes();
  fat_put_entries(10, 11, 1, &fat_buffers[0]);      // loads sector 33, no write
  EXPECT_EQ(fat_sector_writes(), writes);
  fat_put_entries(257, 258, 4, &fat_buffers[0]);    // 254, 255 in 33; 256, 257 in 34
  EXPECT_EQ(fat_sector_writes(), writes + 1);
  EXPECT_EQ(fat_buffers[0].sector, 34);
  // Slots 0 and 1 of the template hold 0xFFF8 and 0x7FFF, so 257 and 258 can only come from the
  // put, which fills backwards from its last cluster.
  EXPECT_EQ(fat_get_entry(256, &fat_buffers[0]), 257);
  EXPECT_EQ(fat_get_entry(257, &fat_buffers[0]), 258);
  EXPECT_NE(trace.find("\nwrite fat  33 "), std::string::npos);
}

TEST_F(FatTest, FreeChainFreesOneClusterPerStartedCluster) {
  struct Case {
    uint32_t size;
    uint16_t freed;
  };
  // Sizes round up to clusters of 2048 bytes: 8192 frees 4, 8193 frees 5, and an empty file still
  // gives up its starting cluster.
  for (const Case c : {Case{4 * 2048, 4}, Case{4 * 2048 + 1, 5}, Case{1, 1}, Case{0, 1}}) {
    fat_file_type f{};
    f.starting_cluster = 10;
    f.file_size = c.size;
    trace.clear();
    EXPECT_EQ(fat_free_chain(&f), 0);
    for (uint16_t k = 10; k < 10 + c.freed; ++k) EXPECT_EQ(fat_get_entry(k, &fat_buffers[0]), 0) << c.size;
    // The cluster after the last freed one keeps its link. For size 1, entry 11 must read 12
    // although the case before cleared it, so the sector has to be read afresh between cases.
    EXPECT_EQ(fat_get_entry(10 + c.freed, &fat_buffers[0]), 11 + c.freed) << c.size;
    EXPECT_NE(trace.find(" end_clus"), std::string::npos);
  }
}

TEST_F(FatTest, ChainEndsAtEndMarkerOrFreeEntry) {
  static uint8_t sector[512];
  for (uint32_t k = 0; k < 256; ++k) put_be(sector, k, static_cast<uint16_t>(k + 1));
  put_be(sector, 12, 0xFFFF);  // 10 -> 11 -> 12 -> end
  put_be(sector, 21, 0);       // 20 -> 21 -> free
  fat_set_sector_image(sector);
  fat_file_type f{};
  f.starting_cluster = 10;
  // Room for 100 clusters, so the markers end these short chains before the size can.
  f.file_size = 100 * 2048;
  const uint32_t writes = fat_sector_writes();
  fat_free_chain(&f);
  EXPECT_NE(trace.find(" end_EOF"), std::string::npos);
  EXPECT_EQ(fat_sector_writes(), writes + 1);
  f.starting_cluster = 20;
  trace.clear();
  fat_free_chain(&f);
  EXPECT_EQ(fat_sector_writes(), writes + 1);  // no write
  // Stopping at a free entry reports neither ending.
  EXPECT_EQ(trace.find(" end_"), std::string::npos);
}

TEST_F(FatTest, LargestFreeRunOfTheCannedImage) {
  uint16_t start = 0, fragments = 0;
  EXPECT_EQ(fat_largest_free_run(&start, &fragments), 8);
  EXPECT_EQ(start, 56);
  EXPECT_EQ(fragments, 1);
  EXPECT_EQ(fat_entry_canned(56), 0);
  EXPECT_NE(fat_entry_canned(600), 0);
}

TEST_F(FatTest, SeekAndFileState) {
  fat_file_type f{};
  f.starting_cluster = 5;
  f.current_cluster = 5;
  // 5000 / 2048 is 2 whole clusters, so the chain is followed from 5 through 6 to 7.
  fat_seek(&f, 5000, 0);
  // EXPECT_EQ takes references; the unary plus hands it a temporary instead of the field.
  EXPECT_EQ(+f.file_position, 5000u);
  EXPECT_EQ(+f.current_cluster, 7);
  // Mode 1 leaves the position where it was.
  fat_seek(&f, 100, 1);
  EXPECT_EQ(+f.file_position, 5000u);
  fat_seek(&f, 4096, 2);
  EXPECT_EQ(+f.file_position, 4096u);
  EXPECT_EQ(+f.current_cluster, 7);
  print_file_state(&f);
  EXPECT_NE(trace.find("starting_cluster:5\ncurrent_cluster :7\nfile_position   :4096\n"), std::string::npos);
  EXPECT_EQ(fat_close_file(&f), 0);
  EXPECT_EQ(+f.file_position, 0u);
  EXPECT_NE(trace.find("\nClose file, last = 7 "), std::string::npos);
}

}  // namespace
