// Whether the header read from a file can be a dBASE table's at all: a
// failed run says that a file is no table, rather than where it broke, when
// its first bytes already show that it is none. Nothing here refuses a
// file; the run asks only once reading it has failed.
#pragma once

#include "table/table_reader.h"

#include <cstdint>

// The version bytes of the dBASE and FoxPro family, as written at offset 0.
// FoxBASE, and dBASE II, whose header has another layout.
inline constexpr std::uint8_t version_dbase2 = 0x02;
// dBASE III, FoxBASE+ and FoxPro, without a memo file.
inline constexpr std::uint8_t version_dbase3 = 0x03;
// dBASE IV and 7, without a memo file.
inline constexpr std::uint8_t version_dbase4 = 0x04;
// dBASE 5 for DOS and Windows, without a memo file.
inline constexpr std::uint8_t version_dbase5 = 0x05;
// Visual Objects, without a memo file.
inline constexpr std::uint8_t version_visual_objects = 0x07;
// Visual FoxPro.
inline constexpr std::uint8_t version_visual_foxpro = 0x30;
// Visual FoxPro with an autoincrement field.
inline constexpr std::uint8_t version_visual_foxpro_autoincrement = 0x31;
// Visual FoxPro with varchar or varbinary fields.
inline constexpr std::uint8_t version_visual_foxpro_varchar = 0x32;
// dBASE IV SQL table, without a memo file.
inline constexpr std::uint8_t version_dbase4_sql_table = 0x43;
// dBASE IV SQL system file, without a memo file.
inline constexpr std::uint8_t version_dbase4_sql_system = 0x63;
// dBASE IV with a memo file, in the wide descriptor form.
inline constexpr std::uint8_t version_dbase4_wide_memo = 0x7B;
// dBASE III and FoxBASE+ with a memo file.
inline constexpr std::uint8_t version_dbase3_memo = 0x83;
// dBASE IV with a memo file.
inline constexpr std::uint8_t version_dbase4_memo = 0x8B;
// dBASE 7 with a memo file.
inline constexpr std::uint8_t version_dbase7_memo = 0x8C;
// dBASE IV SQL table with a memo file.
inline constexpr std::uint8_t version_dbase4_sql_memo = 0x8E;
// Flagship, with a memo file.
inline constexpr std::uint8_t version_flagship_memo = 0xB3;
// dBASE IV SQL table with a memo file, second form.
inline constexpr std::uint8_t version_dbase4_sql_table_memo = 0xCB;
// Clipper's SIX driver, with a memo file.
inline constexpr std::uint8_t version_clipper_six_memo = 0xE5;
// FoxPro 2 with a memo file.
inline constexpr std::uint8_t version_foxpro2_memo = 0xF5;
// FoxBASE with a memo file.
inline constexpr std::uint8_t version_foxbase_memo = 0xFB;

// Returns whether `version` is one of the family's version bytes above.
bool is_known_version(std::uint8_t version);

// What shows that a file is no table the program reads.
enum class TableDoubt {
    // Nothing: the header can be a table's.
    none,
    // The file holds no byte at all.
    empty,
    // The version byte of dBASE II, whose header the reader does not read.
    dbase2,
    // A version byte that no dBASE or FoxPro program writes.
    unknown_version,
    // A header length too short for one field descriptor and its
    // terminator, where the reader goes by the header length.
    header_too_short,
    // A record length of 0, which cannot hold the fields the header has.
    record_length_zero,
};

// Returns what in `layout`, as far as the reader filled it (its version
// byte once `header_bytes` is at least 1, the rest of the header once it is
// `header_size`, the fields once they were read), shows that the file is no
// table; `none` when nothing does.
TableDoubt table_doubt(const TableLayout& layout);
