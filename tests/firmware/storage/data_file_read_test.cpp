// Records read from a data file in place of the card: the file's byte
// order, its block search, and corrupt or cut-short blocks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "data_file_writer.h"
#include "store_fixture.h"

namespace {

class DataFileTest : public StoreTest {
 protected:
  void open(const std::string& path, uint32_t last) {
    file_ = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file_, nullptr);
    db_store_reset();
    setup_block.last_record_index = last;
    db_store.last_index_on_card = last;
    db_store.cache_invalid = 1;
    db_store.next_card_sector = DB_DATA_FILE_SECTOR;
    reading_data_file = 1;
    data_file_handle = file_;
  }
  void TearDown() override {
    StoreTest::TearDown();
    if (file_) std::fclose(file_);
  }
  // Three blocks of records of every type, numbered from 0; firsts_ holds
  // the first index of each block.
  std::vector<db_generic_type> make(FileWriter& w) {
    std::mt19937 rng(2024);
    std::vector<db_generic_type> all;
    firsts_.clear();
    uint32_t index = 0;
    for (uint32_t count : {100u, 80u, 60u}) {
      std::vector<db_generic_type> block;
      firsts_.push_back(index);
      for (uint32_t k = 0; k < count; ++k) {
        uint16_t type = static_cast<uint16_t>(rng() % 13);
        db_generic_type r = expected_of(random_record(rng, type, 70));
        set_word(r, 0, index++);
        block.push_back(r);
      }
      w.add_block(block);
      all.insert(all.end(), block.begin(), block.end());
    }
    firsts_.push_back(index);
    return all;
  }
  std::vector<uint32_t> firsts_;
  std::FILE* file_ = nullptr;
};

TEST_F(DataFileTest, RecordsReadBackInProgramOrder) {
  FileWriter w;
  std::vector<db_generic_type> all = make(w);
  open(w.write(), static_cast<uint32_t>(all.size() - 1));
  std::mt19937 rng(1);
  std::vector<uint32_t> order;
  for (uint32_t k = 0; k < all.size(); k += 13) order.push_back(k);
  order.push_back(static_cast<uint32_t>(all.size() - 1));
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t k : order) {
    db_generic_type* got = nullptr;
    ASSERT_EQ(db_read_record(k, &got), 0) << k;
    ASSERT_EQ(std::memcmp(got->bytes, all[k].bytes, DB_RECORD_BYTES), 0) << k;
  }
  db_generic_type* got = nullptr;
  EXPECT_EQ(db_read_record(static_cast<uint32_t>(all.size()), &got), 1);
  // Writing to the card is barred while the file is open.
  EXPECT_EQ(db_card_free_bytes(), 0u);
}

// Corrupt blocks from a file are read failures, never reads out of bounds;
// the other blocks stay readable.
TEST_F(DataFileTest, CorruptBlocksReadAsFailure) {
  struct Case {
    const char* name;
    size_t word;      // word of block 1 to overwrite, in program order
    uint32_t value;
  };
  const Case cases[] = {
      {"head first after last", 0, 5000},
      {"head of more than 1,700", 1, 1700 + 1700},
      {"zero run count huge", 0xFFFF, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileWriter w;
    std::vector<db_generic_type> all = make(w);
    std::vector<uint8_t>& b = w.block(1);
    size_t word = c.word;
    if (word == 0xFFFF) {
      // The first zero word of the block's records: its count follows.
      std::vector<uint32_t> words(DB_BLOCK_WORDS);
      std::memcpy(words.data(), b.data(), b.size());
      for (word = 2; words[word] != 0; ++word) {
      }
      ++word;
    }
    uint32_t v = reversed(c.value);  // big-endian, then 16-bit units exchanged
    swap_bytes16(&v, 4);
    std::memcpy(b.data() + 4 * word, &v, 4);
    open(w.write(), static_cast<uint32_t>(all.size() - 1));
    db_generic_type* got = nullptr;
    EXPECT_EQ(db_read_record(firsts_[1] + 5, &got), 3);
    ASSERT_EQ(db_read_record(3, &got), 0);
    EXPECT_EQ(std::memcmp(got->bytes, all[3].bytes, DB_RECORD_BYTES), 0);
    std::fclose(file_);
    file_ = nullptr;
  }
}

TEST_F(DataFileTest, FileCutShortInsideABlock) {
  FileWriter w;
  std::vector<db_generic_type> all = make(w);
  open(w.write(DB_BLOCK_SECTORS * DB_SECTOR_BYTES + 2048), static_cast<uint32_t>(all.size() - 1));
  db_generic_type* got = nullptr;
  ASSERT_EQ(db_read_record(10, &got), 0);
  EXPECT_EQ(std::memcmp(got->bytes, all[10].bytes, DB_RECORD_BYTES), 0);
  // The cut block does not decode and the block after it is missing.
  EXPECT_EQ(db_read_record(firsts_[2] - 1, &got), 3);
  EXPECT_EQ(db_read_record(firsts_[1], &got), 3);
  EXPECT_EQ(db_read_record(static_cast<uint32_t>(all.size() - 1), &got), 3);
  ASSERT_EQ(db_read_record(firsts_[1] - 1, &got), 0);
  EXPECT_EQ(std::memcmp(got->bytes, all[firsts_[1] - 1].bytes, DB_RECORD_BYTES), 0);
}

TEST_F(DataFileTest, ReadSectorsBeyondTheFile) {
  FileWriter w;
  make(w);
  open(w.write(), 10);
  EXPECT_EQ(ReadFakeCard(0, 1), 0);
  EXPECT_EQ(ReadFakeCard(3 * DB_BLOCK_SECTORS, 1), 2);
  EXPECT_EQ(ReadFakeCard(3 * DB_BLOCK_SECTORS - 1, 1), 0);
}

}  // namespace
