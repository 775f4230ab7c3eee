// What the tests hold the program's output to, written once for every test:
// the line-end rule, the first and last lines of a document, the one failure
// line, and the bytes a file holds.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// Returns `text` with every line feed written as CR LF; a carriage return
// already before it stays.
std::string with_crlf(std::string_view text);

// Returns the document's beginning: the byte order mark when `write_bom` is
// set, the declaration naming `encoding`, the start line of `root_name`.
std::string xml_prologue(bool write_bom, std::string_view encoding, std::string_view root_name);

// Returns the document's last line, the end line of `root_name`.
std::string xml_epilogue(std::string_view root_name);

// Returns the beginning of the document of a run without a settings file:
// the default encoding label and a root element without a name.
std::string default_prologue();

// Returns the document of a run without a settings file that holds the
// record elements `records`.
std::string default_document(std::string_view records);

// Whether `standard_error` is one failure line: "korvane: ", a message, and
// a CR LF that ends the only line.
bool is_one_failure_line(std::string_view standard_error);

// Returns the bytes that the hexadecimal digits `hex` spell, two to a byte.
std::string from_hex(std::string_view hex);

// Returns the bytes of the file at `path`; empty when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// Returns every byte of the open `file` from its start, read after what is
// buffered for it has been written; leaves the file at its end.
std::string read_stream_bytes(std::FILE* file);
