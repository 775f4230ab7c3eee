// What the part of file replacement that every system shares and each
// system's own part (file_replacement_posix.cpp, file_replacement_windows.cpp)
// take from one another.
#pragma once

#include "platform/binary_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// How many names are tried before the create gives up.
inline constexpr int name_attempts = 100;
// The longest name within a directory where the system cannot say: NAME_MAX
// of Linux's file systems, and the 255 characters of a Windows name.
inline constexpr std::size_t usual_name_bytes = 255;

// Returns the id of this process, which the names of its new files carry.
[[nodiscard]] int process_id();

// The longest name the directory `directory` (the current one when empty)
// takes for a file within it.
[[nodiscard]] std::size_t most_name_bytes(const std::string& directory);

// A stream without buffering of its own for the open descriptor
// `descriptor`, which it closes when the stream cannot be made.
[[nodiscard]] OpenedFile stream_of(int descriptor);

// Opens a new file exclusively for writing, private to its owner; -1 with
// errno when it cannot.
[[nodiscard]] int open_new(const std::string& name);

// Cuts the file open in `stream` off after its first `size` bytes; 0, or
// the cause.
[[nodiscard]] int cut_off_at(std::FILE* stream, std::uint64_t size);
