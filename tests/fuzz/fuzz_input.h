// The layout of one input of the conversion fuzz target, shared by the target
// and by the generator of its seed corpus.
//
// Byte 0 holds flags. When `with_settings` is set, bytes 1 and 2 give the
// length of the settings file's bytes (little-endian, cut to what the input
// holds), which follow; the rest of the input is the table. Without it, the
// table is everything after byte 0 and no settings file exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz_input {

inline constexpr std::uint8_t with_settings = 0x01;
inline constexpr std::uint8_t without_table = 0x02;

struct Parts {
    bool has_settings = false;
    bool has_table = true;
    std::string_view settings;
    std::string_view table;
};

inline Parts split(std::string_view input)
{
    Parts parts;
    if (input.empty()) {
        return parts;
    }
    const auto flags = static_cast<std::uint8_t>(input[0]);
    input.remove_prefix(1);
    parts.has_table = (flags & without_table) == 0;
    parts.has_settings = (flags & with_settings) != 0;
    if (parts.has_settings) {
        std::size_t length = 0;
        if (input.size() >= 2) {
            length = static_cast<std::size_t>(static_cast<unsigned char>(input[0])) |
                     (static_cast<std::size_t>(static_cast<unsigned char>(input[1])) << 8U);
            input.remove_prefix(2);
        } else {
            input.remove_prefix(input.size());
        }
        length = length < input.size() ? length : input.size();
        parts.settings = input.substr(0, length);
        input.remove_prefix(length);
    }
    parts.table = input;
    return parts;
}

inline std::string join(std::uint8_t flags, std::string_view settings, std::string_view table)
{
    std::string input(1, static_cast<char>(flags));
    if ((flags & with_settings) != 0) {
        input += static_cast<char>(settings.size() & 0xFFU);
        input += static_cast<char>((settings.size() >> 8U) & 0xFFU);
        input += settings;
    }
    input += table;
    return input;
}

} // namespace fuzz_input
