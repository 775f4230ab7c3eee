#include "platform/file_replacement.h"
#include "platform/file_system.h"

#include "scratch_directory.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

TEST(FileKind, TellsRegularFilesFromDirectoriesAndMissingOnes)
{
    ScratchDirectory dir;
    dir.write("file", "x");
    EXPECT_EQ(file_kind((dir.path() / "file").string()), FileKind::regular);
    EXPECT_EQ(file_kind(dir.path().string()), FileKind::directory);
    EXPECT_EQ(file_kind((dir.path() / "absent").string()), FileKind::missing);
}

#ifndef _WIN32

TEST(FileKind, FollowsLinksAndTellsStreamsFromStoredFiles)
{
    ScratchDirectory dir;
    dir.write("file", "x");
    fs::create_symlink("file", dir.path() / "link");
    fs::create_symlink("/dev/zero", dir.path() / "device");
    fs::create_symlink("nothing", dir.path() / "dangling");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(file_kind((dir.path() / "link").string()), FileKind::regular);
    EXPECT_EQ(file_kind((dir.path() / "device").string()), FileKind::other);
    EXPECT_EQ(file_kind((dir.path() / "fifo").string()), FileKind::other);
    EXPECT_EQ(file_kind((dir.path() / "dangling").string()), FileKind::missing);
}

TEST(FollowLinks, EndsWhereTheChainEnds)
{
    ScratchDirectory dir;
    fs::create_directory(dir.path() / "sub");
    dir.write("sub/end", "x");
    fs::create_symlink("end", dir.path() / "sub" / "middle");
    fs::create_symlink("sub/middle", dir.path() / "start");
    fs::create_symlink("loop", dir.path() / "loop");
    const std::string base = dir.path().string() + "/";
    EXPECT_EQ(follow_links(base + "start").name, base + "sub/end");
    EXPECT_EQ(follow_links(base + "sub/end").name, base + "sub/end");
    EXPECT_EQ(follow_links(base + "absent").name, base + "absent");
    for (const char* name : {"start", "sub/end", "absent"}) {
        EXPECT_EQ(follow_links(base + name).error, 0) << name;
        EXPECT_EQ(follow_links(base + name).own_descriptor, -1) << name;
        EXPECT_FALSE(follow_links(base + name).descriptor_link) << name;
    }
    EXPECT_EQ(follow_links(base + "loop").name, base + "loop");
    EXPECT_EQ(follow_links(base + "loop").error, ELOOP);
}

TEST(FollowLinks, FollowsAsManyLinksAsTheSystemDoes)
{
    ScratchDirectory dir;
    dir.write("end", "x");
    // link-1 -> end, link-n -> link-(n-1): a chain of n links.
    for (int n = 1; n <= 41; ++n) {
        const std::string before = n == 1 ? "end" : "link-" + std::to_string(n - 1);
        fs::create_symlink(before, dir.path() / ("link-" + std::to_string(n)));
    }
    for (const int links : {1, 40, 41}) {
        const std::string start = (dir.path() / ("link-" + std::to_string(links))).string();
        const LinkEnd end = follow_links(start);
        // The system's own verdict on the same chain.
        std::FILE* opened = std::fopen(start.c_str(), "rb");
        const int system_error = opened == nullptr ? errno : 0;
        if (opened != nullptr) {
            std::fclose(opened);
        }
        EXPECT_EQ(end.error, system_error) << links;
        if (end.error == 0) {
            EXPECT_EQ(end.name, (dir.path() / "end").string()) << links;
        }
    }
}

TEST(FollowLinks, TellsTheProcesssOwnDescriptorsByTheirDirectory)
{
    ScratchDirectory dir;
    const std::string own = std::to_string(::getpid());
    fs::create_symlink("/dev/stdout", dir.path() / "stdout");
    fs::create_symlink("/proc/self/fd", dir.path() / "descriptors");
    const std::pair<std::string, int> cases[] = {
        {"/dev/stdout", 1},
        {"/dev/stderr", 2},
        {"/dev/fd/1", 1},
        {"/proc/self/fd/2", 2},
        {"/proc/thread-self/fd/1", 1},
        {"/proc/" + own + "/fd/1", 1},
        {"/proc/self/../" + own + "/fd/0", 0},
        {(dir.path() / "stdout").string(), 1},
        {(dir.path() / "descriptors" / "2").string(), 2},
    };
    for (const auto& [name, descriptor] : cases) {
        const LinkEnd end = follow_links(name);
        EXPECT_TRUE(end.descriptor_link) << name;
        EXPECT_EQ(end.own_descriptor, descriptor) << name;
        EXPECT_EQ(end.error, 0) << name;
    }
    // Another process's descriptor is no descriptor of this one.
    const LinkEnd other = follow_links("/proc/1/fd/1");
    EXPECT_EQ(other.own_descriptor, -1);
    // A directory named fd elsewhere is an ordinary directory.
    fs::create_directory(dir.path() / "fd");
    dir.write("fd/1", "x");
    EXPECT_FALSE(follow_links((dir.path() / "fd" / "1").string()).descriptor_link);
}

#endif

TEST(FileIdentity, SameForEveryNameOfOneFile)
{
    ScratchDirectory dir;
    dir.write("a", "x");
    dir.write("b", "x");
    fs::create_hard_link(dir.path() / "a", dir.path() / "hard");
    const auto a = identity_of((dir.path() / "a").string());
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(identity_of((dir.path() / "hard").string()), a);
    EXPECT_NE(identity_of((dir.path() / "b").string()), a);
    EXPECT_FALSE(identity_of((dir.path() / "absent").string()).has_value());
    std::FILE* stream = std::fopen((dir.path() / "hard").string().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(identity_of(stream), a);
    std::fclose(stream);
#ifndef _WIN32
    fs::create_symlink("a", dir.path() / "soft");
    EXPECT_EQ(identity_of((dir.path() / "soft").string()), a);
#endif
}

TEST(CreateBeside, NamesTheFileAfterItsTargetAndKeepsItPrivate)
{
    ScratchDirectory dir;
    const std::string target = (dir.path() / "T.xml").string();
    std::string first;
    std::string second;
    const OpenedFile a = create_beside(target, first);
    const OpenedFile b = create_beside(target, second);
    ASSERT_TRUE(a.file.is_open() && b.file.is_open());
    EXPECT_EQ(a.error, 0);
    EXPECT_EQ(first.rfind(target + ".partial-", 0), 0U) << first;
    EXPECT_NE(first, second);
#ifndef _WIN32
    // Whatever the umask: no other user may open it while it is written.
    const mode_t mask = ::umask(0);
    std::string third;
    const OpenedFile c = create_beside(target, third);
    ::umask(mask);
    ASSERT_TRUE(c.file.is_open());
    for (const std::string& name : {first, third}) {
        struct stat status {};
        ASSERT_EQ(::stat(name.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777U, 0600U) << name;
    }
    EXPECT_EQ(plain_create_mode(), 0666U & ~static_cast<unsigned>(mask));
#endif
}

TEST(CopyOver, ReservesTheRoomFirstThenCopiesTheWholeFileAndCutsOffTheRest)
{
    ScratchDirectory dir;
    const fs::path source = dir.path() / "new";
    const fs::path target = dir.path() / "old";
    // Longer than the source, and shorter: the target ends as the source.
    for (const std::size_t old_size : {std::size_t{5000}, std::size_t{3}}) {
        std::ofstream(source, std::ios::binary) << std::string(3000, 'n');
        std::ofstream(target, std::ios::binary) << std::string(old_size, 'o');
        OpenedFile over = open_to_write_over(target.string());
        ASSERT_TRUE(over.file.is_open());
        // Opening keeps every byte until it is written over.
        EXPECT_EQ(fs::file_size(target), old_size);
        EXPECT_EQ(reserve_room(over.file.get(), 3000), 0);
        EXPECT_EQ(fs::file_size(target), std::max<std::size_t>(old_size, 3000));
        EXPECT_EQ(read_file_bytes(target).substr(0, old_size), std::string(old_size, 'o'));
        EXPECT_EQ(copy_file_over(source.string(), over.file.get()), 0);
        ASSERT_EQ(over.file.close(), 0);
        EXPECT_EQ(read_file_bytes(target), std::string(3000, 'n')) << old_size;
    }
}

#ifndef _WIN32
TEST(CopyOver, NoRoomLeavesTheTargetAsItWas)
{
    ScratchDirectory dir;
    const fs::path target = dir.path() / "old";
    const std::string old_bytes(100, 'o');
    std::ofstream(target, std::ios::binary) << old_bytes;
    OpenedFile over = open_to_write_over(target.string());
    ASSERT_TRUE(over.file.is_open());
    // A file size limit stands in for a full disk.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int error = reserve_room(over.file.get(), 5000);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    static_cast<void>(std::signal(SIGXFSZ, previous_handler));
    EXPECT_EQ(error, EFBIG);
    ASSERT_EQ(over.file.close(), 0);
    EXPECT_EQ(read_file_bytes(target), old_bytes);
}
#endif

TEST(TemporaryDirectory, EndsInASeparator)
{
    const std::string directory = temporary_directory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory_part(directory), directory);
    EXPECT_TRUE(fs::is_directory(directory)) << directory;
}

TEST(NameBeside, FitsWhereverTheTargetsNameFits)
{
    ScratchDirectory dir;
    const std::string base = dir.path().string() + "/";
    std::vector<std::string> cases = {"T.xml", std::string(245, 'K') + ".xml",
                                      std::string(251, 'K') + ".xml"};
#ifndef _WIN32
    // Two-byte UTF-8 letters, so that a cut may fall inside one. (Windows
    // takes a name's bytes in its code page, each a character of its own.)
    std::string letters;
    while (letters.size() < 245) {
        letters += "\xC3\xBC";
    }
    cases.push_back(letters + ".xml");
#endif
    for (const std::string& own : cases) {
        const std::string target = base + own;
        dir.write(own, "old");
        const std::string name = name_beside(target, 0);
        const std::string name_part = name.substr(base.size());
        EXPECT_EQ(name.rfind(base, 0), 0U) << name;
        EXPECT_LE(name_part.size(), std::max<std::size_t>(own.size(), 255)) << name_part;
        EXPECT_NE(name_part.find(".partial-"), std::string::npos) << name_part;
        if (own.size() + 20 < 255) {
            EXPECT_EQ(name_part.rfind(own + ".partial-", 0), 0U) << name_part;
        }
        // Never inside a UTF-8 letter.
        const std::size_t cut = name_part.find(".partial-");
        EXPECT_EQ(own.substr(0, cut), name_part.substr(0, cut)) << name_part;
        EXPECT_FALSE(cut < own.size() && (static_cast<unsigned char>(own[cut]) & 0xC0U) == 0x80U)
            << name_part;
        EXPECT_NE(name_beside(target, 1), name) << name_part;
        std::string created;
        OpenedFile opened = create_beside(target, created);
        EXPECT_TRUE(opened.file.is_open()) << own.size() << ": " << opened.error;
        EXPECT_EQ(created, name);
        static_cast<void>(opened.file.close());
        EXPECT_EQ(remove_file(created), 0);
    }
}

namespace {

struct UnnamedCase {
    const char* what;
    // Named before the close, as the document's commit does.
    bool named;
    // The first name beside the target is taken already.
    bool first_name_taken;
    // The target lies deeper than MAX_PATH characters (Windows).
    bool deep;
};

// Which of the first names beside `target` (name_beside) are taken: the
// directory iterator of Windows cannot list a directory deeper than
// MAX_PATH.
std::set<std::string> names_taken_beside(const std::string& target)
{
    constexpr int attempts_looked_at = 3;
    std::set<std::string> taken;
    for (int attempt = 0; attempt < attempts_looked_at; ++attempt) {
        if (fs::exists(name_beside(target, attempt))) {
            taken.insert(name_beside(target, attempt));
        }
    }
    return taken;
}

} // namespace

TEST(CreateUnnamedBeside, LeavesNothingUntilNamedThenTakesTheFirstFreeName)
{
    const UnnamedCase cases[] = {
        {"closed without a name", false, false, false},
        {"closed without a name, the first name taken", false, true, false},
        {"named", true, false, false},
        {"named, the first name taken", true, true, false},
        {"named, deeper than MAX_PATH", true, false, true},
        {"closed without a name, deeper than MAX_PATH", false, false, true},
    };
    for (const UnnamedCase& c : cases) {
        ScratchDirectory dir;
        fs::path folder = dir.path();
        if (c.deep) {
            folder = folder / std::string(120, 'd') / std::string(120, 'e');
            fs::create_directories(folder);
        }
        const std::string target = (folder / "T.xml").string();
        std::ofstream(target, std::ios::binary) << "old";
        if (c.first_name_taken) {
            std::ofstream(name_beside(target, 0), std::ios::binary) << "someone else's";
        }
        const std::set<std::string> before = names_taken_beside(target);
        OpenedFile opened = create_unnamed_beside(target, private_mode);
        if (opened.error == ENOTSUP) {
            GTEST_SKIP() << "no files without a name here";
        }
        ASSERT_TRUE(opened.file.is_open()) << c.what << ": " << opened.error;
        ASSERT_NE(std::fputs("new", opened.file.get()), EOF) << c.what;
        std::string name;
        if (c.named) {
            EXPECT_EQ(name_unnamed(opened.file.get(), target, name), 0) << c.what;
            EXPECT_EQ(name, name_beside(target, c.first_name_taken ? 1 : 0)) << c.what;
        }
        EXPECT_EQ(opened.file.close(), 0) << c.what;
        std::set<std::string> expected = before;
        if (c.named) {
            expected.insert(name);
        }
        EXPECT_EQ(names_taken_beside(target), expected) << c.what;
        if (c.named) {
            // What the commit does next: the rename over the target.
            EXPECT_EQ(replace_file(name, target), 0) << c.what;
        }
        EXPECT_EQ(read_file_bytes(target), c.named ? "new" : "old") << c.what;
        if (c.first_name_taken) {
            EXPECT_EQ(read_file_bytes(name_beside(target, 0)), "someone else's") << c.what;
        }
    }
}

TEST(ReplaceFile, ReplacesOrLeavesTheTargetAsItWas)
{
    ScratchDirectory dir;
    dir.write("new", "new");
    dir.write("old", "old");
    EXPECT_EQ(replace_file((dir.path() / "new").string(), (dir.path() / "old").string()), 0);
    EXPECT_EQ(read_file_bytes(dir.path() / "old"), "new");
    EXPECT_FALSE(fs::exists(dir.path() / "new"));

    // A directory with an entry cannot be replaced by a file.
    dir.write("another", "another");
    fs::create_directory(dir.path() / "busy");
    dir.write("busy/inside", "inside");
    EXPECT_NE(replace_file((dir.path() / "another").string(), (dir.path() / "busy").string()), 0);
    EXPECT_EQ(read_file_bytes(dir.path() / "busy" / "inside"), "inside");
    EXPECT_EQ(read_file_bytes(dir.path() / "another"), "another");
}

#ifdef _WIN32
#include <windows.h>

TEST(HeldOpen, ATargetHeldOpenByAnotherProgramStaysAsItWas)
{
    ScratchDirectory dir;
    dir.write("new", "new");
    dir.write("old", "old");
    // Opened as an editor or a viewer holds a document: shared for reading
    // only, so that nobody may delete or rename it meanwhile.
    const HANDLE held = CreateFileA((dir.path() / "old").string().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(replace_file((dir.path() / "new").string(), (dir.path() / "old").string()), EBUSY);
    CloseHandle(held);
    EXPECT_EQ(read_file_bytes(dir.path() / "old"), "old");
    EXPECT_EQ(read_file_bytes(dir.path() / "new"), "new");
}

TEST(HeldOpen, ATargetThatMayNotBeReplacedIsDeniedRatherThanInUse)
{
    ScratchDirectory dir;
    dir.write("new", "new");
    fs::create_directory(dir.path() / "folder");
    dir.write("folder/inside", "inside");
    EXPECT_EQ(replace_file((dir.path() / "new").string(), (dir.path() / "folder").string()),
              EACCES);
    EXPECT_EQ(read_file_bytes(dir.path() / "folder" / "inside"), "inside");
    EXPECT_EQ(read_file_bytes(dir.path() / "new"), "new");
}

TEST(LongNames, AreTakenAsTheRunTimeLibraryTakesThem)
{
    ScratchDirectory dir;
    // Past the 260 characters of MAX_PATH, in a directory of its own.
    const fs::path deep_part = fs::path(std::string(120, 'd')) / std::string(120, 'e');
    const fs::path deep = dir.path() / deep_part;
    fs::create_directories(deep);
    const std::string old_name = (deep / (std::string(100, 'K') + ".xml")).string();
    const std::string new_name = old_name + ".partial";
    ASSERT_GT(old_name.size(), 260U);
    for (const std::string& name : {old_name, new_name}) {
        std::FILE* stream = std::fopen(name.c_str(), "wb");
        ASSERT_NE(stream, nullptr) << name;
        std::fputs(name == old_name ? "old" : "new", stream);
        std::fclose(stream);
    }
    EXPECT_EQ(replace_file(new_name, old_name), 0);
    EXPECT_EQ(read_file_bytes(old_name), "new");
    EXPECT_FALSE(fs::exists(new_name));
    dir.write((deep_part / (std::string(100, 'K') + ".xml.partial")).string(), "again");
    EXPECT_EQ(remove_file(new_name), 0);
    EXPECT_FALSE(fs::exists(new_name));
}
#endif
