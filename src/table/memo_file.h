// Reader of the memo file beside a table: dBASE III and dBASE IV .dbt files
// and FoxPro .fpt files. A memo field holds the number of the block where
// its memo begins; the reader finds that block and hands out the memo's
// bytes piece by piece through a window of fixed size, so that memory stays
// the same whatever the file's size or a memo's length, and a file whose
// memos are named in the order of their blocks is read once, front to back.
// Every place and length is checked against the file's size before any byte
// is read; what cannot be read is a status, never a crash or an allocation
// that a length field asks for.
#pragma once

#include "platform/binary_file.h"
#include "table/memo_summary.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// dBASE III .dbt: blocks of 512 bytes; block 0 is the header.
inline constexpr std::uint64_t dbase3_block_size = 512;
inline constexpr std::uint64_t dbase3_header_size = 512;
// dBASE III memo: its bytes run up to this byte.
inline constexpr char dbase3_memo_end = 0x1A;

// dBASE IV .dbt header: block size, 2-byte little-endian at 20 (0 means
// 512); a file shorter than the header fields up to it has no block size.
inline constexpr std::size_t dbase4_block_size_offset = 20;
inline constexpr std::size_t dbase4_header_fields = 22;
inline constexpr std::uint64_t dbase4_default_block_size = 512;
// dBASE IV memo block: the mark FF FF 08 00, then a 4-byte little-endian
// length that counts the 8 bytes of mark and length.
inline constexpr std::string_view dbase4_block_mark = "\xFF\xFF\x08\x00";
inline constexpr std::size_t dbase4_block_length_offset = 4;
inline constexpr std::size_t dbase4_block_header_size = 8;
// dBASE IV text memo: its text ends early at either of these bytes.
inline constexpr char dbase4_field_end = 0x1F;
inline constexpr char dbase4_memo_end = 0x1A;

// FoxPro .fpt header: 512 bytes, block size 2-byte big-endian at 6 (0 means
// memos placed by the byte). Blocks smaller than the header number it too; a
// block inside it is read like any other, as the reference readers do
// (Visual FoxPro tables name blocks 1 to 3 there for empty general fields).
inline constexpr std::uint64_t foxpro_header_size = 512;
inline constexpr std::size_t foxpro_block_size_offset = 6;
// Both headers' block size fields: 2 bytes.
inline constexpr std::size_t block_size_field_size = 2;
// FoxPro memo block: 4-byte big-endian type at 0, 4-byte big-endian length
// of the bytes after these 8 at 4.
inline constexpr std::size_t foxpro_block_length_offset = 4;
inline constexpr std::size_t foxpro_block_header_size = 8;
// FoxPro memo types: 1 is text; 0 (picture), 2 (object) and any other are
// binary.
inline constexpr std::uint32_t foxpro_text_memo = 1;

// Memo block number held as ASCII digits in a field of any length but this
// one, which holds a 4-byte little-endian number.
inline constexpr std::size_t binary_block_number_size = 4;

// Bytes of the memo file held in memory at a time.
inline constexpr std::size_t memo_window_size = std::size_t{64} << 10U;

// The three layouts of memo files.
enum class MemoFormat {
    dbase3,
    dbase4,
    foxpro,
};

// A block number as a memo field holds it.
struct MemoBlockNumber {
    // False when the field holds neither a number nor blanks.
    bool valid = true;
    // 0 when the field names no memo.
    std::uint64_t block = 0;
};

// Returns the block number that the memo field `field` (all its bytes, NULs
// included) names: with 4 bytes a little-endian unsigned number, otherwise
// decimal digits between spaces or NULs; blank or all zeros is 0.
MemoBlockNumber parse_memo_block(std::string_view field);

// Returns the names the memo file of `table_name` may have, in the order
// they are tried: its base with .fpt, .FPT, .dbt, .DBT.
std::vector<std::string> memo_file_candidates(std::string_view table_name);

// Returns the first of memo_file_candidates that names a regular file;
// empty when none does.
std::string find_memo_file(std::string_view table_name);

// Returns the first of memo_file_candidates that names something other
// than a regular file (a directory, a FIFO, a device, or a link to one),
// without opening it; empty when none does.
std::string find_irregular_memo_file(std::string_view table_name);

// Returns the layout of the memo file `memo_name` beside a table of version
// byte `table_version`: FoxPro for .fpt in either case, dBASE III for a
// .dbt of version 0x83, dBASE IV for any other .dbt.
MemoFormat memo_format_of(std::string_view memo_name, std::uint8_t table_version);

// An open memo file, its header values, its window and the memo being
// read.
struct MemoFile {
    BinaryFile file;
    MemoFormat format = MemoFormat::dbase3;
    std::uint64_t file_size = 0;
    std::uint64_t block_size = dbase3_block_size;
    // What every memo read reports while the header could not be read.
    MemoStatus header_status = MemoStatus::ok;
    // The error number of the read or seek that failed; 0 while none has.
    int read_errno = 0;

    // The window: the file's bytes from `window_offset`, `window_size` of
    // them, in a buffer of memo_window_size bytes.
    std::vector<char> window;
    std::uint64_t window_offset = 0;
    std::size_t window_size = 0;
    // Where the stream stands, so that reading on needs no seek; unknown
    // until the first read and after a failed one.
    std::uint64_t stream_offset = 0;
    bool stream_offset_known = false;

    // The memo being read: where its block begins, its first byte, its
    // next byte, the end of its bytes, and the bytes that end it early.
    std::uint64_t memo_block = 0;
    std::uint64_t memo_first = 0;
    std::uint64_t memo_next = 0;
    std::uint64_t memo_end = 0;
    std::string_view memo_stops;
    // True while the memo must still meet one of `memo_stops` before its
    // end: a dBASE III memo, whose end is only its end byte.
    bool memo_needs_stop = false;
};

// Wraps the opened memo file `file` of layout `format`, reading its size and
// header; a file too short for its header or whose size or header cannot be
// read gives a MemoFile whose every memo reports that.
MemoFile make_memo_file(BinaryFile file, MemoFormat format);

// How a memo begins.
struct MemoStart {
    MemoStatus status = MemoStatus::ok;
    // True for a memo of bytes rather than text: by the memo's own type in
    // a FoxPro file, by the field's type letter in a dBASE file.
    bool binary = false;
};

// Starts the memo at `block` of a field of type `field_type`, checking its
// place and length against the file; block 0 starts an empty memo. A memo
// that cannot be read yields no pieces.
[[nodiscard]] MemoStart start_memo(MemoFile& memo, std::uint64_t block, char field_type);

// A piece of a memo, valid until the next call on its MemoFile.
struct MemoPiece {
    MemoStatus status = MemoStatus::ok;
    // Empty at the end of the memo.
    std::string_view bytes;
};

// Returns the next bytes of the memo begun by start_memo, at most a window
// of them; an empty piece at its end. A read that fails, a file that ends
// early because it shrank after it was opened (cut_short), or a dBASE III
// memo that reaches the file's end without its end byte (no_end_mark, every
// byte up to that end handed out) ends the memo with a status other than
// ok, after the pieces already handed out.
[[nodiscard]] MemoPiece next_memo_piece(MemoFile& memo);

// Brings the memo begun by start_memo, from the start of its block, into
// the window, as much of it as the window holds, reading on forward, so
// that a memo that fits there can be started again (start_memo of the same
// block) and read again without reading the file. A read that fails here
// is met again, and reported, by next_memo_piece.
void hold_memo_in_window(MemoFile& memo);

// The bytes of the memo begun by start_memo, at most: the length its block
// states, or, where only an end byte ends it (dBASE III), how far that
// byte lies in the bytes the window holds of it; nothing when that is more
// than `most`, or when the end byte is not within the window's first
// `most` bytes of it. What the memo's pieces would meet (a failed read, a
// file cut short) counts as no bytes: those pieces report it.
[[nodiscard]] std::optional<std::uint64_t> memo_size_within(MemoFile& memo, std::uint64_t most);

// Moves the memo being read to `position` bytes after its first byte,
// back or on, within the bytes of it handed out so far, so that
// next_memo_piece reads from there; a byte that ended the memo early ends
// it again.
void move_in_memo(MemoFile& memo, std::uint64_t position);
