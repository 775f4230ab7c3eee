/*
 * Settles which code page a table's texts are decoded with, from a file beside the table, from the
 * table's header and from a page the caller may already hold. choose_table_code_page opens
 * nothing: the .cpg result comes in as an argument, so a caller runs code_page_of_file first. It
 * and code_page_of_driver need a layout whose version and driver fields read_table_header has
 * already filled.
 */
#include "table/table_code_page.h"

#include "platform/binary_file.h"
#include "platform/file_system.h"

#include <array>
#include <cstdio>

namespace {

// The first line of a .cpg file is short: more is never read.
constexpr std::size_t code_page_line_limit = 256;

} // namespace

std::optional<CodePage> code_page_of_file(const std::string& path)
{
    // A FIFO would hold the run until some writer opened it, and a device
    // or a directory names no code page: only a stored file is read.
    if (file_kind(path) != FileKind::regular) {
        return std::nullopt;
    }
    const OpenedFile opened = open_binary(path.c_str(), "r");
    if (!opened.file.is_open()) {
        return std::nullopt;
    }
    std::array<char, code_page_line_limit> bytes{};
    const std::size_t count = std::fread(bytes.data(), 1, bytes.size(), opened.file.get());
    std::string_view line(bytes.data(), count);
    // "1252\r\n" is cut at offset 4 and looked up as "1252"; a line with no end in the bytes read
    // is looked up whole.
    if (const std::size_t end = line.find_first_of("\r\n"); end != std::string_view::npos) {
        line = line.substr(0, end);
    }
    return code_page_by_name(line);
}

std::optional<CodePage> code_page_of_driver(const TableLayout& layout)
{
    // A driver name the lookup does not know falls through to the byte.
    if (is_dbase7_version(layout.version)) {
        if (const std::optional<CodePage> page =
                code_page_by_driver_name(layout.language_driver_name)) {
            return page;
        }
    }
    return code_page_by_language_driver(layout.language_driver);
}

CodePageChoice choose_table_code_page(std::optional<CodePage> named,
                                      std::optional<CodePage> from_file, const TableLayout& layout,
                                      DocumentEncoding encoding)
{
    CodePageChoice choice;
    std::optional<CodePage> page;
    if (named) {
        page = named;
        choice.origin = CodePageOrigin::setting;
    } else if (from_file) {
        page = from_file;
        choice.origin = CodePageOrigin::code_page_file;
    } else if (is_dbase7_version(layout.version) &&
               (page = code_page_by_driver_name(layout.language_driver_name))) {
        choice.origin = CodePageOrigin::driver_name;
    } else if ((page = code_page_by_language_driver(layout.language_driver))) {
        choice.origin = CodePageOrigin::driver_byte;
    }
    // The encoding matters only here, once no source has given a page.
    if (!page) {
        choice.decoding = automatic_decoding(encoding);
        choice.origin = CodePageOrigin::per_value;
        return choice;
    }
    choice.decoding.code_page = *page;
    return choice;
}

Decoding table_decoding(std::optional<CodePage> named, std::optional<CodePage> from_file,
                        const TableLayout& layout, DocumentEncoding encoding)
{
    return choose_table_code_page(named, from_file, layout, encoding).decoding;
}
