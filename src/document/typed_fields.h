// The fields that a well-formed document writes by their type rather than
// as their stored bytes: memos, read from the memo file beside the table,
// and the binary numbers, dates and times, decoded. Memos that cannot be
// read are written empty and counted, for the run's one message.
#pragma once

#include "document/output_stream.h"
#include "document/value_kernel.h"
#include "table/field_decoding.h"
#include "table/memo_source.h"
#include "text/xml_text.h"

#include <cstdint>
#include <string>
#include <string_view>

// Where a typed field stands: its record (from 1) and field number, its type
// byte and how it is written, its decimals, and its bits in _NullFlags.
struct TypedField {
    std::int64_t record = 0;
    std::size_t field = 0;
    char type = 0;
    FieldKind kind = FieldKind::stored_text;
    std::uint8_t decimals = 0;
    FlagBits bits;
    // The size of the field's end tag, which begins its column's piece of
    // tags and is left out when the element ends in its start tag.
    std::size_t end_tag_size = 0;
};

// Whether `field` is written by write_typed_column rather than by the value
// kernel: a typed kind, or a field that can be null. The piece of tags
// before such a field leaves its start tag open, without its '>', for the
// value's writer to end either way.
bool writes_own_start(const TypedField& field);

// The values that were not valid for their type and were written as an
// empty element with their stored text in the attribute `stored`: how
// many, and the first one's record (from 1), field number and stored text
// (the field's bytes without their trailing blanks).
struct StoredValues {
    std::int64_t count = 0;
    std::int64_t first_record = 0;
    std::size_t first_field = 0;
    std::string first_text;
};

// How the well-formed kernel writes the column of `field`, of `length`
// bytes in the record: as text when its piece of tags ends its start tag
// (writes_own_start is false), else by its kind, length and null bit.
ColumnWay column_way(const TypedField& field, std::size_t length);

// A record as the well-formed kernel hands its typed columns to
// write_typed_column: its columns and, entry for entry, their fields; its
// number (from 1), its _NullFlags bytes, and the count of its values that
// are not valid for their type.
struct TypedRecord {
    const FieldColumn* columns = nullptr;
    const TypedField* fields = nullptr;
    std::int64_t number = 0;
    std::string_view null_flags;
    StoredValues* stored = nullptr;
};

// The most bytes write_typed_column writes for a field of `length` bytes,
// its piece of tags not counted.
std::size_t typed_column_bound(const TypedField& field, std::size_t length,
                               DocumentEncoding encoding);

// The text that ends an open start tag for a null, and the attribute that
// holds an invalid value's stored text.
inline constexpr std::string_view nil_ending = " xsi:nil=\"true\"/>";
inline constexpr std::string_view stored_attribute = " stored=\"";

// Writes at `to`, on `path`, the value of `field` (no memo) of record
// `record` whose bytes are `bytes`, inside a record buffer with its
// padding, in a record whose _NullFlags bytes are `null_flags`,
// ending its open start tag, then its column's piece of tags `glue`:
// `<F xsi:nil="true"/>` for a null, `<F stored="..."/>` for a stored text
// that is not valid for its type (counted in `stored`), else
// `<F>value</F>`. Returns the end of what it wrote, at most
// typed_column_bound bytes and the piece.
char* write_typed_column(ChunkPath path, char* to, const TypedField& field, std::int64_t record,
                         std::string_view bytes, std::string_view null_flags, std::string_view glue,
                         const WellFormedText& text, StoredValues& stored);

// Writes the value of the typed field `field`, whose bytes are `bytes`, to
// `out`: a decoded number, date or time; or the memo its block number names,
// as text written under `text` or as base64 for bytes; empty when there is
// none, or when it cannot be read, which `memos` then counts.
void write_typed_value(OutputStream& out, const TypedField& field, std::string_view bytes,
                       const WellFormedText& text, MemoSource& memos);
