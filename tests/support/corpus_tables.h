// The real tables beside the project, read in place for tests that compare
// with what a reference reader gives: where they are, and a table's fields
// and records read straight from its bytes, type letters included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// KORVANE_CORPUS when set, else ../shared/corpus beside the source tree
// (KORVANE_CORPUS_DIR); the tests that need it skip when it is no directory.
std::filesystem::path corpus_directory();

// Returns the whole of the file `path`; empty when it cannot be read.
std::string read_whole_file(const std::filesystem::path& path);

// A field as its descriptor gives it.
struct RawField {
    std::string name;
    char type = 'C';
    // First byte in the record, after the deletion flag.
    std::size_t first = 0;
    std::size_t length = 0;
};

// A table file's header values and fields.
struct RawTable {
    std::uint8_t version = 0;
    std::size_t record_count = 0;
    std::size_t header_length = 0;
    std::size_t record_length = 0;
    std::vector<RawField> fields;
};

// Reads the header of `table` and its descriptors, 48 bytes wide for
// versions 0x04, 0x7B and 0x8C and 32 otherwise, up to the terminator or
// the header's length; a file shorter than its header gives no fields.
RawTable raw_table(std::string_view table);

// Returns record `number` (from 0) of `table`, whole; empty when the file
// ends before it.
std::string_view raw_record(std::string_view table, const RawTable& layout, std::size_t number);

// FNV-1a, 64 bits, of `bytes` continuing from `hash`.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325U);
