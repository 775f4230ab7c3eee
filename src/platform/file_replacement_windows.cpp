#include "platform/file_replacement.h"

#include "platform/error_number.h"
#include "platform/error_number_windows.h"
#include "platform/file_replacement_internal.h"
#include "platform/process_signals.h"
#include "platform/system_name_windows.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// The descriptor of `stream`.
int fileno_of(std::FILE* stream)
{
    return _fileno(stream);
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
    return error_number_of(GetLastError()) == EBUSY;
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

} // namespace

int process_id()
{
    return _getpid();
}

std::size_t most_name_bytes([[maybe_unused]] const std::string& directory)
{
    return usual_name_bytes;
}

OpenedFile stream_of(int descriptor)
{
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        const int error = errno_or(EIO);
        _close(descriptor);
        return {BinaryFile(), error};
    }
    // The writer buffers in large blocks of its own.
    static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
    return {BinaryFile(stream), 0};
}

int cut_off_at(std::FILE* stream, std::uint64_t size)
{
    errno = 0;
    return _chsize_s(fileno_of(stream), static_cast<__int64>(size));
}

int open_new(const std::string& name)
{
    const HANDLE handle = create_new(name, 0);
    return handle == INVALID_HANDLE_VALUE ? -1 : descriptor_of(handle);
}

OpenedFile create_unnamed_beside(const std::string& target, [[maybe_unused]] unsigned mode)
{
    return create_marked_beside(target);
}

int name_unnamed(std::FILE* stream, const std::string& target, std::string& name)
{
    return name_marked(stream, target, name);
}

int keep_permissions([[maybe_unused]] std::FILE* stream, [[maybe_unused]] const std::string& model)
{
    return 0;
}

unsigned plain_create_mode()
{
    constexpr unsigned plain = 0666;
    return plain;
}

int set_mode([[maybe_unused]] std::FILE* stream, [[maybe_unused]] unsigned mode)
{
    return 0;
}

int keep_extended_attributes([[maybe_unused]] std::FILE* stream,
                             [[maybe_unused]] const std::string& model)
{
    return 0;
}

int write_access_error(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(system_name(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return EACCES;
    }
    return 0;
}

int replace_file(const std::string& replacement, const std::string& target)
{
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
}

bool busy_means_held_open()
{
    return true;
}

bool refusal_leaves_copying_over(int error)
{
    // EBUSY: another program holds the file open, and writing into it would
    // go behind that program's back.
    return error == EACCES || error == EPERM || error == EXDEV;
}

OpenedFile open_to_write_over(const std::string& path)
{
    errno = 0;
    const int descriptor = _wopen(system_name(path).c_str(), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        return {BinaryFile(), errno_or(EIO)};
    }
    return stream_of(descriptor);
}

int reserve_room(std::FILE* stream, std::uint64_t size)
{
    const int descriptor = fileno_of(stream);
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
}

OpenedFile open_descriptor(int descriptor)
{
    errno = 0;
    const int copy = _dup(descriptor);
    if (copy < 0) {
        return {BinaryFile(), errno_or(EBADF)};
    }
    return stream_of(copy);
}

int remove_file(const std::string& path)
{
    if (DeleteFileW(system_name(path).c_str()) == 0) {
        return error_number_of(GetLastError());
    }
    return 0;
}
