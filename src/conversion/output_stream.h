// The output stream: the document's file written through one block of
// memory that begins at a page boundary, in whole pages, so that the system
// copies it fastest. The first failed write is kept; later writes are
// dropped.
#pragma once

#include "platform/binary_file.h"

#include <cstddef>
#include <string_view>
#include <vector>

// The most bytes the block holds; reserve_output takes at most this many.
inline constexpr std::size_t output_block_size = std::size_t{1} << 20;

struct OutputStream {
    BinaryFile file;
    // The block is `output_block_size` bytes of `block` from `block_start`,
    // of which `used` hold output not yet written.
    std::vector<char> block;
    std::size_t block_start = 0;
    std::size_t used = 0;
    // Set once a write has failed; later writes are dropped.
    bool write_error = false;
    // The error number of that failed write.
    int write_errno = 0;
};

// Wraps an opened output file for writing.
OutputStream make_output_stream(BinaryFile file);

// Returns room in the block for `count` bytes, at most output_block_size,
// writing out what the block holds to make it; the bytes written there
// count as output once commit_output is given their end.
char* reserve_output(OutputStream& out, std::size_t count);

// Counts the bytes from the room that reserve_output returned up to `end`
// as output.
void commit_output(OutputStream& out, const char* end);

// Writes the bytes of `bytes` as they are.
void put_bytes(OutputStream& out, std::string_view bytes);

// Writes what the block holds to the file; false once any write has failed.
bool flush_output(OutputStream& out);
