// What an idle Tessary costs the computer: the processor share and the
// wake-ups a second of the real program, paced, left on its home screen for
// five seconds, once with a panel (the fake panel of the tests, which it
// finds through the environment it inherits) and once with none.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/fake_panel.h"
#include "bench_files.h"

namespace {

using bench::source_dir;
using bench::copy_file;

// Processor time in clock ticks and voluntary context switches so far.
struct usage {
  long ticks = 0;
  long switches = 0;
};
usage usage_of(pid_t pid) {
  usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return u;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14 || i == 15) u.ticks += std::atol(f.c_str());
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.switches = std::atol(line.c_str() + 24);
  return u;
}

void measure(const char* what, const std::string& folder) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(1);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(1);
    const std::string program = std::string(PQ_BIN_DIR) + "/Tessary";
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Past the start-up and the first seconds of the home screen.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const usage a = usage_of(pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const usage b = usage_of(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  const double share = 100.0 * (b.ticks - a.ticks) / sysconf(_SC_CLK_TCK) / wall;
  std::printf("%-28s %5.2f %% of a processor, %6.0f wake-ups a second\n", what, share, (b.switches - a.switches) / wall);
  std::fflush(stdout);  // before the next fork, or the child repeats it
}

}  // namespace

int main() {
  char folder[] = "/tmp/idle-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
    copy_file(source_dir() + "/assets/inputs/" + name, std::string(folder) + "/" + name);
  {
    fake_panel panel;
    if (!panel.running()) return 1;
    measure("paced, on the home screen", folder);
  }
  {
    scoped_rendezvous_dir no_panel;
    measure("paced, no panel", folder);
  }
  for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"}) std::remove((std::string(folder) + "/" + name).c_str());
  rmdir(folder);
  return 0;
}
