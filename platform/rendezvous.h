#pragma once
// Where the panel and the link meet: a Unix-domain socket named after the
// panel's title inside a private per-user directory.
//
// The directory, in this order:
//   1. $VANTOR_RUNTIME_DIR when it is set (a test seam: tests point both ends
//      at a directory of their own, so they never meet a running panel or
//      each other). It must pass the same private-directory check; there is
//      no fallback when it does not.
//   2. $XDG_RUNTIME_DIR when it is an absolute path to a real directory owned
//      by the user with no group or other permission bits.
//   3. /tmp/vantor-<uid>, created with mode 0700 and then checked with lstat
//      (real directory, owned by the user, mode exactly 0700).
// The socket is <dir>/<title>.sock.
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr char rendezvous_dir_env[] = "VANTOR_RUNTIME_DIR";

// 1 when path (checked with lstat, symbolic links refused) is a directory
// owned by uid whose mode has no group or other bits.
bool private_dir_ok(const char* path, uint32_t uid);

// Writes the rendezvous directory into out (NUL-terminated); creates the
// /tmp fallback when needed. False when no acceptable directory exists or
// out is too small.
bool rendezvous_dir(char* out, size_t capacity);

// <dir>/<title>.sock for the chosen directory. The title must be 1..64
// bytes of letters, digits, '-', '_' or '.', not starting with '.'.
bool rendezvous_path(const char* title, char* out, size_t capacity);

// The same for an explicit directory (no directory checks).
bool rendezvous_path_in(const char* dir, const char* title, char* out, size_t capacity);

// True when title is acceptable as a socket name (see above).
bool rendezvous_title_ok(const char* title);

}  // namespace platform
