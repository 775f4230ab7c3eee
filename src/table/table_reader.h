// The table's room, src/table/: everything read from the table and the
// files beside it. format names every offset, version byte and memo file
// name of the table format; the reader here takes the header, the field
// descriptors and the records; table_check tells a file that is no table;
// field_decoding
// reads typed fields; memo_file and memo_source read the memo file;
// table_code_page finds the code page the table's texts are in. Nothing in
// this room writes, and nothing here knows the document.
//
// Reader of dBASE table files: the header, the field descriptors in their
// narrow or wide form, and the records one after another. Bytes are never
// converted: a field is a run of bytes inside its record, with the type
// byte its descriptor gives, which the writer interprets.
#pragma once

#include "platform/binary_file.h"
#include "table/format.h"
#include "table/growing_array.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The type of a field whose descriptor gives none.
inline constexpr char untyped_field = 'C';

// How a table is read.
enum class TableRule {
    // As the documents have always been made: versions 4 and 123 in the
    // wide form, their records right after the terminator, the descriptors
    // up to the terminator wherever it is.
    legacy,
    // As the well-formed mode reads every real table: version 0x8C in the
    // wide form too, the records at the header length in both forms, no
    // descriptor that would reach past the header length, and records at
    // least as long as the flag byte and the fields.
    every_table,
};

// Header values and field table of the open table.
struct TableLayout {
    // How the table is read; chosen by the run before the header is read.
    TableRule rule = TableRule::legacy;
    // How many of the header's bytes the file held: header_size once the
    // header was read, fewer when the file ended inside it.
    std::size_t header_bytes = 0;
    // The first byte of the file, read even when the header is cut short.
    std::uint8_t version = 0;
    std::int32_t record_count = 0;
    std::uint16_t header_length = 0;
    // Length of one record, deletion flag included.
    std::uint16_t record_length = 0;
    bool wide_form = false;
    // The language driver byte, and in the wide form the driver's name.
    std::uint8_t language_driver = 0;
    std::string language_driver_name;
    // Number of descriptors read before the terminator.
    std::size_t field_count = 0;
    // The names of fields 1 to field_count in descriptor order, one after
    // another in one buffer; read them through `field_name`.
    GrowingArray<char> field_name_bytes;
    // Entry n - 1 is where the name of field n begins in the buffer, entry n
    // where it ends.
    GrowingArray<std::size_t> field_name_end;
    // Entry 0 holds 1; the entry of a field's number holds the entry before
    // it plus that field's length: field n occupies [start[n-1], start[n]).
    GrowingArray<std::uint64_t> field_start;
    // Entry n - 1 is the type byte of field n.
    GrowingArray<char> field_type;
    // Entry n - 1 is the decimal count of field n, and its flag byte (FoxPro
    // only, 0 in the wide form).
    GrowingArray<std::uint8_t> field_decimals;
    GrowingArray<std::uint8_t> field_flags;
};

// The table stream: the open file read through a block buffer, so that
// records are taken from memory rather than one call at a time.
struct TableStream {
    BinaryFile file;
    std::vector<char> block;
    std::size_t block_begin = 0;
    std::size_t block_end = 0;
    // The error number of a read that failed rather than met the end of
    // the file; 0 while none has.
    int read_errno = 0;
};

// Empties the field table of `layout`: no field, the first one to start at
// byte 1, after the deletion flag.
void clear_fields(TableLayout& layout);

// Appends a field named `name` of `length` bytes and of type `type` after
// the last field, with `decimals` and the flag byte `flags`.
void add_field(TableLayout& layout, std::string_view name, std::size_t length, char type,
               std::uint8_t decimals = 0, std::uint8_t flags = 0);

// Appends an untyped field, as add_field does with untyped_field.
void add_field(TableLayout& layout, std::string_view name, std::size_t length);

// Where a field lies in a record: its first byte and its length.
struct FieldSpan {
    std::size_t first = 0;
    std::size_t length = 0;
};

// Returns where field `number` (1 to field_count) lies in a record of
// `layout`, cut at the record's end: a field past it is empty, at the end.
FieldSpan field_span(const TableLayout& layout, std::size_t number);

// Returns the name of field `number` (1 to field_count).
std::string_view field_name(const TableLayout& layout, std::size_t number);

// Wraps an opened table file for reading.
TableStream make_table_stream(BinaryFile file);

// Reads the 32-byte header from the start of the stream into `layout`,
// sets the form by its rule and, in the wide form, reads the driver name
// and moves past the 36 bytes that follow.
// False when the file ends before the header is complete (`header_bytes`
// and, when the file has a byte, `version` then say what it held) or a
// read or that move fails (`read_errno` then says why).
bool read_table_header(TableStream& table, TableLayout& layout);

// The most descriptors a table can have: a record holds at most 65,535
// bytes, and so no more fields that take a byte of it.
inline constexpr std::size_t most_descriptors = longest_record_length;

// Reads descriptors from the current position up to the terminator and fills
// the field table; by the rule of every table, also up to the last unit
// that ends before the header length. False when the file ends, or a read
// fails, inside a descriptor unit whose first byte is not the terminator;
// `field_count` then holds the number of whole descriptors read. Also false,
// with a `field_count` past most_descriptors, when no terminator comes within
// that many (an endless file such as /dev/zero).
bool read_field_layout(TableStream& table, TableLayout& layout);

// Moves the stream to the first record: `header_length` in the narrow form
// and by the rule of every table, else the byte after the terminator in the
// wide form. False when the seek fails,
// with its cause in `read_errno`.
bool seek_first_record(TableStream& table, const TableLayout& layout);

// Bytes after a record's NUL in the record buffer, so that the writer may
// load whole words and blocks of a field without reaching past the buffer.
inline constexpr std::size_t record_padding = 32;

// Reads the next `record_length` bytes into `record`, which it sizes to hold
// them, a NUL after them and `record_padding` further bytes. False when the
// file ends before the record is complete.
bool read_record(TableStream& table, const TableLayout& layout, std::vector<char>& record);

// Reads up to `count` whole records from the stream into `into`, one after
// another, `record_length` bytes apart: first what the block buffer holds,
// then straight from the file, in one read, into `into`. Returns how many
// arrived whole; fewer than `count` only where the file ends or a read
// fails (`read_errno` then says why), and the bytes of a record cut short
// are read and left out, as read_record leaves them.
std::size_t read_records(TableStream& table, const TableLayout& layout, char* into,
                         std::size_t count);

// The bytes read_records needs after its records so that take_record may
// copy the last of them in whole chunks.
inline constexpr std::size_t records_padding = 32;

// Copies the record at `from`, one of those read_records read into a buffer
// with records_padding bytes after them, into `record` as read_record fills
// it: sized to hold it, a NUL after it and record_padding further bytes.
void take_record(const TableLayout& layout, const char* from, std::vector<char>& record);
