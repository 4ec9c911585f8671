/*
 * Starts real child processes and checks how they begin, end and are reaped, along with the
 * command line built for a console and the program's own directory. process_start fills a
 * process_information with a pid and a pidfd. Polling the pidfd tells when the child has ended,
 * and process_reap_if_ended or process_end then sets the pid back to 0. run_script wraps that path
 * for tests that look from inside the child: the script writes what it finds to a temporary file,
 * which is read after the child has gone.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string temp_file(const char* name) {
    return testing::TempDir() + "/process_test_" + std::to_string(getpid()) + "_" + name;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell script as the child and waits for it to end.
std::string run_script(const std::string& script, const char* name) {
    const std::string out = temp_file(name);
    platform::process_information p;
    // After the -c script, "sh" becomes $0 and the output path becomes $1, so scripts must write
    // to "$1".
    EXPECT_TRUE(platform::process_start({"/bin/sh", "-c", script, "sh", out}, &p));
    EXPECT_GT(p.pid, 0);
    EXPECT_GE(p.pidfd, 0);
    // A pidfd turns readable when its process ends. The poll gives up after 10 seconds, so a
    // hanging script fails the test.
    pollfd fd = {p.pidfd, POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 10000), 1);
    EXPECT_TRUE(platform::process_reap_if_ended(&p));
    EXPECT_EQ(p.pid, 0);
    const std::string text = read_all(out);
    unlink(out.c_str());
    return text;
}

TEST(FirmwareCommand, TerminalOrBareProgram) {
    EXPECT_EQ(platform::console_command("/opt/bin/Tessary", platform::console_mode::inherit, "TESSARY", {845, 0}),
              (std::vector<std::string>{"/opt/bin/Tessary"}));
    EXPECT_EQ(platform::console_command("/opt/bin/Tessary", platform::console_mode::terminal, "TESSARY", {845, 0}),
              (std::vector<std::string>{"/usr/bin/xterm", "-iconic", "-geometry", "70x30+845+0", "-T", "TESSARY",
                                        "-n", "TESSARY", "-e", "/opt/bin/Tessary"}));
}

TEST(FirmwareCommand, ExecutableDirIsOurOwn) {
    std::string dir;
    ASSERT_TRUE(platform::executable_dir(&dir));
    EXPECT_EQ(dir, PQ_BIN_DIR);
}

TEST(ProcessStart, OnlyAbsolutePathsAreStarted) {
    platform::process_information p;
    EXPECT_FALSE(platform::process_start({"sh", "-c", "true"}, &p));
    EXPECT_FALSE(platform::process_start({}, &p));
    EXPECT_EQ(p.pid, 0);
}

TEST(ProcessStart, MissingProgramIsAFailedStart) {
    platform::process_information p;
    EXPECT_FALSE(platform::process_start({"/nonexistent/Tessary"}, &p));
    EXPECT_EQ(p.pid, 0);
    EXPECT_EQ(p.pidfd, -1);
}

TEST(ProcessStart, ChildGetsNoDescriptorOfOursAndStdinFromDevNull) {
    int leak[2];
    ASSERT_EQ(pipe(leak), 0);  // deliberately without close-on-exec
    // The exec redirection comes first, so both echo and readlink write into the file. $$ is the
    // shell's own pid.
    const std::string script = "exec 1>\"$1\"; [ -e /proc/$$/fd/" + std::to_string(leak[0]) +
                               " ] && echo leaked; readlink /proc/$$/fd/0";
    const std::string text = run_script(script, "fds");
    close(leak[0]);
    close(leak[1]);
    EXPECT_EQ(text, "/dev/null\n");
}

TEST(ProcessStart, ChildStartsWithNoBlockedSignals) {
    // A signal mask survives fork and exec. With SIGINT (2) and SIGTERM (15) still blocked, the
    // child would report 0000000000004002 instead of zeros.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    const std::string text = run_script(
        // Shell builtins only: while the shell waits for a command it runs,
        // it blocks signals itself, which a forked grep would see.
        "while read -r l; do case $l in SigBlk*) printf '%s\\n' \"$l\" > \"$1\";; esac; done < /proc/$$/status",
        "signals");
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(text, "SigBlk:\t0000000000000000\n");
}

TEST(ProcessEnd, KillsAndReapsARunningChild) {
    platform::process_information p;
    ASSERT_TRUE(platform::process_start({"/bin/sleep", "100"}, &p));
    // process_end clears p.pid, and waitpid on 0 would ask about the whole process group, so the
    // number is kept here.
    const int pid = p.pid;
    EXPECT_FALSE(platform::process_reap_if_ended(&p));
    platform::process_end(&p);
    EXPECT_EQ(p.pid, 0);
    EXPECT_EQ(p.pidfd, -1);
    // Reaped: the pid is no child of ours any more.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    platform::process_end(&p);  // a second end does nothing
}

TEST(ProcessEnd, ChildThatEndedFirstIsOnlyReaped) {
    platform::process_information p;
    ASSERT_TRUE(platform::process_start({"/bin/true"}, &p));
    // Polling does not reap: the child stays a zombie, which is the state process_end has to meet
    // here.
    pollfd fd = {p.pidfd, POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, 10000), 1);
    platform::process_end(&p);
    EXPECT_EQ(p.pid, 0);
}

}  // namespace
