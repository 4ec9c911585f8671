#pragma once

// The one way firmware traces reach the console. Every write goes straight
// to the output descriptor: most traces carry no newline, and the panel
// ends the firmware by killing it, so nothing may wait in a buffer.
#include <cstddef>

// Writes n raw bytes (no translation, no re-encoding) and flushes.
void console_write(const char* data, std::size_t n);

// A trace text, written as it is ("%s").
void put_console_text(const char* s);

// One byte ("%c"; a line feed is written as "\n").
void put_console_char(char ch);

// A short formatted trace (C formats, at most 511 bytes per call). The
// firmware's own formatter serves the display; traces use this one.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test seam: when set, traces go to the sink instead of the output
// descriptor. Pass nullptr to write to the console again.
using console_sink_fn = void (*)(const char* data, std::size_t n);
void set_console_sink(console_sink_fn sink);

// A copy of everything the console shows, written to this descriptor as
// well (the panel that started the firmware reads it when the firmware has
// ended, to say why); -1 for none. The descriptor is the caller's.
void set_console_copy(int fd);
