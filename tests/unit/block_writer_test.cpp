#include "document/block_writer.h"

#include "scratch_directory.h"
#include "temporary_file.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

// Blocks of one page, so that a few kilobytes pass through many hand-overs.
constexpr std::size_t small_block = write_page_size;

struct WriterCase {
    const char* what;
    WriteMode mode;
    std::size_t block_count;
};

// Every way of writing, with as many blocks as the rotation allows and more.
const WriterCase writer_cases[] = {
    {"in the caller", WriteMode::in_caller, default_write_block_count},
    {"behind, two blocks", WriteMode::behind, 2},
    {"behind, default count", WriteMode::behind, default_write_block_count},
    {"behind, five blocks", WriteMode::behind, 5},
};

// A temporary file without buffering of its own, as the program opens its
// document, so that each block reaches the system as one write.
std::FILE* temporary_file()
{
    std::FILE* file = open_temporary_file();
    EXPECT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// The bytes of block number `number` when it holds `count` of them.
std::string block_text(std::size_t number, std::size_t count)
{
    std::string text(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = static_cast<char>('a' + (number * 7 + i) % 26);
    }
    return text;
}

// Fills the block with the text of block `number` and hands it over;
// returns what the hand-over returns.
int hand_over_text(BlockWriter& writer, std::size_t number, std::size_t count)
{
    const std::string text = block_text(number, count);
    std::copy(text.begin(), text.end(), writer.block());
    return writer.hand_over(count);
}

#ifndef _WIN32
// Lowers this process's file size limit while it lives, with SIGXFSZ
// ignored, so that writes past it fail as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        saved_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        set(bytes);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_signal_);
    }
    void set(rlim_t bytes) const
    {
        const rlimit lowered{bytes, saved_.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    void lift() const { EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved_), 0); }

  private:
    rlimit saved_{};
    void (*saved_signal_)(int) = SIG_DFL;
};

#endif

} // namespace

TEST(BlockWriter, WritesEveryBlockInTheOrderHandedOver)
{
    // Full blocks, partial ones, empty ones and one byte.
    const std::size_t counts[] = {small_block, 1, 0,           small_block, 100, small_block - 1,
                                  0,           0, small_block, 4000,        1,   small_block,
                                  small_block, 7};
    for (const WriterCase& c : writer_cases) {
        std::string expected;
        BlockWriter writer(BinaryFile(temporary_file()), c.mode, small_block, c.block_count);
        EXPECT_EQ(writer.writes_behind(), c.mode == WriteMode::behind) << c.what;
        EXPECT_EQ(writer.block_size(), small_block);
        // Many rounds of the rotation.
        for (std::size_t round = 0; round < 20; ++round) {
            for (std::size_t i = 0; i < std::size(counts); ++i) {
                const std::size_t number = round * std::size(counts) + i;
                EXPECT_EQ(hand_over_text(writer, number, counts[i]), 0) << c.what;
                expected += block_text(number, counts[i]);
            }
        }
        const WrittenFile written = writer.finish();
        EXPECT_EQ(written.error, 0) << c.what;
        EXPECT_FALSE(writer.writes_behind()) << c.what;
        EXPECT_EQ(read_stream_bytes(written.file.get()), expected) << c.what;
    }
}

TEST(BlockWriter, BlockToFillIsPageAlignedAndNotTheOneBeingWritten)
{
    for (const WriterCase& c : writer_cases) {
        BlockWriter writer(BinaryFile(temporary_file()), c.mode, 3 * small_block - 5,
                           c.block_count);
        EXPECT_EQ(writer.block_size(), 3 * small_block) << c.what;
        std::vector<const char*> seen;
        for (std::size_t number = 0; number < 2 * c.block_count + 1; ++number) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(writer.block()) % write_page_size, 0U);
            const char* const before = writer.block();
            EXPECT_EQ(hand_over_text(writer, number, writer.block_size()), 0);
            // The block just handed over stays readable: it is not the next.
            if (c.mode == WriteMode::behind) {
                EXPECT_NE(writer.block(), before) << c.what;
            }
            if (std::find(seen.begin(), seen.end(), writer.block()) == seen.end()) {
                seen.push_back(writer.block());
            }
        }
        // The caller reuses one block; the rotation uses all of them.
        EXPECT_EQ(seen.size(), c.mode == WriteMode::behind ? c.block_count : 1) << c.what;
        EXPECT_EQ(writer.finish().error, 0);
    }
}

TEST(BlockWriter, AWriterThreadAlwaysHasTheBlocksItWaitsFor)
{
    // Fewer blocks than the thread waits for would leave it asleep while
    // the caller waits for a free block.
    for (const std::size_t asked : {std::size_t{0}, std::size_t{1}}) {
        BlockWriter writer(BinaryFile(temporary_file()), WriteMode::behind, small_block, asked);
        std::string expected;
        for (std::size_t number = 0; number < 9; ++number) {
            EXPECT_EQ(hand_over_text(writer, number, small_block), 0) << asked;
            expected += block_text(number, small_block);
        }
        const WrittenFile written = writer.finish();
        EXPECT_EQ(written.error, 0);
        EXPECT_EQ(read_stream_bytes(written.file.get()), expected) << asked;
    }
}

TEST(BlockWriter, FinishWritesBlocksBelowTheWakeCountAndEndsTheWriting)
{
    for (const WriterCase& c : writer_cases) {
        for (std::size_t blocks = 0; blocks < 5; ++blocks) {
            BlockWriter writer(BinaryFile(temporary_file()), c.mode, small_block, c.block_count);
            std::string expected;
            for (std::size_t number = 0; number < blocks; ++number) {
                EXPECT_EQ(hand_over_text(writer, number, 1000 + number), 0);
                expected += block_text(number, 1000 + number);
            }
            const WrittenFile written = writer.finish();
            EXPECT_EQ(written.error, 0);
            ASSERT_TRUE(written.file.is_open());
            EXPECT_EQ(read_stream_bytes(written.file.get()), expected) << c.what << ", " << blocks;
            // The file has been handed back: nothing more is written.
            EXPECT_NE(hand_over_text(writer, blocks, 10), 0) << c.what;
            EXPECT_EQ(read_stream_bytes(written.file.get()), expected) << c.what;
        }
    }
}

// Failed writes come from a file size limit, which Windows does not have;
// the end-to-end tests fail the Windows build's writes under Wine instead.
#ifndef _WIN32

TEST(BlockWriter, FirstFailedWriteIsKeptAndNothingIsWrittenAfterIt)
{
    constexpr std::size_t blocks = 12;
    struct FailureCase {
        const char* where;
        // The limit falls inside this block.
        std::size_t failing_block;
    };
    const FailureCase failures[] = {{"first block", 0}, {"middle block", 5}, {"last block", 11}};
    for (const WriterCase& c : writer_cases) {
        for (const FailureCase& f : failures) {
            SCOPED_TRACE(std::string(c.what) + ", " + f.where);
            const std::size_t limit = f.failing_block * small_block + 100;
            std::string expected;
            WrittenFile written;
            {
                const FileSizeLimit cap(limit);
                BlockWriter writer(BinaryFile(temporary_file()), c.mode, small_block,
                                   c.block_count);
                std::size_t failed_at = blocks;
                for (std::size_t number = 0; number < blocks; ++number) {
                    if (hand_over_text(writer, number, small_block) != 0 && failed_at == blocks) {
                        failed_at = number;
                    }
                    expected += block_text(number, small_block);
                }
                // The failure shows at a hand-over once the writer has
                // reached the failing block, at the latest when the caller
                // needs that block again.
                const std::size_t in_rotation = c.mode == WriteMode::behind ? c.block_count : 1;
                EXPECT_GE(failed_at, f.failing_block);
                if (f.failing_block + in_rotation - 1 < blocks) {
                    EXPECT_LE(failed_at, f.failing_block + in_rotation - 1);
                }
                // A round of empty blocks makes the writer reach every block
                // handed over before them.
                for (std::size_t round = 0; round <= in_rotation; ++round) {
                    static_cast<void>(writer.hand_over(0));
                }
                EXPECT_EQ(writer.hand_over(0), EFBIG);
                // Blocks handed over after the failure are dropped, even
                // where they could now be written.
                cap.lift();
                EXPECT_EQ(hand_over_text(writer, blocks, small_block), EFBIG);
                EXPECT_EQ(hand_over_text(writer, blocks + 1, 10), EFBIG);
                written = writer.finish();
                EXPECT_NE(hand_over_text(writer, blocks + 2, 10), 0);
            }
            EXPECT_EQ(written.error, EFBIG);
            const std::string bytes = read_stream_bytes(written.file.get());
            EXPECT_EQ(bytes.size(), limit);
            EXPECT_TRUE(bytes == expected.substr(0, limit));
        }
    }
}

TEST(BlockWriter, WriteToAStreamThatCannotBeWrittenFails)
{
    for (const WriterCase& c : writer_cases) {
        std::FILE* file = temporary_file();
        std::FILE* reading = std::freopen(nullptr, "rb", file);
        ASSERT_NE(reading, nullptr);
        BlockWriter writer(BinaryFile(reading), c.mode, small_block, c.block_count);
        static_cast<void>(hand_over_text(writer, 0, 10));
        const WrittenFile written = writer.finish();
        EXPECT_NE(written.error, 0) << c.what;
        EXPECT_EQ(read_stream_bytes(written.file.get()), "") << c.what;
    }
}

#endif

TEST(BlockWriter, EndsItsThreadBeforeClosingTheFileWhenDestroyedWithBlocksWaiting)
{
    const ScratchDirectory dir;
    const std::filesystem::path name = dir.path() / "T.xml";
    std::string expected;
    {
        OpenedFile opened = open_binary(name.string().c_str(), "w");
        ASSERT_TRUE(opened.file.is_open());
        BlockWriter writer(std::move(opened.file), WriteMode::behind, small_block, 3);
        for (std::size_t number = 0; number < 7; ++number) {
            EXPECT_EQ(hand_over_text(writer, number, small_block / 2), 0);
            expected += block_text(number, small_block / 2);
        }
    }
    OpenedFile reread = open_binary(name.string().c_str(), "r");
    ASSERT_TRUE(reread.file.is_open());
    EXPECT_EQ(read_stream_bytes(reread.file.get()), expected);
    static_cast<void>(reread.file.close());
}
