#include "conversion/xml_writer.h"

#include "text/byte_text.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr std::string_view bom_bytes = "\xEF\xBB\xBF";

// Returns a line made of `open`, `name` and the line end, as the start and end
// lines of the root and record elements are.
std::string tag_line(std::string_view open, std::string_view name)
{
    return std::string(open) + with_line_ends(name) + ">\r\n";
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

} // namespace

RecordTags prepare_record_tags(const TableLayout& layout, std::string_view record_tag,
                               ChunkPath path)
{
    RecordTags tags;
    tags.path = path;
    tags.record_length = layout.record_length;
    tags.columns.emplace_back();
    std::vector<std::size_t> places;
    std::string piece = tag_line("<", record_tag);
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        const std::string name = with_line_ends(field_name(layout, number));
        piece += "<";
        piece += name;
        piece += ">";
        end_column(tags, places, piece);
        const FieldSpan span = field_span(layout, number);
        tags.columns.push_back(make_column(span.first, span.length));
        piece = "</" + name + ">\r\n";
    }
    end_column(tags, places, piece + tag_line("</", record_tag));
    tags.tag_bytes.insert(tags.tag_bytes.end(), chunk_overrun, '\0');
    for (std::size_t i = 0; i < places.size(); ++i) {
        tags.columns[i].glue = tags.tag_bytes.data() + places[i];
    }
    std::size_t bound = chunk_overrun;
    for (const FieldColumn& column : tags.columns) {
        bound += column_bound(column) - chunk_overrun;
    }
    tags.record_bound = bound;
    return tags;
}

void put_text(OutputStream& out, std::string_view text)
{
    put_bytes(out, with_line_ends(text));
}

void write_prologue(OutputStream& out, bool write_bom, std::string_view encoding,
                    std::string_view root_name)
{
    if (write_bom) {
        put_bytes(out, bom_bytes);
    }
    put_bytes(out, "<?xml version=\"1.0\" encoding=\"");
    put_text(out, encoding);
    put_bytes(out, "\"?>\r\n");
    put_bytes(out, tag_line("<", root_name));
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
        commit_output(out, write_columns(tags.path, to, record.data(), columns, stop));
        return;
    }
    // A record larger than the block goes column by column; a column fits
    // a block of one page: a field of at most 255 bytes and names no longer
    // than the descriptors' and the settings' name areas.
    for (const FieldColumn* column = columns; column != stop; ++column) {
        char* const to = reserve_output(out, column_bound(*column));
        commit_output(out, write_columns(tags.path, to, record.data(), column, column + 1));
    }
}

void write_epilogue(OutputStream& out, std::string_view root_name)
{
    put_bytes(out, tag_line("</", root_name));
}
