/*
 * Turns the one-second register values into limit-crossing events, periodic average, minimum and
 * maximum records, running energy totals and sliding demand values. Records are built in one
 * shared journal buffer, so each must be started, filled and stored before the next is begun.
 * check_std_regs hands the register groups to check_group, and only changes the period state after
 * the last group has used it. On the demand side, average_demand_values has to run before
 * update_demand_subinterval, because it supplies both the inputs and the time stamp that decides
 * whether a sub-interval ends.
 */
#include "measure/journal_recording.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "measure/interval.h"
#include "measure/measure_links.h"
#include "measure/registers.h"

energy_block_type energy_block;
demand_block_type demand_block;
demand_control_type demand_control;

namespace {

// Extremes restart at plus or minus this value, so the first reading of a new period replaces
// both.
constexpr float no_value = 1e30f;
// Each accumulation call stands for one second, so a steady 3600 W adds 1 Wh per call.
constexpr double per_hour = 1.0 / 3600.0;

// Demand register indices (DMD order).
enum demand_index : int {
  // Gaps in the numbering belong to the name before them: d_amps covers phases A to C in 4 to 6,
  // and d_pred_watts covers watts, VAR and VA in 15 to 17.
  d_watts = 0, d_var = 1, d_va = 2, d_avg_pf = 3, d_amps = 4, d_avg_amps = 7,
  d_peak_watts = 8, d_peak_vars = 9, d_peak_va = 10, d_peak_amps = 11, d_peak_avg_amps = 14,
  d_pred_watts = 15, d_va_cood_watts = 18, d_var_cood_watts = 19, d_pf_cood_watts = 20,
  d_va_cood_vars = 21, d_watts_cood_vars = 22, d_pf_cood_vars = 23,
  d_watts_cood_va = 24, d_vars_cood_va = 25, d_pf_cood_va = 26,
};

// Energy quantities; index 5 x quantity + column (0-3 phases, 4 Total).
enum energy_quantity : int {
  e_watt_hrs = 0, e_var_hrs, e_va_hrs, e_pos_watt_hrs, e_pos_var_hrs, e_neg_watt_hrs, e_neg_var_hrs,
};
double& energy(int quantity, int column) { return energy_block.energy[5 * quantity + column]; }

int phase_count(uint16_t circuit_type) {
  if (circuit_type == 0) return 1;
  if (circuit_type == 1 || circuit_type == 4) return 2;
  return 3;
}

// The journal record being built.
journal_data_type journal;

// Wipes the whole buffer, so entries beyond a group's count are stored as zero and whatever the
// previous record held is lost.
void start_journal(uint16_t kind, uint16_t value_kind, const timestamp_type& stamp) {
  std::memset(&journal, 0, sizeof journal);
  journal.header.record_type = DB_JOURNAL;
  journal.header.time = stamp;
  journal.journal_kind = kind;
  journal.value_kind = value_kind;
}

// Sets the value kind again at storing time, which lets one filled buffer be written twice under
// different kinds. The buffer itself is left intact.
void store_journal(uint16_t value_kind) {
  journal.value_kind = value_kind;
  db_generic_type record{};
  std::memcpy(record.bytes, &journal, sizeof journal);
  db_write_record(&record);
}

// Entries whose extremes come from the cycles ("CycRMS_", "CycWavRMSdif_",
// "CycDC_", "CycDeg_").
bool tracked_entry(uint16_t kind, int i) {
  if (kind == VOLTS) return (i >= 14 && i <= 27) || (i >= 35 && i <= 48);
  if (kind == AMPS) return (i >= 8 && i <= 15) || (i >= 20 && i <= 27);
  return false;
}

// Power factors are folded so that averages of leading and lagging
// values stay apart.
bool power_factor_entry(uint16_t kind, int i) {
  return kind == POWER && ((i >= 23 && i <= 30) || (i >= 35 && i <= 42));
}

// Runs in two stages: every call updates the statistics and writes one exception record if an
// entry changed state, then a due call writes the period records. Sums and extremes are reset on a
// due call even when nothing is stored, which is how the partial first period is discarded.
void check_group(uint16_t kind, journal_register_type* regs, hyst_limit_type* limits, int count, bool due,
                 const timestamp_type& stamp) {
  start_journal(kind, VALUE_EXC, stamp);
  bool any = false;
  for (int i = 0; i < count; ++i) {
    journal_register_type& r = regs[i];
    float v = r.value;
    if (!tracked_entry(kind, i)) {
      if (v > r.max) r.max = v;
      if (v < r.min) r.min = v;
    }
    const float unfolded = v;
    // Folding maps -0.9 to 1.1, next to unity, so 0.9 and -0.9 average to 1.0 and not to a
    // meaningless 0. An average above 1 is unfolded below: 1.1 becomes -0.9 again.
    if (power_factor_entry(kind, i) && v < 0.0f) v += 2.0f;
    r.sum += v;
    // Limits are judged on the magnitude of the unfolded reading; the folded 1.1 would look larger
    // than any real power factor.
    limits[i].value = std::fabs(unfolded);
    const uint16_t code = classify_limit_crossing(&limits[i]);
    journal.transitions[i] = static_cast<uint8_t>(code & 0xFF);
    journal.values[i] = v;
    if (journal.transitions[i] != 0) any = true;
  }
  if (any) store_journal(VALUE_EXC);
  if (!due) return;

  const bool primed = interval_control.std_journal_primed != 0;
  const uint32_t counter = journal_registers.std_interval_counter;
  // With a period of one second no average is built and the sums keep running. A later change of
  // period clears them at its first boundary, which is not yet primed and so stores nothing.
  if (journal_registers.std_journal_period != 1) {
    start_journal(kind, VALUE_AVG, stamp);
    for (int i = 0; i < count; ++i) {
      float avg = counter ? regs[i].sum / static_cast<float>(counter) : 0.0f;
      if (power_factor_entry(kind, i) && avg > 1.0f) avg -= 2.0f;
      journal.values[i] = avg;
      regs[i].sum = 0.0f;
    }
    if (primed) {
      if (kind == VOLTS) measure_links.qos_check_voltage_avg(&journal);
      store_journal(VALUE_AVG);
    }
  }
  start_journal(kind, VALUE_MIN, stamp);
  for (int i = 0; i < count; ++i) {
    journal.values[i] = regs[i].min;
    regs[i].min = no_value;
  }
  if (primed) {
    if (kind == VOLTS) measure_links.qos_check_voltage_min(&journal);
    store_journal(VALUE_MIN);
  }
  start_journal(kind, VALUE_MAX, stamp);
  for (int i = 0; i < count; ++i) {
    journal.values[i] = regs[i].max;
    regs[i].max = -no_value;
  }
  if (primed) {
    if (kind == VOLTS) measure_links.qos_check_voltage_max(&journal);
    store_journal(VALUE_MAX);
  }
}

float power_value(int index) { return journal_registers.power[index].value; }
float amps_value(int index) { return journal_registers.amps[index].value; }

}  // namespace

// A period of zero switches the periodic records off, while limit-crossing records continue.
void set_std_jrnl_period(uint16_t seconds) {
  journal_registers.std_journal_period = seconds;
  // Each run starts its period statistics afresh: the first, partial
  // period only restarts them.
  journal_registers.std_interval_counter = 0;
  interval_control.std_journal_primed = 0;
  console_printf(" std_jrnl %d secs ", static_cast<int>(seconds));
}

void check_std_regs() {
  const timestamp_type stamp = journal_registers.register_stamp;
  const uint16_t period = journal_registers.std_journal_period;
  // Zero is tested first to keep it out of the modulo. Periods are aligned to the clock, not to
  // the start: with 600, a boundary falls where the seconds count divides by 600.
  const bool due = period != 0 && stamp.seconds % period == 0;
  if (due) {
    put_console_text(" StdRegs: ");
    console_print_datetime(stamp.seconds);
  }
  // Counted before the groups run, because their sums take in the present second before they are
  // divided.
  journal_registers.std_interval_counter += 1;
  check_group(VOLTS, journal_registers.volts, journal_registers.volts_limits, volts_param_count, due, stamp);
  if (setup_block.currents_enabled) {
    check_group(AMPS, journal_registers.amps, journal_registers.amps_limits, amps_param_count, due, stamp);
    check_group(POWER, journal_registers.power, journal_registers.power_limits, power_param_count, due, stamp);
  }
  // Must follow all the groups: an earlier reset would give the later ones a zero count, and
  // setting the flag earlier would let them store the partial period.
  if (due) {
    interval_control.std_journal_primed = 1;
    journal_registers.std_interval_counter = 0;
  }
}

// Also wipes the limit definitions. A zeroed high limit is a real limit of 0, not "none", so
// set_energy_limit has to load them again before values are classified.
void clear_energy_state() { std::memset(&energy_block, 0, sizeof energy_block); }

void accumulate_energy(uint16_t circuit_type) {
  energy_block.stamp = journal_registers.register_stamp;
  for (int p = 0; p < 4; ++p) {
    const double w = static_cast<double>(power_value(p_watts + p)) * per_hour;
    const double q = static_cast<double>(power_value(p_fund_var + p)) * per_hour;
    const double s = static_cast<double>(power_value(p_volt_amps + p)) * per_hour;
    energy(e_watt_hrs, p) += w;
    energy(e_var_hrs, p) += q;
    energy(e_va_hrs, p) += s;
    if (w > 0.0) {
      energy(e_pos_watt_hrs, p) += w;
    } else {
      // Negative flow is kept as a positive magnitude, so the net equals the positive column minus
      // this one.
      energy(e_neg_watt_hrs, p) += -w;
    }
    if (q > 0.0) {
      energy(e_pos_var_hrs, p) += q;
    } else {
      energy(e_neg_var_hrs, p) += -q;
    }
  }
  // Net watt-hours integrate the total power register directly, which is why the loop below starts
  // at e_var_hrs.
  energy(e_watt_hrs, 4) += static_cast<double>(power_value(p_watts_total)) * per_hour;
  const int n = phase_count(circuit_type);
  for (int quantity = e_var_hrs; quantity <= e_neg_var_hrs; ++quantity) {
    double total = 0.0;
    for (int p = 0; p < n; ++p) total += energy(quantity, p);
    // Assigned, not added: the phase columns are already cumulative, and adding them each second
    // would count old energy again.
    energy(quantity, 4) = total;
  }
}

void write_energy_record(uint16_t also_present) {
  start_journal(ENG, VALUE_EXC, energy_block.stamp);
  bool any = false;
  for (int i = 0; i < eng_param_count; ++i) {
    // Only this copy is narrowed. Accumulating in float would lose small steps, since at 16777216
    // an increment of 0.5 no longer registers.
    const float v = static_cast<float>(energy_block.energy[i]);
    energy_block.limits[i].value = v;
    const uint16_t code = classify_limit_crossing(&energy_block.limits[i]);
    journal.transitions[i] = static_cast<uint8_t>(code & 0xFF);
    journal.values[i] = v;
    if (journal.transitions[i] != 0) any = true;
  }
  if (any) store_journal(VALUE_EXC);
  if (also_present) store_journal(VALUE_PRS);
}

// Clearing the control block stops a running measurement; summing resumes only after the next
// sub-interval boundary.
void set_demand_interval(uint16_t seconds, uint16_t count) {
  std::memset(&demand_control, 0, sizeof demand_control);
  demand_control.subinterval_seconds = seconds;
  // The sums hold at most 12 sub-intervals; a setup from a file may ask more.
  demand_control.subinterval_count = count > demand_max_subintervals ? demand_max_subintervals : count;
  demand_control.restart = 1;
}

void clear_demand_totals() { std::memset(&demand_block, 0, sizeof demand_block); }

// The input order must match the first eight demand registers, because update_demand_subinterval
// copies averages across by index.
void average_demand_values() {
  demand_input_type* in = demand_block.inputs;
  in[0].present = power_value(p_watts_total);
  in[1].present = power_value(p_fund_var_total);
  in[2].present = power_value(p_arith_va_total);
  in[3].present = power_value(p_vector_tpf_total);
  const float a = amps_value(4 * q_rms + 0);
  const float b = amps_value(4 * q_rms + 1);
  const float c = amps_value(4 * q_rms + 2);
  in[4].present = a;
  in[5].present = b;
  in[6].present = c;
  const uint16_t circuit = setup_block.circuit_type;
  float avg = a;
  if (circuit == 1 || circuit == 4) {
    avg = (a + b) * 0.5f;
  } else if (circuit == 2 || circuit == 3) {
    avg = (a + b + c) * 0.33333334f;
  }
  in[7].present = avg;
  demand_block.stamp = journal_registers.register_stamp;
}

// Call once per second. The first call after set_demand_interval only clears the rings; later
// calls feed the rolling 60-second means and the current sub-interval, and a boundary second also
// closes that sub-interval.
uint16_t update_demand_subinterval() {
  demand_control_type& c = demand_control;
  demand_block_type& d = demand_block;
  if (!c.rings_cleared) {
    std::memset(d.rings, 0, sizeof d.rings);
    c.rings_cleared = 1;
    return 0;
  }
  const uint16_t k = c.subinterval_index;
  for (demand_input_type& in : d.inputs) {
    // The slot may still hold a mean from the previous round, so it is emptied before its first
    // new sample.
    if (c.restart) in.sums[k] = 0.0f;
    if (c.running) in.sums[k] += in.present;
  }
  for (int r = 0; r < 3; ++r) {
    minute_ring_type& ring = d.rings[r];
    const float x = d.inputs[r].present;
    double demand;
    // While filling, the mean covers only the samples present. Once full, the oldest sample is
    // swapped out: sixty values of 10 sum to 600, and a new 70 gives 660 / 60 = 11.
    if (!c.ring_full) {
      ring.ring[c.minute_index] = x;
      ring.sum += x;
      demand = ring.sum / (c.minute_index + 1);
    } else {
      ring.sum += x - ring.ring[c.minute_index];
      ring.ring[c.minute_index] = x;
      demand = ring.sum / 60.0;
    }
    d.registers[d_pred_watts + r] = static_cast<float>(demand);
  }
  if (++c.minute_index >= 60) {
    c.minute_index = 0;
    c.ring_full = 1;
  }
  c.restart = 0;
  c.seconds_counted += 1;

  if (c.subinterval_seconds == 0 || d.stamp.seconds % c.subinterval_seconds != 0) return 0;

  if (c.running) {
    // Divides by the seconds really counted, not the nominal length, so a skipped second does not
    // lower the mean.
    for (demand_input_type& in : d.inputs) in.sums[c.subinterval_index] /= static_cast<float>(c.seconds_counted);
    c.subinterval_index += 1;
    if (c.subinterval_index >= c.subinterval_count) {
      c.subinterval_index = 0;
      // Stays set after the first full round, so demand then slides by one sub-interval: means 10,
      // 20, 30 give 20, and a following 40 replaces the 10 and gives 30.
      c.demand_complete = 1;
      put_console_text(" interval ");
    }
  }
  if (c.demand_complete) {
    const uint16_t n = c.subinterval_count;
    for (int i = 0; i < demand_inputs; ++i) {
      float sum = 0.0f;
      for (uint16_t s = 0; s < n; ++s) sum += d.inputs[i].sums[s];
      d.registers[i] = n ? sum / static_cast<float>(n) : 0.0f;
    }
    float* g = d.registers;
    // Four steps cover phases A to C and the average current, which sits directly after them in
    // both the present and peak registers.
    for (int p = 0; p < 4; ++p) {
      if (g[d_amps + p] > g[d_peak_amps + p]) g[d_peak_amps + p] = g[d_amps + p];
    }
    // Compared by magnitude but stored with its sign, so -500 replaces a peak of 400. The
    // companion values are taken at the same moment to show the conditions of the peak.
    if (std::fabs(g[d_watts]) > std::fabs(g[d_peak_watts])) {
      g[d_peak_watts] = g[d_watts];
      g[d_va_cood_watts] = g[d_va];
      g[d_var_cood_watts] = g[d_var];
      g[d_pf_cood_watts] = g[d_avg_pf];
    }
    if (std::fabs(g[d_var]) > std::fabs(g[d_peak_vars])) {
      g[d_peak_vars] = g[d_var];
      g[d_va_cood_vars] = g[d_va];
      g[d_watts_cood_vars] = g[d_watts];
      g[d_pf_cood_vars] = g[d_avg_pf];
    }
    if (g[d_va] > g[d_peak_va]) {
      g[d_peak_va] = g[d_va];
      g[d_watts_cood_va] = g[d_watts];
      g[d_vars_cood_va] = g[d_var];
      g[d_pf_cood_va] = g[d_avg_pf];
    }
  }
  // Read before the flag is set: the first boundary only starts measuring and returns 0, as no
  // complete sub-interval lies behind it.
  const uint16_t result = c.running;
  c.seconds_counted = 0;
  c.restart = 1;
  c.running = 1;
  if (c.demand_complete) {
    start_journal(DMD, VALUE_PRS, d.stamp);
    for (int i = 0; i < dmd_param_count; ++i) journal.values[i] = d.registers[i];
    store_journal(VALUE_PRS);
  }
  return result;
}

void set_demand_limit(const float* definition, uint16_t index) {
  if (index < dmd_param_count) load_limit_definition(&demand_block.limits[index], definition);
}

void set_energy_limit(const float* definition, uint16_t index) {
  if (index < eng_param_count) load_limit_definition(&energy_block.limits[index], definition);
}

float demand_register_value(uint16_t index) { return index < dmd_param_count ? demand_block.registers[index] : 0.0f; }

double energy_accumulator_value(uint16_t index) {
  return index < eng_param_count ? energy_block.energy[index] : 0.0;
}
