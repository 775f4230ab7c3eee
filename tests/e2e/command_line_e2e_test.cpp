// The command line end to end: the tables it names are converted without
// reading korvane.ini, each option does what its line does, the document
// goes where -o and --output-dir say, and a command line that is not
// understood converts nothing; without arguments the run is as it always
// was. "--version" and "--help" answer and end without touching korvane.ini
// or the table.
#include "corpus_tables.h"
#include "dbf_builder.h"
#include "korvane_process.h"
#include "scratch_directory.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The project's version, as the build names it.
const std::string version_output = std::string("korvane ") + KORVANE_PROJECT_VERSION + "\r\n";

// The version byte in decimal and then in hex, 3 and 0x03 for kunden_table. A run that converts
// several such tables prints it once for each of them, and with "-o -" it moves to standard error,
// as standard output then holds the document.
const std::string version_line = "DBF Typ 3 0x03\r\n";

// The default document of kunden_table, its root `root` and records `tag`.
std::string legacy_document(const std::string& root, const std::string& tag = "RECORD")
{
    // Here xml_prologue gets false with the label windows-1250, while the UTF-8 document below
    // gets true. A caller that passes no `tag` gets records named RECORD.
    return xml_prologue(false, "windows-1250", root) + kunden_records(tag) + xml_epilogue(root);
}

// The well-formed UTF-8 document of kunden_table.
std::string well_formed_document(const std::string& root)
{
    // The records are spelled out here because kunden_records gives the legacy form. In this mode
    // "&" becomes "&amp;" and the leading blanks of a number stay, as in "  125.50".
    return xml_prologue(true, "UTF-8", root) +
           "<RECORD>\r\n<NAME>Meier &amp; Co</NAME>\r\n<BETRAG>  125.50</BETRAG>\r\n</RECORD>\r\n"
           "<RECORD>\r\n<NAME>Schulz</NAME>\r\n<BETRAG>   -7.25</BETRAG>\r\n</RECORD>\r\n" +
           xml_epilogue(root);
}

// The first line of the help. The errors for an unknown option or a missing value print it again
// after their own message, so those cases expect it as the end of the start they compare.
const std::string usage_start = "Usage: korvane [OPTIONS] TABLE...\r\n";

// One run and what it must leave behind. The cases fill it by position, so one that sets
// `error_start` has to give `written` and `not_written` too, if need be as {}.
struct CommandCase {
    const char* what;
    std::vector<std::string> arguments;
    // korvane.ini, or none.
    std::optional<std::string> settings;
    // Standard output, and standard error (only its start when
    // `error_start`).
    std::string output;
    std::string error;
    // 0 stands for a whole run, 1 for a failure, 2 for a command line that is not understood, and
    // 3 for a document that is whole except for lost memos. When several tables are named, a
    // failure beside lost memos gives 1, not 3.
    int status = 0;
    // The files written, with their bytes, and those that must not be.
    std::vector<std::pair<std::string, std::string>> written = {};
    std::vector<std::string> not_written = {};
    // Set where the message goes on with text that a case does not fix, such as the directory's
    // path or the system's reason. With an empty `error` it would accept whatever is printed, so
    // such a case must give a start.
    bool error_start = false;
};

} // namespace

// The cases run one by one in directories holding the same tables, so that the arguments and
// korvane.ini alone make the difference between their results.
TEST(CommandLine, EachCommandLineConvertsWhatItNames)
{
    // The same bytes go under several names, so two documents made from them in the same mode
    // differ just in the root element, which shows which table was converted.
    const std::string table = build_table(kunden_table());
    const std::string ini = "Kunden.dbf\r\n";
    // The root element follows the table's name as given, not the document's path: "sub/C.dbf"
    // gives the root sub/C, while "--output-dir sub A.dbf" writes sub/A.xml with the root A, and
    // "-o out.xml A.dbf" keeps the root A as well.
    const CommandCase cases[] = {
        {"no argument: korvane.ini",
         {},
         ini,
         version_line,
         "",
         0,
         {{"Kunden.xml", legacy_document("Kunden")}}},
        {"no argument, no korvane.ini",
         {},
         std::nullopt,
         "",
         "korvane: no korvane.ini in ",
         1,
         {},
         {"Kunden.xml", ".xml"},
         true},
        {"a table: korvane.ini is not read",
         {"A.dbf"},
         "WELL-FORMED\r\nKunden.dbf\r\n",
         version_line,
         "",
         0,
         {{"A.xml", legacy_document("A")}},
         {"Kunden.xml"}},
        {"a table without korvane.ini",
         {"A.dbf"},
         std::nullopt,
         version_line,
         "",
         0,
         {{"A.xml", legacy_document("A")}}},
        {"no extension gets .dbf",
         {"A"},
         std::nullopt,
         version_line,
         "",
         0,
         {{"A.xml", legacy_document("A")}}},
        {"the extension as given",
         {"B.DBF"},
         std::nullopt,
         version_line,
         "",
         0,
         {{"B.xml", legacy_document("B")}}},
        {"a directory stays in the name",
         {"sub/C.dbf"},
         std::nullopt,
         version_line,
         "",
         0,
         {{"sub/C.xml", legacy_document("sub/C")}}},
        {"a table named like an option",
         {"--", "-D.dbf"},
         std::nullopt,
         version_line,
         "",
         0,
         {{"-D.xml", legacy_document("-D")}}},
        {"options do what their lines do",
         {"--well-formed", "--label", "utf-8", "A.dbf"},
         std::nullopt,
         version_line,
         "",
         0,
         {{"A.xml", well_formed_document("A")}}},
        {"--record is no table line",
         {"--record", "kunde.dbf", "A"},
         std::nullopt,
         version_line,
         "",
         0,
         {{"A.xml", legacy_document("A", "KUNDE.DBF")}}},
        {"options after korvane.ini's lines",
         {"--well-formed", "--label=UTF-8"},
         ini,
         version_line,
         "",
         0,
         {{"Kunden.xml", well_formed_document("Kunden")}}},
        {"--label windows-1250 after UTF-8",
         {"--label", "UTF-8", "--label", "windows-1250"},
         "Kunden.dbf\r\nWindows-1252\r\n",
         version_line,
         "",
         0,
         {{"Kunden.xml", legacy_document("Kunden")}}},
        {"--code-page alone is said",
         {"--code-page", "850", "--schema", "A.dbf"},
         std::nullopt,
         version_line,
         "korvane: --code-page has no effect outside the well-formed mode (--well-formed)\r\n"
         "korvane: --schema has no effect outside the well-formed mode (--well-formed)\r\n",
         0,
         {{"A.xml", legacy_document("A")}}},
        {"--bom",
         {"--bom", "A.dbf"},
         std::nullopt,
         version_line,
         "",
         0,
         {{"A.xml", "\xEF\xBB\xBF" + legacy_document("A")}}},
        {"-o names the document",
         {"-o", "out.xml", "A.dbf"},
         std::nullopt,
         version_line,
         "",
         0,
         {{"out.xml", legacy_document("A")}},
         {"A.xml"}},
        {"--output= with korvane.ini's table",
         {"--output=sub/k.xml"},
         ini,
         version_line,
         "",
         0,
         {{"sub/k.xml", legacy_document("Kunden")}},
         {"Kunden.xml"}},
        {"-o - writes standard output",
         {"-o", "-", "A.dbf"},
         std::nullopt,
         legacy_document("A"),
         version_line,
         0,
         {},
         {"A.xml", "-"}},
        {"no schema beside standard output",
         {"--well-formed", "--schema", "-o", "-", "A.dbf"},
         std::nullopt,
         "",
         version_line + "korvane: cannot write a schema beside a document written to standard "
                        "output: name the document's file with -o PATH, or leave out --schema "
                        "and the SCHEMA line\r\n",
         1,
         {},
         {"A.xml", "A.xsd", "-", "-.xsd"}},
        {"--output-dir, several tables",
         {"--output-dir", "sub", "A.dbf", "B.DBF"},
         std::nullopt,
         version_line + version_line,
         "",
         0,
         {{"sub/A.xml", legacy_document("A")}, {"sub/B.xml", legacy_document("B")}},
         {"A.xml", "B.xml"}},
        {"the worst status, each failure naming its table",
         {"A.dbf", "missing.dbf", "B.DBF"},
         std::nullopt,
         version_line + version_line,
         "korvane: cannot open table \"missing.dbf\": ",
         1,
         {{"A.xml", legacy_document("A")}, {"B.xml", legacy_document("B")}},
         {"missing.xml"},
         true},
        {"memos lost: 3, a failure beside it: 1",
         {"--well-formed", "M.dbf", "missing"},
         std::nullopt,
         "DBF Typ 131 0x83\r\n",
         "korvane: \"M.dbf\": memo file \"M.dbt\" not found",
         1,
         {},
         {"missing.xml"},
         true},
        {"memos lost beside a whole document: 3",
         {"--well-formed", "A.dbf", "M.dbf"},
         std::nullopt,
         version_line + "DBF Typ 131 0x83\r\n",
         "korvane: \"M.dbf\": memo file \"M.dbt\" not found; 1 memo field left empty\r\n",
         3,
         {{"A.xml", xml_prologue(false, "windows-1250", "A") +
                        "<RECORD>\r\n<NAME>Meier &amp; Co</NAME>\r\n<BETRAG>  125.50</BETRAG>"
                        "\r\n</RECORD>\r\n<RECORD>\r\n<NAME>Schulz</NAME>\r\n<BETRAG>   -7.25"
                        "</BETRAG>\r\n</RECORD>\r\n" +
                        xml_epilogue("A")}}},
        {"a failure of one of several names its table",
         {"--output-dir", "nowhere", "A", "Kunden"},
         std::nullopt,
         version_line + version_line,
         "korvane: \"A.dbf\": cannot create output",
         1,
         {},
         {"A.xml", "nowhere/A.xml"},
         true},
        {"the document may not be the table",
         {"-o", "A.dbf", "A.dbf"},
         std::nullopt,
         version_line,
         "korvane: ",
         1,
         {{"A.dbf", table}},
         {"A.xml"},
         true},
        {"an unknown option",
         {"-x", "A.dbf"},
         ini,
         "",
         "korvane: unknown option \"-x\"\r\n" + usage_start,
         2,
         {},
         {"A.xml", "Kunden.xml"},
         true},
        {"-v is unknown",
         {"-v"},
         ini,
         "",
         "korvane: unknown option \"-v\"\r\n" + usage_start,
         2,
         {},
         {"Kunden.xml"},
         true},
        {"/? is a table",
         {"/?"},
         std::nullopt,
         "",
         "korvane: cannot open table \"/?.dbf\"",
         1,
         {},
         {"Kunden.xml"},
         true},
        {"-o with several tables",
         {"-o", "x.xml", "A", "B"},
         ini,
         "",
         "korvane: -o names one",
         2,
         {},
         {"x.xml", "A.xml", "B.xml"},
         true},
        {"an option without its value",
         {"A.dbf", "-o"},
         ini,
         "",
         "korvane: option -o needs a value\r\n" + usage_start,
         2,
         {},
         {"A.xml"},
         true},
        {"an empty argument",
         {""},
         ini,
         "",
         "korvane: a table's name is empty\r\n",
         2,
         {},
         {"Kunden.xml", ".xml"},
         true},
        {"--version wins over a run",
         {"--version", "A.dbf"},
         ini,
         version_output,
         "",
         0,
         {},
         {"A.xml", "Kunden.xml"}},
        {"upper case is no option",
         {"--VERSION"},
         ini,
         "",
         "korvane: unknown option \"--VERSION\"",
         2,
         {},
         {"Kunden.xml"},
         true},
    };
    for (const CommandCase& c : cases) {
        // "/?" opens "/?.dbf" at the root of a POSIX file system; Windows
        // names no file so.
        if (std::string(c.what) == "/? is a table" && !under_wine()) {
            // The case is recognised by its `what` text. If that text is changed in the table
            // above and not here, the case is no longer left out and runs on every platform.
            continue;
        }
        // A new directory for each case: a document left by an earlier case could otherwise pass
        // for one of this case, or break its `not_written` list.
        ScratchDirectory dir;
        // A case without settings has no korvane.ini at all, which is not the same as an empty
        // one: the run without arguments must then fail with "no korvane.ini in".
        if (c.settings) {
            dir.write("korvane.ini", *c.settings);
        }
        // Every case gets all the tables, not just those it names, so that a run which converts
        // the wrong one leaves a document that the checks below can find.
        dir.write("Kunden.dbf", table);
        dir.write("A.dbf", table);
        dir.write("B.DBF", table);
        dir.write("-D.dbf", table);
        // This also makes the directory "sub", which the cases with "--output-dir sub" and
        // "--output=sub/k.xml" write into. The directory "nowhere" is left out on purpose, as its
        // case expects the output to fail.
        dir.write("sub/C.dbf", table);
        // Its memo file M.dbt is not written, which is what the two cases about lost memos rest
        // on.
        dir.write("M.dbf", one_memo_table());
        const ProcessResult result = run_korvane_with_arguments(dir.path(), c.arguments);
        EXPECT_EQ(result.exit_status, c.status) << c.what;
        EXPECT_EQ(result.standard_output, c.output) << c.what;
        if (c.error_start) {
            // If the program prints less than `error`, substr returns what there is and the
            // comparison fails, so a message cut short does not pass.
            EXPECT_EQ(result.standard_error.substr(0, c.error.size()), c.error) << c.what;
        } else {
            EXPECT_EQ(result.standard_error, c.error) << c.what;
        }
        // A file that was not made reads as an empty optional, which is unequal to any bytes, so
        // this checks both that the file is there and what it holds.
        for (const auto& [name, bytes] : c.written) {
            EXPECT_EQ(dir.read(name), bytes) << c.what << ": " << name;
        }
        for (const std::string& name : c.not_written) {
            EXPECT_FALSE(dir.exists(name)) << c.what << ": " << name;
        }
        // The tables must come out unchanged whatever the command line says. This matters most for
        // "-o A.dbf A.dbf", where the document would replace its own source.
        EXPECT_EQ(dir.read("Kunden.dbf"), table) << c.what;
        EXPECT_EQ(dir.read("A.dbf"), table) << c.what;
    }
}

// The schema's path is the document's path with its extension replaced by .xsd, and the document
// refers to it by file name.
TEST(CommandLine, TheSchemaIsNamedAfterTheDocumentWhereverItGoes)
{
    struct PlaceCase {
        std::vector<std::string> arguments;
        std::string document;
        std::string schema;
    };
    // "out/doc" has no extension to replace, so .xsd is added to it. In the last case the table's
    // directory "sub" is dropped: sub/C.dbf becomes out/C.xml and out/C.xsd.
    const PlaceCase cases[] = {
        {{"--well-formed", "--schema", "-o", "out/doc.xml", "A.dbf"}, "out/doc.xml", "out/doc.xsd"},
        {{"--well-formed", "--schema", "-o", "out/doc", "A.dbf"}, "out/doc", "out/doc.xsd"},
        {{"--well-formed", "--schema", "--output-dir", "out", "sub/C.dbf"},
         "out/C.xml",
         "out/C.xsd"},
    };
    for (const PlaceCase& c : cases) {
        ScratchDirectory dir;
        dir.write("A.dbf", build_table(kunden_table()));
        dir.write("sub/C.dbf", build_table(kunden_table()));
        // The file is there just to make the directory "out" exist before the run, as the program
        // is not expected to make an output directory itself.
        dir.write("out/.keep", "");
        const ProcessResult result = run_korvane_with_arguments(dir.path(), c.arguments);
        EXPECT_EQ(result.exit_status, 0) << c.document << result.standard_error;
        const std::optional<std::string> document = dir.read(c.document);
        // An assertion and not an expectation, because the document is dereferenced below. A
        // failure here ends the test, and the cases after it do not run.
        ASSERT_TRUE(document.has_value()) << c.document;
        // The schema lies beside its document, so the reference holds the bare file name: for
        // out/doc.xsd it is doc.xsd, without "out/".
        const std::string location = std::filesystem::path(c.schema).filename().string();
        EXPECT_NE(document->find("xsi:noNamespaceSchemaLocation=\"" + location + "\""),
                  std::string::npos)
            << c.document;
        EXPECT_TRUE(dir.exists(c.schema)) << c.schema;
        // Nor may a schema appear beside the table, where it would go if its name were taken from
        // the table and not from the document.
        EXPECT_FALSE(dir.exists("A.xsd")) << c.schema;
        EXPECT_FALSE(dir.exists("sub/C.xsd")) << c.schema;
    }
}

// A document on standard output that cannot be written whole says so: what
// reached the pipe is no whole document, and nothing is left in the
// directory.
TEST(PosixCommandLine, StandardOutputThatFailsHalfwaySaysSo)
{
    ScratchDirectory dir;
    dir.write("A.dbf", build_table(kunden_table()));
    ProcessLimits limits;
    // A write to a pipe that nobody reads fails with EPIPE, whose text is "Broken pipe". To end
    // with status 1 the program must also outlive SIGPIPE, whose default action ends the process.
    limits.reader_gone = true;
    const ProcessResult result = run_korvane_with_arguments(dir.path(), {"-o", "-", "A"}, limits);
    EXPECT_EQ(result.exit_status, 1);
    // The version line comes first and on standard error, since the document has standard output
    // to itself. The whole text is compared, so a second message would fail the test.
    EXPECT_EQ(result.standard_error,
              version_line + "korvane: cannot write output \"-\": Broken pipe; what reached "
                             "standard output is no whole document\r\n");
    EXPECT_FALSE(dir.exists("A.xml"));
    // "-" stands for standard output and must not be taken for a file of that name.
    EXPECT_FALSE(dir.exists("-"));
}

// The help names the command line, every korvane.ini line and the
// well-formed example.
TEST(CommandLine, HelpSaysTheCommandLineAndEverySettingsLine)
{
    ScratchDirectory dir;
    const ProcessResult result = run_korvane_with_arguments(dir.path(), {"--help"});
    EXPECT_EQ(result.exit_status, 0);
    const std::string& help = result.standard_output;
    EXPECT_EQ(help.substr(0, usage_start.size()), usage_start);
    // The blank at the end of "Kunden.dbf ", "UTF-8 " and "windows-1252 " matters: in the example
    // the table and the label are followed by a line end, so these parts are found where the help
    // explains the line and not in the example.
    for (const char* part :
         {"--well-formed", "--code-page NAME", "--label LABEL", "--bom", "--record NAME",
          "--schema", "-o, --output PATH", "--output-dir DIR", "--check", "Kunden.dbf ", "UTF-8 ",
          "windows-1252 ", "R=", "WELL-FORMED\r\n  Kunden.dbf\r\n  UTF-8\r\n",
          "CODEPAGE=", "SCHEMA", "3 the document is whole"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
}

// Neither request looks at korvane.ini: one that would fail the run (a
// directory) leaves their answers as they are.
TEST(CommandLine, VersionAndHelpDoNotReadTheSettingsFile)
{
    for (const std::string& argument : {std::string("--version"), std::string("--help")}) {
        ScratchDirectory dir;
        // Writing a file below it makes korvane.ini a directory, which cannot be read as settings.
        dir.write("korvane.ini/x", "");
        const ProcessResult result = run_korvane_with_arguments(dir.path(), {argument});
        EXPECT_EQ(result.exit_status, 0) << argument;
        // Both starts are seven characters long, "korvane" and "Usage: " with its blank, so one
        // length serves for the two answers.
        EXPECT_EQ(result.standard_output.substr(0, 7),
                  argument == "--version" ? "korvane" : "Usage: ")
            << argument;
        EXPECT_EQ(result.standard_error, "") << argument;
    }
}

namespace {

// The names of the files in `directory`.
std::vector<std::string> file_names(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no fixed order. Sorted, two lists of the same
    // directory can be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// --check on real tables, read in place: the table, its version byte, its
// header's counts, the memo file, the mode and the code page with where it
// came from, and nothing written anywhere.
TEST(CommandLine, CheckSaysWhatARunWouldDoOnCorpusTables)
{
    const std::filesystem::path corpus = corpus_directory();
    // The corpus may not be there on every machine. The test is then reported as skipped, not as
    // failed.
    if (!std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    // The parts of the report that differ from table to table. An empty string is found in any
    // text, so a case leaves a part empty to leave it unchecked, as phpxbase__1.dbf does with its
    // version and memo file.
    struct CheckCase {
        std::string table;
        std::string version;
        std::string memo;
        std::string code_page;
    };
    // What is said when the table names no code page: each value is judged by itself, as UTF-8 if
    // it is valid UTF-8 and as windows-1252 if not.
    const std::string per_value = "code page: per value, as nothing names one (language driver "
                                  "byte 0x00): UTF-8 where a text is valid UTF-8, else "
                                  "windows-1252; CODEPAGE=850 names the page of a table written "
                                  "under DOS\r\n";
    // The four tables cover four ways to a code page: none named, a .cpg file beside the table,
    // the language driver's name in the header, and the language driver byte.
    const CheckCase cases[] = {
        {"infused__dbase_f5.dbf", "version: 0xF5, FoxPro 2 with a memo file\r\n",
         "memo file: \"" + (corpus / "infused__dbase_f5.fpt").string() + "\"\r\n", per_value},
        {"naturalearth__ne_110m_admin_0_countries.dbf",
         "version: 0x03, dBASE III, FoxBASE+ or FoxPro, without a memo file\r\n",
         "memo file: none needed: the table has no memo fields\r\n",
         "code page: UTF-8, from \"" +
             (corpus / "naturalearth__ne_110m_admin_0_countries.cpg").string() + "\"\r\n"},
        {"infused__dbase_8c.dbf", "version: 0x8C, dBASE 7 with a memo file\r\n", "",
         "code page: 437, from the language driver name \"DB437US0\"\r\n"},
        {"phpxbase__1.dbf", "", "", "code page: 852, from the language driver byte 0x64\r\n"},
    };
    // Taken before the first run and compared after the last one, since a document written by
    // mistake would land beside its table in the corpus.
    const std::vector<std::string> corpus_files = file_names(corpus);
    for (const CheckCase& c : cases) {
        const std::filesystem::path path = corpus / c.table;
        // The expected counts are taken from the table's own header and not written out here, so a
        // table can join the cases without its numbers being copied.
        const RawTable raw = raw_table(read_whole_file(path));
        ScratchDirectory dir;
        const ProcessResult result = run_korvane_with_arguments(
            dir.path(), {"--check", "--well-formed", "--label", "UTF-8", path.string()});
        EXPECT_EQ(result.exit_status, 0) << c.table;
        EXPECT_EQ(result.standard_error, "") << c.table;
        const std::string& report = result.standard_output;
        // The report must begin with exactly this text. The lines below are looked for anywhere in
        // it, so their order is not checked.
        const std::string start =
            "table: \"" + path.string() + "\", named on the command line\r\n" + c.version;
        EXPECT_EQ(report.substr(0, start.size()), start) << c.table;
        // A leading line end ties a part to the start of its line, and a trailing one to its end.
        // The part with the first field's name leaves its line open, as type and lengths follow.
        // It needs a table with at least one field.
        const std::vector<std::string> lines = {
            "records: " + std::to_string(raw.record_count) + " counted by the header, " +
                std::to_string(raw.record_length) + " bytes each, from byte " +
                std::to_string(raw.header_length) + "\r\n",
            "\r\nfields: " + std::to_string(raw.fields.size()) + " (name, type, length, " +
                "decimals)\r\n",
            "\r\n  \"" + raw.fields.front().name,
            c.memo,
            "\r\nmode: well-formed XML\r\n",
            "\r\nlabel: UTF-8, with a byte order mark\r\n",
            c.code_page,
            "\r\ndocument: \"" + (corpus / c.table).replace_extension(".xml").string() +
                "\", a new file\r\n",
            "a run would convert this table; --check wrote nothing\r\n"};
        for (const std::string& line : lines) {
            EXPECT_NE(report.find(line), std::string::npos) << c.table << ": " << line;
        }
        // The run's own directory must stay empty too, as a file written there would not show in
        // the corpus.
        EXPECT_TRUE(file_names(dir.path()).empty()) << c.table;
    }
    // Names are compared, not contents: this finds a file that was added or removed, not one that
    // was changed.
    EXPECT_EQ(file_names(corpus), corpus_files);
}

// --check with korvane.ini: every line that had no effect, and the same
// failure as the run where the run would fail, without a version line.
TEST(CommandLine, CheckListsTheLinesWithoutEffect)
{
    ScratchDirectory dir;
    const std::string table = build_table(kunden_table());
    dir.write("Kunden.dbf", table);
    dir.write("korvane.ini", "; customers\r\nA.dbf\r\nKunden.dbf\r\nUTF8\r\nCODEPAGE=850\r\n"
                             "R=one\r\nR=two\r\n");
    const ProcessResult result = run_korvane_with_arguments(dir.path(), {"--check"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    const std::string expected_end =
        "document: \"Kunden.xml\", a new file\r\n"
        "korvane.ini: line 1 \"; customers\" has no effect\r\n"
        "korvane.ini: line 2 \"A.dbf\" has no effect: line 3 takes its place\r\n"
        "korvane.ini: line 4 \"UTF8\" has no effect: the labels are UTF-8, windows-1252 and "
        "windows-1250\r\n"
        "korvane.ini: line 5 \"CODEPAGE=850\" has no effect outside the well-formed mode\r\n"
        "korvane.ini: line 6 \"R=one\" has no effect: line 7 takes its place\r\n"
        "a run would convert this table; --check wrote nothing\r\n";
    const std::string& report = result.standard_output;
    // The sizes are unsigned: for a report shorter than the expected end the subtraction below
    // would wrap round to a huge number and substr would throw, so the test stops here first.
    ASSERT_GE(report.size(), expected_end.size());
    EXPECT_EQ(report.substr(report.size() - expected_end.size()), expected_end);
    EXPECT_NE(report.find("table: \"Kunden.dbf\", named by korvane.ini line 3\r\n"),
              std::string::npos);
    // The record name is put in upper case, "two" becoming TWO, just as --record turns kunde.dbf
    // into KUNDE.DBF.
    EXPECT_NE(report.find("record element: \"TWO\"\r\n"), std::string::npos);
    EXPECT_FALSE(dir.exists("Kunden.xml"));

    // korvane.ini is still there and names a table that opens. That the failure is about B.dbf
    // shows that the command line's table took its place.
    const ProcessResult missing = run_korvane_with_arguments(dir.path(), {"--check", "B.dbf"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.standard_output, "");
    // The 34 characters are the length of the text compared, up to and including the closing quote
    // after B.dbf. The reason that follows is left out.
    EXPECT_EQ(missing.standard_error.substr(0, 34), "korvane: cannot open table \"B.dbf\"");
    // The table opens here, but the directory "no" does not exist. A check that looked at the
    // table alone would promise a run that cannot write its document.
    const ProcessResult nowhere =
        run_korvane_with_arguments(dir.path(), {"--check", "-o", "no/k.xml", "Kunden.dbf"});
    EXPECT_EQ(nowhere.exit_status, 1);
    EXPECT_EQ(nowhere.standard_error, "korvane: the document \"no/k.xml\" cannot be made: its "
                                      "directory \"no/\" is not there\r\n");
    EXPECT_EQ(dir.read("Kunden.dbf"), table);
}

// Names beyond ASCII in UTF-8, as today's Notepad saves korvane.ini and as a
// script passes them: the table opens, the document is made under its UTF-8
// name beside it, and the root element holds the name's bytes as before. On
// Windows the names are taken as UTF-8 where the ANSI code page has no such
// file ("Клиенты" it cannot even hold).
TEST(CommandLine, Utf8NamesOpenFromKorvaneIniAndTheCommandLine)
{
    // The literal is split because a hex escape takes in every hex digit that follows: with
    // "bersicht" directly behind it, \xBC would go on with the "b" and no longer fit a char. The
    // bytes C3 BC are the letter "ü".
    const std::string german = "Kunden\xC3\xBC"
                               "bersicht";
    // Seven Cyrillic letters of two bytes each, 14 bytes in all.
    const std::string russian = "\xD0\x9A\xD0\xBB\xD0\xB8\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B";
    const std::string table = build_table(kunden_table());
    struct NameCase {
        std::string base;
        bool from_settings;
    };
    // Each name is tried both ways, from korvane.ini and as an argument, because the two reach the
    // program by different paths.
    for (const NameCase& c : {NameCase{german, true}, NameCase{russian, true},
                              NameCase{german, false}, NameCase{russian, false}}) {
        ScratchDirectory dir;
        dir.write(c.base + ".dbf", table);
        // Stays empty when the name comes from the settings, as a table on the command line would
        // keep korvane.ini from being read.
        std::vector<std::string> arguments;
        if (c.from_settings) {
            dir.write("korvane.ini", c.base + ".dbf\r\n");
        } else {
            // With an output directory the name is used twice: to open the table here and to make
            // the document in "out".
            arguments = {"--output-dir", "out", c.base + ".dbf"};
            dir.write("out/.keep", "");
        }
        const ProcessResult result = run_korvane_with_arguments(dir.path(), arguments);
        const std::string what = c.base + (c.from_settings ? " in korvane.ini" : " as argument");
        EXPECT_EQ(result.exit_status, 0) << what << ": " << result.standard_error;
        EXPECT_EQ(result.standard_output, version_line) << what;
        EXPECT_EQ(result.standard_error, "") << what;
        const std::string document = (c.from_settings ? "" : "out/") + c.base + ".xml";
        // The root is the bare name in both ways, also when the document lies in "out": the output
        // directory has no part in it.
        EXPECT_EQ(dir.read(document), legacy_document(c.base)) << what;
    }
}
