#include "scratch_directory.h"

#include "test_oracles.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <random>
#else
#include <cstdlib>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

// The C runtime has no mkdtemp: a random name, tried until a directory of
// that name could be made, so that concurrent test processes (ctest runs
// them side by side under Wine) never share one.
fs::path make_directory(const fs::path& parent)
{
    constexpr int attempts = 100; // names tried before giving up
    std::random_device random;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const fs::path candidate =
            parent / ("korvane-test-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            return candidate;
        }
    }
    throw std::runtime_error("no scratch directory can be made in " + parent.string());
}

#else

fs::path make_directory(const fs::path& parent)
{
    std::string pattern = (parent / "korvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no scratch directory can be made in " + parent.string());
    }
    return pattern;
}

#endif

} // namespace

ScratchDirectory::ScratchDirectory() : path_(make_directory(fs::temp_directory_path())) {}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name, const std::string& bytes) const
{
    const fs::path target = path_ / name;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << bytes;
}

std::optional<std::string> ScratchDirectory::read(const std::string& name) const
{
    if (!exists(name)) {
        return std::nullopt;
    }
    return read_file_bytes(path_ / name);
}

bool ScratchDirectory::exists(const std::string& name) const
{
    return fs::exists(path_ / name);
}
