// Journals end to end: the simulator on its default input files with the
// fake panel, monitoring started through the key wait at 10:03:17, and the
// records the store holds afterwards. And energy from a synthetic load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/date_time.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "firmware/measure/engine_fixture.h"
#include "measure/journal_recording.h"
#include "measure/registers.h"
#include "spine/startup.h"
#include "support/fake_panel.h"

namespace {

std::string console;
void capture(const char* data, std::size_t n) { console.append(data, n); }

// 2026-12-21 10:03:17 UTC (tests run with TZ=UTC).
constexpr std::time_t start_unix = 1797847397;
std::time_t fixed_clock() { return start_unix; }
uint32_t at(int hour, int minute, int second) {
  return static_cast<uint32_t>(start_unix - epoch_2000_unix) - (10 * 3600 + 3 * 60 + 17) +
         static_cast<uint32_t>(hour * 3600 + minute * 60 + second);
}

struct Journal {
  uint32_t seconds;
  uint16_t kind;
  uint16_t value_kind;
  float values[8];
};

std::vector<Journal> stored_journals() {
  std::vector<Journal> out;
  for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
    db_generic_type* r = nullptr;
    if (db_read_record(i, &r) != 0) {
      ADD_FAILURE() << "record " << i;
      continue;
    }
    if (load_field<uint16_t>(r->bytes, 4) != DB_JOURNAL) continue;
    Journal j;
    j.seconds = load_field<uint32_t>(r->bytes, 6);
    j.kind = load_field<uint16_t>(r->bytes, 16);
    j.value_kind = load_field<uint16_t>(r->bytes, 18);
    for (int k = 0; k < 8; ++k) j.values[k] = load_field<float>(r->bytes, 220 + 4 * k);
    out.push_back(j);
  }
  return out;
}

std::vector<const Journal*> select(const std::vector<Journal>& all, uint16_t kind, uint16_t value_kind) {
  std::vector<const Journal*> out;
  for (const Journal& j : all)
    if (j.kind == kind && j.value_kind == value_kind) out.push_back(&j);
  return out;
}

TEST(JournalEndToEnd, DefaultInputsFromAStartAt100317) {
  namespace fs = std::filesystem;
  char templ[] = "/tmp/journal-run-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const fs::path old = fs::current_path();
  for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
    fs::copy_file(fs::path(PQ_SOURCE_DIR) / "assets/inputs" / name, fs::path(templ) / name);
  fs::current_path(templ);
  console.clear();
  set_console_sink(capture);
  set_pc_clock_source(fixed_clock);
  std::vector<Journal> all;
  {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    system_init();
    ASSERT_EQ(+setup_block.journal_intervals[VOLTS], 600);
    ASSERT_EQ(+setup_block.journal_intervals[DMD], 300);
    ASSERT_EQ(+setup_block.demand_subintervals, 3);
    wait_key();  // the home screen's first poll
    setup_block.journal_enabled[DMD] = 1;
    setup_block.start_now = 1;
    wait_key();
    ASSERT_EQ(+setup_block.monitoring_on, 1);
    for (long poll = 0; poll < 200000 && journal_registers.register_stamp.seconds < at(10, 25, 0); ++poll)
      wait_key();
    ASSERT_EQ(+journal_registers.register_stamp.seconds, at(10, 25, 0));
    all = stored_journals();
  }
  set_pc_clock_source(nullptr);
  set_console_sink(nullptr);
  fs::current_path(old);
  fs::remove_all(templ);

  // The standard journal: nothing at 10:10:00, AVG, MIN and MAX at 10:20:00.
  for (uint16_t kind : {VOLTS, AMPS, POWER}) {
    SCOPED_TRACE(kind);
    for (uint16_t vk : {VALUE_AVG, VALUE_MIN, VALUE_MAX}) {
      std::vector<const Journal*> recs = select(all, kind, vk);
      ASSERT_EQ(recs.size(), 1u) << vk;
      EXPECT_EQ(recs[0]->seconds, at(10, 20, 0));
    }
  }
  // Their values agree with the script: 120 V a phase, 10 A a phase, and
  // the extremes of its sag and swell.
  const Journal* v_avg = select(all, VOLTS, VALUE_AVG)[0];
  const Journal* v_min = select(all, VOLTS, VALUE_MIN)[0];
  const Journal* v_max = select(all, VOLTS, VALUE_MAX)[0];
  for (int p = 0; p < 3; ++p) {
    EXPECT_NEAR(v_avg->values[p], 120.0f, 1.5f) << p;
    EXPECT_LE(v_min->values[p], v_avg->values[p]);
    EXPECT_GE(v_max->values[p], v_avg->values[p]);
  }
  // The script's events of every round: the sag on A, the swell on B.
  EXPECT_LT(v_min->values[0], 110.0f);
  EXPECT_GT(v_max->values[1], 128.0f);
  EXPECT_LT(v_max->values[1], 140.0f);
  const Journal* a_avg = select(all, AMPS, VALUE_AVG)[0];
  for (int p = 0; p < 3; ++p) EXPECT_NEAR(a_avg->values[p], 10.0f, 0.2f) << p;

  // Demand with L = 300, N = 3: the first record at 10:20:00, then every
  // five minutes; the energy record at every sub-interval end from 10:10:00.
  std::vector<const Journal*> dmd = select(all, DMD, VALUE_PRS);
  ASSERT_EQ(dmd.size(), 2u);
  EXPECT_EQ(dmd[0]->seconds, at(10, 20, 0));
  EXPECT_EQ(dmd[1]->seconds, at(10, 25, 0));
  std::vector<const Journal*> eng = select(all, ENG, VALUE_PRS);
  ASSERT_EQ(eng.size(), 4u);
  EXPECT_EQ(eng[0]->seconds, at(10, 10, 0));
  EXPECT_EQ(eng[3]->seconds, at(10, 25, 0));
  // Amps demand (index 4) is the phase current.
  EXPECT_NEAR(dmd[0]->values[4], 10.0f, 0.2f);
  EXPECT_NE(console.find(" DmdSubInt "), std::string::npos);
  EXPECT_NE(console.find(" StdRegs: "), std::string::npos);
}

// Energy of a synthetic load: V x I x cos(phi) x t, within 0.5 %.
TEST(JournalEnergy, SyntheticLoad) {
  engine_test::engine e;
  engine_test::engine::default_setup();
  const double volts = 120.0, amps = 10.0, lag = 30.0;
  for (int p = 0; p < 3; ++p) {
    e.inputs[2 * p] = {volts, -120.0 * p};
    e.inputs[2 * p + 1] = {amps, -120.0 * p - lag};
  }
  e.start();
  clear_energy_state();
  init_limit_records();
  int intervals = 0;
  for (int guard = 0; guard < 200000 && intervals < 120; ++guard) {
    if (e.cycle()) {
      accumulate_energy(setup_block.circuit_type);
      ++intervals;
    }
  }
  ASSERT_EQ(intervals, 120);
  const double hours = 120.0 / 3600.0;
  const double phase_wh = volts * amps * std::cos(lag * M_PI / 180.0) * hours;
  for (int p = 0; p < 3; ++p) {
    EXPECT_LT(engine_test::relative_error(energy_accumulator_value(p), phase_wh), 0.005) << p;
    EXPECT_LT(engine_test::relative_error(energy_accumulator_value(15 + p), phase_wh), 0.005) << p;
    EXPECT_NEAR(energy_accumulator_value(25 + p), 0.0, 1e-9);
  }
  EXPECT_LT(engine_test::relative_error(energy_accumulator_value(4), 3 * phase_wh), 0.005);
  const double var_wh = volts * amps * std::sin(lag * M_PI / 180.0) * hours;
  EXPECT_LT(engine_test::relative_error(std::fabs(energy_accumulator_value(9)), 3 * var_wh), 0.005);
  EXPECT_LT(engine_test::relative_error(energy_accumulator_value(14), 3 * volts * amps * hours), 0.005);
}

}  // namespace
