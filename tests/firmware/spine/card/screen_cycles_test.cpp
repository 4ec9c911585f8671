// Screens that poll the panel themselves make cycles outside the key wait.
// Run as fast as the polls allow, with the Events screen left open for ten
// simulated minutes during monitoring: the recording keeps up with those
// cycles (the card takes every block, the journals of those minutes are
// written), and the run ends only when the user stops it.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "events/setup_defaults.h"
#include "firmware/screens/setup/setup_fixture.h"
#include "measure/half_cycle_service.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/views/view_screens.h"
#include "scripted_run_fixture.h"
#include "spine/startup.h"
#include "support/screen_fixture.h"

namespace {


using ScreenCycles = card_test::ScriptedRun;

TEST_F(ScreenCycles, AnOpenEventsScreenKeepsTheRecordingGoingUntilTheUserStops) {
  setup_block.start_menu_word = 1;
  keys({10, 8});  // 3 "Monitor same circuit.", 1 "Start Now!"
  start_menu();
  clear_touch_zones();
  wait_key();
  ASSERT_EQ(+setup_block.monitoring_on, 1);
  // At home until the scenario's first events are recorded.
  for (int i = 0; i < 40000 && setup_block.events_saved < 2; ++i) wait_key();
  ASSERT_GE(setup_block.events_saved, 2u);

  // The measurement's own time, which the journals carry.
  const uint32_t opened = cycle_stamp.stamp.seconds;
  const uint32_t records_before = setup_block.last_record_index;
  // The event list (zone 8), a step down it, ten simulated minutes
  // untouched, then Cancel and the screen's Exit.
  keys({8, 2, -36000, 6, 6});
  event_display_screen();
  clear_touch_zones();
  const uint32_t closed = cycle_stamp.stamp.seconds;
  EXPECT_GE(closed - opened, 590u);

  EXPECT_EQ(+setup_block.monitoring_on, 1) << "the run ended while the screen was open";
  EXPECT_EQ(+setup_block.recording_done, 0);
  EXPECT_EQ(+setup_block.user_forced_off, 0);
  EXPECT_EQ(+setup_block.card_overrun_warning, 0);
  EXPECT_EQ(console().find("CardBufOvrn"), std::string::npos);
  EXPECT_GT(setup_block.last_record_index, records_before);

  // Every record reads back, and the standard journal has one record for
  // each minute the screen was open.
  int journals = 0;
  for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
    db_generic_type* r = nullptr;
    ASSERT_EQ(db_read_record(i, &r), 0) << "record " << i << " of " << setup_block.last_record_index;
    const uint16_t type = load_field<uint16_t>(r->bytes, 4);
    const uint32_t seconds = load_field<uint32_t>(r->bytes, 6);
    if (type == DB_JOURNAL && seconds >= opened && seconds < closed) ++journals;
  }
  EXPECT_GE(journals, 9);

  // Still recording until the user's Stop Now.
  for (int i = 0; i < 3600; ++i) wait_key();
  EXPECT_EQ(+setup_block.monitoring_on, 1);
  keys({8});
  monitoring_control_menu();
  wait_key();
  EXPECT_EQ(+setup_block.monitoring_on, 0);
  EXPECT_EQ(+setup_block.recording_done, 1);
  EXPECT_EQ(+setup_block.recording_full, 0);
}

}  // namespace
