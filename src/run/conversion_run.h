// The run's room, src/run/: the conversion run from its settings to its
// exit status, the one message it writes when anything fails
// (run_messages), and the command line that starts it (command_line). It
// is the only room that knows every other, and none knows it.
//
// The conversion run: settings, names, table header, version line, field
// layout, document, records, end.
#pragma once

#include <cstdio>

// Performs the whole run in the current directory, writing the version line
// to `console` and any failure to `errors` as one line; returns the exit
// status, 0 on success and 1 on any failure.
int run_conversion(std::FILE* console, std::FILE* errors);

// The run with the process's standard output and standard error.
int run_conversion();
