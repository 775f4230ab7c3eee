// The fields that a well-formed document writes by their type rather than
// as their stored bytes: memos, read from the memo file beside the table,
// and the binary numbers, dates and times, decoded. Memos that cannot be
// read are written empty and counted, for the run's one message.
#pragma once

#include "document/output_stream.h"
#include "document/value_kernel.h"
#include "table/field_decoding.h"
#include "table/memo_file.h"
#include "text/xml_text.h"

#include <cstdint>
#include <string>
#include <string_view>

// The memo file of a table and what reading its memos has met.
struct MemoSource {
    // The memo file found beside the table, or the name it was looked for
    // under when none was found, or the name that is there but is no
    // regular file (`not_regular`), which is not opened.
    std::string name;
    bool found = false;
    bool not_regular = false;
    MemoFile file;
    // The base64 of a memo's piece and the text stream of a memo, kept from
    // record to record for their capacity.
    std::string encoded;
    TextStream text;
    // Memos that could not be read, those of them whose field holds the
    // part read before the failure, and the first of them: its record (from
    // 1, deleted records counted) and field number, and why (ok when the
    // memo file is missing).
    std::int64_t failures = 0;
    std::int64_t incomplete = 0;
    std::int64_t first_record = 0;
    std::size_t first_field = 0;
    MemoStatus first_status = MemoStatus::ok;
    int first_errno = 0;
};

// Finds and opens the memo file beside the table `table_name` of version
// byte `version`; a missing one is named as `<table base>.fpt` for the
// FoxPro versions and `.dbt` for the others, and where only something that
// is no regular file has a memo file's name, that name is kept unopened.
MemoSource open_memo_source(const std::string& table_name, std::uint8_t version);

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
