// A monitoring run left alone on the default inputs until the card is full,
// through the real start-up, the Start Menu's Start Now and the key wait:
// the run ends the way a stop ends it and keeps what it measured, Format
// empties the card, a second run records again, and every screen shows
// the same card figures. The card is made smaller so that a run fills it
// in a few simulated minutes.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "base/console.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/text.h"
#include "events/event_index.h"
#include "events/setup_defaults.h"
#include "firmware/screens/setup/setup_fixture.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/setup/setup_screens.h"
#include "scripted_run_fixture.h"
#include "spine/home_draw.h"
#include "spine/startup.h"
#include "storage/card_info.h"
#include "storage/card_screens.h"
#include "support/screen_fixture.h"

namespace {

using setup_test::script;

std::string& screen_text() {
  static std::string s;
  return s;
}
void observe_text(uint8_t ch) { screen_text().push_back(static_cast<char>(ch)); }

std::string dumped;
uint16_t dump_char(uint16_t ch) {
  dumped.push_back(static_cast<char>(ch));
  return ch;
}
void no_op() {}

// What the home status block writes, through a dump context.
std::string home_status_text() {
  static const dump_sink_type sink = {no_op, no_op, dump_char};
  const dump_sink_type* previous_sink = set_dump_sink(&sink);
  dumped.clear();
  draw_context_type dump;
  init_draw_context(context_html_dump, &dump);
  draw_home_status(&dump);
  close_draw_context(&dump);
  set_dump_sink(previous_sink);
  return dumped;
}

std::string format(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// The wizard page's free space: MB from 1 MiB up, bytes below 1 KiB.
std::string wizard_free(uint32_t bytes) {
  if (bytes >= 1048576) return format("%.2fMB", bytes / 1048576.0);
  if (bytes < 1024) return format("%.0fBytes", bytes);
  return format("%.2fKB", bytes / 1024.0);
}

// 1,000 sectors: five blocks, of which a run fills three before only the
// stop's reserve is left.
constexpr uint32_t small_card = 1000;

class FullCard : public card_test::ScriptedRun {
 protected:
  void SetUp() override {
    card_test::ScriptedRun::SetUp();
    db_set_card_capacity(small_card);
    screen_text().clear();
    set_text_observer(observe_text);
  }
  void TearDown() override {
    set_text_observer(nullptr);
    card_test::ScriptedRun::TearDown();
    db_set_card_capacity(0);
  }
  // The Start Menu's road to Start Now, as a user takes it from the home
  // screen: 3 "Monitor same circuit.", then 1 "Start Now!".
  void start_now() {
    setup_block.start_menu_word = 1;
    keys({10, 8});
    start_menu();
    // Back on the home screen, whose buttons nobody touches meanwhile.
    clear_touch_zones();
    wait_key();
    ASSERT_EQ(+setup_block.monitoring_on, 1);
  }
  // The key wait runs until monitoring ends by itself.
  void run_until_stopped() {
    for (long poll = 0; poll < 400000 && setup_block.monitoring_on; ++poll) wait_key();
    ASSERT_EQ(+setup_block.monitoring_on, 0);
  }
};

// The events the store holds (RMS events by kind, and the transients'
// characterisations, which count as events too).
struct stored_events {
  int by_kind[8] = {};
  int transients = 0;
  int total = 0;
};
stored_events read_events() {
  stored_events out;
  for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
    db_generic_type* r = nullptr;
    if (db_read_record(i, &r) != 0) {
      ADD_FAILURE() << "record " << i << " of " << setup_block.last_record_index << " is lost";
      continue;
    }
    const uint16_t type = load_field<uint16_t>(r->bytes, 4);
    if (type == DB_TR_CHAR) ++out.transients, ++out.total;
    if (type != DB_LF_EVENT) continue;
    const uint16_t kind = load_field<uint16_t>(r->bytes, offsetof(lf_event_type, event_kind));
    ++out.total;
    if (kind < 8) ++out.by_kind[kind];
  }
  return out;
}

TEST_F(FullCard, EndsLikeAStopKeepsItsEventsAndFormatLetsTheNextRunRecord) {
  start_now();
  run_until_stopped();

  // FULL, reached through the stop's own steps: the last block closed and
  // written, nothing overrun.
  EXPECT_EQ(+setup_block.recording_full, 1);
  EXPECT_EQ(+setup_block.recording_done, 1);
  EXPECT_TRUE(spine_test::appear_in_order(console(), {"\nStop Monitoring ", " Close:", "\nFakeCardWrite "}));
  EXPECT_EQ(console().find("CardBufOvrn"), std::string::npos);
  EXPECT_EQ(db_store.block_pending, 0);
  EXPECT_LE(db_store.next_card_sector, small_card);

  // Every record reads back, and the scenario's events are among them:
  // sags, swells and interruptions, as many as the home screen counts.
  const stored_events events = read_events();
  EXPECT_GT(events.by_kind[1], 0) << "sag";
  EXPECT_GT(events.by_kind[2], 0) << "swell";
  EXPECT_GT(events.by_kind[3], 0) << "interruption";
  EXPECT_GT(events.transients, 0) << "the impulse's transient";
  EXPECT_EQ(events.total, static_cast<int>(setup_block.events_saved));
  const std::string home = home_status_text();
  EXPECT_NE(home.find("FULL"), std::string::npos) << home;

  // Left alone afterwards, the instrument says nothing more about the card.
  const std::string before = console();
  const uint32_t last = setup_block.last_record_index;
  for (int i = 0; i < 3000; ++i) wait_key();
  EXPECT_EQ(console().find('f', before.size()), std::string::npos);
  EXPECT_EQ(setup_block.last_record_index, last);

  // Format from the Memory Card screen: 1=Format, Yes, OK, Exit.
  keys({1, 5, 5, 6});
  EXPECT_EQ(memory_card_screen(), 6);
  clear_touch_zones();
  card_info_type card;
  card_figures(&card);
  EXPECT_EQ(+card.status, CARD_EMPTY);
  EXPECT_EQ(+card.free_bytes, +card.size_bytes);
  EXPECT_EQ(+setup_block.recording_full, 0);
  EXPECT_EQ(setup_block.last_record_index, 0u);
  // The home screen shows the emptied card, not the run that was on it.
  const std::string formatted = home_status_text();
  EXPECT_EQ(formatted.find("DONE"), std::string::npos) << formatted;
  EXPECT_EQ(formatted.find("FULL"), std::string::npos) << formatted;
  EXPECT_NE(formatted.find("\n0\n0"), std::string::npos) << "saved events and journals: " << formatted;
  EXPECT_EQ(setup_block.events_saved, 0u);
  EXPECT_EQ(setup_block.cycles_saved, 0u);

  // A second run records again.
  start_now();
  for (int i = 0; i < 6000; ++i) wait_key();
  EXPECT_EQ(+setup_block.monitoring_on, 1);
  EXPECT_GT(setup_block.last_record_index, 0u);
  EXPECT_EQ(home_status_text().find("FULL"), std::string::npos);
}

TEST_F(FullCard, FormatIsRefusedWhileMonitoring) {
  start_now();
  for (int i = 0; i < 20000 && setup_block.last_record_index == 0; ++i) wait_key();
  const uint32_t last = setup_block.last_record_index;
  ASSERT_GT(last, 0u);
  keys({1, 5, 6});  // 1=Format, the refusal's OK, Exit
  EXPECT_EQ(memory_card_screen(), 6);
  EXPECT_NE(screen_text().find("allowed."), std::string::npos) << screen_text();
  EXPECT_GE(setup_block.last_record_index, last);
  EXPECT_EQ(db_format_card(), 0);
}

// Format after a run, whether the user stopped it or the card filled,
// leaves nothing of it behind: the home screen reads as at start-up (OFF,
// the empty card), and no run starts or ends by itself afterwards.
TEST_F(FullCard, FormatAfterARunLeavesTheHomeScreenAsAtStartUp) {
  wait_key();  // the card's figures, as every key wait takes them
  const std::string at_start_up = home_status_text();
  ASSERT_NE(at_start_up.find("OFF"), std::string::npos) << at_start_up;
  struct ending {
    const char* name;
    bool full;
  };
  for (const ending& end : {ending{"Stop Now", false}, ending{"the card full", true}}) {
    SCOPED_TRACE(end.name);
    start_now();
    if (end.full) {
      run_until_stopped();
      ASSERT_EQ(+setup_block.recording_full, 1);
    } else {
      for (int i = 0; i < 6000; ++i) wait_key();
      keys({8});  // Stop Now
      monitoring_control_menu();
      wait_key();
      ASSERT_EQ(+setup_block.monitoring_on, 0);
      ASSERT_EQ(+setup_block.recording_done, 1);
    }
    keys({1, 5, 5, 6});  // 1=Format, Yes, OK, Exit
    EXPECT_EQ(memory_card_screen(), 6);
    clear_touch_zones();
    EXPECT_EQ(home_status_text(), at_start_up);
    for (int i = 0; i < 1000; ++i) {
      wait_key();
      ASSERT_EQ(+setup_block.monitoring_on, 0) << "a run started by itself at poll " << i;
    }
    EXPECT_EQ(home_status_text(), at_start_up);
    EXPECT_EQ(setup_block.last_record_index, 0u);
  }
}

// Each screen that shows the card, with the figures of card_figures.
void expect_card_figures_agree(const char* when) {
  SCOPED_TRACE(when);
  card_info_default();
  card_info_type card;
  card_figures(&card);
  const double size_mb = card.size_bytes / 1048576.0, free_mb = card.free_bytes / 1048576.0;

  // Home: the free space beside "Free" (the status names appear there only
  // for cards that cannot be used).
  const std::string home = home_status_text();
  EXPECT_NE(home.find(format("%.2f MB Free", free_mb)), std::string::npos) << home;

  // The Memory Card screen.
  screen_text().clear();
  script().keys.push_back(6);
  EXPECT_EQ(memory_card_screen(), 6);
  std::string text = screen_text();
  EXPECT_NE(text.find(card_status_text(card.status)), std::string::npos) << text;
  EXPECT_NE(text.find(format("%.2f MB", size_mb)), std::string::npos) << text;
  EXPECT_NE(text.find(format("%.2f MB (", free_mb)), std::string::npos) << text;
  if (card.status == CARD_FULL) {
    EXPECT_NE(text.find("(0%)"), std::string::npos) << text;
  }

  clear_touch_zones();
  if (setup_block.monitoring_on) return;  // the setup roads are closed while recording

  // The setup wizard's Site Name / Memory Card page.
  screen_text().clear();
  script().keys.push_back(6);
  EXPECT_EQ(site_card_screen(), 6);
  text = screen_text();
  EXPECT_NE(text.find(card_status_text(card.status)), std::string::npos) << text;
  if (card.status == CARD_EMPTY || card.status == CARD_CONTAINS_FILE) {
    EXPECT_NE(text.find(wizard_free(card.free_bytes)), std::string::npos) << text;
  }

  // Auto-Config, through the Start Menu: 1 Automatic Setup, its Cancel,
  // then the menu's Exit.
  screen_text().clear();
  setup_block.start_menu_word = 1;
  script().keys.insert(script().keys.end(), {8, 6, 6});
  start_menu();
  text = screen_text();
  ASSERT_NE(text.find("Auto-Config"), std::string::npos) << text;
  EXPECT_NE(text.find(card_status_text(card.status)), std::string::npos) << text;
  EXPECT_NE(text.find(format("%.2f MB", free_mb)), std::string::npos) << text;
  clear_touch_zones();
}

TEST_F(FullCard, EveryScreenShowsTheSameCardFigures) {
  expect_card_figures_agree("before a run");
  {
    card_info_type card;
    card_figures(&card);
    EXPECT_EQ(+card.status, CARD_EMPTY);
    EXPECT_EQ(+card.size_bytes, small_card * DB_SECTOR_BYTES);
  }
  start_now();
  for (int i = 0; i < 12000; ++i) wait_key();  // a block or more on the card
  ASSERT_GT(db_store.next_card_sector, 0u);
  expect_card_figures_agree("during a run");
  run_until_stopped();
  expect_card_figures_agree("after FULL");
}

}  // namespace
