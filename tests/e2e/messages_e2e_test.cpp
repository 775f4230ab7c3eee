// The failure messages end to end: each says what failed and what to do,
// and each run leaves the documented version line and document behind.
// Also the inputs that are not what they seem: a settings file that is no
// regular file, a table of record length 0, a table that cannot seek.
#include "dbf_builder.h"
#include "korvane_process.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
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
        {"table name in another case",
         {{"korvane.ini", "KUNDEN.DBF\r\n"}, {"KUNDEN.DBF", kunden}},
         nullptr,
         "",
         "korvane: cannot open table \"KUNDEN.dbf\": No such file or directory; there is "
         "\"KUNDEN.DBF\", but the name is opened as korvane.ini writes it, and the extension "
         "always as \".dbf\"\r\n",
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
         "korvane: table \".dbf\" has a record length of 0: none of its 2147483647 counted "
         "records can be read\r\n",
         false,
         empty_document},
        {"record length 0, 2 counted records",
         {{".dbf", build_table(record_length_zero(2))}},
         nullptr,
         "DBF Typ 3 0x03\r\n",
         "korvane: table \".dbf\" has a record length of 0: none of its 2 counted records can be "
         "read\r\n",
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
        if (c.posix_only && under_wine()) {
            continue;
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
        EXPECT_EQ(result.exit_status, message.empty() ? 0 : 1) << c.what;
        EXPECT_EQ(result.standard_output, c.version_line) << c.what;
        EXPECT_EQ(dir.read(".xml"), c.document) << c.what;
        for (const auto& [name, bytes] : c.files) {
            EXPECT_EQ(dir.read(name), bytes) << c.what << ": " << name;
        }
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
