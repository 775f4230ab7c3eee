// Numbers read from the bytes of a file in the file's byte order, whatever
// the machine's own: the table's header and FoxPro's binary fields are
// little-endian, the FoxPro memo file's header and blocks and the binary
// numbers of dBASE 7 big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns the `count` bytes at `bytes` (at most 8) as an unsigned
// little-endian number: the first byte the lowest.
inline std::uint64_t little_endian(const char* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

// Returns the `count` bytes at `bytes` (at most 8) as an unsigned
// big-endian number: the first byte the highest.
inline std::uint64_t big_endian(const char* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

// Returns the 2 bytes at `bytes` as an unsigned little-endian number.
inline std::uint16_t little_endian_16(const char* bytes)
{
    return static_cast<std::uint16_t>(little_endian(bytes, 2));
}

// Returns the 4 bytes at `bytes` as an unsigned little-endian number.
inline std::uint32_t little_endian_32(const char* bytes)
{
    return static_cast<std::uint32_t>(little_endian(bytes, 4));
}

// Returns the 8 bytes at `bytes` as an unsigned little-endian number.
inline std::uint64_t little_endian_64(const char* bytes)
{
    return little_endian(bytes, 8);
}

// Returns the 2 bytes at `bytes` as an unsigned big-endian number.
inline std::uint16_t big_endian_16(const char* bytes)
{
    return static_cast<std::uint16_t>(big_endian(bytes, 2));
}

// Returns the 4 bytes at `bytes` as an unsigned big-endian number.
inline std::uint32_t big_endian_32(const char* bytes)
{
    return static_cast<std::uint32_t>(big_endian(bytes, 4));
}

// Returns the 8 bytes at `bytes` as an unsigned big-endian number.
inline std::uint64_t big_endian_64(const char* bytes)
{
    return big_endian(bytes, 8);
}
