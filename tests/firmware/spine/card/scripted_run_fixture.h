#pragma once
// A run through the real start-up in the default inputs' folder on a fixed
// computer clock, with the user's keys scripted: the card tests' common
// ground. Whatever a screen asks that the script does not give fails.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "events/setup_defaults.h"
#include "firmware/screens/setup/setup_fixture.h"
#include "spine/startup.h"
#include "support/screen_fixture.h"

namespace card_test {

class ScriptedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(panel.running());
    setup_test::clock_now() = 1797847397;  // 2026-12-21 10:03:17 UTC
    set_pc_clock_source(setup_test::test_clock);
    system_init();
    rtc_read_pc_clock();
    apply_mode_defaults(0);  // Standard PQ, as the wizard leaves it
    setup_test::script() = setup_test::key_script{};
    setup_test::script().panel = &panel;
    set_step_observer(setup_test::script_step);
  }
  void TearDown() override {
    set_step_observer(nullptr);
    EXPECT_EQ(setup_test::script().unscripted, 0) << "a screen waited for a key that was not scripted";
    EXPECT_EQ(setup_test::script().skipped, 0)
        << "a scripted key was not on the screen:" << setup_test::script().log;
    setup_test::script() = setup_test::key_script{};
    set_pc_clock_source(nullptr);
  }
  void keys(std::initializer_list<int> ids) {
    for (int id : ids) setup_test::script().keys.push_back(id);
  }
  std::string console() const { return spine_test::console_text(); }

  screen_test::run_folder folder;  // the default inputs
  spine_test::spine_capture capture;
  fake_panel panel;
};

}  // namespace card_test
