// The conversion run: settings, names, table header, version line, field
// layout, document, records, end.
#pragma once

#include <cstdio>
#include <string>

// The run-wide settings, filled by the defaults and the settings file.
struct RunSettings {
    // The table file name without its extension, possibly with directories;
    // once the names are derived, the table file name itself.
    std::string table_base;
    std::string output_name;
    std::string root_name;
    // Name of the element written for each record.
    std::string record_tag = "RECORD";
    // Encoding label of the XML declaration; "*" until one is chosen.
    std::string encoding = "*";
    bool write_bom = false;
};

// Performs the whole run in the current directory, writing the version line
// to `console` and any failure to `errors` as one line; returns the exit
// status, 0 on success and 1 on any failure.
int run_conversion(std::FILE* console, std::FILE* errors);

// The run with the process's standard output and standard error.
int run_conversion();
