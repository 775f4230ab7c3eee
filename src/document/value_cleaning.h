// The cleaning rule of field values, written for clarity: the first
// ampersand spelled out, a value that begins with a control byte from 0x08
// to 0x14 replaced by a fixed text, trailing carriage returns, line feeds
// and spaces removed from values longer than one byte (the steps after the
// ampersand are the value rules that every document shares,
// text/value_rules.h). clean_value is the definition that every faster way
// of writing values is held to.
#pragma once

#include <string>
#include <string_view>

// The letters that take the place of a value's first ampersand.
inline constexpr std::string_view spelled_ampersand = "and";

// Returns `input` with its first byte equal to `mark` replaced by
// `replacement`; an input without `mark` comes back unchanged.
std::string replace_first(std::string_view input, char mark, std::string_view replacement);

// Returns the cleaned form of a field's text `raw`: the first '&' spelled
// "and"; then a value beginning with 0x08 as "True", with 0x09 as "False",
// with 0x0A to 0x14 as one space; then a value longer than one byte trimmed
// on the right.
std::string clean_value(std::string_view raw);
