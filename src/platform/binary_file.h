// Owned C stream in binary mode, with 64-bit seeks on every platform.
#pragma once

#include <cstddef>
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

    // Closes the stream; 0, or the error number when the close reports a
    // failure. A stream that is not open closes successfully.
    [[nodiscard]] int close();

  private:
    std::FILE* stream_ = nullptr;
};

// An opened file, or a closed one and the cause of the failure.
struct OpenedFile {
    BinaryFile file;
    // 0 when the file is open, else the error number of the failed open.
    int error = 0;
};

// Opens `path` with the binary form of `mode` ("r", "w" or "r+"), without
// buffering of its own: the reader and the writer buffer in large blocks.
// A file that another program holds open fails with EBUSY.
[[nodiscard]] OpenedFile open_binary(const char* path, const char* mode);

// Writes the `count` bytes at `bytes` to the file open in `stream`, a
// stream in binary mode that buffers nothing of its own (as open_binary
// makes them), at the file's position; returns 0, or the error number of the
// write that failed, after which part of the bytes may have been written.
// On Windows the bytes go straight to the file's handle, so that a full disk
// is ENOSPC: the C runtime reports a write that the disk cut short as
// EINVAL.
[[nodiscard]] int write_bytes(std::FILE* stream, const char* bytes, std::size_t count);

// Moves the stream to `offset` bytes from the start of the file; 0, or the
// error number when the move fails.
[[nodiscard]] int seek_to(std::FILE* stream, std::uint64_t offset);

// Switches a standard stream to binary mode, so that the program's own
// CR LF line ends reach it unchanged.
void set_binary_mode(std::FILE* stream);
