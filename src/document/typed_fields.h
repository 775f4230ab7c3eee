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
// byte and how it is written.
struct TypedField {
    std::int64_t record = 0;
    std::size_t field = 0;
    char type = 0;
    FieldKind kind = FieldKind::stored_text;
};

// Writes the value of the typed field `field`, whose bytes are `bytes`, to
// `out`: a decoded number, date or time; or the memo its block number names,
// as text written under `text` or as base64 for bytes; empty when there is
// none, or when it cannot be read, which `memos` then counts.
void write_typed_value(OutputStream& out, const TypedField& field, std::string_view bytes,
                       const WellFormedText& text, MemoSource& memos);
