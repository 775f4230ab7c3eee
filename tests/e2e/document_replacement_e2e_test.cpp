// The document and what was there before it: a new document replaces an
// older one only once it is whole; a failed run keeps the older one exactly;
// links are followed to the file they lead to; the table and the settings
// file are never written, whatever name leads to them; a file size limit
// and a closed standard output end no run by a signal.
#include "dbf_builder.h"
#include "korvane_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kunden_document =
    "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<>\r\n" + kunden_records() + "</>\r\n";

const std::string last_night = "<?xml version=\"1.0\"?>\r\n<>\r\n</>\r\n<!-- last night -->\r\n";

// A table whose document is far larger than the file size limits used.
TablePlan large_table()
{
    TablePlan plan = kunden_table();
    for (int i = 0; i < 2000; ++i) {
        plan.records.push_back(make_record(plan, ' ', {"Name " + std::to_string(i), "1.00"}));
    }
    return plan;
}

// The names in `directory`, subdirectories' entries as "sub/name".
std::set<std::string> names_in(const fs::path& directory)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        names.insert(entry.path().lexically_relative(directory).generic_string());
    }
    return names;
}

struct ReplacementCase {
    const char* what;
    TablePlan plan;
    std::optional<std::string> previous;
    ProcessLimits limits;
    int exit_status;
    // Parts standard error must hold; none for a run without a message.
    std::vector<std::string> message_parts;
    // ".xml" afterwards: the new document, or `previous`.
    bool new_document;
    // A file size limit of the child, or signals left at their defaults.
    bool posix_only = false;
};

} // namespace

TEST(Replacement, AnOlderDocumentStaysUntilTheNewOneIsWhole)
{
    TablePlan fewer = kunden_table();
    fewer.record_count = 5;
    const ReplacementCase cases[] = {
        {"a whole new document replaces last night's", kunden_table(), last_night, {}, 0, {}, true},
        {"a new document where there was none", kunden_table(), std::nullopt, {}, 0, {}, true},
        {"fewer records than counted: the finished document replaces the old one",
         fewer,
         last_night,
         {},
         1,
         {"ends after 3 of 5 counted records"},
         true},
        {"a failed write keeps last night's document",
         large_table(),
         last_night,
         {50000},
         1,
         {"cannot write output \".xml\": ", "; the previous document was kept"},
         false},
        {"a failed write at once keeps it too",
         large_table(),
         last_night,
         {0},
         1,
         {"cannot write output \".xml\": ", "; the previous document was kept"},
         false},
        {"a failed write with no older document",
         large_table(),
         std::nullopt,
         {50000},
         1,
         {"cannot write output \".xml\": ", "; no document was written"},
         false},
        {"a file size limit is a write failure, not a signal",
         large_table(),
         last_night,
         {50000, true},
         1,
         {"cannot write output \".xml\": File too large; the previous "
          "document was kept\r\n"},
         false,
         true},
    };
    for (const ReplacementCase& c : cases) {
        if (c.posix_only && under_wine()) {
            continue;
        }
        ScratchDirectory dir;
        const std::string table = build_table(c.plan);
        dir.write(".dbf", table);
        if (c.previous) {
            dir.write(".xml", *c.previous);
        }
        const ProcessResult result = run_korvane(dir.path(), c.limits);
        EXPECT_EQ(result.exit_status, c.exit_status) << c.what << ": " << result.standard_error;
        EXPECT_EQ(result.standard_output, "DBF Typ 3 0x03\r\n") << c.what;
        if (c.message_parts.empty()) {
            EXPECT_EQ(result.standard_error, "") << c.what;
        } else {
            EXPECT_EQ(result.standard_error.rfind("korvane: ", 0), 0U) << c.what;
            EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1) << c.what;
        }
        for (const std::string& part : c.message_parts) {
            EXPECT_NE(result.standard_error.find(part), std::string::npos)
                << c.what << ": " << result.standard_error;
        }
        if (c.new_document) {
            const std::optional<std::string> document = dir.read(".xml");
            ASSERT_TRUE(document.has_value()) << c.what;
            EXPECT_EQ(document->substr(0, 50), kunden_document.substr(0, 50)) << c.what;
            if (c.plan.records.size() == 3) {
                EXPECT_EQ(document, kunden_document) << c.what;
            }
        } else {
            EXPECT_EQ(dir.read(".xml"), c.previous) << c.what;
        }
        EXPECT_EQ(dir.read(".dbf"), table) << c.what;
        // No temporary file is left behind.
        std::set<std::string> expected = {".dbf"};
        if (c.new_document || c.previous) {
            expected.insert(".xml");
        }
        EXPECT_EQ(names_in(dir.path()), expected) << c.what;
    }
}

TEST(PosixReplacement, KeepsTheOldDocumentsPermissionsAndGivesANewOneThePlainMode)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX permission bits";
    }
    const mode_t umask_now = ::umask(0);
    ::umask(umask_now);
    const std::pair<const char*, std::optional<fs::perms>> cases[] = {
        {"new document", std::nullopt},
        {"old document of mode 0640", fs::perms(0640)},
        {"old document of mode 0604", fs::perms(0604)},
    };
    for (const auto& [what, old_mode] : cases) {
        ScratchDirectory dir;
        dir.write(".dbf", build_table(kunden_table()));
        const bool give_away = old_mode && ::geteuid() == 0;
        if (old_mode) {
            dir.write(".xml", last_night);
            fs::permissions(dir.path() / ".xml", *old_mode);
            // Only a privileged run may give the old document to another owner.
            if (give_away) {
                ASSERT_EQ(::chown((dir.path() / ".xml").c_str(), 65534, 65534), 0);
            }
        }
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, 0) << what << ": " << result.standard_error;
        EXPECT_EQ(dir.read(".xml"), kunden_document) << what;
        struct stat status {};
        ASSERT_EQ(::stat((dir.path() / ".xml").c_str(), &status), 0);
        const mode_t expected = old_mode ? static_cast<mode_t>(*old_mode) : (0666 & ~umask_now);
        EXPECT_EQ(status.st_mode & 07777, expected) << what;
        if (give_away) {
            EXPECT_EQ(status.st_uid, 65534U) << what;
            EXPECT_EQ(status.st_gid, 65534U) << what;
        }
    }
}

namespace {

struct LinkCase {
    const char* what;
    std::string settings; // empty: none
    std::string table;
    std::string output;
    // Makes the output name lead somewhere.
    void (*link)(const fs::path& dir);
    ProcessLimits limits;
    int exit_status;
    std::string message; // the whole of standard error
    // The file the output name leads to, and what it holds afterwards.
    std::string target;
    std::optional<std::string> target_bytes;
    bool posix_only = true;
};

void write_bytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(Replacement, LinksAreFollowedAndNeverLeadIntoTheInputs)
{
    const std::string table = build_table(kunden_table());
    const std::string big_table = build_table(large_table());
    const LinkCase cases[] = {
        {"symbolic link to the table",
         "",
         ".dbf",
         ".xml",
         [](const fs::path& dir) { fs::create_symlink(".dbf", dir / ".xml"); },
         {},
         1,
         "korvane: cannot create output \".xml\": it is the table \".dbf\"\r\n",
         ".dbf",
         table},
        {"hard link to the table",
         "",
         ".dbf",
         ".xml",
         [](const fs::path& dir) { fs::create_hard_link(dir / ".dbf", dir / ".xml"); },
         {},
         1,
         "korvane: cannot create output \".xml\": it is the table \".dbf\"\r\n",
         ".dbf",
         table,
         false},
        {"symbolic link to korvane.ini",
         "T.dbf\n",
         "T.dbf",
         "T.xml",
         [](const fs::path& dir) { fs::create_symlink("korvane.ini", dir / "T.xml"); },
         {},
         1,
         "korvane: cannot create output \"T.xml\": it is the settings file \"korvane.ini\"\r\n",
         "korvane.ini",
         "T.dbf\n"},
        {"hard link to korvane.ini",
         "T.dbf\n",
         "T.dbf",
         "T.xml",
         [](const fs::path& dir) { fs::create_hard_link(dir / "korvane.ini", dir / "T.xml"); },
         {},
         1,
         "korvane: cannot create output \"T.xml\": it is the settings file \"korvane.ini\"\r\n",
         "korvane.ini",
         "T.dbf\n",
         false},
        {"link to an older document elsewhere",
         "",
         ".dbf",
         ".xml",
         [](const fs::path& dir) {
             write_bytes(dir / "old" / "target.xml", last_night);
             fs::create_symlink("old/target.xml", dir / ".xml");
         },
         {},
         0,
         "",
         "old/target.xml",
         kunden_document},
        {"chain of links, the last one relative to its own directory",
         "",
         ".dbf",
         ".xml",
         [](const fs::path& dir) {
             write_bytes(dir / "old" / "target.xml", last_night);
             fs::create_symlink("target.xml", dir / "old" / "link.xml");
             fs::create_symlink("old/link.xml", dir / ".xml");
         },
         {},
         0,
         "",
         "old/target.xml",
         kunden_document},
        {"link to an older document, and the write fails",
         "",
         ".dbf",
         ".xml",
         [](const fs::path& dir) {
             write_bytes(dir / "old" / "target.xml", last_night);
             fs::create_symlink("old/target.xml", dir / ".xml");
         },
         {50000},
         1,
         "korvane: cannot write output \".xml\": File too large; the previous document was "
         "kept\r\n",
         "old/target.xml",
         last_night},
        {"link to a name not yet there",
         "",
         ".dbf",
         ".xml",
         [](const fs::path& dir) { fs::create_symlink("new.xml", dir / ".xml"); },
         {},
         0,
         "",
         "new.xml",
         kunden_document},
    };
    for (const LinkCase& c : cases) {
        if (c.posix_only && under_wine()) {
            continue;
        }
        ScratchDirectory dir;
        const std::string& bytes = c.limits.file_size_limit ? big_table : table;
        dir.write(c.table, bytes);
        if (!c.settings.empty()) {
            dir.write("korvane.ini", c.settings);
        }
        c.link(dir.path());
        const bool symbolic = fs::is_symlink(dir.path() / c.output);
        const ProcessResult result = run_korvane(dir.path(), c.limits);
        EXPECT_EQ(result.exit_status, c.exit_status) << c.what;
        EXPECT_EQ(result.standard_output, "DBF Typ 3 0x03\r\n") << c.what;
        EXPECT_EQ(result.standard_error, c.message) << c.what;
        EXPECT_EQ(fs::is_symlink(dir.path() / c.output), symbolic) << c.what;
        if (c.target != c.table) {
            EXPECT_EQ(dir.read(c.table), bytes) << c.what;
        }
        EXPECT_EQ(dir.read(c.target), c.target_bytes) << c.what;
        for (const std::string& name : names_in(dir.path())) {
            EXPECT_EQ(name.find(".partial"), std::string::npos) << c.what << ": " << name;
        }
    }
}

TEST(PosixReplacement, DevicesAreWrittenDirectly)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX devices";
    }
    // Device nodes of the test's own, never the machine's: a broken build
    // run as root would replace /dev/null. Only root may make them.
    struct DeviceCase {
        const char* what;
        unsigned minor;
        std::string message;
    };
    const DeviceCase cases[] = {
        {"a null device", 3, ""},
        {"a full device", 7, "korvane: cannot write output \".xml\": No space left on device\r\n"},
    };
    for (const DeviceCase& c : cases) {
        ScratchDirectory dir;
        dir.write(".dbf", build_table(kunden_table()));
        const fs::path device = dir.path() / "dev" / "device";
        fs::create_directories(device.parent_path());
        // A directory on a file system mounted nodev makes the node but
        // opens none.
        if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0 ||
            !std::ifstream(device, std::ios::binary).is_open()) {
            continue;
        }
        fs::create_symlink("dev/device", dir.path() / ".xml");
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, c.message.empty() ? 0 : 1) << c.what;
        EXPECT_EQ(result.standard_error, c.message) << c.what;
        EXPECT_TRUE(fs::is_character_file(device)) << c.what;
        EXPECT_TRUE(fs::is_symlink(dir.path() / ".xml")) << c.what;
        EXPECT_EQ(names_in(dir.path()),
                  (std::set<std::string>{".dbf", ".xml", "dev", "dev/device"}))
            << c.what;
    }
}

TEST(PosixReplacement, AGoneReaderOfStandardOutputLosesOnlyTheVersionLine)
{
    if (under_wine()) {
        GTEST_SKIP() << "SIGPIPE is POSIX-only";
    }
    ScratchDirectory dir;
    dir.write(".dbf", build_table(kunden_table()));
    ProcessLimits limits;
    limits.reader_gone = true;
    const ProcessResult result = run_korvane(dir.path(), limits);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(dir.read(".xml"), kunden_document);
}
