// The one harness of the document's writing: each case is a table built as
// a file and read back through the table reader, then written as a whole
// document by the run's own record loop (write_records, which leaves the
// deleted records out) in every way the writer can take (each chunk path
// the processor runs, by the writer thread and in the caller, through
// blocks of one page and of the run's size, and the run's way with one to
// three workers over ranges of several sizes) and compared byte for byte with
// the document that
// each rule's plain function builds from the field bytes alone: the legacy
// rule of clean_value, and the well-formed rule of well_formed_value under
// a few code pages and labels.
#include "document/value_cleaning.h"
#include "document/xml_writer.h"
#include "run/conversion_run.h"
#include "table/table_reader.h"

#include "dbf_builder.h"
#include "temporary_file.h"
#include "test_oracles.h"
#include "ways_of_writing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// What the run hands the writer for the document's own lines.
struct DocumentSettings {
    bool write_bom = false;
    std::string encoding = "windows-1250";
    std::string root_name = "T";
    std::string record_tag = "R";
};

// One case: a table, whose live records are written whatever else their
// flag byte holds, and the settings of its document.
struct HarnessCase {
    TablePlan table;
    DocumentSettings settings;
};

// The bytes of the table file after its records: never a NUL, and full of
// bytes that would change a value, so that what the reader leaves after the
// last records shows wherever a path takes it for part of a value.
constexpr std::string_view after_records = "&\n \r\x08&x\x14 &\n \r\x08&x\x14 &\n \r\x08&x\x14 "
                                           "&\n \r\x08&x\x14 &\n \r\x08&x\x14 &\n \r\x08&x\x14 ";

// The record length a table's header gives.
std::size_t record_length_of(const TablePlan& plan)
{
    std::size_t length = 1;
    for (const FieldPlan& field : plan.fields) {
        length += field.length;
    }
    return plan.record_length.value_or(static_cast<std::uint16_t>(length));
}

// A table as the reader gives it: its layout and each record buffer as
// read_record leaves it, padding included.
struct ReadTable {
    TableLayout layout;
    std::vector<std::vector<char>> records;
    // The table file's bytes, which the run's record loop reads again.
    std::string bytes;
};

// Writes the table of `plan` to a file and reads it back through the reader.
ReadTable read_back(const TablePlan& plan)
{
    ReadTable read;
    read.bytes = build_table(plan) + std::string(after_records);
    std::FILE* file = open_temporary_file_holding(read.bytes);
    EXPECT_NE(file, nullptr);
    TableStream table = make_table_stream(BinaryFile(file));
    EXPECT_TRUE(read_table_header(table, read.layout));
    EXPECT_TRUE(read_field_layout(table, read.layout));
    EXPECT_TRUE(seek_first_record(table, read.layout));
    // The plan is the table the reader found.
    EXPECT_EQ(read.layout.field_count, plan.fields.size());
    for (std::size_t i = 0; i < std::min(read.layout.field_count, plan.fields.size()); ++i) {
        EXPECT_EQ(field_name(read.layout, i + 1), plan.fields[i].name);
    }
    // One buffer for every record, as the run keeps it, so that its padding
    // holds what the records before left there.
    std::vector<char> record;
    for (const std::string& planned : plan.records) {
        EXPECT_EQ(planned.size(), record_length_of(plan));
        EXPECT_TRUE(read_record(table, read.layout, record));
        read.records.push_back(record);
    }
    return read;
}

// Writes the document of `read` under `settings` in `way`, by the
// well-formed rule under `well_formed` when it is set, and returns the bytes
// that reached the file.
std::string written_in(const WayOfWriting& way, const DocumentSettings& settings,
                       const std::optional<WellFormedText>& well_formed, const ReadTable& read,
                       const WorkerPlan& plan = {})
{
    std::FILE* file = open_temporary_file();
    EXPECT_NE(file, nullptr);
    // With workers, through the blocks the run takes for them.
    OutputStream out = plan.workers > 0
                           ? make_output_stream(BinaryFile(file), way.mode, range_block_size,
                                                range_block_count(plan.workers))
                           : make_output_stream(BinaryFile(file), way.mode, way.block_size);
    write_prologue(out, settings.write_bom, settings.encoding, settings.root_name, {});
    const RecordTags tags = well_formed
                                ? prepare_well_formed_record_tags(read.layout, settings.record_tag,
                                                                  way.path, *well_formed)
                                : prepare_record_tags(read.layout, settings.record_tag, way.path);
    // The run's own record loop over the table read again, deleted records
    // and typed fields its way.
    std::FILE* input = open_temporary_file_holding(read.bytes);
    EXPECT_NE(input, nullptr);
    TableStream table = make_table_stream(BinaryFile(input));
    TableLayout layout = read.layout;
    EXPECT_TRUE(seek_first_record(table, layout));
    RecordsRead records;
    records.at_records = true;
    records.record_length = layout.record_length;
    records.counted = static_cast<std::int64_t>(read.records.size());
    MemoSource memos;
    const FallbackCount fallback;
    RecordTallies tallies;
    write_records(table, layout, tags, out, records, memos, fallback, tallies, plan);
    EXPECT_EQ(records.complete, records.counted);
    EXPECT_EQ(memos.summary.failures, 0);
    write_epilogue(out, settings.root_name);
    const WrittenFile written = finish_output(out);
    EXPECT_EQ(written.error, 0);
    return read_stream_bytes(written.file.get());
}

// Whether the run leaves `record` out of the document: its flag byte marks
// it deleted.
bool is_deleted(const std::string& record)
{
    return !record.empty() && record[0] == '*';
}

// The bytes of each field of each live record of `plan`, cut at the
// record's end.
std::vector<std::vector<std::string>> field_bytes(const TablePlan& plan)
{
    const std::size_t record_length = record_length_of(plan);
    std::vector<std::vector<std::string>> records;
    for (const std::string& record : plan.records) {
        if (is_deleted(record)) {
            continue;
        }
        std::vector<std::string>& fields = records.emplace_back();
        std::size_t first = 1;
        for (const FieldPlan& field : plan.fields) {
            const std::size_t stop = std::min(first + field.length, record_length);
            fields.push_back(first < stop ? record.substr(first, stop - first) : "");
            first += field.length;
        }
    }
    return records;
}

// The document of the well-formed rule under `text`: each field's bytes by
// well_formed_value, each name by well_formed_name; the document's own
// names as the settings give them.
std::string well_formed_document(const HarnessCase& c, const WellFormedText& text)
{
    // The run hands the writer names that hold no line feed; the writer
    // still writes any it is given as CR LF.
    const std::string tag = with_crlf(c.settings.record_tag);
    std::string document =
        xml_prologue(c.settings.write_bom, c.settings.encoding, c.settings.root_name);
    for (const std::vector<std::string>& fields : field_bytes(c.table)) {
        document += "<" + tag + ">\r\n";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string name =
                well_formed_name(c.table.fields[i].name, text.decoding, text.encoding);
            document += "<" + name + ">" +
                        well_formed_value(fields[i], text.decoding, text.encoding) + "</" + name +
                        ">\r\n";
        }
        document += "</" + tag + ">\r\n";
    }
    return document + xml_epilogue(c.settings.root_name);
}

// windows-1252 bytes written under a UTF-8 label.
const WellFormedText western_in_utf8 =
    well_formed_text(Decoding{CodePage::windows_1252, false}, DocumentEncoding::utf8);
// The same written by the decoder alone: no byte outputs built.
const WellFormedText western_in_utf8_decoded{Decoding{CodePage::windows_1252, false},
                                             DocumentEncoding::utf8, ByteOutputs{}};
// windows-1252 bytes under their own label: only the page's undefined bytes
// mark a value among those from 0x80 up.
const WellFormedText western_in_1252 =
    well_formed_text(Decoding{CodePage::windows_1252, false}, DocumentEncoding::windows_1252);
// Each text as UTF-8 when it is, else in windows-1250, written under a
// windows-1250 label: references for what that code page cannot hold.
const WellFormedText automatic_in_1250 = well_formed_text(
    automatic_decoding(DocumentEncoding::windows_1250), DocumentEncoding::windows_1250);
// Double-byte Shift-JIS written under a windows-1252 label.
const WellFormedText japanese_in_1252 =
    well_formed_text(Decoding{CodePage::cp932, false}, DocumentEncoding::windows_1252);

std::string western_document(const HarnessCase& c)
{
    return well_formed_document(c, western_in_utf8);
}

std::string western_in_1252_document(const HarnessCase& c)
{
    return well_formed_document(c, western_in_1252);
}

std::string automatic_document(const HarnessCase& c)
{
    return well_formed_document(c, automatic_in_1250);
}

std::string japanese_document(const HarnessCase& c)
{
    return well_formed_document(c, japanese_in_1252);
}

// The document of the plain rule: each field's bytes inside the record up
// to its first NUL, cleaned by clean_value, every line feed as CR LF.
std::string plain_document(const HarnessCase& c)
{
    const TablePlan& plan = c.table;
    const std::size_t record_length = record_length_of(plan);
    const std::string tag = with_crlf(c.settings.record_tag);
    std::string document =
        xml_prologue(c.settings.write_bom, c.settings.encoding, c.settings.root_name);
    for (const std::string& record : plan.records) {
        if (is_deleted(record)) {
            continue;
        }
        document += "<" + tag + ">\r\n";
        std::size_t first = 1;
        for (const FieldPlan& field : plan.fields) {
            const std::size_t stop = std::min(first + field.length, record_length);
            std::string raw = first < stop ? record.substr(first, stop - first) : "";
            raw = raw.substr(0, raw.find('\0'));
            const std::string name = with_crlf(field.name);
            document += "<" + name + ">" + with_crlf(clean_value(raw)) + "</" + name + ">\r\n";
            first += field.length;
        }
        document += "</" + tag + ">\r\n";
    }
    return document + xml_epilogue(c.settings.root_name);
}

// A rule of the document and the plain function that defines it. Every way
// of writing is held to each rule in `rules`; a mode of the writer that
// keeps another rule comes with its plain function here and with the option
// that chooses it, which written_in then passes to the writer.
struct Rule {
    const char* name;
    std::string (*plain)(const HarnessCase&);
    // The well-formed rule's text, for a rule of the well-formed mode.
    std::optional<WellFormedText> well_formed;
    // Whether the rule is held in every way, or on each chunk path alone:
    // the rules of one mode differ only in the values, which the write mode
    // and the block size never see.
    bool every_way = true;
};

const Rule rules[] = {
    {"plain rule", plain_document, std::nullopt, true},
    {"well-formed, windows-1252 in UTF-8", western_document, western_in_utf8, true},
    {"well-formed, windows-1252 in UTF-8 by the decoder", western_document, western_in_utf8_decoded,
     false},
    {"well-formed, windows-1252 in windows-1252", western_in_1252_document, western_in_1252, false},
    {"well-formed, automatic in windows-1250", automatic_document, automatic_in_1250, false},
    {"well-formed, Shift-JIS in windows-1252", japanese_document, japanese_in_1252, false},
};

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

// Writes the case's table in every way and compares each document with the
// document of each rule.
void expect_every_way_keeps_every_rule(const HarnessCase& c)
{
    const ReadTable read = read_back(c.table);
    for (const Rule& rule : rules) {
        const std::string expected = rule.plain(c);
        for (const WayOfWriting& way : every_way_of_writing()) {
            if (!rule.every_way &&
                (way.mode != WriteMode::in_caller || way.block_size != write_page_size)) {
                continue;
            }
            SCOPED_TRACE(std::string(rule.name) + ", " + way_name(way));
            expect_same_bytes(written_in(way, c.settings, rule.well_formed, read), expected);
        }
        // The run's way with workers, over ranges of one record, of three
        // and as the loop sizes them.
        for (const WorkerPlan plan : {WorkerPlan{1, 1}, WorkerPlan{2, 3}, WorkerPlan{3, 0}}) {
            SCOPED_TRACE(std::string(rule.name) + ", the run's way with " +
                         std::to_string(plan.workers) + " workers, ranges of " +
                         std::to_string(plan.range_records));
            expect_same_bytes(written_in(the_runs_way(), c.settings, rule.well_formed, read, plan),
                              expected);
        }
    }
}

void expect_every_way_keeps_every_rule(const TablePlan& table)
{
    expect_every_way_keeps_every_rule(HarnessCase{table, DocumentSettings{}});
}

// The flag bytes of records in turn: the writer never takes a flag byte
// for part of a value, whatever it holds.
constexpr std::string_view flag_bytes = " &\n\x08 *\r\t"sv;

// A record of the table `plan`: the flag byte of number `number` in turn,
// then `values` one after another, which fill the record.
std::string record_of(std::size_t number, const std::string& values)
{
    return flag_bytes[number % flag_bytes.size()] + values;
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
        {"<", false, false},        // markup that only the well-formed rule escapes
        {">", false, false},        //
        {"<&>", true, false},       //
        {"\xC3\xA4", false, false}, // a UTF-8 letter
        {"\x81\x40", false, false}, // a Shift-JIS pair; 0x81 is undefined in windows-1252
        {"\x82", true, false},      // lead bytes up to the value's end, cut at the last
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

// A field named `stem` and its number among `fields`, of `length` bytes.
FieldPlan numbered_field(const std::string& stem, const std::vector<FieldPlan>& fields,
                         std::size_t length)
{
    return {stem + std::to_string(fields.size() + 1), static_cast<std::uint8_t>(length)};
}

// Lays `values` out as records of fields of their own lengths, each record
// at most `record_limit` bytes; records of the same field lengths one after
// another share a table.
std::vector<TablePlan> pack_tables(const std::vector<std::string>& values, std::size_t record_limit)
{
    std::vector<TablePlan> tables;
    std::vector<FieldPlan> fields;
    std::string bytes;
    std::size_t number = 0;
    const auto end_record = [&] {
        const auto same_lengths = [&](const TablePlan& table) {
            return std::equal(
                table.fields.begin(), table.fields.end(), fields.begin(), fields.end(),
                [](const FieldPlan& a, const FieldPlan& b) { return a.length == b.length; });
        };
        if (tables.empty() || !same_lengths(tables.back())) {
            tables.emplace_back();
            tables.back().fields = fields;
        }
        tables.back().records.push_back(record_of(number++, bytes));
        fields.clear();
        bytes.clear();
    };
    for (const std::string& value : values) {
        if (1 + bytes.size() + value.size() > record_limit && !fields.empty()) {
            end_record();
        }
        fields.push_back(numbered_field("F", fields, value.size()));
        bytes += value;
    }
    end_record();
    return tables;
}

// A table of one field of `length` bytes named `name`, a record for each
// of `values`.
TablePlan one_field_table(const std::string& name, std::size_t length,
                          const std::vector<std::string>& values)
{
    TablePlan table;
    table.fields = {{name, static_cast<std::uint8_t>(length)}};
    for (const std::string& value : values) {
        table.records.push_back(record_of(table.records.size(), value));
    }
    return table;
}

} // namespace

// Every kind of value at every position in fields of the lengths from
// `first` up to `stop` of field_lengths().
void expect_every_kind_in_lengths(std::size_t first, std::size_t stop)
{
    const std::vector<std::size_t> lengths = field_lengths();
    for (std::size_t at = first; at < std::min(stop, lengths.size()); ++at) {
        const std::size_t length = lengths[at];
        SCOPED_TRACE("fields of " + std::to_string(length) + " bytes");
        const std::vector<std::string> values = values_of_length(length);
        // Many fields to a record, so that each value has neighbours on
        // both sides.
        for (const TablePlan& table : pack_tables(values, 4000)) {
            expect_every_way_keeps_every_rule(table);
        }
        // One field to a record, so that each value meets the record's end
        // and the bytes after it.
        expect_every_way_keeps_every_rule(one_field_table("VALUE", length, values));
    }
}

// The lengths in three parts of about the same work, so that a test run
// on several processors takes them at once.
// (A value of every kind at every position makes the work grow with the
// square of the length: fields up to 70 bytes, then 95 to 200, then 254
// and 255, weigh about the same.)
TEST(Harness, EveryKindOfValueAtEveryPositionInShortFields)
{
    expect_every_kind_in_lengths(0, 71);
}

TEST(Harness, EveryKindOfValueAtEveryPositionInLongerFields)
{
    expect_every_kind_in_lengths(71, 76);
}

TEST(Harness, EveryKindOfValueAtEveryPositionInTheLongestFields)
{
    expect_every_kind_in_lengths(76, field_lengths().size());
}

TEST(Harness, FieldsReachingPastTheRecordEndAreCutThere)
{
    // Fields of every length; the record ends inside some field, between
    // two, or before the first.
    TablePlan table;
    std::string bytes;
    for (std::size_t length = 0; length <= 70; ++length) {
        table.fields.push_back({"F" + std::to_string(length), static_cast<std::uint8_t>(length)});
        bytes += value_of({"&", false, false}, length, length / 2);
    }
    for (std::size_t cut = 0; cut <= 1 + bytes.size(); cut += 7) {
        SCOPED_TRACE("record of " + std::to_string(cut) + " bytes");
        TablePlan cut_table = table;
        const std::size_t record_length = std::max<std::size_t>(cut, 1);
        cut_table.record_length = static_cast<std::uint16_t>(record_length);
        cut_table.records = {record_of(0, bytes.substr(0, record_length - 1))};
        expect_every_way_keeps_every_rule(cut_table);
    }
    // A long field that begins inside the record and one far past its end.
    TablePlan long_fields;
    long_fields.fields = {{"A", 3}, {"LONG", 255}, {"PAST", 255}};
    for (const std::uint16_t record_length :
         std::initializer_list<std::uint16_t>{1, 2, 4, 5, 20, 40, 100, 258, 259, 300}) {
        SCOPED_TRACE("record of " + std::to_string(record_length) + " bytes");
        long_fields.record_length = record_length;
        long_fields.records = {record_of(0, letters(record_length - std::size_t{1}))};
        expect_every_way_keeps_every_rule(long_fields);
    }
}

TEST(Harness, MixedValuesOfEveryKindUnderEveryKindOfName)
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
    // Every other document with a byte order mark and names holding line
    // feeds.
    DocumentSettings with_line_feeds{true, "UTF-8", "ROOT\nLF", "ROW\nLF"};
    const std::vector<TablePlan> tables = pack_tables(values, 1500);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        expect_every_way_keeps_every_rule(
            HarnessCase{tables[i], i % 2 == 0 ? DocumentSettings{} : with_line_feeds});
    }
}

TEST(Harness, LayoutsWithNoFieldAndWithVeryManyFields)
{
    TablePlan no_field;
    no_field.records = {" ", "*", "&"};
    expect_every_way_keeps_every_rule(HarnessCase{no_field, {false, "UTF-8", "", "RECORD"}});

    // 30,000 fields with names of 11 bytes, in the wide form, whose
    // descriptors are not bound by the header length: one record is larger
    // than the output block. Small records before and after it.
    TablePlan many;
    many.version = version_dbase4;
    std::string big;
    std::mt19937 engine(30000);
    constexpr std::string_view alphabet = "ab &\n\0\x08 "sv;
    for (std::size_t i = 0; i < 30000; ++i) {
        std::string name = std::to_string(i);
        name = "FIELD" + std::string(6 - name.size(), '0') + name;
        const std::size_t length = engine() % 4;
        many.fields.push_back({name, static_cast<std::uint8_t>(length)});
        for (std::size_t at = 0; at < length; ++at) {
            big += alphabet[engine() % alphabet.size()];
        }
    }
    const std::string small(big.size(), ' ');
    many.records = {record_of(0, small), record_of(1, big), record_of(2, small), record_of(3, big),
                    record_of(4, big)};
    expect_every_way_keeps_every_rule(many);

    // Records of one long field after another, larger than the block with
    // their tags: names of 32 bytes, and values that grow to twice their
    // length by their line feeds, or that begin with a line feed and so
    // become one space.
    TablePlan wide;
    wide.version = version_dbase4;
    std::string growing;
    std::string blank;
    for (std::size_t i = 0; i < 255; ++i) {
        FieldPlan& field = wide.fields.emplace_back();
        field.name.assign(31, 'N');
        field.name += static_cast<char>('A' + i % 26);
        field.length = 255;
        growing += "x" + std::string(253, '\n') + "x";
        blank += std::string(254, '\n') + "x";
    }
    wide.records = {record_of(0, growing), record_of(1, growing), record_of(2, growing),
                    record_of(3, blank),   record_of(4, blank),   record_of(5, blank)};
    expect_every_way_keeps_every_rule(wide);
}

TEST(Harness, ListedValuesAloneAndTogetherUnderShortAndLongNames)
{
    const std::vector<std::string> values = {
        "",
        " ",
        "&",
        "x",
        "\x08",
        "A & B & C",
        std::string(15, ' ') + "x",
        "x" + std::string(15, ' '),
        std::string(16, 'y'),
        std::string(17, 'y'),
        "ab\r \r  " + std::string(20, ' '),
        std::string(31, 'z') + "&",
        std::string(63, ' ') + "&",
        std::string(64, 'w'),
        std::string(40, 'v') + "&" + std::string(23, ' '),
        std::string(65, 'u') + "  ",
        std::string(200, 't') + "&t   ",
        "line\nfeed  ",
        "nul\0after"s,
        // Texts that end at a NUL, with what lies after it ignored.
        "x\0  "s,
        " \0zz"s,
        "\0abc"s,
        "ab  \0zz  "s,
        "&\0&"s,
        "a&b  \0&\n"s,
        std::string(20, 'n') + "\0\x08\n"s,
        std::string(17, 'm') + "  \0" + std::string(12, ' '),
        "lf\n\0  "s,
        // Line feeds inside and at the end, with spaces and ampersands.
        "a\nb&c\n  \n",
        "&\n",
        "x\n\n",
        " \n",
        "a&&\n&b",
        std::string(14, 'p') + "\n\n" + std::string(10, 'q') + " \n",
        "lf\ncr\r",
        "\x08\0"s,
        "\x14 fixed",
        "&" + std::string(20, ' '),
        "  leading",
        "\xE4\xF6\xFC  ",
        "&" + std::string(31, 'q'),
        std::string(15, 'a') + "&" + std::string(9, 'b'),
        std::string(16, 'c') + "&",
        "  x" + std::string(14, ' '),
        std::string(20, 'd') + std::string(12, ' '),
        "tab\t" + std::string(20, ' '),
        "cr\rcr  ",
    };
    // Short names, and names of 32 bytes in the wide form, whose tags take
    // more than two chunks.
    for (const std::string& stem : {"F"s, std::string(30, 'N')}) {
        SCOPED_TRACE("names from " + stem);
        TablePlan together;
        together.version = stem.size() > 1 ? version_dbase4 : 3;
        std::string bytes;
        for (const std::string& value : values) {
            together.fields.push_back(numbered_field(stem, together.fields, value.size()));
            bytes += value;
        }
        together.records = {record_of(0, bytes)};
        expect_every_way_keeps_every_rule(together);
        // Each value alone, so that it also meets the end of the record.
        for (const std::string& value : values) {
            TablePlan alone = one_field_table(stem + "1", value.size(), {value});
            alone.version = together.version;
            expect_every_way_keeps_every_rule(alone);
        }
    }
}
