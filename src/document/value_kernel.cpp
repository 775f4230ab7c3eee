#include "document/value_kernel.h"

#include "document/value_chunks.h"
#include "document/value_cleaning.h"
#include "text/byte_text.h"
#include "text/value_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace {

// Bits 0 to count - 1.
[[gnu::always_inline]] inline std::uint32_t first_bits(std::size_t count)
{
    return count >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << count) - 1;
}

// The number of bits up to the highest set bit of `bits`.
[[gnu::always_inline]] inline std::size_t bits_up_to_last(std::uint32_t bits)
{
    return static_cast<std::size_t>(std::bit_width(bits));
}

// Copies `count` bytes in whole chunks, at least one; returns the end of
// the `count` bytes.
template <class Chunk>
[[gnu::always_inline]] inline char* copy_chunks(char* to, const char* from, std::size_t count)
{
    // Most pieces fit one chunk: the first is copied without a test.
    Chunk(from).store(to);
    for (std::size_t at = Chunk::size; at < count; at += Chunk::size)
        [[unlikely]]
        {
            Chunk(from + at).store(to + at);
        }
    return to + count;
}

// Writes `value` with its byte at `ampersand` spelled out, each line feed
// as CR LF when `line_feed` is set.
template <class Chunk>
[[gnu::always_inline]] inline char* write_spelled(char* to, std::string_view value,
                                                  std::size_t ampersand, bool line_feed)
{
    if (ampersand == value.size()) {
        return line_feed ? copy_with_line_ends(to, value)
                         : copy_chunks<Chunk>(to, value.data(), value.size());
    }
    const std::string_view head = value.substr(0, ampersand);
    const std::string_view tail = value.substr(ampersand + 1);
    if (line_feed) {
        to = copy_with_line_ends(to, head);
        std::memcpy(to, spelled_ampersand.data(), spelled_ampersand.size());
        return copy_with_line_ends(to + spelled_ampersand.size(), tail);
    }
    to = copy_chunks<Chunk>(to, head.data(), head.size());
    std::memcpy(to, spelled_ampersand.data(), spelled_ampersand.size());
    return copy_chunks<Chunk>(to + spelled_ampersand.size(), tail.data(), tail.size());
}

// Where the text of a marked value ends and what it holds: found in one
// pass over its chunks.
struct MarkedScan {
    // The end of the text when it is trimmed: after its last byte that is no
    // space, carriage return or line feed.
    std::size_t kept = 0;
    // The end of the text: its first NUL, or the field's end.
    std::size_t text = 0;
    // The first ampersand of the text, or the field's length.
    std::size_t ampersand = 0;
    // The first line feed of the text, or the field's length.
    std::size_t line_feed = 0;
};

// Scans the `length` bytes at `field` chunk by chunk, up to the first NUL.
template <class Chunk>
[[gnu::always_inline]] inline MarkedScan scan_marked(const char* field, std::size_t length)
{
    constexpr std::size_t size = Chunk::size;
    MarkedScan scan{0, length, length, length};
    for (std::size_t at = 0; at < length; at += size) {
        const Chunk chunk(field + at);
        std::uint32_t inside = first_bits(std::min(length - at, size));
        const std::uint32_t nul = chunk.equal('\0') & inside;
        if (nul != 0) {
            scan.text = at + static_cast<std::size_t>(std::countr_zero(nul));
            inside &= first_bits(scan.text - at);
        }
        const std::uint32_t ampersands = chunk.equal('&') & inside;
        if (ampersands != 0 && scan.ampersand == length) {
            scan.ampersand = at + static_cast<std::size_t>(std::countr_zero(ampersands));
        }
        const std::uint32_t line_feeds = chunk.equal('\n') & inside;
        if (line_feeds != 0 && scan.line_feed == length) {
            scan.line_feed = at + static_cast<std::size_t>(std::countr_zero(line_feeds));
        }
        const std::uint32_t stays =
            ~(chunk.equal(' ') | chunk.equal('\r') | chunk.equal('\n')) & inside;
        scan.kept = stays != 0 ? at + bits_up_to_last(stays) : scan.kept;
        if (nul != 0) {
            break;
        }
    }
    // A value of one byte is never trimmed.
    if (scan.text <= 1) {
        scan.kept = scan.text;
    }
    return scan;
}

// Writes the cleaned value of the `length` bytes at `field` when they hold
// a control byte or an ampersand: the value may be a fixed text, its text
// ends at its first NUL, it is trimmed, its first ampersand is spelled out
// and its line feeds are written as CR LF.
template <class Chunk>
[[gnu::always_inline]] inline char* write_marked_value(char* to, const char* field,
                                                       std::size_t length)
{
    // No fixed-text mark is a NUL, so a value that begins with one has a
    // text of at least that byte.
    const std::string_view fixed = fixed_text(field[0]);
    if (!fixed.empty()) {
        static_assert(fixed_text_readable >= Chunk::size);
        return copy_chunks<Chunk>(to, fixed.data(), fixed.size());
    }
    const MarkedScan scan = scan_marked<Chunk>(field, length);
    // An ampersand is never trimmed, so one in the text lies among the kept
    // bytes; so does any line feed that is written.
    return write_spelled<Chunk>(to, {field, scan.kept}, std::min(scan.ampersand, scan.kept),
                                scan.line_feed < scan.kept);
}

// The legacy rule: a value is marked by a control byte up to the last one
// that may change it, or by an ampersand.
struct LegacyMarks {
    template <class Chunk> [[gnu::always_inline]] static std::uint32_t of(const Chunk& chunk)
    {
        return chunk.control_or_ampersand();
    }
};

// The well-formed rule: a value is marked by any byte it cannot hold as it
// is.
struct WellFormedMarks {
    template <class Chunk> [[gnu::always_inline]] static std::uint32_t of(const Chunk& chunk)
    {
        return chunk.well_formed_marks();
    }
};

// Writes the value of the `length` bytes at `field`, longer than one chunk;
// `write_marked` takes a value that one of its bytes marks under `Marks`.
template <class Chunk, class Marks, auto write_marked>
[[gnu::always_inline]] inline char* write_long_value(char* to, const char* field,
                                                     std::size_t length, const WellFormedText* text)
{
    constexpr std::size_t size = Chunk::size;
    std::uint32_t marked = 0;
    std::size_t kept = 0;
    std::size_t at = 0;
    // Every chunk but the last lies wholly inside the field.
    for (; at + size < length; at += size) {
        const Chunk chunk(field + at);
        chunk.store(to + at);
        marked |= Marks::of(chunk);
        const std::uint32_t stays = ~chunk.equal(' ') & first_bits(size);
        kept = stays != 0 ? at + bits_up_to_last(stays) : kept;
    }
    const Chunk chunk(field + at);
    chunk.store(to + at);
    const std::uint32_t inside = first_bits(length - at);
    marked |= Marks::of(chunk) & inside;
    const std::uint32_t stays = ~chunk.equal(' ') & inside;
    kept = stays != 0 ? at + bits_up_to_last(stays) : kept;
    return marked != 0 ? write_marked(to, field, length, text) : to + kept;
}

// Writes the value and the piece of tags of each column from `column` up to
// `stop`. Most values fit one chunk and hold no byte that marks them: they
// are copied whole and end after their last byte that is no space, or
// after their one byte.
template <class Chunk, class Marks, auto write_marked>
[[gnu::always_inline]] inline char*
write_columns_in(char* to, const char* record, const FieldColumn* column, const FieldColumn* stop,
                 const WellFormedText* text)
{
    for (; column != stop; ++column) {
        const char* const field = record + column->first;
        const std::size_t length = column->length;
        if (length > Chunk::size) [[unlikely]] {
            to = write_long_value<Chunk, Marks, write_marked>(to, field, length, text);
        } else {
            const Chunk chunk(field);
            chunk.store(to);
            const std::uint32_t inside = column->inside;
            const std::uint32_t marked = Marks::of(chunk) & inside;
            const std::size_t kept =
                bits_up_to_last((~chunk.equal(' ') & inside) | column->keep_one);
            to = marked != 0 ? write_marked(to, field, length, text) : to + kept;
        }
        to = copy_chunks<Chunk>(to, column->glue, column->glue_length);
    }
    return to;
}

// A marked value of the well-formed rule, decoded character by character:
// the same for every chunk.
[[gnu::noinline]] char* write_marked_well_formed(char* to, const char* field, std::size_t length,
                                                 const WellFormedText* text)
{
    return write_well_formed_value(to, {field, length}, text->decoding, text->encoding);
}

// The kernel and its path for marked values built for each chunk. Every
// call in them is inlined, so that the chunks' functions are built into
// code for their instruction sets; the marked values' path stays out of the
// loop, which keeps the loop's registers for the common case.
[[gnu::flatten, gnu::noinline]] char* write_marked_portable(char* to, const char* field,
                                                            std::size_t length,
                                                            const WellFormedText* /*text*/)
{
    return write_marked_value<PortableChunk>(to, field, length);
}

[[gnu::flatten]] char* write_columns_portable(char* to, const char* record,
                                              const FieldColumn* column, const FieldColumn* stop)
{
    return write_columns_in<PortableChunk, LegacyMarks, write_marked_portable>(to, record, column,
                                                                               stop, nullptr);
}

[[gnu::flatten]] char* write_well_formed_portable(char* to, const char* record,
                                                  const FieldColumn* column,
                                                  const FieldColumn* stop,
                                                  const WellFormedText* text)
{
    return write_columns_in<PortableChunk, WellFormedMarks, write_marked_well_formed>(
        to, record, column, stop, text);
}

#if KORVANE_X86_CHUNKS

[[gnu::target(KORVANE_SSE2_TARGET), gnu::flatten, gnu::noinline]] char*
write_marked_sse2(char* to, const char* field, std::size_t length, const WellFormedText* /*text*/)
{
    return write_marked_value<Sse2Chunk>(to, field, length);
}

[[gnu::target(KORVANE_SSE2_TARGET), gnu::flatten]] char*
write_columns_sse2(char* to, const char* record, const FieldColumn* column, const FieldColumn* stop)
{
    return write_columns_in<Sse2Chunk, LegacyMarks, write_marked_sse2>(to, record, column, stop,
                                                                       nullptr);
}

[[gnu::target(KORVANE_SSE2_TARGET), gnu::flatten]] char*
write_well_formed_sse2(char* to, const char* record, const FieldColumn* column,
                       const FieldColumn* stop, const WellFormedText* text)
{
    return write_columns_in<Sse2Chunk, WellFormedMarks, write_marked_well_formed>(
        to, record, column, stop, text);
}

#endif

} // namespace

bool chunk_path_runs(ChunkPath path)
{
    switch (path) {
    case ChunkPath::portable:
        return true;
#if KORVANE_X86_CHUNKS
    case ChunkPath::sse2:
#ifdef __SSE2__
        // The whole build runs on processors that have it.
        return true;
#else
        // The compilers' tests give an int or a bool.
        return static_cast<bool>(__builtin_cpu_supports("sse2"));
#endif
#else
    case ChunkPath::sse2:
        return false;
#endif
    }
    return false;
}

std::span<const ChunkPath> all_chunk_paths()
{
    static constexpr std::array<ChunkPath, 2> paths = {ChunkPath::portable, ChunkPath::sse2};
    return paths;
}

ChunkPath fastest_chunk_path()
{
    return chunk_path_runs(ChunkPath::sse2) ? ChunkPath::sse2 : ChunkPath::portable;
}

FieldColumn make_column(std::size_t first, std::size_t length)
{
    FieldColumn column;
    column.first = static_cast<std::uint32_t>(first);
    column.length = static_cast<std::uint32_t>(length);
    column.inside = first_bits(length);
    column.keep_one = length == 1 ? 1 : 0;
    return column;
}

std::size_t well_formed_column_bound(const FieldColumn& column, DocumentEncoding encoding)
{
    return well_formed_value_bound(column.length, encoding) + column.glue_length + chunk_overrun;
}

std::size_t column_bound(const FieldColumn& column)
{
    return 2 * std::size_t{column.length} + spelled_ampersand.size() + column.glue_length +
           chunk_overrun;
}

char* write_columns(ChunkPath path, char* to, const char* record, const FieldColumn* column,
                    const FieldColumn* stop)
{
#if KORVANE_X86_CHUNKS
    if (path == ChunkPath::sse2) {
        return write_columns_sse2(to, record, column, stop);
    }
#endif
    static_cast<void>(path);
    return write_columns_portable(to, record, column, stop);
}

char* write_well_formed_columns(ChunkPath path, char* to, const char* record,
                                const FieldColumn* column, const FieldColumn* stop,
                                const WellFormedText& text)
{
#if KORVANE_X86_CHUNKS
    if (path == ChunkPath::sse2) {
        return write_well_formed_sse2(to, record, column, stop, &text);
    }
#endif
    static_cast<void>(path);
    return write_well_formed_portable(to, record, column, stop, &text);
}
