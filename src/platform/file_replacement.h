// Replacing a file in one step: a new file created beside the old one,
// given the old one's permissions and attributes, and renamed over it once
// it is whole, so that the old file stays as it was until the new one can
// take its place; and, where that cannot be, writing over the old file.
#pragma once

#include "platform/binary_file.h"

#include <cstdio>
#include <string>

// Returns the name of a new file beside `target` for the attempt numbered
// `attempt`: `target` followed by a suffix with the process id, its own
// name cut short where the suffix would make it longer than the directory
// allows, so that it fits wherever `target` fits.
std::string name_beside(const std::string& target, int attempt);

// Creates a new, empty file for writing in binary mode named after `target`
// (name_beside), in `target`'s directory, with the mode a plain create gives
// (0666 less the umask on POSIX systems). Sets `name` to the file's name; on
// failure returns a closed file and the cause.
[[nodiscard]] OpenedFile create_beside(const std::string& target, std::string& name);

// Creates a new, empty file without a name in `target`'s directory (Linux's
// O_TMPFILE), which nothing can leave behind until name_unnamed links it
// in; on Windows a file named beside `target` (name_beside) and marked to
// be removed with its last handle, until name_unnamed clears the mark. On
// failure, or where the system or the file system has no such files
// (ENOTSUP), returns a closed file and the cause.
[[nodiscard]] OpenedFile create_unnamed_beside(const std::string& target);

// Gives the unnamed file open in `stream` a name beside `target`
// (name_beside), which it sets `name` to (on Windows: clears its mark and
// finds its name); 0, or the cause.
[[nodiscard]] int name_unnamed(std::FILE* stream, const std::string& target, std::string& name);

// Gives the file open in `stream` the permission bits of the file at
// `model`, and its owner and group where the process may set them; returns
// 0, or the cause when the permission bits cannot be set. Windows: nothing
// to do.
[[nodiscard]] int keep_permissions(std::FILE* stream, const std::string& model);

// Copies every extended attribute of the file at `model` (its access list
// among them, in system.posix_acl_access) to the file open in `stream`; to
// be called after keep_permissions, whose mode would otherwise rewrite the
// access list's mask. Returns 0, or the cause of the first that could not
// be copied; a file system without extended attributes has none to copy.
// Windows: nothing to do.
[[nodiscard]] int keep_extended_attributes(std::FILE* stream, const std::string& model);

// True when `error`, from carrying attributes over to a new file, means
// that they cannot be carried rather than that something failed.
[[nodiscard]] bool attributes_refused(int error);

// Returns 0 when the process may write the existing file at `path`, else the
// cause (a read-only document is not to be replaced behind its owner's back).
[[nodiscard]] int write_access_error(const std::string& path);

// Puts the file `replacement` in the place of `target` in one step, `target`
// being replaced when it exists; returns 0, or the cause, `target` then
// staying as it was. On Windows a target that another program holds open
// gives EBUSY, one that may not be replaced EACCES.
[[nodiscard]] int replace_file(const std::string& replacement, const std::string& target);

// True when `error`, the refusal of a new file beside an existing file or of
// the rename over it, leaves writing into that file itself: the directory
// may not be written (EACCES, EPERM: a sticky directory and another user's
// file), the file is a mount point (EBUSY on Linux) or lies on another file
// system than its directory (EXDEV).
[[nodiscard]] bool refusal_leaves_writing_in_place(int error);

// Opens the existing file at `path` for writing in binary mode and empties
// it, without creating a file that is not there; on failure returns a
// closed file and the cause.
[[nodiscard]] OpenedFile open_in_place(const std::string& path);

// Copies the whole file at `source` into `target`, at its current position;
// 0, or the cause of the first failed read or write.
[[nodiscard]] int copy_file_into(const std::string& source, std::FILE* target);

// Opens a new stream for writing into descriptor `descriptor` of this
// process, which stays open when the stream is closed; on failure returns a
// closed file and the cause.
[[nodiscard]] OpenedFile open_descriptor(int descriptor);

// Removes the file at `path`; 0, or the cause when it is still there.
[[nodiscard]] int remove_file(const std::string& path);
