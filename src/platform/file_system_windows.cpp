#include "platform/file_system.h"

#include "platform/file_system_internal.h"
#include "platform/system_name_windows.h"

#include <direct.h>
#include <filesystem>
#include <io.h>
#include <sys/stat.h>
#include <system_error>
#include <windows.h>

namespace {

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

} // namespace

bool is_separator(char character)
{
    return character == '/' || character == '\\' || character == ':';
}

FileKind file_kind(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(wide_name(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileKind::directory;
    }
    // Devices such as NUL have no attributes of a stored file to tell them
    // apart, and may have no attributes at all (Wine's view of a link to a
    // host device): only opening the name tells whether something is there.
    const HANDLE handle = CreateFileW(wide_name(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return attributes == INVALID_FILE_ATTRIBUTES ? FileKind::missing : FileKind::regular;
    }
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
}

std::optional<FileIdentity> identity_of(const std::string& path)
{
    const HANDLE handle = CreateFileW(wide_name(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<FileIdentity> identity = identity_of_handle(handle);
    CloseHandle(handle);
    return identity;
}

std::optional<std::uint64_t> size_of(std::FILE* stream)
{
    struct _stat64 status {};
    if (_fstat64(_fileno(stream), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::optional<FileIdentity> identity_of(std::FILE* stream)
{
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

LinkEnd follow_links(const std::string& path)
{
    LinkEnd end;
    end.name = path;
    return end;
}

std::optional<unsigned> foreign_owner_in_shared_directory([[maybe_unused]] const std::string& path)
{
    return std::nullopt;
}

std::optional<std::uint64_t> size_of(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(wide_name(path).c_str(), GetFileExInfoStandard, &data) == 0) {
        return std::nullopt;
    }
    return (std::uint64_t{data.nFileSizeHigh} << 32U) | data.nFileSizeLow;
}

std::string current_directory()
{
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string() : program_name(here.wstring());
}

std::vector<std::string> directory_entries(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    const std::filesystem::path where(directory.empty() ? std::wstring(L".")
                                                        : wide_name(directory));
    std::filesystem::directory_iterator entry(where, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        names.push_back(program_name(entry->path().filename().wstring()));
    }
    return names;
}
