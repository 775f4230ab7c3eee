// The fast path of value cleaning. Most fields are plain: they hold no NUL
// byte and no line feed and do not begin with a fixed-text mark, so their
// cleaned value is their bytes with the first ampersand spelled out and the
// right end trimmed. Such a field is copied and examined sixteen bytes at a
// time in one pass.
#pragma once

#include <cstddef>

// The bytes the fast path may read and write past the end of what it
// covers: one chunk less one byte.
inline constexpr std::size_t plain_chunk_size = 16;

// The longest field the fast path takes.
inline constexpr std::size_t plain_length_limit = 64;

// Writes the cleaned value of the `length` bytes at `field` to `to` and
// returns its end, when the field is plain and at most plain_length_limit
// bytes long; otherwise returns nullptr, leaving the general path to it.
// Reads up to plain_chunk_size - 1 bytes past the field, and writes up to
// plain_chunk_size + 1 bytes past the value's end.
char* copy_plain_value(char* to, const char* field, std::size_t length);

// Copies `count` bytes from `from` to `to` in whole chunks, reading and
// writing up to plain_chunk_size - 1 bytes past them; returns the end of the
// `count` bytes.
char* copy_chunks(char* to, const char* from, std::size_t count);
