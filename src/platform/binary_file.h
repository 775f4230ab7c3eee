// Owned C stream in binary mode, with 64-bit seeks on every platform.
#pragma once

#include <cstdint>
#include <cstdio>

// A stream that closes itself when it goes out of scope; `close` reports the
// result when the caller needs it.
class BinaryFile {
  public:
    BinaryFile() = default;
    explicit BinaryFile(std::FILE* stream) : stream_(stream) {}
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    BinaryFile(BinaryFile&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
    BinaryFile& operator=(BinaryFile&& other) noexcept;
    ~BinaryFile();

    [[nodiscard]] std::FILE* get() const { return stream_; }
    [[nodiscard]] bool is_open() const { return stream_ != nullptr; }

    // Closes the stream; false when the close reports a failure. A stream
    // that is not open closes successfully.
    bool close();

  private:
    std::FILE* stream_ = nullptr;
};

// Opens `path` with the binary form of `mode` ("r", "w" or "r+"), without
// buffering of its own: the reader and the writer buffer in large blocks.
BinaryFile open_binary(const char* path, const char* mode);

// Moves the stream to `offset` bytes from the start of the file.
bool seek_to(std::FILE* stream, std::uint64_t offset);

// Switches a standard stream to binary mode, so that the program's own
// CR LF line ends reach it unchanged.
void set_binary_mode(std::FILE* stream);
