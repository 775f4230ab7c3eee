// Builds the bytes of small dBASE tables for the tests: a header, narrow or
// wide descriptors, a terminator and records, with every header value open
// to being set to a lie.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct FieldPlan {
    std::string name;
    std::uint8_t length = 0;
    // The type letter; when unset, 'C' in the narrow form and a zero byte in
    // the wide form, as the first tables were built.
    std::optional<char> type = std::nullopt;
    std::uint8_t decimals = 0;
    // The flag byte of the narrow form (FoxPro: 0x02 nullable, 0x04 binary).
    std::uint8_t flags = 0;
};

struct TablePlan {
    std::uint8_t version = 3;
    std::vector<FieldPlan> fields;
    // Whole records, deletion flag included.
    std::vector<std::string> records;
    // Header values; when unset they are computed from the fields and records.
    std::optional<std::int32_t> record_count;
    std::optional<std::uint16_t> header_length;
    std::optional<std::uint16_t> record_length;
    // Bytes between the terminator and the first record.
    std::string gap;
    // The end-of-file marker 0x1A after the records.
    bool end_marker = true;
    // The descriptor form; when unset, the form the version byte selects
    // for the documents as they have always been made.
    std::optional<bool> wide;
    // The byte after the descriptors, none when unset: some writers end the
    // array with 0x0A, or not at all.
    std::optional<char> terminator = '\x0D';
    // The language driver byte at 29, and the wide form's driver name.
    std::uint8_t language_driver = 0;
    std::string driver_name;
};

// True for the version bytes whose descriptors are 48 bytes wide.
bool is_wide_version(std::uint8_t version);

// Returns the bytes of the table.
std::string build_table(const TablePlan& plan);

// Returns a record of `plan`: the flag byte, then each value padded with
// spaces (or cut) to its field's length.
std::string make_record(const TablePlan& plan, char flag, const std::vector<std::string>& values);

// The table of the documented example run: version 3, NAME of 20 bytes and
// BETRAG of 8 bytes, three records of which the second is deleted.
TablePlan kunden_table();

// The records of kunden_table as its document holds them, each an element
// named `tag`.
std::string kunden_records(const std::string& tag = "RECORD");

// A dBASE III memo table of one record, whose field NOTES names memo block
// 1 of its memo file.
std::string one_memo_table();

// Writes at `path` a table that takes hours to convert and occupies no
// room: a hundred million records of 65,535 bytes, all zeros but the
// header, the descriptor and the terminator (a sparse file).
void write_endless_table(const std::filesystem::path& path);
