// Speed of measurement: the firmware runs headless against the fake panel
// (every poll answered 0 at once) on the default input files for a fixed
// number of simulated cycles. Prints the simulated time per wall time of the
// whole key wait, of the simulated board with the processor program alone,
// and of the bare synthesis of the same cycles, and their ratios:
//   key wait / synthesis      where the time of a simulated cycle goes
//   board + processor / synthesis
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/console.h"
#include "core/key_wait.h"
#include "core/sim_board.h"
#include "core/sim_inputs.h"
#include "core/startup.h"
#include "support/fake_panel.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int cycles = 6000;            // 100 s of a 60 Hz system
constexpr double cycles_per_second = 60.0;

void discard(const char*, std::size_t) {}

std::string source_dir() {
    std::string file = __FILE__;
    const size_t bench = file.rfind("/bench/");
    return bench == std::string::npos ? std::string(".") : file.substr(0, bench);
}

bool copy_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return static_cast<bool>(out);
}

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void report(const char* what, double wall) {
    const double simulated = cycles / cycles_per_second;
    std::printf("%-28s %8.1f ms for %d cycles  = %8.1f x real time  (%6.2f us a cycle)\n", what, wall * 1e3, cycles,
                simulated / wall, wall * 1e6 / cycles);
}

}  // namespace

int main() {
    char folder[] = "/tmp/metering-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string inputs = source_dir() + "/assets/inputs/";
    for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
        copy_file(inputs + name, std::string(folder) + "/" + name);
    if (chdir(folder) != 0) return 1;

    fake_panel panel;
    if (!panel.running()) {
        std::fprintf(stderr, "no fake panel\n");
        return 1;
    }
    set_console_sink(discard);
    system_init();
    for (int i = 0; i < 600; ++i) wait_key();   // past the start-up seconds

    clock_type::time_point t0 = clock_type::now();
    for (int i = 0; i < cycles; ++i) wait_key();
    const double key_wait = seconds_since(t0);

    t0 = clock_type::now();
    for (int i = 0; i < cycles; ++i) sim_tick();
    const double board = seconds_since(t0);

    t0 = clock_type::now();
    for (int i = 0; i < cycles; ++i) {
        run_input_script_cycle();
        synthesise_cycle();
    }
    const double synthesis = seconds_since(t0);
    set_console_sink(nullptr);

    report("key wait (all metering)", key_wait);
    report("board + processor program", board);
    report("bare synthesis", synthesis);
    std::printf("key wait / synthesis          %8.2f\n", key_wait / synthesis);
    std::printf("board + processor / synthesis %8.2f\n", board / synthesis);
    std::printf("host side per cycle           %8.2f us\n", (key_wait - board) * 1e6 / cycles);

    for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"}) std::remove(name);
    if (chdir("/") == 0) rmdir(folder);
    return 0;
}
