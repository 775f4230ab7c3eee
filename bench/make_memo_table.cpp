// Writes a Visual FoxPro table with a memo file for the benchmarks: every
// record names a text memo of its own in the .fpt beside the table, in the
// order of the memo's blocks, and holds binary integer, currency and
// date-time fields beside a character field and the null flags. The memos
// are lines of windows-1252 text (the language driver says so) with CR LF,
// '&', '<' and 8-bit letters, 40 to 440 bytes long, so that about 180,000
// records give a memo file of 50 MB. Both files are streamed, so any size
// can be written.
//
// Usage: make_memo_table <output.dbf> <record count>
//   The memo file is <output>.fpt.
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
};

constexpr std::array<Field, 6> fields = {{
    {"ID", 'I', 4},
    {"NAME", 'C', 20},
    {"PRICE", 'Y', 8},
    {"CHANGED", 'T', 8},
    {"NOTES", 'M', 4},
    {"_NullFlags", '0', 1},
}};

// Visual FoxPro header: version 0x30, the table flags at 28 (0x02: it has
// a memo file), the language driver at 29; 263 bytes of backlink after the
// terminator.
constexpr std::uint8_t visual_foxpro = 0x30;
constexpr std::size_t header_size = 32;
constexpr std::size_t descriptor_size = 32;
constexpr std::size_t backlink_size = 263;
constexpr unsigned char has_memo_flag = 0x02;
constexpr unsigned char windows_1252_driver = 0x03;
// Descriptor: type at 11, the field's offset in the record at 12, length at
// 16, flags at 18 (0x05: a system field, hidden and nullable).
constexpr std::size_t type_offset = 11;
constexpr std::size_t field_offset_offset = 12;
constexpr std::size_t length_offset = 16;
constexpr std::size_t flags_offset = 18;
constexpr unsigned char system_field_flags = 0x05;

// .fpt: a header of 512 bytes with the next free block (big-endian) at 0
// and the block size (big-endian) at 6; each memo is a big-endian type 1
// (text) and length, then its bytes, padded to whole blocks.
constexpr std::size_t memo_header_size = 512;
constexpr std::uint32_t memo_block_size = 64;
constexpr std::uint32_t text_memo = 1;
constexpr std::size_t memo_block_header = 8;
constexpr std::size_t shortest_memo = 40;
constexpr std::size_t memo_length_spread = 400;

// Julian day of 2000-01-01 and the milliseconds of a day.
constexpr std::uint32_t julian_2000 = 2451545;
constexpr std::uint32_t day_milliseconds = 86400000;

constexpr std::array<std::string_view, 6> names = {
    "Meier", "Schulz & Partner", "Novak", "M\xFCller", "Horvath <Sons>", "Li",
};
constexpr std::array<std::string_view, 8> lines = {
    "Customer called about the order of last week.",
    "Delivery to the back door & ring twice.",
    "Preis < 100 \x80, Rabatt 5 %",
    "Gr\xFC\xDF"
    "e an Frau M\xFCller; R\xFC"
    "ckruf erw\xFCnscht.",
    "Invoice sent, payment due in 30 days.",
    "\tIndented note with a tab",
    "See attached: <contract> v2",
    "Fa\xE7"
    "ade repainted, co\xFB"
    "t r\xE9"
    "el \xE0 v\xE9rifier.",
};

std::uint32_t next(std::uint64_t& state)
{
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33U);
}

void put_le(unsigned char* to, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        to[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFFU);
    }
}

void put_be32(unsigned char* to, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        to[i] = static_cast<unsigned char>((value >> (8 * (3 - i))) & 0xFFU);
    }
}

// A memo of lines, CR LF between them, cut to a length from 40 to 440 bytes.
std::string make_memo(std::uint64_t& state)
{
    const std::size_t length = shortest_memo + next(state) % memo_length_spread;
    std::string memo;
    while (memo.size() < length) {
        memo += lines[next(state) % lines.size()];
        memo += "\r\n";
    }
    memo.resize(length);
    return memo;
}

// An output file and whether every write to it so far succeeded.
struct Sink {
    std::FILE* file = nullptr;
    bool ok = true;
};

// Writes `size` bytes from `bytes` to `sink`, noting a failure.
void put(Sink& sink, const void* bytes, std::size_t size)
{
    sink.ok = sink.ok && std::fwrite(bytes, 1, size, sink.file) == size;
}

// Closes `sink`; true when every write and the close succeeded.
bool close(Sink& sink)
{
    return std::fclose(sink.file) == 0 && sink.ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        static_cast<void>(
            std::fprintf(stderr, "usage: make_memo_table <output.dbf> <record count>\n"));
        return 2;
    }
    char* end = nullptr;
    const long long count = std::strtoll(argv[2], &end, 10);
    std::string memo_name = argv[1];
    const std::size_t dot = memo_name.rfind('.');
    memo_name = memo_name.substr(0, dot == std::string::npos ? memo_name.size() : dot) + ".fpt";
    if (*end != '\0' || count < 0 || count > 0x7FFFFFFF) {
        static_cast<void>(std::fprintf(stderr, "make_memo_table: no record count: %s\n", argv[2]));
        return 2;
    }
    Sink out{std::fopen(argv[1], "wb")};
    Sink memo_out{std::fopen(memo_name.c_str(), "wb")};
    if (out.file == nullptr || memo_out.file == nullptr) {
        static_cast<void>(std::fprintf(stderr, "make_memo_table: cannot write %s\n", argv[1]));
        return 1;
    }
    std::size_t record_length = 1;
    for (const Field& field : fields) {
        record_length += field.length;
    }
    const std::size_t header_length =
        header_size + descriptor_size * fields.size() + 1 + backlink_size;

    std::array<unsigned char, header_size> header{};
    header[0] = visual_foxpro;
    header[1] = 126;
    header[2] = 12;
    header[3] = 23;
    put_le(&header[4], static_cast<std::uint64_t>(count), 4);
    put_le(&header[8], header_length, 2);
    put_le(&header[10], record_length, 2);
    header[28] = has_memo_flag;
    header[29] = windows_1252_driver;
    put(out, header.data(), header.size());
    std::size_t field_at = 1;
    for (const Field& field : fields) {
        std::array<unsigned char, descriptor_size> descriptor{};
        std::memcpy(descriptor.data(), field.name, std::strlen(field.name));
        descriptor[type_offset] = static_cast<unsigned char>(field.type);
        put_le(&descriptor[field_offset_offset], field_at, 4);
        descriptor[length_offset] = field.length;
        if (field.type == '0') {
            descriptor[flags_offset] = system_field_flags;
        }
        put(out, descriptor.data(), descriptor.size());
        field_at += field.length;
    }
    const char terminator = 0x0D;
    put(out, &terminator, 1);
    const std::array<char, backlink_size> backlink{};
    put(out, backlink.data(), backlink.size());

    // The memo header's next free block is filled in at the end.
    std::array<unsigned char, memo_header_size> memo_header{};
    memo_header[6] = static_cast<unsigned char>(memo_block_size >> 8U);
    memo_header[7] = static_cast<unsigned char>(memo_block_size & 0xFFU);
    put(memo_out, memo_header.data(), memo_header.size());
    std::uint32_t next_block = memo_header_size / memo_block_size;

    std::uint64_t state = 20261223;
    std::vector<unsigned char> record(record_length);
    std::vector<unsigned char> block;
    for (long long r = 0; r < count; ++r) {
        const std::string memo = make_memo(state);
        const std::size_t blocks =
            (memo_block_header + memo.size() + memo_block_size - 1) / memo_block_size;
        block.assign(blocks * memo_block_size, 0);
        put_be32(block.data(), text_memo);
        put_be32(block.data() + 4, static_cast<std::uint32_t>(memo.size()));
        std::memcpy(block.data() + memo_block_header, memo.data(), memo.size());
        put(memo_out, block.data(), block.size());

        unsigned char* field = record.data();
        *field++ = next(state) % 500 == 0 ? '*' : ' ';
        put_le(field, static_cast<std::uint64_t>(r + 1), 4);
        field += 4;
        const std::string_view name = names[next(state) % names.size()];
        std::memset(field, ' ', fields[1].length);
        std::memcpy(field, name.data(), name.size());
        field += fields[1].length;
        // Currency in ten-thousandths, negative now and then.
        const auto price = static_cast<std::int64_t>(next(state) % 100000000) - 10000000;
        put_le(field, static_cast<std::uint64_t>(price), 8);
        field += 8;
        put_le(field, julian_2000 + next(state) % 9000, 4);
        put_le(field + 4, next(state) % 4 == 0 ? 0 : next(state) % day_milliseconds, 4);
        field += 8;
        put_le(field, next_block, 4);
        field += 4;
        *field = 0;
        next_block += static_cast<std::uint32_t>(blocks);
        put(out, record.data(), record.size());
    }
    const char end_of_file = 0x1A;
    put(out, &end_of_file, 1);
    put_be32(memo_header.data(), next_block);
    memo_out.ok = memo_out.ok && std::fseek(memo_out.file, 0, SEEK_SET) == 0;
    put(memo_out, memo_header.data(), 4);
    const bool table_written = close(out);
    const bool memo_written = close(memo_out);
    return table_written && memo_written ? 0 : 1;
}
