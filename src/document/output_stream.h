// The output stream: the document's file written through blocks of memory
// that begin at page boundaries, in whole pages, so that the system copies
// them fastest. A writer thread writes each filled block while the run fills
// the next (document/block_writer.h). The first failed write is kept;
// later writes are dropped.
#pragma once

#include "document/block_writer.h"
#include "platform/binary_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// The block size the run writes its document in.
inline constexpr std::size_t output_block_size = default_write_block_size;

struct OutputStream {
    // Owns the file and writes the filled blocks to it; none for a stream
    // that keeps its output in memory.
    std::unique_ptr<BlockWriter> writer;
    // The one block of a stream without a writer, which grows to hold all
    // of its output.
    std::vector<char> memory;
    // The block being filled: `block_size` bytes at `block`, of which `used`
    // hold output not yet handed to the writer.
    char* block = nullptr;
    std::size_t block_size = 0;
    std::size_t used = 0;
    // The bytes handed to the writer so far, before those of the block.
    std::uint64_t handed = 0;
    // The error number of the first failed write, 0 while none has failed;
    // later writes are dropped.
    int write_errno = 0;
};

// Wraps an opened output file for writing, through blocks of `block_size`
// bytes, rounded up to whole pages, written in `mode`.
OutputStream make_output_stream(BinaryFile file, WriteMode mode, std::size_t block_size);

// A stream that keeps what is written to it in memory, in one block of at
// first `capacity` bytes that grows when it must; never fails. Its output
// is the first `used` bytes at `block`, until forget_output.
OutputStream make_memory_stream(std::size_t capacity);

// Drops what a stream without a writer holds, keeping its block.
void forget_output(OutputStream& out);

// Returns room in the block for `count` bytes, at most `out.block_size`,
// handing what the block holds to the writer to make it; the bytes written
// there count as output once commit_output is given their end.
char* reserve_output(OutputStream& out, std::size_t count);

// Counts the bytes from the room that reserve_output returned up to `end`
// as output.
void commit_output(OutputStream& out, const char* end);

// Writes the bytes of `bytes` as they are.
void put_bytes(OutputStream& out, std::string_view bytes);

// Returns how many bytes have counted as output so far, those handed to the
// writer and those the block holds.
std::uint64_t output_size(const OutputStream& out);

// Writes what the block holds, ends the writer thread and hands back the
// file, which no other thread touches any more, with the error number of
// the first failed write (0 when every write succeeded). The stream writes
// nothing afterwards.
[[nodiscard]] WrittenFile finish_output(OutputStream& out);
