// The error number a failed system call left, with the fallback for calls
// that fail without setting one (a short fwrite, a refused rename), written
// once for every seam.
#pragma once

#include <cerrno>
#include <string>

// Returns errno, or `fallback` when the failed call left it 0.
[[nodiscard]] inline int errno_or(int fallback)
{
    return errno != 0 ? errno : fallback;
}

// Returns the system's description of `error` as the "C" locale gives it,
// whatever locale the run selected, so that a message reads the same on
// every machine; "unknown error" for 0.
[[nodiscard]] std::string error_description(int error);

// True when `error` says that the disk or the user's quota is full.
[[nodiscard]] bool is_out_of_room(int error);
