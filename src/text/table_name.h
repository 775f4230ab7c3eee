// The parts of the table's name as the settings file gives it, directories
// included: the file name within them, and the name without its extension.
// Both '/' and '\' end a directory here on every system, so that a name
// splits into the same parts, and the document's root name and the memo
// file's name are the same bytes, on Linux and on Windows.
#pragma once

#include <string_view>

// The bytes that end a directory within a table's name.
inline constexpr std::string_view name_separators = "/\\";

// Returns the file name within `table_base`: the text after its last '/' or
// '\'; all of it when it has neither.
std::string_view table_file_name(std::string_view table_base);

// Returns `table_name` without its extension: the text before the last '.'
// of its file name; all of it when the file name has no '.', so that a dot
// in a directory's name is no extension.
std::string_view table_base_name(std::string_view table_name);
