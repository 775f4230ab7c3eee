// A disk that fills up while the document is written: a small file system
// of the test's own, mounted over its scratch directory, with room for the
// table and a part of the document. Every build names the system's cause,
// "No space left on device", and keeps or leaves what the run's end says.
// Mounting needs a privileged run: CI's run as root holds the cases, a root
// run that may not mount (a container without CAP_SYS_ADMIN) skips them,
// and the ordinary-user pass, which counts a skip as a failure, passes the
// test by.
#include "dbf_builder.h"
#include "korvane_process.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The file system's pages, in which it counts its room.
constexpr std::size_t page_bytes = 4096;
// Room beyond the table: less than the document needs, so that its write
// is cut short inside the first block rather than refused at once.
constexpr std::size_t room_for_document = 8 * page_bytes;

const std::string last_night = "<?xml version=\"1.0\"?>\r\n<>\r\n</>\r\n<!-- last night -->\r\n";

// A table whose document is several times `room_for_document`.
TablePlan large_table()
{
    TablePlan plan = kunden_table();
    for (int i = 0; i < 2000; ++i) {
        plan.records.push_back(make_record(plan, ' ', {"Name " + std::to_string(i), "1.00"}));
    }
    return plan;
}

// A tmpfs of `bytes` mounted over `directory` while it lives.
class SmallDisk {
  public:
    SmallDisk(const fs::path& directory, std::size_t bytes) : directory_(directory)
    {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ =
            ::mount("korvane-full-disk", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk()
    {
        if (mounted_) {
            static_cast<void>(::umount2(directory_.c_str(), MNT_DETACH));
        }
    }
    [[nodiscard]] bool mounted() const { return mounted_; }

  private:
    fs::path directory_;
    bool mounted_ = false;
};

// The names of the entries of `directory` itself.
std::set<std::string> entries_in(const fs::path& directory)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

} // namespace

TEST(FullDisk, TheWriteFailsWithTheSystemsCauseAndNothingIsLeftHalfWritten)
{
    struct DiskCase {
        const char* what;
        std::optional<std::string> previous;
        const char* message;
    };
    const DiskCase cases[] = {
        {"no older document", std::nullopt,
         "korvane: cannot write output \".xml\": No space left on device; no document was "
         "written\r\n"},
        {"an older document", last_night,
         "korvane: cannot write output \".xml\": No space left on device; the previous document "
         "was kept, and the new one needs room beside it\r\n"},
    };
    if (::geteuid() != 0) {
        return;
    }
    const std::string table = build_table(large_table());
    const std::size_t table_pages = (table.size() + page_bytes - 1) / page_bytes;
    for (const DiskCase& c : cases) {
        ScratchDirectory dir;
        const SmallDisk disk(dir.path(), table_pages * page_bytes + room_for_document);
        if (!disk.mounted()) {
            GTEST_SKIP() << "mounting a file system needs a privileged run";
        }
        dir.write(".dbf", table);
        if (c.previous) {
            dir.write(".xml", *c.previous);
        }
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, 1) << c.what;
        EXPECT_EQ(result.standard_output, "DBF Typ 3 0x03\r\n") << c.what;
        EXPECT_EQ(result.standard_error, c.message) << c.what;
        EXPECT_EQ(dir.read(".xml"), c.previous) << c.what;
        EXPECT_EQ(dir.read(".dbf"), table) << c.what;
        // The cut temporary file is gone with the failure.
        std::set<std::string> expected = {".dbf"};
        if (c.previous) {
            expected.insert(".xml");
        }
        EXPECT_EQ(entries_in(dir.path()), expected) << c.what;
    }
}
