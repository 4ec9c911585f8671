#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace {

const uint32_t* active_words() { return db_store.ram_block[db_store.active_block].words; }

// The packed words of the only record of a fresh store.
std::vector<uint32_t> packed_alone(db_generic_type r) {
  db_store_reset();
  db_write_record(&r);
  const uint32_t* w = active_words();
  return std::vector<uint32_t>(w + 2, w + db_store.used_words);
}

void expect_record(uint32_t index, const db_generic_type& expected) {
  db_generic_type* got = nullptr;
  ASSERT_EQ(db_read_record(index, &got), 0) << "record " << index;
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::memcmp(got->bytes, expected.bytes, DB_RECORD_BYTES), 0) << "record " << index;
}

TEST_F(StoreTest, PackingExamples) {
  // Type 12 numbered 5, zero stamp, words 2..255 zero.
  db_store_reset();
  db_store.next_record_index = 5;
  db_generic_type r{};
  store_field<uint16_t>(r.bytes, 4, 12);
  db_write_record(&r);
  const uint32_t* w = active_words();
  EXPECT_EQ(db_store.used_words, 6u);
  EXPECT_EQ(std::vector<uint32_t>(w + 2, w + 6), (std::vector<uint32_t>{5, 12, 0, 253}));

  // Type 11 whose last kept word (26) is nonzero ends with 0 and 228.
  db_generic_type t{};
  store_field<uint16_t>(t.bytes, 4, 11);
  set_word(t, 26, 7);
  std::vector<uint32_t> p = packed_alone(t);
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[p.size() - 2], 0u);
  EXPECT_EQ(p.back(), 228u);
}

TEST_F(StoreTest, ZeroRunPackingShapes) {
  struct Case {
    const char* name;
    uint16_t type;
    int pattern;  // 0 all zero, 1 all nonzero, 2 alternating zero/nonzero
  };
  // Word 0 (the index 0) and word 1 (the type) are fixed; the pattern
  // fills words 2 on.
  const Case cases[] = {
      {"generic all zero", 12, 0},   {"generic all nonzero", 12, 1}, {"generic alternating", 12, 2},
      {"journal all nonzero", 4, 1}, {"journal alternating", 4, 2},  {"tr_char all zero", 11, 0},
      {"hc_sum alternating", 2, 2},  {"en50160 all nonzero", 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_generic_type r{};
    for (uint32_t i = 2; i < 256; ++i) {
      uint32_t v = 0;
      if (c.pattern == 1) v = 0x01010101u * (i % 250 + 1);
      if (c.pattern == 2) v = (i % 2) ? 0 : i;
      set_word(r, i, v);
    }
    store_field<uint16_t>(r.bytes, 4, c.type);
    SetUp();
    db_generic_type copy = r;
    db_write_record(&copy);
    EXPECT_LE(db_store.used_words - 2, DB_PACK_WORDS);
    expect_record(0, expected_of(copy));
  }
  // All zero but the type: index run, the type, one run for the rest.
  db_generic_type z{};
  store_field<uint16_t>(z.bytes, 4, 12);
  EXPECT_EQ(packed_alone(z), (std::vector<uint32_t>{0, 0, 12, 0, 253}));
  // The worst case, 0/x alternating over all 256 words, takes 384 words.
  db_generic_type alt{};
  for (uint32_t i = 0; i < 256; ++i) set_word(alt, i, (i % 2) ? 0x11u : 0);
  SetUp();
  db_generic_type copy = alt;
  db_write_record(&copy);
  EXPECT_EQ(db_store.used_words - 2, DB_PACK_WORDS);
  expect_record(0, expected_of(copy));
}

TEST_F(StoreTest, WordsBeyondTheTypeReadBackAsZero) {
  for (uint16_t mode : {0, 1}) {
    SetUp();
    setup_block.metering_mode = mode;
    db_generic_type r{};
    for (uint32_t i = 1; i < 256; ++i) set_word(r, i, 0xA5A50000u + i);
    store_field<uint16_t>(r.bytes, 4, 1);
    db_write_record(&r);
    db_generic_type* got = nullptr;
    ASSERT_EQ(db_read_record(0, &got), 0);
    uint32_t n = mode == 1 ? 23 : 71;
    EXPECT_EQ(word_of(*got, n - 1), 0xA5A50000u + n - 1);
    for (uint32_t i = n; i < 256; ++i) ASSERT_EQ(word_of(*got, i), 0u) << "word " << i;
  }
}

TEST_F(StoreTest, WriteAssignsNumbersAndCountsJournals) {
  std::mt19937 rng(7);
  uint32_t expected_counts[10] = {};
  for (uint32_t k = 0; k < 40; ++k) {
    uint16_t type = static_cast<uint16_t>(k % 13);
    db_generic_type r = random_record(rng, type);
    if (type == 4) expected_counts[load_field<uint16_t>(r.bytes, 16)] += 1;
    if (type == 5 || type == 6) expected_counts[3] += 1;
    db_write_record(&r);
    EXPECT_EQ(word_of(r, 0), k);
    EXPECT_EQ(+setup_block.last_record_index, k);
  }
  // A journal kind beyond the ten counters is stored but not counted.
  db_generic_type odd{};
  store_field<uint16_t>(odd.bytes, 4, 4);
  store_field<uint16_t>(odd.bytes, 16, 10);
  db_write_record(&odd);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(+setup_block.journal_counters[k], expected_counts[k]) << k;
}

// Many records of all types, with the key wait's card writes between them,
// read back in sequence and at random: every one as written.
TEST_F(StoreTest, RoundTripAcrossBlocksCardAndCache) {
  std::mt19937 rng(12345);
  std::vector<db_generic_type> written;
  const uint32_t total = 2000;  // several blocks on the card, one in RAM
  for (uint32_t k = 0; k < total; ++k) {
    uint16_t type = static_cast<uint16_t>(rng() % 14);  // 13 is unknown
    db_generic_type r = random_record(rng, type, static_cast<int>(rng() % 100));
    db_write_record(&r);
    written.push_back(expected_of(r));
    if (k % 50 == 0) FakeCardWrite();
  }
  FakeCardWrite();
  EXPECT_GE(db_store.next_card_sector, 3 * DB_BLOCK_SECTORS);
  EXPECT_EQ(+setup_block.card_overrun_warning, 0);

  for (uint32_t k = 0; k < total; k += 37) expect_record(k, written[k]);
  std::vector<uint32_t> order(total);
  for (uint32_t k = 0; k < total; ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t i = 0; i < 600; ++i) expect_record(order[i], written[order[i]]);
  // Descending through block boundaries.
  for (uint32_t k = total; k-- > 0;) {
    if (k % 97 == 0) expect_record(k, written[k]);
  }

  // Reading changes nothing that is stored.
  for (uint32_t k = 0; k < total; k += 401) expect_record(k, written[k]);
}

TEST_F(StoreTest, ReadStatuses) {
  db_generic_type* got = nullptr;
  // Record 0 of an empty store: an all-zero BLANK record.
  ASSERT_EQ(db_read_record(0, &got), 0);
  for (int i = 0; i < DB_RECORD_BYTES; ++i) ASSERT_EQ(got->bytes[i], 0) << i;
  std::mt19937 rng(3);
  for (int k = 0; k < 10; ++k) {
    db_generic_type r = random_record(rng, 2);
    db_write_record(&r);
  }
  EXPECT_EQ(db_read_record(10, &got), 1);
  EXPECT_EQ(db_read_record(0xFFFFFFFFu, &got), 1);
  EXPECT_EQ(db_read_record(9, &got), 0);
}

TEST_F(StoreTest, PointerOfAnEarlierFetchMayChange) {
  std::mt19937 rng(5);
  for (int k = 0; k < 4; ++k) {
    db_generic_type r = random_record(rng, 10);
    db_write_record(&r);
  }
  db_generic_type* first = nullptr;
  db_generic_type* second = nullptr;
  ASSERT_EQ(db_read_record(1, &first), 0);
  ASSERT_EQ(db_read_record(2, &second), 0);
  EXPECT_EQ(word_of(*second, 0), 2u);
  EXPECT_NE(first, second);
}

TEST_F(StoreTest, SwitchAtTheRecordLimit) {
  // 1,700 small records fill a block; the 1,701st starts the other one.
  db_generic_type r{};
  store_field<uint16_t>(r.bytes, 4, 11);
  set_word(r, 5, 1);
  for (uint32_t k = 0; k < 1700; ++k) db_write_record(&r);
  EXPECT_EQ(db_store.active_block, 0);
  EXPECT_EQ(db_store.block_pending, 0);
  db_write_record(&r);
  EXPECT_EQ(db_store.active_block, 1);
  EXPECT_EQ(db_store.block_pending, 1);
  EXPECT_EQ(db_store.ram_block[0].words[0], 0u);
  EXPECT_EQ(db_store.ram_block[0].words[1], 1699u);
  EXPECT_EQ(db_store.ram_block[1].words[0], 1700u);
  EXPECT_EQ(db_store.ram_block[1].words[1], 1700u);
  EXPECT_EQ(db_store.block_first_index, 1700u);
}

TEST_F(StoreTest, SwitchAtTheWordLimit) {
  // Journal records without zeros: the record that would make the used
  // words reach 25,600 starts the other block.
  db_generic_type r{};
  for (uint32_t i = 1; i < 256; ++i) set_word(r, i, 0x01000000u + i);
  store_field<uint16_t>(r.bytes, 4, 4);
  store_field<uint16_t>(r.bytes, 16, 1);
  uint32_t k = 0;
  uint32_t used_before = 0;
  for (; k < 200; ++k) {
    used_before = db_store.used_words;
    db_write_record(&r);
    if (db_store.active_block == 1) break;
  }
  ASSERT_LT(k, 200u);
  const uint32_t each = db_store.used_words - 2;  // the switching record alone
  EXPECT_EQ(each, 257u);
  EXPECT_GE(used_before + each, DB_BLOCK_WORDS);
  EXPECT_LT(used_before, DB_BLOCK_WORDS);
  EXPECT_EQ(db_store.ram_block[0].words[1], k - 1);
  EXPECT_EQ(db_store.ram_block[1].words[0], k);
  EXPECT_EQ(db_store.ram_block[1].words[1], k);
  // The one before still fitted: its end stayed below 25,600 words.
  EXPECT_LT(used_before, DB_BLOCK_WORDS - 1);
  store_trace().clear();
  db_generic_type expected = expected_of(r);
  for (uint32_t i : {0u, k - 1, k}) {
    set_word(expected, 0, i);
    expect_record(i, expected);
  }
}

TEST_F(StoreTest, OverrunWhenTheCardDoesNotKeepUp) {
  db_generic_type r{};
  store_field<uint16_t>(r.bytes, 4, 11);
  set_word(r, 5, 1);
  for (uint32_t k = 0; k < 3400; ++k) db_write_record(&r);
  EXPECT_EQ(+setup_block.card_overrun_warning, 0);
  store_trace().clear();
  db_write_record(&r);  // 3,401st: the first block is still pending
  std::string out = store_trace();
  EXPECT_NE(out.find("\nCardBufOvrn\n"), std::string::npos);
  EXPECT_EQ(+setup_block.card_overrun_warning, 1);
  EXPECT_EQ(+setup_block.user_forced_off, 2);
  // The lost records read as failures; the search ends.
  db_generic_type* got = nullptr;
  store_trace().clear();
  EXPECT_EQ(db_read_record(5, &got), 3);
  EXPECT_EQ(db_read_record(3400, &got), 0);
  EXPECT_EQ(word_of(*got, 0), 3400u);
  EXPECT_EQ(db_read_record(1000, &got), 3);
  EXPECT_EQ(db_read_record(2000, &got), 0);  // the still pending block
  EXPECT_EQ(word_of(*got, 0), 2000u);
}

// The 21st block finds the card full: it stays pending, monitoring ends
// the FULL way, and every record written is still readable.
TEST_F(StoreTest, CardFullEndsMonitoringAndLosesNothing) {
  db_set_card_capacity(4000);  // 20 blocks, filled in moments
  setup_block.monitoring_on = 1;
  std::mt19937 rng(99);
  std::vector<db_generic_type> written;
  store_trace().clear();
  uint32_t k = 0;
  while (setup_block.monitoring_on && k < 60000) {
    db_generic_type r{};
    store_field<uint16_t>(r.bytes, 4, 11);
    set_word(r, 5, k + 1);
    set_word(r, 6, static_cast<uint32_t>(rng()) | 1u);
    db_write_record(&r);
    written.push_back(expected_of(r));
    FakeCardWrite();
    ++k;
  }
  std::string out = store_trace();
  EXPECT_EQ(+setup_block.monitoring_on, 0);
  EXPECT_EQ(+setup_block.recording_full, 1);
  EXPECT_EQ(+setup_block.recording_done, 1);
  EXPECT_EQ(+setup_block.user_forced_off, 2);
  EXPECT_EQ(+setup_block.card_overrun_warning, 0);
  EXPECT_EQ(db_store.next_card_sector, 4000u);
  EXPECT_EQ(db_card_free_bytes(), 0u);
  EXPECT_EQ(db_store.block_pending, 1);
  EXPECT_EQ(FakeCardWrite(), 2);
  EXPECT_EQ(out.find("CardBufOvrn"), std::string::npos);

  store_trace().clear();
  for (uint32_t i = 0; i < written.size(); i += 211) expect_record(i, written[i]);
  expect_record(static_cast<uint32_t>(written.size() - 1), written.back());
  // The pending block's records too.
  expect_record(20 * 1700 + 3, written[20 * 1700 + 3]);
}

TEST_F(StoreTest, FreeSpaceFollowsTheCard) {
  EXPECT_EQ(db_card_free_bytes(), DB_CARD_SECTORS * 512u);
  db_generic_type r{};
  store_field<uint16_t>(r.bytes, 4, 11);
  set_word(r, 5, 1);
  for (uint32_t k = 0; k < 1701; ++k) db_write_record(&r);
  store_trace().clear();
  EXPECT_EQ(FakeCardWrite(), 0);
  EXPECT_EQ(db_card_free_bytes(), (DB_CARD_SECTORS - 200u) * 512u);
}

TEST_F(StoreTest, CloseHandsOverAndStartsAFreshBlock) {
  std::mt19937 rng(11);
  std::vector<db_generic_type> written;
  // Every type but HC_Sum: the close runs the event characterisation, and
  // random cycle summaries would make it write events of its own.
  for (int k = 0; k < 30; ++k) {
    const uint16_t type = static_cast<uint16_t>(k % 11 + 1);
    db_generic_type r = random_record(rng, type == 2 ? 12 : type);
    db_write_record(&r);
    written.push_back(expected_of(r));
  }
  store_trace().clear();
  db_close_block();
  EXPECT_EQ(db_store.block_pending, 1);
  EXPECT_EQ(FakeCardWrite(), 0);
  std::string out = store_trace();
  EXPECT_NE(out.find(" Close:0, 29 "), std::string::npos);
  EXPECT_EQ(db_store.last_index_on_card, 29u);
  // A second close with nothing new does nothing.
  db_close_block();
  EXPECT_EQ(db_store.block_pending, 0);
  // Records after the close start a fresh block and read back.
  for (int k = 0; k < 20; ++k) {
    db_generic_type r = random_record(rng, 5);
    db_write_record(&r);
    written.push_back(expected_of(r));
  }
  EXPECT_EQ(db_store.ram_block[db_store.active_block].words[0], 30u);
  store_trace().clear();
  for (uint32_t i = 0; i < written.size(); ++i) expect_record(i, written[i]);
  db_close_block();
  EXPECT_EQ(FakeCardWrite(), 0);
  for (uint32_t i = 0; i < written.size(); ++i) expect_record(i, written[i]);
  EXPECT_EQ(db_store.next_card_sector, 2 * DB_BLOCK_SECTORS);
}

TEST_F(StoreTest, CloseWritesAPendingBlockFirst) {
  // A full block pending and a partial one active, as when records written
  // at the end of recording switched blocks: nothing may be lost.
  db_generic_type r{};
  store_field<uint16_t>(r.bytes, 4, 11);
  for (uint32_t k = 0; k < 1750; ++k) {
    set_word(r, 5, k + 1);
    db_write_record(&r);
  }
  ASSERT_EQ(db_store.block_pending, 1);
  store_trace().clear();
  db_close_block();
  EXPECT_EQ(FakeCardWrite(), 0);
  EXPECT_EQ(db_store.block_pending, 0);
  EXPECT_EQ(db_store.next_card_sector, 2 * DB_BLOCK_SECTORS);
  db_generic_type* got = nullptr;
  for (uint32_t k : {0u, 1699u, 1700u, 1749u}) {
    ASSERT_EQ(db_read_record(k, &got), 0) << k;
    EXPECT_EQ(word_of(*got, 5), k + 1);
  }
  std::string out = store_trace();
  EXPECT_EQ(out.find("CardBufOvrn"), std::string::npos);
}

TEST_F(StoreTest, CloseAnswersWhetherTheRecordsAreClosed) {
  db_generic_type r{};
  store_field<uint16_t>(r.bytes, 4, 11);
  EXPECT_EQ(db_close_block(), 0);  // nothing written
  for (uint32_t k = 0; k < 1750; ++k) {
    set_word(r, 5, k + 1);
    db_write_record(&r);
  }
  ASSERT_EQ(db_store.block_pending, 1);
  // A full card cannot take the block already waiting: both stay in RAM.
  db_store.next_card_sector = DB_CARD_SECTORS;
  EXPECT_EQ(db_close_block(), 2);
  db_generic_type* got = nullptr;
  ASSERT_EQ(db_read_record(1749, &got), 0);
  EXPECT_EQ(word_of(*got, 5), 1750u);
  db_store.next_card_sector = 0;
  EXPECT_EQ(db_close_block(), 0);
  EXPECT_EQ(FakeCardWrite(), 0);
  EXPECT_EQ(db_store.last_index_on_card, 1749u);
  EXPECT_EQ(db_close_block(), 0);  // nothing new
}

TEST_F(StoreTest, FailedWritesRetryThenEndFatally) {
  setup_block.monitoring_on = 1;
  db_generic_type r{};
  store_field<uint16_t>(r.bytes, 4, 11);
  set_word(r, 5, 1);
  for (uint32_t k = 0; k < 1701; ++k) db_write_record(&r);
  db_set_card_write_failures(3);
  store_trace().clear();
  EXPECT_EQ(FakeCardWrite(), 3);
  EXPECT_EQ(FakeCardWrite(), 3);
  EXPECT_EQ(FakeCardWrite(), 3);
  EXPECT_EQ(+setup_block.card_write_retries, 3);
  EXPECT_EQ(db_store.block_pending, 1);
  EXPECT_EQ(FakeCardWrite(), 3);  // fourth call: the fatal end
  std::string out = store_trace();
  EXPECT_NE(out.find(" WrErr "), std::string::npos);
  EXPECT_NE(out.find(" Fatal_Card_retry_ERROR! "), std::string::npos);
  EXPECT_EQ(+setup_block.card_fatal_warning, 1);
  EXPECT_EQ(+setup_block.recording_full, 1);
  EXPECT_EQ(+setup_block.monitoring_on, 0);
  EXPECT_EQ(db_store.block_pending, 0);

  // One failure then success: the block reaches the card, retries reset.
  SetUp();
  for (uint32_t k = 0; k < 1701; ++k) db_write_record(&r);
  db_set_card_write_failures(1);
  store_trace().clear();
  EXPECT_EQ(FakeCardWrite(), 3);
  EXPECT_EQ(FakeCardWrite(), 0);
  EXPECT_EQ(db_store.write_retries, 0);
  EXPECT_EQ(db_store.next_card_sector, DB_BLOCK_SECTORS);
}

TEST_F(StoreTest, RecordZeroRestartsFromTheFirstBlock) {
  db_generic_type r{};
  store_field<uint16_t>(r.bytes, 4, 11);
  for (uint32_t k = 0; k < 4000; ++k) {
    set_word(r, 5, k + 1);
    db_write_record(&r);
    FakeCardWrite();
  }
  db_generic_type* got = nullptr;
  store_trace().clear();
  ASSERT_EQ(db_read_record(2000, &got), 0);
  ASSERT_EQ(db_read_record(0, &got), 0);
  std::string out = store_trace();
  EXPECT_EQ(word_of(*got, 5), 1u);
  EXPECT_EQ(db_store.cached_block_sector, 0u);
  EXPECT_NE(out.rfind("a"), std::string::npos);
}

// Corrupt RAM block heads and zero-run counts give read failure 3, never a
// read out of bounds, and leave the cache empty for the next read.
TEST_F(StoreTest, CorruptRamBlockReadsAsFailure) {
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t value;
  };
  std::mt19937 rng(17);
  for (const Case& c : {Case{"first after last", 0, 50},
                        Case{"more than 1700 records", 1, 5000},
                        Case{"huge zero run", 3, 0xFFFFFFF0u},
                        Case{"run past the records", 3, 256 * 40},
                        Case{"last beyond written words", 1, 1699}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (int k = 0; k < 10; ++k) {
      db_generic_type r = random_record(rng, 12, 0);
      set_word(r, 2, 0);  // word 2 zero: the count follows at block word 4
      db_write_record(&r);
    }
    uint32_t* words = db_store.ram_block[0].words;
    // Record 0 packs as: 0 (its index), the run count at block word 3, ...
    words[c.word] = c.value;
    if (c.word == 1) setup_block.last_record_index = c.value;
    db_generic_type* got = nullptr;
    store_trace().clear();
    EXPECT_EQ(db_read_record(3, &got), 3);
      EXPECT_EQ(db_store.cache_first_index, 0xFFFFFFFFu);
  }
}

TEST_F(StoreTest, UnpackBlockTable) {
  static db_block_type block;
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint16_t status;
  };
  const std::vector<Case> cases = {
      {"one zero record", {7, 7, 0, 255}, 0},
      {"two records", {1, 2, 1, 0, 254, 2, 0, 254}, 0},
      {"first after last", {3, 2, 0, 255}, 3},
      {"1,701 records", {0, 1700, 0, 255}, 3},
      {"count past the records", {0, 0, 0, 256}, 3},
      {"count near 2^32", {0, 1, 0, 0xFFFFFFFFu}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(&block, 0xEE, sizeof block);
    for (size_t i = 0; i < c.words.size(); ++i) block.words[i] = c.words[i];
    EXPECT_EQ(unpack_block(&block, 0), c.status);
    if (c.status == 3) {
      EXPECT_EQ(db_store.cache_first_index, 0xFFFFFFFFu);
    }
  }
  // A block whose records run out of words: all nonzero words, no end.
  for (uint32_t i = 0; i < DB_BLOCK_WORDS; ++i) block.words[i] = 0x5555u;
  block.words[0] = 0;
  block.words[1] = 1699;
  EXPECT_EQ(unpack_block(&block, 0), 3);
  // A zero word in the very last position has no count.
  for (uint32_t i = 2; i < DB_BLOCK_WORDS; ++i) block.words[i] = 0x77u;
  block.words[0] = 0;
  block.words[1] = 99;  // 100 x 256 = 25,600 words wanted, only 25,598 there
  block.words[DB_BLOCK_WORDS - 1] = 0;
  EXPECT_EQ(unpack_block(&block, 0), 3);
}

TEST_F(StoreTest, ReadCardRange) {
  EXPECT_EQ(ReadFakeCard(DB_CARD_SECTORS - 1, 1), 0);
  EXPECT_EQ(ReadFakeCard(DB_CARD_SECTORS, 1), 2);
  EXPECT_EQ(ReadFakeCard(DB_CARD_SECTORS - 100, 200), 2);
}

TEST_F(StoreTest, SpareWord) {
  db_spare_word_set(0x1234);
  EXPECT_EQ(db_spare_word_get(), 0x1234);
}

}  // namespace

namespace {

// A block that the fetch's own card write has just put on the card is
// found there, also when the search starts from an earlier block.
TEST_F(StoreTest, BlockWrittenByTheFetchItselfIsFound) {
  db_generic_type r{};
  store_field<uint16_t>(r.bytes, 4, 11);
  auto write = [&r](uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
      set_word(r, 5, db_store.next_record_index + 1);
      db_write_record(&r);
    }
  };
  write(1701);  // block 0 pending, not yet on the card
  db_generic_type* got = nullptr;
  ASSERT_EQ(db_read_record(5, &got), 0);
  EXPECT_EQ(word_of(*got, 5), 6u);
  EXPECT_EQ(db_store.next_card_sector, DB_BLOCK_SECTORS);
  // The cache now holds block 0; block 1 fills and waits, then is read.
  write(1700);
  ASSERT_EQ(db_store.block_pending, 1);
  ASSERT_EQ(db_read_record(2000, &got), 0);
  EXPECT_EQ(word_of(*got, 5), 2001u);
  EXPECT_EQ(db_store.next_card_sector, 2 * DB_BLOCK_SECTORS);
  ASSERT_EQ(db_read_record(3, &got), 0);
  EXPECT_EQ(word_of(*got, 5), 4u);
  ASSERT_EQ(db_read_record(3400, &got), 0);  // the active RAM block
  EXPECT_EQ(word_of(*got, 5), 3401u);
}

}  // namespace

namespace {

// A RAM block read while it is being filled, then filled up, handed over and
// written to the card: its records are found on the card, the newer ones too.
TEST_F(StoreTest, RecordsOfARamBlockReadEarlierAreFoundOnTheCard) {
  db_generic_type r{};
  store_field<uint16_t>(r.bytes, 4, 11);
  auto write = [&r](uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
      set_word(r, 5, db_store.next_record_index + 1);
      db_write_record(&r);
    }
  };
  db_generic_type* got = nullptr;
  struct step {
    const char* name;
    bool written_by_the_fetch;  // else by a key wait's write before it
  } cases[] = {{"written in the key wait", false}, {"written by the fetch itself", true}};
  for (const step& c : cases) {
    SCOPED_TRACE(c.name);
    db_store_reset();
    write(100);
    ASSERT_EQ(db_read_record(50, &got), 0);  // the cache holds RAM records 0-99
    write(1700);                               // block 0 (0-1699) waits for the card
    if (!c.written_by_the_fetch) FakeCardWrite();
    for (uint32_t k : {150u, 1699u, 99u, 1750u, 1000u}) {
      ASSERT_EQ(db_read_record(k, &got), 0) << k << store_trace();
      EXPECT_EQ(word_of(*got, 5), k + 1);
    }
    EXPECT_EQ(db_store.next_card_sector, DB_BLOCK_SECTORS);
  }
}

// Writes, card writes, closes and reads in any order: every record stored
// reads back as written, on its first asking.
TEST_F(StoreTest, EveryStoredRecordReadsBackWhateverTheOrderOfCalls) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    db_store_reset();
    std::memset(&setup_block, 0, sizeof setup_block);
    std::mt19937 rng(seed);
    // By index: a close may store records of its own (the last
    // characterisation run).
    std::vector<std::pair<uint32_t, db_generic_type>> written;
    uint32_t reads = 0;
    bool failed = false;
    for (int step = 0; step < 5000 && !failed; ++step) {
      const uint32_t what = rng() % 100;
      if (what < 70) {
        db_generic_type r = random_record(rng, static_cast<uint16_t>(1 + rng() % 3));
        db_write_record(&r);
        written.push_back({word_of(r, 0), expected_of(r)});
      } else if (what < 76) {
        FakeCardWrite();
      } else if (what < 77) {
        db_close_block();
      } else if (!written.empty()) {
        // Mostly the newest records, as the characterisation reads them.
        const size_t n = written.size();
        const auto& [index, want] = written[rng() % 3 == 0 ? rng() % n : n - 1 - rng() % std::min<size_t>(n, 400)];
        db_generic_type* got = nullptr;
        store_trace().clear();
        const uint16_t status = db_read_record(index, &got);
        EXPECT_EQ(status, 0) << "record " << index << ", card at sector " << db_store.next_card_sector << ": "
                             << store_trace();
        if (status == 0) {
          EXPECT_EQ(std::memcmp(got, &want, sizeof want), 0) << index;
        }
        failed = status != 0 || std::memcmp(got, &want, sizeof want) != 0;
        ++reads;
      }
      // The card keeps up: no block is overwritten unwritten.
      ASSERT_EQ(+setup_block.card_overrun_warning, 0);
      if (db_store.next_card_sector + 2 * DB_BLOCK_SECTORS >= db_card_capacity()) break;
    }
    EXPECT_GT(reads, 200u);
  }
}

}  // namespace
