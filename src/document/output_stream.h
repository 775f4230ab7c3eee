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
    // that writes into a block lent to it (lend_block).
    std::unique_ptr<BlockWriter> writer;
    // Where a stream without a writer moves its output when the block lent
    // to it is full; it grows to hold all of the output.
    std::vector<char> memory;
    // In a stream without a writer, the bytes kept free before `block`, in
    // the block lent to it and in its memory alike, where what precedes its
    // output may be put.
    std::size_t front = 0;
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

// Wraps an opened output file for writing, through `block_count` blocks
// (at least writer_wake_blocks when a writer thread writes them) of
// `block_size` bytes, rounded up to whole pages, written in `mode`.
OutputStream make_output_stream(BinaryFile file, WriteMode mode, std::size_t block_size,
                                std::size_t block_count = default_write_block_count);

// Makes the `size` bytes at `block` the block of the stream without a
// writer `out`, its first `front` bytes kept free: the stream writes after
// them until it needs more room than the block has, and its output then
// moves into its own memory, which grows and keeps as many bytes free
// before it. Its output is the first `used` bytes at `out.block` either
// way, with `out.front` free bytes before them.
void lend_block(OutputStream& out, char* block, std::size_t size, std::size_t front);

// The block of the stream that `ahead` hand-overs from now will make its
// block, once no write reads it, waiting until then, so that another
// stream may fill it meanwhile (lend_block): at most most_blocks_ahead
// ahead. block_ahead(out, 0) is `out.block`.
char* block_ahead(OutputStream& out, std::size_t ahead);

// How far ahead block_ahead may reach: 0 when the blocks are written in the
// caller, which has only the one block.
std::size_t most_blocks_ahead(const OutputStream& out);

// How many blocks the stream has handed over to be written.
std::uint64_t blocks_handed(const OutputStream& out);

// Waits until the first `count` blocks handed over have been written.
void wait_written(const OutputStream& out, std::uint64_t count);

// Hands over as the stream's block the `count` bytes at `bytes`, which
// another stream wrote: in the block itself, whose `used` bytes they take
// in, or elsewhere, where they must stay until the block has come round
// again. The next block becomes the stream's, empty.
void hand_over_filled(OutputStream& out, const char* bytes, std::size_t count);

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
