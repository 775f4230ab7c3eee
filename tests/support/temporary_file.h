// Anonymous temporary files for the unit tests, on Windows as on POSIX.
#pragma once

#include <cstdio>

// Opens a new, empty file for update in binary mode that is removed when it
// is closed; nullptr when none can be made.
std::FILE* open_temporary_file();
