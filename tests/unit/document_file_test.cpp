// The document's file: where the rename over an older document and the
// removal of the new one both fail, the one end says what it left.
#include "document/document_file.h"
#include "run/run_messages.h"
#include "table/table_reader.h"

#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace fs = std::filesystem;

#ifndef _WIN32

TEST(DocumentFile, ANamedTemporaryFileIsPrivateUntilItIsWhole)
{
    const mode_t umask_now = ::umask(0);
    ::umask(umask_now);
    // The new document's mode, given only once it is whole: a plain new
    // file's, or the older document's.
    const std::pair<const char*, std::optional<mode_t>> cases[] = {
        {"no older document", std::nullopt},
        {"an older document of mode 0644", 0644},
        {"an older document of mode 0660", 0660},
    };
    for (const auto& [what, old_mode] : cases) {
        const ScratchDirectory scratch;
        const fs::path& dir = scratch.path();
        const fs::path target = dir / "T.xml";
        if (old_mode) {
            scratch.write("T.xml", "old");
            ASSERT_EQ(::chmod(target.c_str(), *old_mode), 0);
        }
        {
            DocumentFile document(target.string(), TemporaryKind::named, OutputRole::document);
            BinaryFile file;
            ASSERT_FALSE(document.open(file).has_value()) << what;
            ASSERT_EQ(std::fputs("new", file.get()), 1);
            struct stat status {};
            ASSERT_EQ(::stat(document.temporary_name().c_str(), &status), 0) << what;
            EXPECT_EQ(status.st_mode & 07777U, 0600U) << what;
            EXPECT_FALSE(document.commit({std::move(file), 0}).has_value()) << what;
        }
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0) << what;
        EXPECT_EQ(status.st_mode & 07777U, old_mode.value_or(0666U & ~umask_now)) << what;
        EXPECT_EQ(scratch.read("T.xml"), "new") << what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << what;
    }
}

#endif

#ifdef __linux__

namespace {

// Sets or clears the immutable flag of `path` (root only); false when the
// file system has no such flag.
bool set_immutable(const fs::path& path, bool immutable)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(descriptor);
    return done;
}

} // namespace

TEST(DocumentFile, AFailedReplaceNamesTheNewFileItCouldNotRemove)
{
    const ScratchDirectory scratch;
    const fs::path& dir = scratch.path();
    const fs::path target = dir / "T.xml";
    scratch.write("T.xml", "old");
    if (::geteuid() != 0 || !set_immutable(target, false)) {
        GTEST_SKIP() << "needs root and a file system with an immutable flag";
    }
    std::optional<Failure> result;
    {
        DocumentFile document(target.string(), TemporaryKind::named, OutputRole::document);
        BinaryFile file;
        ASSERT_FALSE(document.open(file).has_value());
        ASSERT_EQ(std::fputs("new", file.get()), 1);
        // Neither renamed over nor written in place, and the directory keeps
        // the new file.
        ASSERT_TRUE(set_immutable(target, true));
        ASSERT_TRUE(set_immutable(dir, true));
        result = document.commit({std::move(file), 0});
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(!result->left_behind.empty() && fs::exists(result->left_behind))
            << result->left_behind;
        ASSERT_TRUE(set_immutable(dir, false));
    }
    static_cast<void>(set_immutable(target, false));
    EXPECT_EQ(result->step, FailureStep::output_replace);
    EXPECT_EQ(result->error, EPERM);
    EXPECT_EQ(result->other_error, EPERM);
    EXPECT_EQ(result->fate, DocumentFate::previous_kept);
    const std::string left_behind = result->left_behind;
    EXPECT_EQ(
        failure_message(*result, TableLayout()),
        "cannot replace output \"" + target.string() +
            "\": Operation not permitted, nor can it be written in "
            "place: Operation not permitted; the previous document was kept; the new one, \"" +
            left_behind + "\", could not be removed");
    // Gone once the directory allows it, when the document's file goes.
    EXPECT_FALSE(fs::exists(left_behind));
    EXPECT_EQ(scratch.read("T.xml"), "old");
}

#endif
