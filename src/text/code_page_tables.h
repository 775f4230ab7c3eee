// The shape of the program's code page tables. The tables themselves are
// generated from python3's codecs by scripts/generate_code_pages.py into
// code_page_tables.cpp, so that every build decodes the same bytes into the
// same characters, whatever converters its platform has.
#pragma once

#include <cstddef>
#include <cstdint>

// A table value that is no character: the byte begins a pair.
inline constexpr std::uint16_t lead_byte_value = 0xFFFF;

// The character that stands for a byte or pair the page leaves undefined.
inline constexpr std::uint16_t undefined_value = 0xFFFD;

// The pairs that begin with one lead byte: the trail bytes from
// `first_trail` to `last_trail` have their characters at `start` on in the
// page's pairs (undefined_value for gaps); a row with first_trail above
// last_trail holds none.
struct LeadByteRow {
    std::uint8_t first_trail;
    std::uint8_t last_trail;
    std::uint32_t start;
};

// One byte of a single-byte page from 0x80 up and the character it stands for.
struct CodePointByte {
    std::uint16_t code_point;
    std::uint8_t byte;
};

// One code page: the character of each byte alone (lead_byte_value for a
// byte that begins a pair, undefined_value where the page has none); for a
// page of pairs, 256 rows by lead byte and the pairs they point into; for a
// single-byte page, its bytes from 0x80 up sorted by character.
struct CodePageTable {
    std::uint16_t number;
    const std::uint16_t* characters;
    const LeadByteRow* rows;
    const std::uint16_t* pairs;
    const CodePointByte* encodings;
    std::size_t encoding_count;
};

// The table of the page with the Windows code page identifier `number`, or
// nullptr when the program has none (UTF-8 has no table).
const CodePageTable* code_page_table(std::uint16_t number);
