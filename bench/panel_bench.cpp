// What the front panel costs the simulation: the firmware's key wait on the
// default input files, once against the headless fake panel and once with
// Facemon attached on a private X server (Xvfb), in one run. Both runs send
// one full display frame each simulated second, as the home screen does
// when its clock ticks. Prints the simulated time per wall time of each and
// the panel's share (goal: below 10 %).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/key_wait.h"
#include "bench_files.h"
#include "link/vantor.h"
#include "spine/startup.h"
#include "support/fake_panel.h"

namespace {

using bench::discard;
using bench::make_run_folder;
using bench::clock_type;

constexpr int cycles = 6000;  // 100 s of a 60 Hz system
constexpr int cycles_per_frame = 60;
constexpr double cycles_per_second = 60.0;

std::string bin_dir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string p = path;
    return p.substr(0, p.rfind('/'));
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            int keep_fd) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0), dup2(null_fd, 1), dup2(null_fd, 2);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The key wait for a number of cycles, with a frame every simulated second.
double run_cycles(std::vector<uint8_t>& frame) {
    const clock_type::time_point t0 = clock_type::now();
    for (int i = 0; i < cycles; ++i) {
        wait_key();
        if (i % cycles_per_frame == 0) {
            frame[4 + static_cast<size_t>(i / cycles_per_frame) % 76800] ^= 0x55;  // not the same frame twice
            Clr256_DisplayImage(frame.data(), static_cast<int>(frame.size()));
        }
    }
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void report(const char* what, double wall) {
    const double simulated = cycles / cycles_per_second;
    std::printf("%-30s %8.1f ms for %d cycles  = %8.1f x real time  (%6.2f us a cycle)\n", what, wall * 1e3, cycles,
                simulated / wall, wall * 1e6 / cycles);
}

}  // namespace

int main() {
    char folder[] = "/tmp/panel-bench-XXXXXX";
    if (!make_run_folder(folder)) return 1;
    const std::string rendezvous = std::string(folder) + "/rendezvous";
    mkdir(rendezvous.c_str(), 0700);
    if (chdir(folder) != 0) return 1;

    // A private X server and Facemon on it, without firmware of its own.
    int ready[2];
    if (pipe(ready) != 0) return 1;
    const pid_t xvfb = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp"},
                             {}, ready[1]);
    close(ready[1]);
    std::string number;
    for (char c; read(ready[0], &c, 1) == 1 && c != '\n';) number += c;
    close(ready[0]);
    if (number.empty()) {
        std::fprintf(stderr, "panel_bench: Xvfb did not start (Debian package xvfb)\n");
        stop(xvfb);
        return 1;
    }
    const pid_t facemon = spawn({bin_dir() + "/Facemon"},
                                {{"DISPLAY", ":" + number}, {"FACEMON_FIRMWARE", "none"},
                                 {"VANTOR_RUNTIME_DIR", rendezvous}},
                                -1);

    std::vector<uint8_t> frame(307200, 255);
    frame[0] = 320 & 255, frame[1] = 320 >> 8, frame[2] = 240, frame[3] = 0;
    set_console_sink(discard);
    double headless = 0, attached = 0;
    {
        fake_panel panel;
        if (!panel.running()) {
            std::fprintf(stderr, "panel_bench: no fake panel\n");
            stop(facemon), stop(xvfb);
            return 1;
        }
        system_init();
        for (int i = 0; i < 600; ++i) wait_key();  // past the start-up seconds
        headless = run_cycles(frame);
    }
    setenv("VANTOR_RUNTIME_DIR", rendezvous.c_str(), 1);
    bool found = false;
    for (int i = 0; i < 200 && !(found = Init4Win() == 0); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (found) {
        for (int i = 0; i < 600; ++i) wait_key();
        attached = run_cycles(frame);
    }
    set_console_sink(nullptr);
    stop(facemon);
    stop(xvfb);

    report("key wait, headless panel", headless);
    if (!found) {
        std::fprintf(stderr, "panel_bench: Facemon could not be reached\n");
        return 1;
    }
    report("key wait, Facemon under Xvfb", attached);
    std::printf("panel's share of the time        %6.1f %%\n", (attached - headless) / attached * 100.0);

    for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"}) std::remove(name);
    rmdir(rendezvous.c_str());
    if (chdir("/") == 0) rmdir(folder);
    return 0;
}
