#include "conversion/xml_writer.h"

#include "conversion/plain_field.h"
#include "text/byte_scan.h"
#include "text/byte_text.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view bom_bytes = "\xEF\xBB\xBF";
constexpr std::string_view line_end = "\r\n";
constexpr std::string_view spelled_ampersand = "and";

// Hands the first `count` bytes of the block to the writer and takes the next
// block; after a failed write the stream drops its output.
void hand_over(OutputStream& out, std::size_t count)
{
    if (!out.writer->hand_over(count)) {
        out.write_error = true;
        out.write_errno = out.writer->error_number();
    }
    out.block = out.writer->block();
}

// The blocks begin at page boundaries in memory, and every block handed over
// but the last holds whole pages, so that the file is written page by page
// from page-aligned memory: the system copies that fastest. Makes room for
// `count` more bytes: hands over the whole pages the block holds and carries
// the rest to the front of the next block, or hands over all of it when that
// is not room enough; a run larger than the block is cut by the caller.
[[gnu::noinline]] void make_room(OutputStream& out, std::size_t count)
{
    const std::size_t whole = out.used - out.used % write_page_size;
    if (whole > 0) {
        // The block handed over stays readable until the next hand-over.
        const char* const previous = out.block;
        hand_over(out, whole);
        std::memmove(out.block, previous + whole, out.used - whole);
        out.used -= whole;
    }
    if (out.block_size - out.used < count) {
        hand_over(out, out.used);
        out.used = 0;
    }
}

void reserve(OutputStream& out, std::size_t count)
{
    if (out.block_size - out.used < count) {
        make_room(out, count);
    }
}

// Appends `text` to `target` with each line feed written as CR LF.
void append_text(std::string& target, std::string_view text)
{
    for (const char byte : text) {
        if (byte == '\n') {
            target += line_end;
        } else {
            target += byte;
        }
    }
}

// Returns a line made of `open`, `name` and the line end, as the start and end
// lines of the root and record elements are.
std::string tag_line(std::string_view open, std::string_view name)
{
    std::string line(open);
    append_text(line, name);
    line += '>';
    line += line_end;
    return line;
}

// Copies `text` to `to`, each line feed as CR LF; returns the end of the copy.
// `to` has room for twice the text.
char* copy_text(char* to, std::string_view text, bool has_line_feed)
{
    if (!has_line_feed) {
        std::memcpy(to, text.data(), text.size());
        return to + text.size();
    }
    for (const char byte : text) {
        if (byte == '\n') {
            *to++ = '\r';
        }
        *to++ = byte;
    }
    return to;
}

char* copy_bytes(char* to, std::string_view bytes)
{
    std::memcpy(to, bytes.data(), bytes.size());
    return to + bytes.size();
}

// Appends `piece` to the tag store; returns its place in the store. The
// pieces lie next to each other, and padding after the last one lets each be
// copied in whole chunks.
std::size_t store_piece(std::vector<char>& store, std::string_view piece)
{
    const std::size_t at = store.size();
    store.insert(store.end(), piece.begin(), piece.end());
    return at;
}

// Whether the stream holds the tag lines of `layout` under `record_tag`.
bool tags_prepared(const OutputStream& out, std::string_view record_tag, const TableLayout& layout)
{
    return out.tags_layout == &layout && out.field_starts.size() == layout.field_count &&
           out.tags_record_tag == record_tag;
}

// Builds the tag lines of `layout` under `record_tag` into the stream.
[[gnu::noinline]] void prepare_tags(OutputStream& out, std::string_view record_tag,
                                    const TableLayout& layout)
{
    out.tags_layout = &layout;
    out.tags_record_tag = record_tag;
    out.record_start = tag_line("<", record_tag);
    out.record_end = tag_line("</", record_tag);
    out.field_starts.clear();
    out.field_ends.clear();
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        const std::string_view name = field_name(layout, number);
        std::string start = "<";
        append_text(start, name);
        start += '>';
        out.field_starts.push_back(std::move(start));
        out.field_ends.push_back(tag_line("</", name));
    }

    out.tag_bytes.clear();
    out.columns.clear();
    out.fields_inside_record = true;
    const std::string& first_start =
        layout.field_count > 0 ? out.field_starts.front() : out.record_end;
    const std::string lead = out.record_start + first_start;
    out.lead = store_piece(out.tag_bytes, lead);
    out.lead_length = lead.size();
    std::size_t bound = lead.size() + 2 * plain_overrun;
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        const std::uint64_t first = layout.field_start[number - 1];
        const std::uint64_t length = layout.field_start[number] - first;
        if (layout.field_start[number] > layout.record_length) {
            out.fields_inside_record = false;
        }
        const std::string glue =
            out.field_ends[number - 1] +
            (number < layout.field_count ? out.field_starts[number] : out.record_end);
        PlainColumn column;
        if (out.fields_inside_record) {
            column.first = static_cast<std::uint32_t>(first);
            column.length = static_cast<std::uint32_t>(length);
            column.masks = short_field_masks(column.length);
        }
        column.glue = store_piece(out.tag_bytes, glue);
        column.glue_length = static_cast<std::uint32_t>(glue.size());
        out.columns.push_back(column);
        // A value doubles at most by line feeds, plus the two bytes "and"
        // adds; every piece may be written in chunks past its end.
        bound += glue.size() + 2 * static_cast<std::size_t>(length) + spelled_ampersand.size() +
                 plain_overrun;
    }
    out.tag_bytes.insert(out.tag_bytes.end(), plain_overrun, '\0');
    out.record_bound = bound;
}

// Writes a cleaned value into the block at `to`; returns its end.
char* copy_value(char* to, const CleanValue& value)
{
    to = copy_text(to, value.head, value.has_line_feed);
    if (value.spelled_and) {
        to = copy_bytes(to, spelled_ampersand);
        to = copy_text(to, value.tail, value.has_line_feed);
    }
    return to;
}

// Writes the field line through the general path, for records too large to
// fit the block at once.
void put_field(OutputStream& out, const std::string& start, const CleanValue& value,
               const std::string& end)
{
    put_bytes(out, start);
    put_text(out, value.head);
    if (value.spelled_and) {
        put_bytes(out, spelled_ampersand);
        put_text(out, value.tail);
    }
    put_bytes(out, end);
}

} // namespace

OutputStream make_output_stream(BinaryFile file, WriteMode mode)
{
    OutputStream out;
    out.file = std::move(file);
    out.writer = std::make_unique<BlockWriter>(out.file.get(), mode);
    out.block = out.writer->block();
    out.block_size = out.writer->block_size();
    out.wide_chunks = wide_chunks_available();
    return out;
}

void put_bytes(OutputStream& out, std::string_view text)
{
    reserve(out, text.size());
    // A text larger than the block fills whole blocks first.
    while (text.size() > out.block_size - out.used) {
        const std::size_t piece = out.block_size - out.used;
        std::memcpy(out.block + out.used, text.data(), piece);
        text.remove_prefix(piece);
        hand_over(out, out.block_size);
        out.used = 0;
    }
    std::memcpy(out.block + out.used, text.data(), text.size());
    out.used += text.size();
}

void put_text(OutputStream& out, std::string_view text)
{
    for (;;) {
        const void* found = std::memchr(text.data(), '\n', text.size());
        if (found == nullptr) {
            put_bytes(out, text);
            return;
        }
        const auto before = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        put_bytes(out, text.substr(0, before));
        put_bytes(out, line_end);
        text.remove_prefix(before + 1);
    }
}

bool flush_output(OutputStream& out)
{
    if (out.used > 0) {
        hand_over(out, out.used);
        out.used = 0;
    }
    if (!out.writer->drain()) {
        out.write_error = true;
        out.write_errno = out.writer->error_number();
    }
    return !out.write_error;
}

bool finish_output(OutputStream& out)
{
    if (out.used > 0) {
        hand_over(out, out.used);
        out.used = 0;
    }
    const int failure = out.writer->finish();
    if (failure != 0) {
        out.write_error = true;
        out.write_errno = failure;
    }
    return !out.write_error;
}

void write_prologue(OutputStream& out, bool write_bom, std::string_view encoding,
                    std::string_view root_name)
{
    if (write_bom) {
        put_bytes(out, bom_bytes);
    }
    put_bytes(out, "<?xml version=\"1.0\" encoding=\"");
    put_text(out, encoding);
    put_bytes(out, "\"?>");
    put_bytes(out, line_end);
    put_bytes(out, tag_line("<", root_name));
}

void write_record(OutputStream& out, std::string_view record_tag, const TableLayout& layout,
                  const std::vector<char>& record)
{
    if (!tags_prepared(out, record_tag, layout)) {
        prepare_tags(out, record_tag, layout);
    }
    if (out.record_bound > out.block_size) {
        put_bytes(out, out.record_start);
        for (std::size_t number = 1; number <= layout.field_count; ++number) {
            put_field(out, out.field_starts[number - 1],
                      clean_value_pieces(field_text(layout, record, number)),
                      out.field_ends[number - 1]);
        }
        put_bytes(out, out.record_end);
        return;
    }
    // The whole record fits the block: write it without further checks.
    reserve(out, out.record_bound);
    char* const begin = out.block + out.used;
    // The fast path reads past the fields, into the record buffer's padding.
    static_assert(record_padding >= plain_overrun);
    const bool fast = out.fields_inside_record &&
                      record.size() >= std::size_t{layout.record_length} + 1 + record_padding;
    // The arrays are read through local pointers: the writes through `to`
    // could otherwise alias them and force every pointer to be loaded again.
    const char* const tags = out.tag_bytes.data();
    const std::size_t field_count = layout.field_count;
    const PlainColumn* const columns = out.columns.data();
    const PlainColumn* const stop = columns + field_count;
    const char* const bytes = record.data();
    char* to = copy_chunks(begin, tags + out.lead, out.lead_length);
    for (const PlainColumn* column = columns; column != stop; ++column) {
        if (fast) {
            const PlainRun run = out.wide_chunks
                                     ? write_plain_fields_wide(to, bytes, tags, column, stop)
                                     : write_plain_fields(to, bytes, tags, column, stop);
            to = run.end;
            column = run.column;
            if (column == stop) {
                break;
            }
        }
        // The field is not plain, or the record too short for the fast path.
        const auto number = static_cast<std::size_t>(column - columns) + 1;
        to = copy_value(to, clean_value_pieces(field_text(layout, record, number)));
        to = copy_chunks(to, tags + column->glue, column->glue_length);
    }
    out.used += static_cast<std::size_t>(to - begin);
}

void write_epilogue(OutputStream& out, std::string_view root_name)
{
    put_bytes(out, tag_line("</", root_name));
}

std::string replace_first(std::string_view input, char mark, std::string_view replacement)
{
    const std::size_t position = input.find(mark);
    if (position == std::string_view::npos) {
        return std::string(input);
    }
    std::string result(input.substr(0, position));
    result += replacement;
    result += input.substr(position + 1);
    return result;
}

CleanValue clean_value_pieces(std::string_view raw)
{
    CleanValue value;
    if (raw.empty()) {
        // A view into the record rather than a null one: it is copied from.
        value.head = raw;
        return value;
    }
    // The fixed texts test the first byte after the ampersand was spelled out,
    // so a value that begins with '&' begins with 'a'.
    const std::string_view fixed = fixed_text(raw.front());
    if (!fixed.empty()) {
        value.head = fixed;
        return value;
    }
    // Trimming does not depend on the ampersand: it is no byte that trimming
    // removes, and a one-byte "&" becomes "and", which has nothing to trim.
    const std::string_view kept = raw.size() > 1 ? trim_right(raw) : raw;
    std::size_t ampersand = kept.size();
    std::size_t at = 0;
    if constexpr (word_scan_available) {
        for (; at + word_size <= kept.size(); at += word_size) {
            const std::uint64_t word = load_word(kept.data() + at);
            value.has_line_feed = value.has_line_feed || equal_bytes(word, '\n') != 0;
            const std::uint64_t ampersands = equal_bytes(word, '&');
            if (ampersands != 0 && ampersand == kept.size()) {
                ampersand = at + first_flagged(ampersands);
            }
        }
    }
    for (; at < kept.size(); ++at) {
        const char byte = kept[at];
        if (byte == '\n') {
            value.has_line_feed = true;
        } else if (byte == '&' && ampersand == kept.size()) {
            ampersand = at;
        }
    }
    if (ampersand == kept.size()) {
        value.head = kept;
        return value;
    }
    value.head = kept.substr(0, ampersand);
    value.spelled_and = true;
    value.tail = kept.substr(ampersand + 1);
    return value;
}

std::string clean_value(std::string_view raw)
{
    const CleanValue value = clean_value_pieces(raw);
    std::string cleaned(value.head);
    if (value.spelled_and) {
        cleaned += spelled_ampersand;
        cleaned += value.tail;
    }
    return cleaned;
}
