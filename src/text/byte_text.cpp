#include "text/byte_text.h"

#include <cstring>

std::string_view copy_span(std::string_view source, std::size_t first, std::size_t limit)
{
    if (first >= source.size()) {
        return source.substr(source.size());
    }
    const std::size_t available = source.size() - first;
    const std::size_t length = limit < available ? limit : available;
    const char* start = source.data() + first;
    const void* nul = std::memchr(start, '\0', length);
    if (nul == nullptr) {
        return {start, length};
    }
    return {start, static_cast<std::size_t>(static_cast<const char*>(nul) - start)};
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
    while (length > 0 && is_trimmed(text[length - 1])) {
        --length;
    }
    return text.substr(0, length);
}

void trim_right(std::string& text)
{
    text.resize(trim_right(std::string_view(text)).size());
}
