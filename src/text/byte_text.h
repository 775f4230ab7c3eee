// Byte texts shared by the table reader, the document writer and the
// settings file. Texts are plain bytes: nothing here knows a character set
// beyond ASCII's letters and the bytes of the UTF-8 byte order mark.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The UTF-8 byte order mark: what a document under the UTF-8 label begins
// with, and what a .cpg file, or a name the settings file gives, may.
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// Returns `byte` with a to z as A to Z; every other byte as it is, whatever
// the locale.
constexpr char upper_ascii(char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

// Returns whether `a` and `b` hold the same bytes but for the case of the
// ASCII letters a to z.
bool equal_but_case(std::string_view a, std::string_view b);

// Returns the bytes of `source` from index `first` on, at most `limit` of
// them, ending early at the first NUL among them. Bytes before `first` are
// never looked at; a `first` at or past the end gives an empty text.
std::string_view copy_span(std::string_view source, std::size_t first, std::size_t limit);

// Returns `text` without its trailing carriage returns, line feeds and spaces;
// a tab or any other byte stops the trim, and the result may be empty.
std::string_view trim_right(std::string_view text);

// Removes, in place, the trailing carriage returns, line feeds and spaces of
// `text`.
void trim_right(std::string& text);

// Copies `text` to `to` with each line feed written as CR LF, and returns
// the end of the copy; `to` has room for twice the text.
char* copy_with_line_ends(char* to, std::string_view text);

// Returns `text` with each line feed written as CR LF.
std::string with_line_ends(std::string_view text);

// Returns the position in `line` where `key` begins, scanning forward from
// `from` without ever stepping back over a byte that broke a partial match;
// -1 when the key is not found.
int find_text(std::string_view line, std::string_view key, std::size_t from);

// Upper-cases the ASCII letters of `line` as upper_ascii does; every other
// byte stays.
void upper_in_place(std::string& line);

// Returns `byte` as "0x" and two upper-case hex digits, as messages and the
// schema show a byte.
std::string hex_byte_text(unsigned char byte);
