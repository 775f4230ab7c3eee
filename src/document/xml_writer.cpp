#include "document/xml_writer.h"

#include "text/byte_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

// Returns a line made of `open`, `name` and the line end, as the start and end
// lines of the root and record elements are.
std::string tag_line(std::string_view open, std::string_view name)
{
    return std::string(open) + with_line_ends(name) + ">\r\n";
}

// Writes the columns from `column` up to `stop` by the rule of `tags`.
char* write_columns_of(const RecordTags& tags, char* to, const char* record,
                       const FieldColumn* column, const FieldColumn* stop)
{
    if (tags.well_formed) {
        return write_well_formed_columns(tags.path, to, record, column, stop, *tags.well_formed);
    }
    return write_columns(tags.path, to, record, column, stop);
}

// Ends the last column of `tags` with `piece`, stored after the pieces
// before it; its place in the store is kept in `places` until the store is
// complete.
void end_column(RecordTags& tags, std::vector<std::size_t>& places, const std::string& piece)
{
    places.push_back(tags.tag_bytes.size());
    tags.columns.back().glue_length = piece.size();
    tags.tag_bytes.insert(tags.tag_bytes.end(), piece.begin(), piece.end());
}

// The typed field of field `number` of `layout` by the well-formed rule,
// its flag bits from `bits`.
TypedField well_formed_field(const TableLayout& layout, std::size_t number,
                             const std::vector<FlagBits>& bits)
{
    TypedField field;
    const FieldSpan span = field_span(layout, number);
    field.field = number;
    field.type = layout.field_type[number - 1];
    field.kind = classify_field(field.type, layout.version, span.length);
    field.decimals = layout.field_decimals[number - 1];
    field.bits = bits[number - 1];
    return field;
}

// The most bytes each column of `tags` takes, the typed ones' by
// `typed`, and the most a record takes.
void bound_columns(RecordTags& tags, const std::vector<TypedField>& typed,
                   const std::optional<WellFormedText>& text)
{
    std::size_t bound = chunk_overrun;
    for (std::size_t at = 0; at < tags.columns.size(); ++at) {
        const FieldColumn& column = tags.columns[at];
        std::size_t column_most =
            text ? well_formed_column_bound(column, text->encoding) : column_bound(column);
        if (text && writes_own_start(typed[at])) {
            column_most = typed_column_bound(typed[at], column.length, text->encoding) +
                          column.glue_length + chunk_overrun;
        }
        tags.column_bound.push_back(column_most);
        bound += column_most - chunk_overrun;
    }
    tags.record_bound = bound;
}

// Marks the runs of columns of `tags` between memos, from the last column
// back, each with the most bytes it takes.
void mark_memo_runs(RecordTags& tags)
{
    const std::size_t count = tags.columns.size();
    tags.run_end.assign(count, count);
    tags.run_bound.assign(count, chunk_overrun);
    for (std::size_t at = count; at-- > 0;) {
        if (tags.typed[at].kind == FieldKind::memo) {
            tags.run_end[at] = at + 1;
            tags.run_bound[at] = tags.column_bound[at];
            continue;
        }
        const bool last = at + 1 == count || tags.typed[at + 1].kind == FieldKind::memo;
        tags.run_end[at] = last ? at + 1 : tags.run_end[at + 1];
        tags.run_bound[at] =
            tags.column_bound[at] - chunk_overrun + (last ? chunk_overrun : tags.run_bound[at + 1]);
    }
    tags.one_run = tags.run_end[0] == count;
}

// Prepares the tags of records of `layout` under `record_tag`, with the
// field names `names` as they are to be written; `text` is the well-formed
// rule's, or empty for the legacy rule.
RecordTags prepare_tags(const TableLayout& layout, std::string_view record_tag,
                        const std::vector<std::string>& names, ChunkPath path,
                        std::optional<WellFormedText> text)
{
    RecordTags tags;
    tags.path = path;
    tags.well_formed = text;
    tags.record_length = layout.record_length;
    tags.columns.emplace_back();
    std::vector<TypedField> typed(1);
    bool any_typed = false;
    std::vector<std::size_t> places;
    std::string piece = tag_line("<", record_tag);
    const std::vector<FlagBits> bits = text ? flag_bits_of(layout) : std::vector<FlagBits>();
    if (text) {
        if (const std::size_t flags = null_flags_field(layout); flags != 0) {
            const FieldSpan span = field_span(layout, flags);
            tags.null_flags_first = span.first;
            tags.null_flags_length = span.length;
        }
    }
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        const TypedField field = text ? well_formed_field(layout, number, bits) : TypedField{};
        if (field.kind == FieldKind::skipped) {
            continue;
        }
        tags.nullable = tags.nullable || field.bits.null_bit != no_flag_bit;
        any_typed = any_typed || writes_own_start(field);
        const std::string& name = names[number - 1];
        typed.push_back(field);
        typed.back().end_tag_size = name.size() + 3;
        piece += "<";
        piece += name;
        if (!writes_own_start(field)) {
            piece += ">";
        }
        end_column(tags, places, piece);
        const FieldSpan span = field_span(layout, number);
        FieldColumn column = make_column(span.first, span.length);
        if (text) {
            column.way = column_way(field, span.length);
            // More decimals than a number of masked_number_size bytes holds
            // allow as many as it holds.
            column.decimals = std::min<std::uint8_t>(field.decimals, masked_number_size);
        }
        tags.columns.push_back(column);
        piece = "</" + name + ">\r\n";
    }
    end_column(tags, places, piece + tag_line("</", record_tag));
    tags.tag_bytes.insert(tags.tag_bytes.end(), chunk_overrun, '\0');
    for (std::size_t i = 0; i < places.size(); ++i) {
        tags.columns[i].glue = tags.tag_bytes.data() + places[i];
    }
    bound_columns(tags, typed, text);
    if (any_typed) {
        tags.typed = std::move(typed);
        tags.typed_kernel = typed_columns_kernel(path, *text);
        mark_memo_runs(tags);
    } else {
        tags.column_bound.clear();
    }
    return tags;
}

} // namespace

RecordTags prepare_record_tags(const TableLayout& layout, std::string_view record_tag,
                               ChunkPath path)
{
    std::vector<std::string> names;
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        names.push_back(with_line_ends(field_name(layout, number)));
    }
    return prepare_tags(layout, record_tag, names, path, std::nullopt);
}

std::vector<std::string> well_formed_field_names(const TableLayout& layout,
                                                 const WellFormedText& text)
{
    std::vector<std::string> names;
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        names.push_back(well_formed_name(field_name(layout, number), text.decoding, text.encoding));
    }
    return names;
}

RecordTags prepare_well_formed_record_tags(const TableLayout& layout, std::string_view record_name,
                                           ChunkPath path, const WellFormedText& text)
{
    return prepare_tags(layout, record_name, well_formed_field_names(layout, text), path, text);
}

void put_text(OutputStream& out, std::string_view text)
{
    put_bytes(out, with_line_ends(text));
}

void write_prologue(OutputStream& out, bool write_bom, std::string_view encoding,
                    std::string_view root_name, const RootAttributes& root)
{
    if (write_bom) {
        put_bytes(out, utf8_byte_order_mark);
    }
    put_bytes(out, "<?xml version=\"1.0\" encoding=\"");
    put_text(out, encoding);
    put_bytes(out, "\"?>\r\n");
    if (!root.declare_xsi && root.schema_location.empty()) {
        put_bytes(out, tag_line("<", root_name));
        return;
    }
    put_bytes(out, "<");
    put_text(out, root_name);
    if (root.declare_xsi) {
        put_bytes(out, " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");
    }
    if (!root.schema_location.empty()) {
        put_bytes(out, " xsi:noNamespaceSchemaLocation=\"");
        put_bytes(out, root.schema_location);
        put_bytes(out, "\"");
    }
    put_bytes(out, ">\r\n");
}

void write_record(OutputStream& out, const RecordTags& tags, const std::vector<char>& record)
{
    // The kernel reads whole chunks past the fields, into the padding that
    // read_record leaves after the record; a record without it is written
    // from a padded copy.
    static_assert(record_padding >= chunk_overrun);
    const std::size_t padded = tags.record_length + 1 + record_padding;
    if (record.size() < padded) {
        std::vector<char> copy(padded, '\0');
        std::copy_n(record.begin(), std::min(record.size(), tags.record_length), copy.begin());
        write_record(out, tags, copy);
        return;
    }
    const FieldColumn* const columns = tags.columns.data();
    const FieldColumn* const stop = columns + tags.columns.size();
    if (tags.record_bound <= out.block_size) {
        char* const to = reserve_output(out, tags.record_bound);
        commit_output(out, write_columns_of(tags, to, record.data(), columns, stop));
        return;
    }
    // A record larger than the block goes column by column; a column fits
    // a block of one page: a field of at most 255 bytes and names no longer
    // than the descriptors' and the settings' name areas.
    for (const FieldColumn* column = columns; column != stop; ++column) {
        const std::size_t bound =
            tags.well_formed ? well_formed_column_bound(*column, tags.well_formed->encoding)
                             : column_bound(*column);
        char* const to = reserve_output(out, bound);
        commit_output(out, write_columns_of(tags, to, record.data(), column, column + 1));
    }
}

namespace {

// Writes at `to` the columns of `tags` from `first` up to `stop`, none of
// them a memo, through the well-formed kernel.
char* write_typed_columns(const RecordTags& tags, char* to, const char* record, std::size_t first,
                          std::size_t stop, const TypedRecord& typed)
{
    const FieldColumn* const columns = tags.columns.data();
    return tags.typed_kernel(to, record, columns + first, columns + stop, &*tags.well_formed,
                             typed);
}

// Writes the memo column `at` of `tags` of the record `record`, whose
// other columns `typed` holds.
[[gnu::noinline]] void write_memo_column(OutputStream& out, const RecordTags& tags,
                                         const char* record, std::size_t at,
                                         const TypedRecord& typed, MemoSource& memos)
{
    const FieldColumn& column = tags.columns[at];
    TypedField field = tags.typed[at];
    field.record = typed.number;
    if (flag_bit_set(typed.null_flags, field.bits.null_bit)) {
        put_bytes(out, nil_ending);
        put_bytes(out, {column.glue + field.end_tag_size, column.glue_length - field.end_tag_size});
        return;
    }
    put_bytes(out, ">");
    write_typed_value(out, field, {record + column.first, column.length}, *tags.well_formed, memos);
    put_bytes(out, {column.glue, column.glue_length});
}

// Writes the columns of `tags` of the record `record` that `typed` holds,
// from the first memo column on, or all of them when one of their runs is
// larger than the block.
[[gnu::noinline]] void write_typed_runs(OutputStream& out, const RecordTags& tags,
                                        const char* record, const TypedRecord& typed,
                                        MemoSource& memos)
{
    const std::size_t count = tags.columns.size();
    for (std::size_t at = 0; at < count;) {
        if (tags.typed[at].kind == FieldKind::memo) {
            write_memo_column(out, tags, record, at, typed, memos);
            ++at;
            continue;
        }
        const std::size_t end = tags.run_end[at];
        if (tags.run_bound[at] <= out.block_size) {
            char* const to = reserve_output(out, tags.run_bound[at]);
            commit_output(out, write_typed_columns(tags, to, record, at, end, typed));
            at = end;
            continue;
        }
        // A run larger than the block goes column by column.
        for (; at < end; ++at) {
            char* const to = reserve_output(out, tags.column_bound[at]);
            commit_output(out, write_typed_columns(tags, to, record, at, at + 1, typed));
        }
    }
}

} // namespace

bool has_memo_fields(const RecordTags& tags)
{
    return std::ranges::any_of(
        tags.typed, [](const TypedField& field) { return field.kind == FieldKind::memo; });
}

std::optional<std::uint64_t> record_memo_bytes(const RecordTags& tags, const char* record,
                                               MemoFile& file, std::uint64_t most)
{
    std::uint64_t bytes = 0;
    for (std::size_t at = 0; at < tags.typed.size(); ++at) {
        const TypedField& field = tags.typed[at];
        if (field.kind != FieldKind::memo) {
            continue;
        }
        const FieldColumn& column = tags.columns[at];
        const MemoBlockNumber number = parse_memo_block({record + column.first, column.length});
        if (!number.valid || number.block == 0 ||
            start_memo(file, number.block, field.type).status != MemoStatus::ok) {
            continue;
        }
        const std::optional<std::uint64_t> size = memo_size_within(file, most - bytes);
        if (!size) {
            return std::nullopt;
        }
        bytes += *size;
    }
    return bytes;
}

void write_typed_record(OutputStream& out, const RecordTags& tags, const std::vector<char>& record,
                        std::int64_t record_number, MemoSource& memos, StoredValues& stored)
{
    const std::size_t padded = tags.record_length + 1 + record_padding;
    if (record.size() < padded) [[unlikely]] {
        std::vector<char> copy(padded, '\0');
        std::copy_n(record.begin(), std::min(record.size(), tags.record_length), copy.begin());
        write_typed_record(out, tags, copy, record_number, memos, stored);
        return;
    }
    TypedRecord typed;
    typed.columns = tags.columns.data();
    typed.fields = tags.typed.data();
    typed.number = record_number;
    typed.null_flags = {record.data() + tags.null_flags_first, tags.null_flags_length};
    typed.stored = &stored;
    // Most records are one run of columns without a memo, in one block.
    if (tags.one_run && tags.run_bound[0] <= out.block_size) [[likely]] {
        char* const to = reserve_output(out, tags.run_bound[0]);
        commit_output(out, tags.typed_kernel(to, record.data(), tags.columns.data(),
                                             std::to_address(tags.columns.end()),
                                             &*tags.well_formed, typed));
        return;
    }
    write_typed_runs(out, tags, record.data(), typed, memos);
}

void write_epilogue(OutputStream& out, std::string_view root_name)
{
    put_bytes(out, tag_line("</", root_name));
}
