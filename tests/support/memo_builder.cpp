#include "memo_builder.h"

#include <algorithm>

namespace {

void put_le16(std::string& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<char>(value & 0xFFU);
    bytes[at + 1] = static_cast<char>((value >> 8U) & 0xFFU);
}

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8U * i)) & 0xFFU);
    }
}

void put_be16(std::string& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<char>((value >> 8U) & 0xFFU);
    bytes[at + 1] = static_cast<char>(value & 0xFFU);
}

void put_be32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8U * (3 - i))) & 0xFFU);
    }
}

std::string le32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    put_le32(bytes, 0, value);
    return bytes;
}

std::string be32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    put_be32(bytes, 0, value);
    return bytes;
}

// Pads the file with zero bytes to a whole number of blocks.
void pad_to_block(MemoFileBuilder& builder)
{
    const std::size_t remainder = builder.bytes.size() % builder.block_size;
    if (remainder != 0) {
        builder.bytes.append(builder.block_size - remainder, '\0');
    }
}

std::uint32_t next_block(const MemoFileBuilder& builder)
{
    return static_cast<std::uint32_t>((builder.bytes.size() + builder.block_size - 1) /
                                      builder.block_size);
}

} // namespace

MemoFileBuilder dbase3_memo_builder()
{
    MemoFileBuilder builder;
    builder.flavour = MemoFlavour::dbase3;
    builder.block_size = 512;
    builder.bytes.assign(512, '\0');
    return builder;
}

MemoFileBuilder dbase4_memo_builder(std::uint16_t header_block_size)
{
    MemoFileBuilder builder;
    builder.flavour = MemoFlavour::dbase4;
    builder.block_size = header_block_size == 0 ? 512U : header_block_size;
    builder.bytes.assign(std::max<std::size_t>(builder.block_size, 24), '\0');
    put_le16(builder.bytes, 20, header_block_size);
    pad_to_block(builder);
    return builder;
}

MemoFileBuilder foxpro_memo_builder(std::uint16_t block_size)
{
    MemoFileBuilder builder;
    builder.flavour = MemoFlavour::foxpro;
    builder.block_size = block_size == 0 ? 1U : block_size;
    builder.bytes.assign(512, '\0');
    put_be16(builder.bytes, 6, block_size);
    pad_to_block(builder);
    return builder;
}

std::uint32_t add_memo(MemoFileBuilder& builder, std::string_view content,
                       std::uint32_t foxpro_type)
{
    const std::uint32_t block = next_block(builder);
    pad_to_block(builder);
    switch (builder.flavour) {
    case MemoFlavour::dbase3:
        builder.bytes.append(content);
        builder.bytes.append("\x1A\x1A");
        break;
    case MemoFlavour::dbase4:
        builder.bytes.append("\xFF\xFF\x08\x00", 4);
        builder.bytes.append(le32(static_cast<std::uint32_t>(content.size() + 8)));
        builder.bytes.append(content);
        break;
    case MemoFlavour::foxpro:
        builder.bytes.append(be32(foxpro_type));
        builder.bytes.append(be32(static_cast<std::uint32_t>(content.size())));
        builder.bytes.append(content);
        break;
    }
    pad_to_block(builder);
    return block;
}

void add_raw(MemoFileBuilder& builder, std::string_view bytes)
{
    builder.bytes.append(bytes);
}

std::string memo_file_bytes(const MemoFileBuilder& builder)
{
    std::string bytes = builder.bytes;
    const std::uint32_t next = next_block(builder);
    if (builder.flavour == MemoFlavour::foxpro) {
        put_be32(bytes, 0, next);
    } else {
        put_le32(bytes, 0, next);
    }
    return bytes;
}

std::string memo_field(std::uint32_t block)
{
    std::string digits = block == 0 ? std::string() : std::to_string(block);
    return std::string(10 - digits.size(), ' ') + digits;
}

std::string binary_memo_field(std::uint32_t block)
{
    return le32(block);
}
