/*
 * Checks the limit classifier and the harmonic limit list against hand-computed cases. Classifier
 * tests take a record from make_record, feed it readings through classify and compare the returned
 * code, the region and the window; the record carries its history from one call to the next, so
 * the order of readings matters. List tests put entries into the global setup_block, let
 * rebuild_limit_grid spread them over the groups of limit_grid, turn them back with
 * rebuild_limit_list and read them through the lookups. The fixture clears the list before a test,
 * but the grid keeps its old contents until it is rebuilt.
 */
#include "measure/limits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/console.h"
#include "base/records.h"

namespace {

std::string& trace() {
  static std::string text;
  return text;
}
void sink(const char* data, size_t n) { trace().append(data, n); }

// A record as the journal modules initialise it.
hyst_limit_type make_record(float very_high, float high, float low, float very_low, float dead_band,
                            float hysteresis) {
  // Value initialisation leaves region at 0, which is the normal region, so the first code of a
  // fresh record is NORMAL or a NORM_to_ code.
  hyst_limit_type r{};
  r.very_high = very_high;
  r.high = high;
  r.low = low;
  r.very_low = very_low;
  r.dead_band = dead_band;
  r.hysteresis = hysteresis;
  // Both windows start fully open, 0 to 1e30, so no magnitude in use lies outside them before a
  // window has been set.
  r.spare_high = r.rearm_high = r.band_high = 1e30f;
  r.spare_low = r.rearm_low = r.band_low = 0.0f;
  // Makes the first normal reading centre the band without reporting a change: with dead band 1, a
  // first 50 gives NORMAL and the band 49 to 51.
  r.window_pending = 1;
  return r;
}

// The classifier takes its reading from the record, so the value has to be stored before the call.
uint16_t classify(hyst_limit_type& r, float v) {
  r.value = v;
  return classify_limit_crossing(&r);
}

class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_console_sink(sink);
    trace().clear();
  }
  void TearDown() override { set_console_sink(nullptr); }
};

// The sequence of the classifier's description, with its windows.
TEST_F(LimitsTest, SequenceWithWindows) {
  hyst_limit_type r = make_record(100, 90, 10, 5, 1, 2);
  struct Step {
    float value;
    uint16_t code;
    float low, high;  // window afterwards: normal band or region window
  };
  // A reading on the window's edge is still inside: 95 sets 93 to 97, so 97 is NORMAL, while 97.5
  // is reported and moves the window to 95.5 to 99.5. A change of region re-centres it too.
  const Step steps[] = {
      {50, NORMAL, 49, 51},       {95, NORM_to_HI, 93, 97},     {97, NORMAL, 93, 97},
      {97.5, Deadband_INC, 95.5, 99.5}, {99, NORMAL, 95.5, 99.5}, {101, HI_to_VERY_HI, 99, 103},
      {50, VERY_HI_to_NORM, 49, 51},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    EXPECT_EQ(classify(r, s.value), s.code);
    EXPECT_EQ(r.transition, s.code);
    // The normal region keeps its window in band_low and band_high, built from the dead band; the
    // limit regions use the rearm fields, built from the hysteresis.
    if (r.region == REGION_NORMAL) {
      EXPECT_FLOAT_EQ(r.band_low, s.low);
      EXPECT_FLOAT_EQ(r.band_high, s.high);
      EXPECT_EQ(r.window_pending, 0);
    } else {
      EXPECT_FLOAT_EQ(r.rearm_low, s.low);
      EXPECT_FLOAT_EQ(r.rearm_high, s.high);
    }
  }
}

// Every change of region gives the code named "<from>_to_<to>".
TEST_F(LimitsTest, EveryRegionChangeHasItsNamedCode) {
  const char* region_names[] = {"NORM", "HI", "LO", "VERY_HI", "VERY_LO"};
  // One reading per region, in the order of the region numbers, so that an index serves as region,
  // name and value at once.
  const float value_in[] = {50, 95, 7, 150, 2};  // limits 100, 90, 10, 5
  for (uint16_t from = 0; from < 5; ++from) {
    for (uint16_t to = 0; to < 5; ++to) {
      if (from == to) continue;
      SCOPED_TRACE(std::string(region_names[from]) + " -> " + region_names[to]);
      hyst_limit_type r = make_record(100, 90, 10, 5, 1, 2);
      classify(r, value_in[from]);
      // Stops the test here if the starting region is wrong, because the next code would then be
      // named after another region.
      ASSERT_EQ(r.region, from);
      uint16_t code = classify(r, value_in[to]);
      EXPECT_STREQ(limit_transition_name(code),
                   (std::string(region_names[from]) + "_to_" + region_names[to]).c_str());
      EXPECT_EQ(r.region, to);
    }
  }
}

TEST_F(LimitsTest, RegionsByStrictComparisonOfTheMagnitude) {
  struct Case {
    float value;
    uint16_t region;
  };
  // A value equal to a limit stays in the inner region: 100 is high, not very high, and 5 is low,
  // not very low. The sign is dropped first, so -95 counts as 95 and -2 as 2.
  const Case cases[] = {{100.0f, REGION_HIGH}, {100.01f, REGION_VERY_HIGH}, {90.0f, REGION_NORMAL},
                        {-95.0f, REGION_HIGH}, {10.0f, REGION_NORMAL},        {9.99f, REGION_LOW},
                        {5.0f, REGION_LOW},    {4.99f, REGION_VERY_LOW},      {-2.0f, REGION_VERY_LOW}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    hyst_limit_type r = make_record(100, 90, 10, 5, 1, 2);
    classify(r, c.value);
    EXPECT_EQ(r.region, c.region);
  }
  // Limits switched off (1e30 above, 0 below) leave every value normal.
  hyst_limit_type off = make_record(1e30f, 1e30f, 0, 0, 1e30f, 1e30f);
  for (float v : {0.0f, 1e20f, -3.0f}) EXPECT_EQ(classify(off, v), NORMAL);
  EXPECT_EQ(off.region, REGION_NORMAL);
}

TEST_F(LimitsTest, DeadBandGrowthAndShrinkInTheNormalRegion) {
  hyst_limit_type r = make_record(100, 90, 10, 5, 2, 2);
  // Dead band 2 around 50 gives 48 to 52. 52.5 leaves it and moves it to 50.5 to 54.5; 50.4 then
  // falls below and moves it to 48.4 to 52.4, which 48.3 leaves again.
  const struct {
    float value;
    uint16_t code;
  } steps[] = {{50, NORMAL},       {51.9f, NORMAL}, {52.5f, Deadband_INC}, {54.4f, NORMAL},
               {50.4f, Deadband_DEC}, {48.5f, NORMAL}, {48.3f, Deadband_DEC}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.value);
    EXPECT_EQ(classify(r, s.value), s.code);
  }
  // No dead band: a drifting normal value is never reported.
  hyst_limit_type wide = make_record(100, 90, 10, 5, 1e30f, 2);
  for (float v : {50.0f, 20.0f, 80.0f, 11.0f}) EXPECT_EQ(classify(wide, v), NORMAL);
  EXPECT_EQ(wide.band_high, 1e30f);
  EXPECT_EQ(wide.band_low, 0.0f);
}

TEST_F(LimitsTest, HysteresisAndExtremesInLimitRegions) {
  hyst_limit_type r = make_record(100, 90, 10, 5, 1, 2);
  EXPECT_EQ(classify(r, 92), NORM_to_HI);
  EXPECT_EQ(r.max_above, 92.0f);
  EXPECT_EQ(classify(r, 95), Deadband_INC);  // above 94
  EXPECT_EQ(classify(r, 93.5f), NORMAL);
  EXPECT_EQ(classify(r, 92.9f), Deadband_DEC);  // below 93
  EXPECT_EQ(r.max_above, 95.0f);
  // The window follows the last reported reading, 92.9 - 2 = 90.9, while max_above keeps the
  // highest reading, 95.
  EXPECT_FLOAT_EQ(r.rearm_low, 90.9f);

  EXPECT_EQ(classify(r, 8), HI_to_LO);
  // Entering the low region starts min_below at the entry value; 7 then lowers it although it lies
  // inside the window 6 to 10 and is not reported.
  EXPECT_EQ(r.min_below, 8.0f);
  EXPECT_EQ(classify(r, 7), NORMAL);
  EXPECT_EQ(r.min_below, 7.0f);

  // No hysteresis: the window of a limit region is 1e30..0.
  hyst_limit_type none = make_record(100, 90, 10, 5, 1, 1e30f);
  EXPECT_EQ(classify(none, 95), NORM_to_HI);
  EXPECT_EQ(none.rearm_high, 1e30f);
  EXPECT_EQ(none.rearm_low, 0.0f);
  for (float v : {99.0f, 90.5f, 95.0f}) EXPECT_EQ(classify(none, v), NORMAL);
}

TEST_F(LimitsTest, RearmWindowNeverBelowZero) {
  hyst_limit_type r = make_record(100, 90, 10, 5, 1, 2);
  // 0.5 - 2 would be -1.5; the lower edge is held at 0 because the compared magnitudes are never
  // negative.
  EXPECT_EQ(classify(r, 0.5f), NORM_to_VERY_LO);
  EXPECT_EQ(r.rearm_low, 0.0f);
  EXPECT_FLOAT_EQ(r.rearm_high, 2.5f);
  // The normal window likewise.
  hyst_limit_type n = make_record(1e30f, 1e30f, 0, 0, 3, 2);
  classify(n, 1.0f);
  EXPECT_EQ(n.band_low, 0.0f);
  EXPECT_FLOAT_EQ(n.band_high, 4.0f);
}

TEST_F(LimitsTest, CorruptPreviousRegion) {
  hyst_limit_type r = make_record(100, 90, 10, 5, 1, 2);
  classify(r, 50);
  // No valid region has number 9. The classifier prints a message and goes on as if the previous
  // region were normal, but skips the dead band: 60 is far outside 1 to 2 and still gives NORMAL.
  r.region = 9;
  r.band_low = 1;
  r.band_high = 2;
  EXPECT_EQ(classify(r, 60), NORMAL);
  EXPECT_NE(trace().find("\n\n unit_prev_reg "), std::string::npos);
  EXPECT_EQ(r.region, REGION_NORMAL);
  EXPECT_EQ(r.band_high, 2.0f);  // not re-centred
  r.region = 7;
  EXPECT_EQ(classify(r, 96), NORM_to_HI);
  EXPECT_EQ(r.region, REGION_HIGH);
}

TEST_F(LimitsTest, TransitionNames) {
  EXPECT_STREQ(limit_transition_name(0), "NORMAL");
  EXPECT_STREQ(limit_transition_name(13), "VERY_LO_to_LO");
  EXPECT_STREQ(limit_transition_name(21), "PERIODIC");
  EXPECT_STREQ(limit_transition_name(22), "Deadband_INC");
  EXPECT_STREQ(limit_transition_name(23), "Deadband_DEC");
  EXPECT_STREQ(limit_transition_name(Bad_Flag), "Bad_Flag");
  EXPECT_STREQ(limit_transition_name(200), "Bad_Flag");
}

class LimitListTest : public LimitsTest {
 protected:
  void SetUp() override {
    LimitsTest::SetUp();
    std::memset(&setup_block, 0, sizeof setup_block);
    setup_block.circuit_type = 3;
    std::memset(&user_list_view, 0, sizeof user_list_view);
  }
  void add(uint16_t parameter, uint16_t frequency, float hi = 0) {
    // Appends without a bounds check, so the caller must not add more entries than the list holds.
    limit_entry_type& e = setup_block.harmonic_list[setup_block.harmonic_list_count++];
    e.parameter = parameter;
    e.frequency = frequency;
    e.limits = threshold_record_type{};
    e.limits.limit_high = hi;
  }
  int used_slots() {
    int n = 0;
    for (auto& g : limit_grid)
      for (auto& s : g) n += s.frequency != LIMIT_SLOT_FREE;
    return n;
  }
};

// The second VA opens a new group, and IA follows it there because it comes later in the list.
// Unary plus hands gtest a copied value, so its macros bind no reference to the record field.
TEST_F(LimitListTest, GridFromList) {
  add(0, 180, 1);  // VA
  add(1, 300, 2);  // VB
  add(0, 420, 3);  // VA: second group
  add(4, 60, 4);   // IA
  rebuild_limit_grid();
  EXPECT_EQ(+limit_grid[0][0].frequency, 180);
  EXPECT_EQ(+limit_grid[0][1].frequency, 300);
  EXPECT_EQ(+limit_grid[1][0].frequency, 420);
  EXPECT_EQ(+limit_grid[1][4].frequency, 60);
  EXPECT_EQ(+limit_grid[1][4].limits.limit_high, 4.0f);
  EXPECT_EQ(used_slots(), 4);

  // VA, VB, VB: both VB lines go to group 0's slot, the second wins.
  SetUp();
  add(0, 180);
  add(1, 300);
  add(1, 540);
  rebuild_limit_grid();
  EXPECT_EQ(+limit_grid[0][1].frequency, 540);
  EXPECT_EQ(used_slots(), 2);

  // Line-to-line parameters take the slots of phases A to C.
  SetUp();
  add(8, 100);
  add(10, 200);
  rebuild_limit_grid();
  EXPECT_EQ(+limit_grid[0][0].frequency, 100);
  EXPECT_EQ(+limit_grid[0][2].frequency, 200);
}

TEST_F(LimitListTest, OutsideListsStayInBounds) {
  // A count beyond 64, parameters beyond VCA and a fifth group, as a
  // loaded template can hold them.
  for (int k = 0; k < 64; ++k) add(k % 2 ? 11 : 0, static_cast<uint16_t>(60 * (k + 1)));
  setup_block.harmonic_list_count = 1000;
  rebuild_limit_grid();
  EXPECT_EQ(used_slots(), 4);  // VA in four groups; the rest has no place
  for (int g = 0; g < 4; ++g) EXPECT_EQ(+limit_grid[g][0].frequency, 60 * (2 * g + 1));
  // The arguments are phase, kind (0 voltage, 1 current) and occurrence from 0. The 32nd VA line
  // is entry 62; 0xFFFF means that there is no such entry.
  EXPECT_EQ(find_limit_entry(0, 0, 31), 62);
  EXPECT_EQ(find_limit_entry(0, 0, 32), 0xFFFF);
  EXPECT_EQ(find_limit_entry(4, 0, 0), 0xFFFF);
  EXPECT_EQ(find_limit_entry(0, 2, 0), 0xFFFF);
  EXPECT_EQ(get_list_entry_frequency(0, 1, 0), 1e30f);
}

TEST_F(LimitListTest, ListFromGridAndBack) {
  // SetUp leaves the grid alone, so this rebuild from an empty list is what frees the slots filled
  // by earlier tests.
  rebuild_limit_grid();  // empty
  EXPECT_EQ(used_slots(), 0);
  limit_grid[0][0].frequency = 180;
  limit_grid[0][5].frequency = 300;  // IB
  limit_grid[1][0].frequency = 420;
  limit_grid[1][0].limits.limit_very_high = 9;
  // Walks the grid group by group, so the second VA comes after IB and opens group 1 again when
  // the grid is rebuilt from the list.
  rebuild_limit_list();
  ASSERT_EQ(+setup_block.harmonic_list_count, 3u);
  EXPECT_EQ(+setup_block.harmonic_list[0].parameter, 0);
  EXPECT_EQ(+setup_block.harmonic_list[1].parameter, 5);
  EXPECT_EQ(+setup_block.harmonic_list[1].frequency, 300);
  EXPECT_EQ(+setup_block.harmonic_list[2].parameter, 0);
  EXPECT_EQ(+setup_block.harmonic_list[2].limits.limit_very_high, 9.0f);
  rebuild_limit_grid();
  EXPECT_EQ(+limit_grid[1][0].frequency, 420);
  EXPECT_EQ(+limit_grid[0][5].frequency, 300);
  EXPECT_EQ(used_slots(), 3);

  // In "3 Phase Delta" the voltage slots of phases A to C are VAB..VCA.
  setup_block.circuit_type = 2;
  limit_grid[0][2].frequency = 240;
  rebuild_limit_list();
  EXPECT_EQ(+setup_block.harmonic_list[0].parameter, 8);
  EXPECT_EQ(+setup_block.harmonic_list[1].parameter, 10);
}

TEST_F(LimitListTest, LookupsByPhaseAndKind) {
  setup_block.circuit_type = 2;  // 3 Phase Delta
  add(8, 180);   // VAB
  add(4, 60);    // IA
  add(8, 300);   // VAB, second line
  // Values are indexed by list entry, not by occurrence: the second VAB line is entry 2. A lookup
  // that finds no entry gives 1e30.
  user_list_view.value[2] = 12.5f;
  EXPECT_EQ(find_limit_entry(0, 0, 1), 2);
  EXPECT_EQ(find_limit_entry(0, 1, 0), 1);
  EXPECT_EQ(find_limit_entry(0, 0, 2), 0xFFFF);
  EXPECT_EQ(get_list_entry_value(0, 0, 1), 12.5f);
  EXPECT_EQ(get_list_entry_frequency(0, 0, 1), 300.0f);
  EXPECT_EQ(get_limit_float(0, 0, 1), 12.5f);
  EXPECT_EQ(get_limit_value(0, 0, 1), 300.0f);
  EXPECT_EQ(get_list_entry_value(1, 0, 0), 1e30f);
  EXPECT_EQ(get_list_entry_frequency(2, 1, 0), 1e30f);
}

}  // namespace
