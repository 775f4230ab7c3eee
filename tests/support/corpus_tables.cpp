#include "corpus_tables.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::size_t little_endian(std::string_view bytes, std::size_t at, std::size_t count)
{
    std::size_t value = 0;
    for (std::size_t i = count; i-- > 0;) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

} // namespace

std::filesystem::path corpus_directory()
{
    if (const char* set = std::getenv("KORVANE_CORPUS"); set != nullptr) {
        return set;
    }
#ifdef KORVANE_CORPUS_DIR
    return KORVANE_CORPUS_DIR;
#else
    return {};
#endif
}

std::string read_whole_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RawTable raw_table(std::string_view table)
{
    RawTable layout;
    if (table.size() < 32) {
        return layout;
    }
    layout.version = static_cast<std::uint8_t>(table[0]);
    layout.record_count = little_endian(table, 4, 4);
    layout.header_length = little_endian(table, 8, 2);
    layout.record_length = little_endian(table, 10, 2);
    const bool wide = layout.version == 0x04 || layout.version == 0x7B || layout.version == 0x8C;
    const std::size_t unit = wide ? 48 : 32;
    const std::size_t name_size = wide ? 32 : 11;
    std::size_t first = 1;
    for (std::size_t at = wide ? 68 : 32;
         at + unit <= std::min(layout.header_length, table.size()) && table[at] != '\x0D';
         at += unit) {
        RawField field;
        field.name = std::string(
            table.substr(at, name_size).substr(0, table.substr(at, name_size).find('\0')));
        field.type = table[at + (wide ? 32 : 11)];
        field.first = first;
        field.length = static_cast<unsigned char>(table[at + (wide ? 33 : 16)]);
        first += field.length;
        layout.fields.push_back(field);
    }
    return layout;
}

std::string_view raw_record(std::string_view table, const RawTable& layout, std::size_t number)
{
    const std::size_t begin = layout.header_length + number * layout.record_length;
    if (begin + layout.record_length > table.size()) {
        return {};
    }
    return table.substr(begin, layout.record_length);
}

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash)
{
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
    }
    return hash;
}
