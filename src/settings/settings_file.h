// The settings file "korvane.ini": its lines name the table and choose the
// encoding label, the byte order mark and the record element name, and may
// turn on the well-formed mode and name the table's code page.
#pragma once

#include "settings/run_settings.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Name of the settings file, looked for in the current directory.
inline constexpr const char* settings_file_name = "korvane.ini";

// A line is read in pieces of at most this many bytes, line feed included.
inline constexpr std::size_t settings_piece_size = 511;

// The record element name keeps at most this many bytes.
inline constexpr std::size_t record_tag_limit = 128;

// The kinds of line the settings file knows, each by its key.
enum class SettingsKey {
    // Holds ".dbf" anywhere: the table.
    table,
    // Begins with UTF-8: the label UTF-8 and the byte order mark.
    utf8,
    // Begins with WINDOWS-1252: that label.
    windows_1252,
    // Begins with R=: the record element's name.
    record_tag,
    // Begins with WELL-FORMED: the well-formed mode.
    well_formed,
    // Begins with CODEPAGE=: the table's code page in that mode.
    code_page,
    // Begins with SCHEMA: a schema beside the well-formed document.
    schema,
};

// One piece of a line as the settings file's tests see it: trimmed at its
// right end and cut at a NUL, its upper-cased copy, and the kind of line
// the first test that succeeds gives, nothing when none does.
struct SettingsLine {
    std::string text;
    std::string upper;
    std::optional<SettingsKey> key;
};

// A line of the settings file as it was read: its number (from 1; the
// pieces of a long line share it) and what its tests made of it.
struct SeenLine {
    std::size_t number = 0;
    SettingsLine line;
};

// A line that has no effect but comes close to one that has: it differs
// from a known line only by the case, spaces, hyphens or underscores of its
// key, or by what stands before the key, or it names a label korvane does
// not write (UTF8, ISO-8859-1, latin1, cp1252).
struct NearMiss {
    std::size_t number = 0;
    std::string text;
    // The kind of line it comes close to; for a label, the encoding lines.
    SettingsKey key = SettingsKey::utf8;
    // The line as it takes effect: the key as written, then the rest of the
    // line ("CODEPAGE = 850" gives "CODEPAGE=850"); empty for a label.
    std::string known_form;
    // It names a code page rather than a label (ISO-8859-1, cp850), which
    // a CODEPAGE= line names.
    bool code_page = false;
};

// Returns how `line`, a line that no test took, comes close to a known
// line; nothing when it does not.
std::optional<NearMiss> near_miss_of(const SettingsLine& line);

// The most lines of a settings file that the outcome keeps for --check and
// near misses: no settings file has more, and a larger file costs no more
// memory than this.
inline constexpr std::size_t kept_lines_limit = 1000;

// What the settings step found, for the messages of the run.
struct SettingsOutcome {
    // The settings file could be opened.
    bool file_found = false;
    // One of its lines named a table.
    bool table_named = false;
    // Something other than a regular file (a directory, a FIFO, a device)
    // has the settings file's name, and counts as no settings file.
    bool not_regular = false;
    // The settings file is there and may be read, but not opened for
    // update, and so counts as absent.
    bool read_only = false;
    // Its first bytes are UTF-16 text (a byte order mark FF FE or FE FF, or
    // NULs between ASCII letters), of which the lines see only pieces.
    bool utf16 = false;
    // The lines read, at most kept_lines_limit of them, and those that come
    // close to a known line without taking effect.
    std::vector<SeenLine> lines;
    std::vector<NearMiss> near_misses;
};

// Reads the settings file, if it is a regular file that can be opened for
// update, and applies its lines to `settings`; a missing or unopenable file,
// or one that is not a regular file, leaves them alone (the outcome says
// whether it was there but read-only). The kind is looked
// at before the file is opened, so that a FIFO or a device never blocks the
// run or feeds it without end.
SettingsOutcome apply_settings_file(RunSettings& settings);

// Applies every line of a settings file's bytes to `settings`, ending at the
// first byte 0x1A, exactly as a file holding them is read.
SettingsOutcome apply_settings_text(RunSettings& settings, std::string_view content);

// Returns whether `start`, the first bytes of a file, is UTF-16 text: it
// begins with a byte order mark FF FE or FE FF, or holds a NUL between two
// ASCII letters.
bool looks_like_utf16(std::string_view start);

// Applies one piece of a line, as read from the file, to `settings`; true
// when it named the table.
bool apply_settings_line(RunSettings& settings, std::string_view piece);

// Returns the piece `piece` of a line as the tests see it.
SettingsLine settings_line_of(std::string_view piece);

// Returns the kind of line of `upper_line` (trimmed and upper-cased) by the
// tests in their order: ".DBF" anywhere, then the keys at its start;
// nothing when no test succeeds.
std::optional<SettingsKey> settings_key_of(std::string_view upper_line);

// Returns the key of `key` as the tests seek it (".DBF", "UTF-8", "R=", ...).
std::string_view settings_key_text(SettingsKey key);

// Applies `line` to `settings` as a line of the kind `key`, whatever kind
// its own text gives: what the line does in the file. The command line's
// options take this way, so that an option does exactly what its line does
// (an option's text "R=Kunden.dbf" names the record element, not a table).
void apply_settings_key(RunSettings& settings, SettingsKey key, const SettingsLine& line);
