// An independent writer of data files for the tests: records packed into
// blocks in the file's order, behind a setup-image header.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/base/store_fixture.h"

inline constexpr size_t HEADER_BYTES = 15360;

inline uint32_t reversed(uint32_t v) { return __builtin_bswap32(v); }

// An independent writer of the file format: records in the big-endian
// layout, zero-run packed with big-endian counts, block heads big-endian,
// then every 16-bit unit exchanged.
class FileWriter {
 public:
  // The setup image in front of the blocks: filler unless a test sets one.
  std::vector<uint8_t> header = std::vector<uint8_t>(HEADER_BYTES, 0x5A);
  void add_block(const std::vector<db_generic_type>& records) {
    std::vector<uint32_t> words(DB_BLOCK_WORDS + 400, 0);
    words[0] = reversed(load_field<uint32_t>(records.front().bytes, 0));
    words[1] = reversed(load_field<uint32_t>(records.back().bytes, 0));
    size_t pos = 2;
    for (const db_generic_type& native : records) {
      db_generic_type be = native;
      record_to_file_byte_order(&be);
      swap_bytes16(be.bytes, DB_RECORD_BYTES);  // back to plain big-endian
      const uint32_t n = kept_words(load_field<uint16_t>(native.bytes, 4));
      uint32_t i = 0;
      while (i < n) {
        uint32_t w = load_field<uint32_t>(be.bytes, 4 * i);
        words[pos++] = w;
        ++i;
        if (w != 0) continue;
        uint32_t run = 0;
        while (i < n && load_field<uint32_t>(be.bytes, 4 * i) == 0) {
          ++run;
          ++i;
        }
        if (i == n) run += 256 - n;
        words[pos++] = reversed(run);
      }
      if (n < 256 && load_field<uint32_t>(be.bytes, 4 * (n - 1)) != 0) {
        words[pos++] = 0;
        words[pos++] = reversed(255 - n);
      }
    }
    EXPECT_LT(pos, DB_BLOCK_WORDS);
    std::vector<uint8_t> bytes(sizeof(uint32_t) * DB_BLOCK_WORDS);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    swap_bytes16(bytes.data(), bytes.size());
    blocks_.push_back(bytes);
  }
  std::vector<uint8_t>& block(size_t k) { return blocks_[k]; }
  ~FileWriter() {
    for (const std::string& p : paths_) std::remove(p.c_str());
  }
  std::string write(size_t cut = 0) {
    std::string path = ::testing::TempDir() + "store_data_file_" + std::to_string(getpid()) + "_" +
                       std::to_string(counter_++) + ".vdq";
    paths_.push_back(path);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), f);
    for (const auto& b : blocks_) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    if (cut) {
      std::FILE* g = std::fopen(path.c_str(), "r+b");
      (void)!ftruncate(fileno(g), static_cast<off_t>(HEADER_BYTES + cut));
      std::fclose(g);
    }
    return path;
  }

 private:
  std::vector<std::vector<uint8_t>> blocks_;
  std::vector<std::string> paths_;
  static inline int counter_ = 0;
};

