// How the program's names, which are bytes, become the system's wide names
// on Windows, and back: a name is taken in the ANSI code page, as the
// run-time library takes it, unless no file has it so and its bytes are
// valid UTF-8 beyond ASCII (a korvane.ini that today's Notepad saves, an
// argument the ANSI page cannot hold), which are then taken as UTF-8. The
// bytes themselves stay as they are, so that a document names its root as
// before.
#pragma once

#include <string>

// Returns the wide name of `name`: its ANSI reading when it is ASCII, is
// not valid UTF-8, or names a file that exists; else its UTF-8 reading.
[[nodiscard]] std::wstring wide_name(const std::string& name);

// Returns wide_name(name) as the system's file functions take it: a name of
// MAX_PATH characters or more, which they refuse unless it is written as a
// full path after "\\?\" ("\\?\UNC\" for a share), written so; the
// run-time library's fopen takes a long name as it is.
[[nodiscard]] std::wstring system_name(const std::string& name);

// Returns the bytes the program takes for the wide name `wide` of a
// directory's entry: its ANSI form when the ANSI code page holds every
// character of it, as the run-time library gives it, else its UTF-8 form.
[[nodiscard]] std::string program_name(const std::wstring& wide);

// Returns `wide` in UTF-8.
[[nodiscard]] std::string utf8_name(const std::wstring& wide);
