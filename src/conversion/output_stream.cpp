#include "conversion/output_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Every write from the block but the last is whole pages from a page
// boundary in memory, so that the file is written page by page.
constexpr std::size_t page_size = 4096;
static_assert(output_block_size % page_size == 0);

void write_through(OutputStream& out, std::string_view bytes)
{
    if (out.write_error) {
        return;
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.file.get()) != bytes.size()) {
        out.write_error = true;
        out.write_errno = errno != 0 ? errno : EIO;
    }
}

char* block_begin(OutputStream& out)
{
    return out.block.data() + out.block_start;
}

} // namespace

OutputStream make_output_stream(BinaryFile file)
{
    OutputStream out;
    out.file = std::move(file);
    out.block.resize(output_block_size + page_size);
    const auto address = reinterpret_cast<std::uintptr_t>(out.block.data());
    out.block_start = (page_size - address % page_size) % page_size;
    return out;
}

char* reserve_output(OutputStream& out, std::size_t count)
{
    if (output_block_size - out.used < count) {
        // The whole pages go out and the rest moves to the front; when that
        // leaves too little room, all of it goes.
        const std::size_t whole = out.used - out.used % page_size;
        char* const begin = block_begin(out);
        write_through(out, {begin, whole});
        std::memmove(begin, begin + whole, out.used - whole);
        out.used -= whole;
        if (output_block_size - out.used < count) {
            flush_output(out);
        }
    }
    return block_begin(out) + out.used;
}

void commit_output(OutputStream& out, const char* end)
{
    out.used = static_cast<std::size_t>(end - block_begin(out));
}

void put_bytes(OutputStream& out, std::string_view bytes)
{
    if (bytes.size() > output_block_size) {
        flush_output(out);
        write_through(out, bytes);
        return;
    }
    char* const to = reserve_output(out, bytes.size());
    std::memcpy(to, bytes.data(), bytes.size());
    commit_output(out, to + bytes.size());
}

bool flush_output(OutputStream& out)
{
    if (out.used > 0) {
        write_through(out, {block_begin(out), out.used});
        out.used = 0;
    }
    return !out.write_error;
}
