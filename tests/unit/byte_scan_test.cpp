#include "text/byte_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// The eight bytes of a word, first byte first.
std::array<unsigned char, word_size> bytes_of(std::uint64_t word)
{
    std::array<unsigned char, word_size> bytes{};
    for (std::size_t i = 0; i < word_size; ++i) {
        bytes[i] = static_cast<unsigned char>(word >> (8 * i));
    }
    return bytes;
}

// Words that hold `byte` at `position` among neighbours of every kind:
// bytes one above and one below it (the borrows of a careless test), NUL,
// 0x7F, 0x80 and 0xFF.
std::array<std::uint64_t, 4> words_with(unsigned char byte, std::size_t position)
{
    const unsigned char around[4][2] = {
        {static_cast<unsigned char>(byte + 1), static_cast<unsigned char>(byte - 1)},
        {0x00, 0xFF},
        {0x7F, 0x80},
        {byte, 0x01}};
    std::array<std::uint64_t, 4> words{};
    for (std::size_t kind = 0; kind < 4; ++kind) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < word_size; ++i) {
            const unsigned char value = i == position ? byte : around[kind][i % 2];
            word |= std::uint64_t{value} << (8 * i);
        }
        words[kind] = word;
    }
    return words;
}

} // namespace

TEST(ByteScan, LoadsTheFirstByteLowestAndStoresItBack)
{
    const char bytes[word_size + 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (std::size_t offset = 0; offset < 4; ++offset) {
        const std::uint64_t word = load_word(bytes + offset);
        for (std::size_t i = 0; i < word_size; ++i) {
            EXPECT_EQ(bytes_of(word)[i], bytes[offset + i]);
        }
        char copy[word_size] = {};
        store_word(copy, word);
        EXPECT_EQ(std::memcmp(copy, bytes + offset, word_size), 0);
    }
}

TEST(ByteScan, FlagsExactlyTheBytesThatEqualOrAreBelow)
{
    for (unsigned value = 0; value < 256; ++value) {
        const auto byte = static_cast<unsigned char>(value);
        for (std::size_t position = 0; position < word_size; ++position) {
            for (const std::uint64_t word : words_with(byte, position)) {
                const auto bytes = bytes_of(word);
                for (const unsigned char probe :
                     {byte, static_cast<unsigned char>(byte ^ 1U), static_cast<unsigned char>(0x20),
                      static_cast<unsigned char>('&')}) {
                    const std::uint64_t equal = equal_bytes(word, probe);
                    const std::uint32_t equal_bits = byte_bits(equal);
                    for (std::size_t i = 0; i < word_size; ++i) {
                        const bool expected = bytes[i] == probe;
                        ASSERT_EQ(bytes_of(equal)[i], expected ? 0x80 : 0x00)
                            << "word " << std::hex << word << " byte " << i;
                        ASSERT_EQ((equal_bits >> i) & 1U, expected ? 1U : 0U);
                    }
                    ASSERT_EQ(equal_bits >> word_size, 0U);
                    if (equal != 0) {
                        std::size_t first = 0;
                        while (bytes[first] != probe) {
                            ++first;
                        }
                        std::size_t last = word_size - 1;
                        while (bytes[last] != probe) {
                            --last;
                        }
                        ASSERT_EQ(first_flagged(equal), first);
                        ASSERT_EQ(last_flagged(equal), last);
                    }
                }
                for (const unsigned bound : {0x01U, 0x08U, 0x20U, 0x7FU, 0x80U}) {
                    const std::uint64_t below =
                        below_bytes(word, static_cast<unsigned char>(bound));
                    for (std::size_t i = 0; i < word_size; ++i) {
                        ASSERT_EQ(bytes_of(below)[i], bytes[i] < bound ? 0x80 : 0x00)
                            << "word " << std::hex << word << " bound " << bound;
                    }
                }
            }
        }
    }
}
