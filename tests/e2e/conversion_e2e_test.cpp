// The converter run end to end on tables built in the tests, without a
// settings file: the table is ".dbf" and the document ".xml".
#include "dbf_builder.h"
#include "korvane_process.h"
#include "scratch_directory.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace fs = std::filesystem;

namespace {

void expect_failure_line(const ProcessResult& result, const std::string& mentions)
{
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(is_one_failure_line(result.standard_error)) << result.standard_error;
    EXPECT_NE(result.standard_error.find(mentions), std::string::npos) << result.standard_error;
}

} // namespace

TEST(Conversion, ExampleRunWithoutSettingsFile)
{
    ScratchDirectory dir;
    const std::string table = build_table(kunden_table());
    dir.write(".dbf", table);
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "DBF Typ 3 0x03\r\n");
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(dir.read(".xml"), default_document(kunden_records()));
    EXPECT_EQ(dir.read(".dbf"), table);
}

TEST(Conversion, VersionLineForEveryKindOfVersionByte)
{
    const std::pair<std::uint8_t, std::string> cases[] = {
        {0, "DBF Typ 0 0000\r\n"},     {3, "DBF Typ 3 0x03\r\n"},     {4, "DBF Typ 4 0x04\r\n"},
        {131, "DBF Typ 131 0x83\r\n"}, {140, "DBF Typ 140 0x8c\r\n"}, {255, "DBF Typ 255 0xff\r\n"},
    };
    for (const auto& [version, line] : cases) {
        ScratchDirectory dir;
        TablePlan plan = kunden_table();
        plan.version = version;
        dir.write(".dbf", build_table(plan));
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.standard_output, line);
        EXPECT_EQ(dir.read(".xml"), default_document(kunden_records())) << int{version};
    }
}

// Documents above this size are compared by where they first differ, as
// printing a difference of whole large documents would take too long.
constexpr std::size_t large_document = 4096;

std::size_t first_difference(const std::string& a, const std::string& b)
{
    const auto [in_a, in_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (in_a == a.end() && in_b == b.end()) {
        return std::string::npos;
    }
    return static_cast<std::size_t>(in_a - a.begin());
}

struct DocumentCase {
    const char* what;
    TablePlan plan;
    std::string records;
};

TEST(Conversion, WritesRecordsAsTheTableHoldsThem)
{
    TablePlan line_feeds;
    line_feeds.fields = {{"MEMO", 8}, {"FLAG", 1}};
    line_feeds.records = {" AB\r\nCD\n T", " \x08"
                                           "x      ?"};

    TablePlan no_fields;
    no_fields.records = {" ", "*", " "};

    TablePlan all_deleted = kunden_table();
    all_deleted.records = {make_record(all_deleted, '*', {"x"})};

    TablePlan nuls;
    nuls.fields = {{"A", 4}, {"B", 3}, {"C", 0}};
    nuls.records = {" AB\0Dxyz"s, " \0BCD\0z"s};

    // Field lengths adding up to more than the record: only bytes inside it.
    TablePlan overlong;
    overlong.fields = {{"A", 2}, {"B", 5}, {"C", 3}};
    overlong.record_length = 5;
    overlong.records = {" abcd", " efgh"};

    // A document of several output blocks, whose boundaries fall inside
    // records of varying length.
    TablePlan many;
    many.fields = {{"N", 6}, {"TEXT", 40}, {"MEMO", 3}};
    std::string many_records;
    for (int i = 0; i < 30000; ++i) {
        const std::string number = std::to_string(i);
        const std::string text = std::string(static_cast<std::size_t>(i % 37), 'x') + "&" + number;
        const bool memo_line_feed = i % 5 == 0;
        many.records.push_back(make_record(many, i % 11 == 0 ? '*' : ' ',
                                           {number, text, memo_line_feed ? "a\nb" : ""}));
        if (i % 11 != 0) {
            const std::string kept_text = text.substr(0, 40);
            const std::size_t ampersand = kept_text.find('&');
            const std::string cleaned =
                ampersand == std::string::npos
                    ? kept_text
                    : kept_text.substr(0, ampersand) + "and" + kept_text.substr(ampersand + 1);
            many_records += "<RECORD>\r\n<N>" + number + "</N>\r\n<TEXT>" + cleaned +
                            "</TEXT>\r\n<MEMO>" + (memo_line_feed ? "a\r\nb" : "") +
                            "</MEMO>\r\n</RECORD>\r\n";
        }
    }

    const DocumentCase cases[] = {
        {"line feeds inside values", line_feeds,
         "<RECORD>\r\n<MEMO>AB\r\r\nCD</MEMO>\r\n<FLAG>T</FLAG>\r\n</RECORD>\r\n"
         "<RECORD>\r\n<MEMO>True</MEMO>\r\n<FLAG>?</FLAG>\r\n</RECORD>\r\n"},
        {"no fields", no_fields, "<RECORD>\r\n</RECORD>\r\n<RECORD>\r\n</RECORD>\r\n"},
        {"all deleted", all_deleted, ""},
        {"nul bytes", nuls,
         "<RECORD>\r\n<A>AB</A>\r\n<B>xyz</B>\r\n<C></C>\r\n</RECORD>\r\n"
         "<RECORD>\r\n<A></A>\r\n<B></B>\r\n<C></C>\r\n</RECORD>\r\n"},
        {"several output blocks", many, many_records},
        {"fields past the record", overlong,
         "<RECORD>\r\n<A>ab</A>\r\n<B>cd</B>\r\n<C></C>\r\n</RECORD>\r\n"
         "<RECORD>\r\n<A>ef</A>\r\n<B>gh</B>\r\n<C></C>\r\n</RECORD>\r\n"},
    };
    for (const DocumentCase& c : cases) {
        ScratchDirectory dir;
        dir.write(".dbf", build_table(c.plan));
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, 0) << c.what;
        EXPECT_EQ(result.standard_error, "") << c.what;
        const std::optional<std::string> document = dir.read(".xml");
        const std::string expected = default_document(c.records);
        if (expected.size() <= large_document) {
            EXPECT_EQ(document, expected) << c.what;
        } else {
            ASSERT_TRUE(document.has_value()) << c.what;
            EXPECT_EQ(document->size(), expected.size()) << c.what;
            EXPECT_EQ(first_difference(*document, expected), std::string::npos) << c.what;
        }
    }
}

TEST(Conversion, WideFormTakesRecordsAfterTheTerminator)
{
    TablePlan plan = kunden_table();
    plan.version = 4;
    plan.fields[0].name = "A_NAME_LONGER_THAN_ELEVEN";
    plan.header_length = 7; // ignored in the wide form
    ScratchDirectory dir;
    dir.write(".dbf", build_table(plan));
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 0);
    std::string records = kunden_records();
    for (std::size_t at; (at = records.find("NAME>")) != std::string::npos;) {
        records.replace(at, 4, "A_NAME_LONGER_THAN_ELEVEN");
    }
    EXPECT_EQ(dir.read(".xml"), default_document(records));
}

TEST(ConversionFailure, WriteFailureAnywhereInALargeDocumentLeavesNoDocument)
{
    // A document of a few megabytes, written in many blocks.
    TablePlan plan;
    plan.fields = {{"N", 8}, {"TEXT", 60}, {"MEMO", 20}};
    for (std::size_t i = 0; i < 36000; ++i) {
        plan.records.push_back(make_record(
            plan, i % 13 == 0 ? '*' : ' ',
            {std::to_string(i), std::string(i % 61, 't') + "&x", i % 3 == 0 ? "a\nb" : "memo"}));
    }
    const std::string table = build_table(plan);
    ScratchDirectory whole;
    whole.write(".dbf", table);
    ASSERT_EQ(run_korvane(whole.path()).exit_status, 0);
    const std::string document = whole.read(".xml").value_or("");
    ASSERT_GT(document.size(), std::size_t{3} << 20U);

    // Limits in the first block, at and around every 256 KiB of the
    // document, so that a write fails in every block the writer writes
    // whatever their size from 256 KiB up, and in the last block; a write
    // past the limit fails as on a full disk.
    constexpr std::size_t step = std::size_t{1} << 18U;
    std::vector<std::size_t> limits = {0, 1, 100, 4095, 4096, 4097, 50000, 100000};
    for (std::size_t at = step; at < document.size(); at += step) {
        limits.insert(limits.end(), {at - 1, at, at + 1});
    }
    limits.insert(limits.end(), {document.size() - 4097, document.size() - 1});
    for (const std::size_t limit : limits) {
        ScratchDirectory dir;
        dir.write(".dbf", table);
        const ProcessResult result = run_korvane(dir.path(), {limit});
        expect_failure_line(result, "cannot write output \".xml\"");
        EXPECT_NE(result.standard_error.find("; no document was written"), std::string::npos)
            << limit << ": " << result.standard_error;
        EXPECT_EQ(result.standard_output, "DBF Typ 3 0x03\r\n") << limit;
        // Nothing but the table is left: no document and no temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1)
            << limit;
        EXPECT_TRUE(dir.read(".dbf") == table) << limit;
    }
    // A limit of exactly the document's size is no failure.
    ScratchDirectory dir;
    dir.write(".dbf", table);
    const ProcessResult result = run_korvane(dir.path(), {document.size()});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_TRUE(dir.read(".xml") == document);
}

namespace {

// A run that fails: the files and anything else in its directory before it,
// the one failure line it prints, and what it leaves.
struct FailureCase {
    const char* what;
    // Files written before the run, name and bytes; each stays as it was.
    std::vector<std::pair<std::string, std::string>> files;
    // Anything else the case needs in the directory before the run.
    std::function<void(const fs::path&)> prepare;
    // Parts that the one failure line holds.
    std::vector<std::string> message_parts;
    // The document afterwards, or none; not looked at when `left` is set.
    std::optional<std::string> document = std::nullopt;
    // The name of the document, that of a table ".dbf" unless the settings
    // name another.
    std::string document_name = ".xml";
    // What else the run must have left in the directory, checked instead
    // of the document.
    std::function<void(const fs::path&)> left = nullptr;
    // A directory whose write permission is taken away for the run, or a
    // read-only older document; only an ordinary user is held by it.
    std::optional<std::string> locked = std::nullopt;
};

// Runs the case `c` in a directory of its own and compares what it leaves:
// exit status, the version line, the one failure line, the document and
// the files written before.
void expect_failure_case(const FailureCase& c)
{
    if (c.locked && ::geteuid() == 0) {
        return; // root may write anywhere
    }
    ScratchDirectory dir;
    for (const auto& [name, bytes] : c.files) {
        dir.write(name, bytes);
    }
    if (c.prepare) {
        c.prepare(dir.path());
    }
    ProcessResult result;
    if (c.locked) {
        const fs::path locked = dir.path() / *c.locked;
        const fs::perms read_only =
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read |
            (fs::is_directory(locked) ? fs::perms::owner_exec : fs::perms::none);
        fs::permissions(locked, read_only);
        result = run_korvane(dir.path());
        fs::permissions(locked, fs::perms::owner_all, fs::perm_options::add);
    } else {
        result = run_korvane(dir.path());
    }
    EXPECT_EQ(result.exit_status, 1) << c.what;
    EXPECT_EQ(result.standard_output, "DBF Typ 3 0x03\r\n") << c.what;
    EXPECT_TRUE(is_one_failure_line(result.standard_error))
        << c.what << ": " << result.standard_error;
    for (const std::string& part : c.message_parts) {
        EXPECT_NE(result.standard_error.find(part), std::string::npos)
            << c.what << ": " << result.standard_error;
    }
    if (c.left) {
        c.left(dir.path());
    } else {
        EXPECT_EQ(dir.read(c.document_name), c.document) << c.what;
    }
    for (const auto& [name, bytes] : c.files) {
        if (name != c.document_name) {
            EXPECT_EQ(dir.read(name), bytes) << c.what << ": " << name;
        }
    }
}

} // namespace

TEST(ConversionFailure, EachFailureSaysWhyAndLeavesWhatItShould)
{
    const std::string kunden = build_table(kunden_table());
    TablePlan fewer = kunden_table();
    fewer.record_count = 5;
    fewer.end_marker = false;
    fewer.records.push_back(" Partial"); // a record cut off by the end of the file
    const std::string earlier = "earlier\r\n";
    const FailureCase cases[] = {
        {"the output is a directory",
         {{".dbf", kunden}},
         [](const fs::path& dir) { fs::create_directory(dir / ".xml"); },
         {"cannot create output \".xml\""},
         std::nullopt,
         ".xml",
         [](const fs::path& dir) { EXPECT_TRUE(fs::is_directory(dir / ".xml")); }},
        {"fewer records than counted keeps the complete ones",
         {{".dbf", build_table(fewer)}},
         nullptr,
         {"ends after 3 of 5 counted records"},
         default_document(kunden_records())},
        {"the current directory may not be written",
         {{".dbf", kunden}},
         nullptr,
         {"cannot create output \".xml\""},
         std::nullopt,
         ".xml",
         nullptr,
         "."},
        {"the directory of the named table may not be written",
         {{"korvane.ini", "daten/Kunden.dbf\n"}, {"daten/Kunden.dbf", kunden}},
         nullptr,
         {"cannot create output \"daten/Kunden.xml\""},
         std::nullopt,
         "daten/Kunden.xml",
         nullptr,
         "daten"},
        {"a read-only document from an earlier run",
         {{".dbf", kunden}, {".xml", earlier}},
         nullptr,
         {"cannot create output \".xml\""},
         earlier,
         ".xml",
         nullptr,
         ".xml"},
    };
    for (const FailureCase& c : cases) {
        expect_failure_case(c);
    }
}
