#include "table/table_reader.h"

#include "text/byte_text.h"

#include "dbf_builder.h"
#include "temporary_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace std::string_literals;

namespace {

// A table stream over an anonymous temporary file holding `bytes`.
TableStream stream_of(const std::string& bytes)
{
    return make_table_stream(BinaryFile(open_temporary_file_holding(bytes)));
}

struct ReadTable {
    TableLayout layout;
    bool header_ok = false;
    bool fields_ok = false;
};

ReadTable read_layout(TableStream& table)
{
    ReadTable result;
    result.header_ok = read_table_header(table, result.layout);
    if (result.header_ok) {
        result.fields_ok = read_field_layout(table, result.layout);
    }
    return result;
}

// The text of field `number` of `record`: its bytes up to the first NUL,
// never past the end of the record.
std::string field_text(const TableLayout& layout, const std::vector<char>& record,
                       std::size_t number)
{
    const FieldSpan span = field_span(layout, number);
    const std::string_view bytes(record.data(), layout.record_length);
    return std::string(copy_span(bytes, span.first, span.length));
}

std::vector<std::string> all_texts(const TableLayout& layout, const std::vector<char>& record)
{
    std::vector<std::string> texts;
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        texts.emplace_back(field_text(layout, record, number));
    }
    return texts;
}

} // namespace

TEST(ReadTableHeader, ReadsLittleEndianValues)
{
    std::string bytes(32, '\0');
    bytes[0] = '\x83';
    bytes.replace(4, 4, "\xFE\xFF\xFF\xFF"s); // -2
    bytes.replace(8, 2, "\x01\x02"s);
    bytes.replace(10, 2, "\xFF\xFF"s);
    TableStream table = stream_of(bytes + "\x0D");
    TableLayout layout;
    ASSERT_TRUE(read_table_header(table, layout));
    EXPECT_EQ(layout.version, 0x83);
    EXPECT_EQ(layout.record_count, -2);
    EXPECT_EQ(layout.header_length, 0x0201);
    EXPECT_EQ(layout.record_length, 65535);
    EXPECT_FALSE(layout.wide_form);
}

TEST(ReadTableHeader, FailsOnAFileShorterThanTheHeader)
{
    for (const std::size_t size : {0U, 1U, 31U}) {
        TableStream table = stream_of(std::string(size, '\x03'));
        TableLayout layout;
        EXPECT_FALSE(read_table_header(table, layout)) << size;
    }
}

TEST(ReadFieldLayout, VersionByteChoosesTheDescriptorForm)
{
    const std::pair<std::uint8_t, bool> cases[] = {
        {3, false}, {131, false}, {140, false}, {0, false}, {4, true}, {123, true},
    };
    for (const auto& [version, wide] : cases) {
        TablePlan plan;
        plan.version = version;
        plan.fields = {{"ID", 4}, {"A_LONGER_NAME", 3}};
        plan.records = {make_record(plan, ' ', {"0001", "xyz"})};
        TableStream table = stream_of(build_table(plan));
        ReadTable read = read_layout(table);
        ASSERT_TRUE(read.fields_ok) << int{version};
        EXPECT_EQ(read.layout.wide_form, wide) << int{version};
        EXPECT_EQ(read.layout.field_count, 2U);
        EXPECT_EQ(field_name(read.layout, 1), "ID");
        EXPECT_EQ(field_name(read.layout, 2), wide ? "A_LONGER_NAME" : "A_LONGER_NA");
        const std::vector<std::uint64_t> starts(read.layout.field_start.data(),
                                                read.layout.field_start.data() +
                                                    read.layout.field_start.size());
        EXPECT_EQ(starts, (std::vector<std::uint64_t>{1, 5, 8}));

        std::vector<char> record;
        ASSERT_TRUE(seek_first_record(table, read.layout));
        ASSERT_TRUE(read_record(table, read.layout, record));
        EXPECT_EQ(all_texts(read.layout, record), (std::vector<std::string>{"0001", "xyz"}));
    }
}

TEST(ReadFieldLayout, NameAreaWithoutNulGivesItsWholeWidth)
{
    TablePlan plan;
    plan.fields = {{"ABCDEFGHIJK", 1}};
    TableStream narrow = stream_of(build_table(plan));
    EXPECT_EQ(field_name(read_layout(narrow).layout, 1), "ABCDEFGHIJK");

    plan.version = 4;
    plan.fields = {{std::string(32, 'W'), 1}};
    TableStream wide = stream_of(build_table(plan));
    EXPECT_EQ(field_name(read_layout(wide).layout, 1), std::string(32, 'W'));
}

TEST(ReadFieldLayout, TerminatorAloneGivesNoFields)
{
    TablePlan plan;
    TableStream table = stream_of(build_table(plan));
    ReadTable read = read_layout(table);
    ASSERT_TRUE(read.fields_ok);
    EXPECT_EQ(read.layout.field_count, 0U);
}

TEST(ReadFieldLayout, ShortUnitIsTheTerminatorOnlyWhenItBeginsWithIt)
{
    TablePlan plan;
    plan.fields = {{"A", 1}};
    plan.end_marker = false;
    const std::string whole = build_table(plan); // header, one descriptor, 0x0D
    TableStream terminated = stream_of(whole);
    EXPECT_TRUE(read_layout(terminated).fields_ok);

    TableStream cut_in_descriptor = stream_of(whole.substr(0, 32 + 20));
    EXPECT_FALSE(read_layout(cut_in_descriptor).fields_ok);
    TableStream cut_before_terminator = stream_of(whole.substr(0, 32 + 32));
    EXPECT_FALSE(read_layout(cut_before_terminator).fields_ok);
}

TEST(SeekFirstRecord, NarrowFormUsesHeaderLengthWideFormTheTerminator)
{
    TablePlan plan;
    plan.fields = {{"A", 2}};
    plan.gap = "GAPGAP";
    plan.records = {make_record(plan, ' ', {"ok"})};
    TableStream narrow = stream_of(build_table(plan));
    ReadTable read = read_layout(narrow);
    std::vector<char> record;
    ASSERT_TRUE(seek_first_record(narrow, read.layout));
    ASSERT_TRUE(read_record(narrow, read.layout, record));
    EXPECT_EQ(std::string(field_text(read.layout, record, 1)), "ok");

    // The wide form ignores header_length and reads the gap as the record.
    plan.version = 123;
    TableStream wide = stream_of(build_table(plan));
    read = read_layout(wide);
    ASSERT_TRUE(seek_first_record(wide, read.layout));
    ASSERT_TRUE(read_record(wide, read.layout, record));
    EXPECT_EQ(std::string(field_text(read.layout, record, 1)), "AP");
}

TEST(SeekFirstRecord, AHeaderLengthThatCountsOnlyTheCarriageReturnOfCrLfIsReadAfterTheLineFeed)
{
    // The descriptors end with 0x0D 0x0A and the header length counts only
    // the 0x0D: the rule of every table reads the records one byte later
    // when the file's size says that is where they are; the legacy rule
    // never does.
    struct Case {
        const char* what;
        TableRule rule;
        bool end_marker;
        std::string after;
        const char* first_value;
    };
    const std::vector<Case> cases = {
        {"with the end mark", TableRule::every_table, true, "", "ab "},
        {"without the end mark", TableRule::every_table, false, "", "ab "},
        // Read from the header length: the 0x0A is the flag byte, and the
        // field begins with the record's own flag.
        {"a byte more than the records", TableRule::every_table, true, "x", " ab"},
        {"another byte where the end mark would be", TableRule::every_table, false, "x", " ab"},
        {"the legacy rule", TableRule::legacy, true, "", " ab"},
    };
    for (const Case& c : cases) {
        TablePlan plan;
        plan.fields = {{"A", 3}};
        plan.gap = "\n";
        plan.header_length = 32 + 32 + 1;
        plan.end_marker = c.end_marker;
        plan.records = {make_record(plan, ' ', {"ab"}), make_record(plan, ' ', {"cd"})};
        TableStream table = stream_of(build_table(plan) + c.after);
        TableLayout layout;
        layout.rule = c.rule;
        ASSERT_TRUE(read_table_header(table, layout)) << c.what;
        ASSERT_TRUE(read_field_layout(table, layout)) << c.what;
        ASSERT_TRUE(seek_first_record(table, layout)) << c.what;
        std::vector<char> record;
        ASSERT_TRUE(read_record(table, layout, record)) << c.what;
        EXPECT_EQ(std::string(record.data() + 1, 3), c.first_value) << c.what;
        // The second record follows the first.
        ASSERT_TRUE(read_record(table, layout, record)) << c.what;
        EXPECT_EQ(std::string(record.data() + 2, 2), c.first_value[0] == ' ' ? "cd" : "d ")
            << c.what;
    }
}

TEST(ReadRecord, FailsOnAPartialRecord)
{
    TablePlan plan;
    plan.fields = {{"A", 4}};
    plan.records = {make_record(plan, ' ', {"full"}), " pa"};
    plan.end_marker = false;
    TableStream table = stream_of(build_table(plan));
    ReadTable read = read_layout(table);
    std::vector<char> record;
    ASSERT_TRUE(seek_first_record(table, read.layout));
    EXPECT_TRUE(read_record(table, read.layout, record));
    EXPECT_FALSE(read_record(table, read.layout, record));
}

TEST(FieldText, StopsAtNulAndNeverReachesPastTheRecord)
{
    TableLayout layout;
    clear_fields(layout);
    // Fields of 3, 3, 0, 4 and 2 bytes; the record holds only 9 of those 13.
    for (const std::size_t length : {3U, 3U, 0U, 4U, 2U}) {
        add_field(layout, "F", length);
    }
    layout.record_length = 9;
    const std::string bytes = " A\0BCDEFGHIJKL"s;
    const std::vector<char> record(bytes.begin(), bytes.end());
    EXPECT_EQ(all_texts(layout, record), (std::vector<std::string>{"A", "CDE", "", "FG", ""}));
}

TEST(FieldTable, HoldsManyFieldsInOneNameBuffer)
{
    TableLayout layout;
    clear_fields(layout);
    constexpr std::size_t count = 100000;
    for (std::size_t number = 1; number <= count; ++number) {
        add_field(layout, number % 7 == 0 ? "" : "F" + std::to_string(number), number % 256);
    }
    ASSERT_EQ(layout.field_count, count);
    std::uint64_t start = 1;
    for (std::size_t number = 1; number <= count; ++number) {
        EXPECT_EQ(field_name(layout, number), number % 7 == 0 ? "" : "F" + std::to_string(number));
        start += number % 256;
        EXPECT_EQ(layout.field_start[number], start);
    }
    const TableLayout copy = layout;
    EXPECT_EQ(field_name(copy, count), "F" + std::to_string(count));
    clear_fields(layout);
    EXPECT_EQ(layout.field_count, 0U);
    EXPECT_EQ(layout.field_start[0], 1U);
}

#ifndef _WIN32
// A pipe cannot seek; Windows has no such file behind a C stream to try.
TEST(ReadTableHeader, ASeekThatFailsIsAReadFailureWithItsCause)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string header(32, '\0');
    header[0] = 4; // the wide form skips 36 bytes by a seek
    ASSERT_EQ(::write(ends[1], header.data(), header.size()), 32);
    ::close(ends[1]);
    TableStream table = make_table_stream(BinaryFile(::fdopen(ends[0], "rb")));
    TableLayout layout;
    EXPECT_FALSE(read_table_header(table, layout));
    EXPECT_EQ(table.read_errno, ESPIPE);
}
#endif

TEST(ReadFieldLayout, EveryTableRuleReadsWhatTheLegacyRuleCannot)
{
    struct RuleCase {
        const char* what;
        TablePlan plan;
        std::vector<std::string> names;
    };
    TablePlan dbase7;
    dbase7.version = 0x8C;
    dbase7.wide = true;
    dbase7.fields = {{"LONG_FIELD_NAME", 3, 'C'}, {"N", 2, 'I'}};
    // Field properties between the terminator and the first record.
    dbase7.gap = std::string(40, '\x01');
    dbase7.records = {make_record(dbase7, ' ', {"abc", "12"})};

    TablePlan line_feed;
    line_feed.fields = {{"A", 3}, {"B", 2}};
    line_feed.terminator = '\x0A';
    line_feed.records = {make_record(line_feed, ' ', {"abc", "12"})};

    TablePlan unended = line_feed;
    unended.terminator.reset();

    TablePlan gap = line_feed;
    gap.terminator = '\x0D';
    gap.gap = "xyzw";

    const RuleCase cases[] = {
        {"dBASE 7 with a memo file", dbase7, {"LONG_FIELD_NAME", "N"}},
        {"terminated by a line feed", line_feed, {"A", "B"}},
        {"no terminator", unended, {"A", "B"}},
        {"gap before the records", gap, {"A", "B"}},
    };
    for (const RuleCase& c : cases) {
        TableStream table = stream_of(build_table(c.plan));
        TableLayout layout;
        layout.rule = TableRule::every_table;
        ASSERT_TRUE(read_table_header(table, layout)) << c.what;
        ASSERT_TRUE(read_field_layout(table, layout)) << c.what;
        std::vector<std::string> names;
        for (std::size_t number = 1; number <= layout.field_count; ++number) {
            names.emplace_back(field_name(layout, number));
        }
        EXPECT_EQ(names, c.names) << c.what;
        std::vector<char> record;
        ASSERT_TRUE(seek_first_record(table, layout)) << c.what;
        ASSERT_TRUE(read_record(table, layout, record)) << c.what;
        EXPECT_EQ(all_texts(layout, record), (std::vector<std::string>{"abc", "12"})) << c.what;
    }
    // The legacy rule reads 0x8C in the narrow form, which is what the
    // documents have always held.
    TableStream table = stream_of(build_table(dbase7));
    ReadTable legacy = read_layout(table);
    EXPECT_FALSE(legacy.layout.wide_form);
}

TEST(ReadFieldLayout, ReadsTypesAndTheLanguageDriver)
{
    TablePlan plan;
    plan.version = 0x30;
    plan.language_driver = 0x03;
    plan.fields = {{"A", 3}, {"B", 4, 'I'}, {"C", 8, 'T'}};
    TableStream narrow = stream_of(build_table(plan));
    ReadTable read = read_layout(narrow);
    ASSERT_TRUE(read.fields_ok);
    EXPECT_EQ(read.layout.language_driver, 0x03);
    EXPECT_EQ(std::string(read.layout.field_type.data(), read.layout.field_type.size()), "CIT");

    TablePlan wide;
    wide.version = 4;
    wide.driver_name = "DB866RU0";
    wide.fields = {{"A", 3, 'C'}, {"B", 4, 'O'}};
    TableStream table = stream_of(build_table(wide));
    read = read_layout(table);
    ASSERT_TRUE(read.fields_ok);
    EXPECT_EQ(read.layout.language_driver_name, "DB866RU0");
    EXPECT_EQ(std::string(read.layout.field_type.data(), read.layout.field_type.size()), "CO");
}

TEST(ReadFieldLayout, ReadsDecimalsAndTheFlagsOfTheNarrowForm)
{
    for (const std::uint8_t version : {std::uint8_t{0x30}, std::uint8_t{4}}) {
        TablePlan plan;
        plan.version = version;
        plan.fields = {{"A", 12, 'N', 3, 0x02}, {"B", 8, 'D', 0, 0x06}, {"C", 5, 'N', 0, 0}};
        TableStream table = stream_of(build_table(plan));
        const ReadTable read = read_layout(table);
        ASSERT_TRUE(read.fields_ok) << int{version};
        const bool wide = version == 4;
        EXPECT_EQ(read.layout.field_decimals[0], 3) << int{version};
        EXPECT_EQ(read.layout.field_decimals[1], 0) << int{version};
        EXPECT_EQ(read.layout.field_flags[0], wide ? 0 : 0x02) << int{version};
        EXPECT_EQ(read.layout.field_flags[1], wide ? 0 : 0x06) << int{version};
        EXPECT_EQ(read.layout.field_flags[2], 0) << int{version};
    }
}

TEST(ReadFieldLayout, EveryTableRuleTakesRecordsAtLeastAsLongAsTheirFields)
{
    struct LengthCase {
        const char* what;
        std::uint16_t header_record_length;
        std::uint16_t legacy;
        std::uint16_t every_table;
    };
    // Fields of 3 and 2 bytes: with the flag byte, records of 6.
    const LengthCase cases[] = {
        {"the flag byte left out", 5, 5, 6},
        {"as the fields say", 6, 6, 6},
        {"longer than the fields", 9, 9, 9},
        {"zero", 0, 0, 6},
    };
    for (const LengthCase& c : cases) {
        TablePlan plan;
        plan.fields = {{"A", 3}, {"B", 2}};
        plan.record_length = c.header_record_length;
        plan.records = {make_record(plan, ' ', {"abc", "12"}),
                        make_record(plan, ' ', {"def", "34"})};
        for (const TableRule rule : {TableRule::legacy, TableRule::every_table}) {
            TableStream table = stream_of(build_table(plan));
            TableLayout layout;
            layout.rule = rule;
            ASSERT_TRUE(read_table_header(table, layout)) << c.what;
            ASSERT_TRUE(read_field_layout(table, layout)) << c.what;
            EXPECT_EQ(layout.record_length, rule == TableRule::legacy ? c.legacy : c.every_table)
                << c.what;
        }
    }
    // The records of a table whose header left the flag byte out read whole.
    TablePlan plan;
    plan.fields = {{"A", 3}, {"B", 2}};
    plan.record_length = 5;
    plan.records = {make_record(plan, ' ', {"abc", "12"}), make_record(plan, ' ', {"def", "34"})};
    TableStream table = stream_of(build_table(plan));
    TableLayout layout;
    layout.rule = TableRule::every_table;
    ASSERT_TRUE(read_table_header(table, layout));
    ASSERT_TRUE(read_field_layout(table, layout));
    ASSERT_TRUE(seek_first_record(table, layout));
    std::vector<char> record;
    ASSERT_TRUE(read_record(table, layout, record));
    ASSERT_TRUE(read_record(table, layout, record));
    EXPECT_EQ(all_texts(layout, record), (std::vector<std::string>{"def", "34"}));
}
