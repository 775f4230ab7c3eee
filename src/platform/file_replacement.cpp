/*
 * Makes new files beside a target and copies one file's bytes over another. create_beside walks
 * the numbered names of name_beside until open_new takes one, and stream_of turns the descriptor
 * into a stream. copy_file_over instead writes into a stream the caller has open.
 */
#include "platform/file_replacement.h"

#include "platform/error_number.h"
#include "platform/file_replacement_internal.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// A document is copied over an older one through a buffer of this size.
constexpr std::size_t copy_buffer_size = std::size_t{1} << 20U;

// The suffix tells a user who finds the file after a killed run what it is.
std::string suffix(int attempt)
{
    const int process = process_id();
    std::string text = ".partial-" + std::to_string(process);
    // In process 42, attempt 0 gives ".partial-42" and attempt 3 ".partial-42-3".
    if (attempt > 0) {
        text += "-" + std::to_string(attempt);
    }
    return text;
}

} // namespace

std::string name_beside(const std::string& target, int attempt)
{
    const std::string directory = directory_part(target);
    std::string own = target.substr(directory.size());
    const std::string tail = suffix(attempt);
    const std::size_t most = most_name_bytes(directory);
    if (own.size() + tail.size() > most) {
        // With a limit of 255, a tail of 11 bytes and an own name of 250, keep is 244.
        std::size_t keep = most > tail.size() ? std::min(own.size(), most - tail.size()) : 0;
        // Never inside a UTF-8 sequence, which a file system that checks
        // its names would refuse.
        constexpr unsigned char continuation_mask = 0xC0;
        constexpr unsigned char continuation = 0x80;
        // own[keep] is the first byte cut off: while it continues a sequence, the cut moves back,
        // so that the whole sequence goes.
        while (keep > 0 &&
               (static_cast<unsigned char>(own[keep]) & continuation_mask) == continuation) {
            --keep;
        }
        own.resize(keep);
    }
    return directory + own + tail;
}

OpenedFile create_beside(const std::string& target, std::string& name)
{
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        name = name_beside(target, attempt);
        errno = 0;
        const int descriptor = open_new(name);
        if (descriptor < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {BinaryFile(), errno_or(EIO)};
        }
        OpenedFile opened = stream_of(descriptor);
        // stream_of has closed the descriptor by now, but the empty file still has its name.
        if (!opened.file.is_open()) {
            static_cast<void>(remove_file(name));
        }
        return opened;
    }
    return {BinaryFile(), EEXIST};
}

bool attributes_refused(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP;
}

int copy_file_over(const std::string& source, std::FILE* target)
{
    OpenedFile from = open_binary(source.c_str(), "r");
    if (!from.file.is_open()) {
        return from.error;
    }
    if (const int error = seek_to(target, 0); error != 0) {
        return error;
    }
    std::vector<char> buffer(copy_buffer_size);
    std::uint64_t copied = 0;
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from.file.get());
        // fread gives 0 both at the end and on an error; ferror tells them apart.
        if (got == 0) {
            if (std::ferror(from.file.get()) != 0) {
                return errno_or(EIO);
            }
            break;
        }
        if (const int error = write_bytes(target, buffer.data(), got); error != 0) {
            return error;
        }
        copied += got;
    }
    // Without the cut, 10 bytes copied over 25 would leave 15 old ones behind them.
    return cut_off_at(target, copied);
}

std::string temporary_directory()
{
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error || directory.empty()) {
        return {};
    }
    std::string name = directory.string();
    // A path that directory_part does not give back whole lacks its closing separator.
    if (directory_part(name) != name) {
        name += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return name;
}
