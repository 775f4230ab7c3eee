#include "platform/file_replacement.h"

#include "platform/error_number.h"
#include "platform/file_replacement_internal.h"
#include "platform/file_system.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The descriptor of `stream`.
int fileno_of(std::FILE* stream)
{
    return ::fileno(stream);
}

// Copies the extended attribute `name` of the file at `model` to the file
// open as `descriptor`, unless it holds the same value already; 0, or the
// cause.
int copy_attribute(const std::string& model, const char* name, int descriptor)
{
    std::vector<char> value;
    std::vector<char> present;
    for (;;) {
        errno = 0;
        const ssize_t size = ::getxattr(model.c_str(), name, nullptr, 0);
        if (size < 0) {
            // Gone meanwhile: nothing to carry.
            return errno == ENODATA ? 0 : errno_or(EIO);
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::getxattr(model.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return errno_or(EIO);
        }
    }
    // An attribute the new file was given already (a security label of
    // its directory) may be one that the process may not set.
    present.resize(value.size());
    if (::fgetxattr(descriptor, name, present.data(), present.size()) ==
            static_cast<ssize_t>(value.size()) &&
        present == value) {
        return 0;
    }
    errno = 0;
    if (::fsetxattr(descriptor, name, value.data(), value.size(), 0) != 0) {
        return errno_or(EIO);
    }
    return 0;
}

} // namespace

int process_id()
{
    return static_cast<int>(::getpid());
}

std::size_t most_name_bytes(const std::string& directory)
{
    errno = 0;
    const long most = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
    return most > 0 ? static_cast<std::size_t>(most) : usual_name_bytes;
}

OpenedFile stream_of(int descriptor)
{
    std::FILE* stream = ::fdopen(descriptor, "wb");
    if (stream == nullptr) {
        const int error = errno_or(EIO);
        ::close(descriptor);
        return {BinaryFile(), error};
    }
    // The writer buffers in large blocks of its own.
    static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
    return {BinaryFile(stream), 0};
}

int cut_off_at(std::FILE* stream, std::uint64_t size)
{
    errno = 0;
    return ::ftruncate(fileno_of(stream), static_cast<off_t>(size)) == 0 ? 0 : errno_or(EIO);
}

int open_new(const std::string& name)
{
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t{private_mode});
}

OpenedFile create_unnamed_beside([[maybe_unused]] const std::string& target,
                                 [[maybe_unused]] unsigned mode)
{
#if defined(O_TMPFILE) && defined(__linux__)
    const std::string directory = directory_part(target);
    errno = 0;
    const int descriptor = ::open(directory.empty() ? "." : directory.c_str(),
                                  O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (descriptor < 0) {
        return {BinaryFile(), errno_or(ENOTSUP)};
    }
    // The file is linked in later through its name under /proc, which a
    // system without /proc does not have.
    const std::string linked_name = "/proc/self/fd/" + std::to_string(descriptor);
    if (::access(linked_name.c_str(), F_OK) != 0) {
        ::close(descriptor);
        return {BinaryFile(), ENOTSUP};
    }
    return stream_of(descriptor);
#else
    return {BinaryFile(), ENOTSUP};
#endif
}

int name_unnamed(std::FILE* stream, const std::string& target, std::string& name)
{
    const std::string linked_name = "/proc/self/fd/" + std::to_string(::fileno(stream));
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        name = name_beside(target, attempt);
        errno = 0;
        if (::linkat(AT_FDCWD, linked_name.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            return 0;
        }
        if (errno != EEXIST) {
            name.clear();
            return errno_or(EIO);
        }
    }
    name.clear();
    return EEXIST;
}

int keep_permissions(std::FILE* stream, const std::string& model)
{
    struct stat status {};
    errno = 0;
    if (::stat(model.c_str(), &status) != 0) {
        return errno_or(EIO);
    }
    const int descriptor = ::fileno(stream);
    // The owner first, since changing it may clear the set-id bits. Only a
    // privileged process may give a file away; the group alone may still be
    // one of the process's own.
    if (::fchown(descriptor, status.st_uid, status.st_gid) != 0) {
        static_cast<void>(::fchown(descriptor, static_cast<uid_t>(-1), status.st_gid));
    }
    // Without the set-id bits, which belong to programs.
    constexpr mode_t permission_bits = 01777;
    errno = 0;
    if (::fchmod(descriptor, status.st_mode & permission_bits) != 0) {
        return errno_or(EIO);
    }
    return 0;
}

unsigned plain_create_mode()
{
    constexpr unsigned plain = 0666;
    const mode_t mask = ::umask(0);
    static_cast<void>(::umask(mask));
    return plain & ~static_cast<unsigned>(mask);
}

int set_mode(std::FILE* stream, unsigned mode)
{
    errno = 0;
    return ::fchmod(::fileno(stream), static_cast<mode_t>(mode)) == 0 ? 0 : errno_or(EIO);
}

int keep_extended_attributes(std::FILE* stream, const std::string& model)
{
    std::vector<char> names;
    for (;;) {
        errno = 0;
        const ssize_t size = ::listxattr(model.c_str(), nullptr, 0);
        if (size < 0) {
            return errno == ENOTSUP ? 0 : errno_or(EIO);
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::listxattr(model.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return errno_or(EIO);
        }
    }
    // The list is a run of names, each ended by a NUL.
    for (std::size_t at = 0; at < names.size();) {
        const char* const name = names.data() + at;
        if (const int error = copy_attribute(model, name, ::fileno(stream)); error != 0) {
            return error;
        }
        at += std::strlen(name) + 1;
    }
    return 0;
}

int write_access_error(const std::string& path)
{
    errno = 0;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno_or(EACCES);
    }
    return 0;
}

int replace_file(const std::string& replacement, const std::string& target)
{
    errno = 0;
    if (std::rename(replacement.c_str(), target.c_str()) != 0) {
        return errno_or(EIO);
    }
    return 0;
}

bool busy_means_held_open()
{
    return false;
}

bool refusal_leaves_copying_over(int error)
{
    return error == EACCES || error == EPERM || error == EBUSY || error == EXDEV;
}

OpenedFile open_to_write_over(const std::string& path)
{
    errno = 0;
    // Without O_CREAT, which a sticky directory refuses for another user's
    // file where fs.protected_regular is set.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return {BinaryFile(), errno_or(EIO)};
    }
    return stream_of(descriptor);
}

int reserve_room(std::FILE* stream, std::uint64_t size)
{
    const int descriptor = fileno_of(stream);
    struct stat status {};
    errno = 0;
    if (::fstat(descriptor, &status) != 0) {
        return errno_or(EIO);
    }
    if (size == 0) {
        return 0;
    }
    // An allocation that fails partway may have grown the file: the bytes
    // past its old end were none of the old file's.
    const int error = ::posix_fallocate(descriptor, 0, static_cast<off_t>(size));
    if (error != 0) {
        static_cast<void>(::ftruncate(descriptor, status.st_size));
    }
    return error;
}

OpenedFile open_descriptor(int descriptor)
{
    errno = 0;
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return {BinaryFile(), errno_or(EBADF)};
    }
    return stream_of(copy);
}

int remove_file(const std::string& path)
{
    errno = 0;
    return ::unlink(path.c_str()) == 0 ? 0 : errno_or(EIO);
}
