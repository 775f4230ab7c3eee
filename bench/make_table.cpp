// Writes a large, realistic dBASE III table for the benchmarks: twelve
// character, numeric, date and logical fields in 150-byte records, a few
// records deleted, some values holding '&', trailing spaces, line feeds,
// control bytes and windows-1252 letters, which the language driver names. The table is streamed,
// so any size can be written.
//
// Usage: make_table <output.dbf> <record count>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Field {
    const char* name;
    char type;
    std::uint8_t length;
    // The decimal count of the descriptor, which numbers with a point need.
    std::uint8_t decimals = 0;
};

constexpr std::array<Field, 12> fields = {{
    {"ID", 'N', 8},
    {"NAME", 'C', 25},
    {"FIRSTNAME", 'C', 15},
    {"STREET", 'C', 25},
    {"ZIP", 'C', 5},
    {"CITY", 'C', 20},
    {"BIRTH", 'D', 8},
    {"BALANCE", 'N', 12, 2},
    {"ACTIVE", 'L', 1},
    {"PHONE", 'C', 15},
    {"CODE", 'C', 4},
    {"NOTE", 'C', 11},
}};

constexpr std::array<std::string_view, 8> names = {
    "Meier", "Schulz & Partner", "Novak", "M\xFCller", "Horvath & Sons", "Kowalski", "Smith", "Li",
};
constexpr std::array<std::string_view, 6> first_names = {
    "Anna", "Jan", "Petra", "Tomas", "Eva", "Karl-Heinz",
};
constexpr std::array<std::string_view, 5> streets = {
    "Hauptstrasse 1", "Ringweg 27a", "Am Markt 3", "Bahnhofstr. 112", "Lindenallee 9",
};
constexpr std::array<std::string_view, 5> cities = {
    "Bratislava", "Brno", "Graz", "Praha", "Wien",
};
constexpr std::array<std::string_view, 6> notes = {
    "", "call back", "VIP", "line\nbreak", "\x0A", "\x08",
};

std::uint32_t next(std::uint64_t& state)
{
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33U);
}

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& list, std::uint64_t& state)
{
    return list[next(state) % N];
}

// Places `value` left-aligned (or right-aligned for numbers) in the field.
void put(char* field, std::size_t length, std::string_view value, bool right)
{
    std::memset(field, ' ', length);
    const std::size_t count = value.size() < length ? value.size() : length;
    std::memcpy(field + (right ? length - count : 0), value.data(), count);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_table <output.dbf> <record count>\n");
        return 2;
    }
    const long long count = std::atoll(argv[2]);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || count < 0 || count > 0x7FFFFFFF) {
        std::fprintf(stderr, "make_table: cannot write %s\n", argv[1]);
        return 1;
    }
    std::size_t record_length = 1;
    for (const Field& field : fields) {
        record_length += field.length;
    }
    const std::size_t header_length = 32 + 32 * fields.size() + 1;

    std::array<unsigned char, 32> header{};
    header[0] = 3;
    header[1] = 126;
    header[2] = 12;
    header[3] = 22;
    for (int i = 0; i < 4; ++i) {
        header[4 + i] =
            static_cast<unsigned char>((static_cast<unsigned long long>(count) >> (8 * i)) & 0xFF);
    }
    header[8] = static_cast<unsigned char>(header_length & 0xFF);
    header[9] = static_cast<unsigned char>(header_length >> 8);
    header[10] = static_cast<unsigned char>(record_length & 0xFF);
    header[11] = static_cast<unsigned char>(record_length >> 8);
    // Language driver 0x03: windows-1252, the code page of the 8-bit names.
    header[29] = 0x03;
    std::fwrite(header.data(), 1, header.size(), out);
    for (const Field& field : fields) {
        std::array<unsigned char, 32> descriptor{};
        std::memcpy(descriptor.data(), field.name, std::strlen(field.name));
        descriptor[11] = static_cast<unsigned char>(field.type);
        descriptor[16] = field.length;
        descriptor[17] = field.decimals;
        std::fwrite(descriptor.data(), 1, descriptor.size(), out);
    }
    std::fputc(0x0D, out);

    std::uint64_t state = 20261222;
    constexpr std::size_t batch = 4096;
    std::vector<char> block(record_length * batch);
    for (long long first = 0; first < count; first += batch) {
        const long long in_batch = count - first < static_cast<long long>(batch)
                                       ? count - first
                                       : static_cast<long long>(batch);
        for (long long r = 0; r < in_batch; ++r) {
            char* record = block.data() + static_cast<std::size_t>(r) * record_length;
            record[0] = next(state) % 500 == 0 ? '*' : ' ';
            char* field = record + 1;
            const std::string id = std::to_string(first + r + 1);
            const std::string zip = std::to_string(10000 + next(state) % 89999);
            const unsigned day = 1 + next(state) % 28;
            const unsigned month = 1 + next(state) % 12;
            const unsigned year = 1930 + next(state) % 80;
            char date[16];
            std::snprintf(date, sizeof date, "%04u%02u%02u", year, month, day);
            char balance[24];
            std::snprintf(balance, sizeof balance, "%.2f",
                          static_cast<double>(static_cast<int>(next(state) % 2000000) - 1000000) /
                              100.0);
            const std::string phone = "+421 2 " + std::to_string(1000000 + next(state) % 8999999);
            const std::string_view values[] = {
                id,
                pick(names, state),
                pick(first_names, state),
                pick(streets, state),
                zip,
                pick(cities, state),
                date,
                balance,
                next(state) % 2 == 0 ? "T" : "F",
                phone,
                next(state) % 3 == 0 ? "A&B" : "X1",
                pick(notes, state),
            };
            for (std::size_t f = 0; f < fields.size(); ++f) {
                put(field, fields[f].length, values[f], fields[f].type == 'N');
                field += fields[f].length;
            }
        }
        std::fwrite(block.data(), 1, static_cast<std::size_t>(in_batch) * record_length, out);
    }
    std::fputc(0x1A, out);
    return std::fclose(out) == 0 ? 0 : 1;
}
