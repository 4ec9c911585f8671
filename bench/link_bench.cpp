// Cost of the panel link against a panel in another process, beside the bare
// socket costs it is built on. Prints medians and their ratios:
//   CheckInput poll / 16-byte ping-pong          (should be far below 1)
//   Clr256_DisplayImage / bare 307,200-byte send (should be close to 1)
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/vantor.h"
#include "platform/rendezvous.h"
#include "platform/transport.h"
#include "support/fake_panel.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int transfer_bytes = 307200;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double micros_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
}

// A panel peer in a child process, serving until the parent closes `hold`.
pid_t start_panel_process(const std::string& dir, int* hold_fd) {
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(hold[1]);
    {
      fake_panel panel(platform::panel_title, dir);
      char ok = panel.running() ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
    }
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  char ok = 'n';
  if (read(ready[0], &ok, 1) != 1 || ok != 'y') return -1;
  close(ready[0]);
  *hold_fd = hold[1];
  return pid;
}

// A bare peer on a socket pair: reads `in` bytes, answers `out` bytes, repeatedly.
pid_t start_echo_process(int fd, int other_end, size_t in, size_t out) {
  pid_t pid = fork();
  if (pid == 0) {
    close(other_end);  // or the parent's close would never reach us as an end of file
    std::vector<uint8_t> buf(std::max(in, out));
    for (;;) {
      if (platform::recv_all(fd, buf.data(), in) != 1) _exit(0);
      if (platform::send_all(fd, buf.data(), out) != 1) _exit(0);
    }
  }
  return pid;
}

double bare_round_trip(size_t request, size_t reply, int samples) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  pid_t pid = start_echo_process(sv[1], sv[0], request, reply);
  close(sv[1]);
  std::vector<uint8_t> out(request, 0x5A), in(reply);
  std::vector<double> t;
  for (int i = 0; i < samples + 10; ++i) {
    auto t0 = clock_type::now();
    platform::send_all(sv[0], out.data(), out.size());
    platform::recv_all(sv[0], in.data(), in.size());
    if (i >= 10) t.push_back(micros_since(t0));
  }
  close(sv[0]);
  waitpid(pid, nullptr, 0);
  return median(t);
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  char templ[] = "/tmp/vantor-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  std::string dir = templ;
  setenv(platform::rendezvous_dir_env, dir.c_str(), 1);

  int hold = -1;
  pid_t panel = start_panel_process(dir, &hold);
  if (panel < 0 || Init4Win() != 0) {
    fprintf(stderr, "no panel peer\n");
    return 1;
  }

  // Touch polls, timed in batches (one poll is shorter than the clock's resolution).
  constexpr int polls_per_batch = 1000;
  std::vector<double> poll_t;
  for (int b = 0; b < 201; ++b) {
    auto t0 = clock_type::now();
    for (int i = 0; i < polls_per_batch; ++i) CheckInput();
    poll_t.push_back(micros_since(t0) / polls_per_batch);
  }
  double poll_us = median(poll_t);

  std::vector<uint8_t> image(transfer_bytes, 0);
  platform::put_u16le(image.data(), 320);
  platform::put_u16le(image.data() + 2, 240);
  std::vector<double> image_t;
  for (int i = 0; i < 210; ++i) {
    auto t0 = clock_type::now();
    int r = Clr256_DisplayImage(image.data(), transfer_bytes);
    if (i >= 10) image_t.push_back(micros_since(t0));
    if (r != 1) {
      fprintf(stderr, "image refused: %d\n", r);
      return 1;
    }
  }
  double image_us = median(image_t);

  double ping_us = bare_round_trip(16, 16, 2000);
  double bare_image_us = bare_round_trip(platform::frame_header_bytes + transfer_bytes, platform::reply_bytes, 200);

  printf("CheckInput poll (mailbox):              %10.4f us\n", poll_us);
  printf("bare 16-byte ping-pong (two processes): %10.4f us\n", ping_us);
  printf("Clr256_DisplayImage, 307,200 bytes:     %10.2f us\n", image_us);
  printf("bare 307,200-byte send + 8-byte reply:  %10.2f us\n", bare_image_us);
  printf("ratio poll / ping-pong:                 %10.4f\n", poll_us / ping_us);
  printf("ratio image / bare transfer:            %10.3f\n", image_us / bare_image_us);

  close(hold);  // the panel process ends and removes its socket
  waitpid(panel, nullptr, 0);
  rmdir(dir.c_str());
  return 0;
}
