#include "platform/file_replacement.h"

#include "platform/error_number.h"
#include "platform/file_system.h"
#include "platform/process_signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

// How many names are tried before the create gives up.
constexpr int name_attempts = 100;
// The longest name within a directory where the system cannot say: NAME_MAX
// of Linux's file systems, and the 255 characters of a Windows name.
constexpr std::size_t usual_name_bytes = 255;
// A document is copied over an older one through a buffer of this size.
constexpr std::size_t copy_buffer_size = std::size_t{1} << 20U;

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

// The longest name the directory `directory` (the current one when empty)
// takes for a file within it.
std::size_t most_name_bytes([[maybe_unused]] const std::string& directory)
{
#ifdef _WIN32
    return usual_name_bytes;
#else
    errno = 0;
    const long most = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
    return most > 0 ? static_cast<std::size_t>(most) : usual_name_bytes;
#endif
}

// A stream without buffering of its own for the open descriptor
// `descriptor`, which it closes when the stream cannot be made.
OpenedFile stream_of(int descriptor)
{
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
        return {BinaryFile(), error};
    }
    // The writer buffers in large blocks of its own.
    static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
    return {BinaryFile(stream), 0};
}

// The descriptor of `stream`.
int fileno_of(std::FILE* stream)
{
#ifdef _WIN32
    return _fileno(stream);
#else
    return ::fileno(stream);
#endif
}

// Cuts the file open in `stream` off after its first `size` bytes; 0, or
// the cause.
int cut_off_at(std::FILE* stream, std::uint64_t size)
{
    errno = 0;
#ifdef _WIN32
    return _chsize_s(fileno_of(stream), static_cast<__int64>(size));
#else
    return ::ftruncate(fileno_of(stream), static_cast<off_t>(size)) == 0 ? 0 : errno_or(EIO);
#endif
}

#ifdef _WIN32
int error_number_of(DWORD error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

// The name as the wide functions take it. The run-time library's fopen
// takes a long name, but the file functions of the system refuse any of
// MAX_PATH characters or more unless it is written as a full path after
// "\\?\" ("\\?\UNC\" for a share), which they then take as it stands.
std::wstring system_name(const std::string& name)
{
    const int length =
        MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
    if (wide.size() < MAX_PATH || wide.rfind(L"\\\\?\\", 0) == 0) {
        return wide;
    }
    const DWORD full_length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (full_length == 0) {
        return wide;
    }
    std::wstring full(full_length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), full_length, full.data(), nullptr);
    full.resize(written);
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

// Whether another program holds the existing file `name` open so that it
// may not be deleted or renamed: a refusal of the replace for that reason
// and one for the want of a permission both reach the caller as "access
// denied" (Wine gives it for either).
bool held_open(const std::wstring& name)
{
    const HANDLE handle = CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Creates the new file `name` exclusively for writing, with `access` beside
// GENERIC_WRITE; INVALID_HANDLE_VALUE with errno when it cannot.
HANDLE create_new(const std::string& name, DWORD access)
{
    // Shared for deletion, so that the console handler may remove the file
    // while the writer still has it open.
    const HANDLE handle = CreateFileW(system_name(name).c_str(), GENERIC_WRITE | access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = error_number_of(GetLastError());
    }
    return handle;
}

// Returns a descriptor of the run-time library for writing through the open
// handle `handle`; -1 with errno, the handle then closed, when it cannot.
int descriptor_of(HANDLE handle)
{
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return descriptor;
}

// Marks the file open as `handle`, which has DELETE access, to be removed
// when its last handle is closed, however the process ends, or clears the
// mark when `removed` is false; false when the system refuses.
bool mark_for_removal(HANDLE handle, bool removed)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = removed ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Whether the name `name` leads to the very file open as `handle`.
bool names_file(const std::string& name, HANDLE handle)
{
    const HANDLE named = CreateFileW(system_name(name).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION found{};
    BY_HANDLE_FILE_INFORMATION ours{};
    const bool same = GetFileInformationByHandle(named, &found) != 0 &&
                      GetFileInformationByHandle(handle, &ours) != 0 &&
                      found.dwVolumeSerialNumber == ours.dwVolumeSerialNumber &&
                      found.nFileIndexHigh == ours.nFileIndexHigh &&
                      found.nFileIndexLow == ours.nFileIndexLow;
    CloseHandle(named);
    return same;
}

// Creates a new file beside `target` (name_beside) marked for removal, which
// nothing can leave behind until name_marked clears the mark, as nothing can
// leave a file without a name behind; ENOTSUP where the file system keeps
// no such mark.
OpenedFile create_marked_beside(const std::string& target)
{
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const std::string name = name_beside(target, attempt);
        errno = 0;
        hold_end_while_marking();
        const HANDLE handle = create_new(name, DELETE);
        const bool marked = handle != INVALID_HANDLE_VALUE && mark_for_removal(handle, true);
        allow_end_after_marking();
        if (handle == INVALID_HANDLE_VALUE) {
            if (errno == EEXIST) {
                continue;
            }
            return {BinaryFile(), errno_or(EIO)};
        }
        if (!marked) {
            CloseHandle(handle);
            static_cast<void>(DeleteFileW(system_name(name).c_str()));
            return {BinaryFile(), ENOTSUP};
        }
        // Closing the handle, as a failure here does, removes the file.
        const int descriptor = descriptor_of(handle);
        if (descriptor < 0) {
            return {BinaryFile(), errno_or(EMFILE)};
        }
        return stream_of(descriptor);
    }
    return {BinaryFile(), EEXIST};
}

// Clears the mark of the file that create_marked_beside made for `target`,
// open in `stream`, and sets `name` to its name; 0, or the cause, the file
// then marked still.
int name_marked(std::FILE* stream, const std::string& target, std::string& name)
{
    name.clear();
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (!mark_for_removal(handle, false)) {
        return error_number_of(GetLastError());
    }
    // The file kept the name it was made with: the first of the names
    // beside the target that leads to it.
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const std::string candidate = name_beside(target, attempt);
        if (names_file(candidate, handle)) {
            name = candidate;
            return 0;
        }
    }
    static_cast<void>(mark_for_removal(handle, true));
    return ENOENT;
}
#endif

// Opens a new file exclusively for writing, private to its owner; -1 with
// errno when it cannot.
int open_new(const std::string& name)
{
#ifdef _WIN32
    const HANDLE handle = create_new(name, 0);
    return handle == INVALID_HANDLE_VALUE ? -1 : descriptor_of(handle);
#else
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t{private_mode});
#endif
}

#ifndef _WIN32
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
#endif

} // namespace

std::string name_beside(const std::string& target, int attempt)
{
    const std::string directory = directory_part(target);
    std::string own = target.substr(directory.size());
    const std::string tail = suffix(attempt);
    const std::size_t most = most_name_bytes(directory);
    if (own.size() + tail.size() > most) {
        std::size_t keep = most > tail.size() ? std::min(own.size(), most - tail.size()) : 0;
        // Never inside a UTF-8 sequence, which a file system that checks
        // its names would refuse.
        constexpr unsigned char continuation_mask = 0xC0;
        constexpr unsigned char continuation = 0x80;
        while (keep > 0 &&
               (static_cast<unsigned char>(own[keep]) & continuation_mask) == continuation) {
            --keep;
        }
        own.resize(keep);
    }
    return directory + own + tail;
}

OpenedFile create_beside(const std::string& target, std::string& name)
{
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        name = name_beside(target, attempt);
        errno = 0;
        const int descriptor = open_new(name);
        if (descriptor < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {BinaryFile(), errno_or(EIO)};
        }
        OpenedFile opened = stream_of(descriptor);
        if (!opened.file.is_open()) {
            static_cast<void>(remove_file(name));
        }
        return opened;
    }
    return {BinaryFile(), EEXIST};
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
#elif defined(_WIN32)
    return create_marked_beside(target);
#else
    return {BinaryFile(), ENOTSUP};
#endif
}

int name_unnamed([[maybe_unused]] std::FILE* stream, [[maybe_unused]] const std::string& target,
                 std::string& name)
{
#ifdef _WIN32
    return name_marked(stream, target, name);
#else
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
#endif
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
    // Without the set-id bits, which belong to programs.
    constexpr mode_t permission_bits = 01777;
    errno = 0;
    if (::fchmod(descriptor, status.st_mode & permission_bits) != 0) {
        return errno_or(EIO);
    }
    return 0;
#endif
}

unsigned plain_create_mode()
{
    constexpr unsigned plain = 0666;
#ifdef _WIN32
    return plain;
#else
    const mode_t mask = ::umask(0);
    static_cast<void>(::umask(mask));
    return plain & ~static_cast<unsigned>(mask);
#endif
}

int set_mode([[maybe_unused]] std::FILE* stream, [[maybe_unused]] unsigned mode)
{
#ifdef _WIN32
    return 0;
#else
    errno = 0;
    return ::fchmod(::fileno(stream), static_cast<mode_t>(mode)) == 0 ? 0 : errno_or(EIO);
#endif
}

int keep_extended_attributes([[maybe_unused]] std::FILE* stream,
                             [[maybe_unused]] const std::string& model)
{
#ifdef _WIN32
    return 0;
#else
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
#endif
}

bool attributes_refused(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP;
}

int write_access_error(const std::string& path)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(system_name(path).c_str());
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
    const std::wstring target_name = system_name(target);
    if (MoveFileExW(system_name(replacement).c_str(), target_name.c_str(),
                    MOVEFILE_REPLACE_EXISTING) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED && held_open(target_name)) {
            return EBUSY;
        }
        return error_number_of(error);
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

bool busy_means_held_open()
{
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

bool refusal_leaves_copying_over(int error)
{
#ifdef _WIN32
    // EBUSY: another program holds the file open, and writing into it would
    // go behind that program's back.
    return error == EACCES || error == EPERM || error == EXDEV;
#else
    return error == EACCES || error == EPERM || error == EBUSY || error == EXDEV;
#endif
}

OpenedFile open_to_write_over(const std::string& path)
{
    errno = 0;
#ifdef _WIN32
    const int descriptor = _open(path.c_str(), _O_WRONLY | _O_BINARY);
#else
    // Without O_CREAT, which a sticky directory refuses for another user's
    // file where fs.protected_regular is set.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
#endif
    if (descriptor < 0) {
        return {BinaryFile(), errno_or(EIO)};
    }
    return stream_of(descriptor);
}

int reserve_room(std::FILE* stream, std::uint64_t size)
{
    const int descriptor = fileno_of(stream);
#ifdef _WIN32
    const __int64 before = _filelengthi64(descriptor);
    if (before < 0) {
        return errno_or(EIO);
    }
    if (static_cast<std::uint64_t>(before) >= size) {
        return 0;
    }
    // Growing the file allocates its room on NTFS and FAT.
    if (const errno_t error = _chsize_s(descriptor, static_cast<__int64>(size)); error != 0) {
        static_cast<void>(_chsize_s(descriptor, before));
        return error;
    }
    return 0;
#else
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
#endif
}

int copy_file_over(const std::string& source, std::FILE* target)
{
    OpenedFile from = open_binary(source.c_str(), "r");
    if (!from.file.is_open()) {
        return from.error;
    }
    if (const int error = seek_to(target, 0); error != 0) {
        return error;
    }
    std::vector<char> buffer(copy_buffer_size);
    std::uint64_t copied = 0;
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from.file.get());
        if (got == 0) {
            if (std::ferror(from.file.get()) != 0) {
                return errno_or(EIO);
            }
            break;
        }
        if (const int error = write_bytes(target, buffer.data(), got); error != 0) {
            return error;
        }
        copied += got;
    }
    return cut_off_at(target, copied);
}

std::string temporary_directory()
{
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error || directory.empty()) {
        return {};
    }
    std::string name = directory.string();
    if (directory_part(name) != name) {
        name += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return name;
}

OpenedFile open_descriptor(int descriptor)
{
    errno = 0;
#ifdef _WIN32
    const int copy = _dup(descriptor);
#else
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
#endif
    if (copy < 0) {
        return {BinaryFile(), errno_or(EBADF)};
    }
    return stream_of(copy);
}

int remove_file(const std::string& path)
{
#ifdef _WIN32
    if (DeleteFileW(system_name(path).c_str()) == 0) {
        return error_number_of(GetLastError());
    }
    return 0;
#else
    errno = 0;
    return ::unlink(path.c_str()) == 0 ? 0 : errno_or(EIO);
#endif
}
