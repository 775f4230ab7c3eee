// Writer of the XML document: byte order mark, declaration, root element, one
// element per live record with one child per field, root end. Names and
// values are written as they are, never escaped; every line feed reaches the
// file as CR LF.
#pragma once

#include "conversion/block_writer.h"
#include "conversion/plain_field.h"
#include "conversion/table_reader.h"
#include "platform/binary_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The output stream: the open file written through a block buffer that also
// turns every line feed into CR LF.
struct OutputStream {
    BinaryFile file;
    // Writes the filled blocks to `file`; ends before `file` is closed.
    std::unique_ptr<BlockWriter> writer;
    // The block being filled is `block_size` bytes at `block`, of which
    // `used` hold output not yet handed to the writer.
    char* block = nullptr;
    std::size_t block_size = 0;
    std::size_t used = 0;
    // Set once a write has failed; later writes are dropped.
    bool write_error = false;
    // The error number of that failed write.
    int write_errno = 0;
    // The record's tag lines for the layout last written, built once rather
    // than for every record: the record start and end lines, and for each
    // field its start tag and its end tag with the line end.
    const TableLayout* tags_layout = nullptr;
    std::string tags_record_tag;
    std::string record_start;
    std::string record_end;
    std::vector<std::string> field_starts;
    std::vector<std::string> field_ends;
    // The most bytes one record can take in the block with these tags.
    std::size_t record_bound = 0;
    // The same tags laid out for copying in whole chunks: the pieces lie in
    // `tag_bytes` one after another, followed by padding. Between two values the tags form
    // one piece, the end tag of the one field and the start tag of the next,
    // so a record is the lead piece (record start and first start tag), then
    // each value followed by its piece; the last piece ends with the record
    // end.
    std::vector<char> tag_bytes;
    std::size_t lead = 0;
    std::size_t lead_length = 0;
    std::vector<PlainColumn> columns;
    // Plain fields are examined 32 bytes at a time.
    bool wide_chunks = false;
    // Every field lies inside the record, so the fast path may be taken.
    bool fields_inside_record = false;
};

// A cleaned value as pieces of the field's text, so that it can be written
// without being copied first: `head`, then "and" when the first ampersand is
// spelled out, then `tail`; or a fixed text that replaces the whole value.
struct CleanValue {
    std::string_view head;
    bool spelled_and = false;
    std::string_view tail;
    // False when neither piece holds a line feed.
    bool has_line_feed = false;
};

// Wraps an opened output file for writing, through blocks written in `mode`.
OutputStream make_output_stream(BinaryFile file, WriteMode mode = build_write_mode());

// Writes the bytes of `text` as they are.
void put_bytes(OutputStream& out, std::string_view text);

// Writes `text` with each line feed written as CR LF.
void put_text(OutputStream& out, std::string_view text);

// Writes what the block holds to the file and waits until everything handed
// to the writer is written; false once any write has failed.
bool flush_output(OutputStream& out);

// Writes what the block holds, then ends the writer: when this returns, no
// other thread touches the file. False once any write has failed.
bool finish_output(OutputStream& out);

// The byte order mark, only when `write_bom` is set; the declaration naming
// `encoding`; the root start.
void write_prologue(OutputStream& out, bool write_bom, std::string_view encoding,
                    std::string_view root_name);

// The record start, one line per field of `record` in descriptor order with
// its cleaned value, the record end.
void write_record(OutputStream& out, std::string_view record_tag, const TableLayout& layout,
                  const std::vector<char>& record);

// The root end.
void write_epilogue(OutputStream& out, std::string_view root_name);

// Returns `input` with its first byte equal to `mark` replaced by
// `replacement`; an input without `mark` comes back unchanged.
std::string replace_first(std::string_view input, char mark, std::string_view replacement);

// Returns the cleaned form of a field's text: the first '&' spelled "and", a
// value beginning with 0x08 as "True", with 0x09 as "False", with 0x0A to
// 0x14 as one space, and values longer than one byte trimmed on the right.
std::string clean_value(std::string_view raw);

// The same cleaning as pieces that view `raw` or a constant text.
CleanValue clean_value_pieces(std::string_view raw);
