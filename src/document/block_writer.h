// Writer of whole blocks to an open file, behind the thread that fills them:
// a few page-aligned blocks in rotation, of which the caller fills one while
// a writer thread writes the ones handed over before, in the order they were
// handed over. The caller waits only when every block is still being written.
// Where no thread can be started, and in builds that choose it, the blocks
// are written in the caller's thread as they are handed over.
//
// The writer owns the file: it hands it back only from `finish`, once the
// thread has ended, so that nothing closes or replaces the file while a
// write may still be running.
#pragma once

#include "platform/binary_file.h"
#include "platform/writer_thread.h"

#include <cstddef>
#include <cstdint>
#include <memory>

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

// The file handed back once every block is written, and how the writing went.
struct WrittenFile {
    BinaryFile file;
    // The error number of the first failed write, or 0 when all succeeded.
    int error = 0;
};

class BlockWriter {
  public:
    // Takes `file` and makes the blocks for writing to it; in the mode
    // `behind` starts the writer thread, with at least writer_wake_blocks
    // blocks whatever `block_count` asks (fewer would leave it asleep); when
    // the thread cannot start, the blocks are written in the caller.
    // `block_size` is rounded up to whole pages.
    BlockWriter(BinaryFile file, WriteMode mode, std::size_t block_size, std::size_t block_count);
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    BlockWriter(BlockWriter&&) = delete;
    BlockWriter& operator=(BlockWriter&&) = delete;
    // Ends the writer thread, if `finish` has not, before the file closes.
    ~BlockWriter();

    // The block to fill: `block_size` bytes that no write is reading.
    [[nodiscard]] char* block() const { return block_; }
    [[nodiscard]] std::size_t block_size() const { return block_size_; }
    // Whether a writer thread writes the blocks.
    [[nodiscard]] bool writes_behind() const { return thread_.started(); }

    // The number of blocks in rotation.
    [[nodiscard]] std::size_t block_count() const { return block_count_; }
    // How far ahead of the block to fill `block_ahead` may reach: the
    // blocks in rotation but those that wake the writer, so that a wait for
    // one of them always has a writer awake to end it; 0 without a thread.
    [[nodiscard]] std::size_t most_ahead() const;
    // The block that `ahead` hand-overs from now will make the block to
    // fill, once no write reads it, waiting until then: another thread may
    // fill it meanwhile, to be handed over in its turn. `ahead` is at most
    // most_ahead(); block_ahead(0) is `block`.
    [[nodiscard]] char* block_ahead(std::size_t ahead);

    // Hands the first `count` bytes of the block over to be written and makes
    // `block` the next free block, waiting while every block is being
    // written. The bytes of the block handed over stay readable until the
    // next hand-over. Returns the error number of the first failed write, 0
    // while none has failed; from then on, nothing more is written. Not to
    // be called after `finish`.
    [[nodiscard]] int hand_over(std::size_t count);

    // Hands over `count` bytes at `bytes` in the place of the block, as
    // hand_over does with the block's own bytes: they are written in the
    // block's turn and must stay as they are until it has been written,
    // which is so once the block has come round again as block_ahead's.
    [[nodiscard]] int hand_over_bytes(const char* bytes, std::size_t count);

    // How many blocks have been handed over since the start.
    [[nodiscard]] std::uint64_t handed_count();
    // Waits until the first `count` blocks handed over have been written.
    void wait_written(std::uint64_t count);

    // Writes what was handed over, ends the writer thread and hands back the
    // file with the error number of the first failed write. Called once.
    [[nodiscard]] WrittenFile finish();

  private:
    // The writer thread's start: runs `write_blocks` of the BlockWriter at
    // `writer`.
    static void run_writer(void* writer);
    // The writer thread: writes each block handed over, in order, until
    // `finish` asks it to stop and nothing is left.
    void write_blocks();
    // Stops the writer thread and waits for it to end.
    void stop_thread();
    // The place in the rotation of the block with this number.
    [[nodiscard]] std::size_t place_of(std::uint64_t number) const;
    // Writes `count` bytes from `bytes`; the error number when that fails.
    int write_out(const char* bytes, std::size_t count);

    BinaryFile file_;
    std::size_t block_size_;
    std::size_t block_count_;
    std::unique_ptr<char[]> storage_;
    char* first_block_ = nullptr;
    // Only the caller's thread reads and moves it.
    char* block_ = nullptr;

    // Guards the members below it up to the thread; without a writer thread
    // only the caller's thread touches them and the lock is not taken.
    ThreadLock lock_;
    // Signalled when enough blocks wait, or when the caller stops.
    ThreadCondition blocks_handed_;
    // Signalled when a block has been written.
    ThreadCondition blocks_written_;
    // Counts of blocks handed over and written since the start; block number
    // n lies at place n modulo `block_count_`.
    std::uint64_t handed_ = 0;  // guarded by lock_
    std::uint64_t written_ = 0; // guarded by lock_
    // The byte count of each block handed over and not yet written, and
    // where its bytes lie: in the block, or where hand_over_bytes said.
    std::unique_ptr<std::size_t[]> lengths_; // entries guarded by lock_
    std::unique_ptr<const char*[]> sources_; // entries guarded by lock_
    // Set by `finish`: the writer writes whatever waits, then ends.
    bool stopping_ = false; // guarded by lock_
    // Set while the caller waits for blocks to be written: the writer
    // writes whatever waits, however few.
    bool flushing_ = false; // guarded by lock_
    // The error number of the first failed write; later blocks are dropped.
    int error_ = 0; // guarded by lock_

    JoinableThread thread_;
};
