// Code pages: the character sets a table's text may be stored in, the ways
// the settings file, a .cpg file beside the table and the table's header
// name them, and the decoding of their bytes into characters. UTF-8 counts
// as one more code page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

struct CodePageTable;

// A code page, by its Windows code page identifier.
enum class CodePage : std::uint16_t {
    cp437 = 437,
    cp737 = 737,
    cp850 = 850,
    cp852 = 852,
    cp857 = 857,
    cp860 = 860,
    cp861 = 861,
    cp863 = 863,
    cp865 = 865,
    cp866 = 866,
    cp874 = 874,
    cp932 = 932,
    cp936 = 936,
    cp949 = 949,
    cp950 = 950,
    windows_1250 = 1250,
    windows_1251 = 1251,
    windows_1252 = 1252,
    windows_1253 = 1253,
    windows_1254 = 1254,
    windows_1255 = 1255,
    windows_1256 = 1256,
    windows_1257 = 1257,
    windows_1258 = 1258,
    mac_roman = 10000,
    mac_greek = 10006,
    mac_cyrillic = 10007,
    mac_latin2 = 10029,
    iso_8859_1 = 28591,
    utf8 = 65001,
};

// Every code page the program reads.
inline constexpr CodePage known_code_pages[] = {
    CodePage::cp437,        CodePage::cp737,        CodePage::cp850,        CodePage::cp852,
    CodePage::cp857,        CodePage::cp860,        CodePage::cp861,        CodePage::cp863,
    CodePage::cp865,        CodePage::cp866,        CodePage::cp874,        CodePage::cp932,
    CodePage::cp936,        CodePage::cp949,        CodePage::cp950,        CodePage::windows_1250,
    CodePage::windows_1251, CodePage::windows_1252, CodePage::windows_1253, CodePage::windows_1254,
    CodePage::windows_1255, CodePage::windows_1256, CodePage::windows_1257, CodePage::windows_1258,
    CodePage::mac_roman,    CodePage::mac_greek,    CodePage::mac_cyrillic, CodePage::mac_latin2,
    CodePage::iso_8859_1,   CodePage::utf8,
};

// The code page whose identifier is `number` (65001 is UTF-8), or nothing
// when the program has no such page.
std::optional<CodePage> code_page_by_number(std::uint32_t number);

// The code page that `text` names, as a CODEPAGE= setting or the first
// line of a .cpg file writes it: a number, UTF-8 or UTF8, a number after
// ANSI, OEM, CP or WINDOWS- (with or without a space or dash between),
// ISO-8859-1, 8859-1 or 88591, and a few common names of the double-byte
// pages, in any case; surrounding blanks, a line end and a leading byte
// order mark are allowed. Nothing when the text names no page the program
// has.
std::optional<CodePage> code_page_by_name(std::string_view text);

// The code page of a table's language driver byte (offset 29), by the table
// the common dBASE readers use; nothing for 0 and for bytes it lacks.
std::optional<CodePage> code_page_by_language_driver(std::uint8_t driver);

// The code page of a dBASE 7 language driver name (offset 32, cut at its
// first NUL): "DB" and a code page number such as DB437US0 or DB866RU0,
// and DBWIN... for windows-1252, in any case; nothing for other names.
std::optional<CodePage> code_page_by_driver_name(std::string_view name);

// Whether `page` stands for one character in each byte (no pairs, not
// UTF-8), so that a text of n bytes holds n characters.
bool is_single_byte_page(CodePage page);

// One character taken from a text: its code point and the bytes it took.
struct DecodedCharacter {
    char32_t code_point = 0;
    std::size_t length = 0;
};

// The character that begins at `position` (which is less than the size of
// `bytes`) in `page`. Bytes the page leaves undefined give U+FFFD for one
// byte; so does a lead byte whose pair is undefined or cut off by the end of
// `bytes` (the next byte is read again). UTF-8 is read strictly (no
// overlong forms, no surrogates, nothing above U+10FFFF): each maximal
// start of a valid sequence that goes wrong gives one U+FFFD for its bytes.
DecodedCharacter decode_character(std::string_view bytes, std::size_t position, CodePage page);

// decode_character with the page's table already found: `table` is
// code_page_table() of the page, nullptr for UTF-8.
DecodedCharacter decode_with_table(std::string_view bytes, std::size_t position,
                                   const CodePageTable* table);

// Whether all of `bytes` is valid UTF-8 as decode_character reads it.
bool is_valid_utf8(std::string_view bytes);

// The most bytes of an unfinished UTF-8 sequence: a four-byte one cut
// after three.
inline constexpr std::size_t max_utf8_carry = 3;

// Where a check of a text given in pieces stands: whether the pieces so
// far are valid UTF-8, and the unfinished sequence at their end, which
// the next piece may complete.
struct Utf8Check {
    bool valid = true;
    std::array<char, max_utf8_carry> carry{};
    std::size_t carried = 0;
};

// Checks `piece`, which follows the pieces `check` has seen, keeping an
// unfinished sequence at its end for the next piece.
void check_utf8_piece(Utf8Check& check, std::string_view piece);

// Whether the pieces `check` has seen are, all together, valid UTF-8 as
// is_valid_utf8 reads them: a sequence still unfinished at their end is not.
bool finish_utf8_check(const Utf8Check& check);

// How a table's texts are read: in `code_page`, or, when `utf8_when_valid`
// is set, each text on its own as UTF-8 when all of it is valid UTF-8 and
// in `code_page` otherwise.
struct Decoding {
    CodePage code_page = CodePage::utf8;
    bool utf8_when_valid = false;
};

// The code page in which `text` is read under `decoding`.
CodePage code_page_of_text(std::string_view text, Decoding decoding);
