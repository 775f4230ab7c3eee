// The fast path of value cleaning. Most fields are plain: they hold no byte
// below 0x20, so no NUL, no line feed, no carriage return and no fixed-text
// mark, and their cleaned value is their bytes with the first ampersand
// spelled out and the trailing spaces trimmed. Such a field is examined sixteen bytes at a time and
// copied in whole chunks.
#pragma once

#include <cstddef>

// The bytes the fast path may read and write past the end of what it
// covers: one chunk less one byte.
inline constexpr std::size_t plain_chunk_size = 16;

// The longest field the fast path takes.
inline constexpr std::size_t plain_length_limit = 64;

// Where a plain field's cleaned value lies in its bytes: it is `[0, kept)` of
// them, with the byte at `ampersand` written as "and" when that is less than
// `kept`. A field that is not plain has `kept` set to not_plain.
struct PlainField {
    std::size_t kept = 0;
    std::size_t ampersand = 0;
};

inline constexpr std::size_t not_plain = ~std::size_t{0};

// Examines the `length` bytes at `field`, reading up to plain_chunk_size - 1
// bytes past them; a field longer than plain_length_limit counts as not
// plain and is left to the general path.
PlainField scan_plain_field(const char* field, std::size_t length);

// The longest field that write_short_plain_field takes: two chunks.
inline constexpr std::size_t short_field_limit = 2 * plain_chunk_size;

// Writes the line of a plain field of at most short_field_limit bytes whose
// tags are at most plain_chunk_size bytes each, as `start_tag`, the cleaned
// value and `end_tag` (the tags as in copy_chunks), and returns its end;
// nullptr when the field is not plain. Reads up to plain_chunk_size bytes
// past the field and writes up to plain_chunk_size + 2 bytes past the end of
// each piece it writes.
char* write_short_plain_field(char* to, const char* field, std::size_t length,
                              const char* start_tag, std::size_t start_length, const char* end_tag,
                              std::size_t end_length);

// Writes the line of a plain field of at most plain_length_limit bytes, as
// write_short_plain_field does, for fields or tags longer than it takes;
// nullptr when the field is not plain.
char* write_plain_field(char* to, const char* field, std::size_t length, const char* start_tag,
                        std::size_t start_length, const char* end_tag, std::size_t end_length);

// Copies `count` bytes from `from` to `to` in whole chunks, at least one,
// reading and writing up to plain_chunk_size bytes past them; returns the end
// of the `count` bytes.
char* copy_chunks(char* to, const char* from, std::size_t count);
