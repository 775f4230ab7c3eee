#include "platform/file_system.h"

#include <array>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::optional<FileIdentity> identity_of_handle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &information) == 0) {
        return std::nullopt;
    }
    FileIdentity identity;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = (std::uint64_t{information.nFileIndexHigh} << 32U) | information.nFileIndexLow;
    return identity;
}
#else
FileIdentity identity_of_status(const struct stat& status)
{
    FileIdentity identity;
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return identity;
}
#endif

bool is_separator(char byte)
{
#ifdef _WIN32
    return byte == '/' || byte == '\\' || byte == ':';
#else
    return byte == '/';
#endif
}

} // namespace

FileKind file_kind(const std::string& path)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return FileKind::missing;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileKind::directory;
    }
    // Devices such as NUL have no attributes of a stored file to tell them
    // apart; their names are never regular files.
    const HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return FileKind::regular;
    }
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return FileKind::missing;
    }
    if (S_ISREG(status.st_mode)) {
        return FileKind::regular;
    }
    return S_ISDIR(status.st_mode) ? FileKind::directory : FileKind::other;
#endif
}

std::optional<FileIdentity> identity_of(const std::string& path)
{
#ifdef _WIN32
    const HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<FileIdentity> identity = identity_of_handle(handle);
    CloseHandle(handle);
    return identity;
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return identity_of_status(status);
#endif
}

std::optional<FileIdentity> identity_of(std::FILE* stream)
{
#ifdef _WIN32
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
#else
    struct stat status {};
    if (::fstat(::fileno(stream), &status) != 0) {
        return std::nullopt;
    }
    return identity_of_status(status);
#endif
}

std::string follow_links(const std::string& path)
{
#ifdef _WIN32
    return path;
#else
    // As many links as the system itself follows before giving up.
    constexpr int most_links = 40;
    std::string name = path;
    for (int followed = 0; followed < most_links; ++followed) {
        struct stat status {};
        if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return name;
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return name;
        }
        const std::string next(target.data(), static_cast<std::size_t>(length));
        if (next.front() == '/') {
            name = next;
        } else {
            name = directory_part(name).append(next);
        }
    }
    return name;
#endif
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
