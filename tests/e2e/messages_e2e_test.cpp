// The failure messages end to end: each says what failed and what to do,
// and each run leaves the documented version line and document behind.
// Also the inputs that are not what they seem: a settings file, a .cpg file
// or a memo file that is no regular file, a table of record length 0, a
// table that cannot seek.
#include "dbf_builder.h"
#include "korvane_process.h"
#include "scratch_directory.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <locale.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string empty_document = default_document("");

struct MessageCase {
    const char* what;
    // Files written before the run: name and bytes.
    std::vector<std::pair<std::string, std::string>> files;
    // Anything else the case needs in the directory before the run.
    std::function<void(const fs::path&)> prepare;
    std::string version_line;
    // The whole of standard error, "@DIR@" standing for the directory as the
    // program names it; when `prefix_only`, only its beginning.
    std::string message;
    bool prefix_only = false;
    // The document ".xml" afterwards, or none.
    std::optional<std::string> document = std::nullopt;
    // Links, FIFOs and devices, or a file system that tells case apart.
    bool posix_only = false;
    // The name of the document, that of a table ".dbf" unless the settings
    // name another.
    const char* document_name = ".xml";
};

std::string with_directory(std::string text, const fs::path& directory)
{
    const std::string marker = "@DIR@";
    const std::size_t at = text.find(marker);
    if (at != std::string::npos) {
        text.replace(at, marker.size(), shown_directory(directory));
    }
    return text;
}

TablePlan record_length_zero(std::int32_t count)
{
    TablePlan plan;
    plan.fields = {{"A", 5}};
    plan.record_length = 0;
    plan.record_count = count;
    return plan;
}

void make_fifo(const fs::path& path)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

// Runs the case `c` in a directory of its own and compares everything it
// leaves: standard error and output, exit status, document, input files.
void expect_message_case(const MessageCase& c)
{
    if (c.posix_only && under_wine()) {
        return;
    }
    ScratchDirectory dir;
    for (const auto& [name, bytes] : c.files) {
        dir.write(name, bytes);
    }
    if (c.prepare) {
        c.prepare(dir.path());
    }
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_FALSE(result.timed_out) << c.what;
    const std::string message = with_directory(c.message, dir.path());
    if (c.prefix_only) {
        EXPECT_EQ(result.standard_error.substr(0, message.size()), message) << c.what;
        EXPECT_TRUE(is_one_failure_line(result.standard_error)) << c.what;
    } else {
        EXPECT_EQ(result.standard_error, message) << c.what;
    }
    // Memos that cannot be read leave a whole document in place: exit 3.
    const int status = message.empty() ? 0 : message.starts_with("korvane: memo file") ? 3 : 1;
    EXPECT_EQ(result.exit_status, status) << c.what;
    EXPECT_EQ(result.standard_output, c.version_line) << c.what;
    EXPECT_EQ(dir.read(c.document_name), c.document) << c.what;
    for (const auto& [name, bytes] : c.files) {
        EXPECT_EQ(dir.read(name), bytes) << c.what << ": " << name;
    }
}

// The well-formed settings of the table t.dbf under a UTF-8 label.
const std::string well_formed_settings = "WELL-FORMED\r\nUTF-8\r\nt.dbf\r\n";

// The well-formed document of one_memo_table, its memo empty.
std::string memo_table_document()
{
    return xml_prologue(true, "UTF-8", "t") +
           "<RECORD>\r\n<NAME>Abc</NAME>\r\n<NOTES></NOTES>\r\n</RECORD>\r\n" + xml_epilogue("t");
}

// A table of one text field A holding "x", and its well-formed document.
std::string text_table()
{
    TablePlan plan;
    plan.fields = {{"A", 1}};
    plan.records = {make_record(plan, ' ', {"x"})};
    return build_table(plan);
}
std::string text_table_document()
{
    return xml_prologue(true, "UTF-8", "t") + "<RECORD>\r\n<A>x</A>\r\n</RECORD>\r\n" +
           xml_epilogue("t");
}

} // namespace

TEST(Messages, SayWhatFailedAndWhatToDo)
{
    const std::string kunden = build_table(kunden_table());
    const std::string& table = kunden;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string not_regular = "korvane: korvane.ini in \"@DIR@\" is not a regular file\r\n";
    const MessageCase cases[] = {
        {"no korvane.ini",
         {},
         nullptr,
         "",
         "korvane: no korvane.ini in \"@DIR@\" (or it may not be written): it names the table "
         "to convert, in a line such as \"Kunden.dbf\"\r\n"},
        {"korvane.ini names no table",
         {{"korvane.ini", "UTF-8\r\n"}},
         nullptr,
         "",
         "korvane: korvane.ini in \"@DIR@\" names no table: add a line such as "
         "\"Kunden.dbf\"\r\n"},
        {"korvane.ini a directory",
         {},
         [](const fs::path& dir) { fs::create_directory(dir / "korvane.ini"); },
         "",
         not_regular},
        {"korvane.ini a FIFO",
         {},
         [](const fs::path& dir) { make_fifo(dir / "korvane.ini"); },
         "",
         not_regular,
         false,
         std::nullopt,
         true},
        {"korvane.ini a link to /dev/zero",
         {},
         [](const fs::path& dir) { fs::create_symlink("/dev/zero", dir / "korvane.ini"); },
         "",
         not_regular,
         false,
         std::nullopt,
         true},
        {"korvane.ini a FIFO counts as absent beside a table",
         {{".dbf", build_table(record_length_zero(0))}},
         [](const fs::path& dir) { make_fifo(dir / "korvane.ini"); },
         "DBF Typ 3 0x03\r\n",
         "",
         false,
         empty_document,
         true},
        // Opening a FIFO would wait for a writer; only a stored .cpg file
        // names the table's code page.
        {".cpg a FIFO counts as absent",
         {{"korvane.ini", well_formed_settings}, {"t.dbf", text_table()}},
         [](const fs::path& dir) { make_fifo(dir / "t.cpg"); },
         "DBF Typ 3 0x03\r\n",
         "",
         false,
         text_table_document(),
         true,
         "t.xml"},
        {".cpg a directory counts as absent",
         {{"korvane.ini", well_formed_settings}, {"t.dbf", text_table()}},
         [](const fs::path& dir) { fs::create_directory(dir / "t.cpg"); },
         "DBF Typ 3 0x03\r\n",
         "",
         false,
         text_table_document(),
         false,
         "t.xml"},
        {"memo file a directory",
         {{"korvane.ini", well_formed_settings}, {"t.dbf", one_memo_table()}},
         [](const fs::path& dir) { fs::create_directory(dir / "t.dbt"); },
         "DBF Typ 131 0x83\r\n",
         "korvane: memo file \"t.dbt\" is not a regular file; 1 memo field left empty\r\n",
         false,
         memo_table_document(),
         false,
         "t.xml"},
        {"memo file a FIFO",
         {{"korvane.ini", well_formed_settings}, {"t.dbf", one_memo_table()}},
         [](const fs::path& dir) { make_fifo(dir / "t.dbt"); },
         "DBF Typ 131 0x83\r\n",
         "korvane: memo file \"t.dbt\" is not a regular file; 1 memo field left empty\r\n",
         false,
         memo_table_document(),
         true,
         "t.xml"},
        {"memo file a link to /dev/zero",
         {{"korvane.ini", well_formed_settings}, {"t.dbf", one_memo_table()}},
         [](const fs::path& dir) { fs::create_symlink("/dev/zero", dir / "t.DBT"); },
         "DBF Typ 131 0x83\r\n",
         "korvane: memo file \"t.DBT\" is not a regular file; 1 memo field left empty\r\n",
         false,
         memo_table_document(),
         true,
         "t.xml"},
        {"table name in another case",
         {{"korvane.ini", "KUNDEN.DBF\r\n"}, {"KUNDEN.DBF", kunden}},
         nullptr,
         "",
         "korvane: cannot open table \"KUNDEN.dbf\": No such file or directory; there is "
         "\"KUNDEN.DBF\", but the name is opened as korvane.ini writes it, and the extension "
         "always as \".dbf\": rename the file to \"KUNDEN.dbf\"\r\n",
         false,
         std::nullopt,
         true},
        {"byte order mark before the table name",
         {{"korvane.ini", bom + "Kunden.dbf\r\n"}, {"Kunden.dbf", kunden}},
         nullptr,
         "",
         "korvane: cannot open table \"\\xEF\\xBB\\xBFKunden.dbf\": ",
         true},
        {"byte order mark: what mends it",
         {{"korvane.ini", bom + "Kunden.dbf\r\n"}, {"Kunden.dbf", kunden}},
         nullptr,
         "",
         "korvane: cannot open table \"\\xEF\\xBB\\xBFKunden.dbf\": No such file or directory; "
         "korvane.ini begins with a UTF-8 byte order mark, which became part of the name: put a "
         "comment line first, or save the file without the mark\r\n",
         false,
         std::nullopt,
         true},
        {"control bytes in the name",
         {{"korvane.ini", "Kun\tden\x01.dbf\r\n"}},
         nullptr,
         "",
         "korvane: cannot open table \"Kun\\x09den\\x01.dbf\": ",
         true},
        {"no terminator after one descriptor",
         {{".dbf", table.substr(0, 32 + 32)}},
         nullptr,
         "DBF Typ 3 0x03\r\n",
         "korvane: table \".dbf\" ends inside its field descriptors: 1 descriptor read, and no "
         "0x0D terminator found\r\n"},
        {"no terminator after two descriptors",
         {{".dbf", table.substr(0, 32 + 2 * 32 + 1).replace(32 + 2 * 32, 1, "\x0A")}},
         nullptr,
         "DBF Typ 3 0x03\r\n",
         "korvane: table \".dbf\" ends inside its field descriptors: 2 descriptors read, and no "
         "0x0D terminator found\r\n"},
        {"record length 0, 2^31 - 1 counted records",
         {{".dbf", build_table(record_length_zero(2147483647))}},
         nullptr,
         "DBF Typ 3 0x03\r\n",
         "korvane: table \".dbf\" is not a dBASE table: its record length is 0, yet it has 1 "
         "field, "
         "and none of its 2147483647 counted records can be read\r\n",
         false,
         empty_document},
        {"record length 0, 2 counted records",
         {{".dbf", build_table(record_length_zero(2))}},
         nullptr,
         "DBF Typ 3 0x03\r\n",
         "korvane: table \".dbf\" is not a dBASE table: its record length is 0, yet it has 1 "
         "field, "
         "and none of its 2 counted records can be read\r\n",
         false,
         empty_document},
        {"record length 0, no records counted",
         {{".dbf", build_table(record_length_zero(0))}},
         nullptr,
         "DBF Typ 3 0x03\r\n",
         "",
         false,
         empty_document},
        {"record length 0, a negative count",
         {{".dbf", build_table(record_length_zero(-3))}},
         nullptr,
         "DBF Typ 3 0x03\r\n",
         "",
         false,
         empty_document},
    };
    for (const MessageCase& c : cases) {
        expect_message_case(c);
    }
}

struct UnseekableCase {
    const char* what;
    TablePlan plan;
    std::string version_line;
    std::optional<std::string> document;
};

// A table that cannot seek: a FIFO that a thread fills and closes.
TEST(PosixMessages, ATableThatCannotSeekFailsWithTheCause)
{
    if (under_wine()) {
        GTEST_SKIP() << "FIFOs are POSIX-only";
    }
    TablePlan none = kunden_table();
    none.record_count = 0;
    none.records.clear();
    TablePlan two = kunden_table();
    two.record_count = 2;
    TablePlan wide = kunden_table();
    wide.version = 4;
    const UnseekableCase cases[] = {
        {"no records counted", none, "DBF Typ 3 0x03\r\n", empty_document},
        {"two records counted", two, "DBF Typ 3 0x03\r\n", empty_document},
        {"wide form", wide, "", std::nullopt},
    };
    for (const UnseekableCase& c : cases) {
        ScratchDirectory dir;
        const fs::path fifo = dir.path() / ".dbf";
        make_fifo(fifo);
        const std::string bytes = build_table(c.plan);
        std::thread writer([&] {
            const int descriptor = ::open(fifo.c_str(), O_WRONLY);
            if (descriptor >= 0) {
                static_cast<void>(::write(descriptor, bytes.data(), bytes.size()));
                ::close(descriptor);
            }
        });
        const ProcessResult result = run_korvane(dir.path());
        // Should the program not have opened the FIFO, the writer still waits.
        const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (unblock >= 0) {
            ::close(unblock);
        }
        EXPECT_EQ(result.exit_status, 1) << c.what;
        EXPECT_EQ(result.standard_error, "korvane: cannot read table \".dbf\": Illegal seek\r\n")
            << c.what;
        EXPECT_EQ(result.standard_output, c.version_line) << c.what;
        EXPECT_EQ(dir.read(".xml"), c.document) << c.what;
    }
}

namespace {

// A dBASE II table: an 8-byte header, 16-byte descriptors from offset 8,
// the terminator, and the header padded to 521 bytes, then one record.
std::string dbase2_table()
{
    std::string bytes = std::string("\x02\x01\x00", 3) + std::string(3, '\0') + "\x0B" + '\0';
    std::string descriptor = "NAME" + std::string(7, '\0') + "C\x0A" + std::string(3, '\0');
    bytes += descriptor + '\x0D';
    bytes.resize(521, '\0');
    return bytes + " Meier     ";
}

// A comma-separated file with line feeds only, longer than any header.
std::string csv_file()
{
    std::string bytes = "Name,Betrag,Ort\n";
    for (int line = 0; line < 6; ++line) {
        bytes += "Meier,125.50,ab\n";
    }
    return bytes;
}

// The first bytes of a PNG image and room after them.
std::string png_file()
{
    std::string bytes = "\x89PNG\r\n\x1A\n";
    bytes += std::string("\0\0\0\x0DIHDR", 8);
    bytes.resize(100, '\0');
    return bytes;
}

// `text` (ASCII) as UTF-16 in the byte order asked for, with or without
// its byte order mark.
std::string utf16(const std::string& text, bool big_endian, bool mark)
{
    std::string bytes = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char byte : text) {
        bytes += big_endian ? std::string{'\0', byte} : std::string{byte, '\0'};
    }
    return bytes;
}

} // namespace

TEST(Messages, SayWhenAFileIsNoTable)
{
    std::string short_header = build_table(kunden_table()).substr(0, 32 + 32);
    short_header[8] = '\x0A';
    short_header[9] = '\0';
    TablePlan odd_version = kunden_table();
    odd_version.version = 0x6E;
    const std::string dbase2 =
        "is a dBASE II table, which is not read: save it as dBASE III or later\r\n";
    const MessageCase cases[] = {
        {"an empty file",
         {{".dbf", ""}},
         nullptr,
         "",
         "korvane: table \".dbf\" is not a dBASE table: the file is empty\r\n"},
        {"a short text file",
         {{".dbf", "Name;Betrag\r\nMeier;125\r\n"}},
         nullptr,
         "",
         "korvane: table \".dbf\" is not a dBASE table: its first byte, 0x4E, is no dBASE or "
         "FoxPro "
         "version\r\n"},
        {"a comma-separated file",
         {{".dbf", csv_file()}},
         nullptr,
         "DBF Typ 78 0x4e\r\n",
         "korvane: table \".dbf\" is not a dBASE table: its first byte, 0x4E, is no dBASE or "
         "FoxPro "
         "version\r\n"},
        {"a PNG image",
         {{".dbf", png_file()}},
         nullptr,
         "DBF Typ 137 0x89\r\n",
         "korvane: table \".dbf\" is not a dBASE table: its first byte, 0x89, is no dBASE or "
         "FoxPro "
         "version\r\n"},
        {"a dBASE II table",
         {{".dbf", dbase2_table()}},
         nullptr,
         "DBF Typ 2 0x02\r\n",
         "korvane: table \".dbf\" " + dbase2},
        {"a dBASE II table in the well-formed mode",
         {{"korvane.ini", "t.dbf\r\nWELL-FORMED\r\n"}, {"t.dbf", dbase2_table()}},
         nullptr,
         "DBF Typ 2 0x02\r\n",
         "korvane: table \"t.dbf\" " + dbase2},
        {"a header length shorter than one descriptor",
         {{".dbf", short_header}},
         nullptr,
         "DBF Typ 3 0x03\r\n",
         "korvane: table \".dbf\" is not a dBASE table: its header length of 10 bytes holds no "
         "field "
         "descriptor\r\n"},
        // Only failures are put down to the header: a table that converts
        // converts, whatever its version byte.
        {"an unknown version that converts",
         {{".dbf", build_table(odd_version)}},
         nullptr,
         "DBF Typ 110 0x6e\r\n",
         "",
         false,
         "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<>\r\n" + kunden_records() +
             "</>\r\n"},
    };
    for (const MessageCase& c : cases) {
        expect_message_case(c);
    }
}

TEST(Messages, NameWhereAMissingTableWasLookedFor)
{
    const std::string missing =
        "korvane: cannot open table \"Fehlt.dbf\": No such file or directory";
    const std::pair<std::string, std::string> ini = {"korvane.ini", "Fehlt.dbf\r\n"};
    std::vector<std::pair<std::string, std::string>> seven = {ini};
    for (const char* name :
         {"t7.dbf", "t1.dbf", "t2.dbf", "t3.dbf", "t4.dbf", "t5.dbf", "t6.dbf"}) {
        seven.emplace_back(name, "");
    }
    const MessageCase cases[] = {
        {"two tables and another file",
         {ini, {"b.dbf", ""}, {"A.DBF", ""}, {"c.txt", ""}, {"dbf", ""}},
         nullptr,
         "",
         missing + "; \"@DIR@\" holds \"A.DBF\", \"b.dbf\"\r\n"},
        {"seven tables", seven, nullptr, "",
         missing +
             "; \"@DIR@\" holds \"t1.dbf\", \"t2.dbf\", \"t3.dbf\", \"t4.dbf\", \"t5.dbf\" and 2 "
             "more\r\n"},
        {"no table", {ini}, nullptr, "", missing + "; \"@DIR@\" holds no .dbf file\r\n"},
        {"in a directory below",
         {{"korvane.ini", "daten/Fehlt.dbf\r\n"}, {"daten/K.dbf", ""}},
         nullptr,
         "",
         "korvane: cannot open table \"daten/Fehlt.dbf\": No such file or directory; "
         "\"@DIR@/daten/\" holds \"K.dbf\"\r\n",
         false,
         std::nullopt,
         true},
        {"in a directory that is not there",
         {{"korvane.ini", "fehlt/Fehlt.dbf\r\n"}},
         nullptr,
         "",
         "korvane: cannot open table \"fehlt/Fehlt.dbf\": No such file or directory; there is no "
         "directory \"@DIR@/fehlt/\"\r\n",
         false,
         std::nullopt,
         true},
    };
    for (const MessageCase& c : cases) {
        expect_message_case(c);
    }
}

TEST(Messages, AreTheSameWhateverLocaleTheSettingsSelect)
{
    // The encoding line "windows-1252" selects the locale de_DE, whose
    // system messages are German where its translations are installed.
    const locale_t german = ::newlocale(LC_ALL_MASK, "de_DE", static_cast<locale_t>(nullptr));
    if (german == static_cast<locale_t>(nullptr)) {
        GTEST_SKIP() << "no locale de_DE: install locales and run "
                        "localedef -i de_DE -f ISO-8859-1 de_DE";
    }
    ::freelocale(german);
    const std::string missing = "korvane: cannot open table \"Fehlt.dbf\": No such file or "
                                "directory; \"@DIR@\" holds no .dbf file\r\n";
    const MessageCase cases[] = {
        {"windows-1252, which selects de_DE",
         {{"korvane.ini", "Fehlt.dbf\r\nwindows-1252\r\n"}},
         nullptr,
         "",
         missing},
        {"UTF-8, which selects en_US.utf8",
         {{"korvane.ini", "Fehlt.dbf\r\nUTF-8\r\n"}},
         nullptr,
         "",
         missing},
    };
    for (const MessageCase& c : cases) {
        expect_message_case(c);
    }
}

TEST(Messages, SayThatAUtf16SettingsFileIsNotRead)
{
    const std::string message = "korvane: korvane.ini in \"@DIR@\" is UTF-16 text, whose lines "
                                "korvane cannot read: save it as ANSI or UTF-8\r\n";
    const std::string lines = "Kunden.dbf\r\nUTF-8\r\n";
    const std::string kunden = build_table(kunden_table());
    const MessageCase cases[] = {
        {"little-endian with its mark",
         {{"korvane.ini", utf16(lines, false, true)}, {"Kunden.dbf", kunden}},
         nullptr,
         "",
         message},
        {"big-endian with its mark",
         {{"korvane.ini", utf16(lines, true, true)}, {"Kunden.dbf", kunden}},
         nullptr,
         "",
         message},
        {"little-endian without a mark",
         {{"korvane.ini", utf16(lines, false, false)}, {"Kunden.dbf", kunden}},
         nullptr,
         "",
         message},
    };
    for (const MessageCase& c : cases) {
        expect_message_case(c);
    }
}

TEST(Messages, SayThatAReadOnlySettingsFileIsThereButReadOnly)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    const MessageCase c = {
        "read-only korvane.ini",
        {{"korvane.ini", "Kunden.dbf\r\n"}, {"Kunden.dbf", build_table(kunden_table())}},
        [](const fs::path& dir) { fs::permissions(dir / "korvane.ini", fs::perms::owner_read); },
        "",
        "korvane: korvane.ini in \"@DIR@\" is there but read-only, and korvane opens it for "
        "update (it never writes it), so it counts as absent: make it writable (chmod u+w "
        "korvane.ini, or clear its read-only attribute)\r\n"};
    expect_message_case(c);
}
