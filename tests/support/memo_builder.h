// Builds the bytes of small memo files for the tests: dBASE III and dBASE IV
// .dbt files and FoxPro .fpt files, one memo after another, each at the
// next free block, with the header values open to being set to a lie.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class MemoFlavour {
    dbase3,
    dbase4,
    foxpro,
};

struct MemoFileBuilder {
    MemoFlavour flavour = MemoFlavour::dbase3;
    // The block size that the file's blocks are laid out by.
    std::uint32_t block_size = 512;
    // The file so far: the header, then whole blocks.
    std::string bytes;
};

// A dBASE III memo file: a header block of 512 bytes and nothing after it.
MemoFileBuilder dbase3_memo_builder();

// A dBASE IV memo file whose header holds `header_block_size` at offset 20;
// its blocks are laid out by that size, or by 512 where it is 0. The header
// is the first block.
MemoFileBuilder dbase4_memo_builder(std::uint16_t header_block_size);

// A FoxPro memo file whose 512-byte header holds `block_size` (big-endian)
// at offset 6; the first memo goes into the first block after the header.
MemoFileBuilder foxpro_memo_builder(std::uint16_t block_size);

// The FoxPro memo types.
inline constexpr std::uint32_t foxpro_picture = 0;
inline constexpr std::uint32_t foxpro_text = 1;
inline constexpr std::uint32_t foxpro_object = 2;

// Appends `content` as one memo at the next free block and returns that
// block's number. dBASE III: the content and two 0x1A bytes; dBASE IV: the
// mark FF FF 08 00, the length (content + 8) and the content; FoxPro: the
// type `foxpro_type` and the length of the content, big-endian, and the
// content. Each memo is padded with zero bytes to whole blocks.
std::uint32_t add_memo(MemoFileBuilder& builder, std::string_view content,
                       std::uint32_t foxpro_type = foxpro_text);

// Appends `bytes` as they are, for a memo block written by hand.
void add_raw(MemoFileBuilder& builder, std::string_view bytes);

// Returns the file's bytes, with the next free block filled in the header.
std::string memo_file_bytes(const MemoFileBuilder& builder);

// Returns a memo field's 10 bytes naming `block`: right-aligned decimal
// digits after spaces, or all spaces for block 0.
std::string memo_field(std::uint32_t block);

// Returns a memo field's 4 bytes naming `block`, little-endian.
std::string binary_memo_field(std::uint32_t block);
