/*
 * Converts names between bytes and wide characters through two local helpers that report failure
 * instead of returning a damaged name. wide_name and program_name each choose between the ANSI
 * code page and UTF-8, while utf8_name knows UTF-8 alone. system_name builds on wide_name and
 * rewrites long results as prefixed full paths. wide_name looks at the disk, so the same bytes can
 * give another wide name once a file has been made or removed.
 */
#include "platform/system_name_windows.h"

#include <algorithm>
#include <windows.h>

namespace {

// `name` read in `code_page`; with `strict`, nothing when a byte sequence
// is invalid there.
bool to_wide(const std::string& name, UINT code_page, bool strict, std::wstring& wide)
{
    // The system's conversion functions treat a length of 0 as an error, so an empty name is
    // answered before they are called.
    if (name.empty()) {
        wide.clear();
        return true;
    }
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(name.size());
    // With no output buffer the call only measures. The byte count is passed, so the length
    // includes no terminating null.
    const int length = MultiByteToWideChar(code_page, flags, name.data(), size, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.assign(static_cast<std::size_t>(length), L'\0');
    return MultiByteToWideChar(code_page, flags, name.data(), size, wide.data(), length) == length;
}

// `wide` in `code_page`; false when a character has no form there (with
// `exact`) or the conversion fails.
bool from_wide(const std::wstring& wide, UINT code_page, bool exact, std::string& name)
{
    if (wide.empty()) {
        name.clear();
        return true;
    }
    const int size = static_cast<int>(wide.size());
    BOOL defaulted = FALSE;
    // UTF-8 takes neither a default character nor the flag asking for one.
    BOOL* const asked = exact ? &defaulted : nullptr;
    // Without this flag a character missing from the code page could become a similar one without
    // setting `defaulted`, and the name would then mean another file.
    const DWORD flags = exact ? WC_NO_BEST_FIT_CHARS : 0;
    const int length =
        WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, asked);
    if (length <= 0 || defaulted) {
        return false;
    }
    name.assign(static_cast<std::size_t>(length), '\0');
    const int written = WideCharToMultiByte(code_page, flags, wide.data(), size, name.data(),
                                            length, nullptr, asked);
    return written == length && !defaulted;
}

} // namespace

std::wstring wide_name(const std::string& name)
{
    std::wstring ansi;
    static_cast<void>(to_wide(name, CP_ACP, false, ansi));
    // The cast matters where char is signed: a byte such as 0xE4 would be negative there and pass
    // as ASCII.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char character) {
        return static_cast<unsigned char>(character) < 0x80;
    });
    std::wstring utf8;
    if (ascii || !to_wide(name, CP_UTF8, true, utf8)) {
        return ansi;
    }
    // A file that has the name in the ANSI code page keeps it.
    if (GetFileAttributesW(ansi.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return ansi;
    }
    return utf8;
}

std::string program_name(const std::wstring& wide)
{
    std::string name;
    if (from_wide(wide, CP_ACP, true, name)) {
        return name;
    }
    static_cast<void>(from_wide(wide, CP_UTF8, false, name));
    return name;
}

std::string utf8_name(const std::wstring& wide)
{
    std::string name;
    static_cast<void>(from_wide(wide, CP_UTF8, false, name));
    return name;
}

std::wstring system_name(const std::string& name)
{
    const std::wstring wide = wide_name(name);
    // MAX_PATH (260) counts the terminating null, so 259 characters still fit and 260 do not. A
    // name already prefixed must not get a second prefix.
    if (wide.size() < MAX_PATH || wide.rfind(L"\\\\?\\", 0) == 0) {
        return wide;
    }
    // The prefix turns off the system's own path parsing, so relative parts and forward slashes
    // have to be resolved first. This call returns the size with the terminating null and the next
    // one the length without it: 301, then 300, for a path of 300 characters.
    const DWORD full_length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (full_length == 0) {
        return wide;
    }
    std::wstring full(full_length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), full_length, full.data(), nullptr);
    full.resize(written);
    // A share loses its two leading backslashes: \\server\share\a.dbf becomes
    // \\?\UNC\server\share\a.dbf.
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}
