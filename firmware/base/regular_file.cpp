/*
 * Opens paths as binary read streams, passing each new descriptor straight to the file-type check.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int regular_file_open_flags() { return O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY; }

std::FILE* regular_file_stream(int fd) {
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "rb");
    // A failed fdopen leaves the descriptor open, so it is closed here to avoid a leak.
    if (!f) close(fd);
    return f;
}

std::FILE* open_regular_file(const char* path) {
    if (path == nullptr) return nullptr;
    return regular_file_stream(open(path, regular_file_open_flags()));
}
