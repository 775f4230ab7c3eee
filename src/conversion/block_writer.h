// Writer of whole blocks to an open file, behind the thread that fills them:
// a few page-aligned blocks in rotation, of which the caller fills one while
// a writer thread writes the ones handed over before, in the order they were
// handed over. The caller waits only when every block is still being written.
// Where no thread can be started, and in builds that choose it, the blocks
// are written in the caller's thread as they are handed over.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

// Where the blocks are written.
enum class WriteMode {
    // By a writer thread of their own, while the caller fills the next block.
    behind,
    // By the caller, as each block is handed over.
    in_caller,
};

// The mode this build writes its documents in.
WriteMode build_write_mode();

// Blocks are this size unless a test chooses smaller ones: writes of 512 KiB
// cost the system no more than larger ones, while blocks of 128 KiB or less,
// handed over and woken for more often, were slower.
inline constexpr std::size_t default_write_block_size = std::size_t{1} << 19U;
// Blocks in rotation when a writer thread runs: one being filled, the others
// being written or waiting to be, 2 MiB in all.
inline constexpr std::size_t default_write_block_count = 4;
// A writer thread with nothing to write sleeps until this many blocks wait,
// so that it is woken at most once for every two blocks.
inline constexpr std::uint64_t writer_wake_blocks = 2;
// Blocks begin at page boundaries in memory; block sizes are whole pages.
inline constexpr std::size_t write_page_size = 4096;

class BlockWriter {
  public:
    // Makes the blocks for writing to `file` and, in the mode `behind`,
    // starts the writer thread; when the thread cannot start, the blocks are
    // written in the caller. `block_size` is rounded up to whole pages.
    BlockWriter(std::FILE* file, WriteMode mode, std::size_t block_size = default_write_block_size,
                std::size_t block_count = default_write_block_count);
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    BlockWriter(BlockWriter&&) = delete;
    BlockWriter& operator=(BlockWriter&&) = delete;
    // Finishes the writing as `finish` does.
    ~BlockWriter();

    // The block to fill: `block_size` bytes that no write is reading.
    [[nodiscard]] char* block() const { return block_; }
    [[nodiscard]] std::size_t block_size() const { return block_size_; }
    // Whether a writer thread writes the blocks.
    [[nodiscard]] bool writes_behind() const { return thread_.joinable(); }

    // Hands the first `count` bytes of the block over to be written and makes
    // `block` the next free block, waiting while every block is being
    // written. The bytes of the block handed over stay readable until the
    // next hand-over. False once any write has failed; from then on, nothing
    // more is written.
    bool hand_over(std::size_t count);

    // Waits until every block handed over has been written; false once any
    // write has failed.
    bool drain();

    // Writes what was handed over, stops the writer thread and waits for it
    // to end; returns the error number of the first failed write, or 0 when
    // every write succeeded. Later hand-overs are written in the caller.
    int finish();

    // The error number of the first failed write, 0 while none has failed.
    [[nodiscard]] int error_number();

  private:
    // The writer thread: writes each block handed over, in order, until
    // `finish` asks it to stop and nothing is left.
    void write_blocks();
    // The place in the rotation of the block with this number.
    [[nodiscard]] std::size_t place_of(std::uint64_t number) const;
    // Writes `count` bytes from `bytes`; the error number when that fails.
    int write_out(const char* bytes, std::size_t count);

    std::FILE* file_;
    std::size_t block_size_;
    std::size_t block_count_;
    std::unique_ptr<char[]> storage_;
    char* first_block_ = nullptr;
    char* block_ = nullptr;

    std::mutex lock_;
    // Signalled when enough blocks wait, or when the caller drains or stops.
    std::condition_variable blocks_handed_;
    // Signalled when a block has been written.
    std::condition_variable blocks_written_;
    // Counts of blocks handed over and written since the start; block number
    // n lies at place n modulo `block_count_`.
    std::uint64_t handed_ = 0;
    std::uint64_t written_ = 0;
    // The byte count of each block handed over and not yet written.
    std::unique_ptr<std::size_t[]> lengths_;
    // Set while the caller waits for every block to be written, or for the
    // writer to end: the writer then writes whatever waits.
    bool draining_ = false;
    bool stopping_ = false;
    // The error number of the first failed write; later blocks are dropped.
    int error_ = 0;

    std::thread thread_;
};
