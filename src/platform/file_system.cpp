#include "platform/file_system.h"

#include "platform/file_system_internal.h"

#include <filesystem>
#include <system_error>

std::optional<std::uint64_t> size_of(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size);
}

std::string directory_part(const std::string& path)
{
    for (std::size_t at = path.size(); at > 0; --at) {
        if (is_separator(path[at - 1])) {
            return path.substr(0, at);
        }
    }
    return {};
}

std::string current_directory()
{
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string() : here.string();
}

std::vector<std::string> directory_entries(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entry(directory.empty() ? "." : directory, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    return names;
}
