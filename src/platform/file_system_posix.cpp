#include "platform/file_system.h"

#include "platform/file_system_internal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

FileIdentity identity_of_status(const struct stat& status)
{
    FileIdentity identity;
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return identity;
}

// As many links as Linux follows in one name before it gives up with ELOOP.
constexpr int most_links = 40;

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char byte) { return byte >= '0' && byte <= '9'; });
}

// Reads the decimal number `text`; false when it is none or out of range.
template <typename Number> bool parse_number(std::string_view text, Number& number)
{
    const char* const last = text.data() + text.size();
    return all_digits(text) && std::from_chars(text.data(), last, number).ptr == last;
}

// True when `name` is an entry of a process's descriptor directory,
// "/proc/<pid>/fd/<n>" or a thread's "/proc/<pid>/task/<tid>/fd/<n>",
// however its directory is spelled (/dev/fd, /proc/self/fd,
// /proc/thread-self/fd); sets `process` and `descriptor`.
bool descriptor_entry(const std::string& name, long& process, int& descriptor)
{
    const std::string directory = directory_part(name);
    if (!parse_number(std::string_view(name).substr(directory.size()), descriptor)) {
        return false;
    }
    std::array<char, PATH_MAX> resolved{};
    if (::realpath(directory.empty() ? "." : directory.c_str(), resolved.data()) == nullptr) {
        return false;
    }
    std::string_view rest(resolved.data());
    constexpr std::string_view proc_prefix = "/proc/";
    if (rest.substr(0, proc_prefix.size()) != proc_prefix) {
        return false;
    }
    rest.remove_prefix(proc_prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !parse_number(rest.substr(0, slash), process)) {
        return false;
    }
    rest.remove_prefix(slash);
    constexpr std::string_view task_prefix = "/task/";
    if (rest.substr(0, task_prefix.size()) == task_prefix) {
        rest.remove_prefix(task_prefix.size());
        const std::size_t thread_end = rest.find('/');
        if (thread_end == std::string_view::npos || !all_digits(rest.substr(0, thread_end))) {
            return false;
        }
        rest.remove_prefix(thread_end);
    }
    return rest == "/fd";
}

} // namespace

bool is_separator(char character)
{
    return character == '/';
}

FileKind file_kind(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return FileKind::missing;
    }
    if (S_ISREG(status.st_mode)) {
        return FileKind::regular;
    }
    return S_ISDIR(status.st_mode) ? FileKind::directory : FileKind::other;
}

std::optional<FileIdentity> identity_of(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return identity_of_status(status);
}

std::optional<std::uint64_t> size_of(std::FILE* stream)
{
    struct stat status {};
    if (::fstat(::fileno(stream), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::optional<FileIdentity> identity_of(std::FILE* stream)
{
    struct stat status {};
    if (::fstat(::fileno(stream), &status) != 0) {
        return std::nullopt;
    }
    return identity_of_status(status);
}

LinkEnd follow_links(const std::string& path)
{
    LinkEnd end;
    end.name = path;
    for (int followed = 0;; ++followed) {
        long process = 0;
        int descriptor = -1;
        if (descriptor_entry(end.name, process, descriptor)) {
            end.descriptor_link = true;
            end.own_descriptor = process == static_cast<long>(::getpid()) ? descriptor : -1;
            return end;
        }
        struct stat status {};
        if (::lstat(end.name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return end;
        }
        end.foreign_owner = foreign_owner_in_shared_directory(end.name);
        if (end.foreign_owner) {
            return end;
        }
        if (followed == most_links) {
            end.error = ELOOP;
            return end;
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlink(end.name.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return end;
        }
        const std::string next(target.data(), static_cast<std::size_t>(length));
        if (next.front() == '/') {
            end.name = next;
        } else {
            end.name = directory_part(end.name).append(next);
        }
    }
}

std::optional<unsigned> foreign_owner_in_shared_directory(const std::string& path)
{
    struct stat file {};
    struct stat directory {};
    const std::string directory_name = directory_part(path);
    if (::lstat(path.c_str(), &file) != 0 ||
        ::stat(directory_name.empty() ? "." : directory_name.c_str(), &directory) != 0) {
        return std::nullopt;
    }
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    if ((directory.st_mode & shared) != shared || file.st_uid == ::geteuid() ||
        file.st_uid == directory.st_uid) {
        return std::nullopt;
    }
    return static_cast<unsigned>(file.st_uid);
}

std::optional<std::uint64_t> size_of(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size);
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
