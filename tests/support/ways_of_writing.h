// The ways a document can be written, the one list of them that the tests
// take: each chunk path of the kernel's list (all_chunk_paths) that this
// processor runs, each write mode, and blocks of one page and of the run's
// size.
#pragma once

#include "document/block_writer.h"
#include "document/output_stream.h"
#include "document/value_kernel.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

// One way of writing a document.
struct WayOfWriting {
    ChunkPath path = ChunkPath::portable;
    WriteMode mode = WriteMode::behind;
    std::size_t block_size = 0;
};

// Every write mode of the block writer.
inline std::span<const WriteMode> all_write_modes()
{
    static constexpr std::array<WriteMode, 2> modes = {WriteMode::behind, WriteMode::in_caller};
    return modes;
}

// The paths of the kernel's list that this processor runs, in its order.
inline std::vector<ChunkPath> runnable_chunk_paths()
{
    std::vector<ChunkPath> paths;
    for (const ChunkPath path : all_chunk_paths()) {
        if (chunk_path_runs(path)) {
            paths.push_back(path);
        }
    }
    return paths;
}

// Every way of writing on this processor: each runnable path in each mode
// through each of the two block sizes.
inline std::vector<WayOfWriting> every_way_of_writing()
{
    std::vector<WayOfWriting> ways;
    for (const ChunkPath path : runnable_chunk_paths()) {
        for (const WriteMode mode : all_write_modes()) {
            for (const std::size_t block_size : {write_page_size, output_block_size}) {
                ways.push_back({path, mode, block_size});
            }
        }
    }
    return ways;
}

// The way the run writes its document: the fastest path, the build's mode
// and the run's block size.
inline WayOfWriting the_runs_way()
{
    return {fastest_chunk_path(), build_write_mode(), output_block_size};
}

// The name of `path` in failure messages ("SSE2 chunks").
inline std::string chunk_path_name(ChunkPath path)
{
    switch (path) {
    case ChunkPath::portable:
        return "portable chunks";
    case ChunkPath::sse2:
        return "SSE2 chunks";
    }
    return "unknown chunks";
}

// The name of `mode` in failure messages ("writer thread").
inline std::string write_mode_name(WriteMode mode)
{
    switch (mode) {
    case WriteMode::behind:
        return "writer thread";
    case WriteMode::in_caller:
        return "caller";
    }
    return "unknown mode";
}

// The name of `way` in failure messages: its path, mode and block size.
inline std::string way_name(const WayOfWriting& way)
{
    return chunk_path_name(way.path) + ", " + write_mode_name(way.mode) + ", blocks of " +
           std::to_string(way.block_size) + " bytes";
}
