// Word-at-a-time byte searches for the hot paths: eight bytes are tested with
// a few integer operations instead of one comparison each. Little-endian
// machines only; elsewhere the callers keep their byte loops.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr bool word_scan_available = std::endian::native == std::endian::little;
inline constexpr std::size_t word_size = sizeof(std::uint64_t);

inline constexpr std::uint64_t low_bits = 0x0101010101010101ULL;
inline constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

inline std::uint64_t load_word(const char* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The high bit of each byte of `word` that equals `byte`, exactly (no false
// positives from borrows between bytes).
inline std::uint64_t equal_bytes(std::uint64_t word, unsigned char byte)
{
    const std::uint64_t diff = word ^ (low_bits * byte);
    const std::uint64_t low7 = ~high_bits;
    return ~(((diff & low7) + low7) | diff | low7);
}

// Index of the first byte flagged in a mask of high bits.
inline std::size_t first_flagged(std::uint64_t mask)
{
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
}

// Index of the last byte flagged in a mask of high bits.
inline std::size_t last_flagged(std::uint64_t mask)
{
    return word_size - 1 - static_cast<std::size_t>(std::countl_zero(mask)) / 8;
}
