// What `korvane --check` writes: what a run would do with the table it
// found, and nothing converted. The run fills the facts as far as its own
// steps go (the settings, the header, the fields) and stops before the
// document is made; this turns them into the report's lines.
#pragma once

#include "run/run_request.h"
#include "settings/run_settings.h"
#include "settings/settings_file.h"
#include "table/table_code_page.h"
#include "table/table_reader.h"

#include <optional>
#include <string>

// What the run found before it would write the document.
struct CheckFacts {
    const RunSettings* settings = nullptr;
    const SettingsOutcome* found = nullptr;
    const RunRequest* request = nullptr;
    const TableLayout* layout = nullptr;
    // The well-formed mode's code page and where it comes from; nothing in
    // the default mode.
    std::optional<CodePageChoice> code_page;
    // The .cpg file's name, for a code page read from it.
    std::string code_page_file;
    // The document goes to standard output.
    bool to_standard_output = false;
};

// The report's lines, each ended by CR LF: the table and its version byte,
// records, fields, the memo file, the mode, the label, the record element,
// the code page and its origin, the document's path, and every line of
// korvane.ini that had no effect.
std::string check_report(const CheckFacts& facts);

// Why a document of `output_name` could not be made, as far as can be told
// without making it (its directory is not there); empty when nothing says
// so.
std::string document_doubt(const std::string& output_name);
