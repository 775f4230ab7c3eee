// The fast path of value cleaning. Most fields are plain: they hold no byte
// below 0x20, so no NUL, no line feed, no carriage return and no fixed-text
// mark, and their cleaned value is their bytes with the first ampersand
// spelled out and the trailing spaces trimmed. Such a field is examined
// sixteen bytes at a time, or thirty-two where the processor can, and copied
// in whole chunks. Texts that end at a NUL and fixed texts are taken here
// too; anything else is left to the general path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The fast path moves bytes in chunks of this size.
inline constexpr std::size_t plain_chunk_size = 16;

// The longest field the fast path takes.
inline constexpr std::size_t plain_length_limit = 64;

// The longest field that write_short_plain_value takes: two chunks.
inline constexpr std::size_t short_field_limit = 2 * plain_chunk_size;

// How far the fast path may read past the bytes it covers and write past
// the end of what it writes.
inline constexpr std::size_t plain_overrun = 2 * plain_chunk_size;

// The masks write_short_plain_value needs of a field of `length` bytes, one
// bit per byte: the bits of its bytes, and the bit of a byte that trimming
// never removes (a one-byte value keeps its byte).
struct ShortFieldMasks {
    std::uint32_t inside = 0;
    std::uint32_t untrimmed = 0;
};
ShortFieldMasks short_field_masks(std::size_t length);

// Writes the cleaned value of the field of `length` bytes at `field`, at most
// short_field_limit of them, whose masks are `masks`, and returns its end.
// The field's text may end at a NUL; nullptr, having written nothing that
// counts, when the text is not plain. Reads up to short_field_limit bytes
// from `field` whatever its length.
char* write_short_plain_value(char* to, const char* field, std::size_t length,
                              ShortFieldMasks masks);

// Writes the cleaned value of a plain field of at most plain_length_limit
// bytes, as write_short_plain_value does, for fields longer than it takes;
// nullptr when the field is not plain. Reads up to plain_chunk_size - 1
// bytes past the field.
char* write_plain_value(char* to, const char* field, std::size_t length);

// The fixed text that replaces a value beginning with `first`: "True" for
// 0x08, "False" for 0x09, one space for 0x0A to 0x14; an empty view for any
// other byte. The texts are followed by padding, so they can be copied in
// whole chunks.
std::string_view fixed_text(char first);

// Where a field lies in its record, with its masks, and where the piece of
// tags written after its value lies in the tag store.
struct PlainColumn {
    std::uint32_t first = 0;
    std::uint32_t length = 0;
    ShortFieldMasks masks;
    std::uint32_t glue_length = 0;
    std::size_t glue = 0;
};

// How far write_plain_fields came: the end of what it wrote and the first
// column it did not write.
struct PlainRun {
    char* end = nullptr;
    const PlainColumn* column = nullptr;
};

// Writes the fields of `record` from `column` up to `stop` in turn, each
// value followed by its piece of `tags` (copied in whole chunks), and stops
// before the first field that is not plain.
PlainRun write_plain_fields(char* to, const char* record, const char* tags,
                            const PlainColumn* column, const PlainColumn* stop);

// Whether the processor runs write_plain_fields_wide.
bool wide_chunks_available();

// write_plain_fields with the short fields examined 32 bytes at a time, for
// processors that wide_chunks_available finds able to.
PlainRun write_plain_fields_wide(char* to, const char* record, const char* tags,
                                 const PlainColumn* column, const PlainColumn* stop);

// Copies `count` bytes from `from` to `to` in whole chunks, reading and
// writing up to plain_overrun bytes past them; returns the end of the
// `count` bytes.
char* copy_chunks(char* to, const char* from, std::size_t count);
