// The program's command line: `korvane [OPTIONS] TABLE...` converts each
// named table without reading korvane.ini, each option doing what its
// settings line does; without arguments the run reads korvane.ini as it
// always has. Besides the run: the version, the help, and the usage for a
// command line that is not understood.
#pragma once

#include "run/run_request.h"

#include <cstdio>
#include <string>
#include <vector>

// What the command line asks for.
enum class CommandRequest {
    // The conversion of each table named, or of the one korvane.ini names.
    run,
    // "--version": the program's name and version.
    version,
    // "--help" or "-h": the help.
    help,
    // An argument that is no option, or an option used wrongly: the usage
    // on standard error, nothing converted.
    usage,
};

// The command line, read.
struct CommandLine {
    CommandRequest request = CommandRequest::run;
    // The options and where the document goes, for every table.
    RunRequest run;
    // The tables named, in their order; none for the one korvane.ini names.
    std::vector<std::string> tables;
    // For the usage: what was not understood.
    std::string problem;
};

// Reads the `argc` words of `argv` (the first is the program's name). An
// unknown argument that begins with '-' (before "--") makes the usage
// request, and so do an option without its value, an empty table name, -o
// with more than one table or with --output-dir, and an unknown label;
// otherwise --help, then --version, wins over a run.
CommandLine read_command_line(int argc, const char* const* argv);

// Returns the line "korvane <version>" with its CR LF.
std::string version_text();

// Returns the help, every line ended by CR LF: the command line and its
// options, every korvane.ini line with its meaning, and the well-formed
// example.
std::string help_text();

// Returns the short usage written with a command line that is not
// understood, every line ended by CR LF.
std::string usage_text();

// The exit status of a command line that is not understood.
inline constexpr int exit_usage = 2;

// Returns the worse of two runs' exit statuses: a failure (1) is worse than
// a document with losses (3), which is worse than success (0).
int worse_status(int first, int second);

// Answers the version or help request on standard output and returns 0,
// the usage on standard error with exit_usage, or performs the runs and
// returns the worst of their exit statuses.
int run_command(int argc, const char* const* argv);
