// Holds every path of the record writer to one plain rule: each record is
// written on every path the processor can run and compared with a document
// built here from clean_value and the field bytes, one byte at a time.
#include "conversion/xml_writer.h"

#include "conversion/value_cleaning.h"
#include "temporary_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// One path of the record writer, named for the failure messages.
struct Path {
    std::string name;
    ChunkPath chunk = ChunkPath::portable;
};

// The paths the processor runs.
std::vector<Path> runnable_paths()
{
    std::vector<Path> paths;
    for (const ChunkPath chunk : all_chunk_paths()) {
        if (chunk_path_runs(chunk)) {
            paths.push_back(
                Path{chunk == ChunkPath::sse2 ? "SSE2 chunks" : "portable chunks", chunk});
        }
    }
    return paths;
}

// A table layout as the test builds it: the fields' names and lengths, and
// the record length, which may cut the last fields short or leave them out.
struct Layout {
    std::vector<std::string> names;
    std::vector<std::size_t> lengths;
    std::size_t record_length = 1;
};

TableLayout table_layout(const Layout& plan)
{
    TableLayout layout;
    clear_fields(layout);
    for (std::size_t i = 0; i < plan.names.size(); ++i) {
        add_field(layout, plan.names[i], plan.lengths[i]);
    }
    layout.record_length = static_cast<std::uint16_t>(plan.record_length);
    return layout;
}

// Bytes after the record's NUL: whatever the table held after the record,
// so never a NUL and full of bytes that would change a value.
constexpr std::string_view after_record = "&\n \r\x08&x\x14 ";

// The record buffer as the table reader fills it: the record's bytes, a NUL,
// then padding that holds bytes of the table beyond the record.
std::vector<char> record_buffer(const std::string& bytes)
{
    std::vector<char> record(bytes.begin(), bytes.end());
    record.push_back('\0');
    for (std::size_t i = 0; i < record_padding; ++i) {
        record.push_back(after_record[i % after_record.size()]);
    }
    return record;
}

std::string with_crlf(std::string_view text)
{
    std::string result;
    for (const char byte : text) {
        if (byte == '\n') {
            result += '\r';
        }
        result += byte;
    }
    return result;
}

// The record element as the document's rules give it, byte by byte.
std::string plain_record(const Layout& plan, std::string_view tag, const std::string& bytes)
{
    std::string document = "<" + with_crlf(tag) + ">\r\n";
    std::size_t first = 1;
    for (std::size_t i = 0; i < plan.names.size(); ++i) {
        const std::size_t stop = std::min(first + plan.lengths[i], plan.record_length);
        std::string raw = first < stop ? bytes.substr(first, stop - first) : "";
        raw = raw.substr(0, raw.find('\0'));
        const std::string name = with_crlf(plan.names[i]);
        document += "<" + name + ">" + with_crlf(clean_value(raw)) + "</" + name + ">\r\n";
        first += plan.lengths[i];
    }
    return document + "</" + with_crlf(tag) + ">\r\n";
}

// Writes `records` (each the bytes of one record, flag byte first) on
// `path` into a temporary file and returns the bytes that reached it.
std::string written_on(const Path& path, const Layout& plan, std::string_view tag,
                       const std::vector<std::string>& records)
{
    const RecordTags tags = prepare_record_tags(table_layout(plan), tag, path.chunk);
    std::FILE* file = open_temporary_file();
    OutputStream out = make_output_stream(BinaryFile(file), WriteMode::behind, output_block_size);
    for (const std::string& bytes : records) {
        write_record(out, tags, record_buffer(bytes));
    }
    const WrittenFile finished = finish_output(out);
    EXPECT_EQ(finished.error, 0);
    std::rewind(file);
    std::string written;
    char buffer[1 << 16];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        written.append(buffer, count);
    }
    return written;
}

// Shows bytes with control bytes and bytes above 0x7E escaped.
std::string shown(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x20 || value > 0x7E) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", value);
            text += escape;
        } else {
            text += byte;
        }
    }
    return text;
}

// Fails with the first place where `actual` leaves `expected`.
void expect_same_bytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected) {
        return;
    }
    const auto differ = static_cast<std::size_t>(
        std::mismatch(actual.begin(),
                      actual.begin() +
                          static_cast<std::ptrdiff_t>(std::min(actual.size(), expected.size())),
                      expected.begin())
            .first -
        actual.begin());
    const std::size_t from = differ > 60 ? differ - 60 : 0;
    ADD_FAILURE() << "sizes " << actual.size() << " and " << expected.size()
                  << ", first difference at byte " << differ
                  << "\n  written:  " << shown(actual.substr(from, 120))
                  << "\n  expected: " << shown(expected.substr(from, 120));
}

// Writes the records on every path and compares each document with the
// plain one.
void expect_plain_on_every_path(const Layout& plan, std::string_view tag,
                                const std::vector<std::string>& records)
{
    std::string expected;
    for (const std::string& bytes : records) {
        expected += plain_record(plan, tag, bytes);
    }
    for (const Path& path : runnable_paths()) {
        SCOPED_TRACE(path.name);
        expect_same_bytes(written_on(path, plan, tag, records), expected);
    }
}

// A value of `length` bytes of letters, each byte telling its position, so
// that a byte copied to the wrong place shows.
std::string letters(std::size_t length)
{
    std::string value;
    for (std::size_t i = 0; i < length; ++i) {
        value += static_cast<char>('A' + i % 26);
    }
    return value;
}

// A kind of value: letters with `mark` written over them from a position
// on, repeated up to the value's end when `to_end` is set; with
// `ampersand_first` the first byte is an ampersand too.
struct Kind {
    std::string mark;
    bool to_end = false;
    bool ampersand_first = false;
};

std::vector<Kind> value_kinds()
{
    std::vector<Kind> kinds = {
        {"", false, false},         // plain bytes
        {"&", false, false},        // an ampersand, first or later
        {"&", false, true},         // an ampersand after the first one
        {" ", true, false},         // trailing spaces from the position on
        {" \r\n", true, false},     // trailing spaces, carriage returns and line feeds
        {"\r\n", true, false},      // trailing CR LF pairs
        {" ", false, false},        // one space inside
        {"\r\n", false, false},     // a CR LF inside
        {"\t", false, false},       // a tab, which trimming keeps
        {"\x80", false, false},     // bytes 0x80 to 0xFF, no control bytes
        {"\xFF\xE4", false, false}, //
        {"\0"s, false, false},      // the text ends at a NUL
        {"&\0"s, false, false},     // an ampersand just before the NUL
        {"\0&"s, false, false},     // an ampersand just after it
        {"\n\0"s, false, false},    // a line feed just before it
        {" \0"s, false, false},     // a space just before it
        {"\x7F", false, false},     // the byte above the last control byte
        {"\x1F", false, false},     // the last control byte
        {"\x20\x1F", false, false}, //
    };
    // Every control byte, so the fixed-text marks 0x08 to 0x14 (and the
    // line feed and carriage return among them) first and later.
    for (int byte = 0x01; byte < 0x20; ++byte) {
        kinds.push_back({std::string(1, static_cast<char>(byte)), false, false});
    }
    return kinds;
}

std::string value_of(const Kind& kind, std::size_t length, std::size_t position)
{
    std::string value = letters(length);
    if (kind.ampersand_first && length > 0) {
        value[0] = '&';
    }
    for (std::size_t at = position, i = 0; at < length && !kind.mark.empty(); ++at, ++i) {
        if (!kind.to_end && i == kind.mark.size()) {
            break;
        }
        value[at] = kind.mark[i % kind.mark.size()];
    }
    return value;
}

// The field lengths the tests take: every length up to 70, and a few up to
// the longest a field can be.
std::vector<std::size_t> field_lengths()
{
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 70; ++length) {
        lengths.push_back(length);
    }
    for (const std::size_t length :
         std::initializer_list<std::size_t>{95, 127, 128, 129, 200, 254, 255}) {
        lengths.push_back(length);
    }
    return lengths;
}

// Every kind of value at every position, for one field length.
std::vector<std::string> values_of_length(std::size_t length)
{
    std::vector<std::string> values;
    for (const Kind& kind : value_kinds()) {
        for (std::size_t position = 0; position < std::max<std::size_t>(length, 1); ++position) {
            values.push_back(value_of(kind, length, position));
        }
    }
    return values;
}

// Lays `values` out as records of fields of their own lengths, each record
// at most `record_limit` bytes; fills `plans` and `records` in step.
void pack_records(const std::vector<std::string>& values, std::size_t record_limit,
                  std::vector<Layout>& plans, std::vector<std::string>& records)
{
    Layout plan;
    std::string bytes = " ";
    for (const std::string& value : values) {
        if (bytes.size() + value.size() > record_limit && !plan.names.empty()) {
            plan.record_length = bytes.size();
            plans.push_back(plan);
            records.push_back(bytes);
            plan = Layout{};
            bytes = " ";
        }
        plan.names.push_back("F" + std::to_string(plan.names.size() + 1));
        plan.lengths.push_back(value.size());
        bytes += value;
    }
    plan.record_length = bytes.size();
    plans.push_back(plan);
    records.push_back(bytes);
}

} // namespace

TEST(WriteRecord, EveryKindOfValueAtEveryPositionAndLengthOnEveryPath)
{
    for (const std::size_t length : field_lengths()) {
        SCOPED_TRACE("fields of " + std::to_string(length) + " bytes");
        const std::vector<std::string> values = values_of_length(length);
        // Many fields to a record, so that each value has neighbours on
        // both sides.
        std::vector<Layout> plans;
        std::vector<std::string> records;
        pack_records(values, 4000, plans, records);
        for (std::size_t i = 0; i < plans.size(); ++i) {
            expect_plain_on_every_path(plans[i], "R", {records[i]});
        }
        // One field to a record, so that each value meets the record's end
        // and the bytes after it.
        Layout single;
        single.names = {"VALUE"};
        single.lengths = {length};
        single.record_length = 1 + length;
        std::vector<std::string> alone;
        for (const std::string& value : values) {
            alone.push_back(" " + value);
        }
        expect_plain_on_every_path(single, "R", alone);
    }
}

TEST(WriteRecord, FieldsReachingPastTheRecordEndAreCutThere)
{
    // Fields of every length; the record ends inside some field, between
    // two, or before the first.
    Layout plan;
    std::string bytes = " ";
    for (std::size_t length = 0; length <= 70; ++length) {
        plan.names.push_back("F" + std::to_string(length));
        plan.lengths.push_back(length);
        bytes += value_of({"&", false, false}, length, length / 2);
    }
    for (std::size_t cut = 0; cut <= bytes.size(); cut += 7) {
        SCOPED_TRACE("record of " + std::to_string(cut) + " bytes");
        Layout cut_plan = plan;
        cut_plan.record_length = std::max<std::size_t>(cut, 1);
        expect_plain_on_every_path(cut_plan, "R", {bytes.substr(0, cut_plan.record_length)});
    }
    // A long field that begins inside the record and one far past its end.
    Layout long_fields;
    long_fields.names = {"A", "LONG", "PAST"};
    long_fields.lengths = {3, 255, 255};
    for (const std::size_t record_length :
         std::initializer_list<std::size_t>{1, 2, 4, 5, 20, 40, 100, 258, 259, 300}) {
        long_fields.record_length = record_length;
        std::string record = " " + letters(record_length - 1);
        expect_plain_on_every_path(long_fields, "R", {record});
    }
}

TEST(WriteRecord, MixedValuesOfEveryKindOnEveryPath)
{
    // Values drawn from the bytes that matter, in every order; the engine's
    // sequence is the same on every platform.
    constexpr std::string_view alphabet = "aaaaZZ  &&\r\n\n\0\x08\x09\x0A\x0D\x14\x15\x1F\t\x80\xFF"
                                          "        "sv;
    std::mt19937 engine(13);
    std::vector<std::string> values;
    for (int i = 0; i < 6000; ++i) {
        const std::size_t length = i % 10 == 0 ? engine() % 256 : engine() % 71;
        std::string value;
        for (std::size_t at = 0; at < length; ++at) {
            value += alphabet[engine() % alphabet.size()];
        }
        values.push_back(value);
    }
    std::vector<Layout> plans;
    std::vector<std::string> records;
    pack_records(values, 1500, plans, records);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        expect_plain_on_every_path(plans[i], i % 2 == 0 ? "R" : "ROW\nLF", {records[i]});
    }
}

TEST(WriteRecord, LayoutsWithNoFieldAndWithVeryManyFields)
{
    expect_plain_on_every_path(Layout{}, "RECORD", {" ", "*"});

    // About 30,000 fields with names of 11 bytes: one record is larger than
    // the output block. Small records before and after it.
    Layout many;
    std::string big = " ";
    std::mt19937 engine(30000);
    constexpr std::string_view alphabet = "ab &\n\0\x08 "sv;
    for (std::size_t i = 0; i < 30000; ++i) {
        std::string name = std::to_string(i);
        name = "FIELD" + std::string(6 - name.size(), '0') + name;
        many.names.push_back(name);
        const std::size_t length = engine() % 4;
        many.lengths.push_back(length);
        for (std::size_t at = 0; at < length; ++at) {
            big += alphabet[engine() % alphabet.size()];
        }
    }
    many.record_length = big.size();
    std::string small = big;
    std::fill(small.begin() + 1, small.end(), ' ');
    expect_plain_on_every_path(many, "R", {small, big, small, big, big});

    // A record of one long field after another, larger than the block with
    // its tags: names of 32 bytes, and values that grow by their line feeds.
    Layout wide;
    std::string record = " ";
    for (std::size_t i = 0; i < 255; ++i) {
        std::string name(32, 'N');
        name.back() = static_cast<char>('A' + i % 26);
        wide.names.push_back(name);
        wide.lengths.push_back(255);
        record += std::string(254, '\n') + "x";
    }
    wide.record_length = std::min<std::size_t>(record.size(), 65535);
    record.resize(wide.record_length);
    expect_plain_on_every_path(wide, "R", {record, record, record});
}

TEST(ChunkPaths, ThePortablePathAndTheFastestRun)
{
    EXPECT_TRUE(chunk_path_runs(ChunkPath::portable));
    EXPECT_TRUE(chunk_path_runs(fastest_chunk_path()));
#if defined(__x86_64__)
    // Every x86-64 processor has SSE2.
    EXPECT_TRUE(chunk_path_runs(ChunkPath::sse2));
    EXPECT_NE(fastest_chunk_path(), ChunkPath::portable);
#endif
    for (const Path& path : runnable_paths()) {
        RecordProperty(path.name, "runs");
    }
}
