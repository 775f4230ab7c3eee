#include "table/table_reader.h"

#include "platform/error_number.h"
#include "platform/file_system.h"
#include "text/byte_order.h"
#include "text/byte_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// Records are taken from blocks of this size: large enough that one read
// call serves thousands of typical records.
constexpr std::size_t table_block_size = std::size_t{1} << 20;

// Records are copied out of the block in chunks of this size.
constexpr std::size_t record_chunk = 32;
static_assert(record_padding + 1 >= record_chunk, "the record buffer holds the last chunk");

// Refills the block buffer; false at the end of the file or on a read error.
bool refill(TableStream& table)
{
    table.block_begin = 0;
    errno = 0;
    table.block_end = std::fread(table.block.data(), 1, table_block_size, table.file.get());
    if (table.block_end == 0 && std::ferror(table.file.get()) != 0) {
        table.read_errno = errno_or(EIO);
    }
    return table.block_end > 0;
}

// Copies up to `count` bytes from the stream into `dest`; returns how many
// arrived, fewer only where the file ends or a read fails.
std::size_t read_bytes(TableStream& table, char* dest, std::size_t count)
{
    std::size_t delivered = 0;
    while (delivered < count) {
        if (table.block_begin == table.block_end && !refill(table)) {
            break;
        }
        const std::size_t take = std::min(count - delivered, table.block_end - table.block_begin);
        std::memcpy(dest + delivered, table.block.data() + table.block_begin, take);
        table.block_begin += take;
        delivered += take;
    }
    return delivered;
}

// Moves the stream to an absolute offset, dropping what the block holds; a
// failing move leaves its cause in `read_errno`.
bool seek_table(TableStream& table, std::uint64_t offset)
{
    table.block_begin = 0;
    table.block_end = 0;
    if (const int error = seek_to(table.file.get(), offset); error != 0) {
        table.read_errno = error;
        return false;
    }
    return true;
}

// By the rule of every table, a record is at least as long as its flag
// byte and its fields: some writers leave the flag out of the header's
// record length, and stepping by it would shift every later record.
void fit_record_length(TableLayout& layout)
{
    const std::uint64_t fields_end = layout.field_start.back();
    if (layout.rule == TableRule::every_table && layout.field_count > 0 &&
        fields_end > layout.record_length && fields_end <= longest_record_length) {
        layout.record_length = static_cast<std::uint16_t>(fields_end);
    }
}

// Whether the records of the table begin one byte after its header length:
// the header length counts only the 0x0D of a 0x0D 0x0A terminator, the
// byte there is that 0x0A, and the file's size is exactly the header, the
// 0x0A and the records, with or without an end mark after them. A record's
// flag byte is never 0x0A, so a table laid out as usual never reads so.
bool records_after_line_end(TableStream& table, const TableLayout& layout)
{
    if (layout.header_length == 0) {
        return false;
    }
    std::array<char, 2> line_end{};
    if (!seek_table(table, layout.header_length - 1) ||
        read_bytes(table, line_end.data(), line_end.size()) != line_end.size() ||
        static_cast<unsigned char>(line_end[0]) != descriptor_terminator ||
        line_end[1] != terminator_line_feed) {
        return false;
    }
    const std::optional<std::uint64_t> size = size_of(table.file.get());
    if (!size) {
        return false;
    }
    const std::uint64_t records =
        layout.record_count > 0 ? static_cast<std::uint64_t>(layout.record_count) : 0;
    const std::uint64_t end =
        std::uint64_t{layout.header_length} + 1 + records * std::uint64_t{layout.record_length};
    if (*size == end) {
        return true;
    }
    char mark = 0;
    return *size == end + 1 && seek_table(table, end) && read_bytes(table, &mark, 1) == 1 &&
           mark == end_of_file_mark;
}

} // namespace

void clear_fields(TableLayout& layout)
{
    layout.field_count = 0;
    layout.field_name_bytes.clear();
    layout.field_name_end.clear();
    layout.field_name_end.push_back(0);
    layout.field_start.clear();
    layout.field_start.push_back(first_field_offset);
    layout.field_type.clear();
    layout.field_decimals.clear();
    layout.field_flags.clear();
}

void add_field(TableLayout& layout, std::string_view name, std::size_t length, char type,
               std::uint8_t decimals, std::uint8_t flags)
{
    layout.field_name_bytes.append(name.data(), name.size());
    layout.field_name_end.push_back(layout.field_name_bytes.size());
    layout.field_start.push_back(layout.field_start.back() + length);
    layout.field_type.push_back(type);
    layout.field_decimals.push_back(decimals);
    layout.field_flags.push_back(flags);
    ++layout.field_count;
}

void add_field(TableLayout& layout, std::string_view name, std::size_t length)
{
    add_field(layout, name, length, untyped_field);
}

FieldSpan field_span(const TableLayout& layout, std::size_t number)
{
    const std::uint64_t end = layout.record_length;
    const std::uint64_t first = std::min<std::uint64_t>(layout.field_start[number - 1], end);
    const std::uint64_t stop = std::min<std::uint64_t>(layout.field_start[number], end);
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(stop - first)};
}

std::string_view field_name(const TableLayout& layout, std::size_t number)
{
    const std::size_t begin = layout.field_name_end[number - 1];
    const std::size_t end = layout.field_name_end[number];
    if (begin == end) {
        // A view of no bytes that still points somewhere, as the writer's
        // byte functions need.
        return std::string_view("");
    }
    return {layout.field_name_bytes.data() + begin, end - begin};
}

TableStream make_table_stream(BinaryFile file)
{
    TableStream table;
    table.file = std::move(file);
    // Padding after the block lets a record be copied in whole chunks.
    table.block.resize(table_block_size + record_chunk);
    return table;
}

bool read_table_header(TableStream& table, TableLayout& layout)
{
    std::array<char, header_size> header{};
    layout.header_bytes = read_bytes(table, header.data(), header.size());
    const char* const bytes = header.data();
    layout.version = static_cast<std::uint8_t>(bytes[header_version_offset]);
    if (layout.header_bytes != header.size()) {
        return false;
    }
    layout.record_count =
        static_cast<std::int32_t>(little_endian_32(bytes + header_record_count_offset));
    layout.header_length = little_endian_16(bytes + header_length_offset);
    layout.record_length = little_endian_16(bytes + header_record_length_offset);
    layout.language_driver = static_cast<std::uint8_t>(bytes[header_language_driver_offset]);
    layout.wide_form = has_wide_descriptors(layout.version, layout.rule == TableRule::every_table);
    layout.language_driver_name.clear();
    if (layout.wide_form) {
        std::array<char, wide_driver_name_size> name{};
        const std::size_t delivered = read_bytes(table, name.data(), name.size());
        layout.language_driver_name = copy_span({name.data(), delivered}, 0, delivered);
        // The move, rather than reading on, keeps a table that cannot seek
        // failing here as it always has.
        return seek_table(table, wide_descriptors_offset);
    }
    return true;
}

bool read_field_layout(TableStream& table, TableLayout& layout)
{
    const std::size_t unit_size = layout.wide_form ? wide_descriptor_size : narrow_descriptor_size;
    const std::size_t name_size = layout.wide_form ? wide_name_size : narrow_name_size;
    const std::size_t length_offset = layout.wide_form ? wide_length_offset : narrow_length_offset;

    const std::size_t type_offset = layout.wide_form ? wide_type_offset : narrow_type_offset;
    const std::size_t decimals_offset =
        layout.wide_form ? wide_decimals_offset : narrow_decimals_offset;
    // By the rule of every table, no unit reaches past the header's end:
    // the terminator may be some other byte, or missing.
    const bool bounded = layout.rule == TableRule::every_table;
    std::uint64_t unit_end = layout.wide_form ? wide_descriptors_offset : narrow_descriptors_offset;

    clear_fields(layout);
    std::array<char, wide_descriptor_size> unit{};
    for (;;) {
        unit_end += unit_size;
        if (bounded && unit_end > layout.header_length) {
            fit_record_length(layout);
            return true;
        }
        const std::size_t delivered = read_bytes(table, unit.data(), unit_size);
        if (delivered > 0 && static_cast<unsigned char>(unit[0]) == descriptor_terminator) {
            fit_record_length(layout);
            return true;
        }
        if (delivered < unit_size) {
            return false;
        }
        const auto flags = layout.wide_form ? std::uint8_t{0}
                                            : static_cast<std::uint8_t>(unit[narrow_flags_offset]);
        add_field(layout, copy_span({unit.data(), unit_size}, descriptor_name_offset, name_size),
                  static_cast<unsigned char>(unit[length_offset]), unit[type_offset],
                  static_cast<std::uint8_t>(unit[decimals_offset]), flags);
        if (layout.field_count > most_descriptors) {
            return false;
        }
    }
}

bool seek_first_record(TableStream& table, const TableLayout& layout)
{
    if (layout.wide_form && layout.rule == TableRule::legacy) {
        return seek_table(table, wide_descriptors_offset +
                                     wide_descriptor_size * std::uint64_t{layout.field_count} +
                                     descriptor_terminator_size);
    }
    if (layout.rule == TableRule::every_table && records_after_line_end(table, layout)) {
        return seek_table(table, std::uint64_t{layout.header_length} + 1);
    }
    return seek_table(table, layout.header_length);
}

bool read_record(TableStream& table, const TableLayout& layout, std::vector<char>& record)
{
    const std::size_t length = layout.record_length;
    // The buffer keeps its size from record to record: one test, rather
    // than resize's, in the loop over every record.
    if (record.size() != length + 1 + record_padding) [[unlikely]] {
        record.resize(length + 1 + record_padding);
    }
    bool complete = true;
    // The common case: the whole record lies in the block.
    if (table.block_end - table.block_begin >= length) {
        // Whole chunks, the last one reaching into the record's padding.
        const char* const from = table.block.data() + table.block_begin;
        for (std::size_t at = 0; at < length; at += record_chunk) {
            std::memcpy(record.data() + at, from + at, record_chunk);
        }
        table.block_begin += length;
    } else {
        complete = read_bytes(table, record.data(), length) == length;
    }
    record[length] = '\0';
    return complete;
}

std::size_t read_records(TableStream& table, const TableLayout& layout, char* into,
                         std::size_t count)
{
    const std::size_t length = layout.record_length;
    const std::size_t wanted = length * count;
    if (wanted == 0) {
        return 0;
    }
    const std::size_t buffered = std::min(wanted, table.block_end - table.block_begin);
    std::memcpy(into, table.block.data() + table.block_begin, buffered);
    table.block_begin += buffered;
    std::size_t delivered = buffered;
    if (delivered < wanted) {
        errno = 0;
        delivered += std::fread(into + delivered, 1, wanted - delivered, table.file.get());
        if (delivered < wanted && std::ferror(table.file.get()) != 0) {
            table.read_errno = errno_or(EIO);
        }
    }
    return delivered / length;
}

void take_record(const TableLayout& layout, const char* from, std::vector<char>& record)
{
    static_assert(records_padding >= record_chunk, "the last record is copied in whole chunks");
    const std::size_t length = layout.record_length;
    if (record.size() != length + 1 + record_padding) [[unlikely]] {
        record.resize(length + 1 + record_padding);
    }
    for (std::size_t at = 0; at < length; at += record_chunk) {
        std::memcpy(record.data() + at, from + at, record_chunk);
    }
    record[length] = '\0';
}
