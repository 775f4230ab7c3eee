// Word-at-a-time byte tests for the hot paths: eight bytes are tested with a
// few integer operations instead of one comparison each. A word holds its
// first byte in its lowest bits on every machine, so the same code is right
// whatever the byte order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr std::size_t word_size = sizeof(std::uint64_t);

inline constexpr std::uint64_t low_bits = 0x0101010101010101ULL;
inline constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// Turns a word between the machine's byte order and the order of the words
// here, first byte lowest.
inline std::uint64_t in_word_order(std::uint64_t word)
{
    if constexpr (std::endian::native == std::endian::big) {
        return __builtin_bswap64(word);
    }
    return word;
}

// The eight bytes at `bytes` as a word.
inline std::uint64_t load_word(const char* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return in_word_order(word);
}

// Stores the bytes of `word` at `bytes`, as load_word took them.
inline void store_word(char* bytes, std::uint64_t word)
{
    word = in_word_order(word);
    std::memcpy(bytes, &word, sizeof word);
}

// The high bit of each byte of `word` that equals `byte`, exactly (no false
// positives from borrows between bytes).
inline std::uint64_t equal_bytes(std::uint64_t word, unsigned char byte)
{
    const std::uint64_t diff = word ^ (low_bits * byte);
    const std::uint64_t low7 = ~high_bits;
    return ~(((diff & low7) + low7) | diff | low7);
}

// The high bit of each byte of `word` below `bound`, which is at most 0x80,
// exactly.
inline std::uint64_t below_bytes(std::uint64_t word, unsigned char bound)
{
    // The low seven bits of a byte plus 0x80 - bound reach its high bit
    // when they are at least `bound`; a byte with its high bit set is never
    // below. No sum carries into the next byte.
    const std::uint64_t low7 = ~high_bits;
    return ~(((word & low7) + low_bits * (0x80U - bound)) | word) & high_bits;
}

// The high bits of a mask as one bit per byte, bit i for byte i.
inline std::uint32_t byte_bits(std::uint64_t mask)
{
    // Each flag, moved to bit 0 of its byte, is multiplied onto bits 56 to
    // 63 once and onto no other bit there.
    constexpr std::uint64_t gather = 0x0102040810204080ULL;
    return static_cast<std::uint32_t>(((mask >> 7U) * gather) >> 56U);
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
