// An EN 50160 week on the 32 MiB card, run as fast as the polls allow: a
// quiet 230 V, 50 Hz supply with a dip every eight hours, monitoring
// started on a Sunday at midnight. Prints when the week's report is stored
// (the following Sunday's midnight tick), whether it is a full week, its
// counts, the card space used and the wall time the simulated week took.
// Takes a quarter of an hour or more: a benchmark, never a timed test.
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
#include "spine/startup.h"
#include "support/fake_panel.h"

namespace {

using bench::discard;
using bench::source_dir;

// Sunday 2026-12-27 00:00:00 UTC; the clock then follows the simulated time.
std::time_t sunday() { return 1798329600; }

}  // namespace

int main() {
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
    for (int i = 0; i < 29; ++i) out << "cycle 49655\n";  // eight hours at 50 Hz
    out << "rms 161 input 0\ncycle 25\nrms 230 input 0\nendrep\n";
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
      if (db_read_record(i, &r) == 0 && load_field<uint16_t>(r->bytes, 4) == DB_EN50160) report_index = i;
    }
    if (report_index) break;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  set_console_sink(nullptr);
  const uint32_t now = current_time_seconds();
  std::printf("monitoring %s, %.2f simulated days in %.0f s (%.0f x real time)\n",
              setup_block.monitoring_on ? "on" : "ended", (now - started) / 86400.0, wall, (now - started) / wall);
  if (report_index == 0) {
    std::printf("no EN 50160 report stored\n");
    return 1;
  }
  db_generic_type* r = nullptr;
  db_read_record(report_index, &r);
  en50160_compliance_type report;
  std::memcpy(&report, r->bytes, sizeof report);
  std::printf("report stored at ");
  console_print_datetime(now);
  std::printf("\nweek %s, full week %s, passed %s, intervals %u, RMS events %u, transients %u\n", "stored",
              (report.status_flags & 0x02) ? "yes" : "no", (report.status_flags & 0x04) ? "yes" : "no",
              report.interval_count, report.rms_event_count, report.transient_event_count);
  std::printf("card used %.2f MB of %.2f MB\n",
              (db_store.next_card_sector * 512.0 + 4.0 * db_store.used_words) / 1048576.0,
              db_card_capacity() * 512.0 / 1048576.0);
  return 0;
}
