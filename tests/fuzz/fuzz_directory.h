// The private directory a fuzz target runs the program's code in. The target
// enters it for each input and returns to where it was started afterwards, so
// that libFuzzer's own paths (corpus, artifacts) work as given. The directory
// lies under TMPDIR when set, else on the memory file system when present,
// and is removed when the process ends normally.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz_directory {

inline std::filesystem::path& work()
{
    static std::filesystem::path path;
    return path;
}

inline std::filesystem::path& origin()
{
    static std::filesystem::path path;
    return path;
}

[[noreturn]] inline void give_up(const char* what)
{
    std::fprintf(stderr, "fuzz harness: %s\n", what);
    std::abort();
}

inline void create()
{
    namespace fs = std::filesystem;
    const char* chosen = std::getenv("TMPDIR");
    const fs::path base = chosen != nullptr && *chosen != '\0' ? fs::path(chosen)
                          : fs::is_directory("/dev/shm")       ? fs::path("/dev/shm")
                                                               : fs::temp_directory_path();
    std::string pattern = (base / "korvane-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        give_up("cannot create the working directory");
    }
    work() = pattern;
    origin() = fs::current_path();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(work(), ignored);
    });
}

// Inside the working directory for as long as it lives.
class Inside {
  public:
    Inside()
    {
        if (::chdir(work().c_str()) != 0) {
            give_up("cannot enter the working directory");
        }
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    ~Inside()
    {
        if (::chdir(origin().c_str()) != 0) {
            give_up("cannot return from the working directory");
        }
    }
};

} // namespace fuzz_directory
