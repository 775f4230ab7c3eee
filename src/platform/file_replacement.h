// Replacing a file in one step: a new file created beside the old one,
// given the old one's permissions and attributes, and renamed over it once
// it is whole, so that the old file stays as it was until the new one can
// take its place; and, where that cannot be, writing over the old file.
#pragma once

#include "platform/binary_file.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Returns the name of a new file beside `target` for the attempt numbered
// `attempt`: `target` followed by a suffix with the process id, its own
// name cut short where the suffix would make it longer than the directory
// allows, so that it fits wherever `target` fits.
std::string name_beside(const std::string& target, int attempt);

// The permission bits of a private file: its owner's alone.
inline constexpr unsigned private_mode = 0600;

// Returns the permission bits a plain create gives a new file: 0666 less the
// process's umask on POSIX systems. Call it before any other thread starts,
// as the umask can only be read by setting it for a moment.
[[nodiscard]] unsigned plain_create_mode();

// Creates a new, empty file for writing in binary mode named after `target`
// (name_beside), in `target`'s directory, private to its owner (private_mode)
// until set_mode widens it, so that no other user can open it while it is
// being written. Sets `name` to the file's name; on failure returns a closed
// file and the cause.
[[nodiscard]] OpenedFile create_beside(const std::string& target, std::string& name);

// Creates a new, empty file without a name in `target`'s directory (Linux's
// O_TMPFILE) with the permission bits `mode`, which nothing can leave
// behind until name_unnamed links it in; on Windows a file named beside
// `target` (name_beside) and marked to be removed with its last handle,
// until name_unnamed clears the mark. On failure, or where the system or
// the file system has no such files (ENOTSUP), returns a closed file and the
// cause.
[[nodiscard]] OpenedFile create_unnamed_beside(const std::string& target, unsigned mode);

// Gives the unnamed file open in `stream` a name beside `target`
// (name_beside), which it sets `name` to (on Windows: clears its mark and
// finds its name); 0, or the cause.
[[nodiscard]] int name_unnamed(std::FILE* stream, const std::string& target, std::string& name);

// Gives the file open in `stream` the permission bits of the file at
// `model`, less the set-user-id and set-group-id bits (the new content is
// the table's, not a program's), and its owner and group where the process
// may set them; returns 0, or the cause when the permission bits cannot be
// set. Windows: nothing to do.
[[nodiscard]] int keep_permissions(std::FILE* stream, const std::string& model);

// Gives the file open in `stream` the permission bits `mode`; 0, or the
// cause. Windows: nothing to do.
[[nodiscard]] int set_mode(std::FILE* stream, unsigned mode);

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

// True where a replace refused with EBUSY means that another program holds
// the target open (Windows); on Linux it means a mount point.
[[nodiscard]] bool busy_means_held_open();

// True when `error`, the refusal of a new file beside an existing file or of
// the rename over it, leaves copying the new file over that file itself:
// the directory
// may not be written (EACCES, EPERM: a sticky directory and another user's
// file), the file is a mount point (EBUSY on Linux) or lies on another file
// system than its directory (EXDEV).
[[nodiscard]] bool refusal_leaves_copying_over(int error);

// Opens the existing file at `path` for writing in binary mode at its start,
// keeping its bytes until they are written over, without creating a file
// that is not there; on failure returns a closed file and the cause.
[[nodiscard]] OpenedFile open_to_write_over(const std::string& path);

// Makes sure that the file open in `stream` has room for `size` bytes, so
// that writing that many from its start cannot fail for a full disk or the
// process's file size limit: the room is allocated, the file growing to
// `size` when it is shorter. Returns 0, or the cause, the file then having
// the size and bytes it had.
[[nodiscard]] int reserve_room(std::FILE* stream, std::uint64_t size);

// Copies the whole file at `source` into `target` from `target`'s start and
// cuts `target` off after it; 0, or the cause of the first failed read or
// write (write_bytes), `target` then holding part of it.
[[nodiscard]] int copy_file_over(const std::string& source, std::FILE* target);

// Returns the directory where a process keeps its private temporary files,
// ending in a separator: TMPDIR on POSIX systems when it is set, else /tmp
// (the system's temporary directory on Windows); empty when it cannot be
// had.
[[nodiscard]] std::string temporary_directory();

// Opens a new stream for writing into descriptor `descriptor` of this
// process, which stays open when the stream is closed; on failure returns a
// closed file and the cause.
[[nodiscard]] OpenedFile open_descriptor(int descriptor);

// Removes the file at `path`; 0, or the cause when it is still there.
[[nodiscard]] int remove_file(const std::string& path);
