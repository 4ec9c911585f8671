// Speed of measurement while monitoring: the firmware runs headless against
// the fake panel on the default input files, first with monitoring off and
// then with monitoring on (standard journal every 60 s, demand on), so that
// journals, energy and demand are recorded into the store and the blocks go
// to the in-memory card. Prints the simulated time per wall time of both,
// each the median of five chunks of two simulated minutes, and their ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/console.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "bench_files.h"
#include "spine/startup.h"
#include "support/fake_panel.h"

namespace {

using bench::discard;
using bench::make_run_folder;
using bench::clock_type;

constexpr int chunks = 5;
constexpr int cycles = 7200;  // a chunk: 2 minutes of a 60 Hz system
constexpr double cycles_per_second = 60.0;

// The median of the chunks' times: the machine is shared, and a chunk or
// two that another program slowed should not decide the figure.
double timed_polls() {
  double times[chunks];
  for (double& t : times) {
    const clock_type::time_point t0 = clock_type::now();
    for (int i = 0; i < cycles; ++i) wait_key();
    t = std::chrono::duration<double>(clock_type::now() - t0).count();
  }
  std::sort(times, times + chunks);
  return times[chunks / 2];
}

void report(const char* what, double wall) {
  const double simulated = cycles / cycles_per_second;
  std::printf("%-28s %8.1f ms for %d cycles  = %8.1f x real time  (%6.2f us a cycle, median of %d chunks)\n", what,
              wall * 1e3, cycles, simulated / wall, wall * 1e6 / cycles, chunks);
}

}  // namespace

int main() {
  char folder[] = "/tmp/monitoring-bench-XXXXXX";
  if (!make_run_folder(folder)) return 1;
  if (chdir(folder) != 0) return 1;

  fake_panel panel;
  if (!panel.running()) {
    std::fprintf(stderr, "no fake panel\n");
    return 1;
  }
  set_console_sink(discard);
  system_init();
  for (int i = 0; i < 600; ++i) wait_key();  // past the start-up seconds
  const double idle = timed_polls();

  for (uint16_t kind : {VOLTS, AMPS, POWER}) setup_block.journal_intervals[kind] = 60;
  setup_block.journal_enabled[DMD] = 1;
  setup_block.start_now = 1;
  wait_key();
  const double monitoring = timed_polls();
  const uint32_t records = setup_block.last_record_index + 1;
  const uint32_t card_blocks = db_store.next_card_sector / DB_BLOCK_SECTORS;
  const uint16_t on = setup_block.monitoring_on;
  set_console_sink(nullptr);

  report("key wait, monitoring off", idle);
  report("key wait, monitoring on", monitoring);
  std::printf("monitoring on / off           %8.2f\n", monitoring / idle);
  std::printf("records written               %8u (%u blocks on the card, monitoring %s)\n", records, card_blocks,
              on ? "on" : "off");

  for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"}) std::remove(name);
  if (chdir("/") == 0) rmdir(folder);
  return 0;
}
