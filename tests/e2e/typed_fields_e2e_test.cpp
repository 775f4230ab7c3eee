// Memo files and binary fields end to end: in the well-formed mode memos are
// read from the memo file beside the table and binary numbers, dates and
// times decoded; memos that cannot be read are left empty, or hold what was
// read of them, and are reported once, with the document complete. The
// default mode writes the same tables as it always has: block numbers and
// raw bytes.
#include "dbf_builder.h"
#include "korvane_process.h"
#include "memo_builder.h"
#include "scratch_directory.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

const std::string bom = "\xEF\xBB\xBF";
const std::string well_formed_settings = "t.dbf\r\nUTF-8\r\nWELL-FORMED\r\n";
const std::string default_settings = "t.dbf\r\nUTF-8\r\n";
const std::string prologue = bom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<t>\r\n";
const std::string epilogue = "</t>\r\n";

// One record element of a document, its fields given as name and value.
std::string record_element(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string element = "<RECORD>\r\n";
    for (const auto& [name, value] : fields) {
        element += "<" + name + ">" + value + "</" + name + ">\r\n";
    }
    return element + "</RECORD>\r\n";
}

// The value that the default mode writes for a field holding `bytes`: the
// bytes up to the first NUL, the first '&' spelled "and", a value beginning
// with 0x08 to 0x14 as its fixed text, a value longer than one byte without
// trailing CR, LF and spaces, each LF as CR LF.
std::string default_value(std::string bytes)
{
    bytes = bytes.substr(0, bytes.find('\0'));
    if (const std::size_t ampersand = bytes.find('&'); ampersand != std::string::npos) {
        bytes.replace(ampersand, 1, "and");
    }
    if (!bytes.empty() && bytes[0] == '\x08') {
        bytes = "True";
    } else if (!bytes.empty() && bytes[0] == '\x09') {
        bytes = "False";
    } else if (!bytes.empty() && bytes[0] >= '\x0A' && bytes[0] <= '\x14') {
        bytes = " ";
    }
    if (bytes.size() > 1) {
        while (!bytes.empty() &&
               (bytes.back() == '\r' || bytes.back() == '\n' || bytes.back() == ' ')) {
            bytes.pop_back();
        }
    }
    std::string written;
    for (const char c : bytes) {
        written += c == '\n' ? "\r\n"s : std::string(1, c);
    }
    return written;
}

// The default mode's document of the narrow-form table `plan`: every field,
// in every live record, by default_value.
std::string default_document(const TablePlan& plan)
{
    std::string document = prologue;
    for (const std::string& record : plan.records) {
        if (record[0] == '*') {
            continue;
        }
        std::vector<std::pair<std::string, std::string>> fields;
        std::size_t at = 1;
        for (const FieldPlan& field : plan.fields) {
            fields.emplace_back(field.name, default_value(record.substr(at, field.length)));
            at += field.length;
        }
        document += record_element(fields);
    }
    return document + epilogue;
}

// Checks that `result` is a run without failure that printed `version_line`.
void expect_success(const ProcessResult& result, const std::string& version_line,
                    const std::string& what)
{
    EXPECT_EQ(result.exit_status, 0) << what;
    EXPECT_EQ(result.standard_output, version_line) << what;
    EXPECT_EQ(result.standard_error, "") << what;
}

// A table, its memo file and the documents of both modes.
struct TypedCase {
    const char* what;
    TablePlan plan;
    std::string memo_name;
    std::string memo_bytes;
    std::string version_line;
    std::string well_formed_records;
    // False for dBASE 7 with a memo file, which the default mode reads in
    // the narrow form as it always has: only that the memo file makes no
    // difference to that run is checked.
    bool narrow = true;
};

// Visual FoxPro: a memo field and a general field with 4-byte block
// numbers, every binary type, the null flags; 263 bytes of backlink after
// the terminator; windows-1252 by the language driver.
TypedCase visual_foxpro_case()
{
    MemoFileBuilder memo = foxpro_memo_builder(64);
    const std::uint32_t notes = add_memo(memo, "Opens at 8\r\nCloses <late>\r\n\r\n");
    const std::uint32_t photo = add_memo(memo, "\x89PNG\r\n\x1A\n", foxpro_picture);
    const std::uint32_t unread = add_memo(memo, "a deleted record's memo");

    TablePlan plan;
    plan.version = 0x30;
    plan.language_driver = 0x03;
    plan.gap = std::string(263, '\0');
    plan.fields = {{"NAME", 12, 'C'}, {"NOTES", 4, 'M'}, {"PHOTO", 4, 'G'},
                   {"QTY", 4, 'I'},   {"ID", 4, '+'},    {"PRICE", 8, 'Y'},
                   {"STAMP", 8, 'T'}, {"RATIO", 8, 'B'}, {"_NullFlags", 1, '0'}};
    plan.records = {
        make_record(plan, ' ',
                    {"Caf\xE9 & Bar", binary_memo_field(notes), binary_memo_field(photo),
                     from_hex("00000080"), from_hex("01000000"), from_hex("78ecffffffffffff"),
                     from_hex("1915230000000000"), from_hex("0000000000000080"), "\0"s}),
        make_record(plan, '*',
                    {"Gone", binary_memo_field(unread), binary_memo_field(999999),
                     from_hex("01000000"), from_hex("03000000"), from_hex("0000000000000000"),
                     from_hex("0000000000000000"), from_hex("0000000000000000"), "\0"s}),
        make_record(plan, ' ',
                    {"Zo\xEB", binary_memo_field(0), binary_memo_field(0), from_hex("ffffff7f"),
                     from_hex("02000000"), from_hex("20bf020000000000"),
                     from_hex("59682500ff5b2605"), from_hex("000000000000f87f"), "\x02"}),
    };
    const std::string records = record_element({{"NAME", "Caf\xC3\xA9 &amp; Bar"},
                                                {"NOTES", "Opens at 8&#13;\r\nCloses &lt;late&gt;"},
                                                {"PHOTO", "iVBORw0KGgo="},
                                                {"QTY", "-2147483648"},
                                                {"ID", "1"},
                                                {"PRICE", "-0.5000"},
                                                {"STAMP", "1582-10-15T00:00:00"},
                                                {"RATIO", "-0"}}) +
                                record_element({{"NAME", "Zo\xC3\xAB"},
                                                {"NOTES", ""},
                                                {"PHOTO", ""},
                                                {"QTY", "2147483647"},
                                                {"ID", "2"},
                                                {"PRICE", "18.0000"},
                                                {"STAMP", "2000-01-01T23:59:59.999"},
                                                {"RATIO", "NaN"}});
    return {"Visual FoxPro", plan, "t.fpt", memo_file_bytes(memo), "DBF Typ 48 0x30\r\n", records};
}

// dBASE 7 with a memo file: the wide form, field properties between the
// terminator and the records, the code page by the driver's name; binary
// numbers big-endian with the sign bit flipped, the timestamp a double.
TypedCase dbase7_case()
{
    MemoFileBuilder memo = dbase4_memo_builder(512);
    const std::uint32_t notes = add_memo(memo, "First & second\r\nline\x1Fnot text");

    TablePlan plan;
    plan.version = 0x8C;
    plan.wide = true;
    plan.driver_name = "DBWINUS0";
    plan.gap = std::string(40, 'P');
    plan.fields = {{"NAME", 10, 'C'}, {"NOTES", 10, 'M'}, {"N", 4, 'I'},
                   {"AUTO", 4, '+'},  {"AMOUNT", 8, 'O'}, {"WHEN", 8, '@'}};
    plan.records = {
        make_record(plan, ' ',
                    {"Z\xFCrich", memo_field(notes), from_hex("80000001"), from_hex("7fffffff"),
                     from_hex("c002666666666666"), from_hex("42cce1ec41fb6400")}),
        make_record(plan, ' ',
                    {"Leer", memo_field(0), from_hex("00000000"), from_hex("ffffffff"),
                     from_hex("400fffffffffffff"), from_hex("0000000000000000")}),
    };
    const std::string records = record_element({{"NAME", "Z\xC3\xBCrich"},
                                                {"NOTES", "First &amp; second&#13;\r\nline"},
                                                {"N", "1"},
                                                {"AUTO", "-1"},
                                                {"AMOUNT", "2.3"},
                                                {"WHEN", "2013-08-27T19:12:13"}}) +
                                record_element({{"NAME", "Leer"},
                                                {"NOTES", ""},
                                                {"N", "-2147483648"},
                                                {"AUTO", "2147483647"},
                                                {"AMOUNT", "-1"},
                                                {"WHEN", ""}});
    return {"dBASE 7", plan, "t.dbt", memo_file_bytes(memo), "DBF Typ 140 0x8c\r\n",
            records,   false};
}

// dBASE III: text memos up to their 0x1A, in blocks of 512.
TypedCase dbase3_case()
{
    MemoFileBuilder memo = dbase3_memo_builder();
    const std::uint32_t first = add_memo(memo, "Memo <one>\r\n");
    const std::uint32_t second = add_memo(memo, std::string(700, 'x') + "\r\nend");

    TablePlan plan;
    plan.version = 0x83;
    plan.language_driver = 0x03;
    plan.fields = {{"NAME", 8, 'C'}, {"NOTES", 10, 'M'}, {"AMOUNT", 6, 'N', 2}};
    plan.records = {
        make_record(plan, ' ', {"One", memo_field(first), "  1.50"}),
        make_record(plan, ' ', {"Two", memo_field(second), " -2.00"}),
        make_record(plan, ' ', {"None", memo_field(0), "  0.00"}),
    };
    const std::string records =
        record_element({{"NAME", "One"}, {"NOTES", "Memo &lt;one&gt;"}, {"AMOUNT", "1.50"}}) +
        record_element({{"NAME", "Two"},
                        {"NOTES", std::string(700, 'x') + "&#13;\r\nend"},
                        {"AMOUNT", "-2.00"}}) +
        record_element({{"NAME", "None"}, {"NOTES", ""}, {"AMOUNT", "0.00"}});
    return {"dBASE III", plan, "t.DBT", memo_file_bytes(memo), "DBF Typ 131 0x83\r\n", records};
}

// dBASE IV: blocks of the size the header gives, binary memos by their
// field's type letter, text up to a 0x1A before its length.
TypedCase dbase4_case()
{
    MemoFileBuilder memo = dbase4_memo_builder(256);
    const std::uint32_t text = add_memo(memo, "Text\x1A"
                                              "after the end");
    const std::uint32_t bytes = add_memo(memo, "\x00\x01\x1A\x1F\xFF"s);

    TablePlan plan;
    plan.version = 0x8B;
    plan.fields = {{"NOTES", 10, 'M'}, {"BLOB", 10, 'B'}, {"PIC", 10, 'G'}};
    plan.records = {
        make_record(plan, ' ', {memo_field(text), memo_field(bytes), memo_field(bytes)}),
    };
    const std::string records =
        record_element({{"NOTES", "Text"}, {"BLOB", "AAEaH/8="}, {"PIC", "AAEaH/8="}});
    return {"dBASE IV", plan, "t.dbt", memo_file_bytes(memo), "DBF Typ 139 0x8b\r\n", records};
}

std::vector<TypedCase> typed_cases()
{
    return {visual_foxpro_case(), dbase7_case(), dbase3_case(), dbase4_case()};
}

// A run in a directory of its own, and what it gave.
struct KorvaneRun {
    ScratchDirectory dir;
    ProcessResult result;
};

// Runs korvane under `settings` on the table t.dbf holding `table` and the
// memo file `memo_name` holding `memo` (none when `memo_name` is empty),
// with `previous` at t.xml beforehand when set.
void run_in(KorvaneRun& run, const std::string& settings, const std::string& table,
            const std::string& memo_name, const std::string& memo,
            const std::optional<std::string>& previous = std::nullopt)
{
    run.dir.write("korvane.ini", settings);
    run.dir.write("t.dbf", table);
    if (!memo_name.empty()) {
        run.dir.write(memo_name, memo);
    }
    if (previous) {
        run.dir.write("t.xml", *previous);
    }
    run.result = run_korvane(run.dir.path());
}

} // namespace

TEST(TypedFields, TheWellFormedModeWritesMemosAndDecodedValues)
{
    for (const TypedCase& c : typed_cases()) {
        KorvaneRun run;
        const std::string table = build_table(c.plan);
        run_in(run, well_formed_settings, table, c.memo_name, c.memo_bytes);
        expect_success(run.result, c.version_line, c.what);
        EXPECT_EQ(run.dir.read("t.xml"), prologue + c.well_formed_records + epilogue) << c.what;
        // The inputs are left as they were.
        EXPECT_TRUE(run.dir.read("t.dbf") == table) << c.what;
        EXPECT_TRUE(run.dir.read(c.memo_name) == c.memo_bytes) << c.what;
    }
}

TEST(TypedFields, TheDefaultModeWritesBlockNumbersAndRawBytesAsAlways)
{
    for (const TypedCase& c : typed_cases()) {
        const std::string table = build_table(c.plan);
        KorvaneRun with_memo;
        run_in(with_memo, default_settings, table, c.memo_name, c.memo_bytes);
        KorvaneRun without_memo;
        run_in(without_memo, default_settings, table, "", "");
        // The memo file makes no difference to anything the run leaves.
        EXPECT_EQ(with_memo.result.exit_status, without_memo.result.exit_status) << c.what;
        EXPECT_EQ(with_memo.result.standard_output, without_memo.result.standard_output) << c.what;
        EXPECT_EQ(with_memo.result.standard_error, without_memo.result.standard_error) << c.what;
        EXPECT_TRUE(with_memo.dir.read("t.xml") == without_memo.dir.read("t.xml")) << c.what;
        if (c.narrow) {
            expect_success(with_memo.result, c.version_line, c.what);
            EXPECT_EQ(with_memo.dir.read("t.xml"), default_document(c.plan)) << c.what;
        }
    }
    // Two of the values as they stand in the bytes, spelled out: a 4-byte
    // block number 1, the integer 12345 up to its NUL.
    TablePlan plan;
    plan.version = 0x30;
    plan.fields = {{"NOTES", 4, 'M'}, {"QTY", 4, 'I'}, {"_NullFlags", 1, '0'}};
    plan.records = {make_record(plan, ' ', {binary_memo_field(1), from_hex("39300000"), "\x03"})};
    KorvaneRun run;
    run_in(run, default_settings, build_table(plan), "t.fpt",
           memo_file_bytes(foxpro_memo_builder(64)));
    EXPECT_EQ(run.dir.read("t.xml"), prologue +
                                         "<RECORD>\r\n<NOTES>\x01</NOTES>\r\n<QTY>90</QTY>\r\n"
                                         "<_NullFlags>\x03</_NullFlags>\r\n</RECORD>\r\n" +
                                         epilogue);
}

namespace {

// A table whose memos cannot be read, and the one message of its run.
struct BadMemoCase {
    const char* what;
    TablePlan plan;
    // The memo file, none when `memo_name` is empty.
    std::string memo_name;
    std::string memo_bytes;
    std::string records;
    std::string message;
    std::string version_line = "DBF Typ 245 0xf5\r\n";
};

// A FoxPro table of three records naming memos through the 10-digit field
// NOTES: `blocks`, one for each record.
TablePlan foxpro_table(const std::vector<std::uint32_t>& blocks)
{
    TablePlan plan;
    plan.version = 0xF5;
    plan.fields = {{"NAME", 4, 'C'}, {"NOTES", 10, 'M'}, {"QTY", 4, 'I'}};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        plan.records.push_back(make_record(
            plan, ' ', {"R" + std::to_string(i + 1), memo_field(blocks[i]), from_hex("07000000")}));
    }
    return plan;
}

std::string foxpro_records(const std::vector<std::string>& notes)
{
    std::string records;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        records += record_element(
            {{"NAME", "R" + std::to_string(i + 1)}, {"NOTES", notes[i]}, {"QTY", "7"}});
    }
    return records;
}

std::vector<BadMemoCase> bad_memo_cases()
{
    MemoFileBuilder memo = foxpro_memo_builder(64);
    const std::uint32_t good = add_memo(memo, "good");
    const std::uint32_t too_long = static_cast<std::uint32_t>(memo.bytes.size() / 64);
    // A text memo whose length of 1 MiB reaches past the file's end.
    add_raw(memo, "\x00\x00\x00\x01\x00\x10\x00\x00"s + std::string(56, 'x'));
    const std::string file = memo_file_bytes(memo);
    const std::uint32_t past = static_cast<std::uint32_t>(file.size() / 64 + 10);
    // A dBASE III memo file without a single end byte: each memo runs to
    // the file's end, over the memos after it.
    MemoFileBuilder unended = dbase3_memo_builder();
    const std::string first_text(512, 'a');
    add_raw(unended, first_text);
    add_raw(unended, "second");
    TablePlan unended_table = foxpro_table({1, 2});
    unended_table.version = 0x83;
    return {
        {"a block past the end, then a length past it", foxpro_table({good, past, too_long}),
         "t.fpt", file, foxpro_records({"good", "", ""}),
         "korvane: memo file \"t.fpt\": 2 memo fields left empty, the first in record 2, field "
         "\"NOTES\" (its block lies past the memo file's end)\r\n"},
        {"a memo file too short for its header", foxpro_table({0, good, good}), "t.fpt",
         file.substr(0, 200), foxpro_records({"", "", ""}),
         "korvane: memo file \"t.fpt\": 2 memo fields left empty, the first in record 2, field "
         "\"NOTES\" (the memo file is too short for its header)\r\n"},
        {"a field that holds no block number",
         [&] {
             TablePlan plan = foxpro_table({good, good, good});
             plan.records[1].replace(5, 10, "   12 34  ");
             return plan;
         }(),
         "t.fpt", file, foxpro_records({"good", "", "good"}),
         "korvane: memo file \"t.fpt\": 1 memo field left empty, the first in record 2, field "
         "\"NOTES\" (the field holds no block number)\r\n"},
        {"a missing memo file", foxpro_table({good, 0, good}), "", "", foxpro_records({"", "", ""}),
         "korvane: memo file \"t.fpt\" not found; 2 memo fields left empty\r\n"},
        {"dBASE III memos without an end mark", unended_table, "t.dbt", memo_file_bytes(unended),
         foxpro_records({first_text + "second", "second"}),
         "korvane: memo file \"t.dbt\": 2 memo fields left incomplete, the first in record 1, "
         "field \"NOTES\" (it has no end mark before the memo file's end)\r\n",
         "DBF Typ 131 0x83\r\n"},
    };
}

} // namespace

TEST(TypedFields, MemosThatCannotBeReadAreReportedInACompleteDocument)
{
    const std::string older = "<?xml version=\"1.0\"?>\r\n<t>\r\n</t>\r\n<!-- older -->\r\n";
    for (const BadMemoCase& c : bad_memo_cases()) {
        for (const std::optional<std::string>& previous :
             {std::optional<std::string>(), std::optional<std::string>(older)}) {
            KorvaneRun run;
            run_in(run, well_formed_settings, build_table(c.plan), c.memo_name, c.memo_bytes,
                   previous);
            EXPECT_EQ(run.result.exit_status, 3) << c.what;
            EXPECT_EQ(run.result.standard_output, c.version_line) << c.what;
            EXPECT_EQ(run.result.standard_error, c.message) << c.what;
            // Complete, and in the older one's place.
            EXPECT_EQ(run.dir.read("t.xml"), prologue + c.records + epilogue) << c.what;
        }
    }
}

TEST(TypedFields, TheDefaultModeNeverLooksAtTheMemoFile)
{
    for (const BadMemoCase& c : bad_memo_cases()) {
        KorvaneRun run;
        run_in(run, default_settings, build_table(c.plan), c.memo_name, c.memo_bytes);
        expect_success(run.result, c.version_line, c.what);
        EXPECT_EQ(run.dir.read("t.xml"), default_document(c.plan)) << c.what;
    }
}

TEST(TypedFields, ATableWithoutMemoFieldsNeedsNoMemoFile)
{
    TablePlan plan;
    plan.version = 0x30;
    plan.fields = {{"QTY", 4, 'I'}, {"_NullFlags", 1, '0'}};
    plan.records = {make_record(plan, ' ', {from_hex("2a000000"), "\0"s})};
    KorvaneRun run;
    run_in(run, well_formed_settings, build_table(plan), "", "");
    expect_success(run.result, "DBF Typ 48 0x30\r\n", "no memo fields");
    EXPECT_EQ(run.dir.read("t.xml"), prologue + record_element({{"QTY", "42"}}) + epilogue);
}

namespace {

// A memo file that another program cuts short while the run reads it: the
// memo at `block` of `memo_bytes` loses everything past `kept` bytes of
// the file.
struct CutShortCase {
    const char* what;
    std::uint8_t version;
    std::string settings;
    std::string memo_name;
    std::string memo_bytes;
    std::uint32_t block;
    std::uintmax_t kept;
    // The memo's field in the last record, and the run's message.
    std::string notes;
    std::string message;
};

// Records before the one whose memo is read: their document, some 10 MB,
// is far more than the run holds in its blocks and a pipe, so that the run
// waits with that memo unread until the document is read on.
constexpr std::size_t records_before_memo = 500000;

// A table of `version` of records_before_memo records naming no memo, then
// one naming `block`, in the memo field N.
std::string cut_short_table(std::uint8_t version, std::uint32_t block)
{
    TablePlan plan;
    plan.version = version;
    plan.fields = {{"N", 10, 'M'}};
    const std::string none = make_record(plan, ' ', {memo_field(0)});
    plan.records.assign(records_before_memo, none);
    plan.records.push_back(make_record(plan, ' ', {memo_field(block)}));
    return build_table(plan);
}

// The well-formed document of cut_short_table, records named R, with
// `notes` in the last record's N.
std::string cut_short_document(const std::string& notes)
{
    std::string document = prologue;
    document.reserve(prologue.size() + (records_before_memo + 1) * 20 + notes.size() +
                     epilogue.size());
    for (std::size_t i = 0; i < records_before_memo; ++i) {
        document += "<R>\r\n<N></N>\r\n</R>\r\n";
    }
    return document + "<R>\r\n<N>" + notes + "</N>\r\n</R>\r\n" + epilogue;
}

std::vector<CutShortCase> cut_short_cases()
{
    const std::string memo = std::string(900, 'a') + "\r\n" + std::string(100, 'b');
    MemoFileBuilder dbase3 = dbase3_memo_builder();
    const std::uint32_t dbase3_block = add_memo(dbase3, memo);
    // In FoxPro the header is read when the file is opened, and with it the
    // window's bytes after it: the memo lies past them.
    MemoFileBuilder foxpro = foxpro_memo_builder(64);
    add_memo(foxpro, std::string(70000, 'x'));
    const std::uint32_t foxpro_block = add_memo(foxpro, memo);
    const std::string first = "korvane: memo file \"t.";
    const std::string which = " memo field left incomplete, the first in record 500001, field "
                              "\"N\" (the memo file was cut short while it was read)\r\n";
    return {
        {"dBASE III, its first 100 bytes kept, in a named code page", 0x83,
         "t.dbf\r\nUTF-8\r\nWELL-FORMED\r\nCODEPAGE=1252\r\nR=R\r\n", "t.dbt",
         memo_file_bytes(dbase3), dbase3_block, std::uintmax_t{dbase3_block} * 512 + 100,
         std::string(100, 'a'), first + "dbt\": 1" + which},
        // Read whole once to tell whether it is UTF-8 before any of it is
        // written: nothing of it is.
        {"FoxPro, its first 100 bytes kept, UTF-8 when valid", 0xF5,
         "t.dbf\r\nUTF-8\r\nWELL-FORMED\r\nR=R\r\n", "t.fpt", memo_file_bytes(foxpro), foxpro_block,
         std::uintmax_t{foxpro_block} * 64 + 8 + 100, "",
         "korvane: memo file \"t.fpt\": 1 memo field left empty, the first in record 500001, "
         "field \"N\" (the memo file was cut short while it was read)\r\n"},
    };
}

} // namespace

// The document is a FIFO that the test reads: once its first bytes arrive
// the memo file is open, and the run soon waits for the test to read on,
// far before the last record; the test cuts the memo file short, then reads
// the rest.
TEST(PosixTypedFields, AMemoFileCutShortWhileItIsReadIsReported)
{
    if (under_wine()) {
        GTEST_SKIP() << "FIFOs are POSIX-only, and an open file cannot be cut short on Windows";
    }
    for (const CutShortCase& c : cut_short_cases()) {
        ScratchDirectory dir;
        dir.write("korvane.ini", c.settings);
        dir.write("t.dbf", cut_short_table(c.version, c.block));
        dir.write(c.memo_name, c.memo_bytes);
        const std::filesystem::path fifo = dir.path() / "t.xml";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const std::filesystem::path memo = dir.path() / c.memo_name;
        std::string document;
        bool cut = false;
        std::thread reader([&] {
            const int descriptor = ::open(fifo.c_str(), O_RDONLY);
            if (descriptor < 0) {
                return;
            }
            char buffer[1 << 16];
            ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            std::error_code error;
            std::filesystem::resize_file(memo, c.kept, error);
            cut = !error;
            for (; count > 0; count = ::read(descriptor, buffer, sizeof buffer)) {
                document.append(buffer, static_cast<std::size_t>(count));
            }
            ::close(descriptor);
        });
        const ProcessResult result = run_korvane(dir.path());
        // Should the program not have opened the document, the reader still
        // waits.
        const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) {
            ::close(unblock);
        }
        reader.join();
        EXPECT_TRUE(cut) << c.what;
        EXPECT_FALSE(result.timed_out) << c.what;
        EXPECT_EQ(result.exit_status, 3) << c.what;
        EXPECT_EQ(result.standard_error, c.message) << c.what;
        const std::string expected = cut_short_document(c.notes);
        EXPECT_TRUE(document == expected)
            << c.what << ": " << document.size() << " bytes, ending "
            << document.substr(document.size() - std::min<std::size_t>(document.size(), 60));
    }
}

namespace {

// A Visual FoxPro table with nullable fields, a varchar and a varbinary:
// NAME null bit 0, AMOUNT 1, NOTE length bit 2 and null bit 3, CODE length
// bit 4, BORN null bit 5; two records of values, one of nulls, one of
// stored texts that are not valid for their type.
TablePlan nullable_table()
{
    TablePlan plan;
    plan.version = 0x32;
    plan.language_driver = 0x03;
    plan.gap = std::string(263, '\0');
    plan.fields = {{"NAME", 6, 'C', 0, 0x02}, {"AMOUNT", 8, 'N', 2, 0x02},
                   {"RATIO", 8, 'F', 3},      {"OK", 1, 'L'},
                   {"NOTE", 6, 'V', 0, 0x02}, {"CODE", 4, 'Q', 0, 0x04},
                   {"BORN", 8, 'D', 0, 0x02}, {"_NullFlags", 1, '0', 0, 0x05}};
    plan.records = {
        make_record(plan, ' ',
                    {"Anna", "   -0.50", " 1.5E+3", "T", "ab\0\0\0\x02"s, "\x89P\0\x02"s,
                     "20240229", "\x14"}),
        make_record(plan, ' ',
                    {"B & C", "      5.", "    -INF", "n", "full6!", "\0\x01\x02\x03"s, "        ",
                     "\x00"s}),
        make_record(plan, ' ', {"", "", "", "?", "\0\0\0\0\0\0"s, "\0\0\0\0"s, "", "\x3F"}),
        make_record(plan, ' ',
                    {"Dora", "   1.234", "  1e5e  ", "X", "<\">\0\0\x03"s, "\xFF\0\0\x01"s,
                     "20051340", "\x14"}),
    };
    return plan;
}

const std::string xsi_prologue = bom +
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "<t xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n";

} // namespace

TEST(TypedFields, StoredTypesInTheirSchemaFormsNullsAsNilAndInvalidValuesKept)
{
    const TablePlan plan = nullable_table();
    const std::string table = build_table(plan);
    KorvaneRun run;
    run_in(run, well_formed_settings, table, "", "");
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(run.result.standard_output, "DBF Typ 50 0x32\r\n");
    EXPECT_EQ(run.result.standard_error,
              "korvane: 4 values not valid for their type are written empty, with the stored "
              "text in the attribute \"stored\"; the first in record 4, field \"AMOUNT\": "
              "\"   1.234\"\r\n");
    const std::string nil = "\"true\"/>\r\n";
    EXPECT_EQ(run.dir.read("t.xml"),
              xsi_prologue +
                  record_element({{"NAME", "Anna"},
                                  {"AMOUNT", "-0.50"},
                                  {"RATIO", "1.5E+3"},
                                  {"OK", "true"},
                                  {"NOTE", "ab"},
                                  {"CODE", "iVA="},
                                  {"BORN", "2024-02-29"}}) +
                  record_element({{"NAME", "B &amp; C"},
                                  {"AMOUNT", "5."},
                                  {"RATIO", "-INF"},
                                  {"OK", "false"},
                                  {"NOTE", "full6!"},
                                  {"CODE", "AAECAw=="},
                                  {"BORN", ""}}) +
                  "<RECORD>\r\n<NAME xsi:nil=" + nil + "<AMOUNT xsi:nil=" + nil +
                  "<RATIO></RATIO>\r\n<OK></OK>\r\n<NOTE xsi:nil=" + nil +
                  "<CODE></CODE>\r\n<BORN xsi:nil=" + nil + "</RECORD>\r\n" +
                  "<RECORD>\r\n<NAME>Dora</NAME>\r\n<AMOUNT stored=\"   1.234\"/>\r\n"
                  "<RATIO stored=\"  1e5e\"/>\r\n<OK stored=\"X\"/>\r\n"
                  "<NOTE>&lt;\"&gt;</NOTE>\r\n<CODE>/w==</CODE>\r\n"
                  "<BORN stored=\"20051340\"/>\r\n</RECORD>\r\n" +
                  epilogue);
}

// The count of values kept in their attribute adds up over every record,
// and the first is the table's first, however the records are shared out
// (the suite runs again with the record loop's workers fixed, down to
// ranges of one record).
TEST(TypedFields, TheStoredValuesLineCountsEveryRecordAndNamesTheFirst)
{
    TablePlan plan;
    plan.version = 0x03;
    plan.fields = {{"N", 4, 'N'}, {"D", 8, 'D'}};
    for (int record = 1; record <= 40; ++record) {
        const bool invalid = record % 7 == 3;
        plan.records.push_back(make_record(plan, record == 3 ? '*' : ' ',
                                           {invalid ? "1-" + std::to_string(record % 10) : "  12",
                                            record == 17 ? "20241301" : "20240101"}));
    }
    KorvaneRun run;
    run_in(run, well_formed_settings, build_table(plan), "", "");
    EXPECT_EQ(run.result.exit_status, 0);
    // Records 10, 17, 24, 31 and 38 hold an invalid number, record 17 an
    // invalid date too; record 3, deleted, is not written.
    EXPECT_EQ(run.result.standard_error,
              "korvane: 6 values not valid for their type are written empty, with the stored "
              "text in the attribute \"stored\"; the first in record 10, field \"N\": "
              "\"1-0\"\r\n");
}

// Memos small and large read the same however the records are shared out:
// a memo larger than a range holds, a few that fill one together, a
// deleted record's large memo, a memo read in the fallback code page and
// one that cannot be read, in a FoxPro file (lengths in the blocks) and a
// dBASE III file (an end byte only, past the reader's window for the large
// ones). The run without workers is the reference for the document, the
// messages and the exit status alike.
TEST(TypedFields, MemosOfEverySizeReadTheSameHoweverTheRecordsAreShared)
{
    const auto large = [](std::size_t size, int record) {
        std::string text;
        while (text.size() < size) {
            text += "line " + std::to_string(text.size()) + " of record " + std::to_string(record) +
                    " & <more>\r\n";
        }
        return text;
    };
    for (const bool foxpro : {true, false}) {
        MemoFileBuilder memo = foxpro ? foxpro_memo_builder(64) : dbase3_memo_builder();
        TablePlan plan;
        plan.version = foxpro ? 0xF5 : 0x83;
        plan.fields = {{"NAME", 10, 'C'}, {"NOTES", 10, 'M'}};
        for (int record = 1; record <= 30; ++record) {
            std::string notes;
            if (record == 7 || record == 15 || record == 30) {
                notes = large(300'000, record);
            } else if (record >= 12 && record <= 14) {
                notes = large(30'000, record);
            } else if (record == 20) {
                notes = "caf\xE9 cr\xE8me";
            } else if (record % 4 == 1) {
                notes = "note " + std::to_string(record);
            }
            std::string field = notes.empty() ? memo_field(0) : memo_field(add_memo(memo, notes));
            if (record == 22) {
                field = memo_field(900'000);
            }
            plan.records.push_back(
                make_record(plan, record == 15 ? '*' : ' ', {"R" + std::to_string(record), field}));
        }
        const std::string table = build_table(plan);
        const std::string memo_name = foxpro ? "t.fpt" : "t.dbt";
        const std::string memo_bytes = memo_file_bytes(memo);
        std::optional<std::string> reference;
        ProcessResult reference_result;
        for (const char* workers : {"0", "1,1", "2,3", "3,2", "3"}) {
            KorvaneRun run;
            run.dir.write("korvane.ini", well_formed_settings);
            run.dir.write("t.dbf", table);
            run.dir.write(memo_name, memo_bytes);
            ProcessLimits limits;
            limits.environment = {{"KORVANE_WORKERS", workers}};
            run.result = run_korvane(run.dir.path(), limits);
            const std::string what = memo_name + ", KORVANE_WORKERS=" + workers;
            const std::string document = run.dir.read("t.xml").value_or("");
            if (!reference) {
                // Record 22's memo cannot be read; the three large memos of
                // live records are there whole.
                EXPECT_EQ(run.result.exit_status, 3) << what;
                EXPECT_GT(document.size(), 900'000U) << what;
                EXPECT_NE(document.find("line 299"), std::string::npos) << what;
                EXPECT_EQ(document.find("of record 15 "), std::string::npos) << what;
                EXPECT_NE(run.result.standard_error.find("1 memo"), std::string::npos) << what;
                reference = document;
                reference_result = run.result;
                continue;
            }
            EXPECT_TRUE(document == *reference) << what;
            EXPECT_EQ(run.result.exit_status, reference_result.exit_status) << what;
            EXPECT_EQ(run.result.standard_output, reference_result.standard_output) << what;
            EXPECT_EQ(run.result.standard_error, reference_result.standard_error) << what;
        }
    }
}

TEST(TypedFields, TheDefaultModeWritesNullableAndStoredTypesAsAlways)
{
    const TablePlan plan = nullable_table();
    KorvaneRun run;
    run_in(run, default_settings, build_table(plan), "", "");
    expect_success(run.result, "DBF Typ 50 0x32\r\n", "default mode");
    EXPECT_EQ(run.dir.read("t.xml"), default_document(plan));
}

TEST(TypedFields, AHeaderLengthThatLeavesOutTheLineFeedOfItsTerminator)
{
    // The descriptors end with 0x0D 0x0A and the header length counts the
    // 0x0D only: the well-formed mode reads the records from after the
    // 0x0A, the default mode from the header length, as always.
    TablePlan plan;
    plan.fields = {{"NUM", 4, 'N'}, {"DAY", 8, 'D'}};
    plan.gap = "\n";
    plan.header_length = 32 + 2 * 32 + 1;
    plan.records = {make_record(plan, ' ', {"  12", "20200101"}),
                    make_record(plan, ' ', {" -34", "20211231"})};
    const std::string table = build_table(plan);
    KorvaneRun well_formed;
    run_in(well_formed, well_formed_settings, table, "", "");
    expect_success(well_formed.result, "DBF Typ 3 0x03\r\n", "well-formed mode");
    EXPECT_EQ(well_formed.dir.read("t.xml"),
              prologue + record_element({{"NUM", "12"}, {"DAY", "2020-01-01"}}) +
                  record_element({{"NUM", "-34"}, {"DAY", "2021-12-31"}}) + epilogue);
    KorvaneRun legacy;
    run_in(legacy, default_settings, table, "", "");
    expect_success(legacy.result, "DBF Typ 3 0x03\r\n", "default mode");
    EXPECT_EQ(legacy.dir.read("t.xml"),
              prologue + record_element({{"NUM", "   1"}, {"DAY", "22020010"}}) +
                  record_element({{"NUM", "  -3"}, {"DAY", "42021123"}}) + epilogue);
}
