// What the run asks of the file system beyond opening streams: the kind and
// identity of a file, where a chain of symbolic links ends, the current
// directory and the names in a directory. Each function reports what it
// cannot find out as a value and never stops the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// What a name refers to, after following symbolic links.
enum class FileKind {
    // Nothing is there, or it cannot be looked at.
    missing,
    regular,
    directory,
    // A device, a FIFO, a socket: something that is read or written as a
    // stream rather than stored.
    other,
};

// Returns the kind of the file `path` names, following symbolic links,
// without opening it.
FileKind file_kind(const std::string& path);

// What tells two names of one file apart from names of two files: the device
// and inode on POSIX systems, the volume serial number and file index on
// Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Returns the identity of the file `path` names, following symbolic links;
// nothing when no file is there or it cannot be looked at.
std::optional<FileIdentity> identity_of(const std::string& path);

// Returns the size in bytes of the file `path` names, following symbolic
// links; nothing when no file is there or it cannot be looked at.
std::optional<std::uint64_t> size_of(const std::string& path);

// Returns the size in bytes of the file open in `stream`; nothing when the
// system cannot say.
std::optional<std::uint64_t> size_of(std::FILE* stream);

// Returns the identity of the file open in `stream`; nothing when it cannot
// be had.
std::optional<FileIdentity> identity_of(std::FILE* stream);

// Where a chain of symbolic links ends.
struct LinkEnd {
    // The last name of the chain, which need not exist.
    std::string name;
    // The chain ends at a descriptor of this very process (/dev/stdout,
    // /dev/fd/N, /proc/self/fd/N): its number, written into directly. -1
    // otherwise.
    int own_descriptor = -1;
    // `name` is a descriptor link of /proc, which only opening follows
    // rightly: its text names a file that need not be the one it opens
    // ("pipe:[7]", a file removed or renamed since).
    bool descriptor_link = false;
    // ELOOP when the chain holds more links than the system follows, else 0.
    int error = 0;
    // The chain stops at a link that another user planted in a shared
    // directory (see foreign_owner_in_shared_directory): `name` is that
    // link, not followed, and this its owner.
    std::optional<unsigned> foreign_owner;
};

// Follows the chain of symbolic links starting at `path` to the name where
// it ends: `path` itself when it is no link. A link's relative target counts
// from the link's own directory. A chain longer than the system follows
// (a loop among them) gives ELOOP with the name where the search stopped.
// A link that another user planted in a shared directory is not followed,
// as the kernel follows none with fs.protected_symlinks set: the chain
// stops there with its owner. Windows: `path` itself.
LinkEnd follow_links(const std::string& path);

// Returns the owner of the file `path` (a link itself, not where it leads)
// when it lies in a shared directory, one that is sticky and writable by
// all (/tmp), and belongs neither to the process's effective user nor to
// the directory's owner: a file that someone else may have planted there to
// make the process write where it should not. Nothing otherwise, and
// nothing when it cannot be looked at. Windows: nothing.
std::optional<unsigned> foreign_owner_in_shared_directory(const std::string& path);

// Returns the directory part of `path`, with its final separator ("daten/"
// of "daten/Kunden.xml"); empty for a name in the current directory.
std::string directory_part(const std::string& path);

// Returns the current directory as the system names it; empty when it
// cannot be had.
std::string current_directory();

// Returns the names of the entries of `directory` (the current directory
// when empty), without "." and ".."; empty when it cannot be read.
std::vector<std::string> directory_entries(const std::string& directory);
