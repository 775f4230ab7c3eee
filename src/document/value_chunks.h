// The chunks that the value kernel examines and moves at once: 16 bytes in
// two words of plain integer code on every machine; on x86 also 16 bytes in
// an SSE2 register. A chunk is made from
// the bytes at a pointer, stores them, and tells with one bit per byte which
// of them equal a given byte, which are spaces or NULs, which are ASCII
// digits, which are ampersands or control bytes up to
// the last that may change a value, and which a well-formed value may not
// hold as they are: the control bytes, '&', '<', '>' and the bytes from
// 0x80 up; or, in the label's own page, of the bytes from 0x80 up only
// those from 0x80 to 0x9F, where the pages' undefined bytes lie.
//
// The x86 chunk's functions are built for its instruction set only and pass
// their registers through `this`, never by value, so that code built for the
// base set may hold and call them; the kernel's entry points for that set
// inline them.
#pragma once

#include "text/byte_scan.h"

#include <cstddef>
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#define KORVANE_X86_CHUNKS 1
#include <immintrin.h>
#else
#define KORVANE_X86_CHUNKS 0
#endif

// The last byte value below which a byte may change a value: NUL, the
// fixed-text marks 0x08 to 0x14, the line feed and the carriage return all
// lie at or below it. Other bytes, the control bytes above it among them,
// are copied as they are.
inline constexpr unsigned char last_control = 0x14;
// The first byte that is no control byte: in a well-formed value every byte
// below it is escaped or replaced.
inline constexpr unsigned char first_printable = 0x20;

// 16 bytes as two words.
class PortableChunk {
  public:
    static constexpr std::size_t size = 2 * word_size;

    explicit PortableChunk(const char* from)
        : first_(load_word(from)), second_(load_word(from + word_size))
    {
    }
    void store(char* to) const
    {
        store_word(to, first_);
        store_word(to + word_size, second_);
    }
    [[nodiscard]] std::uint32_t equal(char byte) const
    {
        const auto value = static_cast<unsigned char>(byte);
        return byte_bits(equal_bytes(first_, value)) |
               (byte_bits(equal_bytes(second_, value)) << word_size);
    }
    [[nodiscard]] std::uint32_t blank_or_nul() const
    {
        return byte_bits(equal_bytes(first_ | (low_bits * ' '), ' ')) |
               (byte_bits(equal_bytes(second_ | (low_bits * ' '), ' ')) << word_size);
    }
    [[nodiscard]] std::uint32_t digits() const
    {
        // A digit is a byte below 10 once '0' is taken from it.
        return byte_bits(below_bytes(first_ ^ (low_bits * '0'), 10)) |
               (byte_bits(below_bytes(second_ ^ (low_bits * '0'), 10)) << word_size);
    }
    [[nodiscard]] std::uint32_t control_or_ampersand() const
    {
        return byte_bits(below_bytes(first_, last_control + 1) | equal_bytes(first_, '&')) |
               (byte_bits(below_bytes(second_, last_control + 1) | equal_bytes(second_, '&'))
                << word_size);
    }
    [[nodiscard]] std::uint32_t well_formed_marks() const
    {
        return byte_bits(markup_marks_of(first_) | (first_ & high_bits)) |
               (byte_bits(markup_marks_of(second_) | (second_ & high_bits)) << word_size);
    }
    [[nodiscard]] std::uint32_t own_page_marks() const
    {
        return byte_bits(markup_marks_of(first_) |
                         below_bytes(first_ & ~high_bits, first_printable)) |
               (byte_bits(markup_marks_of(second_) |
                          below_bytes(second_ & ~high_bits, first_printable))
                << word_size);
    }

  private:
    // The high bit of each byte of `word` that no well-formed value holds
    // as it is: a control byte, '&', '<' or '>'.
    static std::uint64_t markup_marks_of(std::uint64_t word)
    {
        return below_bytes(word, first_printable) | equal_bytes(word, '&') |
               equal_bytes(word, '<') | equal_bytes(word, '>');
    }

    std::uint64_t first_;
    std::uint64_t second_;
};

#if KORVANE_X86_CHUNKS

// The instruction set of the x86 chunk and of the kernel built for it. A
// build compiled for it (the 64-bit ones, and the Windows build) takes its
// path without asking; other 32-bit builds test for it at run time.
#define KORVANE_SSE2_TARGET "sse2"

// 16 bytes in an SSE2 register.
class Sse2Chunk {
  public:
    static constexpr std::size_t size = 16;

    [[gnu::target(KORVANE_SSE2_TARGET)]] explicit Sse2Chunk(const char* from)
        : bytes_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)))
    {
    }
    [[gnu::target(KORVANE_SSE2_TARGET)]] void store(char* to) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes_);
    }
    [[gnu::target(KORVANE_SSE2_TARGET)]] [[nodiscard]] std::uint32_t equal(char byte) const
    {
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(bytes_, _mm_set1_epi8(byte))));
    }
    [[gnu::target(KORVANE_SSE2_TARGET)]] [[nodiscard]] std::uint32_t blank_or_nul() const
    {
        // A space and a NUL differ in the space's bit alone.
        const __m128i space = _mm_set1_epi8(' ');
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes_, space), space)));
    }
    [[gnu::target(KORVANE_SSE2_TARGET)]] [[nodiscard]] std::uint32_t digits() const
    {
        // A digit less '0' is at most 9, unsigned.
        const __m128i from_zero = _mm_sub_epi8(bytes_, _mm_set1_epi8('0'));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(9)), from_zero)));
    }
    [[gnu::target(KORVANE_SSE2_TARGET)]] [[nodiscard]] std::uint32_t control_or_ampersand() const
    {
        // Unsigned: a byte is at most the last control byte when the smaller
        // of the two is the byte itself.
        const __m128i control = _mm_cmpeq_epi8(
            _mm_min_epu8(bytes_, _mm_set1_epi8(static_cast<char>(last_control))), bytes_);
        const __m128i ampersand = _mm_cmpeq_epi8(bytes_, _mm_set1_epi8('&'));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(control, ampersand)));
    }
    [[gnu::target(KORVANE_SSE2_TARGET)]] [[nodiscard]] std::uint32_t well_formed_marks() const
    {
        // As signed bytes, the control bytes and those from 0x80 up are the
        // ones below the space.
        const __m128i control_or_high =
            _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(first_printable)), bytes_);
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(control_or_high, markup())));
    }
    [[gnu::target(KORVANE_SSE2_TARGET)]] [[nodiscard]] std::uint32_t own_page_marks() const
    {
        // Without their high bit, the control bytes and those from 0x80 to
        // 0x9F are the bytes below the space.
        const __m128i low_seven = _mm_and_si128(bytes_, _mm_set1_epi8(0x7F));
        const __m128i control_or_high_control =
            _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(first_printable)), low_seven);
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(control_or_high_control, markup())));
    }

  private:
    // '&', '<' and '>': the two brackets differ from each other in bit 1
    // alone, and no other byte with that bit set is either.
    [[gnu::target(KORVANE_SSE2_TARGET)]] [[nodiscard]] __m128i markup() const
    {
        const __m128i brackets =
            _mm_cmpeq_epi8(_mm_or_si128(bytes_, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
        return _mm_or_si128(brackets, _mm_cmpeq_epi8(bytes_, _mm_set1_epi8('&')));
    }

    __m128i bytes_;
};

#endif
