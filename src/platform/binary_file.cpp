#include "platform/binary_file.h"

#include "platform/binary_file_internal.h"
#include "platform/error_number.h"
#include "platform/held_open.h"

#include <cerrno>
#include <string>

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
    std::FILE* stream = open_stream(path, binary_mode.c_str());
    if (stream == nullptr) {
        return {BinaryFile(), held_open_or(errno_or(EIO))};
    }
    // A stream left buffered reads and writes the same bytes.
    static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
    return {BinaryFile(stream), 0};
}
