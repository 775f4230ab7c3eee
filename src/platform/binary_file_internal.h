// What the part of the binary file functions that every system shares takes
// from each system's own part (binary_file_posix.cpp, binary_file_windows.cpp).
#pragma once

#include <cstdio>

// Opens the stream of `path` in `mode` as fopen does, the name read as the
// system's file functions read it (on Windows, system_name_windows.h);
// nullptr with errno set when it fails.
[[nodiscard]] std::FILE* open_stream(const char* path, const char* mode);
