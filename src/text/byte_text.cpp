#include "text/byte_text.h"

#include "text/byte_scan.h"

#include <cstring>

std::string_view copy_span(std::string_view source, std::size_t first, std::size_t limit)
{
    if (first >= source.size()) {
        return source.substr(source.size());
    }
    const std::size_t available = source.size() - first;
    const std::size_t length = limit < available ? limit : available;
    const char* start = source.data() + first;
    std::size_t at = 0;
    for (; at + word_size <= length; at += word_size) {
        const std::uint64_t nul = equal_bytes(load_word(start + at), 0);
        if (nul != 0) {
            return {start, at + first_flagged(nul)};
        }
    }
    for (; at < length; ++at) {
        if (start[at] == '\0') {
            return {start, at};
        }
    }
    return {start, length};
}

namespace {

bool is_trimmed(char byte)
{
    return byte == '\r' || byte == '\n' || byte == ' ';
}

} // namespace

std::string_view trim_right(std::string_view text)
{
    std::size_t length = text.size();
    // Whole words of trimmed bytes first, from the end.
    while (length >= word_size) {
        const std::uint64_t word = load_word(text.data() + length - word_size);
        const std::uint64_t trimmed =
            equal_bytes(word, ' ') | equal_bytes(word, '\r') | equal_bytes(word, '\n');
        const std::uint64_t kept = ~trimmed & high_bits;
        if (kept != 0) {
            return text.substr(0, length - word_size + last_flagged(kept) + 1);
        }
        length -= word_size;
    }
    while (length > 0 && is_trimmed(text[length - 1])) {
        --length;
    }
    return text.substr(0, length);
}

void trim_right(std::string& text)
{
    text.resize(trim_right(std::string_view(text)).size());
}

char* copy_with_line_ends(char* to, std::string_view text)
{
    for (const char byte : text) {
        if (byte == '\n') {
            *to++ = '\r';
        }
        *to++ = byte;
    }
    return to;
}

std::string with_line_ends(std::string_view text)
{
    std::string result(2 * text.size(), '\0');
    result.resize(
        static_cast<std::size_t>(copy_with_line_ends(result.data(), text) - result.data()));
    return result;
}

int find_text(std::string_view line, std::string_view key, std::size_t from)
{
    if (from > line.size()) {
        return -1;
    }
    if (key.empty()) {
        return static_cast<int>(from);
    }
    std::size_t line_position = from;
    std::size_t key_position = 0;
    int candidate = -1;
    while (line_position < line.size()) {
        if (line[line_position] == key[key_position]) {
            if (candidate == -1) {
                candidate = static_cast<int>(line_position);
            }
            ++line_position;
            ++key_position;
            if (key_position == key.size()) {
                return candidate;
            }
        } else {
            candidate = -1;
            ++line_position;
            key_position = 0;
        }
    }
    return -1;
}

void upper_in_place(std::string& line)
{
    for (char& byte : line) {
        byte = upper_ascii(byte);
    }
}

bool equal_but_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t at = 0; at < a.size(); ++at) {
        if (upper_ascii(a[at]) != upper_ascii(b[at])) {
            return false;
        }
    }
    return true;
}

std::string hex_byte_text(unsigned char byte)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text = "0x";
    text += digits[byte >> 4U];
    text += digits[byte & 0x0FU];
    return text;
}
