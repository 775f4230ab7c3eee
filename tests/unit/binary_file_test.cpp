#include "platform/binary_file.h"

#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

TEST(OpenBinary, AMissingFileFailsWithItsCause)
{
    ScratchDirectory dir;
    const OpenedFile opened = open_binary((dir.path() / "none.dbf").string().c_str(), "r");
    EXPECT_FALSE(opened.file.is_open());
    EXPECT_EQ(opened.error, ENOENT);
}

#ifdef _WIN32
// Another program's open without sharing reaches the caller as in use, not
// as a permission it lacks; once it closes, the file opens.
TEST(OpenBinary, AFileHeldOpenWithoutSharingIsInUse)
{
    ScratchDirectory dir;
    const std::filesystem::path path = dir.path() / "T.dbf";
    dir.write("T.dbf", "table");
    const HANDLE holder = CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const OpenedFile held = open_binary(path.string().c_str(), "r");
    EXPECT_FALSE(held.file.is_open());
    EXPECT_EQ(held.error, EBUSY);
    CloseHandle(holder);
    const OpenedFile free = open_binary(path.string().c_str(), "r");
    EXPECT_TRUE(free.file.is_open());
}
#endif
