#include "platform/binary_file.h"

#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept
{
    if (this != &other) {
        close();
        stream_ = other.stream_;
        other.stream_ = nullptr;
    }
    return *this;
}

BinaryFile::~BinaryFile()
{
    close();
}

bool BinaryFile::close()
{
    if (stream_ == nullptr) {
        return true;
    }
    const int result = std::fclose(stream_);
    stream_ = nullptr;
    return result == 0;
}

BinaryFile open_binary(const char* path, const char* mode)
{
    const std::string binary_mode = std::string(mode) + "b";
    std::FILE* stream = std::fopen(path, binary_mode.c_str());
    if (stream != nullptr) {
        // A stream left buffered reads and writes the same bytes.
        static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
    }
    return BinaryFile(stream);
}

bool seek_to(std::FILE* stream, std::uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

void set_binary_mode([[maybe_unused]] std::FILE* stream)
{
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#endif
}
