#include "platform/file_replacement.h"

#include "platform/error_number.h"

#include <cerrno>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// How many names are tried before the create gives up.
constexpr int name_attempts = 100;

// The suffix tells a user who finds the file after a killed run what it is.
std::string suffix(int attempt)
{
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = static_cast<int>(::getpid());
#endif
    std::string text = ".partial-" + std::to_string(process);
    if (attempt > 0) {
        text += "-" + std::to_string(attempt);
    }
    return text;
}

#ifdef _WIN32
int error_number_of(DWORD error)
{
    switch (error) {
    // A target that another program holds open is refused with either of
    // the first two, depending on how it was opened; a read-only document
    // never gets this far, since the run leaves it alone before it writes.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}
#endif

// Opens a new file exclusively for writing; -1 with errno when it cannot.
int open_new(const std::string& name)
{
#ifdef _WIN32
    return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    constexpr mode_t plain_create_mode = 0666;
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, plain_create_mode);
#endif
}

} // namespace

OpenedFile create_beside(const std::string& target, std::string& name)
{
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        name = target + suffix(attempt);
        errno = 0;
        const int descriptor = open_new(name);
        if (descriptor < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {BinaryFile(), errno_or(EIO)};
        }
#ifdef _WIN32
        std::FILE* stream = _fdopen(descriptor, "wb");
#else
        std::FILE* stream = ::fdopen(descriptor, "wb");
#endif
        if (stream == nullptr) {
            const int error = errno_or(EIO);
#ifdef _WIN32
            _close(descriptor);
#else
            ::close(descriptor);
#endif
            static_cast<void>(remove_file(name));
            return {BinaryFile(), error};
        }
        // The writer buffers in large blocks of its own.
        static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
        return {BinaryFile(stream), 0};
    }
    return {BinaryFile(), EEXIST};
}

int keep_permissions([[maybe_unused]] std::FILE* stream, [[maybe_unused]] const std::string& model)
{
#ifdef _WIN32
    return 0;
#else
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
    constexpr mode_t permission_bits = 07777;
    errno = 0;
    if (::fchmod(descriptor, status.st_mode & permission_bits) != 0) {
        return errno_or(EIO);
    }
    return 0;
#endif
}

int write_access_error(const std::string& path)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return EACCES;
    }
    return 0;
#else
    errno = 0;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno_or(EACCES);
    }
    return 0;
#endif
}

int replace_file(const std::string& replacement, const std::string& target)
{
#ifdef _WIN32
    // rename does not replace an existing file on Windows.
    if (MoveFileExA(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        return error_number_of(GetLastError());
    }
    return 0;
#else
    errno = 0;
    if (std::rename(replacement.c_str(), target.c_str()) != 0) {
        return errno_or(EIO);
    }
    return 0;
#endif
}

int remove_file(const std::string& path)
{
    errno = 0;
    return std::remove(path.c_str()) == 0 ? 0 : errno_or(EIO);
}
