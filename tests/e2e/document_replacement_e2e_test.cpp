// The document and what was there before it: a new document replaces an
// older one only once it is whole; a failed run keeps the older one exactly;
// links are followed to the file they lead to; the table and the settings
// file are never written, whatever name leads to them; a file size limit
// and a closed standard output end no run by a signal.
#include "dbf_builder.h"
#include "korvane_process.h"
#include "scratch_directory.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kunden_document = default_document(kunden_records());

const std::string last_night = "<?xml version=\"1.0\"?>\r\n<>\r\n</>\r\n<!-- last night -->\r\n";

// kunden_table converted as "T.dbf", the name the settings file gives it.
const std::string t_document =
    "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<T>\r\n" + kunden_records() + "</T>\r\n";

// A table whose document is far larger than the file size limits used.
TablePlan large_table()
{
    TablePlan plan = kunden_table();
    for (int i = 0; i < 2000; ++i) {
        plan.records.push_back(make_record(plan, ' ', {"Name " + std::to_string(i), "1.00"}));
    }
    return plan;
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
            EXPECT_TRUE(is_one_failure_line(result.standard_error)) << c.what;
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
    struct PermissionCase {
        const char* what;
        std::optional<fs::perms> old_mode;
        // The new document's mode where it is not the old one's.
        std::optional<mode_t> new_mode = std::nullopt;
    };
    const PermissionCase cases[] = {
        {"new document", std::nullopt},
        {"old document of mode 0640", fs::perms(0640)},
        {"old document of mode 0604", fs::perms(0604)},
        // The new content is the table's, not a program's.
        {"old document of mode 06755, set-user-id and set-group-id", fs::perms(06755), 0755},
        {"old document of mode 02640, set-group-id", fs::perms(02640), 0640},
    };
    for (const auto& [what, old_mode, new_mode] : cases) {
        ScratchDirectory dir;
        dir.write(".dbf", build_table(kunden_table()));
        const bool give_away = old_mode && ::geteuid() == 0;
        if (old_mode) {
            dir.write(".xml", last_night);
            // Only a privileged run may give the old document to another owner.
            if (give_away) {
                ASSERT_EQ(::chown((dir.path() / ".xml").c_str(), 65534, 65534), 0);
            }
            fs::permissions(dir.path() / ".xml", *old_mode);
        }
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, 0) << what << ": " << result.standard_error;
        EXPECT_EQ(dir.read(".xml"), kunden_document) << what;
        struct stat status {};
        ASSERT_EQ(::stat((dir.path() / ".xml").c_str(), &status), 0);
        const mode_t expected =
            new_mode ? *new_mode
                     : (old_mode ? static_cast<mode_t>(*old_mode) : (0666 & ~umask_now));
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
    // Makes the output name lead somewhere, or puts an older document there.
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
        // A settings file that was read is an input too, yet only when the
        // document's name leads to it is the older document left alone.
        {"an older document beside korvane.ini",
         "T.dbf\n",
         "T.dbf",
         "T.xml",
         [](const fs::path& dir) { write_bytes(dir / "T.xml", last_night); },
         {},
         0,
         "",
         "T.xml",
         t_document,
         false},
        {"beside korvane.ini, a link to an older document elsewhere",
         "T.dbf\n",
         "T.dbf",
         "T.xml",
         [](const fs::path& dir) {
             write_bytes(dir / "old" / "target.xml", last_night);
             fs::create_symlink("old/target.xml", dir / "T.xml");
         },
         {},
         0,
         "",
         "old/target.xml",
         t_document},
        {"korvane.ini a link to settings elsewhere, beside an older document",
         "T.dbf\n",
         "T.dbf",
         "T.xml",
         [](const fs::path& dir) {
             fs::create_directory(dir / "conf");
             fs::rename(dir / "korvane.ini", dir / "conf" / "korvane.ini");
             fs::create_symlink("conf/korvane.ini", dir / "korvane.ini");
             write_bytes(dir / "T.xml", last_night);
         },
         {},
         0,
         "",
         "T.xml",
         t_document},
        {"korvane.ini a link to the document's name",
         "T.dbf\n",
         "T.dbf",
         "T.xml",
         [](const fs::path& dir) {
             fs::rename(dir / "korvane.ini", dir / "T.xml");
             fs::create_symlink("T.xml", dir / "korvane.ini");
         },
         {},
         1,
         "korvane: cannot create output \"T.xml\": it is the settings file \"korvane.ini\"\r\n",
         "T.xml",
         "T.dbf\n"},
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
        if (!c.settings.empty()) {
            EXPECT_EQ(dir.read("korvane.ini"), c.settings) << c.what;
        }
        EXPECT_EQ(dir.read(c.target), c.target_bytes) << c.what;
        for (const std::string& name : names_in(dir.path())) {
            EXPECT_EQ(name.find(".partial"), std::string::npos) << c.what << ": " << name;
        }
    }
}

TEST(Replacement, TheDocumentNeverLeadsIntoTheMemoOrCodePageFile)
{
    const std::string table = build_table(kunden_table());
    const std::string inputs[] = {"T.dbt", "T.DBT", "T.fpt", "T.FPT", "T.cpg"};
    for (const std::string& input : inputs) {
        for (const bool symbolic : {true, false}) {
            if (symbolic && under_wine()) {
                continue;
            }
            const std::string what = input + (symbolic ? ", symbolic link" : ", hard link");
            ScratchDirectory dir;
            dir.write("korvane.ini", "T.dbf\n");
            dir.write("T.dbf", table);
            const std::string bytes = input == "T.cpg" ? "1252\r\n" : std::string(512, '\0');
            dir.write(input, bytes);
            if (symbolic) {
                fs::create_symlink(input, dir.path() / "T.xml");
            } else {
                fs::create_hard_link(dir.path() / input, dir.path() / "T.xml");
            }
            const ProcessResult result = run_korvane(dir.path());
            const std::string kind = input == "T.cpg" ? "code page file" : "memo file";
            EXPECT_EQ(result.exit_status, 1) << what;
            EXPECT_EQ(result.standard_output, "DBF Typ 3 0x03\r\n") << what;
            // Wine finds a name in any case, and the lower-case one is tried
            // first.
            std::string found = input;
            if (under_wine()) {
                std::transform(found.begin(), found.end(), found.begin(),
                               [](unsigned char byte) { return std::tolower(byte); });
                found[0] = 'T';
            }
            EXPECT_EQ(result.standard_error, "korvane: cannot create output \"T.xml\": it is the " +
                                                 kind + " \"" + found + "\"\r\n")
                << what;
            EXPECT_EQ(dir.read(input), bytes) << what;
            EXPECT_EQ(fs::is_symlink(dir.path() / "T.xml"), symbolic) << what;
            EXPECT_EQ(names_in(dir.path()),
                      (std::set<std::string>{"korvane.ini", "T.dbf", input, "T.xml"}))
                << what;
        }
    }
}

namespace {

// Device numbers of Linux's memory devices, for nodes of their own.
constexpr unsigned int memory_devices_major = 1;
// Reads as empty, takes every write.
constexpr unsigned int null_device_minor = 3;
// Fails every write with ENOSPC.
constexpr unsigned int full_device_minor = 7;

// Reads everything written into a FIFO while a run writes it. The FIFO is
// opened for reading first, so that the run's open does not wait, and for
// writing by the reader itself until `finish`, so that the reader's end of
// file comes only after the run has ended: a run that never opens the FIFO
// leaves it empty instead of hanging the test.
class FifoReader {
  public:
    explicit FifoReader(const fs::path& fifo)
        : read_end_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          held_write_end_(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC))
    {
        if (read_end_ >= 0 && held_write_end_ >= 0) {
            // Blocking reads from here on: the held write end keeps them
            // from seeing an end of file before the run has come and gone.
            ::fcntl(read_end_, F_SETFL, ::fcntl(read_end_, F_GETFL) & ~O_NONBLOCK);
            reader_ = std::thread([this] { read_all(); });
        }
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    ~FifoReader() { static_cast<void>(finish()); }

    [[nodiscard]] bool is_open() const { return reader_.joinable(); }

    // Lets go of the held write end and returns all bytes read once the
    // last writer has closed the FIFO.
    std::string finish()
    {
        if (held_write_end_ >= 0) {
            ::close(held_write_end_);
            held_write_end_ = -1;
        }
        if (reader_.joinable()) {
            reader_.join();
        }
        if (read_end_ >= 0) {
            ::close(read_end_);
            read_end_ = -1;
        }
        return bytes_;
    }

  private:
    void read_all()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(read_end_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return;
            }
            bytes_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int read_end_;
    int held_write_end_;
    std::string bytes_;
    std::thread reader_;
};

// A file's kind (S_IFMT bits) and, for a character device, its numbers.
struct FileNode {
    mode_t kind = 0;
    dev_t device = 0;

    bool operator==(const FileNode&) const = default;
};

// Shows a node in a failure's message as its kind and device numbers.
void PrintTo(const FileNode& node, std::ostream* out)
{
    *out << (node.kind == S_IFIFO   ? "FIFO"
             : node.kind == S_IFCHR ? "character device"
             : node.kind == S_IFREG ? "regular file"
             : node.kind == S_IFLNK ? "symbolic link"
                                    : "other file")
         << " " << ::major(node.device) << "," << ::minor(node.device);
}

// Returns the node at `path` itself, a link not followed; nothing when no
// file is there.
std::optional<FileNode> node_at(const fs::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileNode{static_cast<mode_t>(status.st_mode & S_IFMT),
                    S_ISCHR(status.st_mode) ? status.st_rdev : 0};
}

struct DirectOutputCase {
    const char* what;
    // The special file, made in the test's directory, and whether ".xml" is
    // that file or a symbolic link to it.
    FileNode node;
    bool through_link;
    int exit_status;
    std::string message; // the whole of standard error
};

// True when device nodes made in the tests' directories can be opened: their
// file system is not mounted nodev.
bool devices_open_in_scratch_directories()
{
    struct statvfs status {};
    return ::statvfs(fs::temp_directory_path().c_str(), &status) == 0 &&
           (status.f_flag & ST_NODEV) == 0;
}

} // namespace

// A document name that leads to a FIFO or a device is written straight into
// it: never replaced by a renamed file, never read back. Every special file
// is the test's own, so that a build that does replace it harms nothing
// beyond the test's directory; device nodes need root.
TEST(PosixReplacement, DevicesAreWrittenDirectly)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX devices";
    }
    const FileNode fifo{S_IFIFO, 0};
    const FileNode null_device{S_IFCHR, ::makedev(memory_devices_major, null_device_minor)};
    const FileNode full_device{S_IFCHR, ::makedev(memory_devices_major, full_device_minor)};
    std::vector<DirectOutputCase> cases = {
        {"the document's name is a FIFO", fifo, false, 0, ""},
        {"the document's name is a link to a FIFO", fifo, true, 0, ""},
    };
    const bool root = ::geteuid() == 0;
    const bool devices_open = devices_open_in_scratch_directories();
    if (root && devices_open) {
        cases.push_back({"a link to a null device", null_device, true, 0, ""});
        cases.push_back({"a null device itself", null_device, false, 0, ""});
        cases.push_back({"a link to a full device", full_device, true, 1,
                         "korvane: cannot write output \".xml\": No space left on device\r\n"});
    }
    for (const DirectOutputCase& c : cases) {
        ScratchDirectory dir;
        dir.write(".dbf", build_table(kunden_table()));
        const fs::path node = dir.path() / (c.through_link ? "special" : ".xml");
        if (c.node.kind == S_IFIFO) {
            ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0) << c.what;
        } else {
            ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, c.node.device), 0) << c.what;
        }
        if (c.through_link) {
            fs::create_symlink("special", dir.path() / ".xml");
        }
        ASSERT_EQ(node_at(node), c.node) << c.what;
        std::optional<FifoReader> reader;
        if (c.node.kind == S_IFIFO) {
            reader.emplace(node);
            ASSERT_TRUE(reader->is_open()) << c.what;
        }
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, c.exit_status) << c.what;
        EXPECT_EQ(result.standard_output, "DBF Typ 3 0x03\r\n") << c.what;
        EXPECT_EQ(result.standard_error, c.message) << c.what;
        if (reader) {
            EXPECT_EQ(reader->finish(), kunden_document) << c.what;
        }
        EXPECT_EQ(node_at(node), c.node) << c.what;
        EXPECT_EQ(fs::is_symlink(dir.path() / ".xml"), c.through_link) << c.what;
        std::set<std::string> expected = {".dbf", ".xml"};
        if (c.through_link) {
            expected.insert("special");
        }
        EXPECT_EQ(names_in(dir.path()), expected) << c.what;
    }
    if (root && !devices_open) {
        GTEST_SKIP() << "device nodes cannot be opened in " << fs::temp_directory_path()
                     << " (mounted nodev)";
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
