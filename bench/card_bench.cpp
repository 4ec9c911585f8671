// The 32 MiB card: how fast monitoring fills it, and how fast a full card
// reads back. The firmware runs headless against the fake panel on the
// default input files, as fast as the polls allow.
//
// 1. One simulated hour each of the default scenario (Standard PQ) and of
//    EN 50160 monitoring: the card bytes used per hour, and how long the
//    card holds at that rate.
// 2. The card filled with EN 50160 monitoring: the hour recorded in 1 is
//    written again hour after hour (its stamps moved on) until only the
//    stop's reserve is left on the card (weeks of it); then the trend's
//    database search and the event list's rebuild are timed over it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "bench_files.h"
#include "events/event_index.h"
#include "events/setup_defaults.h"
#include "screens/reports/trend.h"
#include "spine/startup.h"
#include "support/fake_panel.h"

namespace {

using bench::discard;
using bench::make_run_folder;
using bench::seconds_since;
using bench::clock_type;

// Polls of a simulated hour (one cycle a poll): the default inputs are
// 60 Hz, the quiet supply 50 Hz.
int cycles_per_hour(uint16_t mode) { return (mode == mode_en50160 ? 50 : 60) * 3600; }

// Bytes the run has put on the card and in the block still in memory.
double bytes_used() {
  return static_cast<double>(db_store.next_card_sector) * DB_SECTOR_BYTES + 4.0 * db_store.used_words;
}

// A quiet European supply for EN 50160: 230 V, 50 Hz, 5 A of load, and a
// dip to 70 % on phase A for half a second every eight hours.
void write_quiet_supply() {
  std::ofstream out("zorudata.tst");
  out << "freqx100 5000\nwave 9\ninput 0 1 2 3 4 5 6 7\nrms 230\ninput 0 2 4\nphase 0\ninput 0\n"
         "phase -120\ninput 2\nphase 120\ninput 4\nrms 5\ninput 1 3 5\nphase -30\ninput 1\n"
         "phase -150\ninput 3\nphase 90\ninput 5\nrms 0.5\ninput 6 7\nrepeat\n";
  for (int i = 0; i < 29; ++i) out << "cycle 49655\n";  // eight hours at 50 Hz
  out << "rms 161 input 0\ncycle 25\nrms 230 input 0\nendrep\n";
}

// One simulated hour of monitoring in `mode`; answers the bytes it used.
double record_an_hour(uint16_t mode) {
  if (mode == mode_en50160) write_quiet_supply();
  system_init();
  setup_block.monitoring_mode = mode;
  if (mode == mode_en50160) {
    setup_block.nominal_frequency = 50.0f;
    setup_block.nominal_volts = 230.0f;
  }
  apply_mode_defaults(mode);
  for (int i = 0; i < 600; ++i) wait_key();
  setup_block.start_now = 1;
  wait_key();
  const double before = bytes_used();
  for (int i = 0; i < cycles_per_hour(mode); ++i) wait_key();
  return bytes_used() - before;
}

}  // namespace

int main() {
  char folder[] = "/tmp/card-bench-XXXXXX";
  if (!make_run_folder(folder)) return 1;
  if (chdir(folder) != 0) return 1;
  fake_panel panel;
  if (!panel.running()) {
    std::fprintf(stderr, "no fake panel\n");
    return 1;
  }
  set_console_sink(discard);
  const double card = static_cast<double>(db_card_capacity()) * DB_SECTOR_BYTES;

  const struct {
    const char* name;
    uint16_t mode;
  } modes[] = {{"default scenario (Standard PQ)", mode_standard_pq}, {"EN 50160, quiet supply", mode_en50160}};
  double per_hour[2] = {};
  for (int m = 0; m < 2; ++m) {
    const clock_type::time_point t0 = clock_type::now();
    per_hour[m] = record_an_hour(modes[m].mode);
    const double wall = seconds_since(t0);
    set_console_sink(nullptr);
    std::printf("%-32s %10.0f bytes a simulated hour: the card holds %7.1f hours (%5.1f days); the hour took %.1f s\n",
                modes[m].name, per_hour[m], card / per_hour[m], card / per_hour[m] / 24.0, wall);
    std::fflush(stdout);
    set_console_sink(discard);
  }

  // The EN 50160 hour just recorded, copied out.
  const uint32_t last = setup_block.last_record_index;
  std::vector<db_generic_type> hour;
  hour.reserve(last + 1);
  for (uint32_t i = 1; i <= last; ++i) {
    db_generic_type* r = nullptr;
    if (db_read_record(i, &r) == 0) hour.push_back(*r);
  }
  uint32_t hours = 1;
  for (; hours < 24 * 60 && setup_block.monitoring_on && !db_card_reserve_reached(); ++hours) {
    for (db_generic_type r : hour) {
      uint32_t seconds = 0;
      std::memcpy(&seconds, r.bytes + 6, sizeof seconds);
      seconds += 3600u * hours;
      std::memcpy(r.bytes + 6, &seconds, sizeof seconds);
      db_write_record(&r);
      FakeCardWrite();
      if (db_card_reserve_reached()) break;
    }
  }
  set_console_sink(nullptr);
  std::printf("card filled with %u hours of EN 50160 monitoring: %u records, %.2f MB of %.2f MB\n", hours,
              setup_block.last_record_index + 1, bytes_used() / 1048576.0, card / 1048576.0);
  std::fflush(stdout);
  set_console_sink(discard);

  trend_view view{};
  view.plots[0].channel_mask = 7;  // the three phase voltages' journal values
  view.plots[0].category = 0;
  clock_type::time_point t0 = clock_type::now();
  trend_scan_database(&view);
  const double trend_s = seconds_since(t0);

  event_index.rebuild = 1;
  db_generic_type event{};
  t0 = clock_type::now();
  UpdateDB(0, &event);
  const double events_s = seconds_since(t0);
  set_console_sink(nullptr);
  std::printf("trend search over the full card   %6.2f s\n", trend_s);
  std::printf("event list rebuild over the card  %6.2f s\n", events_s);

  for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"}) std::remove(name);
  if (chdir("/") == 0) rmdir(folder);
  return 0;
}
