// The fast writer of a record's values and the tags between them. It is
// written once, over a chunk type (value_chunks.h), and built for each chunk
// the processor may have: a portable chunk everywhere, an SSE2 chunk on x86.
// The run takes the fastest path its processor runs; every path writes the
// bytes that clean_value defines. (32-byte AVX2 chunks were measured slower
// than the SSE2 ones: the loop is bound by its stores, and a 32-byte store
// crosses a cache line twice as often.)
#pragma once

#include "text/xml_text.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The ways of writing values, by the chunk they move.
enum class ChunkPath { portable, sse2 };

// Whether the processor the program runs on can take `path`.
bool chunk_path_runs(ChunkPath path);

// Every path the kernel is built with, whether or not this processor runs
// it: the one list that the run, the tests and the benchmarks read.
std::span<const ChunkPath> all_chunk_paths();

// The path the run takes: the one that writes fastest of those the
// processor runs, chosen from its features.
ChunkPath fastest_chunk_path();

// How far the kernel may read past a value or a piece of tags, and write
// past the end of what it writes: at least one chunk of the widest kind.
inline constexpr std::size_t chunk_overrun = 32;

// The most bytes of a text value that the well-formed kernel takes in one
// chunk on every path.
inline constexpr std::size_t short_text_size = 16;

// How the well-formed kernel writes a column's value. As text, from its
// scan: a text of at most short_text_size bytes, or a longer one. Or, for
// a column whose piece of tags before it leaves its start tag open: as a
// decimal number (N) of at most masked_number_size bytes, a date (D) of
// eight bytes or a logical (L) of one byte, none of them nullable, which
// the kernel checks and writes itself when it can; or by
// write_typed_column alone, as every other typed field and every field
// that can be null.
enum class ColumnWay : std::uint8_t { text, long_text, number, date, logical, typed };

// One value of a record followed by one piece of tags: where the field lies
// in the record, cut at the record's end, and where its piece of tags lies.
struct FieldColumn {
    std::uint32_t first = 0;
    std::uint32_t length = 0;
    // One bit for each of the field's first 32 bytes.
    std::uint32_t inside = 0;
    // Bit 0 when the field is one byte long, which trimming never removes.
    std::uint32_t keep_one = 0;
    // The piece, followed by at least chunk_overrun readable bytes.
    const char* glue = nullptr;
    std::size_t glue_length = 0;
    // How the well-formed kernel writes the value, and for a number the
    // decimals of its descriptor, at most masked_number_size.
    ColumnWay way = ColumnWay::text;
    std::uint8_t decimals = 0;
};

// The column of the field of `length` bytes from byte `first` of the
// record, written as text, its piece of tags not yet placed.
FieldColumn make_column(std::size_t first, std::size_t length);

// The most bytes that write_columns writes for `column`, overrun included:
// a value grows at most to twice its length by line feeds, or by the two
// bytes that "and" adds, or to a fixed text of five bytes.
std::size_t column_bound(const FieldColumn& column);

// Writes, on `path`, for each column from `column` up to `stop` the cleaned
// value of its field of `record` followed by its piece of tags, from `to`
// on; returns the end of what it wrote. Reads up to chunk_overrun bytes
// past each field and piece, and writes up to chunk_overrun bytes past the
// returned end.
char* write_columns(ChunkPath path, char* to, const char* record, const FieldColumn* column,
                    const FieldColumn* stop);

// The most bytes that write_well_formed_columns writes for `column` under
// `encoding`, overrun included.
std::size_t well_formed_column_bound(const FieldColumn& column, DocumentEncoding encoding);

// Writes, on `path`, for each column from `column` up to `stop` the
// well-formed value of its field of `record` under `text` followed by its
// piece of tags, as write_columns does for the legacy rule: a value that no
// byte marks is copied in chunks; a marked one of a single-byte page is
// written from `text`'s byte outputs on from its first marked chunk, in the
// same scan, and any other goes through write_well_formed_value. Reads up
// to chunk_overrun bytes past each field and piece; writes nothing past
// well_formed_column_bound bytes from where each column starts (a value's
// trimmed blanks may be written past its end before its tags follow).
char* write_well_formed_columns(ChunkPath path, char* to, const char* record,
                                const FieldColumn* column, const FieldColumn* stop,
                                const WellFormedText& text);

// A record whose typed columns write_typed_column writes (typed_fields.h).
struct TypedRecord;

// Writes, on `path`, the columns from `column` up to `stop` of the record
// `record`, none of them a memo, each by its way, in one pass over them:
// the text columns as write_well_formed_columns writes them; the numbers,
// dates and logicals that the kernel writes itself as write_typed_column
// writes them; the other columns, and each such value that the kernel does
// not write itself (one not valid for its type, a blank date, 29
// February), through write_typed_column with the column's field in
// `typed`. Reads up to chunk_overrun bytes past each field and piece;
// writes nothing past the column's bound (well_formed_column_bound for
// text, typed_column_bound with its piece and chunk_overrun for the
// others) from where each column starts.
char* write_typed_well_formed_columns(ChunkPath path, char* to, const char* record,
                                      const FieldColumn* column, const FieldColumn* stop,
                                      const WellFormedText& text, const TypedRecord& typed);

// The kernel that write_typed_well_formed_columns calls on `path` for
// `text`, to be chosen once and called for each record with the same
// arguments but `path`, `text` by its address.
using TypedColumnsKernel = char* (*)(char* to, const char* record, const FieldColumn* column,
                                     const FieldColumn* stop, const WellFormedText* text,
                                     const TypedRecord& typed);
TypedColumnsKernel typed_columns_kernel(ChunkPath path, const WellFormedText& text);
