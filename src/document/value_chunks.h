// The chunks that the value kernel examines and moves at once: 16 bytes in
// two words of plain integer code on every machine; on x86 also 16 bytes in
// an SSE2 register. A chunk is made from
// the bytes at a pointer, stores them, and tells with one bit per byte which
// of them equal a given byte, which are ampersands or control bytes up to
// the last that may change a value, which no well-formed value holds as
// they are (control bytes, '&', '<', '>'), and which a well-formed value of
// another page than the label's may not (those and the bytes from 0x80 up);
// and which equal the bytes of another chunk.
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
    [[nodiscard]] std::uint32_t equal(const PortableChunk& other) const
    {
        return byte_bits(equal_words(first_, other.first_)) |
               (byte_bits(equal_words(second_, other.second_)) << word_size);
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
    [[nodiscard]] std::uint32_t markup_marks() const
    {
        return byte_bits(markup_marks_of(first_)) |
               (byte_bits(markup_marks_of(second_)) << word_size);
    }

  private:
    // The high bit of each byte in which `a` and `b` are equal.
    static std::uint64_t equal_words(std::uint64_t a, std::uint64_t b)
    {
        const std::uint64_t diff = a ^ b;
        const std::uint64_t low7 = ~high_bits;
        return ~(((diff & low7) + low7) | diff | low7);
    }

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

// The instruction set of the x86 chunk and of the kernel built for it; the
// 32-bit build is compiled without SSE and tests for it at run time.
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
    [[gnu::target(KORVANE_SSE2_TARGET)]] [[nodiscard]] std::uint32_t
    equal(const Sse2Chunk& other) const
    {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes_, other.bytes_)));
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
    [[gnu::target(KORVANE_SSE2_TARGET)]] [[nodiscard]] std::uint32_t markup_marks() const
    {
        const __m128i control = _mm_cmpeq_epi8(
            _mm_min_epu8(bytes_, _mm_set1_epi8(static_cast<char>(first_printable - 1))), bytes_);
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(control, markup())));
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
