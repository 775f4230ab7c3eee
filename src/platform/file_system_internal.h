// What the part of the file system functions that every system shares takes
// from each system's own part (file_system_posix.cpp, file_system_windows.cpp).
#pragma once

// True when `character` ends the directory part of a name: '/' on POSIX systems;
// '/', '\\' and a drive's ':' on Windows.
[[nodiscard]] bool is_separator(char character);
