// libFuzzer target for the whole firmware: the input is a setup template,
// written into a run folder of the fuzzer's own beside the default input
// files and loaded through the firmware's loader as the Start Menu loads
// it. A template the loader takes then starts monitoring and runs the
// engine for three simulated seconds before monitoring stops again.
//
// With SETUP_TEMPLATE_FUZZ_SEED=<folder> the fuzzer only saves the default
// setup there as a template, through the firmware's own save, and exits:
// that is the seed corpus.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/console.h"
#include "base/date_time.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "measure/dsp_memory.h"
#include "sim/inputs.h"
#include "spine/startup.h"
#include "storage/data_files.h"
#include "support/fake_panel.h"

namespace {

namespace fs = std::filesystem;

void quiet(const char*, std::size_t) {}
void to_stderr(const char* text, std::size_t n) { std::fwrite(text, 1, n, stderr); }

// A fixed computer clock: paced cycles are then due at once, so the run
// is as fast as fast mode and its simulated time the same for every input.
std::time_t fixed_clock() { return 1797810000; }

// 60 Hz cycles of the default inputs: three seconds of them.
constexpr uint64_t cycles_to_run = 180;
// Waits allowed for them; a run that needs more has stopped making cycles.
constexpr int waits_allowed = 20000;
uint64_t cycles = 0;
void count_cycles(const char* step) {
  if (std::strcmp(step, "dsp_window_process") == 0) ++cycles;
}

fs::path run_dir;
fs::path old_dir;
fake_panel* panel = nullptr;

void leave_run_folder() {
  // The panel first: its rendezvous folder goes with it.
  delete panel;
  panel = nullptr;
  std::error_code ignored;
  fs::current_path(old_dir, ignored);
  if (!run_dir.empty()) fs::remove_all(run_dir, ignored);
}

// A private folder holding the default inputs, entered for the fuzzer's
// lifetime.
bool enter_run_folder() {
  std::string templ = (fs::temp_directory_path() / "setup-template-fuzz-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) return false;
  run_dir = templ;
  old_dir = fs::current_path();
  for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
    fs::copy_file(fs::path(PQ_SOURCE_DIR) / "assets/inputs" / name, run_dir / name);
  fs::current_path(run_dir);
  std::atexit(leave_run_folder);
  return true;
}

// A fresh program: the simulated inputs from the top of their script, the
// processor's memory cleared, the firmware started to its home screen.
void fresh_start() {
  clear_sim_inputs();
  reset_script_state();
  std::memset(&dsp_memory, 0, sizeof dsp_memory);
  system_init();
  rtc_read_pc_clock();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_console_sink(std::getenv("SETUP_TEMPLATE_FUZZ_TRACE") != nullptr ? to_stderr : quiet);
  set_pc_clock_source(fixed_clock);
  if (!enter_run_folder()) std::abort();
  // The panel lives as long as the fuzzer; its folder is its own.
  panel = new fake_panel();
  if (!panel->running()) std::abort();
  if (const char* seed_dir = std::getenv("SETUP_TEMPLATE_FUZZ_SEED")) {
    fresh_start();
    set_drive_directory('C', seed_dir);
    const uint16_t saved = card_save_setup_template("DEFAULT");
    set_drive_directory('C', nullptr);
    std::exit(saved == 6 ? 0 : 1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen("fuzz.set", "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  fresh_start();
  const uint16_t status = load_setup_template("fuzz.set");
  if (status != 2 && status != 6) std::abort();
  if (status != 6) {
    if (std::getenv("SETUP_TEMPLATE_FUZZ_TRACE") != nullptr) std::fprintf(stderr, "refused\n");
    close_data_file_mode();
    return 0;
  }
  // A loaded template leaves monitoring off; the start is the Monitoring
  // Menu's Start Now.
  if (setup_block.monitoring_on != 0) std::abort();
  cycles = 0;
  set_step_observer(count_cycles);
  setup_block.recording_done = 0;
  setup_block.repeat_kind = 0;
  setup_block.start_time = no_time;
  setup_block.stop_time = no_time;
  setup_block.user_forced_off = 0;
  setup_block.start_now = 1;
  wait_key();
  for (int wait = 0; wait < waits_allowed && cycles < cycles_to_run && setup_block.monitoring_on; ++wait) wait_key();
  // The user's stop: its time has come.
  setup_block.stop_time = current_time_seconds();
  for (int wait = 0; wait < 100 && setup_block.monitoring_on; ++wait) wait_key();
  set_step_observer(nullptr);
  if (std::getenv("SETUP_TEMPLATE_FUZZ_TRACE") != nullptr)
    std::fprintf(stderr, "loaded: %llu cycles, monitoring %d\n", static_cast<unsigned long long>(cycles),
                 setup_block.monitoring_on);
  if (setup_block.monitoring_on != 0) std::abort();
  close_data_file_mode();
  return 0;
}
