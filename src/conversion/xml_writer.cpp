#include "conversion/xml_writer.h"

#include "text/byte_text.h"

#include <cerrno>
#include <cstring>

namespace {

// Output is written to the file in blocks of this size.
constexpr std::size_t output_block_size = std::size_t{1} << 20;

constexpr std::string_view bom_bytes = "\xEF\xBB\xBF";
constexpr std::string_view line_end = "\r\n";

// The first bytes that make a value a fixed text.
constexpr char true_mark = 0x08;
constexpr char false_mark = 0x09;
constexpr char blank_first = 0x0A;
constexpr char blank_last = 0x14;

// Makes room for `count` more bytes, flushing the block when needed; a run
// larger than the block is written straight through by the caller.
void reserve(OutputStream& out, std::size_t count)
{
    if (out.block.size() - out.used < count) {
        flush_output(out);
    }
}

void write_through(OutputStream& out, std::string_view text)
{
    if (out.write_error) {
        return;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out.file.get()) != text.size()) {
        out.write_error = true;
        out.write_errno = errno != 0 ? errno : EIO;
    }
}

// Writes a line made of `open`, `name` and the line end, as the start and
// end lines of the root and record elements are.
void put_tag_line(OutputStream& out, std::string_view open, std::string_view name)
{
    put_bytes(out, open);
    put_text(out, name);
    put_bytes(out, ">");
    put_bytes(out, line_end);
}

// Fills `result` with `input` whose first `mark` became `replacement`; false,
// leaving `result` alone, when `input` holds no `mark`.
bool replace_first_into(std::string& result, std::string_view input, char mark,
                        std::string_view replacement)
{
    const std::size_t position = input.find(mark);
    if (position == std::string_view::npos) {
        return false;
    }
    result.assign(input.substr(0, position));
    result.append(replacement);
    result.append(input.substr(position + 1));
    return true;
}

} // namespace

OutputStream make_output_stream(BinaryFile file)
{
    OutputStream out;
    out.file = std::move(file);
    out.block.resize(output_block_size);
    return out;
}

void put_bytes(OutputStream& out, std::string_view text)
{
    reserve(out, text.size());
    if (text.size() > out.block.size()) {
        write_through(out, text);
        return;
    }
    std::memcpy(out.block.data() + out.used, text.data(), text.size());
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
        write_through(out, {out.block.data(), out.used});
        out.used = 0;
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
    put_tag_line(out, "<", root_name);
}

void write_record(OutputStream& out, std::string_view record_tag, const TableLayout& layout,
                  const std::vector<char>& record)
{
    put_tag_line(out, "<", record_tag);
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        const std::string_view name = layout.field_names[number];
        const std::string_view value =
            clean_value(field_text(layout, record, number), out.value_scratch);
        put_bytes(out, "<");
        put_text(out, name);
        put_bytes(out, ">");
        put_text(out, value);
        put_bytes(out, "</");
        put_text(out, name);
        put_bytes(out, ">");
        put_bytes(out, line_end);
    }
    put_tag_line(out, "</", record_tag);
}

void write_epilogue(OutputStream& out, std::string_view root_name)
{
    put_tag_line(out, "</", root_name);
}

std::string replace_first(std::string_view input, char mark, std::string_view replacement)
{
    std::string result;
    if (!replace_first_into(result, input, mark, replacement)) {
        result.assign(input);
    }
    return result;
}

std::string_view clean_value(std::string_view raw, std::string& scratch)
{
    std::string_view value = raw;
    if (replace_first_into(scratch, raw, '&', "and")) {
        value = scratch;
    }
    if (!value.empty()) {
        const char first = value.front();
        if (first == true_mark) {
            return "True";
        }
        if (first == false_mark) {
            return "False";
        }
        if (first >= blank_first && first <= blank_last) {
            return " ";
        }
    }
    if (value.size() > 1) {
        value = trim_right(value);
    }
    return value;
}

std::string clean_value(std::string_view raw)
{
    std::string scratch;
    return std::string(clean_value(raw, scratch));
}
