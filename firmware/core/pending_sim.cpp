// Stand-ins for the console trace writer and the script wait hook until
// they land; weak so that the real definitions take their place.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using console_sink_fn = void (*)(const char* data, std::size_t n);
static console_sink_fn pending_sink = nullptr;

__attribute__((weak)) void set_console_sink(console_sink_fn sink) { pending_sink = sink; }

__attribute__((weak)) void console_write(const char* data, std::size_t n) {
    if (pending_sink) {
        pending_sink(data, n);
        return;
    }
    while (n > 0) {
        const ssize_t w = ::write(1, data, n);
        if (w <= 0) return;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

__attribute__((weak)) void put_console_text(const char* s) { console_write(s, std::strlen(s)); }

__attribute__((weak)) void console_printf(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) console_write(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

__attribute__((weak)) void script_wait_hook() {}
