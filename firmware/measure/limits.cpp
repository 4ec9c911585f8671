/*
 * Judges a reading against four limits and reports how it moved since the previous call, and keeps
 * the user's list of spectral lines in a list form and a grid form. The classifier holds all its
 * state in the caller's record, so every checked value needs its own record and must be stored
 * there before the call. The grid is filled from setup_block.harmonic_list and packed back into
 * it, while the lookups search that list and use the index found to read the converted values.
 */
#include "measure/limits.h"

#include <cmath>

#include "measure/dsp_memory.h"  // channel_order
#include "base/console.h"

limit_slot_type limit_grid[LIMIT_GROUPS][LIMIT_SLOTS];
user_list_view_type user_list_view;

namespace {

const char* const transition_names[LIMIT_TRANSITION_COUNT] = {
    "NORMAL",          "NORM_to_LO",         "NORM_to_VERY_LO", "NORM_to_HI",
    "NORM_to_VERY_HI", "VERY_HI_to_HI",      "VERY_HI_to_LO",   "VERY_HI_to_VERY_LO",
    "HI_to_LO",        "HI_to_VERY_LO",      "LO_to_VERY_LO",   "VERY_LO_to_VERY_HI",
    "VERY_LO_to_HI",   "VERY_LO_to_LO",      "LO_to_HI",        "LO_to_VERY_HI",
    "HI_to_VERY_HI",   "VERY_HI_to_NORM",    "HI_to_NORM",      "VERY_LO_to_NORM",
    "LO_to_NORM",      "PERIODIC",           "Deadband_INC",    "Deadband_DEC",
    "Bad_Flag",
};

// transition_table[previous][new] for a change of region.
const uint16_t transition_table[5][5] = {
    {NORMAL, NORM_to_HI, NORM_to_LO, NORM_to_VERY_HI, NORM_to_VERY_LO},
    {HI_to_NORM, NORMAL, HI_to_LO, HI_to_VERY_HI, HI_to_VERY_LO},
    {LO_to_NORM, LO_to_HI, NORMAL, LO_to_VERY_HI, LO_to_VERY_LO},
    {VERY_HI_to_NORM, VERY_HI_to_HI, VERY_HI_to_LO, NORMAL, VERY_HI_to_VERY_LO},
    {VERY_LO_to_NORM, VERY_LO_to_HI, VERY_LO_to_LO, VERY_LO_to_VERY_HI, NORMAL},
};

// Outer limits are tested first, and a value equal to a limit stays inside it. With high 250 and
// very_high 260, 250 is normal, 255 high and 265 very high.
uint16_t region_of(const hyst_limit_type& r, float x) {
  if (x > r.very_high) return REGION_VERY_HIGH;
  if (x > r.high) return REGION_HIGH;
  if (x < r.very_low) return REGION_VERY_LOW;
  if (x < r.low) return REGION_LOW;
  return REGION_NORMAL;
}

// The lower edge stops at zero because magnitudes are compared: x = 3 with width 5 gives 0 to 8. A
// width of LIMIT_NONE opens the window fully, so no move is reported.
void centre_window(float x, float width, float* high, float* low) {
  if (width < LIMIT_NONE) {
    *high = x + width;
    float l = x - width;
    *low = l > 0.0f ? l : 0.0f;
  } else {
    *high = LIMIT_NONE;
    *low = 0.0f;
  }
}

uint32_t list_count() {
  uint32_t n = setup_block.harmonic_list_count;
  return n > LIMIT_LIST_ENTRIES ? LIMIT_LIST_ENTRIES : n;
}

}  // namespace

const char* limit_transition_name(uint16_t code) {
  return code < LIMIT_TRANSITION_COUNT ? transition_names[code] : transition_names[Bad_Flag];
}

void rearm_region_window(float x, hyst_limit_type* record) {
  centre_window(x, record->hysteresis, &record->rearm_high, &record->rearm_low);
}

void rearm_normal_window(float x, hyst_limit_type* record) {
  record->window_pending = 0;
  centre_window(x, record->dead_band, &record->band_high, &record->band_low);
}

uint16_t classify_limit_crossing(hyst_limit_type* record) {
  hyst_limit_type& r = *record;
  const float x = std::fabs(r.value);
  uint16_t previous = r.region;
  const uint16_t now = region_of(r, x);
  uint16_t code = NORMAL;
  bool recentre = true;

  // The previous region indexes the transition table, so an invalid one must not get through. A
  // reading outside the limits is then treated as coming from normal and still reports its
  // crossing.
  if (previous > REGION_VERY_LOW) {
    if (now == REGION_NORMAL) {
      // A corrupt previous region: nothing to compare a normal value with.
      put_console_text("\n\n unit_prev_reg ");
      r.region = now;
      r.transition = NORMAL;
      return NORMAL;
    }
    previous = REGION_NORMAL;
  }

  // A change of region takes precedence over any window move within the same call.
  if (now != previous) {
    code = transition_table[previous][now];
    if (now == REGION_HIGH || now == REGION_VERY_HIGH) {
      r.max_above = x;
    } else if (now == REGION_LOW || now == REGION_VERY_LOW) {
      r.min_below = x;
    } else {
      r.window_pending = 1;
    }
  } else if (now == REGION_NORMAL) {
    // A pending window has no centre to compare with, so this reading only sets it and the code
    // stays NORMAL.
    if (r.window_pending == 0) {
      if (x > r.band_high) {
        code = Deadband_INC;
      } else if (x < r.band_low) {
        code = Deadband_DEC;
      } else {
        recentre = false;
      }
    }
  } else {
    if (now == REGION_HIGH || now == REGION_VERY_HIGH) {
      if (x > r.max_above) r.max_above = x;
    } else if (x < r.min_below) {
      r.min_below = x;
    }
    // With hysteresis 5 and entry at 255 the window is 250 to 260: 258 stays silent, while 261
    // reports an increase and moves the window to 256 to 266.
    if (x > r.rearm_high) {
      code = Deadband_INC;
    } else if (x < r.rearm_low) {
      code = Deadband_DEC;
    } else {
      recentre = false;
    }
  }

  // The window stays put while nothing is reported, so a slow drift adds up against the old centre
  // and is eventually noticed.
  if (recentre) {
    if (now == REGION_NORMAL) {
      rearm_normal_window(x, record);
    } else {
      rearm_region_window(x, record);
    }
  }
  r.region = now;
  r.transition = code;
  return code;
}

void rebuild_limit_grid() {
  for (auto& group : limit_grid) {
    for (auto& slot : group) {
      slot.frequency = LIMIT_SLOT_FREE;
      slot.limits = threshold_record_type{};
    }
  }
  const uint32_t count = list_count();
  uint32_t group = 0;
  bool have_first = false;
  uint16_t first_parameter = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const uint16_t parameter = setup_block.harmonic_list[j].parameter;
    // Lists from templates and data files are outside input: a parameter
    // beyond VCA has no slot, and a fifth group has no room.
    if (parameter > 10) continue;
    if (!have_first) {
      have_first = true;
      first_parameter = parameter;
    } else if (parameter == first_parameter) {
      // A repeat of the list's first parameter opens the next group: parameters 0, 4, 0, 4 fill
      // groups 0, 0, 1, 1.
      ++group;
    }
    if (group >= LIMIT_GROUPS) break;
    // Parameters 8 to 10 share the first three voltage slots, so 9 lands in slot 1.
    const uint16_t q = parameter >= 8 ? parameter - 8 : parameter;
    limit_slot_type& slot = limit_grid[group][q];
    slot.frequency = setup_block.harmonic_list[j].frequency;
    slot.limits = setup_block.harmonic_list[j].limits;
  }
}

// Writes group by group, voltages before currents, skipping free slots. At most 32 entries result,
// which fits the list, and an empty grid leaves a count of zero.
void rebuild_limit_list() {
  uint32_t count = 0;
  const uint16_t circuit = setup_block.circuit_type;
  for (int g = 0; g < LIMIT_GROUPS; ++g) {
    for (int kind = 0; kind < 2; ++kind) {
      for (int s = 0; s < 4; ++s) {
        const limit_slot_type& slot = limit_grid[g][kind * 4 + s];
        if (slot.frequency == LIMIT_SLOT_FREE) continue;
        setup_block.harmonic_list[count].parameter = channel_order(circuit, static_cast<uint16_t>(2 * s + kind));
        setup_block.harmonic_list[count].frequency = slot.frequency;
        setup_block.harmonic_list[count].limits = slot.limits;
        ++count;
      }
    }
  }
  setup_block.harmonic_list_count = count;
}

// Counts matches in list order: looking for parameter 4 with n = 1 in 4, 0, 4 returns index 2.
uint16_t find_limit_entry(uint16_t phase, uint16_t kind, uint16_t n) {
  if (phase > 3 || kind > 1) return 0xFFFF;
  const uint16_t parameter = channel_order(setup_block.circuit_type, static_cast<uint16_t>(2 * phase + kind));
  const uint32_t count = list_count();
  uint16_t seen = 0;
  for (uint32_t j = 0; j < count; ++j) {
    if (setup_block.harmonic_list[j].parameter != parameter) continue;
    if (seen == n) return static_cast<uint16_t>(j);
    ++seen;
  }
  return 0xFFFF;
}

float get_list_entry_value(uint16_t phase, uint16_t kind, uint16_t n) {
  uint16_t j = find_limit_entry(phase, kind, n);
  if (j == 0xFFFF) return LIMIT_NONE;
  // The index comes from the setup list, so the value belongs to this entry only if the view was
  // converted from the same list.
  return user_list_view.value[j];
}

float get_list_entry_frequency(uint16_t phase, uint16_t kind, uint16_t n) {
  uint16_t j = find_limit_entry(phase, kind, n);
  if (j == 0xFFFF) return LIMIT_NONE;
  return static_cast<float>(setup_block.harmonic_list[j].frequency);
}
