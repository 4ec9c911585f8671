// The card screens through the fake panel: their soft keys leave them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "display/dialogs.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "link/vantor.h"
#include "storage/card_screens.h"
#include "storage/data_files.h"
#include "storage/html_dump.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"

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
  EXPECT_TRUE(panel.write_png(test_output_dir() + "/card_memory_card.png"));
}

// Left open, the screen stands: frames only when something changes.
struct poll_count {
  static int& polls() {
    static int n = 0;
    return n;
  }
  static fake_panel*& panel() {
    static fake_panel* p = nullptr;
    return p;
  }
  static int& images_at_first_poll() {
    static int n = 0;
    return n;
  }
  static int& images_at_last_poll() {
    static int n = 0;
    return n;
  }
  static void step(const char* name) {
    if (std::strcmp(name, "poll_touch_word") != 0) return;
    const int n = ++polls();
    if (n == 1) images_at_first_poll() = panel()->image_messages();
    if (n == 2000) {
      images_at_last_poll() = panel()->image_messages();
      const uint32_t x = 5 * 53 + 26, y = 10;
      panel()->feed(press_word(x, y));
      panel()->feed(press_word(x, y));
    }
  }
};

TEST_F(CardScreenTest, MemoryCardScreenSendsNoFramesWhileNothingChanges) {
  poll_count::polls() = 0;
  poll_count::panel() = &panel;
  set_step_observer(poll_count::step);
  EXPECT_EQ(memory_card_screen(), 6);
  set_step_observer(nullptr);
  ASSERT_GE(poll_count::polls(), 2000);
  EXPECT_LE(poll_count::images_at_last_poll() - poll_count::images_at_first_poll(), 1);
}

// The pie in the legend's colours: free space white, used space light grey.
TEST_F(CardScreenTest, PieShowsFreeSpaceWhiteAndUsedSpaceGrey) {
  struct pie_case {
    uint32_t percent;
    bool upper_left_used, lower_right_used;
  };
  // Used space runs clockwise back from the right end: a quarter takes the
  // lower right, all of it both points.
  const pie_case cases[] = {{0, false, false}, {25, false, true}, {100, true, true}};
  for (const pie_case& c : cases) {
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    draw_used_pie(24, 36, 150, 60, c.percent);
    const uint32_t cx = 24 + 75, cy = 36 + 30;
    const uint8_t upper_left = lcd_frame_buffer[(cy + 8) * lcd_width + cx - 30];
    const uint8_t lower_right = lcd_frame_buffer[(cy - 8) * lcd_width + cx + 30];
    EXPECT_EQ(upper_left, c.upper_left_used ? color_light_grey : color_white) << c.percent;
    EXPECT_EQ(lower_right, c.lower_right_used ? color_light_grey : color_white) << c.percent;
  }
  write_frame_png(test_output_dir() + "/card-pie-full.png", lcd_frame_buffer);
}

// The file list's legend stands above the soft keys, where it can be seen.
TEST_F(CardScreenTest, FileListLegendStandsAboveTheSoftKeys) {
  char templ[] = "/tmp/file-list-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  std::FILE* f = std::fopen((dir + "/RUN1.VDQ").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  set_drive_directory('C', dir.c_str());
  tap_softkey(6);
  EXPECT_EQ(file_browser(2), 6);
  set_drive_directory('C', nullptr);
  std::remove((dir + "/RUN1.VDQ").c_str());
  rmdir(dir.c_str());
  write_frame_png(test_output_dir() + "/file_list.png", lcd_frame_buffer);
  auto has = [](uint8_t color) {
    for (uint32_t y = 21; y < 30; ++y)
      for (uint32_t x = 12; x < 230; ++x)
        if (lcd_frame_buffer[y * lcd_width + x] == color) return true;
    return false;
  };
  EXPECT_TRUE(has(color_green)) << "the setup files' square";
  EXPECT_TRUE(has(color_red)) << "the unknown files' square";
}

TEST_F(CardScreenTest, SitePageReturnsItsSoftKeys) {
  for (uint32_t key : {4u, 5u, 6u}) {
    tap_softkey(key);
    EXPECT_EQ(site_card_screen(), key);
    EXPECT_TRUE(panel.write_png(test_output_dir() + "/card_site_" + std::to_string(key) + ".png"));
  }
}

std::string drawn;
void observe_drawn(uint8_t ch) { drawn.push_back(static_cast<char>(ch)); }

// A data file that is not one of this instrument's is refused with a
// message that names it.
TEST_F(CardScreenTest, ARefusedDataFileIsNamed) {
  char templ[] = "/tmp/foreign-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  const std::string path = dir + "/FOREIGN.VDQ";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 40000; ++i) std::fputc((i * 7919) >> 3 & 0xFF, f);
  std::fclose(f);
  set_drive_directory('C', dir.c_str());
  // The box's OK, where the box puts it.
  char text[256];
  std::snprintf(text, sizeof text, "%s\n%s", "Error Reading Data File", "FOREIGN.VDQ");
  clear_touch_zones();
  layout_message_box(text, 120, "5=OK");
  uint32_t ok_x = 0, ok_y = 0;
  for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
    const touch_zone_type& z = touch_zone_table.zones[i];
    if (z.id != 5) continue;
    ok_x = uint32_t(z.x1 + z.x2) / 2;
    ok_y = uint32_t(z.y1 + z.y2) / 2;
  }
  close_message();
  clear_touch_zones();
  ASSERT_NE(ok_x, 0u);
  tap_softkey(5);  // the list's first file
  panel.feed(press_word(ok_x, ok_y));
  panel.feed(press_word(ok_x, ok_y));
  drawn.clear();
  set_text_observer(observe_drawn);
  EXPECT_EQ(file_browser(1), 6);
  set_text_observer(nullptr);
  set_drive_directory('C', nullptr);
  std::remove(path.c_str());
  rmdir(dir.c_str());
  const size_t at = drawn.find("Error Reading Data File");
  ASSERT_NE(at, std::string::npos) << drawn;
  EXPECT_NE(drawn.find("FOREIGN.VDQ", at), std::string::npos) << drawn;
  EXPECT_EQ(+reading_data_file, 0);
}

size_t count_of(const std::string& in, const std::string& what) {
  size_t n = 0;
  for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
  return n;
}

// The card's identify texts come from the card: the screen shows them as
// they are, the dump escapes them so they cannot become markup nor put raw
// bytes into the page. The capacities read the same on every showing and
// in every dump.
TEST_F(CardScreenTest, IdentifyDumpEscapesTheCardsTextsAndTheScreenShowsThemAsTheyAre) {
  const std::string path = ::testing::TempDir() + "cf_dump_" + std::to_string(getpid()) + ".htm";
  set_html_dump_path(path.c_str());
  const cf_identify_type kept = cf_identify_record;
  std::memcpy(cf_identify_record.model_number, "<script>x</script>", 18);
  std::memcpy(cf_identify_record.serial_number, "A&B\"'", 5);
  std::memcpy(cf_identify_record.firmware_version, "v\x01\x1b[2J\xe9\x7f", 8);
  cf_identify_record.capacity_in_sectors = 0x00010002u;  // the low word first, as the card gives it
  cf_identify_record.total_num_of_sectors_addressable_in_LBA = 0x00030004u;
  std::string html;
  auto read_dump = [&] {
    std::ifstream in(path);
    std::stringstream file;
    file << in.rdbuf();
    html = file.str();
  };
  for (int dumps = 1; dumps <= 2; ++dumps) {
    SCOPED_TRACE(dumps);
    drawn.clear();
    set_text_observer(observe_drawn);
    for (int i = 0; i < dumps; ++i) tap_softkey(5);  // Dump
    tap_softkey(6);                                   // Exit
    EXPECT_EQ(cf_identify_screen(), 6);
    set_text_observer(nullptr);
    EXPECT_NE(drawn.find("CF CIS FOR <script>x</script>"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("S/N: A&B\"'"), std::string::npos) << drawn;
    // Drawn once before each Dump and once after the last.
    EXPECT_EQ(count_of(drawn, ":0x20001\n"), static_cast<size_t>(dumps + 1)) << drawn;
    EXPECT_EQ(count_of(drawn, ":0x40003\n"), static_cast<size_t>(dumps + 1)) << drawn;
    EXPECT_EQ(count_of(drawn, ":0x10002\n"), 0u) << drawn;

    read_dump();
    EXPECT_NE(html.find("<h2>DB Dump - Compact flash CIS</h2>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    EXPECT_NE(html.find("model_number[40]</td><td>&lt;script&gt;x&lt;/script&gt;</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("serial_number[20]</td><td>A&amp;B&quot;&#39;</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("firmware_version[8]</td><td>v\\x01\\x1B[2J\\xE9\\x7F</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("capacity_in_sectors</td><td>0x20001</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("total_num_of_sectors_addressable_in_LBA</td><td>0x40003</td>"), std::string::npos) << html;
    for (char ch : html) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << "a raw byte " << static_cast<int>(byte);
    }
  }
  const uint32_t capacity = cf_identify_record.capacity_in_sectors;  // a packed field: copied, not bound
  EXPECT_EQ(capacity, 0x00010002u) << "the card's record as it came";
  cf_identify_record = kept;
  std::remove(path.c_str());
  set_html_dump_path(nullptr);
}

}  // namespace
