// A toy of the product's writing, apart from its code: it computes blocks of
// bytes in the cache (no reading, no converting) and writes them to a file,
// either by turns with the work or from a writer thread while the next block
// is computed, in blocks that rotate as the product's do. Beside dd it shows
// how much of the writing this machine lets a second thread hide.
//
// Usage: write_behind_toy <file> <bytes> <passes> <turns|thread|none>
//                         [block KiB, default 256] [blocks, default 4]
//   passes  rounds of arithmetic per 8 bytes: the cost of the work
//   none    computes the blocks and writes nothing: the work alone
// Prints the user and system time of each thread, in ms, on stderr.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t page = 4096;

// Fills `words` with bytes that take `passes` rounds to compute, so that the
// work cannot be skipped and stays in registers.
void compute(std::uint64_t* words, std::size_t count, std::uint64_t seed, unsigned passes)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t x = seed + i;
        for (unsigned round = 0; round < passes; ++round) {
            x = x * 0x9E3779B97F4A7C15ULL + round;
            x ^= x >> 29U;
        }
        words[i] = x;
    }
}

void print_thread_time(const char* who)
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000L + t.tv_usec / 1000L; };
    std::fprintf(stderr, "%s: user %ld ms, system %ld ms\n", who, ms(usage.ru_utime),
                 ms(usage.ru_stime));
}

bool write_all(std::FILE* file, const char* bytes, std::size_t count)
{
    return std::fwrite(bytes, 1, count, file) == count;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: write_behind_toy <file> <bytes> <passes> <turns|thread|none> "
                             "[block KiB] [blocks]\n");
        return 2;
    }
    const std::uint64_t total = std::strtoull(argv[2], nullptr, 10);
    const auto passes = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    const std::string mode = argv[4];
    const std::size_t block_size = (argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 256) * 1024;
    const std::size_t blocks =
        mode == "thread" ? (argc > 6 ? std::strtoul(argv[6], nullptr, 10) : 4) : 1;
    std::FILE* file = mode == "none" ? nullptr : std::fopen(argv[1], "wb");
    if (mode != "none" && file == nullptr) {
        std::perror("write_behind_toy");
        return 1;
    }
    if (file != nullptr) {
        std::setvbuf(file, nullptr, _IONBF, 0);
    }
    std::vector<char> storage(blocks * block_size + page);
    char* const first =
        storage.data() + (page - reinterpret_cast<std::uintptr_t>(storage.data()) % page) % page;

    std::mutex lock;
    std::condition_variable handed_cv;
    std::condition_variable written_cv;
    std::uint64_t handed = 0;
    std::uint64_t written = 0;
    std::vector<std::size_t> lengths(blocks);
    bool stopping = false;
    bool failed = false;
    std::thread writer;
    if (mode == "thread") {
        writer = std::thread([&] {
            std::unique_lock<std::mutex> guard(lock);
            for (;;) {
                handed_cv.wait(guard, [&] { return written < handed || stopping; });
                if (written == handed) {
                    break;
                }
                const std::size_t place = written % blocks;
                guard.unlock();
                const bool ok = write_all(file, first + place * block_size, lengths[place]);
                guard.lock();
                failed = failed || !ok;
                ++written;
                written_cv.notify_one();
            }
            guard.unlock();
            print_thread_time("writer");
        });
    }

    for (std::uint64_t done = 0, number = 0; done < total; ++number) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(block_size, total - done));
        char* const block = first + (number % blocks) * block_size;
        compute(reinterpret_cast<std::uint64_t*>(block), (count + 7) / 8, number, passes);
        done += count;
        if (mode == "turns") {
            failed = failed || !write_all(file, block, count);
        } else if (mode == "thread") {
            std::unique_lock<std::mutex> guard(lock);
            lengths[number % blocks] = count;
            ++handed;
            handed_cv.notify_one();
            written_cv.wait(guard, [&] { return handed - written < blocks; });
        }
    }
    if (writer.joinable()) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        handed_cv.notify_one();
        writer.join();
    }
    print_thread_time("work");
    if (file != nullptr && std::fclose(file) != 0) {
        failed = true;
    }
    if (failed) {
        std::fprintf(stderr, "write_behind_toy: a write failed\n");
        return 1;
    }
    return 0;
}
