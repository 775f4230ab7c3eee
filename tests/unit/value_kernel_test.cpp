// The list of chunk paths and the choice among them. What each path writes
// is held to the plain rule by the harness (harness_test.cpp).
#include "document/value_kernel.h"

#include "ways_of_writing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

TEST(ChunkPaths, ThePortablePathAndTheFastestRun)
{
    EXPECT_TRUE(chunk_path_runs(ChunkPath::portable));
    EXPECT_TRUE(chunk_path_runs(fastest_chunk_path()));
    const std::span<const ChunkPath> paths = all_chunk_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), ChunkPath::portable), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), fastest_chunk_path()), paths.end());
#if defined(__x86_64__) || (defined(_WIN32) && defined(__i386__))
    // Every x86-64 processor has SSE2, and the Windows build is made for
    // processors that have it: both take its path.
    EXPECT_TRUE(chunk_path_runs(ChunkPath::sse2));
    EXPECT_EQ(fastest_chunk_path(), ChunkPath::sse2);
#endif
#if defined(_WIN32) && defined(__i386__)
    // Compiled for SSE2, with its floating point.
#if !defined(__SSE2__) || !defined(__SSE2_MATH__)
    ADD_FAILURE() << "the Windows build is not compiled for SSE2";
#endif
#endif
    for (const ChunkPath path : paths) {
        RecordProperty(chunk_path_name(path), chunk_path_runs(path) ? "runs" : "does not run");
    }
}

TEST(ColumnBound, HoldsWhatEveryPathWritesForTheValuesThatGrowMost)
{
    // A piece of tags, followed by the bytes the kernel may read past it.
    const std::string piece = "</NAME>\r\n<NAME>";
    const std::string glue = piece + std::string(chunk_overrun, '\0');
    constexpr char untouched = '\x5A';
    for (std::size_t length = 1; length <= 255; ++length) {
        // Line feeds between two letters, each written as two bytes; an
        // ampersand spelled out; the longest fixed text.
        const std::vector<std::string> values = {
            length == 1 ? "\n" : "x" + std::string(length - 2, '\n') + "x",
            length == 1 ? "&" : "&" + std::string(length - 2, '\n') + "x",
            std::string(length, '&'),
            "\x09" + std::string(length - 1, 'y'),
        };
        for (const std::string& value : values) {
            std::vector<char> record(1 + value.size() + 1 + chunk_overrun, '\0');
            std::copy(value.begin(), value.end(), record.begin() + 1);
            FieldColumn column = make_column(1, length);
            column.glue = glue.data();
            column.glue_length = piece.size();
            const std::size_t bound = column_bound(column);
            for (const ChunkPath path : runnable_chunk_paths()) {
                SCOPED_TRACE(chunk_path_name(path));
                // Room for twice the bound, so that a path that writes past
                // the bound is seen doing so.
                std::vector<char> out(2 * bound, untouched);
                const char* const end =
                    write_columns(path, out.data(), record.data(), &column, &column + 1);
                EXPECT_LE(static_cast<std::size_t>(end - out.data()) + chunk_overrun, bound)
                    << length;
                EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(bound), out.end(),
                                        [](char byte) { return byte == untouched; }))
                    << length;
            }
        }
    }
}
