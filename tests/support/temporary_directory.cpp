#include "temporary_directory.h"

#include <fstream>
#include <random>
#include <system_error>

TemporaryDirectory::TemporaryDirectory()
{
    std::random_device random;
    for (;;) {
        path = std::filesystem::temp_directory_path() /
               ("korvane-support-" + std::to_string(random()));
        if (std::filesystem::create_directory(path)) {
            return;
        }
    }
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}
