// The value rules that every way of writing a field value shares: a value
// ends at its first NUL; one that begins with a control byte from 0x08 to
// 0x14 becomes a fixed text; any other longer than one byte loses its
// trailing carriage returns, line feeds and spaces. The default document
// spells out a value's first ampersand before these steps; the well-formed
// document escapes what is left after them.
#pragma once

#include <cstddef>
#include <string_view>

// How many bytes may be read from the start of a fixed text, whatever its
// length: the texts are followed by padding, so they can be copied in whole
// chunks.
inline constexpr std::size_t fixed_text_readable = 32;

// The fixed text that replaces a value beginning with `first`: "True" for
// 0x08, "False" for 0x09, one space for 0x0A to 0x14; an empty view for any
// other byte.
std::string_view fixed_text(char first);

// Returns `text` after the fixed-text and trimming steps: its fixed text
// when it begins with a control byte from 0x08 to 0x14, else `text` less its
// trailing CR, LF and spaces when it is longer than one byte, else `text`.
// The result lies in `text` or in the fixed text.
std::string_view after_value_rules(std::string_view text);

// Returns the bytes of the field text `raw` up to its first NUL, after the
// fixed-text and trimming steps (after_value_rules).
std::string_view cleaned_text(std::string_view raw);
