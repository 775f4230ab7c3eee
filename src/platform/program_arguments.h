// The program's arguments as bytes, the same on every system: on Windows
// they are read from the wide command line in UTF-8, as a Linux shell
// passes them, so that a table of any name can be opened (the file
// functions read a UTF-8 name that no ANSI file has as UTF-8) and a
// command line writes the same bytes on both; elsewhere they are the bytes
// the system passes.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
// Returns the `argc` words of the wide `argv`, each in UTF-8.
std::vector<std::string> program_arguments(int argc, wchar_t** argv);
#else
// Returns the `argc` words of `argv`.
std::vector<std::string> program_arguments(int argc, char** argv);
#endif
