// The document's room, src/document/: everything that writes the XML
// document. The writer here turns the records into elements; value_kernel
// and value_chunks write the values fast, held to value_cleaning, the
// default rule; typed_fields writes typed values and memos; output_stream
// and block_writer carry the bytes to the file in blocks, and document_file
// decides where the file goes and how it replaces an older document. It
// reads what the table's room hands it and never the table itself.
//
// Writer of the XML document: byte order mark, declaration, root element, one
// element per live record with one child per field, root end. By the legacy
// rule names and values are written as they are, never escaped; by the
// well-formed rule they are decoded, escaped and named as every XML parser
// reads them, and typed fields are written by their type. Every line feed
// reaches the file as CR LF.
#pragma once

#include "document/output_stream.h"
#include "document/typed_fields.h"
#include "document/value_kernel.h"
#include "table/table_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The tags of a record for one layout and record element name, laid out for
// the value kernel, and the path it takes. A record is a list of columns,
// each a value followed by a piece of tags: the first column has no value
// and its piece is the record start and the first field's start tag; each
// field's piece is its end tag and the next field's start tag, or the record
// end after the last field.
// The columns point into the tag store, so the tags move but are never
// copied.
struct RecordTags {
    RecordTags() = default;
    RecordTags(const RecordTags&) = delete;
    RecordTags& operator=(const RecordTags&) = delete;
    RecordTags(RecordTags&&) = default;
    RecordTags& operator=(RecordTags&&) = default;
    ~RecordTags() = default;

    // The pieces one after another, followed by padding so that each can be
    // read in whole chunks.
    std::vector<char> tag_bytes;
    std::vector<FieldColumn> columns;
    // The record length of the layout; fields are cut at it.
    std::size_t record_length = 0;
    // The most bytes one record takes in the output block, overrun included.
    std::size_t record_bound = 0;
    ChunkPath path = ChunkPath::portable;
    // The well-formed rule's text when the values are written by it; empty
    // for the legacy rule.
    std::optional<WellFormedText> well_formed;
    // By the well-formed rule: for each column, how its field is written
    // and its number and type byte (the first column has no field); empty
    // when every field is stored text that cannot be null.
    std::vector<TypedField> typed;
    // With `typed`: for each column, the most bytes it takes, its piece of
    // tags and overrun included; where the run of columns without a memo
    // that it begins ends, and the most bytes that run takes.
    std::vector<std::size_t> column_bound;
    std::vector<std::size_t> run_end;
    std::vector<std::size_t> run_bound;
    // With `typed`: the kernel that writes the runs of columns, and whether
    // the record is one run, without a memo.
    TypedColumnsKernel typed_kernel = nullptr;
    bool one_run = false;
    // Where the _NullFlags field lies in a record; empty when the table
    // has none.
    std::size_t null_flags_first = 0;
    std::size_t null_flags_length = 0;
    // Whether some field can be null, so that the root declares the xsi
    // namespace.
    bool nullable = false;
};

// Prepares the tags of records of `layout` under `record_tag`, written on
// `path`.
RecordTags prepare_record_tags(const TableLayout& layout, std::string_view record_tag,
                               ChunkPath path);

// Prepares the tags of records of `layout` for a well-formed document under
// `record_name`, which is already a name every parser takes: each field's
// name is made one, read and written under `text`, and the values are
// written by the well-formed rule.
RecordTags prepare_well_formed_record_tags(const TableLayout& layout, std::string_view record_name,
                                           ChunkPath path, const WellFormedText& text);

// The names that a well-formed document gives the fields of `layout`, read
// under `text`: entry n - 1 for field n, written or not.
std::vector<std::string> well_formed_field_names(const TableLayout& layout,
                                                 const WellFormedText& text);

// Writes a record of `tags` that has typed fields, as write_record does,
// with the typed values written as write_typed_column writes them (by the
// well-formed kernel, in the same pass as the text) and memos by
// write_typed_value; `record_number` counts the table's records from 1.
// Values not valid for their type are counted in `stored`.
void write_typed_record(OutputStream& out, const RecordTags& tags, const std::vector<char>& record,
                        std::int64_t record_number, MemoSource& memos, StoredValues& stored);

// Whether records of `tags` name memos in a memo file.
bool has_memo_fields(const RecordTags& tags);

// The bytes of the memos that the record `record` of `tags` names, each as
// memo_size_within finds it in `file`, when at most `most` in all; nothing
// when more. A field that names no memo, or whose memo cannot be started,
// counts as none: writing it meets that again.
std::optional<std::uint64_t> record_memo_bytes(const RecordTags& tags, const char* record,
                                               MemoFile& file, std::uint64_t most);

// Writes `text` with each line feed written as CR LF.
void put_text(OutputStream& out, std::string_view text);

// The attributes of the root element beyond its name, which the default
// mode never writes: the declaration of the xsi namespace, and the schema
// the document names, already escaped as an attribute value (empty for
// none).
struct RootAttributes {
    bool declare_xsi = false;
    std::string schema_location;
};

// The byte order mark, only when `write_bom` is set; the declaration naming
// `encoding`; the root start, with the attributes `root` asks for (the
// default document never asks for any).
void write_prologue(OutputStream& out, bool write_bom, std::string_view encoding,
                    std::string_view root_name, const RootAttributes& root);

// The record start, one line per field of `record` in descriptor order with
// its cleaned value, the record end, with the tags of `tags`. `record` is
// the record buffer as read_record fills it.
void write_record(OutputStream& out, const RecordTags& tags, const std::vector<char>& record);

// The root end.
void write_epilogue(OutputStream& out, std::string_view root_name);
