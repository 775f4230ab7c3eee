// The well-formed mode end to end: small tables built here, converted under
// settings files that switch the mode on or leave it off, and whole
// documents compared byte for byte.
#include "dbf_builder.h"
#include "korvane_process.h"
#include "scratch_directory.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

// The whole well-formed document under `label` whose root is `root`: the
// mark only before a UTF-8 declaration.
std::string well_formed_named(const std::string& label, const std::string& root,
                              const std::string& records)
{
    return xml_prologue(label == "UTF-8", label, root) + records + xml_epilogue(root);
}

// A whole well-formed document under `label` whose root is "t".
std::string well_formed_document(const std::string& label, const std::string& records)
{
    return well_formed_named(label, "t", records);
}

// The default document, which has no mark without a UTF-8 line.
std::string legacy_document(const std::string& root, const std::string& records)
{
    return xml_prologue(false, "windows-1250", root) + records + xml_epilogue(root);
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// One record element named `tag` holding each (name, text) field in order.
std::string record(const Fields& fields, const std::string& tag = "RECORD")
{
    std::string out = "<" + tag + ">\r\n";
    for (const auto& [name, text] : fields) {
        out += "<";
        out += name;
        out += ">";
        out += text;
        out += "</";
        out += name;
        out += ">\r\n";
    }
    return out + "</" + tag + ">\r\n";
}

// A table of version 3 with the one field V of `length` bytes, a live record
// for each of `values` and the language driver byte `driver`.
TablePlan text_table(const std::vector<std::string>& values, std::uint8_t driver = 0,
                     std::uint8_t length = 12)
{
    TablePlan plan;
    plan.fields = {{"V", length}};
    plan.language_driver = driver;
    for (const std::string& value : values) {
        plan.records.push_back(make_record(plan, ' ', {value}));
    }
    return plan;
}

// The records of text_table holding `texts`, as the document writes them.
std::string text_records(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts) {
        out += record({{"V", text}});
    }
    return out;
}

// One run: the settings file, the table at `table_name`, the files beside
// it, and the document expected at `document_name`.
struct DocumentCase {
    const char* what;
    std::string settings;
    TablePlan table;
    std::string expected;
    std::vector<std::pair<std::string, std::string>> beside = {};
    std::string table_name = "t.dbf";
    std::string document_name = "t.xml";
    // Standard error: empty, or the note on a line that comes close to a
    // known one.
    std::string error = "";
};

// `standard_error` without the note on texts read in a guessed code page,
// which WellFormed.TheGuessedCodePageIsTold holds to its counts.
std::string without_guess_note(const std::string& standard_error)
{
    const std::string note = "korvane: no code page is named for ";
    if (!standard_error.starts_with(note)) {
        return standard_error;
    }
    return standard_error.substr(standard_error.find('\n') + 1);
}

// Runs the case in a directory of its own and compares the whole document;
// the case converts with exit status 0 and leaves its inputs unchanged.
void expect_document(const DocumentCase& c)
{
    ScratchDirectory dir;
    const std::string table = build_table(c.table);
    dir.write(c.table_name, table);
    for (const auto& [name, bytes] : c.beside) {
        dir.write(name, bytes);
    }
    dir.write("korvane.ini", c.settings);
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.standard_error;
    EXPECT_EQ(without_guess_note(result.standard_error), c.error) << c.what;
    EXPECT_EQ(dir.read(c.document_name), c.expected) << c.what;
    EXPECT_EQ(dir.read(c.table_name), table) << c.what;
    EXPECT_EQ(dir.read("korvane.ini"), c.settings) << c.what;
}

void expect_documents(const std::vector<DocumentCase>& cases)
{
    for (const DocumentCase& c : cases) {
        expect_document(c);
    }
}

} // namespace

TEST(WellFormed, TheLineSwitchesTheModeOnAndItsAbsenceChangesNothing)
{
    const TablePlan table = text_table({"A & B & C", "x<y"});
    const std::string legacy = legacy_document("t", text_records({"A and B & C", "x<y"}));
    const std::string well_formed =
        well_formed_document("windows-1250", text_records({"A &amp; B &amp; C", "x&lt;y"}));
    expect_documents({
        {"no line: the default document", "t.dbf\r\n", table, legacy},
        {"the line", "WELL-FORMED\r\nt.dbf\r\n", table, well_formed},
        {"the line after the table line", "t.dbf\r\nWELL-FORMED\r\n", table, well_formed},
        {"any case, text after the key", "well-formed, please\r\nt.dbf\r\n", table, well_formed},
        {"a space before the key selects nothing, and is said",
         " WELL-FORMED\r\nt.dbf\r\n",
         table,
         legacy,
         {},
         "t.dbf",
         "t.xml",
         "korvane: line 1 \" WELL-FORMED\" has no effect: write it as \"WELL-FORMED\" (a key "
         "stands at the very start of its line, in any case)\r\n"},
        {"a CODEPAGE= line alone changes nothing", "CODEPAGE=866\r\nt.dbf\r\n", table, legacy},
        {"nor does one naming no page", "CODEPAGE=12345\r\nt.dbf\r\n", table, legacy},
        {"a line holding .dbf stays a table line",
         "WELL-FORMED t.dbf\r\n",
         table,
         legacy_document("WELL-FORMED t", text_records({"A and B & C", "x<y"})),
         {},
         "WELL-FORMED t.dbf",
         "WELL-FORMED t.xml"},
    });
}

TEST(WellFormed, EachLabelWritesTheCharactersItHoldsAndTheMarkOnlyBeforeUtf8)
{
    // 0xE0 is a-grave in windows-1252, which windows-1250 lacks.
    const TablePlan table = text_table({"\xE0 la <b>"}, 0x03);
    expect_documents({
        {"UTF-8", "WELL-FORMED\r\nUTF-8\r\nt.dbf\r\n", table,
         well_formed_document("UTF-8", text_records({"\xC3\xA0 la &lt;b&gt;"}))},
        {"windows-1252", "WELL-FORMED\r\nwindows-1252\r\nt.dbf\r\n", table,
         well_formed_document("windows-1252", text_records({"\xE0 la &lt;b&gt;"}))},
        {"the default windows-1250", "WELL-FORMED\r\nt.dbf\r\n", table,
         well_formed_document("windows-1250", text_records({"&#xE0; la &lt;b&gt;"}))},
        {"no mark before windows-1252 after a UTF-8 line",
         "WELL-FORMED\r\nUTF-8\r\nwindows-1252\r\nt.dbf\r\n", table,
         well_formed_document("windows-1252", text_records({"\xE0 la &lt;b&gt;"}))},
    });
}

TEST(WellFormed, TheCodePageIsTheFirstOfTheSettingsTheCpgFileAndTheDriver)
{
    // 0x8E is Z with caron in windows-1252, O in 866, Tshe in 1251; alone it
    // is no UTF-8.
    const std::string zcaron = "\xC5\xBD";
    const std::string cyrillic_o = "\xD0\x9E";
    const std::string tshe = "\xD0\x8B";
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string settings = "WELL-FORMED\r\nUTF-8\r\nt.dbf\r\n";
    const auto table = [](std::uint8_t driver) { return text_table({"\x8E!"}, driver); };
    const auto expected = [](const std::string& character) {
        return well_formed_document("UTF-8", text_records({character + "!"}));
    };
    TablePlan dbase7 = table(0x03);
    dbase7.version = 4;
    dbase7.fields[0].type = 'C';
    dbase7.driver_name = "DB866RU0";
    dbase7.records = {make_record(dbase7, ' ', {"\x8E!"})};
    TablePlan dbase7_windows = dbase7;
    dbase7_windows.language_driver = 0x26;
    dbase7_windows.driver_name = "DBWINUS0";
    TablePlan dbase7_unknown = dbase7_windows;
    dbase7_unknown.driver_name = "XX123";
    expect_documents({
        {"driver byte 0x03: windows-1252", settings, table(0x03), expected(zcaron)},
        {"driver byte 0x26: 866", settings, table(0x26), expected(cyrillic_o)},
        {"driver byte 0xC9: 1251", settings, table(0xC9), expected(tshe)},
        {"driver byte 0: windows-1252 under UTF-8", settings, table(0), expected(zcaron)},
        {"unknown driver byte 0xF0: as byte 0", settings, table(0xF0), expected(zcaron)},
        {".cpg before the driver byte",
         settings,
         table(0x03),
         expected(cyrillic_o),
         {{"t.cpg", "OEM 866\r\n"}}},
        {".cpg naming UTF-8", settings, table(0x26), expected(replacement), {{"t.cpg", "utf-8\n"}}},
        {".cpg naming no page: the driver byte",
         settings,
         table(0x26),
         expected(cyrillic_o),
         {{"t.cpg", "EBCDIC\r\n"}}},
        {"CODEPAGE= before .cpg and driver byte",
         "CODEPAGE=866\r\n" + settings,
         table(0x03),
         expected(cyrillic_o),
         {{"t.cpg", "1252\r\n"}}},
        {"CODEPAGE=1252", "CODEPAGE=1252\r\n" + settings, table(0x26), expected(zcaron)},
        {"CODEPAGE=UTF-8", "CODEPAGE=UTF-8\r\n" + settings, table(0x26), expected(replacement)},
        {"codepage= in lower case", "codepage=cp866\r\n" + settings, table(0),
         expected(cyrillic_o)},
        {"dBASE 7 driver name before the byte", settings, dbase7, expected(cyrillic_o)},
        {"dBASE 7 DBWIN name: windows-1252", settings, dbase7_windows, expected(zcaron)},
        {"dBASE 7 name naming no page: the byte", settings, dbase7_unknown, expected(cyrillic_o)},
    });
}

TEST(WellFormed, ACodePageThatIsNotReadFailsBeforeAnythingIsRead)
{
    ScratchDirectory dir;
    dir.write("t.dbf", build_table(text_table({"x"})));
    dir.write("korvane.ini", "WELL-FORMED\r\nCODEPAGE=12345\r\nt.dbf\r\n");
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_TRUE(is_one_failure_line(result.standard_error)) << result.standard_error;
    EXPECT_NE(result.standard_error.find("12345"), std::string::npos) << result.standard_error;
    EXPECT_FALSE(dir.exists("t.xml"));
}

TEST(WellFormed, WithoutACodePageEachTextIsUtf8WhenItIsValid)
{
    // Three fields: UTF-8 Zhe, a lone 0x8E, and the lead byte 0xD0 cut off
    // by the field's end.
    TablePlan table;
    table.fields = {{"A", 4}, {"B", 4}, {"C", 1}};
    table.records = {make_record(table, ' ', {"\xD0\x96", "\x8E", "\xD0"})};
    const auto expected = [](const std::string& label, const std::string& a, const std::string& b,
                             const std::string& c) {
        return well_formed_document(label, record({{"A", a}, {"B", b}, {"C", c}}));
    };
    expect_documents({
        {"UTF-8: the others as windows-1252", "WELL-FORMED\r\nUTF-8\r\nt.dbf\r\n", table,
         expected("UTF-8", "\xD0\x96", "\xC5\xBD", "\xC3\x90")},
        {"windows-1252", "WELL-FORMED\r\nwindows-1252\r\nt.dbf\r\n", table,
         expected("windows-1252", "&#x416;", "\x8E", "\xD0")},
        // 0xD0 is D with stroke in windows-1250.
        {"windows-1250: the others as windows-1250", "WELL-FORMED\r\nt.dbf\r\n", table,
         expected("windows-1250", "&#x416;", "\x8E", "\xD0")},
    });
}

TEST(WellFormed, NamesBecomeNamesEveryParserTakes)
{
    TablePlan table;
    table.fields = {{"1ST", 1}, {"A B", 1}, {"A:B", 1},       {"", 1},
                    {"-X", 1},  {"_OK", 1}, {"\xD0\x96X", 1}, {"\xC4", 1}};
    table.records = {make_record(table, ' ', {"1", "2", "3", "4", "5", "6", "7", "8"})};
    const auto expected = [](const std::string& label, const std::string& zhe_x,
                             const std::string& a_umlaut) {
        return well_formed_document(label, record({{"_1ST", "1"},
                                                   {"A_B", "2"},
                                                   {"A_B", "3"},
                                                   {"_", "4"},
                                                   {"_-X", "5"},
                                                   {"_OK", "6"},
                                                   {zhe_x, "7"},
                                                   {a_umlaut, "8"}}));
    };
    expect_documents({
        // 0xC4 alone is no UTF-8: A with diaeresis in windows-1252.
        {"UTF-8", "WELL-FORMED\r\nUTF-8\r\nt.dbf\r\n", table,
         expected("UTF-8", "\xD0\x96X", "\xC3\x84")},
        {"windows-1252 cannot hold Zhe", "WELL-FORMED\r\nwindows-1252\r\nt.dbf\r\n", table,
         expected("windows-1252", "_X", "\xC4")},
        {"windows-1250", "WELL-FORMED\r\nt.dbf\r\n", table, expected("windows-1250", "_X", "\xC4")},
    });
}

TEST(WellFormed, TheRootIsTheTableFileNameAndTheRecordNameComesFromTheSettings)
{
    const TablePlan table = text_table({"x"});
    const std::string records = text_records({"x"});
    const auto expected = [&](const std::string& label, const std::string& root,
                              const std::string& tag) {
        return well_formed_named(label, root, record({{"V", "x"}}, tag));
    };
    expect_documents({
        {"the file name alone",
         "WELL-FORMED\r\nsub dir/My Table.dbf\r\n",
         table,
         well_formed_named("windows-1250", "My_Table", records),
         {},
         "sub dir/My Table.dbf",
         "sub dir/My Table.xml"},
        {"a name beginning with a digit",
         "WELL-FORMED\r\n1x.dbf\r\n",
         table,
         well_formed_named("windows-1250", "_1x", records),
         {},
         "1x.dbf",
         "1x.xml"},
        {"an empty name",
         "WELL-FORMED\r\n.dbf\r\n",
         table,
         well_formed_named("windows-1250", "_", records),
         {},
         ".dbf",
         ".xml"},
        {"R= upper-cased", "WELL-FORMED\r\nr=kunde\r\nt.dbf\r\n", table,
         expected("windows-1250", "t", "KUNDE")},
        {"R= beginning with a digit", "WELL-FORMED\r\nR=2nd\r\nt.dbf\r\n", table,
         expected("windows-1250", "t", "_2ND")},
        {"R= empty", "WELL-FORMED\r\nR=\r\nt.dbf\r\n", table, expected("windows-1250", "t", "_")},
        // 0xE0 alone is no UTF-8: a-grave in windows-1252, whatever the label.
        {"R= in windows-1252 under UTF-8", "WELL-FORMED\r\nUTF-8\r\nR=x\xE0\r\nt.dbf\r\n", table,
         expected("UTF-8", "t", "X\xC3\xA0")},
        {"R= in windows-1252 under windows-1252",
         "WELL-FORMED\r\nwindows-1252\r\nR=x\xE0\r\nt.dbf\r\n", table,
         expected("windows-1252", "t", "X\xE0")},
        {"R= in windows-1252 under windows-1250", "WELL-FORMED\r\nR=x\xE0\r\nt.dbf\r\n", table,
         expected("windows-1250", "t", "X_")},
        {"R= in UTF-8 under windows-1252",
         "WELL-FORMED\r\nwindows-1252\r\nR=x\xC3\xA0\r\nt.dbf\r\n", table,
         expected("windows-1252", "t", "X\xE0")},
    });
}

TEST(WellFormed, ValuesAreEscapedCleanedAndReplacedSoThatAParserReadsTheTableText)
{
    const std::vector<std::string> values = {
        "a&b&c", "<x>",      "a\rb",     "a\nb",    "a\r\nb",  "a\tb",    "a\001b\037c",
        "\x81",  "\x08rest", "\x09rest", "\014abc", "ab \r\n", "ab\0cd"s, "\xD0\x96",
    };
    const TablePlan table = text_table(values, 0, 12);
    const auto expected = [](const std::string& label, const std::string& replacement,
                             const std::string& zhe) {
        return well_formed_document(
            label, text_records({"a&amp;b&amp;c", "&lt;x&gt;", "a&#13;b", "a\r\nb", "a&#13;\r\nb",
                                 "a\tb", "a" + replacement + "b" + replacement + "c", replacement,
                                 "True", "False", " ", "ab", "ab", zhe}));
    };
    expect_documents({
        {"UTF-8", "WELL-FORMED\r\nUTF-8\r\nt.dbf\r\n", table,
         expected("UTF-8", "\xEF\xBF\xBD", "\xD0\x96")},
        {"windows-1252", "WELL-FORMED\r\nwindows-1252\r\nt.dbf\r\n", table,
         expected("windows-1252", "&#xFFFD;", "&#x416;")},
    });
}

TEST(WellFormed, WideAndUnterminatedDescriptorsRead)
{
    // dBASE 7 with a memo file: 48-byte descriptors and field properties
    // between the terminator and the first record.
    TablePlan dbase7_memo;
    dbase7_memo.version = 0x8C;
    dbase7_memo.wide = true;
    dbase7_memo.driver_name = "DB866RU0";
    dbase7_memo.fields = {{"LONG NAME FIELD", 4, 'C'}};
    dbase7_memo.gap = std::string(40, 'P');
    dbase7_memo.records = {make_record(dbase7_memo, ' ', {"\x8E"})};
    TablePlan dbase7 = dbase7_memo;
    dbase7.version = 4;
    const std::string wide_document =
        well_formed_document("UTF-8", record({{"LONG_NAME_FIELD", "\xD0\x9E"}}));

    TablePlan line_feed = text_table({"one", "two"});
    line_feed.terminator = '\x0A';
    TablePlan unterminated = line_feed;
    unterminated.terminator = std::nullopt;
    const std::string narrow_document = well_formed_document("UTF-8", text_records({"one", "two"}));

    const std::string settings = "WELL-FORMED\r\nUTF-8\r\nt.dbf\r\n";
    expect_documents({
        {"version 0x8C", settings, dbase7_memo, wide_document},
        {"version 4 with field properties", settings, dbase7, wide_document},
        {"terminator 0x0A", settings, line_feed, narrow_document},
        {"no terminator", settings, unterminated, narrow_document},
    });
}

// Where nothing names the table's code page, the run says which page the
// texts that were not UTF-8 were read in, how many, and how to name
// another; nothing else changes.
TEST(WellFormed, TheGuessedCodePageIsTold)
{
    struct GuessCase {
        const char* what;
        std::string settings;
        TablePlan table;
        std::string note;
    };
    const std::string start = "korvane: no code page is named for \"t.dbf\" (no CODEPAGE=, .cpg "
                              "or language driver): ";
    const std::string end = " read as windows-1252; name the table's code page with a line "
                            "such as CODEPAGE=850 (tables written under DOS) or --code-page "
                            "850\r\n";
    TablePlan name_and_values = text_table({"M\xFCller", "plain", "K\xF6ln", "\xC3\xA9t\xC3\xA9"});
    name_and_values.fields.front().name = "N\x8E";
    name_and_values.records = {make_record(name_and_values, ' ', {"M\xFCller"}),
                               make_record(name_and_values, '*', {"K\xF6ln"}),
                               make_record(name_and_values, ' ', {"\xC3\xA9t\xC3\xA9"})};
    const GuessCase cases[] = {
        {"values, deleted records not counted", "WELL-FORMED\r\nUTF-8\r\nt.dbf\r\n",
         text_table({"M\xFCller", "plain", "K\xF6ln"}),
         start + "2 values were not UTF-8 and" + end},
        {"one value", "WELL-FORMED\r\nUTF-8\r\nt.dbf\r\n", text_table({"M\xFCller"}),
         start + "1 value was not UTF-8 and" + end},
        {"a name and a value", "WELL-FORMED\r\nUTF-8\r\nt.dbf\r\n", name_and_values,
         start + "1 value and 1 field name were not UTF-8 and" + end},
        {"all UTF-8", "WELL-FORMED\r\nUTF-8\r\nt.dbf\r\n",
         text_table({"\xC3\xA9t\xC3\xA9", "plain"}), ""},
        {"a CODEPAGE= line", "WELL-FORMED\r\nCODEPAGE=850\r\nt.dbf\r\n", text_table({"M\x81ller"}),
         ""},
        {"a language driver", "WELL-FORMED\r\nt.dbf\r\n", text_table({"M\xFCller"}, 0x03), ""},
        {"the default mode", "UTF-8\r\nt.dbf\r\n", text_table({"M\xFCller"}), ""},
    };
    for (const GuessCase& c : cases) {
        ScratchDirectory dir;
        dir.write("t.dbf", build_table(c.table));
        dir.write("korvane.ini", c.settings);
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, 0) << c.what;
        EXPECT_EQ(result.standard_error, c.note) << c.what;
        EXPECT_TRUE(dir.exists("t.xml")) << c.what;
    }
}
