#include "conversion/block_writer.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

WriteMode build_write_mode()
{
#ifdef KORVANE_WRITE_IN_RUN_THREAD
    return WriteMode::in_caller;
#else
    return WriteMode::behind;
#endif
}

BlockWriter::BlockWriter(std::FILE* file, WriteMode mode, std::size_t block_size,
                         std::size_t block_count)
    : file_(file),
      block_size_((block_size + write_page_size - 1) / write_page_size * write_page_size),
      block_count_(mode == WriteMode::behind && block_count > 1 ? block_count : 1)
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
    if (block_count_ > 1) {
        try {
            thread_ = std::thread(&BlockWriter::write_blocks, this);
        } catch (const std::system_error&) {
            // No thread: every block is written as it is handed over, which
            // needs only the first one.
            block_count_ = 1;
        }
    }
}

BlockWriter::~BlockWriter()
{
    static_cast<void>(finish());
}

std::size_t BlockWriter::place_of(std::uint64_t number) const
{
    return static_cast<std::size_t>(number % block_count_);
}

int BlockWriter::write_out(const char* bytes, std::size_t count)
{
    errno = 0;
    if (std::fwrite(bytes, 1, count, file_) != count) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

bool BlockWriter::hand_over(std::size_t count)
{
    if (!thread_.joinable()) {
        // Only the caller's thread touches the state: no lock is needed.
        if (error_ == 0 && count > 0) {
            error_ = write_out(block_, count);
        }
        return error_ == 0;
    }
    std::unique_lock<std::mutex> guard(lock_);
    lengths_[place_of(handed_)] = count;
    ++handed_;
    if (handed_ - written_ >= writer_wake_blocks) {
        blocks_handed_.notify_one();
    }
    // The next block is free once fewer than all blocks wait to be written.
    blocks_written_.wait(guard, [this] { return handed_ - written_ < block_count_; });
    block_ = first_block_ + place_of(handed_) * block_size_;
    return error_ == 0;
}

bool BlockWriter::drain()
{
    if (!thread_.joinable()) {
        return error_ == 0;
    }
    std::unique_lock<std::mutex> guard(lock_);
    draining_ = true;
    blocks_handed_.notify_one();
    blocks_written_.wait(guard, [this] { return written_ == handed_; });
    draining_ = false;
    return error_ == 0;
}

int BlockWriter::finish()
{
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        blocks_handed_.notify_one();
        thread_.join();
        // From here on the caller writes, from the block it was given last.
        block_count_ = 1;
        first_block_ = block_;
        handed_ = 0;
        written_ = 0;
    }
    return error_;
}

int BlockWriter::error_number()
{
    if (!thread_.joinable()) {
        return error_;
    }
    const std::lock_guard<std::mutex> guard(lock_);
    return error_;
}

void BlockWriter::write_blocks()
{
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // Once awake, the writer writes until nothing waits.
        if (written_ == handed_) {
            // A thread runs only with two blocks or more, so the caller,
            // which waits only when every block waits, has woken it first.
            blocks_handed_.wait(guard, [this] {
                return handed_ - written_ >= writer_wake_blocks ||
                       (draining_ && written_ < handed_) || stopping_;
            });
        }
        if (written_ == handed_) {
            return;
        }
        const std::size_t place = place_of(written_);
        const char* const bytes = first_block_ + place * block_size_;
        const std::size_t count = lengths_[place];
        const bool failed_before = error_ != 0;
        guard.unlock();
        // The block is only read here, and the caller does not fill it
        // again until it has been counted as written.
        const int failure = failed_before || count == 0 ? 0 : write_out(bytes, count);
        guard.lock();
        if (failure != 0 && error_ == 0) {
            error_ = failure;
        }
        ++written_;
        blocks_written_.notify_one();
    }
}
