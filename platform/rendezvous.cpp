/*
 * Builds the filesystem path of a panel's socket from its title: a directory is chosen first, then
 * the checked title is joined to it. rendezvous_path runs both steps, while rendezvous_path_in
 * takes the directory from its caller. The environment and effective uid are read afresh on each
 * choice, so both ends need matching values to meet.
 */
#include "platform/rendezvous.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool copy_text(const char* text, char* out, size_t capacity) {
  size_t n = strlen(text);
  if (n + 1 > capacity) return false;
  memcpy(out, text, n + 1);
  return true;
}

}  // namespace

bool private_dir_ok(const char* path, uint32_t uid) {
  if (path == nullptr || path[0] != '/') return false;
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != uid) return false;
  // Mode 0750 fails (0750 & 077 is 050), while 0700 and 0500 pass.
  if ((st.st_mode & 077) != 0) return false;
  return true;
}

bool rendezvous_title_ok(const char* title) {
  if (title == nullptr || title[0] == '\0' || title[0] == '.') return false;
  size_t n = 0;
  for (const char* p = title; *p != '\0'; ++p, ++n) {
    char c = *p;
    bool good = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.';
    // n is the index of c, so a 64-byte title passes and a 65th byte fails.
    if (!good || n >= 64) return false;
  }
  return true;
}

bool rendezvous_dir(char* out, size_t capacity) {
  uint32_t uid = static_cast<uint32_t>(geteuid());
  const char* seam = getenv(rendezvous_dir_env);
  if (seam != nullptr && seam[0] != '\0') {
    return private_dir_ok(seam, uid) && copy_text(seam, out, capacity);
  }
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  // A directory that passes but does not fit in out fails here, without trying /tmp.
  if (xdg != nullptr && private_dir_ok(xdg, uid)) return copy_text(xdg, out, capacity);

  char fallback[64];
  snprintf(fallback, sizeof fallback, "/tmp/vantor-%u", static_cast<unsigned>(uid));
  // EEXIST is accepted because an earlier call may have made the directory; the checks below
  // therefore apply whoever created it.
  if (mkdir(fallback, 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(fallback, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 0777) != 0700) return false;
  return copy_text(fallback, out, capacity);
}

bool rendezvous_path_in(const char* dir, const char* title, char* out, size_t capacity) {
  if (dir == nullptr || !rendezvous_title_ok(title)) return false;
  // The path must also fit a socket address.
  size_t limit = sizeof(sockaddr_un{}.sun_path);
  if (capacity < limit) limit = capacity;
  int n = snprintf(out, limit, "%s/%s.sock", dir, title);
  // snprintf returns the untruncated length, so n >= limit means the path was cut.
  return n > 0 && static_cast<size_t>(n) < limit;
}

bool rendezvous_path(const char* title, char* out, size_t capacity) {
  char dir[sizeof(sockaddr_un{}.sun_path)];
  if (!rendezvous_dir(dir, sizeof dir)) return false;
  return rendezvous_path_in(dir, title, out, capacity);
}

}  // namespace platform
