// Anonymous temporary files for the unit tests, on Windows as on POSIX.
#pragma once

#include <cstdio>
#include <string_view>

// Opens a new, empty file for update in binary mode that is removed when it
// is closed; nullptr when none can be made.
std::FILE* open_temporary_file();

// Opens such a file holding `bytes`, positioned at its start; nullptr when
// none can be made or written.
std::FILE* open_temporary_file_holding(std::string_view bytes);
