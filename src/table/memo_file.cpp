#include "table/memo_file.h"

#include "platform/error_number.h"
#include "platform/file_system.h"
#include "table/field_decoding.h"
#include "table/format.h"
#include "text/byte_order.h"
#include "text/table_name.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// Decimal digits that a block number of 64 bits surely holds.
constexpr std::size_t block_digits_limit = 19;

// The bytes that end a dBASE memo early.
constexpr std::string_view dbase3_stops{&dbase3_memo_end, 1};
constexpr std::array<char, 2> dbase4_stop_bytes = {dbase4_field_end, dbase4_memo_end};
constexpr std::string_view dbase4_stops{dbase4_stop_bytes.data(), dbase4_stop_bytes.size()};

bool is_blank(char c)
{
    return c == ' ' || c == '\0';
}

// Records the cause of a failed read or seek; the stream's place is then
// unknown.
void note_failure(MemoFile& memo)
{
    memo.read_errno = errno_or(EIO);
    memo.stream_offset_known = false;
}

// Fills the window with the file's bytes from `offset`, keeping those the
// window already holds; false when a seek or read fails. Fewer bytes than a
// window arrive only where the file ends.
bool fill_window(MemoFile& memo, std::uint64_t offset)
{
    std::size_t kept = 0;
    const std::uint64_t window_end = memo.window_offset + memo.window_size;
    if (offset >= memo.window_offset && offset < window_end) {
        kept = static_cast<std::size_t>(window_end - offset);
        std::memmove(memo.window.data(),
                     memo.window.data() + static_cast<std::size_t>(offset - memo.window_offset),
                     kept);
    }
    const std::uint64_t read_at = offset + kept;
    errno = 0;
    if (!memo.stream_offset_known || memo.stream_offset != read_at) {
        if (const int error = seek_to(memo.file.get(), read_at); error != 0) {
            errno = error;
            note_failure(memo);
            memo.window_offset = offset;
            memo.window_size = 0;
            return false;
        }
    }
    const std::size_t arrived =
        std::fread(memo.window.data() + kept, 1, memo.window.size() - kept, memo.file.get());
    memo.window_offset = offset;
    memo.window_size = kept + arrived;
    memo.stream_offset = read_at + arrived;
    memo.stream_offset_known = true;
    if (std::ferror(memo.file.get()) != 0) {
        note_failure(memo);
        std::clearerr(memo.file.get());
        return false;
    }
    if (std::feof(memo.file.get()) != 0) {
        std::clearerr(memo.file.get());
    }
    return true;
}

// Makes the window hold `count` bytes from `offset`, which lie within the
// size the file had when it was opened; the status says why it cannot: a
// failed read, or a file that has shrunk since and ends before them.
MemoStatus load(MemoFile& memo, std::uint64_t offset, std::size_t count)
{
    const bool held =
        offset >= memo.window_offset && offset + count <= memo.window_offset + memo.window_size;
    if (!held) {
        if (!fill_window(memo, offset)) {
            return MemoStatus::read_failed;
        }
        if (memo.window_size < count) {
            return MemoStatus::cut_short;
        }
    }
    return MemoStatus::ok;
}

// The bytes of the window from `offset`, which it holds.
const char* window_at(const MemoFile& memo, std::uint64_t offset)
{
    return memo.window.data() + static_cast<std::size_t>(offset - memo.window_offset);
}

// Reads the header of a freshly opened memo file: its block size, or why no
// memo in it can be read.
MemoStatus read_header(MemoFile& memo)
{
    switch (memo.format) {
    case MemoFormat::dbase3:
        memo.block_size = dbase3_block_size;
        return memo.file_size < dbase3_header_size ? MemoStatus::header_too_short : MemoStatus::ok;
    case MemoFormat::dbase4: {
        if (memo.file_size < dbase4_header_fields) {
            return MemoStatus::header_too_short;
        }
        const MemoStatus loaded = load(memo, 0, dbase4_header_fields);
        if (loaded != MemoStatus::ok) {
            return loaded;
        }
        const std::uint64_t size = little_endian_16(window_at(memo, dbase4_block_size_offset));
        memo.block_size = size == 0 ? dbase4_default_block_size : size;
        return MemoStatus::ok;
    }
    case MemoFormat::foxpro: {
        if (memo.file_size < foxpro_header_size) {
            return MemoStatus::header_too_short;
        }
        const MemoStatus loaded = load(memo, 0, foxpro_block_size_offset + block_size_field_size);
        if (loaded != MemoStatus::ok) {
            return loaded;
        }
        const std::uint64_t size = big_endian_16(window_at(memo, foxpro_block_size_offset));
        // FoxPro's block size 0 allocates memo space by the byte.
        memo.block_size = size == 0 ? 1 : size;
        return MemoStatus::ok;
    }
    }
    return MemoStatus::ok;
}

// Sets the memo being read to the bytes [first, end), ended early by any of
// `stops`, which need not occur.
void begin_memo(MemoFile& memo, std::uint64_t first, std::uint64_t end, std::string_view stops)
{
    memo.memo_first = first;
    memo.memo_next = first;
    memo.memo_end = end;
    memo.memo_stops = stops;
    memo.memo_needs_stop = false;
}

MemoStart start_foxpro(MemoFile& memo, std::uint64_t offset)
{
    MemoStart start;
    if (offset + foxpro_block_header_size > memo.file_size) {
        start.status = MemoStatus::block_past_end;
        return start;
    }
    start.status = load(memo, offset, foxpro_block_header_size);
    if (start.status != MemoStatus::ok) {
        return start;
    }
    const char* bytes = window_at(memo, offset);
    const std::uint32_t type = big_endian_32(bytes);
    const std::uint32_t length = big_endian_32(bytes + foxpro_block_length_offset);
    const std::uint64_t first = offset + foxpro_block_header_size;
    if (length > memo.file_size - first) {
        start.status = MemoStatus::length_past_end;
        return start;
    }
    start.binary = type != foxpro_text_memo;
    begin_memo(memo, first, first + length, {});
    return start;
}

MemoStart start_dbase4(MemoFile& memo, std::uint64_t offset, bool binary)
{
    MemoStart start;
    start.binary = binary;
    if (offset + dbase4_block_header_size > memo.file_size) {
        start.status = MemoStatus::block_past_end;
        return start;
    }
    start.status = load(memo, offset, dbase4_block_header_size);
    if (start.status != MemoStatus::ok) {
        return start;
    }
    const char* bytes = window_at(memo, offset);
    if (std::string_view(bytes, dbase4_block_mark.size()) != dbase4_block_mark) {
        start.status = MemoStatus::bad_block_mark;
        return start;
    }
    // A length short of the mark and itself leaves no bytes.
    const std::uint64_t length = std::max<std::uint64_t>(
        little_endian_32(bytes + dbase4_block_length_offset), dbase4_block_header_size);
    if (length > memo.file_size - offset) {
        start.status = MemoStatus::length_past_end;
        return start;
    }
    // Bytes 0x1A and 0x1F end text; binary memos are taken at their length.
    begin_memo(memo, offset + dbase4_block_header_size, offset + length,
               binary ? std::string_view() : dbase4_stops);
    return start;
}

MemoStart start_dbase3(MemoFile& memo, std::uint64_t offset, bool binary)
{
    MemoStart start;
    start.binary = binary;
    if (offset >= memo.file_size) {
        start.status = MemoStatus::block_past_end;
        return start;
    }
    // No length: the memo runs to its end byte, or, without one, to the end
    // of the file, which then says so.
    begin_memo(memo, offset, memo.file_size, dbase3_stops);
    memo.memo_needs_stop = true;
    return start;
}

} // namespace

MemoBlockNumber parse_memo_block(std::string_view field)
{
    MemoBlockNumber number;
    if (field.size() == binary_block_number_size) {
        number.block = little_endian_32(field.data());
        return number;
    }
    std::size_t at = 0;
    while (at < field.size() && is_blank(field[at])) {
        ++at;
    }
    std::size_t significant = 0;
    while (at < field.size() && field[at] >= '0' && field[at] <= '9') {
        // Leading zeros add nothing; more digits than 64 bits surely hold
        // name no block of any file.
        if (number.block != 0 || field[at] != '0') {
            if (++significant > block_digits_limit) {
                number.valid = false;
                number.block = 0;
                return number;
            }
        }
        number.block = number.block * 10 + static_cast<std::uint64_t>(field[at] - '0');
        ++at;
    }
    while (at < field.size() && is_blank(field[at])) {
        ++at;
    }
    number.valid = at == field.size();
    if (!number.valid) {
        number.block = 0;
    }
    return number;
}

std::vector<std::string> memo_file_candidates(std::string_view table_name)
{
    const std::string_view base = table_base_name(table_name);
    std::vector<std::string> names;
    names.reserve(memo_extensions.size());
    for (const std::string_view extension : memo_extensions) {
        names.push_back(std::string(base) + std::string(extension));
    }
    return names;
}

std::string find_memo_file(std::string_view table_name)
{
    for (std::string& name : memo_file_candidates(table_name)) {
        if (file_kind(name) == FileKind::regular) {
            return std::move(name);
        }
    }
    return {};
}

std::string find_irregular_memo_file(std::string_view table_name)
{
    for (std::string& name : memo_file_candidates(table_name)) {
        const FileKind kind = file_kind(name);
        if (kind != FileKind::regular && kind != FileKind::missing) {
            return std::move(name);
        }
    }
    return {};
}

MemoFormat memo_format_of(std::string_view memo_name, std::uint8_t table_version)
{
    const std::size_t size = foxpro_memo_extension.size();
    const std::string_view extension =
        memo_name.size() >= size ? memo_name.substr(memo_name.size() - size) : std::string_view();
    if (extension == foxpro_memo_extension || extension == foxpro_memo_extension_upper) {
        return MemoFormat::foxpro;
    }
    return has_dbase3_memo(table_version) ? MemoFormat::dbase3 : MemoFormat::dbase4;
}

MemoFile make_memo_file(BinaryFile file, MemoFormat format)
{
    MemoFile memo;
    memo.file = std::move(file);
    memo.format = format;
    memo.window.resize(memo_window_size);
    errno = 0;
    const std::optional<std::uint64_t> size = size_of(memo.file.get());
    if (!size) {
        note_failure(memo);
        memo.header_status = MemoStatus::read_failed;
        return memo;
    }
    memo.file_size = *size;
    memo.header_status = read_header(memo);
    return memo;
}

MemoStart start_memo(MemoFile& memo, std::uint64_t block, char field_type)
{
    begin_memo(memo, 0, 0, {});
    MemoStart start;
    start.binary = is_binary_memo_type(field_type) && memo.format != MemoFormat::foxpro;
    if (block == 0) {
        return start;
    }
    if (memo.header_status != MemoStatus::ok) {
        start.status = memo.header_status;
        return start;
    }
    // A block past the file's size lies past its end whatever the block
    // size, which keeps the product below within 64 bits.
    if (block > memo.file_size) {
        start.status = MemoStatus::block_past_end;
        return start;
    }
    const std::uint64_t offset = block * memo.block_size;
    memo.memo_block = offset;
    switch (memo.format) {
    case MemoFormat::foxpro:
        return start_foxpro(memo, offset);
    case MemoFormat::dbase4:
        return start_dbase4(memo, offset, start.binary);
    case MemoFormat::dbase3:
        return start_dbase3(memo, offset, start.binary);
    }
    return start;
}

MemoPiece next_memo_piece(MemoFile& memo)
{
    MemoPiece piece;
    if (memo.memo_next >= memo.memo_end) {
        piece.status = memo.memo_needs_stop ? MemoStatus::no_end_mark : MemoStatus::ok;
        return piece;
    }
    const std::uint64_t window_end = memo.window_offset + memo.window_size;
    if (memo.memo_next < memo.window_offset || memo.memo_next >= window_end) {
        if (!fill_window(memo, memo.memo_next)) {
            begin_memo(memo, 0, 0, {});
            piece.status = MemoStatus::read_failed;
            return piece;
        }
        if (memo.window_size == 0) {
            // The file has shrunk since it was opened: the memo has lost
            // bytes that its length, or the file's size, counted.
            begin_memo(memo, 0, 0, {});
            piece.status = MemoStatus::cut_short;
            return piece;
        }
    }
    const char* first = window_at(memo, memo.memo_next);
    const std::uint64_t available = memo.window_offset + memo.window_size - memo.memo_next;
    auto size = static_cast<std::size_t>(std::min(available, memo.memo_end - memo.memo_next));
    memo.memo_next += size;
    if (!memo.memo_stops.empty()) {
        const char* const last = first + size;
        const char* const stop =
            std::find_first_of(first, last, memo.memo_stops.begin(), memo.memo_stops.end());
        if (stop != last) {
            size = static_cast<std::size_t>(stop - first);
            memo.memo_end = memo.memo_next;
            memo.memo_needs_stop = false;
        }
    }
    piece.bytes = std::string_view(first, size);
    return piece;
}

void hold_memo_in_window(MemoFile& memo)
{
    if (memo.memo_next >= memo.memo_end) {
        return;
    }
    // A dBASE III memo runs to the end of the file until its end byte is
    // found, so as much of it is loaded as the window holds.
    const std::uint64_t size =
        std::min<std::uint64_t>(memo.memo_end - memo.memo_block, memo.window.size());
    // Its status is what the memo's pieces meet again.
    static_cast<void>(load(memo, memo.memo_block, static_cast<std::size_t>(size)));
}

std::optional<std::uint64_t> memo_size_within(MemoFile& memo, std::uint64_t most)
{
    const std::uint64_t stated = memo.memo_end - memo.memo_first;
    if (!memo.memo_needs_stop) {
        return stated <= most ? std::optional<std::uint64_t>(stated) : std::nullopt;
    }
    hold_memo_in_window(memo);
    const std::uint64_t window_end = memo.window_offset + memo.window_size;
    if (memo.memo_first < memo.window_offset || memo.memo_first >= window_end) {
        return std::uint64_t{0};
    }
    const std::uint64_t held = std::min(window_end, memo.memo_end) - memo.memo_first;
    // The end byte may follow `most` bytes of the memo.
    const std::string_view bytes(window_at(memo, memo.memo_first),
                                 static_cast<std::size_t>(held > most ? most + 1 : held));
    const std::size_t stop = bytes.find_first_of(memo.memo_stops);
    if (stop != std::string_view::npos) {
        return std::uint64_t{stop};
    }
    // Without its end byte the memo runs to the file's end.
    if (held == stated && stated <= most) {
        return stated;
    }
    return std::nullopt;
}

void move_in_memo(MemoFile& memo, std::uint64_t position)
{
    memo.memo_next = memo.memo_first + std::min(position, memo.memo_end - memo.memo_first);
}
