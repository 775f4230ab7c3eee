// Whether the header read from a file can be a dBASE table's at all: a
// failed run says that a file is no table, rather than where it broke, when
// its first bytes already show that it is none. Nothing here refuses a
// file; the run asks only once reading it has failed.
#pragma once

#include "table/table_reader.h"

#include <cstdint>
#include <string_view>

// Returns whether `version` is one of the family's version bytes
// (known_versions).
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

// Returns what the version byte `version` says of its table ("dBASE III
// with a memo file"), for a run that tells what it found; "no version byte
// of the dBASE family" for others.
std::string_view version_meaning(std::uint8_t version);
