#include "document/output_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Every block handed over but the last holds whole pages from a page
// boundary in memory, so that the file is written page by page; the writer
// rounds other sizes up to whole pages.
static_assert(output_block_size % write_page_size == 0);

// Hands the first `count` bytes of the block to the writer and takes the
// next block; after a failed write the stream drops its output.
void hand_over(OutputStream& out, std::size_t count)
{
    out.write_errno = out.writer->hand_over(count);
    out.block = out.writer->block();
    out.handed += count;
}

// Makes room for `count` bytes in a stream without a writer: its block
// grows to hold them after what it holds.
void grow_memory(OutputStream& out, std::size_t count)
{
    const std::size_t front = out.front;
    const bool lent = out.memory.empty() || out.block != out.memory.data() + front;
    // Memory kept from an earlier block is used again; in its own memory
    // the output grows to twice its room.
    out.memory.resize(
        lent ? std::max({out.memory.size(), front + 2 * out.block_size, front + out.used + count})
             : std::max(2 * out.memory.size(), front + out.used + count));
    if (lent) {
        std::memcpy(out.memory.data() + front, out.block, out.used);
    }
    out.block = out.memory.data() + front;
    out.block_size = out.memory.size() - front;
}

// Makes room for `count` bytes: the whole pages go to the writer and the rest
// moves to the front of the next block; when that leaves too little room,
// all of it goes.
[[gnu::noinline]] void make_room(OutputStream& out, std::size_t count)
{
    if (!out.writer) {
        grow_memory(out, count);
        return;
    }
    const std::size_t whole = out.used - out.used % write_page_size;
    if (whole > 0) {
        // The block handed over stays readable until the next hand-over.
        const char* const previous = out.block;
        hand_over(out, whole);
        std::memmove(out.block, previous + whole, out.used - whole);
        out.used -= whole;
    }
    if (out.block_size - out.used < count) {
        hand_over(out, out.used);
        out.used = 0;
    }
}

} // namespace

OutputStream make_output_stream(BinaryFile file, WriteMode mode, std::size_t block_size,
                                std::size_t block_count)
{
    OutputStream out;
    out.writer = std::make_unique<BlockWriter>(std::move(file), mode, block_size, block_count);
    out.block = out.writer->block();
    out.block_size = out.writer->block_size();
    return out;
}

void lend_block(OutputStream& out, char* block, std::size_t size, std::size_t front)
{
    out.front = front;
    out.block = block + front;
    out.block_size = size - front;
    out.used = 0;
    out.handed = 0;
}

char* block_ahead(OutputStream& out, std::size_t ahead)
{
    return out.writer->block_ahead(ahead);
}

std::size_t most_blocks_ahead(const OutputStream& out)
{
    return out.writer ? out.writer->most_ahead() : 0;
}

std::uint64_t blocks_handed(const OutputStream& out)
{
    return out.writer->handed_count();
}

void wait_written(const OutputStream& out, std::uint64_t count)
{
    out.writer->wait_written(count);
}

void hand_over_filled(OutputStream& out, const char* bytes, std::size_t count)
{
    out.write_errno = out.writer->hand_over_bytes(bytes, count);
    out.block = out.writer->block();
    out.handed += count;
    out.used = 0;
}

char* reserve_output(OutputStream& out, std::size_t count)
{
    if (out.block_size - out.used < count) {
        make_room(out, count);
    }
    return out.block + out.used;
}

void commit_output(OutputStream& out, const char* end)
{
    out.used = static_cast<std::size_t>(end - out.block);
}

void put_bytes(OutputStream& out, std::string_view bytes)
{
    // Bytes larger than the block fill whole blocks first.
    while (bytes.size() > out.block_size && out.writer) {
        const std::size_t piece = out.block_size - out.used;
        std::memcpy(out.block + out.used, bytes.data(), piece);
        bytes.remove_prefix(piece);
        hand_over(out, out.block_size);
        out.used = 0;
    }
    char* const to = reserve_output(out, bytes.size());
    std::memcpy(to, bytes.data(), bytes.size());
    commit_output(out, to + bytes.size());
}

std::uint64_t output_size(const OutputStream& out)
{
    return out.handed + out.used;
}

WrittenFile finish_output(OutputStream& out)
{
    if (out.used > 0) {
        hand_over(out, out.used);
        out.used = 0;
    }
    WrittenFile written = out.writer->finish();
    out.write_errno = written.error;
    return written;
}
