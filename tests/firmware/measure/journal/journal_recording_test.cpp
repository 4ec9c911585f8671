/*
 * Drives the journal, energy and demand code one second at a time with hand-set register values,
 * then reads back the records left in the store. The state is global, so the fixture clears the
 * setup, store, registers and totals before each test. A test sets its period or demand length
 * first and then moves the stamp forward, because records fall due when the stamp reaches a
 * multiple of the period, not after a number of calls. Expected values are worked out by hand from
 * the values fed in.
 */
#include "measure/journal_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "measure/interval.h"
#include "measure/registers.h"

namespace {

// Console output gathered since the last clear; the tests search it for the lines the journal code
// prints.
std::string& trace() {
  static std::string text;
  return text;
}
void sink(const char* data, size_t n) { trace().append(data, n); }

// 2026-12-21 and a time of day, seconds since 2000.
uint32_t at(int hour, int minute, int second) {
  // Whole days add nothing to the remainder for a period that divides a day, so due times can be
  // read off the clock: 10:10:00 is second 36600, a multiple of 600.
  return 9851u * 86400u + static_cast<uint32_t>(hour * 3600 + minute * 60 + second);
}

// A copy of the whole record with its main keys pulled out, so it stays usable after the store is
// reset or read again.
struct Stored {
  uint32_t seconds;
  uint16_t kind;
  uint16_t value_kind;
  journal_data_type record;
};

// Every journal record written since the store was reset.
std::vector<Stored> journals() {
  std::vector<Stored> out;
  // The loop below includes last_record_index, which is also 0 in a cleared setup, so without this
  // test an empty store would be read at record 0.
  if (db_store.next_record_index == 0) return out;
  for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
    db_generic_type* r = nullptr;
    // A failed read marks the test as failed but does not stop the scan; the null check that
    // follows skips the record.
    if (db_read_record(i, &r) != 0) ADD_FAILURE() << "record " << i;
    if (r == nullptr || load_field<uint16_t>(r->bytes, 4) != DB_JOURNAL) continue;
    Stored s;
    std::memcpy(&s.record, r->bytes, sizeof s.record);
    s.seconds = s.record.header.time.seconds;
    s.kind = s.record.journal_kind;
    s.value_kind = s.record.value_kind;
    out.push_back(s);
  }
  return out;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_console_sink(sink);
    trace().clear();
    // Clears the journal counters along with the settings, so the counts checked later belong to
    // one test alone.
    std::memset(&setup_block, 0, sizeof setup_block);
    setup_block.circuit_type = 3;
    // With currents off only the VOLTS group is checked against limits.
    setup_block.currents_enabled = 1;
    db_store_reset();
    clear_energy_state();
    clear_demand_totals();
    clear_journal_registers();
    init_limit_records();  // no limits switched on
  }
  void TearDown() override {
    db_store_reset();
    set_console_sink(nullptr);
  }
  // One interval: stamp and the registers' present values.
  void interval(uint32_t seconds, float volts, float pf = 0.9f) {
    journal_registers.register_stamp.seconds = seconds;
    // Each slot gets a value tied to its index, so a value stored in the wrong place shows up.
    for (int i = 0; i < volts_param_count; ++i) journal_registers.volts[i].value = volts + i;
    for (int i = 0; i < amps_param_count; ++i) journal_registers.amps[i].value = 2.0f * i;
    for (int i = 0; i < power_param_count; ++i) journal_registers.power[i].value = -1.0f * i;
    // Has to come after the power loop, which has just put -i into these eight slots.
    for (int i = p_tpf; i < p_tpf + 8; ++i) journal_registers.power[i].value = pf;
    check_std_regs();
  }
};

// Period 600 from 10:03:17: 10:10:00 only restarts the statistics, 10:20:00
// writes AVG, MIN and MAX of the three groups.
TEST_F(JournalTest, FirstPeriodRestartsThenRecords) {
  set_std_jrnl_period(600);
  EXPECT_NE(trace().find(" std_jrnl 600 secs "), std::string::npos);
  uint32_t t = at(10, 3, 17);
  for (; t <= at(10, 10, 0); ++t) interval(t, 100.0f);
  EXPECT_TRUE(journals().empty());
  EXPECT_NE(trace().find(" StdRegs: "), std::string::npos);
  // The second period: volts ramp from 101 to 700.
  float v = 100.0f;
  // v is raised before the call, so 10:10:01 gets 101 and 10:20:00 gets 700. The closing second
  // counts in the period it ends, which makes 600 samples with a mean of 400.5.
  for (; t <= at(10, 20, 0); ++t) interval(t, v += 1.0f);
  std::vector<Stored> recs = journals();
  ASSERT_EQ(recs.size(), 9u);
  const uint16_t kinds[3] = {VOLTS, AMPS, POWER};
  // Records come in a fixed order, group by group and AVG, MIN, MAX within each, which is what the
  // indexes below rely on.
  for (int g = 0; g < 3; ++g) {
    EXPECT_EQ(recs[3 * g].kind, kinds[g]);
    EXPECT_EQ(recs[3 * g].value_kind, VALUE_AVG);
    EXPECT_EQ(recs[3 * g + 1].value_kind, VALUE_MIN);
    EXPECT_EQ(recs[3 * g + 2].value_kind, VALUE_MAX);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(recs[3 * g + k].seconds, at(10, 20, 0));
  }
  // VOLTS index 0 (not tracked): mean of 101..700, min 101, max 700.
  EXPECT_FLOAT_EQ(+recs[0].record.values[0], 400.5f);
  EXPECT_FLOAT_EQ(+recs[1].record.values[0], 101.0f);
  EXPECT_FLOAT_EQ(+recs[2].record.values[0], 700.0f);
  // Slot 73 is the last of the VOLTS group; its values sit 73 above those of slot 0 throughout.
  EXPECT_FLOAT_EQ(+recs[0].record.values[73], 400.5f + 73);
  EXPECT_EQ(+recs[0].record.values[74], 0.0f);  // beyond the group
  // A tracked entry keeps the extremes the cycles gave (none here).
  EXPECT_EQ(+recs[1].record.values[14], 1e30f);
  EXPECT_EQ(+recs[2].record.values[14], -1e30f);
  // All-negative POWER values keep their own maximum.
  EXPECT_FLOAT_EQ(+recs[8].record.values[5], -5.0f);
  for (const Stored& s : recs)
    for (int i = 0; i < 200; ++i) ASSERT_EQ(+s.record.transitions[i], 0);
  EXPECT_EQ(+setup_block.journal_counters[VOLTS], 3u);
}

// A new monitoring run (the period set again) starts with a partial period
// that writes nothing, even after an earlier run was primed.
TEST_F(JournalTest, EveryRunStartsUnprimed) {
  set_std_jrnl_period(600);
  // 10:00:00 primes the run and 10:10:00 writes, so this run is primed when the period is set
  // again.
  for (uint32_t t = at(9, 55, 0); t <= at(10, 10, 0); ++t) interval(t, 50.0f);
  ASSERT_FALSE(journals().empty());
  db_store_reset();
  clear_journal_registers();
  init_limit_records();
  // Setting the period is what drops the primed state; otherwise 10:20:00 would write a record
  // covering only seven minutes.
  set_std_jrnl_period(600);
  for (uint32_t t = at(10, 13, 0); t <= at(10, 20, 0); ++t) interval(t, -5.0f);
  EXPECT_TRUE(journals().empty());
  for (uint32_t t = at(10, 20, 1); t <= at(10, 30, 0); ++t) interval(t, -5.0f);
  std::vector<Stored> recs = journals();
  ASSERT_EQ(recs.size(), 9u);
  EXPECT_FLOAT_EQ(+recs[2].record.values[0], -5.0f);  // MAX of an all-negative value
}

TEST_F(JournalTest, PowerFactorsAverageFolded) {
  set_std_jrnl_period(3);
  interval(at(10, 0, 0), 1.0f);  // due: primes
  interval(at(10, 0, 1), 1.0f, -0.9f);
  interval(at(10, 0, 2), 1.0f, -0.9f);
  interval(at(10, 0, 3), 1.0f, 0.9f);
  std::vector<Stored> recs = journals();
  ASSERT_EQ(recs.size(), 9u);
  const Stored& avg = recs[6];
  ASSERT_EQ(avg.kind, POWER);
  ASSERT_EQ(avg.value_kind, VALUE_AVG);
  // Folded values are averaged by their distance from unity: -0.1, -0.1 and +0.1 give -0.033,
  // which unfolds to -0.967. A plain mean would be -0.3, far from any of the samples.
  EXPECT_NEAR(+avg.record.values[p_tpf], -0.96666667f, 1e-6);
  EXPECT_NEAR(+recs[8].record.values[p_tpf], 0.9f, 1e-6);  // extremes are not folded
}

TEST_F(JournalTest, PeriodOfOneWritesNoAverage) {
  set_std_jrnl_period(1);
  for (uint32_t t = at(10, 0, 0); t < at(10, 0, 3); ++t) interval(t, 1.0f);
  std::vector<Stored> recs = journals();
  ASSERT_EQ(recs.size(), 12u);  // two primed seconds x 3 groups x MIN, MAX
  for (const Stored& s : recs) EXPECT_NE(s.value_kind, VALUE_AVG);
  // A period of 0 turns the journal off. The store is emptied next so that the twelve earlier
  // records do not count.
  set_std_jrnl_period(0);
  db_store_reset();
  for (uint32_t t = at(10, 0, 0); t < at(10, 0, 3); ++t) interval(t, 1.0f);
  EXPECT_TRUE(journals().empty());
}

TEST_F(JournalTest, LimitCrossingsWriteExceedanceRecords) {
  const float def[7] = {1e30f, 150.0f, 0.0f, 0.0f, 1e30f, 1e30f, 0.0f};
  set_register_limit(def, 0, 0);  // VOLTS 0: high limit 150
  set_std_jrnl_period(600);
  interval(at(10, 0, 1), 100.0f);
  interval(at(10, 0, 2), 160.0f);
  interval(at(10, 0, 3), 161.0f);
  interval(at(10, 0, 4), 100.0f);
  std::vector<Stored> recs = journals();
  // Only changes of state are written: 160 crosses the limit, 161 stays above it and adds nothing,
  // and 100 comes back. The ten-minute period plays no part, as none of these seconds is due.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].value_kind, VALUE_EXC);
  EXPECT_EQ(recs[0].seconds, at(10, 0, 2));
  EXPECT_EQ(+recs[0].record.transitions[0], NORM_to_HI);
  EXPECT_FLOAT_EQ(+recs[0].record.values[0], 160.0f);
  EXPECT_FLOAT_EQ(+recs[0].record.values[1], 161.0f);  // other slots carry their values
  EXPECT_EQ(+recs[0].record.transitions[1], 0);
  EXPECT_EQ(+recs[1].record.transitions[0], HI_to_NORM);
  // Without currents only VOLTS is checked.
  setup_block.currents_enabled = 0;
  const float amps_def[7] = {1e30f, 1.0f, 0.0f, 0.0f, 1e30f, 1e30f, 0.0f};
  set_register_limit(amps_def, 5, 1);
  // Amps slot 5 reads 10, well over its limit of 1, yet no record is added.
  interval(at(10, 0, 5), 100.0f);
  EXPECT_EQ(journals().size(), 2u);
}

TEST_F(JournalTest, EnergyAccumulates) {
  struct Case {
    uint16_t circuit;
    // How many phases the circuit adds into its energy totals; the fourth phase is accumulated but
    // not added in.
    int phases;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{4, 2}, Case{3, 3}, Case{6, 3}}) {
    SCOPED_TRACE(c.circuit);
    clear_energy_state();
    for (int s = 0; s < 7200; ++s) {
      journal_registers.register_stamp.seconds = at(10, 0, 0) + s;
      for (int p = 0; p < 4; ++p) {
        // Odd seconds import and even seconds export half as much. Over two hours phase 0 gains
        // 1000 Wh, loses 500 Wh and nets 500.
        journal_registers.power[p_watts + p].value = 1000.0f * (p + 1) * (s % 2 ? 1.0f : -0.5f);
        journal_registers.power[p_fund_var + p].value = -200.0f;
        journal_registers.power[p_volt_amps + p].value = 1500.0f;
      }
      journal_registers.power[p_watts_total].value = 1234.0f;
      accumulate_energy(c.circuit);
    }
    // Per phase over two hours: half the seconds +1000(p+1), half -500(p+1).
    for (int p = 0; p < 4; ++p) {
      EXPECT_NEAR(energy_accumulator_value(0 + p), 500.0 * (p + 1), 1e-6);  // WattHrs
      EXPECT_NEAR(energy_accumulator_value(5 + p), -400.0, 1e-6);           // VARHrs
      EXPECT_NEAR(energy_accumulator_value(10 + p), 3000.0, 1e-6);          // VAHrs
      EXPECT_NEAR(energy_accumulator_value(15 + p), 1000.0 * (p + 1), 1e-6);  // PosWattHrs
      EXPECT_NEAR(energy_accumulator_value(20 + p), 0.0, 1e-9);             // PosVARHrs
      EXPECT_NEAR(energy_accumulator_value(25 + p), 500.0 * (p + 1), 1e-6);   // NegWattHrs
      EXPECT_NEAR(energy_accumulator_value(30 + p), 400.0, 1e-6);           // NegVARHrs
    }
    // The net watt-hour total comes from the total register, 1234 W x 2 h, and not from the
    // phases, which would sum to 3000 in a three-phase circuit.
    EXPECT_NEAR(energy_accumulator_value(4), 2468.0, 1e-6);
    EXPECT_NEAR(energy_accumulator_value(14), 3000.0 * c.phases, 1e-6);
    // Phase p contributes 1000 x (p + 1), so three phases give 6000 and two give 3000.
    EXPECT_NEAR(energy_accumulator_value(19), 1000.0 * c.phases * (c.phases + 1) / 2, 1e-6);
    EXPECT_EQ(+energy_block.stamp.seconds, at(10, 0, 0) + 7199);
  }
}

TEST_F(JournalTest, EnergyRecords) {
  journal_registers.register_stamp.seconds = at(11, 0, 0);
  // 3600 W for one second is exactly 1 Wh.
  journal_registers.power[p_watts].value = 3600.0f;
  accumulate_energy(3);
  // An argument of 0 writes nothing, so the energy is kept but no record appears.
  write_energy_record(0);
  EXPECT_TRUE(journals().empty());
  write_energy_record(1);
  std::vector<Stored> recs = journals();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].kind, ENG);
  EXPECT_EQ(recs[0].value_kind, VALUE_PRS);
  EXPECT_EQ(recs[0].seconds, at(11, 0, 0));
  EXPECT_FLOAT_EQ(+recs[0].record.values[0], 1.0f);
  // A limit on WattHrs_PhA: crossing it writes EXC, and PRS carries the state.
  const float def[7] = {1e30f, 1.5f, 0.0f, 0.0f, 1e30f, 1e30f, 0.0f};
  set_energy_limit(def, 0);
  // The second step brings the total to 2 Wh, past the limit of 1.5. The crossing record is
  // written before the present-value record.
  accumulate_energy(3);
  write_energy_record(1);
  recs = journals();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[1].value_kind, VALUE_EXC);
  EXPECT_EQ(+recs[1].record.transitions[0], NORM_to_HI);
  EXPECT_EQ(recs[2].value_kind, VALUE_PRS);
  EXPECT_EQ(+recs[2].record.transitions[0], NORM_to_HI);
  EXPECT_EQ(+setup_block.journal_counters[ENG], 3u);
}

// Adds the demand path to the journal fixture. Each second is added to the running sums before the
// sub-interval is tested, so the second that ends a sub-interval is counted in it.
class DemandTest : public JournalTest {
 protected:
  // One interval of the demand path: returns update_demand_subinterval.
  uint16_t second(uint32_t seconds, float watts) {
    journal_registers.register_stamp.seconds = seconds;
    journal_registers.power[p_watts_total].value = watts;
    journal_registers.power[p_fund_var_total].value = -watts / 2;
    journal_registers.power[p_arith_va_total].value = std::fabs(watts) * 1.25f;
    journal_registers.power[p_vector_tpf_total].value = 0.8f;
    // Unequal currents show which phases are averaged: 10, 20 and 30 give 20, while including the
    // fourth would give 25.
    for (int p = 0; p < 4; ++p) journal_registers.amps[4 * q_rms + p].value = 10.0f * (p + 1);
    average_demand_values();
    return update_demand_subinterval();
  }
};

// L = 300, N = 3 from 10:03:17: sub-intervals from 10:05:00, first demand
// record at 10:20:00, then every 5 minutes.
TEST_F(DemandTest, SubIntervalsAndRecords) {
  set_demand_interval(300, 3);
  std::vector<uint32_t> ended;
  // The boundary at 10:05:00 closes only a partial sub-interval and is not reported. Three full
  // ones are complete at 10:20:00, so the first two reported ends bring no demand record.
  for (uint32_t t = at(10, 3, 17); t <= at(10, 35, 0); ++t)
    if (second(t, 1000.0f)) ended.push_back(t);
  EXPECT_EQ(ended, (std::vector<uint32_t>{at(10, 10, 0), at(10, 15, 0), at(10, 20, 0), at(10, 25, 0),
                                          at(10, 30, 0), at(10, 35, 0)}));
  std::vector<Stored> recs = journals();
  ASSERT_EQ(recs.size(), 4u);
  const uint32_t expect[] = {at(10, 20, 0), at(10, 25, 0), at(10, 30, 0), at(10, 35, 0)};
  for (size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i].kind, DMD);
    EXPECT_EQ(recs[i].value_kind, VALUE_PRS);
    EXPECT_EQ(recs[i].seconds, expect[i]);
  }
  const journal_data_type& r = recs[0].record;
  EXPECT_FLOAT_EQ(+r.values[0], 1000.0f);   // Watts_Total
  EXPECT_FLOAT_EQ(+r.values[1], -500.0f);   // VAR_Total
  EXPECT_FLOAT_EQ(+r.values[2], 1250.0f);   // VA_Total
  EXPECT_NEAR(+r.values[3], 0.8f, 1e-5);    // AvgPF, summed in single precision
  EXPECT_FLOAT_EQ(+r.values[4], 10.0f);     // Amps_PhA
  EXPECT_FLOAT_EQ(+r.values[7], 20.0f);     // AvgAmps, three phases
  EXPECT_FLOAT_EQ(+r.values[8], 1000.0f);   // PeakTotalWatts
  EXPECT_FLOAT_EQ(+r.values[15], 1000.0f);  // PredTotalWatts
  EXPECT_FLOAT_EQ(+r.values[18], 1250.0f);  // VAcoodWatts
  EXPECT_NE(trace().find(" interval "), std::string::npos);
}

TEST_F(DemandTest, PredictedDemandOfAConstantLoad) {
  set_demand_interval(300, 3);
  second(at(10, 0, 1), 1000.0f);  // clears the rings only
  EXPECT_EQ(demand_register_value(15), 0.0f);
  for (int s = 2; s < 200; ++s) {
    // These seconds all lie before 10:05:00, so the prediction works from the ring alone, without
    // a finished sub-interval.
    second(at(10, 0, 0) + s, 1000.0f);
    ASSERT_FLOAT_EQ(demand_register_value(15), 1000.0f) << s;
  }
  EXPECT_EQ(demand_control.ring_full, 1);
  // Sixty seconds at the new load are enough for the old 1000 W to leave the prediction entirely.
  for (int s = 200; s < 260; ++s) second(at(10, 0, 0) + s, 2000.0f);
  EXPECT_FLOAT_EQ(demand_register_value(15), 2000.0f);
}

TEST_F(DemandTest, PeaksByMagnitudeKeepTheirSign) {
  set_demand_interval(60, 1);
  // The boundary at 10:01:00 only starts the count; those at 10:02:00 and 10:03:00 give a demand
  // of -3000.
  for (uint32_t t = at(10, 0, 30); t <= at(10, 3, 0); ++t) second(t, -3000.0f);
  EXPECT_FLOAT_EQ(demand_register_value(0), -3000.0f);
  EXPECT_FLOAT_EQ(demand_register_value(8), -3000.0f);
  for (uint32_t t = at(10, 3, 1); t <= at(10, 5, 0); ++t) second(t, 2000.0f);
  EXPECT_FLOAT_EQ(demand_register_value(0), 2000.0f);
  EXPECT_FLOAT_EQ(demand_register_value(8), -3000.0f);  // |2000| is not above |-3000|
  // 3000 x 1.25, kept from the first load because the later 2500 is smaller.
  EXPECT_FLOAT_EQ(demand_register_value(10), 3750.0f);  // PeakTotalVA, signed
}

TEST_F(DemandTest, NoLengthOrTooManySubIntervals) {
  // With a length of 0 no sub-interval ever ends, whatever the count.
  set_demand_interval(0, 3);
  for (uint32_t t = at(10, 0, 0); t <= at(10, 20, 0); ++t) EXPECT_EQ(second(t, 1.0f), 0);
  EXPECT_TRUE(journals().empty());
  // A count beyond the 12 sums is held at 12.
  set_demand_interval(10, 40);
  EXPECT_EQ(demand_control.subinterval_count, 12);
  // Twelve sub-intervals of 10 s are full after two minutes, well inside this run; forty would
  // need 400 s and leave no record by 11:05:00.
  for (uint32_t t = at(11, 0, 0); t <= at(11, 5, 0); ++t) second(t, 5.0f);
  EXPECT_FALSE(journals().empty());
  EXPECT_FLOAT_EQ(demand_register_value(0), 5.0f);
}

}  // namespace
