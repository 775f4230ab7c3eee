// The table format in one place: where each value of the header, of the
// narrow and wide field descriptors and of a record lies in a .dbf file;
// the version bytes of the dBASE and FoxPro family and what each says about
// the table; and the names of the memo file beside it. The readers of this
// room take these facts from here; the layout inside a memo file is the
// memo reader's own (memo_file.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Header: 32 bytes at offset 0.
inline constexpr std::size_t header_size = 32;
// Header: version byte at 0.
inline constexpr std::size_t header_version_offset = 0;
// Header: number of records, 4-byte signed little-endian at 4.
inline constexpr std::size_t header_record_count_offset = 4;
// Header: header length, 2-byte unsigned little-endian at 8.
inline constexpr std::size_t header_length_offset = 8;
// Header: record length (deletion flag included), 2-byte unsigned
// little-endian at 10.
inline constexpr std::size_t header_record_length_offset = 10;
// Header: language driver byte at 29, which names the table's code page.
inline constexpr std::size_t header_language_driver_offset = 29;
// Header: the longest record length its 2 bytes hold.
inline constexpr std::size_t longest_record_length = 0xFFFF;

// Wide form: the language driver's name, 32 bytes at 32, ended by a NUL;
// it follows the header directly and is read on from it.
inline constexpr std::uint64_t wide_driver_name_offset = 32;
inline constexpr std::size_t wide_driver_name_size = 32;
static_assert(wide_driver_name_offset == header_size, "the driver name follows the header");
// Wide form: 4 reserved bytes after the driver name.
inline constexpr std::size_t wide_reserved_size = 4;
// Wide form: descriptors begin at 68, after the header, the driver name and
// the reserved bytes.
inline constexpr std::uint64_t wide_descriptors_offset =
    wide_driver_name_offset + wide_driver_name_size + wide_reserved_size;
static_assert(wide_descriptors_offset == 68, "dBASE 7 descriptors begin at 68");
// Narrow form: descriptors follow the header directly.
inline constexpr std::uint64_t narrow_descriptors_offset = header_size;

// Descriptor, both forms: the field's name area begins at 0, NUL-padded.
inline constexpr std::size_t descriptor_name_offset = 0;
// Narrow descriptor: 32 bytes, name area of 11 at 0, type byte at 11,
// length byte at 16.
inline constexpr std::size_t narrow_descriptor_size = 32;
inline constexpr std::size_t narrow_name_size = 11;
inline constexpr std::size_t narrow_type_offset = 11;
inline constexpr std::size_t narrow_length_offset = 16;
// The decimal count at 17, and at 18 the flags of FoxPro: system field,
// nullable, binary.
inline constexpr std::size_t narrow_decimals_offset = 17;
inline constexpr std::size_t narrow_flags_offset = 18;
inline constexpr unsigned char system_field_flag = 0x01;
inline constexpr unsigned char nullable_field_flag = 0x02;
inline constexpr unsigned char binary_field_flag = 0x04;
// Wide descriptor: 48 bytes, name area of 32 at 0, type byte at 32, length
// byte at 33.
inline constexpr std::size_t wide_descriptor_size = 48;
inline constexpr std::size_t wide_name_size = 32;
inline constexpr std::size_t wide_type_offset = 32;
inline constexpr std::size_t wide_length_offset = 33;
// The decimal count at 34; the wide form has no field flags.
inline constexpr std::size_t wide_decimals_offset = 34;

// The byte that ends the descriptor array, first byte of its unit; where
// the records follow it directly, they begin after that one byte.
inline constexpr unsigned char descriptor_terminator = 0x0D;
inline constexpr std::size_t descriptor_terminator_size = 1;
// Some writers end the descriptors with 0x0D 0x0A and count only the 0x0D
// in the header length.
inline constexpr char terminator_line_feed = 0x0A;
// The end mark that may follow the last record.
inline constexpr char end_of_file_mark = 0x1A;

// Record: the flag byte at 0, then the fields from byte 1 on.
inline constexpr std::size_t first_field_offset = 1;
// Flag byte of a record marked deleted.
inline constexpr unsigned char deleted_flag = '*';

// The version bytes of the dBASE and FoxPro family, header byte 0.
// FoxBASE, and dBASE II, whose header has another layout.
inline constexpr std::uint8_t version_dbase2 = 0x02;
// dBASE III, FoxBASE+ and FoxPro, without a memo file.
inline constexpr std::uint8_t version_dbase3 = 0x03;
// dBASE IV and 7, without a memo file: wide descriptors, dBASE 7's numbers.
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
// dBASE III and FoxBASE+ with a memo file, a .dbt of dBASE III's layout.
inline constexpr std::uint8_t version_dbase3_memo = 0x83;
// dBASE IV with a memo file.
inline constexpr std::uint8_t version_dbase4_memo = 0x8B;
// dBASE 7 with a memo file: wide descriptors by the rule of every table.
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

// Every version byte above, in the order of their values.
inline constexpr std::array known_versions = {
    version_dbase2,
    version_dbase3,
    version_dbase4,
    version_dbase5,
    version_visual_objects,
    version_visual_foxpro,
    version_visual_foxpro_autoincrement,
    version_visual_foxpro_varchar,
    version_dbase4_sql_table,
    version_dbase4_sql_system,
    version_dbase4_wide_memo,
    version_dbase3_memo,
    version_dbase4_memo,
    version_dbase7_memo,
    version_dbase4_sql_memo,
    version_flagship_memo,
    version_dbase4_sql_table_memo,
    version_clipper_six_memo,
    version_foxpro2_memo,
    version_foxbase_memo,
};

// Returns whether `version` is a Visual FoxPro table's, whose type B holds
// a double rather than a memo.
constexpr bool is_visual_foxpro_version(std::uint8_t version)
{
    return version >= version_visual_foxpro && version <= version_visual_foxpro_varchar;
}

// Returns whether `version` is a FoxPro table's, whose memo file is a .fpt.
constexpr bool is_foxpro_version(std::uint8_t version)
{
    return is_visual_foxpro_version(version) || version == version_foxpro2_memo ||
           version == version_foxbase_memo;
}

// Returns whether `version` is a dBASE 7 table's: its binary numbers are
// big-endian with the sign bit flipped, so that they sort as unsigned
// bytes, and the wide form names its language driver.
constexpr bool is_dbase7_version(std::uint8_t version)
{
    return version == version_dbase4 || version == version_dbase7_memo;
}

// Returns whether a table of `version` has wide descriptors: versions 0x04
// and 0x7B always, as the documents have always been read; 0x8C too when
// `dbase7_memo_wide` (the rule of every table), which the documents have
// always read in the narrow form.
constexpr bool has_wide_descriptors(std::uint8_t version, bool dbase7_memo_wide)
{
    return version == version_dbase4 || version == version_dbase4_wide_memo ||
           (dbase7_memo_wide && version == version_dbase7_memo);
}

// Returns whether a .dbt beside a table of `version` has dBASE III's layout
// rather than dBASE IV's.
constexpr bool has_dbase3_memo(std::uint8_t version)
{
    return version == version_dbase3_memo;
}

// Memo file: the extensions of FoxPro's and of dBASE's, in lower case (as a
// missing memo file is named) and in upper case.
inline constexpr std::string_view foxpro_memo_extension = ".fpt";
inline constexpr std::string_view foxpro_memo_extension_upper = ".FPT";
inline constexpr std::string_view dbase_memo_extension = ".dbt";
inline constexpr std::string_view dbase_memo_extension_upper = ".DBT";
static_assert(foxpro_memo_extension.size() == dbase_memo_extension.size());
// The memo file extensions, in the order they are tried beside a table.
inline constexpr std::array memo_extensions = {
    foxpro_memo_extension,
    foxpro_memo_extension_upper,
    dbase_memo_extension,
    dbase_memo_extension_upper,
};
