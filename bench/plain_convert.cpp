// A deliberately plain converter, written apart from the product and kept as
// simple as the document's rules allow: stdio, one call per byte written, no
// buffering of its own. The benchmark uses it twice: as the straightforward
// implementation whose speed the product is compared with, and as an
// independent check of the bytes the product writes.
//
// Usage: plain_convert <table.dbf> <document.xml> <encoding> <root> <record tag> <bom 0|1>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void put(std::FILE* out, const std::string& text)
{
    for (const char byte : text) {
        if (byte == '\n') {
            std::fputc('\r', out);
        }
        std::fputc(byte, out);
    }
}

std::string cleaned(std::string value)
{
    const std::size_t ampersand = value.find('&');
    if (ampersand != std::string::npos) {
        value.replace(ampersand, 1, "and");
    }
    if (!value.empty()) {
        const auto first = static_cast<unsigned char>(value[0]);
        if (first == 0x08) {
            value = "True";
        } else if (first == 0x09) {
            value = "False";
        } else if (first >= 0x0A && first <= 0x14) {
            value = " ";
        }
    }
    if (value.size() > 1) {
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\r' || value.back() == '\n')) {
            value.pop_back();
        }
    }
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: plain_convert <table> <document> <encoding> <root> <tag> <bom>\n");
        return 2;
    }
    std::FILE* table = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (table == nullptr || out == nullptr) {
        std::fprintf(stderr, "plain_convert: cannot open the files\n");
        return 1;
    }
    const std::string root = argv[4];
    const std::string tag = argv[5];
    unsigned char header[32];
    if (std::fread(header, 1, 32, table) != 32) {
        return 1;
    }
    const unsigned version = header[0];
    const long count = static_cast<long>(header[4] | (header[5] << 8) | (header[6] << 16) |
                                         (static_cast<unsigned long>(header[7]) << 24));
    const unsigned header_length = header[8] | (header[9] << 8);
    const unsigned record_length = header[10] | (header[11] << 8);
    const bool wide = version == 4 || version == 123;
    const unsigned unit = wide ? 48 : 32;
    if (wide) {
        std::fseek(table, 68, SEEK_SET);
    }
    std::vector<std::string> names;
    std::vector<unsigned> lengths;
    std::vector<unsigned char> descriptor(unit);
    while (std::fread(descriptor.data(), 1, unit, table) > 0 && descriptor[0] != 0x0D) {
        std::string name;
        for (unsigned i = 0; i < (wide ? 32U : 11U) && descriptor[i] != 0; ++i) {
            name += static_cast<char>(descriptor[i]);
        }
        names.push_back(name);
        lengths.push_back(descriptor[wide ? 33 : 16]);
    }
    std::fseek(table,
               wide ? static_cast<long>(68 + 48 * names.size() + 1)
                    : static_cast<long>(header_length),
               SEEK_SET);

    if (std::atoi(argv[6]) != 0) {
        std::fputs("\xEF\xBB\xBF", out);
    }
    put(out, std::string("<?xml version=\"1.0\" encoding=\"") + argv[3] + "\"?>\n");
    put(out, "<" + root + ">\n");
    std::vector<char> record(record_length);
    for (long r = 0; r < count; ++r) {
        if (std::fread(record.data(), 1, record_length, table) != record_length) {
            break;
        }
        if (record_length > 0 && record[0] == '*') {
            continue;
        }
        put(out, "<" + tag + ">\n");
        unsigned start = 1;
        for (std::size_t f = 0; f < names.size(); ++f) {
            std::string raw;
            for (unsigned i = start; i < start + lengths[f] && i < record_length && record[i] != 0;
                 ++i) {
                raw += record[i];
            }
            start += lengths[f];
            put(out, "<" + names[f] + ">" + cleaned(raw) + "</" + names[f] + ">\n");
        }
        put(out, "</" + tag + ">\n");
    }
    put(out, "</" + root + ">\n");
    std::fclose(table);
    return std::fclose(out) == 0 ? 0 : 1;
}
