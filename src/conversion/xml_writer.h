// Writer of the XML document: byte order mark, declaration, root element, one
// element per live record with one child per field, root end. Names and
// values are written as they are, never escaped; every line feed reaches the
// file as CR LF.
#pragma once

#include "conversion/binary_file.h"
#include "conversion/table_reader.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The output stream: the open file written through a block buffer that also
// turns every line feed into CR LF.
struct OutputStream {
    BinaryFile file;
    std::vector<char> block;
    std::size_t used = 0;
    // Set once a write has failed; later writes are dropped.
    bool write_error = false;
    // The error number of that failed write.
    int write_errno = 0;
    // Scratch text for values whose ampersand is spelled out.
    std::string value_scratch;
};

// Wraps an opened output file for writing.
OutputStream make_output_stream(BinaryFile file);

// Writes the bytes of `text` as they are.
void put_bytes(OutputStream& out, std::string_view text);

// Writes `text` with each line feed written as CR LF.
void put_text(OutputStream& out, std::string_view text);

// Writes what the block holds to the file; false once any write has failed.
bool flush_output(OutputStream& out);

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

// The same cleaning without allocating: the result views `raw`, a constant,
// or `scratch` when an ampersand had to be spelled out.
std::string_view clean_value(std::string_view raw, std::string& scratch);
