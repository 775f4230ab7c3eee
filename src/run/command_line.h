// The program's two requests besides the run: its version and a short
// usage. Each is asked for only as the single argument; every other
// command line is ignored, so that a batch file passing stray arguments
// still converts as it always has.
#pragma once

#include <cstdio>
#include <string>

// What the command line asks for.
enum class CommandRequest {
    // The conversion, as without arguments.
    run,
    // "--version": the program's name and version.
    version,
    // "--help": the short usage.
    help,
};

// Returns what the `argc` words of `argv` ask for: version or help only when
// the single argument is exactly "--version" or "--help", the run otherwise.
CommandRequest command_request(int argc, const char* const* argv);

// Returns the line "korvane <version>" with its CR LF.
std::string version_text();

// Returns the short usage, every line ended by CR LF: what the program
// reads, what it writes, and where its manual is.
std::string help_text();

// Answers the version or help request on standard output and returns 0,
// or performs the run and returns its exit status.
int run_command(int argc, const char* const* argv);
