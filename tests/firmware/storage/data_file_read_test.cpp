// Records read from a data file in place of the card: the file's byte
// order, its block search, and corrupt or cut-short blocks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <random>
#include <cstdio>
#include <string>
#include <vector>

#include "data_file_writer.h"
#include "firmware/base/store_fixture.h"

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

// Damaged blocks hide only their own records: every record outside the
// damage reads as written, whichever way the walk comes to it, and every
// event record outside it is found by a walk over all indexes, as the
// event list's rebuild walks; each read inside the damage fails, in a
// bounded number of steps.
TEST_F(DataFileTest, DamagedBlocksHideOnlyTheirOwnRecords) {
  constexpr uint32_t blocks = 8;
  constexpr uint32_t per_block = 30;
  auto head_garbage = [](std::vector<uint8_t>& b) {
    for (size_t i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(0xA5 ^ (i * 77));
  };
  auto all_ones = [](std::vector<uint8_t>& b) { std::fill(b.begin(), b.end(), 0xFF); };
  struct Case {
    const char* name;
    std::vector<uint32_t> damaged;  // blocks whose head (or whole) is spoilt
    bool ones;                      // filled with 0xFF rather than a spoilt head
    size_t cut_words;               // words of the last block left (0: whole)
  };
  const Case cases[] = {
      {"a damaged block head", {5}, false, 0},
      {"a block filled with 0xFF", {5}, true, 0},
      {"two damaged blocks side by side", {3, 4}, false, 0},
      {"two damaged blocks apart", {1, 6}, true, 0},
      {"the first block damaged", {0}, false, 0},
      {"a truncated last block", {}, false, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileWriter w;
    std::mt19937 rng(7);
    std::vector<db_generic_type> all;
    for (uint32_t k = 0; k < blocks; ++k) {
      std::vector<db_generic_type> block;
      for (uint32_t j = 0; j < per_block; ++j) {
        // Events among the other records, a few in every block.
        const uint16_t type = j % 7 == 3    ? uint16_t{DB_LF_EVENT}
                              : j % 11 == 5 ? uint16_t{DB_TR_CHAR}
                                            : static_cast<uint16_t>(1 + rng() % 6);
        db_generic_type r = expected_of(random_record(rng, type, 70));
        set_word(r, 0, static_cast<uint32_t>(all.size()));
        block.push_back(r);
        all.push_back(r);
      }
      w.add_block(block);
    }
    for (uint32_t k : c.damaged) (c.ones ? all_ones : head_garbage)(w.block(k));
    std::vector<bool> lost(all.size(), false);
    for (uint32_t k : c.damaged)
      for (uint32_t j = 0; j < per_block; ++j) lost[k * per_block + j] = true;
    size_t cut = 0;
    if (c.cut_words > 0) {
      cut = (blocks - 1) * DB_BLOCK_SECTORS * DB_SECTOR_BYTES + 4 * c.cut_words;
      // The records whose packed words do not lie wholly before the cut.
      std::vector<uint32_t> words(DB_BLOCK_WORDS);
      std::memcpy(words.data(), w.block(blocks - 1).data(), 4 * DB_BLOCK_WORDS);
      uint32_t pos = 2;
      for (uint32_t j = 0; j < per_block; ++j) {
        uint32_t produced = 0;
        while (produced < DB_RECORD_WORDS) {
          const uint32_t word = words[pos++];
          ++produced;
          if (word == 0) {
            uint32_t count = words[pos++];
            swap_bytes16(&count, 4);
            produced += reversed(count);
          }
        }
        if (pos > c.cut_words) lost[(blocks - 1) * per_block + j] = true;
      }
      ASSERT_TRUE(lost.back());
      ASSERT_FALSE(lost[(blocks - 1) * per_block]) << "the cut leaves some of the last block";
    }
    open(w.write(cut), static_cast<uint32_t>(all.size() - 1));

    // Forwards, as the rebuild walks, then backwards, then at random.
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < all.size(); ++i) order.push_back(i);
    for (uint32_t i = static_cast<uint32_t>(all.size()); i-- > 0;) order.push_back(i);
    std::vector<uint32_t> shuffled(order.begin(), order.begin() + static_cast<long>(all.size()));
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    size_t events_found = 0, events_outside = 0;
    for (size_t n = 0; n < order.size(); ++n) {
      const uint32_t i = order[n];
      db_generic_type* got = nullptr;
      const uint16_t status = db_read_record(i, &got);
      if (lost[i]) {
        EXPECT_EQ(status, 3) << "record " << i << " inside the damage";
        continue;
      }
      ASSERT_EQ(status, 0) << "record " << i << " outside the damage";
      ASSERT_EQ(std::memcmp(got->bytes, all[i].bytes, DB_RECORD_BYTES), 0) << i;
      if (n < all.size()) {
        const uint16_t type = load_field<uint16_t>(got->bytes, 4);
        events_found += type == DB_LF_EVENT || type == DB_TR_CHAR;
      }
    }
    for (uint32_t i = 0; i < all.size(); ++i) {
      const uint16_t type = load_field<uint16_t>(all[i].bytes, 4);
      events_outside += !lost[i] && (type == DB_LF_EVENT || type == DB_TR_CHAR);
    }
    EXPECT_GT(events_outside, 0u);
    EXPECT_EQ(events_found, events_outside);
    std::fclose(file_);
    file_ = nullptr;
  }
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
