#include "text/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace std::string_literals;

// Bytes of every kind: high bits set (which a signed char would spread),
// NULs, and each byte distinct so that a swapped pair shows.
const std::string order_bytes = "\x01\x82\x00\xFF\x7F\x80\x10\xFE"s;

struct OrderCase {
    std::size_t width;
    std::uint64_t little;
    std::uint64_t big;
};

TEST(ByteOrder, ReadsEachWidthInEachOrderWhateverTheMachine)
{
    const OrderCase cases[] = {
        {2, 0x8201U, 0x0182U},
        {4, 0xFF008201U, 0x018200FFU},
        {8, 0xFE10807FFF008201ULL, 0x018200FF7F8010FEULL},
    };
    const char* const bytes = order_bytes.data();
    for (const OrderCase& c : cases) {
        EXPECT_EQ(little_endian(bytes, c.width), c.little) << c.width;
        EXPECT_EQ(big_endian(bytes, c.width), c.big) << c.width;
    }
    EXPECT_EQ(little_endian_16(bytes), cases[0].little);
    EXPECT_EQ(big_endian_16(bytes), cases[0].big);
    EXPECT_EQ(little_endian_32(bytes), cases[1].little);
    EXPECT_EQ(big_endian_32(bytes), cases[1].big);
    EXPECT_EQ(little_endian_64(bytes), cases[2].little);
    EXPECT_EQ(big_endian_64(bytes), cases[2].big);
}

TEST(ByteOrder, ReadsFromAnyPlaceAndOnlyTheBytesCounted)
{
    // The bytes after those counted change nothing.
    const std::string bytes = "\xAA\x34\x12\xBB"s;
    EXPECT_EQ(little_endian_16(bytes.data() + 1), 0x1234U);
    EXPECT_EQ(big_endian_16(bytes.data() + 1), 0x3412U);
    EXPECT_EQ(little_endian(bytes.data(), 0), 0U);
    EXPECT_EQ(big_endian(bytes.data(), 1), 0xAAU);
}
