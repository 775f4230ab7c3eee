// The cleaning rule of field values, written for clarity: the first
// ampersand spelled out, a value that begins with a control byte from 0x08
// to 0x14 replaced by a fixed text, trailing carriage returns, line feeds
// and spaces removed from values longer than one byte. clean_value is the
// definition that every faster way of writing values is held to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The letters that take the place of a value's first ampersand.
inline constexpr std::string_view spelled_ampersand = "and";

// How many bytes may be read from the start of a fixed text, whatever its
// length: the texts are followed by padding, so they can be copied in whole
// chunks.
inline constexpr std::size_t fixed_text_readable = 32;

// The fixed text that replaces a value beginning with `first`: "True" for
// 0x08, "False" for 0x09, one space for 0x0A to 0x14; an empty view for any
// other byte.
std::string_view fixed_text(char first);

// Returns `input` with its first byte equal to `mark` replaced by
// `replacement`; an input without `mark` comes back unchanged.
std::string replace_first(std::string_view input, char mark, std::string_view replacement);

// Returns the cleaned form of a field's text `raw`: the first '&' spelled
// "and"; then a value beginning with 0x08 as "True", with 0x09 as "False",
// with 0x0A to 0x14 as one space; then a value longer than one byte trimmed
// on the right.
std::string clean_value(std::string_view raw);
