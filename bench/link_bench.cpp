// Cost of the panel link against a panel in another process, beside the bare
// socket costs it is built on. Prints medians and their ratios:
//   CheckInput poll / 16-byte ping-pong          (should be far below 1)
//   Clr256_DisplayImage / bare 307,200-byte send (should be close to 1)
// The image goes to the panel's own service and frame, which convert it into
// the picture's pixels as Facemon does (only the window system is left out).
// Image and bare transfers are timed in turns, so that the load of a shared
// machine weighs on both alike.
#include <poll.h>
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
#include "panel/main_frame.h"
#include "platform/panel_service.h"
#include "platform/rendezvous.h"
#include "platform/transport.h"
#include "support/headless_window.h"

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

// The panel's service and frame in a child process, serving until the
// parent closes `hold`.
pid_t start_panel_process(const std::string& dir, int* hold_fd) {
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(hold[1]);
    headless_window window;
    CMainFrame frame;
    frame.attach(&window, nullptr);
    frame.keep_image_rows(false);
    main_frame_handler handler(&frame);
    platform::panel_service service;
    char ok = service.open_in(dir.c_str(), platform::panel_title) ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      fds.push_back({hold[0], POLLIN, 0});
      const int timeout = service.prepare_poll(&fds);
      if (poll(fds.data(), fds.size(), timeout) < 0) continue;
      if (fds[0].revents != 0) break;
      service.dispatch(fds, &handler);
      frame.attach(&window, service.mailbox());
    }
    service.close();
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

struct bare_peer {
  int fd = -1;
  pid_t pid = -1;
  std::vector<uint8_t> out, in;
  bool start(size_t request, size_t reply) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    pid = start_echo_process(sv[1], sv[0], request, reply);
    close(sv[1]);
    fd = sv[0];
    out.assign(request, 0x5A);
    in.resize(reply);
    return pid > 0;
  }
  double once() {
    auto t0 = clock_type::now();
    platform::send_all(fd, out.data(), out.size());
    platform::recv_all(fd, in.data(), in.size());
    return micros_since(t0);
  }
  void stop() {
    if (fd >= 0) close(fd);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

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

  bare_peer ping, bare_image;
  if (!ping.start(16, 16) || !bare_image.start(platform::frame_header_bytes + transfer_bytes, platform::reply_bytes)) {
    fprintf(stderr, "no bare peer\n");
    return 1;
  }
  std::vector<double> ping_t;
  for (int i = 0; i < 2010; ++i) {
    double t = ping.once();
    if (i >= 10) ping_t.push_back(t);
  }
  double ping_us = median(ping_t);

  std::vector<uint8_t> image(transfer_bytes, 0);
  platform::put_u16le(image.data(), 320);
  platform::put_u16le(image.data() + 2, 240);
  for (size_t i = 4; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  std::vector<double> image_t, bare_t, ratio_t;
  for (int i = 0; i < 1010; ++i) {
    auto t0 = clock_type::now();
    int r = Clr256_DisplayImage(image.data(), transfer_bytes);
    double t_image = micros_since(t0);
    double t_bare = bare_image.once();
    if (r != 1) {
      fprintf(stderr, "image refused: %d\n", r);
      return 1;
    }
    if (i >= 10) {
      image_t.push_back(t_image);
      bare_t.push_back(t_bare);
      ratio_t.push_back(t_image / t_bare);
    }
  }
  double image_us = median(image_t);
  double bare_image_us = median(bare_t);

  printf("CheckInput poll (mailbox):              %10.4f us\n", poll_us);
  printf("bare 16-byte ping-pong (two processes): %10.4f us\n", ping_us);
  printf("Clr256_DisplayImage, 307,200 bytes:     %10.2f us\n", image_us);
  printf("bare 307,200-byte send + 8-byte reply:  %10.2f us\n", bare_image_us);
  printf("ratio poll / ping-pong:                 %10.4f\n", poll_us / ping_us);
  printf("ratio image / bare transfer:            %10.3f\n", image_us / bare_image_us);
  printf("  median of the ratios of turns:        %10.3f\n", median(ratio_t));

  // The later peer holds a copy of the earlier one's socket: end it first.
  bare_image.stop();
  ping.stop();
  close(hold);  // the panel process ends and removes its socket
  waitpid(panel, nullptr, 0);
  rmdir(dir.c_str());
  return 0;
}
