// Whole settings files against whole documents.
#include "dbf_builder.h"
#include "korvane_process.h"
#include "scratch_directory.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The document of the example table under the given settings, after `start`.
std::string kunden_document(const std::string& start, const std::string& encoding,
                            const std::string& root, const std::string& tag)
{
    return start + xml_prologue(false, encoding, root) + kunden_records(tag) + xml_epilogue(root);
}

const std::string bom = "\xEF\xBB\xBF";

struct SettingsCase {
    const char* what;
    std::string settings;
    std::string table;  // where the table is written
    std::string output; // where the document is expected
    std::string document;
};

} // namespace

TEST(SettingsFile, ExampleRunWithUtf8)
{
    ScratchDirectory dir;
    const std::string table = build_table(kunden_table());
    dir.write("Kunden.dbf", table);
    dir.write("korvane.ini", "Kunden.dbf\r\nUTF-8\r\n");
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "DBF Typ 3 0x03\r\n");
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(dir.read("Kunden.xml"), kunden_document(bom, "UTF-8", "Kunden", "RECORD"));
    EXPECT_EQ(dir.read("Kunden.dbf"), table);
    EXPECT_EQ(dir.read("korvane.ini"), "Kunden.dbf\r\nUTF-8\r\n");
}

TEST(SettingsFile, WholeFilesGiveWholeDocuments)
{
    const std::string long_base(200, 'L');
    const SettingsCase cases[] = {
        {"windows-1252 and record tag", "; Kunden\nwindows-1252\nr=kunde\nKunden.dbf\n",
         "Kunden.dbf", "Kunden.xml", kunden_document("", "windows-1252", "Kunden", "KUNDE")},
        {"directory in the table line", "daten/Kunden.DBF\n", "daten/Kunden.dbf",
         "daten/Kunden.xml", kunden_document("", "windows-1250", "daten/Kunden", "RECORD")},
        {"bom stays after windows-1252", "UTF-8\nwindows-1252\nKunden.dbf", "Kunden.dbf",
         "Kunden.xml", kunden_document(bom, "windows-1252", "Kunden", "RECORD")},
        {"end marker hides later lines", "Kunden.dbf\r\nR=artikel\x1AUTF-8\r\nR=other\r\n",
         "Kunden.dbf", "Kunden.xml", kunden_document("", "windows-1250", "Kunden", "ARTIKEL")},
        {"leading bom keeps the first line from selecting", bom + "UTF-8\r\nKunden.dbf\r\n",
         "Kunden.dbf", "Kunden.xml", kunden_document("", "windows-1250", "Kunden", "RECORD")},
        {"long lines come in 511-byte pieces",
         std::string(511, '#') + "R=piece\n" + std::string(600, '-') + "\nKunden.dbf\n",
         "Kunden.dbf", "Kunden.xml", kunden_document("", "windows-1250", "Kunden", "PIECE")},
        {"names longer than 125 bytes", long_base + ".dbf\n", long_base + ".dbf",
         long_base + ".xml", kunden_document("", "windows-1250", long_base, "RECORD")},
    };
    for (const SettingsCase& c : cases) {
        ScratchDirectory dir;
        dir.write(c.table, build_table(kunden_table()));
        dir.write("korvane.ini", c.settings);
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.standard_error;
        EXPECT_EQ(dir.read(c.output), c.document) << c.what;
        EXPECT_EQ(dir.read("korvane.ini"), c.settings) << c.what;
    }
}

TEST(SettingsFile, NamingNoTableIsReported)
{
    ScratchDirectory dir;
    dir.write("korvane.ini", "UTF-8\n");
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error,
              "korvane: korvane.ini in \"" + shown_directory(dir.path()) +
                  "\" names no table: add a line such as \"Kunden.dbf\"\r\n");
}

TEST(SettingsFile, MissingTableIsNamedInTheMessage)
{
    ScratchDirectory dir;
    dir.write("korvane.ini", "Fehlt.dbf\n");
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_NE(result.standard_error.find("\"Fehlt.dbf\""), std::string::npos)
        << result.standard_error;
    EXPECT_FALSE(dir.exists("Fehlt.xml"));
}

TEST(SettingsFile, ReadOnlySettingsFileCountsAsAbsent)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    ScratchDirectory dir;
    dir.write("korvane.ini", "Kunden.dbf\nUTF-8\n");
    dir.write(".dbf", build_table(kunden_table()));
    std::filesystem::permissions(dir.path() / "korvane.ini", std::filesystem::perms::owner_read);
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(dir.exists(".xml"));
    EXPECT_FALSE(dir.exists("Kunden.xml"));
}

TEST(SettingsFile, BundledExampleGivesItsExpectedDocument)
{
    // The environment may name a copy, for a run by a user who cannot read
    // the source tree.
    const char* copy = std::getenv("KORVANE_EXAMPLES_DIR");
    const std::filesystem::path examples =
        copy != nullptr && *copy != '\0' ? copy : KORVANE_EXAMPLES_DIR;
    ScratchDirectory dir;
    std::filesystem::copy(examples / "korvane.ini", dir.path());
    std::filesystem::copy(examples / "Kunden.dbf", dir.path());
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "DBF Typ 3 0x03\r\n");
    EXPECT_EQ(dir.read("Kunden.xml"), read_file_bytes(examples / "expected" / "Kunden.xml"));
    EXPECT_EQ(dir.read("Kunden.xml"), kunden_document(bom, "UTF-8", "Kunden", "RECORD"));
}

// A line that comes close to a known one is said on standard error, one
// line each, and the run goes on exactly as without it: the same version
// line, document and exit status.
TEST(SettingsFile, NearMissesAreSaidAndChangeNothing)
{
    struct NearMissCase {
        std::string line;
        std::string note;
    };
    const std::string key_start = "\" has no effect: write it as \"";
    const std::string key_end = "\" (a key stands at the very start of its line, in any case)";
    const std::string labels = "\" has no effect: the labels are UTF-8, windows-1252 and "
                               "windows-1250";
    const std::string code_page =
        "; the well-formed mode reads a table's code page from a line such as CODEPAGE=850";
    const NearMissCase cases[] = {
        {"WELLFORMED", "WELLFORMED" + key_start + "WELL-FORMED" + key_end},
        {"WELL FORMED", "WELL FORMED" + key_start + "WELL-FORMED" + key_end},
        {" WELL-FORMED", " WELL-FORMED" + key_start + "WELL-FORMED" + key_end},
        {"well_formed", "well_formed" + key_start + "WELL-FORMED" + key_end},
        {"UTF8", "UTF8" + labels},
        {" UTF-8", " UTF-8" + labels},
        {"\xEF\xBB\xBFUTF-8", "\\xEF\\xBB\\xBFUTF-8" + labels},
        {"windows 1252", "windows 1252" + labels},
        {"ISO-8859-1", "ISO-8859-1" + labels + code_page},
        {"latin1", "latin1" + labels + code_page},
        {"cp1252", "cp1252" + labels + code_page},
        {"windows-1250",
         "windows-1250\" has no effect: windows-1250 is the label when no line UTF-8 or "
         "windows-1252 chooses another"},
        {"CODEPAGE = 850", "CODEPAGE = 850" + key_start + "CODEPAGE=850" + key_end},
        {"Code_Page=437", "Code_Page=437" + key_start + "CODEPAGE=437" + key_end},
        {"R = kunde", "R = kunde" + key_start + "R=kunde" + key_end},
        {" schema", " schema" + key_start + "SCHEMA" + key_end},
        // Lines that are no near miss say nothing.
        {"; a comment", ""},
        {"", ""},
        {"Code: 850", ""},
        {"CPU", ""},
    };
    const std::string table = build_table(kunden_table());
    const std::string document = kunden_document("", "windows-1250", "Kunden", "RECORD");
    for (const NearMissCase& c : cases) {
        ScratchDirectory dir;
        dir.write("Kunden.dbf", table);
        dir.write("korvane.ini", "; settings\r\n" + c.line + "\r\nKunden.dbf\r\n");
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, 0) << c.line;
        EXPECT_EQ(result.standard_output, "DBF Typ 3 0x03\r\n") << c.line;
        EXPECT_EQ(result.standard_error,
                  c.note.empty() ? "" : "korvane: line 2 \"" + c.note + "\r\n")
            << c.line;
        EXPECT_EQ(dir.read("Kunden.xml"), document) << c.line;
    }
}
