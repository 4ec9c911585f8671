// Data files and setup templates opened from a drive: the setup image's
// byte order and old layouts, records read back by number, the write guard,
// refusals of malformed files, and the file list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <string>
#include <vector>

#include "base/records.h"
#include "display/dialogs.h"
#include "display/touch_keys.h"
#include "events/setup_defaults.h"
#include "firmware/base/store_fixture.h"
#include "link/vantor.h"
#include "storage/data_files.h"
#include "support/fake_panel.h"

namespace {

// An independent writer of the file format: values are put big-endian at
// their offsets, records are packed with big-endian zero-run counts, and
// the whole file then has the bytes of every 16-bit unit exchanged.
class VdqWriter {
 public:
  explicit VdqWriter(size_t header_bytes = 15360) : image_(header_bytes, 0) {}
  void stamp(char letter, uint8_t major, uint8_t minor, uint8_t build) {
    image_[0x46] = static_cast<uint8_t>(letter);
    image_[0x47] = major;
    image_[0x48] = minor;
    image_[0x49] = build;
  }
  void be16(size_t at, uint16_t v) {
    image_.at(at) = static_cast<uint8_t>(v >> 8);
    image_.at(at + 1) = static_cast<uint8_t>(v);
  }
  void be32(size_t at, uint32_t v) {
    be16(at, static_cast<uint16_t>(v >> 16));
    be16(at + 2, static_cast<uint16_t>(v));
  }
  void bef(size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    be32(at, v);
  }
  void text(size_t at, const char* s) { std::memcpy(&image_.at(at), s, std::strlen(s)); }
  // A block of generic records index first..last, as a big-endian machine
  // holds them: the header, and payload word 4 = index * 3 + 1; packed by
  // zero runs over all 256 words.
  void add_block(uint32_t first, uint32_t last, uint32_t seconds) {
    std::vector<uint32_t> words;
    auto put = [&](uint32_t v) { words.push_back(__builtin_bswap32(v)); };
    put(first);
    put(last);
    for (uint32_t i = first; i <= last; ++i) {
      uint32_t rec[256] = {};
      rec[0] = i;
      rec[1] = 12u << 16;             // type 12, seconds' high half 0
      rec[2] = (seconds + i) << 16;   // seconds' low half, microseconds 0
      rec[4] = i * 3 + 1;
      for (uint32_t k = 0; k < 256;) {
        put(rec[k]);
        if (rec[k++] != 0) continue;
        uint32_t run = 0;
        while (k < 256 && rec[k] == 0) {
          ++run;
          ++k;
        }
        put(run);
      }
    }
    std::vector<uint8_t> bytes(102400, 0);
    std::memcpy(bytes.data(), words.data(), std::min(bytes.size(), 4 * words.size()));
    blocks_.push_back(bytes);
  }
  std::vector<uint8_t>& image() { return image_; }
  // The first `bytes` of block k overwritten with `value`.
  void spoil_block(size_t k, uint8_t value, size_t bytes) {
    std::fill(blocks_.at(k).begin(), blocks_.at(k).begin() + static_cast<long>(bytes), value);
  }
  std::string write(const std::string& name, size_t cut_to = 0) {
    std::vector<uint8_t> all = image_;
    for (const auto& b : blocks_) all.insert(all.end(), b.begin(), b.end());
    if (cut_to) all.resize(cut_to);
    for (size_t i = 0; i + 1 < all.size(); i += 2) std::swap(all[i], all[i + 1]);
    std::string path = ::testing::TempDir() + "vdq_" + std::to_string(getpid()) + "_" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);
    paths_.push_back(path);
    return path;
  }
  ~VdqWriter() {
    for (const auto& p : paths_) std::remove(p.c_str());
  }

 private:
  std::vector<uint8_t> image_;
  std::vector<std::vector<uint8_t>> blocks_;
  std::vector<std::string> paths_;
};

class DataFilesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    setup_block.version_stamp = {'V', 9, 8, 7};
    std::strcpy(setup_block.version_banner, "working banner");
    // Keeps the rebuild question (a multiple of 1 MiB) out of the way.
    chosen_file_size = 1;
  }
  void TearDown() override {
    if (data_file_handle) std::fclose(data_file_handle);
    data_file_handle = nullptr;
    StoreTest::TearDown();
  }
};

TEST_F(DataFilesTest, DataFileInstallsConvertedSetupAndReadsRecordsByNumber) {
  VdqWriter w;
  w.stamp('V', 3, 1, 0);
  w.text(0, "file banner");
  w.text(0x4a, "Plant <A>&B");
  w.be16(0x007e + 2 * 3, 0x0123);           // capture trigger mask 3
  w.be32(0x0070, 77);                       // rms post start cycles
  w.bef(0x00a8 + 4 * 37, 1.5f);             // trigger_limits[3].value[7]
  w.bef(0x0280 + 32 * 5 + 4, 2.25f);        // journal_limits.volts[5] Hi
  w.be32(0x0280 + 32 * 5 + 28, 0x42);       // its flags
  w.be16(0x2d82 + 2 * 4, 900);              // journal_intervals[4]
  w.be16(0x2dd2, 2);                        // circuit_type
  w.bef(0x2de0, 230.0f);                    // nominal_volts
  w.be32(0x2eac, 249);                      // last_record_index
  w.be16(0x2ed0, 0x0102);                   // en50160_options
  w.be32(0x2ed4, 216);                      // signalling_frequencies[0]
  w.be16(0x2ef6, 1);                        // fast_board_word
  w.bef(0x2f08 + 36 * 2 + 4, 3.5f);         // harmonic_list[2] Hi
  w.bef(0x38d8, 1.1f);                      // en50160 upper voltage
  w.be16(0x00a2, 1);                        // monitoring_on in the file
  w.add_block(0, 199, 1000);
  w.add_block(200, 249, 1000);
  const std::string path = w.write("round.vdq");

  ASSERT_EQ(open_data_file(path.c_str(), 1), 6);
  EXPECT_EQ(+reading_data_file, 1);
  EXPECT_EQ(+old_file_layout, 0);
  EXPECT_EQ(+db_store.next_card_sector, DB_DATA_FILE_SECTOR);
  EXPECT_EQ(std::string(setup_block.site_name), "Plant <A>&B");
  EXPECT_EQ(std::string(setup_block.version_banner), "working banner");
  EXPECT_EQ(+setup_block.version_stamp.major, 9);
  capture_setup_type cap = setup_block.capture_setup;
  EXPECT_EQ(cap.trigger_channel_masks[3], 0x0123);
  EXPECT_EQ(cap.rms_post_start_cycles, 77u);
  trigger_limit_type tl = setup_block.trigger_limits[3];
  EXPECT_FLOAT_EQ(tl.value[7], 1.5f);
  threshold_record_type th = setup_block.journal_limits.volts[5];
  EXPECT_FLOAT_EQ(th.limit_high, 2.25f);
  EXPECT_EQ(th.limit_flags, 0x42u);
  EXPECT_EQ(+setup_block.journal_intervals[4], 900);
  EXPECT_EQ(+setup_block.circuit_type, 2);
  EXPECT_FLOAT_EQ(+setup_block.nominal_volts, 230.0f);
  EXPECT_EQ(+setup_block.last_record_index, 249u);
  EXPECT_EQ(+setup_block.en50160_options, 0x0102);
  EXPECT_EQ(+setup_block.signalling_frequencies[0], 216u);
  EXPECT_EQ(+setup_block.fast_board_word, 1);
  limit_entry_type entry = setup_block.harmonic_list[2];
  EXPECT_FLOAT_EQ(entry.limits.limit_high, 3.5f);
  en50160_limits_type en = setup_block.en50160_limits;
  EXPECT_FLOAT_EQ(en.voltage_upper, 1.1f);
  EXPECT_EQ(+setup_block.monitoring_on, 0);
  EXPECT_EQ(+setup_block.recording_done, 1);
  EXPECT_EQ(+run_state.samples_per_cycle, 256u);

  for (uint32_t i : {0u, 199u, 200u, 249u, 17u, 230u}) {
    db_generic_type* r = nullptr;
    ASSERT_EQ(db_read_record(i, &r), 0) << i;
    EXPECT_EQ(load_field<uint32_t>(r->bytes, 0), i);
    EXPECT_EQ(load_field<uint16_t>(r->bytes, 4), 12);
    EXPECT_EQ(load_field<uint32_t>(r->bytes, 6), 1000 + i);
    EXPECT_EQ(word_of(*r, 4), __builtin_bswap32(i * 3 + 1));  // opaque payload stays as stored
  }
  db_generic_type* r = nullptr;
  EXPECT_EQ(db_read_record(250, &r), 1);
}

TEST_F(DataFilesTest, WritesAreBarredWhileAFileIsOpenAndResumeAfterClose) {
  VdqWriter w;
  w.stamp('V', 3, 1, 0);
  w.be32(0x2eac, 9);
  w.add_block(0, 9, 5);
  ASSERT_EQ(open_data_file(w.write("guard.vdq").c_str(), 1), 6);
  db_generic_type rec{};
  store_field<uint16_t>(rec.bytes, 4, 12);
  db_write_record(&rec);
  EXPECT_EQ(+setup_block.last_record_index, 9u);
  EXPECT_EQ(+db_store.used_words, 2u);
  EXPECT_EQ(close_data_file_mode(), 6);
  EXPECT_EQ(+reading_data_file, 0);
  db_store_reset();
  db_write_record(&rec);
  EXPECT_EQ(+setup_block.last_record_index, 0u);
  EXPECT_EQ(+db_store.next_record_index, 1u);
}

TEST_F(DataFilesTest, HeaderSizeFollowsTheVersionStamp) {
  struct Case {
    char letter;
    uint8_t major, minor;
    size_t header;
  };
  const Case cases[] = {{'E', 2, 4, 11776}, {'E', 1, 0, 11776}, {'E', 2, 5, 15360},
                        {'V', 2, 4, 15360}, {'E', 3, 0, 15360}};
  for (const Case& c : cases) {
    VdqWriter w(c.header);
    w.stamp(c.letter, c.major, c.minor, 0);
    // The last index where the converted layout puts it.
    const bool old_setup = c.letter == 'E';
    w.be32(old_setup ? 0x2eac - 672 : 0x2eac, 3);
    w.add_block(0, 3, 50);
    ASSERT_EQ(open_data_file(w.write("hdr.vdq").c_str(), 1), 6) << c.letter << int(c.major) << int(c.minor);
    EXPECT_EQ(+old_file_layout, c.header == 11776 ? 1 : 0);
    EXPECT_EQ(+setup_block.last_record_index, 3u);
    db_generic_type* r = nullptr;
    ASSERT_EQ(db_read_record(3, &r), 0) << c.letter << int(c.major) << int(c.minor);
    EXPECT_EQ(load_field<uint32_t>(r->bytes, 6), 53u);
  }
}

TEST_F(DataFilesTest, OldLayoutTakesNoRecordDataIntoTheSetup) {
  VdqWriter w(11776);
  w.stamp('E', 2, 4, 0);
  w.be16(0x2d80 - 672, 7);      // demand_subintervals, old offset
  w.be16(0x2d82 + 8 - 672, 60); // journal_intervals[4]
  w.be32(0x2eac - 672, 1);
  w.add_block(0, 1, 9);  // its bytes lie where the old window_cycles would be
  ASSERT_EQ(open_data_file(w.write("old.vdq").c_str(), 1), 6);
  EXPECT_EQ(+setup_block.demand_subintervals, 7);
  EXPECT_EQ(+setup_block.journal_intervals[4], 60);
  EXPECT_EQ(+setup_block.window_cycles, 12);  // not record bytes, the default
}

TEST_F(DataFilesTest, OldTemplatesAreConverted) {
  struct Case {
    char letter;
    uint8_t major, minor, build;
    bool converted;
  };
  const Case cases[] = {{'V', 1, 2, 0, true}, {'V', 1, 2, 1, false}, {'V', 1, 0, 9, true},
                        {'V', 1, 1, 3, true}, {'E', 4, 7, 2, true},  {'V', 2, 0, 0, false}};
  for (const Case& c : cases) {
    VdqWriter w(14782);
    w.stamp(c.letter, c.major, c.minor, c.build);
    w.bef(8320, 4.0f);
    ASSERT_EQ(load_setup_template(w.write("t.set").c_str()), 6);
    threshold_record_type moved = setup_block.journal_limits.dmd[0];
    threshold_record_type kept;
    std::memcpy(&kept, reinterpret_cast<const uint8_t*>(&setup_block) + 8320, sizeof kept);
    if (c.converted) {
      EXPECT_FLOAT_EQ(moved.limit_very_high, 4.0f) << int(c.minor) << int(c.build);
    } else {
      EXPECT_FLOAT_EQ(kept.limit_very_high, 4.0f) << int(c.minor) << int(c.build);
    }
    // A template leaves the records the card's.
    EXPECT_EQ(+reading_data_file, 0);
    EXPECT_EQ(data_file_handle, nullptr);
  }
  // An old template may be no longer than the old setup.
  VdqWriter w(13734);
  w.stamp('V', 1, 2, 0);
  EXPECT_EQ(load_setup_template(w.write("short_old.set").c_str()), 6);
}

TEST_F(DataFilesTest, MalformedFilesAreRefusedAndChangeNothing) {
  std::FILE* keep = std::tmpfile();
  data_file_handle = keep;
  setup_block.circuit_type = 5;
  setup_block.last_record_index = 42;
  setup_block_type before = setup_block;
  const db_store_type* store = &db_store;
  const uint32_t sector_before = store->next_card_sector;

  struct Case {
    const char* name;
    size_t header;
    char letter;
    size_t cut;
    uint16_t is_data;
  };
  const Case cases[] = {
      {"empty.vdq", 15360, 'V', 1, 1},      // one byte
      {"short_header.vdq", 15360, 'V', 15000, 1},
      {"short_old_header.vdq", 11776, 'E', 11000, 1},
      {"no_stamp.vdq", 15360, 0, 0, 1},
      {"lowercase_stamp.set", 14782, 'v', 0, 0},
      {"short.set", 14000, 'V', 0, 0},
      {"tiny.set", 60, 'V', 0, 0},
  };
  for (const Case& c : cases) {
    VdqWriter w(c.header);
    if (c.header > 0x4a) w.stamp(c.letter, 3, 0, 0);
    store_trace().clear();
    EXPECT_EQ(open_data_file(w.write(c.name, c.cut).c_str(), c.is_data), 2) << c.name;
    EXPECT_EQ(std::memcmp(&before, &setup_block, sizeof before), 0) << c.name;
    EXPECT_EQ(data_file_handle, keep) << c.name;
    EXPECT_EQ(+store->next_card_sector, sector_before) << c.name;
  }
  store_trace().clear();
  EXPECT_EQ(open_data_file("/nonexistent/dir/x.vdq", 1), 2);
  EXPECT_NE(store_trace().find(" Can't open /nonexistent/dir/x.vdq"), std::string::npos);
  EXPECT_EQ(open_data_file(::testing::TempDir().c_str(), 0), 2);  // a directory
  EXPECT_EQ(std::memcmp(&before, &setup_block, sizeof before), 0);
  std::fclose(keep);
  data_file_handle = nullptr;
}

// A FIFO put where the browser listed a file (on the /tmp drive anyone can
// write to) is refused at once, for either kind, instead of hanging the
// firmware in the open; an alarm ends a test that hangs all the same.
TEST_F(DataFilesTest, AFifoInPlaceOfAFileIsRefusedWithoutWaiting) {
  const std::string dir = ::testing::TempDir() + "fifo_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  set_drive_directory('F', dir.c_str());
  const setup_block_type before = setup_block;
  for (const char* name : {"swapped.vdq", "swapped.set"}) {
    const std::string path = dir + "/" + name;
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    alarm(20);
    EXPECT_EQ(open_data_file(path.c_str(), name[8] == 'v' ? 1 : 0), 2) << name;
    alarm(0);
    std::remove(path.c_str());
  }
  EXPECT_EQ(std::memcmp(&before, &setup_block, sizeof before), 0);
  EXPECT_EQ(data_file_handle, nullptr);
  set_drive_directory('F', nullptr);
  rmdir(dir.c_str());
}

TEST_F(DataFilesTest, BlockHeadsOutsideTheFileFailTheRead) {
  VdqWriter w;
  w.stamp('V', 3, 0, 0);
  w.be32(0x2eac, 1699);  // as many records as its one block can hold; it has 100
  w.add_block(0, 99, 1);
  ASSERT_EQ(open_data_file(w.write("claims.vdq").c_str(), 1), 6);
  db_generic_type* r = nullptr;
  EXPECT_EQ(db_read_record(50, &r), 0);
  EXPECT_EQ(db_read_record(1000, &r), 3);
  EXPECT_EQ(db_read_record(1699, &r), 3);
  EXPECT_EQ(db_read_record(1700, &r), 1);

  VdqWriter bad;
  bad.stamp('V', 3, 0, 0);
  bad.be32(0x2eac, 10);
  bad.add_block(9, 2, 1);  // head out of order
  ASSERT_EQ(open_data_file(bad.write("badhead.vdq").c_str(), 1), 6);
  EXPECT_EQ(db_read_record(3, &r), 3);
}

// Setup values a setup may leave unset take their defaults.
TEST_F(DataFilesTest, UnsetSetupValuesTakeDefaults) {
  VdqWriter w;
  w.stamp('V', 3, 0, 0);
  w.be32(0x2ed4 + 4, 5000); // signalling frequency beyond the spectrum
  w.be32(0x2eac, 1);
  w.add_block(0, 1, 1);
  ASSERT_EQ(open_data_file(w.write("ranges.vdq").c_str(), 1), 6);
  EXPECT_EQ(+setup_block.signalling_frequencies[1], 0u);
  EXPECT_EQ(+setup_block.journal_intervals[0], 600);
  EXPECT_EQ(+setup_block.window_cycles, 12);
  EXPECT_FLOAT_EQ(setup_block.nominal_frequency, 60.0f);
}

// A foreign or garbage header is refused at once, with its reason and the
// file's name on the console, and changes nothing; the files of this
// instrument still load.
TEST_F(DataFilesTest, ForeignHeadersAreRefusedWithTheirReason) {
  std::FILE* keep = std::tmpfile();
  data_file_handle = keep;
  setup_block.circuit_type = 5;
  setup_block.last_record_index = 42;
  const setup_block_type before = setup_block;
  const uint32_t sector_before = db_store.next_card_sector;

  struct Case {
    const char* name;
    const char* reason;
    std::function<void(VdqWriter&)> spoil;
    uint16_t is_data = 1;
  };
  auto count = [](uint32_t n) { return [n](VdqWriter& w) { w.be32(0x2eac, n); }; };
  const Case cases[] = {
      {"huge_count.vdq", "record count", count(216000000)},
      {"all_ones_count.vdq", "record count", count(0xFFFFFFFFu)},
      {"one_too_many.vdq", "record count", count(3 * 1700)},
      {"circuit.vdq", "circuit type", [](VdqWriter& w) { w.be16(0x2dd2, 99); }},
      {"monitoring.set", "monitoring mode", [](VdqWriter& w) { w.be16(0x2dd4, 40); }, 0},
      {"metering.vdq", "metering mode", [](VdqWriter& w) { w.be16(0x2ef4, 7); }},
      {"characterizer.vdq", "characterizer mode", [](VdqWriter& w) { w.be16(0x2ee8, 9); }},
      {"harmonics.set", "harmonic list", [](VdqWriter& w) { w.be32(0x2f00, 1000); }, 0},
      {"window.vdq", "window cycles", [](VdqWriter& w) { w.be16(0x3804, 99); }},
      {"volts.vdq", "nominal volts", [](VdqWriter& w) { w.bef(0x2de0, -4.65e-29f); }},
      {"amps.set", "nominal amps", [](VdqWriter& w) { w.bef(0x2de4, std::nanf("")); }, 0},
      {"frequency.vdq", "nominal frequency", [](VdqWriter& w) { w.bef(0x2de8, 1e9f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VdqWriter w(c.is_data ? 15360 : 14782);
    w.stamp('V', 3, 0, 0);
    w.be32(0x2eac, 10);
    if (c.is_data) {
      for (uint32_t k = 0; k < 3; ++k) w.add_block(k * 10, k * 10 + 9, 1);
    }
    c.spoil(w);
    const std::string path = w.write(c.name);
    store_trace().clear();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(open_data_file(path.c_str(), c.is_data), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_NE(store_trace().find(std::string(" Not a setup file (") + c.reason + "): " + path), std::string::npos)
        << store_trace();
    EXPECT_EQ(std::memcmp(&before, &setup_block, sizeof before), 0);
    EXPECT_EQ(data_file_handle, keep);
    EXPECT_EQ(+db_store.next_card_sector, sector_before);
  }

  // Random files, a few with the stamp of a setup: none is taken.
  std::mt19937 rng(39);
  for (int n = 0; n < 300; ++n) {
    VdqWriter w(n % 2 ? 15360 : 14782);
    for (uint8_t& b : w.image()) b = static_cast<uint8_t>(rng());
    if (n % 3 == 0) w.stamp('V', 2, 7, 0);
    if (n % 2) w.add_block(0, 9, 1);
    const std::string path = w.write("random_" + std::to_string(n));
    EXPECT_EQ(open_data_file(path.c_str(), static_cast<uint16_t>(n % 2)), 2) << n;
  }
  EXPECT_EQ(std::memcmp(&before, &setup_block, sizeof before), 0);
  std::fclose(keep);
  data_file_handle = nullptr;

  // What this instrument writes loads: its template, and a recording behind
  // the same setup image.
  const std::string dir = ::testing::TempDir() + "own_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  set_drive_directory('C', dir.c_str());
  build_default_setup();
  setup_block.nominal_volts = 230.0f;
  setup_block.nominal_frequency = 50.0f;
  ASSERT_EQ(card_save_setup_template("own"), 6);
  const std::string own = dir + "/own.set";
  ASSERT_EQ(load_setup_template(own.c_str()), 6);
  EXPECT_FLOAT_EQ(setup_block.nominal_volts, 230.0f);
  EXPECT_EQ(+reading_data_file, 0);
  std::FILE* t = std::fopen(own.c_str(), "rb");
  ASSERT_NE(t, nullptr);
  VdqWriter rec;
  ASSERT_EQ(std::fread(rec.image().data(), 1, 14782, t), 14782u);
  std::fclose(t);
  // The template's bytes are in file order already; the writer exchanges
  // the 16-bit units once more, so undo that here.
  for (size_t i = 0; i + 1 < 14782; i += 2) std::swap(rec.image()[i], rec.image()[i + 1]);
  rec.be32(0x2eac, 19);
  rec.add_block(0, 19, 5);
  ASSERT_EQ(open_data_file(rec.write("own.vdq").c_str(), 1), 6);
  EXPECT_FLOAT_EQ(setup_block.nominal_frequency, 50.0f);
  db_generic_type* r = nullptr;
  ASSERT_EQ(db_read_record(19, &r), 0);
  std::remove(own.c_str());
  rmdir(dir.c_str());
  set_drive_directory('C', nullptr);
}

TEST_F(DataFilesTest, SetupByteOrderConversionIsItsOwnInverse) {
  std::vector<uint8_t> a(SETUP_IMAGE_BUFFER_BYTES);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> b = a;
  fix_setup_byte_order(b.data());
  EXPECT_NE(a, b);
  // Texts are untouched.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), 0x6c), 0);
  fix_setup_byte_order(b.data());
  EXPECT_EQ(a, b);
}

// The rebuild question answered through the panel: the taps go where the
// box puts its keys.
class RestoreTest : public DataFilesTest {
 protected:
  void SetUp() override {
    DataFilesTest::SetUp();
    ASSERT_TRUE(panel.running());
    ASSERT_EQ(Init4Win(), 0);
    instrument_identity.instrument_type = 1;
    select_softkey_skin();
  }
  // Press and release on the zone that the question box gives `key`.
  void answer(uint8_t key) {
    clear_touch_zones();
    layout_message_box(
        "This file contains data that was improperly terminated. Do you want to restore the database from the card?",
        120, "5=Yes,6=NO");
    bool found = false;
    for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
      const touch_zone_type& z = touch_zone_table.zones[i];
      if (z.id != key) continue;
      const uint32_t x = uint32_t(z.x1 + z.x2) / 2, y = uint32_t(z.y1 + z.y2) / 2;
      panel.feed(0x80000000u | (y << 16) | x);
      panel.feed(0x80000000u | (y << 16) | x);
      found = true;
      break;
    }
    close_message();
    clear_touch_zones();
    ASSERT_TRUE(found);
  }
  fake_panel panel;
};

TEST_F(RestoreTest, ImproperlyEndedFileIsRebuiltOnYesAndKeptOnNo) {
  VdqWriter w;
  w.stamp('V', 3, 0, 0);
  w.be32(0x2eac, 0);   // the recording never recorded its last index
  w.be32(0x2eb0, 55);  // a stored count
  w.add_block(0, 199, 10);
  w.add_block(200, 229, 10);
  const std::string path = w.write("restore.vdq");

  answer(6);
  ASSERT_EQ(open_data_file(path.c_str(), 1), 6);
  EXPECT_EQ(+setup_block.last_record_index, 0u);
  EXPECT_EQ(+setup_block.cycles_saved, 55u);

  answer(5);
  ASSERT_EQ(open_data_file(path.c_str(), 1), 6);
  EXPECT_EQ(+setup_block.last_record_index, 229u);
  EXPECT_EQ(+setup_block.cycles_saved, 0u);
  EXPECT_EQ(+db_store.last_index_on_card, 229u);
  EXPECT_EQ(+setup_block.last_cycle_time.seconds, 239u);
  db_generic_type* r = nullptr;
  ASSERT_EQ(db_read_record(229, &r), 0);
  EXPECT_EQ(load_field<uint32_t>(r->bytes, 0), 229u);
}

// Every file of the list carries its own modification time, as the list
// prints it ("hh:mm" over "mm.dd.yyyy"), not the empty 00:00 00.00.1980:
// one written just now, and one dated back to a known local time.
TEST(FileList, EntriesCarryTheFilesModificationTime) {
  const std::string dir = ::testing::TempDir() + "filedates_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string fresh = dir + "/fresh.set", old = dir + "/old.set";
  for (const std::string& path : {fresh, old}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("template", f);
    std::fclose(f);
  }
  tm then{};
  then.tm_year = 2019 - 1900;
  then.tm_mon = 6;  // July
  then.tm_mday = 14;
  then.tm_hour = 9;
  then.tm_min = 41;
  then.tm_sec = 30;
  then.tm_isdst = -1;
  const time_t old_time = mktime(&then);
  const timespec times[2] = {{old_time, 0}, {old_time, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  struct stat st{};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  tm now{};
  ASSERT_NE(localtime_r(&st.st_mtime, &now), nullptr);

  set_drive_directory('D', dir.c_str());
  file_drive = 'D';
  ASSERT_EQ(find_files(0), 2u);
  auto packed = [](const tm& t) {
    return std::pair<uint16_t, uint16_t>(
        static_cast<uint16_t>(((t.tm_year + 1900 - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday),
        static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2)));
  };
  EXPECT_STREQ(file_table[0].name, "fresh.set");
  EXPECT_EQ(+file_table[0].date, packed(now).first);
  EXPECT_EQ(+file_table[0].time, packed(now).second);
  EXPECT_STREQ(file_table[1].name, "old.set");
  EXPECT_EQ(+file_table[1].date, packed(then).first);
  EXPECT_EQ(+file_table[1].time, packed(then).second);
  EXPECT_EQ(file_table[1].date >> 9, 2019 - 1980);
  EXPECT_EQ((file_table[1].date >> 5) & 15, 7);
  EXPECT_EQ(file_table[1].date & 31, 14);
  EXPECT_EQ(file_table[1].time >> 11, 9);
  EXPECT_EQ((file_table[1].time >> 5) & 63, 41);
  set_drive_directory('D', nullptr);
  std::remove(fresh.c_str());
  std::remove(old.c_str());
  rmdir(dir.c_str());
  file_drive = 'C';
}

// A rebuild meets a damaged block: its records are lost, the count goes on
// with the blocks after it, and those stay readable.
TEST_F(RestoreTest, ARebuildGoesOnPastADamagedBlock) {
  for (const bool all_ones : {false, true}) {
    SCOPED_TRACE(all_ones ? "a block of 0xFF" : "a damaged block head");
    VdqWriter w;
    w.stamp('V', 3, 0, 0);
    w.be32(0x2eac, 0);  // the recording never recorded its last index
    for (uint32_t k = 0; k < 4; ++k) w.add_block(k * 50, k * 50 + 49, 10);
    if (all_ones) {
      w.spoil_block(1, 0xFF, 102400);
    } else {
      w.spoil_block(1, 0xA7, 8);
    }
    answer(5);
    ASSERT_EQ(open_data_file(w.write("damaged_restore.vdq").c_str(), 1), 6);
    EXPECT_EQ(+setup_block.last_record_index, 199u);
    db_generic_type* r = nullptr;
    for (uint32_t i : {0u, 49u, 100u, 150u, 199u}) {
      ASSERT_EQ(db_read_record(i, &r), 0) << i;
      EXPECT_EQ(load_field<uint32_t>(r->bytes, 0), i);
    }
    EXPECT_EQ(db_read_record(75, &r), 3);
    EXPECT_EQ(+setup_block.last_cycle_time.seconds, 209u);
  }
}

TEST(FileList, MatchesExtensionsSortsAndLeavesOutWhatDoesNotFit) {
  const std::string dir = ::testing::TempDir() + "filelist_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const char* names[] = {"b.vdq", "A.VDQ", "c.set", "d.txt", "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.vdq"};
  for (const char* n : names) {
    std::FILE* f = std::fopen((dir + "/" + n).c_str(), "wb");
    std::fputs("12345", f);
    std::fclose(f);
  }
  ASSERT_EQ(mkdir((dir + "/sub.vdq").c_str(), 0700), 0);
  set_drive_directory('D', dir.c_str());
  file_drive = 'D';
  ASSERT_EQ(find_files(1), 2u);
  EXPECT_STREQ(file_table[0].name, "A.VDQ");
  EXPECT_STREQ(file_table[1].name, "b.vdq");
  EXPECT_EQ(+file_table[1].size, 5u);
  EXPECT_EQ(+file_table[1].kind, 1);
  EXPECT_EQ(find_files(0), 1u);
  EXPECT_STREQ(file_table[0].name, "c.set");
  EXPECT_EQ(find_files(2), 4u);
  const std::string missing = dir + "/missing";
  set_drive_directory('D', missing.c_str());
  EXPECT_EQ(find_files(2), 0u);
  set_drive_directory('D', nullptr);
  for (const char* n : names) std::remove((dir + "/" + n).c_str());
  rmdir((dir + "/sub.vdq").c_str());
  rmdir(dir.c_str());
  file_drive = 'C';
}

}  // namespace
