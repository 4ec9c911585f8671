// Limit classifier of journal values and the user list of spectral lines.
//
// classify_limit_crossing puts a value into one of five regions against
// four limits, compares with the region of the previous call and answers a
// transition code; within a region it reports only moves out of a window
// centred where it was last re-armed. The limit grid is the editing form
// of setup_block.harmonic_list.
#pragma once

#include <cstdint>

#include "base/records.h"  // threshold_record_type, setup_block

inline constexpr float LIMIT_NONE = 1e30f;

// One checked value. Owned and initialised by the journal module that
// holds it: the definition goes into the first seven fields, the three
// float pairs after them start at (1e30, 0) and window_pending at 1.
struct hyst_limit_type {
  float very_high;   // "HiHi", 1e30 = none
  float high;        // "Hi", 1e30 = none
  float low;         // "Lo", 0 = none
  float very_low;    // "LoLo", 0 = none
  float dead_band;   // window width of the normal region; >= 1e30 none
  float hysteresis;  // window width of the other regions; >= 1e30 none
  float nominal;     // kept with the definition, not read here
  float spare_high;  // not read here
  float spare_low;   // not read here
  float rearm_high;  // window of the current non-normal region
  float rearm_low;
  float band_high;   // window of the normal region
  float band_low;
  float value;       // stored by the caller before each call
  float max_above;   // largest value since a high region was entered
  float min_below;   // smallest value since a low region was entered
  uint16_t transition;  // limit_transition of the last call
  uint16_t region;      // limit_region of the last call
  uint16_t window_pending;  // 1: the normal window is not centred yet
};

enum limit_region : uint16_t {
  REGION_NORMAL = 0,
  REGION_HIGH = 1,
  REGION_LOW = 2,
  REGION_VERY_HIGH = 3,
  REGION_VERY_LOW = 4,
};

enum limit_transition : uint16_t {
  NORMAL = 0,
  NORM_to_LO = 1,
  NORM_to_VERY_LO = 2,
  NORM_to_HI = 3,
  NORM_to_VERY_HI = 4,
  VERY_HI_to_HI = 5,
  VERY_HI_to_LO = 6,
  VERY_HI_to_VERY_LO = 7,
  HI_to_LO = 8,
  HI_to_VERY_LO = 9,
  LO_to_VERY_LO = 10,
  VERY_LO_to_VERY_HI = 11,
  VERY_LO_to_HI = 12,
  VERY_LO_to_LO = 13,
  LO_to_HI = 14,
  LO_to_VERY_HI = 15,
  HI_to_VERY_HI = 16,
  VERY_HI_to_NORM = 17,
  HI_to_NORM = 18,
  VERY_LO_to_NORM = 19,
  LO_to_NORM = 20,
  PERIODIC = 21,
  Deadband_INC = 22,
  Deadband_DEC = 23,
  Bad_Flag = 24,
};

inline constexpr int LIMIT_TRANSITION_COUNT = 25;

// The names the dumps print, by code; "Bad_Flag" for codes above 24.
const char* limit_transition_name(uint16_t code);

// Classify record->value; updates the record and answers the code, which
// also stays in record->transition.
uint16_t classify_limit_crossing(hyst_limit_type* record);

// Centre the window of a non-normal region, or of the normal region, on x.
void rearm_region_window(float x, hyst_limit_type* record);
void rearm_normal_window(float x, hyst_limit_type* record);

// The editing form of the user list: 4 groups, each 4 voltage slots
// (phases A-D) then 4 current slots; group g holds the (g+1)-th line of
// each channel.
inline constexpr uint16_t LIMIT_SLOT_FREE = 0xBABE;
inline constexpr int LIMIT_GROUPS = 4;
inline constexpr int LIMIT_SLOTS = 8;
inline constexpr uint32_t LIMIT_LIST_ENTRIES = 64;

#pragma pack(push, 1)
struct limit_slot_type {
  uint16_t frequency;  // Hz; 0xBABE = empty
  threshold_record_type limits;
};
#pragma pack(pop)
static_assert(sizeof(limit_slot_type) == 34);

extern limit_slot_type limit_grid[LIMIT_GROUPS][LIMIT_SLOTS];

// The user list as the harmonic service last converted it; the screens
// and get_list_entry_value read it.
struct user_list_view_type {
  uint16_t entry_count;
  uint16_t ready;  // 0 while converting, 1 when done
  uint8_t code[LIMIT_LIST_ENTRIES];
  uint16_t frequency[LIMIT_LIST_ENTRIES];
  float value[LIMIT_LIST_ENTRIES];
};
extern user_list_view_type user_list_view;

// The grid from the list, and the list from the grid.
void rebuild_limit_grid();
void rebuild_limit_list();

// Index of the n-th list entry (from 0) of phase 0..3 and kind (0 volts,
// 1 amps) for the present circuit type; 0xFFFF when there is none.
uint16_t find_limit_entry(uint16_t phase, uint16_t kind, uint16_t n);

// That entry's measured value, or its frequency; 1e30 when there is none.
float get_list_entry_value(uint16_t phase, uint16_t kind, uint16_t n);
float get_list_entry_frequency(uint16_t phase, uint16_t kind, uint16_t n);

// The same lookups under the names the screens use.
inline float get_limit_float(uint16_t row, uint16_t page, uint16_t column) {
  return get_list_entry_value(row, page, column);
}
inline float get_limit_value(uint16_t channel, uint16_t current, uint16_t n) {
  return get_list_entry_frequency(channel, current, n);
}
