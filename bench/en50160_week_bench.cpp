// An EN 50160 week on the 32 MiB card, run as fast as the polls allow: a
// quiet 230 V, 50 Hz supply with a dip every eight hours, monitoring
// started on a Sunday at midnight. Prints when the week's report is stored
// (the following Sunday's midnight tick), whether it is a full week, its
// counts, the card space used and the wall time the simulated week took.
// Takes a quarter of an hour or more: a benchmark, never a timed test.
// Besides "passed yes/no" it prints, for each quantity the week is judged
// on (frequency, supply voltage, flicker, unbalance, harmonics,
// interharmonics, signalling), the report's counts against the setup's
// pass fraction and "FAIL" where the fraction is not reached, with the
// individual harmonics and interharmonic bands that had intervals above
// their limits and the week's extremes, so that the output says why a week did not pass. This week
// does not: each dip on phase A gives its ten minutes a Pst of about 5,
// which holds phase A's sliding Plt (the last twelve Pst) above 1 for the
// two hours after it, a quarter of the week at three dips a day.
// With an argument H it stops after H simulated hours and prints the same
// lines for the working report so far (a day takes three minutes or so).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "base/console.h"
#include "base/date_time.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "bench_files.h"
#include "events/en50160.h"
#include "events/setup_defaults.h"
#include "measure/dsp_setup.h"
#include "spine/startup.h"
#include "support/fake_panel.h"

namespace {

using bench::discard;
using bench::source_dir;

// Sunday 2026-12-27 00:00:00 UTC; the clock then follows the simulated time.
std::time_t sunday() { return 1798329600; }

// The week's criteria as the evaluation applies them, one line each.
void print_criteria(const en50160_compliance_type& r) {
  const float* f = setup_block.en50160_pass_percent;
  en50160_limits_type l;
  std::memcpy(&l, &setup_block.en50160_limits, sizeof l);
  const uint16_t t = setup_block.circuit_type;
  const int phases = t == 0 ? 1 : t == 1 ? 2 : 3;
  const double counted = r.interval_count;
  auto line = [](const char* what, double ok, double total, float fraction) {
    const double share = total > 0 ? ok / total : 0.0;
    std::printf("  %-26s %8.0f of %8.0f  %7.3f %%  needs %5.1f %%  %s\n", what, ok, total, 100.0 * share,
                100.0 * fraction, total > 0 && share >= fraction ? "ok" : "FAIL");
  };
  std::printf("criteria (counted 10-minute intervals %u):\n", r.interval_count);
  line("frequency range 1", r.frequency_range1_ok, r.frequency_total, f[0]);
  std::printf("  %-26s %8u of %8u  (must be all)  %s\n", "frequency range 2", r.frequency_range2_ok,
              r.frequency_total, r.frequency_range2_ok == r.frequency_total && r.frequency_total > 0 ? "ok" : "FAIL");
  char name[64];
  for (int p = 0; p < phases; ++p) {
    const char phase = static_cast<char>('A' + p);
    std::snprintf(name, sizeof name, "voltage %c (%.1f-%.1f V)", phase, l.voltage_lower, l.voltage_upper);
    line(name, r.variation_ok[p], counted, f[1]);
    std::snprintf(name, sizeof name, "flicker Plt %c (<= %.2f)", phase, l.flicker_limit);
    line(name, r.flicker_ok[p], counted, f[2]);
  }
  std::snprintf(name, sizeof name, "unbalance (<= %.1f %%)", l.unbalance_limit);
  line(name, r.unbalance_ok, counted, f[3]);
  for (int p = 0; p < phases; ++p) {
    const char phase = static_cast<char>('A' + p);
    std::snprintf(name, sizeof name, "THD+harmonics %c", phase);
    line(name, r.harmonic_ok[p], counted, f[4]);
    std::printf("    THD (<= %.1f %%) %u", l.thd_limit, r.harmonic_group_ok[0][p]);
    for (int k = 1; k < 25; ++k)
      if (r.harmonic_group_ok[k][p] < r.interval_count)
        std::printf(", h%d (<= %.1f %%) %u", k + 1, 100.0 * l.harmonic_limits[k + 1], r.harmonic_group_ok[k][p]);
    std::printf("\n");
    std::snprintf(name, sizeof name, "TID+interharmonics %c", phase);
    line(name, r.interharmonic_ok[p], counted, f[5]);
    std::printf("    TID (<= %.1f) %u", l.interharmonic_limit, r.interharmonic_group_ok[0][p]);
    for (int b = 1; b < 25; ++b)
      if (r.interharmonic_group_ok[b][p] < r.interval_count)
        std::printf(", band %d %u", b, r.interharmonic_group_ok[b][p]);
    std::printf("\n");
  }
  if (r.signalling_total > 0) line("mains signalling", r.signalling_ok, r.signalling_total, f[6]);
  else std::printf("  %-26s none measured (not judged)\n", "mains signalling");
  std::printf("extremes: voltage %.2f-%.2f V, NegUnbalTotal %.3f-%.3f", r.voltage_min.value, r.voltage_max.value,
              r.frequency_min.value, r.frequency_max.value);
  for (int p = 0; p < phases; ++p)
    std::printf(", %c: Plt %.3f THD %.2f %%", 'A' + p, r.phase_flicker_max[p].value, r.phase_harmonic_max[0][p].value);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 0.0;
  setenv("TZ", "UTC", 1);
  tzset();
  char folder[] = "/tmp/en50160-week-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  {
    std::ifstream in(source_dir() + "/assets/inputs/zoruwave.tst", std::ios::binary);
    std::ofstream out(std::string(folder) + "/zoruwave.tst", std::ios::binary);
    out << in.rdbuf();
    std::ifstream min(source_dir() + "/assets/inputs/motor.txt", std::ios::binary);
    std::ofstream mout(std::string(folder) + "/motor.txt", std::ios::binary);
    mout << min.rdbuf();
  }
  if (chdir(folder) != 0) return 1;
  {
    std::ofstream out("zorudata.tst");
    out << "freqx100 5000\nwave 9\ninput 0 1 2 3 4 5 6 7\nrms 230\ninput 0 2 4\nphase 0\ninput 0\n"
           "phase -120\ninput 2\nphase 120\ninput 4\nrms 5\ninput 1 3 5\nphase -30\ninput 1\n"
           "phase -150\ninput 3\nphase 90\ninput 5\nrms 0.5\ninput 6 7\nrepeat\n";
    // A script's count holds at most 32,767 cycles: eight hours at 50 Hz
    // (1,440,000 cycles) less the dip's 25 are 44 holds of 32,000 and one
    // of 31,975.
    for (int i = 0; i < 44; ++i) out << "cycle 32000\n";
    out << "cycle 31975\nrms 161 input 0\ncycle 25\nrms 230 input 0\nendrep\n";
  }
  fake_panel panel;
  if (!panel.running()) return 1;
  set_console_sink(discard);
  set_pc_clock_source(sunday);
  set_clock_pacing(clock_pacing::fast);
  system_init();
  setup_block.monitoring_mode = mode_en50160;
  setup_block.nominal_frequency = 50.0f;
  setup_block.nominal_volts = 230.0f;
  apply_mode_defaults(mode_en50160);
  // As the setup screens do after a change: the processor restarts on the
  // new frequency, or its flicker chain keeps the 60 Hz filters and window.
  update_channel_scales();
  rtc_read_pc_clock();
  qos_init();
  setup_block.start_now = 1;
  wait_key();
  const uint32_t started = current_time_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  uint32_t report_index = 0;
  for (uint64_t poll = 0; poll < 50ull * 86400 * 8 && setup_block.monitoring_on; ++poll) {
    const uint32_t before = setup_block.last_record_index;
    wait_key();
    for (uint32_t i = before + 1; i <= setup_block.last_record_index && report_index == 0; ++i) {
      db_generic_type* r = nullptr;
      if (db_read_record(i, &r) == 0 && record_type(*r) == DB_EN50160) report_index = i;
    }
    if (report_index) break;
    if (hours > 0 && current_time_seconds() - started >= hours * 3600) break;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  set_console_sink(nullptr);
  const uint32_t now = current_time_seconds();
  std::printf("monitoring %s, %.2f simulated days in %.0f s (%.0f x real time)\n",
              setup_block.monitoring_on ? "on" : "ended", (now - started) / 86400.0, wall, (now - started) / wall);
  if (report_index == 0) {
    if (hours > 0) {
      std::printf("working report after %.1f hours\n", hours);
      print_criteria(qos_report);
      return 0;
    }
    std::printf("no EN 50160 report stored\n");
    return 1;
  }
  db_generic_type* r = nullptr;
  db_read_record(report_index, &r);
  en50160_compliance_type report;
  std::memcpy(&report, r->bytes, sizeof report);
  std::printf("report stored at ");
  std::fflush(stdout);  // the console writes past stdio's buffer
  console_print_datetime(now);
  std::printf("\nweek %s, full week %s, passed %s, intervals %u, RMS events %u, transients %u\n", "stored",
              (report.status_flags & 0x02) ? "yes" : "no", (report.status_flags & 0x04) ? "yes" : "no",
              report.interval_count, report.rms_event_count, report.transient_event_count);
  if (report.status_flags & 0x08) std::printf("not judged: no EN 50160 limits set\n");
  print_criteria(report);
  std::printf("card used %.2f MB of %.2f MB\n",
              (db_store.next_card_sector * 512.0 + 4.0 * db_store.used_words) / 1048576.0,
              db_card_capacity() * 512.0 / 1048576.0);
  return 0;
}
