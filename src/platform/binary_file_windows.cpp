#include "platform/binary_file.h"

#include "platform/binary_file_internal.h"
#include "platform/error_number.h"
#include "platform/error_number_windows.h"
#include "platform/system_name_windows.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace {

// The most bytes one WriteFile is given, which counts them in a DWORD.
constexpr std::size_t most_bytes_per_write = std::size_t{1} << 30U;

// The error number of a failed WriteFile: error_number_of's, which gives a
// full disk as ENOSPC where the run-time library leaves it to its caller to
// guess, but EBADF for a handle that was not opened for writing.
int write_error_number(DWORD error)
{
    // A handle opened without write access is refused with "access denied",
    // which for a write is a handle not open for writing.
    if (error == ERROR_ACCESS_DENIED) {
        return EBADF;
    }
    return error_number_of(error);
}

} // namespace

int write_bytes(std::FILE* stream, const char* bytes, std::size_t count)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle == INVALID_HANDLE_VALUE) {
        return EBADF;
    }
    while (count > 0) {
        const auto piece = static_cast<DWORD>(std::min(count, most_bytes_per_write));
        DWORD written = 0;
        if (WriteFile(handle, bytes, piece, &written, nullptr) == 0) {
            return write_error_number(GetLastError());
        }
        // Nothing written and no error: the disk is full, as the C runtime
        // also takes it.
        if (written == 0) {
            return ENOSPC;
        }
        bytes += written;
        count -= written;
    }
    return 0;
}

int seek_to(std::FILE* stream, std::uint64_t offset)
{
    errno = 0;
    const int result = _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET);
    return result == 0 ? 0 : errno_or(EIO);
}

void set_binary_mode(std::FILE* stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

std::FILE* open_stream(const char* path, const char* mode)
{
    const std::string modes(mode);
    return _wfopen(wide_name(path).c_str(), std::wstring(modes.begin(), modes.end()).c_str());
}
