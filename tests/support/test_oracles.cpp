#include "test_oracles.h"

#include <fstream>
#include <iterator>

std::string with_crlf(std::string_view text)
{
    std::string result;
    for (const char byte : text) {
        if (byte == '\n') {
            result += '\r';
        }
        result += byte;
    }
    return result;
}

std::string xml_prologue(bool write_bom, std::string_view encoding, std::string_view root_name)
{
    return std::string(write_bom ? "\xEF\xBB\xBF" : "") + "<?xml version=\"1.0\" encoding=\"" +
           with_crlf(encoding) + "\"?>\r\n<" + with_crlf(root_name) + ">\r\n";
}

std::string xml_epilogue(std::string_view root_name)
{
    return "</" + with_crlf(root_name) + ">\r\n";
}

std::string default_prologue()
{
    return xml_prologue(false, "windows-1250", "");
}

std::string default_document(std::string_view records)
{
    return default_prologue() + std::string(records) + xml_epilogue("");
}

bool is_one_failure_line(std::string_view standard_error)
{
    constexpr std::string_view start = "korvane: ";
    constexpr std::string_view line_end = "\r\n";
    return standard_error.size() >= start.size() + line_end.size() &&
           standard_error.substr(0, start.size()) == start &&
           standard_error.find('\n') == standard_error.size() - 1 &&
           standard_error.substr(standard_error.size() - line_end.size()) == line_end;
}

std::string read_file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_stream_bytes(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string bytes;
    char buffer[1 << 16];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.append(buffer, count);
    }
    return bytes;
}

std::string from_hex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16));
    }
    return bytes;
}
