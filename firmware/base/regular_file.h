#pragma once
// The one way the firmware opens a file it only reads from outside: the
// input files, data files and setup templates. Only regular files are
// taken. The open is non-blocking, so a FIFO put where a file was expected
// cannot stall it, and the type is checked on the open descriptor, so a
// file swapped between a check and the open is not read either; a device
// such as /dev/zero never ends and a directory reads as an empty file.

#include <cstdio>

// The flags for open() or openat() of such a file.
int regular_file_open_flags();

// A read stream over a descriptor opened with those flags, or null (and
// the descriptor closed) when it is not a regular file or is -1.
std::FILE* regular_file_stream(int fd);

// Open a path for reading: a stream, or null when it cannot be opened or
// is not a regular file.
std::FILE* open_regular_file(const char* path);
