#pragma once
// A stand-in for the front panel in a thread of the test process: it takes
// the rendezvous name, serves the panel protocol through the real transport,
// scripts touch words into the mailbox and records beeps, palettes and
// images. With it the firmware's screens and key wait run headless through
// the real Vantor:
//
//   #include "support/fake_panel.h"
//   fake_panel panel;                 // own private directory; the link is pointed at it
//   ASSERT_TRUE(panel.running());
//   ASSERT_EQ(Init4Win(), 0);
//   panel.feed(0x80A00091);           // a press, next in order
//   panel.feed_after_polls(50, 0x80A00091);  // a release, hidden for 50 more polls
//   ... run the screen ...
//   EXPECT_EQ(panel.beeps(), 1);
//   panel.write_png("frame.png");     // the last image as a person sees it
//
// Answers follow the panel: poll 0 the next touch word, beep 0, palette and
// image 1 when the payload covers what its header describes and 0 otherwise
// (and for a size of 0); a 0 x 0 image is answered 1 and keeps the previous
// image. The fake's built-in colour table is a grey ramp (entry i = i, i, i).
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/transport.h"

// A private rendezvous directory of the test's own, with the link pointed
// at it (VANTOR_RUNTIME_DIR) for the object's lifetime: tests that expect
// "no panel" never meet a real running one.
class scoped_rendezvous_dir {
 public:
  scoped_rendezvous_dir();
  ~scoped_rendezvous_dir();
  scoped_rendezvous_dir(const scoped_rendezvous_dir&) = delete;
  scoped_rendezvous_dir& operator=(const scoped_rendezvous_dir&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool had_env_ = false;
  std::string old_env_;
};

class fake_panel {
 public:
  // With dir empty: makes a private directory of its own under /tmp and
  // points the link at it through VANTOR_RUNTIME_DIR (restored at the end).
  // Otherwise serves in dir (which must be private) and leaves the
  // environment alone.
  explicit fake_panel(const std::string& title = platform::panel_title, const std::string& dir = "");
  ~fake_panel();
  fake_panel(const fake_panel&) = delete;
  fake_panel& operator=(const fake_panel&) = delete;

  bool running() const { return running_; }
  const std::string& dir() const { return dir_; }
  const std::string& socket_path() const { return socket_path_; }

  // Touch words. feed: next in order, visible at the next poll. The timed
  // forms keep the word hidden: feed_after_polls(n, w) lets n more polls
  // pass without it (counted from now); feed_at_poll(p, w) shows it from
  // poll number p + 1 on (polls are numbered from 1). Words never overtake
  // one another. move: the latest-move slot (a later move replaces it).
  void feed(uint32_t word);
  void feed_after_polls(uint64_t polls, uint32_t word);
  void feed_at_poll(uint64_t poll_number, uint32_t word);
  void move(uint32_t word);
  uint64_t polls() const;    // polls made so far (mailbox and socket)
  uint64_t pending() const;  // ring words not yet taken

  // What the panel was sent.
  int beeps() const { return beeps_.load(); }
  int palette_messages() const { return palettes_.load(); }  // accepted
  int image_messages() const { return images_.load(); }      // accepted, 0 x 0 included
  int refused_messages() const { return refused_.load(); }   // answered 0
  int requests() const { return requests_.load(); }          // every request served
  int connections() const { return connections_.load(); }    // accepted connections
  std::vector<uint8_t> last_palette() const;  // the last accepted palette payload, whole
  std::vector<uint8_t> last_image() const;    // the last accepted image payload, whole
  std::array<uint8_t, 1024> color_table() const;  // current table, {blue, green, red, reserved}
  bool palette_loaded() const;                // the firmware's table (selector 240) is in use

  // The last image (bottom row first in the payload) as RGB, top row first,
  // through the colour table that was current when it arrived, as the panel
  // draws it. Empty before any image.
  std::vector<uint8_t> last_image_rgb(int* width, int* height) const;
  bool write_png(const std::string& path) const;

  // The panel goes away: connections and the listener close, the socket
  // name is removed. Later calls through the link answer 0.
  void stop();

 private:
  void serve();
  int32_t handle(const platform::panel_request& req);
  int32_t handle_palette(const platform::panel_request& req);
  int32_t handle_image(const platform::panel_request& req);

  platform::panel_server server_;
  std::string dir_;
  std::string socket_path_;
  bool own_dir_ = false;
  bool had_env_ = false;
  std::string old_env_;
  bool running_ = false;
  int wake_fd_ = -1;
  std::thread thread_;
  std::mutex touch_lock_;  // keeps the fake's producers single

  std::atomic<int> beeps_{0}, palettes_{0}, images_{0}, refused_{0}, requests_{0}, connections_{0};
  mutable std::mutex lock_;
  std::vector<uint8_t> last_palette_;
  std::vector<uint8_t> last_image_;
  std::array<uint8_t, 1024> table_{};
  std::array<uint8_t, 1024> image_table_{};  // the table current when the last image arrived
  bool loaded_ = false;
};
