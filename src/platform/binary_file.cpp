#include "platform/binary_file.h"

#include "platform/error_number.h"
#include "platform/held_open.h"

#include <algorithm>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// The most bytes one WriteFile is given, which counts them in a DWORD.
constexpr std::size_t most_bytes_per_write = std::size_t{1} << 30U;

// The error number of a failed WriteFile, as the C runtime would give it
// except for a full disk, which the runtime leaves to its caller to guess.
int write_error_number(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    // A handle opened without write access is refused with the first.
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    default:
        return EIO;
    }
}
#endif

} // namespace

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept
{
    if (this != &other) {
        static_cast<void>(close());
        stream_ = other.stream_;
        other.stream_ = nullptr;
    }
    return *this;
}

BinaryFile::~BinaryFile()
{
    // A close that matters is asked for and checked by the file's owner.
    static_cast<void>(close());
}

int BinaryFile::close()
{
    if (stream_ == nullptr) {
        return 0;
    }
    errno = 0;
    const int result = std::fclose(stream_);
    stream_ = nullptr;
    return result == 0 ? 0 : errno_or(EIO);
}

OpenedFile open_binary(const char* path, const char* mode)
{
    const std::string binary_mode = std::string(mode) + "b";
    errno = 0;
    std::FILE* stream = std::fopen(path, binary_mode.c_str());
    if (stream == nullptr) {
        return {BinaryFile(), held_open_or(errno_or(EIO))};
    }
    // A stream left buffered reads and writes the same bytes.
    static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
    return {BinaryFile(stream), 0};
}

int write_bytes(std::FILE* stream, const char* bytes, std::size_t count)
{
#ifdef _WIN32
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
#else
    errno = 0;
    if (std::fwrite(bytes, 1, count, stream) != count) {
        return errno_or(EIO);
    }
    return 0;
#endif
}

int seek_to(std::FILE* stream, std::uint64_t offset)
{
    errno = 0;
#ifdef _WIN32
    const int result = _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET);
#else
    static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");
    const int result = fseeko(stream, static_cast<off_t>(offset), SEEK_SET);
#endif
    return result == 0 ? 0 : errno_or(EIO);
}

void set_binary_mode([[maybe_unused]] std::FILE* stream)
{
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#endif
}
