/*
 * Writes, seeks and opens through the C library's streams; the first two return 0 or an error
 * number.
 */
#include "platform/binary_file.h"

#include "platform/binary_file_internal.h"
#include "platform/error_number.h"

#include <cerrno>
#include <sys/types.h>

int write_bytes(std::FILE* stream, const char* bytes, std::size_t count)
{
    // Cleared first, since a short fwrite may leave errno alone and errno_or would then return a
    // stale number.
    errno = 0;
    if (std::fwrite(bytes, 1, count, stream) != count) {
        return errno_or(EIO);
    }
    return 0;
}

int seek_to(std::FILE* stream, std::uint64_t offset)
{
    errno = 0;
    static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");
    const int result = fseeko(stream, static_cast<off_t>(offset), SEEK_SET);
    return result == 0 ? 0 : errno_or(EIO);
}

void set_binary_mode([[maybe_unused]] std::FILE* stream) {}

std::FILE* open_stream(const char* path, const char* mode)
{
    return std::fopen(path, mode);
}
