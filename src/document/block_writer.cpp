#include "document/block_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>

WriteMode build_write_mode()
{
#ifdef KORVANE_WRITE_IN_RUN_THREAD
    return WriteMode::in_caller;
#else
    return WriteMode::behind;
#endif
}

BlockWriter::BlockWriter(BinaryFile file, WriteMode mode, std::size_t block_size,
                         std::size_t block_count)
    : file_(std::move(file)),
      block_size_((block_size + write_page_size - 1) / write_page_size * write_page_size),
      // The writer sleeps until writer_wake_blocks blocks wait, and the
      // caller waits only when every block does: fewer would wait for ever.
      block_count_(mode == WriteMode::behind
                       ? std::max(block_count, static_cast<std::size_t>(writer_wake_blocks))
                       : 1)
{
    if (block_size_ == 0) {
        block_size_ = write_page_size;
    }
    // Left unfilled: the pages of blocks never used are never touched.
    storage_ = std::make_unique_for_overwrite<char[]>(block_count_ * block_size_ + write_page_size);
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
    first_block_ = storage_.get() + (write_page_size - address % write_page_size) % write_page_size;
    block_ = first_block_;
    lengths_ = std::make_unique<std::size_t[]>(block_count_);
    sources_ = std::make_unique<const char*[]>(block_count_);
    if (mode == WriteMode::behind && !thread_.start(&BlockWriter::run_writer, this)) {
        // No thread: every block is written as it is handed over, which
        // needs only the first one.
        block_count_ = 1;
    }
}

BlockWriter::~BlockWriter()
{
    stop_thread();
}

std::size_t BlockWriter::place_of(std::uint64_t number) const
{
    return static_cast<std::size_t>(number % block_count_);
}

int BlockWriter::write_out(const char* bytes, std::size_t count)
{
    return write_bytes(file_.get(), bytes, count);
}

std::size_t BlockWriter::most_ahead() const
{
    return thread_.started() ? block_count_ - static_cast<std::size_t>(writer_wake_blocks) : 0;
}

char* BlockWriter::block_ahead(std::size_t ahead)
{
    if (!thread_.started()) {
        return block_;
    }
    const std::lock_guard<ThreadLock> guard(lock_);
    // At most most_ahead() ahead: when the writer sleeps, fewer than
    // writer_wake_blocks blocks wait, and the block is free already.
    while (handed_ + ahead - written_ >= block_count_) {
        blocks_written_.wait(lock_);
    }
    return first_block_ + place_of(handed_ + ahead) * block_size_;
}

int BlockWriter::hand_over(std::size_t count)
{
    return hand_over_bytes(block_, count);
}

int BlockWriter::hand_over_bytes(const char* bytes, std::size_t count)
{
    if (!thread_.started()) {
        // Only the caller's thread touches the state: no lock is needed.
        if (error_ == 0 && count > 0) {
            // After `finish` the file is gone and nothing is written.
            error_ = file_.is_open() ? write_out(bytes, count) : EBADF;
        }
        return error_;
    }
    const std::lock_guard<ThreadLock> guard(lock_);
    sources_[place_of(handed_)] = bytes;
    lengths_[place_of(handed_)] = count;
    ++handed_;
    if (handed_ - written_ >= writer_wake_blocks) {
        blocks_handed_.wake_one();
    }
    // The next block is free once fewer than all blocks wait to be written.
    while (handed_ - written_ >= block_count_) {
        blocks_written_.wait(lock_);
    }
    block_ = first_block_ + place_of(handed_) * block_size_;
    return error_;
}

std::uint64_t BlockWriter::handed_count()
{
    if (!thread_.started()) {
        return handed_;
    }
    const std::lock_guard<ThreadLock> guard(lock_);
    return handed_;
}

void BlockWriter::wait_written(std::uint64_t count)
{
    if (!thread_.started()) {
        return;
    }
    const std::lock_guard<ThreadLock> guard(lock_);
    // The writer may sleep with fewer than writer_wake_blocks waiting:
    // it is woken for those.
    if (written_ < count) {
        flushing_ = true;
        blocks_handed_.wake_one();
    }
    while (written_ < count) {
        blocks_written_.wait(lock_);
    }
    flushing_ = false;
}

void BlockWriter::stop_thread()
{
    if (!thread_.started()) {
        return;
    }
    {
        const std::lock_guard<ThreadLock> guard(lock_);
        stopping_ = true;
    }
    blocks_handed_.wake_one();
    thread_.join();
}

WrittenFile BlockWriter::finish()
{
    stop_thread();
    // The thread has ended: the caller's thread alone reads the error.
    return {std::move(file_), error_};
}

void BlockWriter::run_writer(void* writer)
{
    static_cast<BlockWriter*>(writer)->write_blocks();
}

void BlockWriter::write_blocks()
{
    std::unique_lock<ThreadLock> guard(lock_);
    for (;;) {
        // Once awake, the writer writes until nothing waits.
        if (written_ == handed_) {
            // The caller, which waits only when every block waits, has
            // woken it first: there are at least writer_wake_blocks blocks,
            // or one while the caller waits for it to be written.
            while (handed_ - written_ < (flushing_ ? 1 : writer_wake_blocks) && !stopping_) {
                blocks_handed_.wait(lock_);
            }
        }
        if (written_ == handed_) {
            return;
        }
        const std::size_t place = place_of(written_);
        const char* const bytes = sources_[place];
        const std::size_t count = lengths_[place];
        const bool failed_before = error_ != 0;
        guard.unlock();
        // The bytes are only read here, and the caller does not fill the
        // block or change them again until it has been counted as written.
        const int failure = failed_before || count == 0 ? 0 : write_out(bytes, count);
        guard.lock();
        if (failure != 0 && error_ == 0) {
            error_ = failure;
        }
        ++written_;
        blocks_written_.wake_one();
    }
}
