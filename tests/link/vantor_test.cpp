/*
 * Checks the five calls of the link from the caller's side, mostly against a fake panel that a
 * test starts, feeds with input words and then asks what reached it. Init4Win looks for the panel
 * and keeps the connection for the calls after it, so the order is a running panel, then Init4Win,
 * then the call under test. The display calls answer -1 when no panel was found, -2 for missing
 * data or size, 0 for a payload refused or a panel gone, and 1 for a payload taken. The last test
 * reads the built library's symbols instead.
 */
#include "link/vantor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/fake_panel.h"
#include "platform/transport.h"

namespace {

// Four times 320 x 240, so an image of that size with its 4 header bytes (76,804) leaves a long
// tail that has to travel as well.
constexpr int transfer_bytes = 307200;

// Lays out a 4-byte header, the 1,024-byte colour table and 0xEE filler up to the full transfer.
// The table bytes step by 7 modulo 256, starting 3, 10, 17, 24, so a table copied from a shifted
// offset would not compare equal.
std::vector<uint8_t> palette_payload(uint16_t selector) {
  std::vector<uint8_t> buf(transfer_bytes, 0xEE);
  platform::put_u16le(buf.data(), selector);
  platform::put_u16le(buf.data() + 2, 128);
  for (int i = 0; i < 1024; ++i) buf[4 + i] = static_cast<uint8_t>(i * 7 + 3);
  return buf;
}

// A size below 4 leaves no room for the header, so width and height are then not written and the
// buffer stays zero.
std::vector<uint8_t> image_payload(uint16_t width, uint16_t height, size_t size = transfer_bytes) {
  std::vector<uint8_t> buf(size, 0);
  if (size >= 4) {
    platform::put_u16le(buf.data(), width);
    platform::put_u16le(buf.data() + 2, height);
  }
  // 251 is prime and does not divide the row width: a 320-byte row starts 69 further on than the
  // one before it (modulo 251), so swapped or shifted rows are noticed.
  for (size_t i = 4; i < size; ++i) buf[i] = static_cast<uint8_t>(i % 251);
  return buf;
}

// The rendezvous folder has no panel in it. CheckInput and SimpleBeep answer -1 here, unlike the 0
// they give once a panel has been found.
TEST(VantorNoPanel, EveryCallAnswersMinusOne) {
  scoped_rendezvous_dir empty;
  ASSERT_TRUE(empty.ok());
  uint8_t data[100] = {};
  EXPECT_EQ(Init4Win(), -1);
  EXPECT_EQ(CheckInput(), -1);
  EXPECT_EQ(SimpleBeep(), -1);
  EXPECT_EQ(BW_DisplayImage(data, 100), -1);
  EXPECT_EQ(Clr256_DisplayImage(data, 100), -1);
  // The panel check comes before the argument check.
  EXPECT_EQ(BW_DisplayImage(nullptr, 100), -1);
  // A zero size would be -2 with a panel present; without one the answer stays -1.
  EXPECT_EQ(BW_DisplayImage(data, 0), -1);
  EXPECT_EQ(Clr256_DisplayImage(nullptr, 0), -1);
}

// The same panel runs throughout and only the folder's mode changes, so the two different answers
// can come from nothing but the permission check.
TEST(VantorNoPanel, RendezvousDirThatIsNotPrivateFindsNothing) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  chmod(panel.dir().c_str(), 0755);  // a directory others may enter is not ours to trust
  EXPECT_EQ(Init4Win(), -1);
  chmod(panel.dir().c_str(), 0700);
  EXPECT_EQ(Init4Win(), 0);
}

// A failed search is not remembered, so a panel started later is found; nor is a successful one,
// so Init4Win does not keep answering 0 after the panel has gone.
TEST(VantorInit, SearchesAgainOnEveryCall) {
  scoped_rendezvous_dir dir;
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(Init4Win(), -1);
  {
    fake_panel panel(platform::panel_title, dir.path());
    ASSERT_TRUE(panel.running());
    EXPECT_EQ(Init4Win(), 0);
    EXPECT_EQ(CheckInput(), 0);
    EXPECT_EQ(Init4Win(), 0);  // a fresh connection
    EXPECT_EQ(SimpleBeep(), 0);  // served on it, so the panel has counted it
    // One connection for each successful Init4Win. The beep before it is a full round trip,
    // without which the second connection might not have been counted yet.
    EXPECT_EQ(panel.connections(), 2);
  }
  // The panel ended with its scope. This failed search also drops the old connection, which is why
  // the poll below answers -1 and not 0.
  EXPECT_EQ(Init4Win(), -1);
  EXPECT_EQ(CheckInput(), -1);
}

// The panel that started the firmware says where it listens: the link goes
// there and nowhere else, while the name leads to whichever panel holds it.
TEST(VantorInit, GoesToThePanelItIsToldOfAndByNameOnlyWhenToldNone) {
  fake_panel named;  // holds the name, in a private folder the link is pointed at
  ASSERT_TRUE(named.running());
  // Listens in the same folder under another title, so both panels can be reached at once and the
  // choice between them is really tested.
  fake_panel own("Facemon", named.dir());
  ASSERT_TRUE(own.running());
  ASSERT_NE(own.socket_path(), named.socket_path());
  const struct {
    const char* told;  // nullptr: nothing said
    int init;
    fake_panel* beeps_at;
  } cases[] = {
      {nullptr, 0, &named},
      {"", 0, &named},
      {own.socket_path().c_str(), 0, &own},
      // Told of a panel that is not there: no other one is taken instead.
      {"/nonexistent/Facemon.sock", -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told ? c.told : "(not set)");
    if (c.told) {
      setenv(platform::panel_socket_env, c.told, 1);
    } else {
      unsetenv(platform::panel_socket_env);
    }
    // The counters run on through all the cases, so each case compares with the values from before
    // its own beep.
    const int named_before = named.beeps(), own_before = own.beeps();
    EXPECT_EQ(Init4Win(), c.init);
    // The answer is not checked because the last case has no panel to beep at; the two counters
    // show where the beep went, or that it went nowhere.
    SimpleBeep();
    EXPECT_EQ(named.beeps() - named_before, c.beeps_at == &named ? 1 : 0);
    EXPECT_EQ(own.beeps() - own_before, c.beeps_at == &own ? 1 : 0);
  }
  // The environment belongs to the whole process: a path left set here would steer the Init4Win of
  // later tests.
  unsetenv(platform::panel_socket_env);
}

// The panel is up and its folder is usable, so the title alone makes the search fail.
TEST(VantorInit, PanelOfAnotherTitleIsNotFound) {
  fake_panel other("Othermon");
  ASSERT_TRUE(other.running());
  EXPECT_EQ(Init4Win(), -1);
}

// With a panel connected the arguments are looked at, and a negative size counts as no size. They
// are rejected on the caller's side, so the panel's request count stays 0.
TEST(VantorArguments, NullDataOrZeroSizeAnswersMinusTwoWithAPanel) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  uint8_t data[100] = {};
  EXPECT_EQ(BW_DisplayImage(nullptr, 100), -2);
  EXPECT_EQ(BW_DisplayImage(data, 0), -2);
  EXPECT_EQ(Clr256_DisplayImage(nullptr, 100), -2);
  EXPECT_EQ(Clr256_DisplayImage(data, 0), -2);
  EXPECT_EQ(Clr256_DisplayImage(data, -5), -2);
  EXPECT_EQ(panel.requests(), 0);  // nothing was sent
}

// A poll takes the word out, so it is seen once. Words with the top bit set are negative as an
// int, hence the casts before comparing.
TEST(VantorPoll, PollAndClear) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  EXPECT_EQ(CheckInput(), 0);
  panel.feed(0x80A00091u);
  EXPECT_EQ(static_cast<uint32_t>(CheckInput()), 0x80A00091u);
  EXPECT_EQ(CheckInput(), 0);  // a poll right after a poll
  EXPECT_EQ(panel.polls(), 3u);
}

// Moves carry no top bit, and a waiting move is overwritten by the next one: a slow poller gets
// the current position, not a backlog.
TEST(VantorPoll, TwoMovesBetweenPollsGiveTheLaterOne) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  panel.move(0x00A00091u);
  panel.move(0x00A10092u);
  EXPECT_EQ(CheckInput(), 0x00A10092);
  EXPECT_EQ(CheckInput(), 0);
}

// Presses and releases are queued and not overwritten. Three words go in and two come out, because
// the move gives way to the release that ends at the same point.
TEST(VantorPoll, PressAndReleaseBetweenPollsComeOutInOrder) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  panel.feed(0x80A00091u);  // press
  panel.move(0x00A50095u);  // before the release: superseded by it
  panel.feed(0x80A50095u);  // release
  EXPECT_EQ(static_cast<uint32_t>(CheckInput()), 0x80A00091u);
  EXPECT_EQ(static_cast<uint32_t>(CheckInput()), 0x80A50095u);
  EXPECT_EQ(CheckInput(), 0);
}

// The move waits behind the press instead of replacing it; the second move then replaces only the
// first.
TEST(VantorPoll, MoveAfterPressComesAfterIt) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  panel.feed(0x80A00091u);
  panel.move(0x00A10091u);
  panel.move(0x00A20091u);
  EXPECT_EQ(static_cast<uint32_t>(CheckInput()), 0x80A00091u);
  EXPECT_EQ(CheckInput(), 0x00A20091);
  EXPECT_EQ(CheckInput(), 0);
}

// The count starts from the polls already made: after 1 poll, a delay of 10 lets polls 2 to 11
// pass empty and delivers on poll 12, and a delay of 12 delivers on poll 14.
TEST(VantorPoll, WordFedAfterNPollsArrivesOnPollNPlusOne) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  EXPECT_EQ(CheckInput(), 0);  // poll 1
  panel.feed_after_polls(10, 0x80000005u);
  panel.feed_after_polls(12, 0x80000006u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(CheckInput(), 0) << "poll " << i;
  EXPECT_EQ(static_cast<uint32_t>(CheckInput()), 0x80000005u);  // poll 12
  EXPECT_EQ(CheckInput(), 0);                                    // poll 13
  EXPECT_EQ(static_cast<uint32_t>(CheckInput()), 0x80000006u);  // poll 14
  EXPECT_EQ(panel.polls(), 14u);
  EXPECT_EQ(panel.pending(), 0u);
}

// The queue order wins over the due time. The word due at poll 2 stays behind the one due at poll
// 5, so both come out late, on polls 6 and 7.
TEST(VantorPoll, TimedWordsNeverOvertakeEarlierOnes) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  panel.feed_at_poll(5, 0x80000001u);
  panel.feed_at_poll(2, 0x80000002u);  // due earlier, but queued later
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(CheckInput(), 0) << "poll " << i;
  EXPECT_EQ(static_cast<uint32_t>(CheckInput()), 0x80000001u);
  EXPECT_EQ(static_cast<uint32_t>(CheckInput()), 0x80000002u);
}

TEST(VantorBeep, AnsweredZeroAndCounted) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  EXPECT_EQ(SimpleBeep(), 0);
  EXPECT_EQ(SimpleBeep(), 0);
  EXPECT_EQ(panel.beeps(), 2);
}

// Selector 240 installs the table that follows the header and selector 55 goes back to the panel's
// own. Both count as palette messages.
TEST(VantorPalette, LoadedWholeAndRestored) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  std::vector<uint8_t> load = palette_payload(240);
  EXPECT_EQ(BW_DisplayImage(load.data(), transfer_bytes), 1);
  EXPECT_TRUE(panel.palette_loaded());
  EXPECT_EQ(panel.last_palette(), load);  // all 307,200 bytes arrived
  std::array<uint8_t, 1024> table = panel.color_table();
  EXPECT_EQ(0, memcmp(table.data(), load.data() + 4, 1024));

  std::vector<uint8_t> restore = palette_payload(55);
  EXPECT_EQ(BW_DisplayImage(restore.data(), transfer_bytes), 1);
  EXPECT_FALSE(panel.palette_loaded());
  EXPECT_EQ(panel.palette_messages(), 2);
}

// A load needs header and table, 4 + 1,024 = 1,028 bytes, while a restore needs the 4 header bytes
// alone. The buffer stays full length and only the stated size shrinks. Sizes 3, 4 and 1,027 for a
// load and 3 for a restore make the four refusals.
TEST(VantorPalette, ShortPayloadRefused) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  std::vector<uint8_t> load = palette_payload(240);
  struct {
    uint16_t selector;
    int size;
    int answer;
  } cases[] = {
      {240, 3, 0}, {240, 4, 0}, {240, 1027, 0}, {240, 1028, 1}, {55, 3, 0}, {55, 4, 1},
  };
  for (const auto& c : cases) {
    platform::put_u16le(load.data(), c.selector);
    EXPECT_EQ(BW_DisplayImage(load.data(), c.size), c.answer) << c.selector << " " << c.size;
  }
  EXPECT_EQ(panel.refused_messages(), 4);
}

TEST(VantorPalette, RefusedPaletteLeavesTableUnchanged) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  std::vector<uint8_t> load = palette_payload(240);
  ASSERT_EQ(BW_DisplayImage(load.data(), transfer_bytes), 1);
  std::vector<uint8_t> other = palette_payload(240);
  // The first table byte is 3 in the loaded palette, so 0x11 would show up if the panel copied
  // part of the short payload before refusing it.
  other[4] = 0x11;
  EXPECT_EQ(BW_DisplayImage(other.data(), 1000), 0);
  EXPECT_EQ(panel.color_table()[0], load[4]);
}

// Follows one image from payload to pixels. Each channel is a different function of the index, so
// swapped channels or a skipped palette give wrong values.
TEST(VantorImage, DeliveredWholeAndDrawnThroughThePalette) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  std::vector<uint8_t> pal(transfer_bytes, 0);
  platform::put_u16le(pal.data(), 240);
  for (int i = 0; i < 256; ++i) {  // {blue, green, red, reserved}
    pal[4 + i * 4 + 0] = static_cast<uint8_t>(i);
    pal[4 + i * 4 + 1] = static_cast<uint8_t>(255 - i);
    pal[4 + i * 4 + 2] = static_cast<uint8_t>(i / 2);
  }
  ASSERT_EQ(BW_DisplayImage(pal.data(), transfer_bytes), 1);
  std::vector<uint8_t> img = image_payload(320, 240);
  EXPECT_EQ(Clr256_DisplayImage(img.data(), transfer_bytes), 1);
  EXPECT_EQ(panel.last_image(), img);

  int w = 0, h = 0;
  std::vector<uint8_t> rgb = panel.last_image_rgb(&w, &h);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  // Payload row 0 is the bottom row of the picture.
  uint8_t bottom_left = img[4];
  const uint8_t* px = rgb.data() + static_cast<size_t>(239) * 320 * 3;
  EXPECT_EQ(px[0], bottom_left / 2);   // red
  EXPECT_EQ(px[1], 255 - bottom_left);  // green
  EXPECT_EQ(px[2], bottom_left);       // blue
  // The last pixel of the payload, at offset 76,803 with index 248, belongs at the right end of
  // the top row.
  uint8_t top_right = img[4 + 239 * 320 + 319];
  px = rgb.data() + 319 * 3;
  EXPECT_EQ(px[2], top_right);

  std::string path = panel.dir() + "/frame.png";
  ASSERT_TRUE(panel.write_png(path));
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t sig[8] = {};
  EXPECT_EQ(fread(sig, 1, 8, f), 8u);
  fclose(f);
  remove(path.c_str());
  EXPECT_EQ(0, memcmp(sig, "\x89PNG\r\n\x1a\n", 8));
}

// Rows are padded to a multiple of 4: a 3 x 2 image takes 4 + 2 * 4 = 12 bytes, not 10. For 65535
// x 65535 the size needed, about 4.29 billion, no longer fits a signed 32-bit int and must still
// be found too large.
TEST(VantorImage, PayloadMustCoverItsHeader) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  struct {
    const char* name;
    uint16_t width, height;
    int size;
    int answer;
  } cases[] = {
      {"header only short", 320, 240, 3, 0},
      {"one byte short", 320, 240, 4 + 320 * 240 - 1, 0},
      {"exact", 320, 240, 4 + 320 * 240, 1},
      {"padded rows short", 3, 2, 11, 0},
      {"padded rows exact", 3, 2, 12, 1},
      {"huge dimensions", 65535, 65535, transfer_bytes, 0},
      {"empty image", 0, 0, 4, 1},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> img = image_payload(c.width, c.height, static_cast<size_t>(c.size));
    EXPECT_EQ(Clr256_DisplayImage(img.data(), c.size), c.answer) << c.name;
  }
  EXPECT_EQ(panel.refused_messages(), 4);
}

// An image of 0 x 0 is answered 1 like a drawn one, yet it does not replace the stored image.
TEST(VantorImage, EmptyImageKeepsThePreviousOne) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  std::vector<uint8_t> img = image_payload(320, 240);
  ASSERT_EQ(Clr256_DisplayImage(img.data(), transfer_bytes), 1);
  std::vector<uint8_t> empty = image_payload(0, 0);
  EXPECT_EQ(Clr256_DisplayImage(empty.data(), transfer_bytes), 1);
  EXPECT_EQ(panel.last_image(), img);
}

// Losing the panel does not turn the answers into -1: the calls give 0 until the next Init4Win
// fails and lets go of the handle.
TEST(VantorGone, PanelThatWentAwayAnswersZero) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  EXPECT_EQ(SimpleBeep(), 0);
  panel.stop();
  std::vector<uint8_t> img = image_payload(320, 240);
  EXPECT_EQ(SimpleBeep(), 0);
  EXPECT_EQ(BW_DisplayImage(img.data(), transfer_bytes), 0);
  EXPECT_EQ(Clr256_DisplayImage(img.data(), transfer_bytes), 0);
  EXPECT_EQ(Clr256_DisplayImage(nullptr, transfer_bytes), -2);  // the handle is still held
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(CheckInput(), 0) << "poll " << i;
  EXPECT_EQ(Init4Win(), -1);  // searching again finds nothing
  EXPECT_EQ(CheckInput(), -1);
}

// Noticing the loss does not show in the answers: polls and beep go on giving 0.
TEST(VantorGone, PollsNoticeAGonePanelWithinAFewThousand) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  ASSERT_EQ(Init4Win(), 0);
  panel.stop();
  // The shared mailbox outlives the panel; the periodic check ends it.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(CheckInput(), 0);
  EXPECT_EQ(SimpleBeep(), 0);
}

// Needs nm on the path and the library already built. Comparing whole sets catches a missing
// export as well as an extra one.
TEST(VantorLibrary, ExportsExactlyTheFiveCalls) {
  std::string cmd = std::string("nm -D --defined-only ") + PQ_BIN_DIR + "/libVantor.so";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, p) != nullptr) {
    char addr[64], type[8], name[256];
    // Each width is one less than its array, leaving room for the terminator; lines without all
    // three fields are passed over.
    if (sscanf(line, "%63s %7s %255s", addr, type, name) == 3) names.insert(name);
  }
  // popen succeeds once the shell starts, so a failing nm shows only in this exit status.
  ASSERT_EQ(pclose(p), 0);
  std::set<std::string> expected = {"Init4Win", "CheckInput", "SimpleBeep", "BW_DisplayImage",
                                    "Clr256_DisplayImage"};
  EXPECT_EQ(names, expected);
}

}  // namespace
