// The run-wide settings: what the defaults and the settings file choose and
// the names derived from them. A plain record that includes nothing of the
// run, so that the settings file can fill it without knowing the run.
#pragma once

#include <string>

// The run-wide settings, filled by the defaults and the settings file.
struct RunSettings {
    // The table file name without its extension, possibly with directories,
    // as the settings file gives it.
    std::string table_base;
    // The table file name: the base with its extension, once derived.
    std::string table_name;
    std::string output_name;
    std::string root_name;
    // Name of the element written for each record.
    std::string record_tag = "RECORD";
    // Encoding label of the XML declaration; "*" until one is chosen.
    std::string encoding = "*";
    bool write_bom = false;
    // Whether the document is written as well-formed XML, its names and
    // values decoded from the table's code page; a WELL-FORMED line turns it
    // on, and nothing turns it off again.
    bool well_formed = false;
    // Whether a schema of the document is written beside it; a line
    // beginning SCHEMA asks for it, and it takes effect in the well-formed
    // mode only.
    bool write_schema = false;
    // The code page a CODEPAGE= line named, upper-cased; empty when none did.
    std::string code_page;
    // The locale the last encoding line chose, empty when none did; the run
    // selects it, so that reading the settings changes no process state.
    std::string locale;
};
