// The document where it is no plain file in a plain directory: a link to a
// descriptor of the process, a file with an access list or extended
// attributes, a chain of links too long to follow, a name at the length
// limit, a directory or a mount that refuses a new file, a run ended by a
// signal, and a table that never ends.
#include "dbf_builder.h"
#include "korvane_process.h"
#include "scratch_directory.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string version_line = "DBF Typ 3 0x03\r\n";

const std::string kunden_document =
    "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<>\r\n" + kunden_records() + "</>\r\n";

const std::string last_night = "<?xml version=\"1.0\"?>\r\n<>\r\n</>\r\n<!-- last night -->\r\n";

// Another user, who owns what `nobody` may not replace.
constexpr unsigned somebody_else = 65533;

// A table whose document is far larger than the file size limits used.
TablePlan large_table()
{
    TablePlan plan = kunden_table();
    for (int i = 0; i < 2000; ++i) {
        plan.records.push_back(make_record(plan, ' ', {"Name " + std::to_string(i), "1.00"}));
    }
    return plan;
}

// The document of kunden_table() with the default settings and the root
// element `root`.
std::string kunden_document_named(const std::string& root)
{
    return "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<" + root + ">\r\n" +
           kunden_records() + "</" + root + ">\r\n";
}

// The output of a shell command, its messages included, or nothing when it
// fails.
std::optional<std::string> command_output(const std::string& command)
{
    std::string output;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    return ::pclose(pipe) == 0 ? std::optional<std::string>(output) : std::nullopt;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

ino_t inode_of(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// An output name that leads to a descriptor of the process.

namespace {

struct DescriptorCase {
    const char* what;
    // The links from ".xml" on, each to the next; the last to a descriptor.
    std::vector<std::string> links;
};

} // namespace

TEST(PosixDocumentEdges, AnOutputLinkedToADescriptorIsWrittenIntoIt)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX descriptor links";
    }
    const DescriptorCase cases[] = {
        {"/dev/stdout", {"/dev/stdout"}},
        {"/dev/fd/1", {"/dev/fd/1"}},
        {"/proc/self/fd/1", {"/proc/self/fd/1"}},
        {"/proc/thread-self/fd/1", {"/proc/thread-self/fd/1"}},
        {"a chain of links to /dev/stdout", {"out/next.xml", "/dev/stdout"}},
    };
    const std::string earlier = "an earlier line\r\n";
    for (const DescriptorCase& c : cases) {
        for (const bool to_file : {false, true}) {
            const std::string what = std::string(c.what) + (to_file ? ", >> log" : ", | cat");
            ScratchDirectory dir;
            dir.write(".dbf", build_table(kunden_table()));
            fs::create_directories(dir.path() / "out");
            fs::path link = dir.path() / ".xml";
            for (const std::string& next : c.links) {
                fs::create_symlink(next, link);
                link = dir.path() / next;
            }
            ProcessLimits limits;
            if (to_file) {
                dir.write("log.txt", earlier);
                limits.output_file = dir.path() / "log.txt";
            }
            const ProcessResult result = run_korvane(dir.path(), limits);
            EXPECT_EQ(result.exit_status, 0) << what << ": " << result.standard_error;
            EXPECT_EQ(result.standard_error, "") << what;
            if (to_file) {
                EXPECT_EQ(dir.read("log.txt"), earlier + version_line + kunden_document) << what;
                EXPECT_EQ(result.standard_output, "") << what;
            } else {
                EXPECT_EQ(result.standard_output, version_line + kunden_document) << what;
            }
            EXPECT_TRUE(fs::is_symlink(dir.path() / ".xml")) << what;
            std::set<std::string> expected = {".dbf", ".xml", "out"};
            if (c.links.size() > 1) {
                expected.insert("out/next.xml");
            }
            if (to_file) {
                expected.insert("log.txt");
            }
            EXPECT_EQ(names_in(dir.path()), expected) << what;
        }
    }
}

// ---------------------------------------------------------------------------
// Access lists and extended attributes.

namespace {

// Whether the file system of the temporary directory keeps user.*
// attributes: the cases below need it.
bool extended_attributes_supported(const fs::path& file)
{
    return ::setxattr(file.c_str(), "user.korvane-probe", "1", 1, 0) == 0 &&
           ::removexattr(file.c_str(), "user.korvane-probe") == 0;
}

struct AttributeCase {
    const char* what;
    // Shell commands run on the older document, '%' standing for its name.
    std::vector<std::string> setup;
    // The setup needs root, and the run an ordinary user who may not carry
    // the attributes over.
    bool as_nobody = false;
};

std::string with_name(std::string command, const fs::path& file)
{
    const std::size_t at = command.find('%');
    return command.replace(at, 1, quoted(file));
}

} // namespace

TEST(PosixDocumentEdges, AReplacedDocumentKeepsItsAccessListAndAttributes)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX access lists";
    }
    {
        ScratchDirectory probe;
        probe.write("probe", "x");
        if (!extended_attributes_supported(probe.path() / "probe")) {
            GTEST_SKIP() << "the file system of " << fs::temp_directory_path()
                         << " keeps no extended attributes";
        }
    }
    // The Quick start builds and tests without them; CI installs both, and
    // its ordinary-user pass fails on a skip.
    if (!command_output("setfacl --version") || !command_output("getfattr --version")) {
        GTEST_SKIP() << "setfacl and getfattr are missing: install the packages acl and attr";
    }
    const AttributeCase cases[] = {
        {"an access list", {"chmod 0640 %", "setfacl -m u:nobody:rw %"}},
        {"an access list that gives less than the mode",
         {"chmod 0664 %", "setfacl -m u:nobody:r,m::r %"}},
        {"user attributes", {"setfattr -n user.origin -v nightly %", "setfattr -n user.empty %"}},
        {"both", {"chmod 0600 %", "setfacl -m g:nogroup:r %", "setfattr -n user.k -v v %"}},
        {"an attribute only a privileged process may set",
         {"setfattr -n security.korvane -v kept %"},
         true},
    };
    for (const AttributeCase& c : cases) {
        if (c.as_nobody && ::geteuid() != 0) {
            continue;
        }
        ScratchDirectory dir;
        ProcessLimits limits;
        const fs::path work = c.as_nobody ? dir.path() / "work" : dir.path();
        fs::create_directories(work);
        std::ofstream(work / ".dbf", std::ios::binary) << build_table(kunden_table());
        std::ofstream(work / ".xml", std::ios::binary) << last_night;
        if (c.as_nobody) {
            static_cast<void>(ordinary_place(dir.path(), limits));
        }
        bool set = true;
        for (const std::string& command : c.setup) {
            set = set && command_output(with_name(command, work / ".xml")).has_value();
        }
        ASSERT_TRUE(set) << c.what;
        const std::string dump =
            "getfacl -p " + quoted(work / ".xml") + "; getfattr -d -m - " + quoted(work / ".xml");
        const std::optional<std::string> before = command_output(dump);
        const ProcessResult result = run_korvane(work, limits);
        EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.standard_error;
        EXPECT_EQ(result.standard_error, "") << c.what;
        std::ifstream in(work / ".xml", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kunden_document) << c.what;
        EXPECT_EQ(command_output(dump), before) << c.what;
        EXPECT_EQ(names_in(work), (std::set<std::string>{".dbf", ".xml"})) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Chains of links.

namespace {

struct ChainCase {
    const char* what;
    // Makes the output name ".xml" lead somewhere; returns the names of the
    // links made, besides ".xml".
    std::function<void(const fs::path&)> make;
    int exit_status;
    // ".xml" as the chain's end reaches it: the new document, or as it was.
    std::optional<std::string> end_bytes;
};

// ".xml" -> "link-1" -> ... -> "link-n" -> `end`.
void make_chain(const fs::path& dir, int links, const std::string& end)
{
    std::string next = end;
    for (int n = links - 1; n >= 1; --n) {
        const std::string name = "link-" + std::to_string(n);
        fs::create_symlink(next, dir / name);
        next = name;
    }
    fs::create_symlink(next, dir / ".xml");
}

} // namespace

TEST(PosixDocumentEdges, AChainOfLinksLongerThanTheSystemFollowsChangesNothing)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX symbolic links";
    }
    const std::string too_many =
        "korvane: cannot create output \".xml\": Too many levels of symbolic links\r\n";
    const ChainCase cases[] = {
        {"a link to itself", [](const fs::path& dir) { fs::create_symlink(".xml", dir / ".xml"); },
         1, std::nullopt},
        {"two links to each other",
         [](const fs::path& dir) {
             fs::create_symlink("other.xml", dir / ".xml");
             fs::create_symlink(".xml", dir / "other.xml");
         },
         1, std::nullopt},
        {"a chain of 45 links to a document",
         [](const fs::path& dir) { make_chain(dir, 45, "end.xml"); }, 1, last_night},
        {"a chain of 41 links to a document",
         [](const fs::path& dir) { make_chain(dir, 41, "end.xml"); }, 1, last_night},
        {"a chain of 40 links to a document, as many as the system follows",
         [](const fs::path& dir) { make_chain(dir, 40, "end.xml"); }, 0, kunden_document},
    };
    for (const ChainCase& c : cases) {
        ScratchDirectory dir;
        const std::string table = build_table(kunden_table());
        dir.write(".dbf", table);
        dir.write("end.xml", last_night);
        c.make(dir.path());
        std::vector<std::pair<std::string, fs::path>> links;
        for (const std::string& name : names_in(dir.path())) {
            if (fs::is_symlink(dir.path() / name)) {
                links.emplace_back(name, fs::read_symlink(dir.path() / name));
            }
        }
        const std::set<std::string> names = names_in(dir.path());
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, c.exit_status) << c.what << ": " << result.standard_error;
        EXPECT_EQ(result.standard_output, version_line) << c.what;
        EXPECT_EQ(result.standard_error, c.exit_status == 0 ? "" : too_many) << c.what;
        EXPECT_EQ(dir.read("end.xml"), c.end_bytes ? c.end_bytes : last_night) << c.what;
        EXPECT_EQ(dir.read(".dbf"), table) << c.what;
        EXPECT_EQ(names_in(dir.path()), names) << c.what;
        for (const auto& [name, target] : links) {
            EXPECT_EQ(fs::read_symlink(dir.path() / name), target) << c.what << ": " << name;
        }
    }
}

// ---------------------------------------------------------------------------
// Long names.

namespace {

struct LongNameCase {
    const char* what;
    // The table's name as korvane.ini gives it, without ".dbf".
    std::string base;
    bool previous;
};

} // namespace

TEST(DocumentEdges, ADocumentWhoseNameFitsIsWrittenHoweverLongTheName)
{
    // 245 bytes with ".xml" make 249, within the 255 a name may have.
    const std::string longest_base(245, 'K');
    // A path past the 260 characters of MAX_PATH on Windows.
    const std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e') + "/";
    const LongNameCase cases[] = {
        {"a 249-byte name, no older document", longest_base, false},
        {"a 249-byte name over an older document", longest_base, true},
        {"a path past 260 characters, no older document", deep + std::string(80, 'K'), false},
        {"a path past 260 characters over an older document", deep + std::string(80, 'K'), true},
        {"a 249-byte name at the end of a long path", deep + longest_base, true},
    };
    const TablePlan plan = kunden_table();
    for (const LongNameCase& c : cases) {
        ScratchDirectory dir;
        const std::string table = build_table(plan);
        dir.write("korvane.ini", c.base + ".dbf\r\n");
        dir.write(c.base + ".dbf", table);
        if (c.previous) {
            dir.write(c.base + ".xml", last_night);
        }
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.standard_error;
        EXPECT_EQ(result.standard_error, "") << c.what;
        EXPECT_EQ(result.standard_output, version_line) << c.what;
        EXPECT_EQ(dir.read(c.base + ".xml"), kunden_document_named(c.base)) << c.what;
        std::set<std::string> expected = {"korvane.ini", c.base + ".dbf", c.base + ".xml"};
        for (std::size_t at = c.base.find('/'); at != std::string::npos;
             at = c.base.find('/', at + 1)) {
            expected.insert(c.base.substr(0, at));
        }
        EXPECT_EQ(names_in(dir.path()), expected) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Tables that take hours to convert.

namespace {

struct EndSignalCase {
    const char* what;
    int number;
    int exit_status;
};

// What a Linux parent sees of STATUS_CONTROL_C_EXIT (0xC000013A), the
// status of a Windows console program that Ctrl-C ended: Wine passes on its
// low byte.
constexpr int control_c_exit_low_byte = 0x3A;

// What Wine itself now and then dies of while a program ends itself from
// one thread as its other threads run, on a busy machine (one Ctrl-C in a
// few hundred with two cores), whether TerminateProcess or ExitProcess ends
// it: no status of the program's own.
constexpr int wine_died_ending = 128 + SIGSEGV;

// How long Wine's server may take to close the handles of a program that
// has ended, when the machine is busy.
constexpr int wine_cleanup_seconds = 10;

// Returns the names in `directory`, the program that wrote there having
// ended. Under Wine: once they are `expected`, or after
// wine_cleanup_seconds, since Wine's server closes an ended program's
// handles, and so removes a file marked to be removed with them, only after
// the program's Linux parent has seen it end.
std::set<std::string> names_after_end(const fs::path& directory,
                                      const std::set<std::string>& expected)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(wine_cleanup_seconds);
    std::set<std::string> names = names_in(directory);
    while (under_wine() && names != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        names = names_in(directory);
    }
    return names;
}

} // namespace

// ---------------------------------------------------------------------------
// Directories that refuse a new file.

namespace {

struct RefusingDirectoryCase {
    const char* what;
    // The run's file size limit.
    std::optional<unsigned long> file_size_limit = std::nullopt;
    // The temporary directory may not be written either.
    bool temporary_refused = false;
    // Sent once the run holds a file open in its temporary directory.
    std::optional<int> signal = std::nullopt;
    int exit_status = 0;
    // The whole of standard error, "%TMP%" standing for the temporary
    // directory.
    std::string message = {};
    // The table: kunden_table(), large_table() or one that never ends.
    enum { kunden, large, endless } table = kunden;
};

std::string with_temporary(std::string text, const fs::path& temporary)
{
    const std::string mark = "%TMP%";
    if (const std::size_t at = text.find(mark); at != std::string::npos) {
        text.replace(at, mark.size(), temporary.string() + "/");
    }
    return text;
}

} // namespace

TEST(PosixDocumentEdges, ADocumentWhoseDirectoryRefusesANewFileIsMadeElsewhereAndCopiedOver)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX permission bits";
    }
    const std::string kept = "; the previous document was kept";
    const RefusingDirectoryCase cases[] = {
        {"a writable document in a directory of mode 0555"},
        {"the same, and the write fails", 50000, false, std::nullopt, 1,
         "korvane: cannot write output \".xml\": File too large" + kept + "\r\n",
         RefusingDirectoryCase::large},
        {"the same, and the temporary directory refuses a new file too", std::nullopt, true,
         std::nullopt, 1,
         "korvane: cannot create output \".xml\": Permission denied, and no temporary file can "
         "be made in \"%TMP%\" either (Permission denied)" +
             kept + ": set TMPDIR to a directory of your own\r\n"},
        {"the same, and the run is killed while it converts", std::nullopt, false, SIGKILL,
         128 + SIGKILL, "", RefusingDirectoryCase::endless},
        {"the same, and the run is ended by SIGTERM while it converts", std::nullopt, false,
         SIGTERM, 128 + SIGTERM, "", RefusingDirectoryCase::endless},
    };
    for (const RefusingDirectoryCase& c : cases) {
        ScratchDirectory dir;
        ProcessLimits limits;
        limits.file_size_limit = c.file_size_limit;
        const fs::path work = dir.path() / "work";
        const fs::path temporary = dir.path() / "work" / "tmp";
        fs::create_directories(temporary);
        if (c.table == RefusingDirectoryCase::endless) {
            write_endless_table(work / ".dbf");
        } else {
            const TablePlan plan =
                c.table == RefusingDirectoryCase::large ? large_table() : kunden_table();
            std::ofstream(work / ".dbf", std::ios::binary) << build_table(plan);
        }
        std::ofstream(work / ".xml", std::ios::binary) << last_night;
        static_cast<void>(ordinary_place(dir.path(), limits));
        fs::permissions(work / ".xml", fs::perms(0644));
        fs::permissions(work, fs::perms(0555));
        if (c.temporary_refused) {
            fs::permissions(temporary, fs::perms(0555));
        }
        limits.environment = {{"TMPDIR", temporary.string()}};
        limits.signal_when_writing = c.signal;
        limits.writing_directory = temporary;
        const ino_t inode = inode_of(work / ".xml");
        const ProcessResult result = run_korvane(work, limits);
        fs::permissions(work, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_FALSE(result.timed_out) << c.what;
        EXPECT_EQ(result.exit_status, c.exit_status) << c.what << ": " << result.standard_error;
        EXPECT_EQ(result.standard_output, version_line) << c.what;
        EXPECT_EQ(result.standard_error, with_temporary(c.message, temporary)) << c.what;
        std::ifstream in(work / ".xml", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                  c.exit_status == 0 ? kunden_document : last_night)
            << c.what;
        EXPECT_EQ(inode_of(work / ".xml"), inode) << c.what;
        EXPECT_EQ(names_in(work), (std::set<std::string>{".dbf", ".xml", "tmp"})) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Shared directories: sticky and writable by all, as /tmp is.

namespace {

struct SharedDirectoryCase {
    const char* what;
    // The owner of the shared directory, and the user the run runs as.
    unsigned directory_owner;
    unsigned runner;
    // Puts ".xml" into the shared directory `shared`; `victims` is a
    // directory beside it that holds "victim.xml".
    std::function<void(const fs::path& shared, const fs::path& victims)> plant;
    // Standard error, empty for a run that converts.
    std::string message;
    // What "victim.xml" holds afterwards.
    std::string victim_after;
    // What ".xml" holds afterwards when it is a file.
    std::optional<std::string> document_after = std::nullopt;
};

// A symbolic link `link` to `target` owned by `owner`.
void plant_link(const fs::path& target, const fs::path& link, unsigned owner)
{
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
}

// A regular file `file` of mode 0666 owned by `owner`.
void plant_file(const fs::path& file, unsigned owner)
{
    std::ofstream(file, std::ios::binary) << last_night;
    ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
    fs::permissions(file, fs::perms(0666));
}

std::string refused_link(const std::string& link, unsigned owner)
{
    return "korvane: cannot create output \".xml\": \"" + link + "\" is a symbolic link of user " +
           std::to_string(owner) +
           " in a directory that is sticky and writable by all, and such a link is followed "
           "only when it is yours or the directory owner's; nothing was written: remove the "
           "link, or convert in a directory of your own\r\n";
}

std::string refused_file(unsigned owner)
{
    return "korvane: cannot create output \".xml\": \".xml\" belongs to user " +
           std::to_string(owner) +
           " in a directory that is sticky and writable by all, and such a file is replaced "
           "only when it is yours or the directory owner's; nothing was written: remove the "
           "file, or convert in a directory of your own\r\n";
}

} // namespace

TEST(PosixDocumentEdges, NothingIsWrittenThroughWhatAnotherUserPlantedInASharedDirectory)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX owners";
    }
    // Files of other users can only be made by root; the ordinary-user pass
    // runs the root pass's cases as `nobody` already.
    if (::geteuid() != 0) {
        return;
    }
    const std::string secret = "root's own\r\n";
    const auto link_to_victim = [](unsigned owner) {
        return [owner](const fs::path& shared, const fs::path& victims) {
            plant_link(victims / "victim.xml", shared / ".xml", owner);
        };
    };
    const SharedDirectoryCase cases[] = {
        {"another user's link to root's file, root runs", 0, 0, link_to_victim(somebody_else),
         refused_link(".xml", somebody_else), secret},
        {"another user's link to a file not there yet, root runs", 0, 0,
         [](const fs::path& shared, const fs::path& victims) {
             plant_link(victims / "created.xml", shared / ".xml", somebody_else);
         },
         refused_link(".xml", somebody_else), secret},
        {"another user's link, an ordinary user runs", 0, nobody, link_to_victim(somebody_else),
         refused_link(".xml", somebody_else), secret},
        {"a link further down a chain, in another shared directory", 0, 0,
         [](const fs::path& shared, const fs::path& victims) {
             const fs::path other = shared.parent_path() / "other";
             fs::create_directories(other);
             fs::permissions(other, fs::perms(01777));
             plant_link(victims / "victim.xml", other / "next.xml", somebody_else);
             plant_link("../other/next.xml", shared / ".xml", 0);
         },
         refused_link("../other/next.xml", somebody_else), secret},
        {"the runner's own link is followed", 0, 0, link_to_victim(0), "", kunden_document},
        {"the directory owner's link is followed", somebody_else, nobody,
         link_to_victim(somebody_else), "", kunden_document},
        {"another user's file, root runs", 0, 0,
         [](const fs::path& shared, const fs::path&) {
             plant_file(shared / ".xml", somebody_else);
         },
         refused_file(somebody_else), secret, last_night},
        {"another user's file, an ordinary user runs", 0, nobody,
         [](const fs::path& shared, const fs::path&) {
             plant_file(shared / ".xml", somebody_else);
         },
         refused_file(somebody_else), secret, last_night},
        // The rename over it is refused, and it is written over.
        {"the directory owner's file, an ordinary user runs", 0, nobody,
         [](const fs::path& shared, const fs::path&) { plant_file(shared / ".xml", 0); }, "",
         secret, kunden_document},
    };
    for (const SharedDirectoryCase& c : cases) {
        ScratchDirectory dir;
        fs::permissions(dir.path(), fs::perms(0755));
        const fs::path shared = dir.path() / "shared";
        const fs::path victims = dir.path() / "victims";
        const fs::path temporary = dir.path() / "tmp";
        fs::create_directories(shared);
        fs::create_directories(victims);
        fs::create_directories(temporary);
        std::ofstream(shared / ".dbf", std::ios::binary) << build_table(kunden_table());
        std::ofstream(victims / "victim.xml", std::ios::binary) << secret;
        ProcessLimits limits;
        if (c.runner != 0) {
            limits.user = c.runner;
            // The victim is the runner's to write when a link to it is
            // followed.
            ASSERT_EQ(::chown((victims / "victim.xml").c_str(), c.runner, c.runner), 0);
            ASSERT_EQ(::chown(victims.c_str(), c.runner, c.runner), 0);
            ASSERT_EQ(::chown(temporary.c_str(), c.runner, c.runner), 0);
        }
        fs::permissions(victims / "victim.xml", fs::perms(0600));
        limits.environment = {{"TMPDIR", temporary.string()}};
        c.plant(shared, victims);
        ASSERT_EQ(::chown(shared.c_str(), c.directory_owner, c.directory_owner), 0);
        fs::permissions(shared, fs::perms(01777));
        struct stat before {};
        ASSERT_EQ(::lstat((shared / ".xml").c_str(), &before), 0);

        const ProcessResult result = run_korvane(shared, limits);
        EXPECT_EQ(result.exit_status, c.message.empty() ? 0 : 1)
            << c.what << ": " << result.standard_error;
        EXPECT_EQ(result.standard_output, version_line) << c.what;
        EXPECT_EQ(result.standard_error, c.message) << c.what;
        EXPECT_EQ(read_file_bytes(victims / "victim.xml"), c.victim_after) << c.what;
        EXPECT_FALSE(fs::exists(victims / "created.xml")) << c.what;
        struct stat after {};
        ASSERT_EQ(::lstat((shared / ".xml").c_str(), &after), 0);
        // The planted link or file is the same, its owner and mode too.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        if (c.document_after) {
            EXPECT_EQ(read_file_bytes(shared / ".xml"), *c.document_after) << c.what;
        }
        EXPECT_TRUE(fs::is_empty(temporary)) << c.what;
    }
}

namespace {

// A table of one 250-byte field and `records` records, whose document is
// about 270 bytes a record.
TablePlan wide_field_table(int records)
{
    TablePlan plan;
    plan.fields = {{"TEXT", 250}};
    const std::string record = make_record(plan, ' ', {std::string(250, 'x')});
    plan.records.assign(static_cast<std::size_t>(records), record);
    return plan;
}

std::string wide_field_document(int records)
{
    std::string document = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<>\r\n";
    const std::string record =
        "<RECORD>\r\n<TEXT>" + std::string(250, 'x') + "</TEXT>\r\n</RECORD>\r\n";
    for (int i = 0; i < records; ++i) {
        document += record;
    }
    return document + "</>\r\n";
}

struct BindMountCase {
    const char* what;
    bool read_only = false;
    // Sent once the new document begins to be copied over the mounted one.
    std::optional<int> signal = std::nullopt;
};

} // namespace

TEST(PosixDocumentEdges, ABindMountedDocumentIsCopiedOverWhole)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX mounts";
    }
    // A mount needs root and a system that lets it make a namespace. An
    // ordinary user never has one: the root pass runs the case, and the
    // ordinary-user pass of CI, which fails on a skip, passes over it.
    if (const std::optional<std::string> refusal = mount_namespace_refusal()) {
        if (::geteuid() != 0) {
            return;
        }
        GTEST_SKIP() << "a mount namespace is needed: " << *refusal;
    }
    // Large enough (40 MB) that the copy takes a while.
    constexpr int many_records = 150000;
    const BindMountCase cases[] = {
        {"a document bind-mounted from elsewhere"},
        {"the same, mounted read-only", true},
        {"the same, and SIGINT during the copy", false, SIGINT},
        {"the same, and SIGTERM during the copy", false, SIGTERM},
        {"the same, and SIGHUP during the copy", false, SIGHUP},
    };
    for (const BindMountCase& c : cases) {
        ScratchDirectory dir;
        const int records = c.signal ? many_records : 0;
        dir.write(".dbf", build_table(c.signal ? wide_field_table(records) : kunden_table()));
        const std::string document = c.signal ? wide_field_document(records) : kunden_document;
        dir.write(".xml", "the mount point\r\n");
        dir.write("elsewhere/mounted.xml", last_night);
        ProcessLimits limits;
        limits.bind_mount = {dir.path() / "elsewhere" / "mounted.xml", dir.path() / ".xml",
                             c.read_only};
        if (c.signal) {
            limits.signal_when_changed = {dir.path() / "elsewhere" / "mounted.xml", *c.signal};
        }
        const ProcessResult result = run_korvane(dir.path(), limits);
        if (c.read_only) {
            EXPECT_EQ(result.exit_status, 1) << c.what;
            EXPECT_EQ(result.standard_error,
                      "korvane: cannot create output \".xml\": Read-only file system; the "
                      "previous document was kept\r\n")
                << c.what;
            EXPECT_EQ(dir.read("elsewhere/mounted.xml"), last_night) << c.what;
        } else {
            // The signal ends the run only once the whole document is there;
            // it may come after the run ended of itself.
            if (c.signal) {
                EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 128 + *c.signal)
                    << c.what << ": " << result.exit_status;
            } else {
                EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.standard_error;
            }
            EXPECT_EQ(result.standard_error, "") << c.what;
            const std::optional<std::string> written = dir.read("elsewhere/mounted.xml");
            EXPECT_TRUE(written == document) << c.what << ": " << (written ? written->size() : 0)
                                             << " of " << document.size() << " bytes";
        }
        EXPECT_EQ(result.standard_output, version_line) << c.what;
        EXPECT_EQ(dir.read(".xml"), "the mount point\r\n") << c.what;
        EXPECT_EQ(names_in(dir.path()),
                  (std::set<std::string>{".dbf", ".xml", "elsewhere", "elsewhere/mounted.xml"}))
            << c.what;
    }
}

// ---------------------------------------------------------------------------
// Signals.

TEST(DocumentEdges, ARunEndedByASignalLeavesNoTemporaryFile)
{
    std::vector<EndSignalCase> cases = {{"SIGINT", SIGINT, 128 + SIGINT},
                                        {"SIGTERM", SIGTERM, 128 + SIGTERM},
                                        {"SIGHUP", SIGHUP, 128 + SIGHUP}};
    if (under_wine()) {
        // Wine turns SIGINT into the console's Ctrl-C; the others, SIGKILL
        // among them, end it without a word to the program, whose file goes
        // with its handles.
        cases = {{"Ctrl-C", SIGINT, control_c_exit_low_byte},
                 {"SIGTERM", SIGTERM, 128 + SIGTERM},
                 {"SIGHUP", SIGHUP, 128 + SIGHUP},
                 {"SIGKILL", SIGKILL, 128 + SIGKILL}};
    }
    for (const auto& [what, number, exit_status] : cases) {
        for (const bool previous : {false, true}) {
            ScratchDirectory dir;
            write_endless_table(dir.path() / ".dbf");
            if (previous) {
                dir.write(".xml", last_night);
            }
            ProcessLimits limits;
            limits.signal_when_writing = number;
            const ProcessResult result = run_korvane(dir.path(), limits);
            EXPECT_FALSE(result.timed_out) << what;
            if (!under_wine() || result.exit_status != wine_died_ending) {
                EXPECT_EQ(result.exit_status, exit_status) << what;
            }
            EXPECT_EQ(result.standard_error, "") << what;
            EXPECT_EQ(dir.read(".xml"),
                      previous ? std::optional<std::string>(last_night) : std::nullopt)
                << what;
            std::set<std::string> expected = {".dbf"};
            if (previous) {
                expected.insert(".xml");
            }
            EXPECT_EQ(names_after_end(dir.path(), expected), expected)
                << what << (previous ? ", older" : "");
        }
    }
}

TEST(PosixDocumentEdges, ANamedTemporaryFileIsPrivateWhileItIsWritten)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX permission bits";
    }
    // Without /proc the new file cannot be linked in once whole, so it has
    // a name from the start. Hiding /proc needs root and a mount namespace
    // (for an ordinary user, as in ABindMountedDocumentIsCopiedOverWhole,
    // the root pass runs the case); an emulator (qemu-user) needs /proc
    // itself.
    if (const std::optional<std::string> refusal = mount_namespace_refusal()) {
        if (::geteuid() != 0) {
            return;
        }
        GTEST_SKIP() << "a mount namespace is needed: " << *refusal;
    }
    const char* wrapper = std::getenv("KORVANE_WRAPPER");
    if (wrapper != nullptr && *wrapper != '\0') {
        return;
    }
    for (const bool previous : {false, true}) {
        const char* what = previous ? "over an older document of mode 0644" : "a new document";
        ScratchDirectory dir;
        write_endless_table(dir.path() / ".dbf");
        if (previous) {
            dir.write(".xml", last_night);
            fs::permissions(dir.path() / ".xml", fs::perms(0644));
        }
        ProcessLimits limits;
        limits.hide_proc = true;
        // Killed while writing: what the run was writing stays behind as it
        // was at that moment.
        limits.signal_when_writing = SIGKILL;
        const ProcessResult result = run_korvane(dir.path(), limits);
        EXPECT_FALSE(result.timed_out) << what;
        EXPECT_EQ(result.exit_status, 128 + SIGKILL) << what << ": " << result.standard_error;
        std::vector<fs::path> partial;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename().string().rfind(".xml.partial-", 0) == 0) {
                partial.push_back(entry.path());
            }
        }
        ASSERT_EQ(partial.size(), 1U) << what;
        struct stat status {};
        ASSERT_EQ(::stat(partial[0].c_str(), &status), 0) << what;
        EXPECT_EQ(status.st_mode & 07777U, 0600U) << what;
        EXPECT_EQ(dir.read(".xml"),
                  previous ? std::optional<std::string>(last_night) : std::nullopt)
            << what;
    }
}

// ---------------------------------------------------------------------------
// Tables that never end.

TEST(PosixDocumentEdges, AnEndlessTableIsNoTable)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX device nodes";
    }
    const std::string message = "korvane: table \".dbf\" is not a dBASE table: its field "
                                "descriptors run past 65535, more than any table can have, "
                                "without a 0x0D terminator\r\n";
    struct EndlessCase {
        const char* what;
        std::function<bool(const fs::path&)> make;
    };
    const EndlessCase cases[] = {
        // The device itself, made in the test's directory (root only).
        {"a zero device",
         [](const fs::path& table) {
             // A directory on a file system mounted nodev makes the node
             // but opens none.
             return ::mknod(table.c_str(), S_IFCHR | 0444, makedev(1, 5)) == 0 &&
                    std::ifstream(table, std::ios::binary).is_open();
         }},
        {"a regular file of 65,536 empty descriptors after a header",
         [](const fs::path& table) {
             std::string bytes(32, '\0');
             bytes[0] = 3;
             std::ofstream(table, std::ios::binary) << bytes;
             fs::resize_file(table, 32 + 32 * 65536 + 1);
             return true;
         }},
    };
    for (const EndlessCase& c : cases) {
        ScratchDirectory dir;
        if (!c.make(dir.path() / ".dbf")) {
            // No device node without root; the regular file stands in.
            continue;
        }
        ASSERT_TRUE(fs::exists(dir.path() / ".dbf")) << c.what;
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_FALSE(result.timed_out) << c.what;
        EXPECT_EQ(result.exit_status, 1) << c.what;
        EXPECT_EQ(result.standard_error, message) << c.what;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{".dbf"}) << c.what;
    }
}
