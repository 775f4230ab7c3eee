// The list of chunk paths and the choice among them. What each path writes
// is held to the plain rule by the harness (harness_test.cpp).
#include "conversion/value_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(ChunkPaths, ThePortablePathAndTheFastestRun)
{
    EXPECT_TRUE(chunk_path_runs(ChunkPath::portable));
    EXPECT_TRUE(chunk_path_runs(fastest_chunk_path()));
    const std::span<const ChunkPath> paths = all_chunk_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), ChunkPath::portable), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), fastest_chunk_path()), paths.end());
#if defined(__x86_64__)
    // Every x86-64 processor has SSE2.
    EXPECT_TRUE(chunk_path_runs(ChunkPath::sse2));
    EXPECT_NE(fastest_chunk_path(), ChunkPath::portable);
#endif
    for (const ChunkPath path : paths) {
        RecordProperty(path == ChunkPath::sse2 ? "SSE2 chunks" : "portable chunks",
                       chunk_path_runs(path) ? "runs" : "does not run");
    }
}
