// What the command line asks of one conversion beyond the settings file:
// the table it names, the options that stand for settings lines, and where
// the document goes. A plain record, filled by the command line and read
// by the run.
#pragma once

#include "run/record_workers.h"
#include "settings/run_settings.h"

#include <optional>
#include <string>

// The options that do what a settings line does; each that is given
// applies after the settings file's lines, when that file is read, so that
// an option overrides its line. Of an option given twice the last counts.
struct RunOptions {
    // --well-formed: the WELL-FORMED line.
    bool well_formed = false;
    // --schema: the SCHEMA line.
    bool write_schema = false;
    // --bom: the byte order mark, as a UTF-8 line switches it on.
    bool write_bom = false;
    // --code-page NAME: the line CODEPAGE=NAME.
    std::optional<std::string> code_page;
    // --label LABEL: the encoding line LABEL (UTF-8, windows-1252), or the
    // default label windows-1250.
    std::optional<std::string> label;
    // --record NAME: the line R=NAME.
    std::optional<std::string> record_tag;
};

// The name -o takes for standard output.
inline constexpr const char* standard_output_name = "-";

// One conversion as the command line asks for it.
struct RunRequest {
    RunOptions options;
    // The table as the command line names it; empty when the settings file
    // names it, which is read only then.
    std::string table;
    // The document's name (-o), standard_output_name for standard output;
    // empty for the name beside the table.
    std::string output;
    // The directory the document goes into (--output-dir); empty for the
    // table's own.
    std::string output_directory;
    // --check: what the run would do is written out, and nothing else.
    bool check = false;
    // Several tables are converted one after another, so that each failure
    // says which table it concerns.
    bool one_of_several = false;
    // The record loop's workers when the environment fixes them (tests and
    // benchmarks only); otherwise as many as the processors allow.
    std::optional<WorkerPlan> workers;
};

// Applies `options` to `settings` as their settings lines would, through the
// settings file's own handling of each kind of line.
void apply_run_options(const RunOptions& options, RunSettings& settings);

// The three labels the encoding option and line know, as the declaration
// writes them.
inline constexpr const char* known_labels[] = {"UTF-8", "windows-1252", "windows-1250"};

// Returns the label of `known_labels` that `text` names in any case, or
// nothing.
std::optional<std::string> known_label(const std::string& text);
