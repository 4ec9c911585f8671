#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

int open_pidfd(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int pidfd_signal(int pidfd, int sig) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Closes every descriptor from `from` up, except `keep`.
void close_from(int from, int keep) {
    if (keep >= from) {
        if (keep > from) syscall(SYS_close_range, from, keep - 1, 0);
        syscall(SYS_close_range, keep + 1, ~0U, 0);
    } else {
        syscall(SYS_close_range, from, ~0U, 0);
    }
}

// Waits up to ms for the process to end.
bool wait_ended(int pidfd, int ms) {
    pollfd p = {pidfd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, ms);
        if (r >= 0) return r > 0;
        if (errno != EINTR) return false;
    }
}

void clear(process_information* info) {
    if (info->pidfd >= 0) close(info->pidfd);
    *info = process_information{};
}

}  // namespace

bool executable_dir(std::string* out) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (!slash) return false;
    *out = std::string(path, slash == path ? 1 : static_cast<size_t>(slash - path));
    return true;
}

bool terminal_available() { return access(terminal_program, X_OK) == 0; }

std::vector<std::string> console_command(const std::string& program, console_mode mode,
                                         const char* title, console_place place) {
    if (mode == console_mode::inherit) return {program};
    const std::string geometry = "70x30+" + std::to_string(place.left) + "+" + std::to_string(place.top);
    return {terminal_program, "-iconic", "-geometry", geometry, "-T", title, "-n", title, "-e", program};
}

bool process_start(const std::vector<std::string>& argv, process_information* out) {
    *out = process_information{};
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return false;
    // Everything the child needs is prepared before the fork.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) return false;
    int report[2];  // the child writes its exec error here; success closes it
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(null_fd);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(null_fd), close(report[0]), close(report[1]);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the panel is already gone
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        if (dup2(null_fd, 0) < 0) _exit(127);
        close_from(3, report[1]);
        execv(args[0], args.data());
        const int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(null_fd);
    close(report[1]);
    int child_errno = 0;
    ssize_t n;
    do {
        n = read(report[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n > 0) {  // exec failed: the child is ending on its own
        waitpid(pid, nullptr, 0);
        return false;
    }
    out->pid = pid;
    out->pidfd = open_pidfd(pid);
    out->in_terminal = argv[0] == terminal_program;
    return true;
}

bool process_reap_if_ended(process_information* info) {
    if (info->pid == 0) return true;
    int status = 0;
    const pid_t r = waitpid(info->pid, &status, WNOHANG);
    if (r == 0) return false;
    clear(info);  // ended (or not ours to wait for any more)
    return true;
}

namespace {

// The parent of pid from /proc/<pid>/stat, 0 when it cannot be read. The
// command name in parentheses may hold anything: read after its last ')'.
int parent_of(int pid) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    const char* end = std::strrchr(text, ')');
    int parent = 0;
    char state = 0;
    if (!end || std::sscanf(end + 1, " %c %d", &state, &parent) != 2) return 0;
    return parent;
}

}  // namespace

bool process_descends_from(int pid, int ancestor) {
    if (pid <= 0 || ancestor <= 0) return false;
    // A few generations are plenty: the panel starts a terminal that starts
    // the firmware.
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
        if (pid == ancestor) return true;
        pid = parent_of(pid);
    }
    return false;
}

void process_end(process_information* info) {
    if (info->pid == 0) return;
    if (process_reap_if_ended(info)) return;
    if (info->pidfd >= 0) {
        // A terminal closes its window and hangs up the program it runs.
        if (!(info->in_terminal && pidfd_signal(info->pidfd, SIGTERM) == 0 && wait_ended(info->pidfd, 1000)))
            pidfd_signal(info->pidfd, SIGKILL);
    } else {
        // No pidfd: the child is still unreaped, so its pid is still ours.
        kill(info->pid, SIGKILL);
    }
    while (waitpid(info->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    clear(info);
}

}  // namespace platform
