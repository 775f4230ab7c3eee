// Which code page a table's texts are read in when the document is
// well-formed: the first that applies of a CODEPAGE= line, a .cpg file
// beside the table, and the table's language driver; otherwise each text
// on its own, as UTF-8 when it is valid UTF-8.
#pragma once

#include "table/table_reader.h"
#include "text/code_page.h"
#include "text/xml_text.h"

#include <optional>
#include <string>

// The extension of the file beside a table that names its code page.
inline constexpr const char* code_page_file_extension = ".cpg";

// The code page named by the first line of the file `path`, as GIS tools
// write it; nothing when the file is missing, unreadable or names no code
// page the program has, and when it is no regular file (a FIFO, a
// directory, a device), which is not opened.
std::optional<CodePage> code_page_of_file(const std::string& path);

// The code page of `layout`'s language driver: its name in the dBASE 7
// tables, else (or when the name names none) its byte; nothing when the
// driver names none.
std::optional<CodePage> code_page_of_driver(const TableLayout& layout);

// Where the code page the table's texts are read in comes from.
enum class CodePageOrigin {
    // The CODEPAGE= line (or --code-page).
    setting,
    // The .cpg file beside the table.
    code_page_file,
    // The dBASE 7 language driver name in the header.
    driver_name,
    // The language driver byte at offset 29.
    driver_byte,
    // Nothing names one: each text is read on its own.
    per_value,
};

// How the table's texts are read, and what chose it.
struct CodePageChoice {
    Decoding decoding;
    CodePageOrigin origin = CodePageOrigin::per_value;
};

// The first that names a code page of `named` (the CODEPAGE= line),
// `from_file` (the .cpg file), the driver name and the driver byte of
// `layout`; otherwise each text on its own, as automatic_decoding gives for
// `encoding`.
CodePageChoice choose_table_code_page(std::optional<CodePage> named,
                                      std::optional<CodePage> from_file, const TableLayout& layout,
                                      DocumentEncoding encoding);

// How the table's texts are read: the decoding choose_table_code_page
// gives.
Decoding table_decoding(std::optional<CodePage> named, std::optional<CodePage> from_file,
                        const TableLayout& layout, DocumentEncoding encoding);
