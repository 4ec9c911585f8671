#pragma once
// Starting and ending the firmware program from the front panel.
//
// The program started is always an absolute path (the one beside the
// panel's own executable): no search of PATH or of the working directory.
// The child gets no descriptor of ours (only stdin from /dev/null and our
// stdout/stderr), the default signal state, and dies with us (parent-death
// signal). Ending it goes through a pidfd, so no other process that reused
// its pid can ever be hit, and it is always reaped.
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct process_information {
    int pid = 0;       // 0: no process
    int pidfd = -1;    // readable once the process has ended
    bool in_terminal = false;
};

// Where the firmware's console goes.
enum class console_mode {
    terminal,  // its own iconic terminal window
    inherit,   // our own stdout and stderr
};

inline constexpr char terminal_program[] = "/usr/bin/xterm";

// The directory holding the running executable (from /proc/self/exe).
bool executable_dir(std::string* out);

// True when the terminal emulator is installed (at its fixed path).
bool terminal_available();

// Where the terminal goes on the screen, in pixels from the top left.
struct console_place {
    int left;
    int top;
};

// The command that starts program: in a terminal titled title, started
// iconic and placed at `place` (beside the panel: without a window manager
// nothing keeps an iconic window from opening over it), or the program
// alone.
std::vector<std::string> console_command(const std::string& program, console_mode mode,
                                         const char* title, console_place place);

// Starts argv[0] (an absolute path) with argv. False, with out left empty,
// when the process could not be created or its program not executed.
bool process_start(const std::vector<std::string>& argv, process_information* out);

// Reaps the process when it has ended (never waits). True when it has: out
// is empty again.
bool process_reap_if_ended(process_information* info);

// True when pid is ancestor itself or one of its descendants (a program
// that a terminal runs is the terminal's child), from /proc. False for 0.
bool process_descends_from(int pid, int ancestor);

// Ends the process and reaps it: a terminal gets a moment to close itself
// and hang up its program, a bare program is killed at once.
void process_end(process_information* info);

}  // namespace platform
