// Replacing a file in one step: a new file created beside the old one,
// given the old one's permissions, and renamed over it once it is whole, so
// that the old file stays as it was until the new one can take its place.
#pragma once

#include "platform/binary_file.h"

#include <cstdio>
#include <string>

// Creates a new, empty file for writing in binary mode whose name is
// `target` followed by a suffix, in `target`'s directory, with the mode a
// plain create gives (0666 less the umask on POSIX systems). Sets `name` to
// the file's name; on failure returns a closed file and the cause.
[[nodiscard]] OpenedFile create_beside(const std::string& target, std::string& name);

// Gives the file open in `stream` the permission bits of the file at
// `model`, and its owner and group where the process may set them; returns
// 0, or the cause when the permission bits cannot be set. Windows: nothing
// to do.
[[nodiscard]] int keep_permissions(std::FILE* stream, const std::string& model);

// Returns 0 when the process may write the existing file at `path`, else the
// cause (a read-only document is not to be replaced behind its owner's back).
[[nodiscard]] int write_access_error(const std::string& path);

// Puts the file `replacement` in the place of `target` in one step, `target`
// being replaced when it exists; returns 0, or the cause, `target` then
// staying as it was. A target that another program holds open on Windows
// gives EBUSY.
[[nodiscard]] int replace_file(const std::string& replacement, const std::string& target);

// Removes the file at `path`; 0, or the cause when it is still there.
[[nodiscard]] int remove_file(const std::string& path);
