/*
 * Sends traces unbuffered through console_write, which the text, character and formatted calls all
 * end in. The copy descriptor, if set, is written first and even when a sink is set; the sink then
 * replaces standard output.
 */
#include "base/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
console_sink_fn console_sink = nullptr;
int console_copy = -1;

void write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, data, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return;  // a closed console loses the trace, nothing else
        }
        // A write may take only part of the data, so the loop goes on with the rest.
        data += done;
        n -= static_cast<std::size_t>(done);
    }
}
}  // namespace

void set_console_sink(console_sink_fn sink) { console_sink = sink; }

void set_console_copy(int fd) { console_copy = fd; }

void console_write(const char* data, std::size_t n) {
    if (n == 0) return;
    if (console_copy >= 0) write_all(console_copy, data, n);
    if (console_sink) {
        console_sink(data, n);
        return;
    }
    write_all(STDOUT_FILENO, data, n);
}

void put_console_text(const char* s) {
    if (s) console_write(s, std::strlen(s));
}

void put_console_char(char ch) { console_write(&ch, 1); }

void console_printf(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    std::size_t len = static_cast<std::size_t>(n);
    // vsnprintf returns the untruncated length: a 600-byte trace gives 600, but only 511 bytes and
    // the terminator are in the buffer.
    if (len >= sizeof line) len = sizeof line - 1;
    console_write(line, len);
}
