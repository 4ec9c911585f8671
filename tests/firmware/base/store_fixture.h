// Shared set-up of the record store tests: a zeroed working setup and a
// freshly reset store, and helpers that build records of every type.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/record_store.h"
#include "base/records.h"

inline uint32_t kept_words(uint16_t type, uint16_t metering_mode = 0) {
  switch (type) {
    case 1: return metering_mode == 1 ? 23 : 71;
    case 2: return 73;
    case 3: return 51;
    case 4: return 255;
    case 5: return 105;
    case 6: return 133;
    case 9: return 254;
    case 10: return 38;
    case 11: return 27;
    default: return 256;
  }
}

inline uint32_t word_of(const db_generic_type& r, uint32_t i) { return load_field<uint32_t>(r.bytes, 4 * i); }
inline void set_word(db_generic_type& r, uint32_t i, uint32_t w) { store_field<uint32_t>(r.bytes, 4 * i, w); }

// A record of `type` whose words 1..255 are random with zero runs mixed in;
// word 1 keeps the type in its low half.
inline db_generic_type random_record(std::mt19937& rng, uint16_t type, int zero_percent = 40) {
  db_generic_type r{};
  std::uniform_int_distribution<uint32_t> any;
  std::uniform_int_distribution<int> pct(0, 99);
  for (uint32_t i = 1; i < 256; ++i) set_word(r, i, pct(rng) < zero_percent ? 0 : any(rng));
  store_field<uint16_t>(r.bytes, 4, type);
  if (type == 4) store_field<uint16_t>(r.bytes, 16, static_cast<uint16_t>(any(rng) % 10));
  return r;
}

// What the store keeps of a record: its index and the type's words.
inline db_generic_type expected_of(const db_generic_type& written, uint16_t metering_mode = 0) {
  db_generic_type e = written;
  uint32_t n = kept_words(load_field<uint16_t>(written.bytes, 4), metering_mode);
  for (uint32_t i = n; i < 256; ++i) set_word(e, i, 0);
  return e;
}

// Console traces of the code under test, kept for the checks.
inline std::string& store_trace() {
  static std::string text;
  return text;
}
inline void store_trace_sink(const char* data, size_t n) { store_trace().append(data, n); }

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_console_sink(store_trace_sink);
    store_trace().clear();
    std::memset(&setup_block, 0, sizeof setup_block);
    reading_data_file = 0;
    data_file_handle = nullptr;
    old_file_layout = 0;
    db_set_card_write_failures(0);
    db_set_card_capacity(0);
    db_store_reset();
  }
  void TearDown() override {
    reading_data_file = 0;
    data_file_handle = nullptr;
    db_set_card_write_failures(0);
    db_set_card_capacity(0);
    db_store_reset();
    set_console_sink(nullptr);
  }
};
