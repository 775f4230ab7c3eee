#include "settings/settings_file.h"

#include "platform/binary_file.h"
#include "platform/file_system.h"
#include "text/byte_text.h"

#include <array>
#include <cstring>

namespace {

// The settings file ends at its first byte of this value.
constexpr char end_of_file_mark = 0x1A;

// The keys of the four kinds of line, as sought in the upper-cased line.
constexpr std::string_view table_key = ".DBF";
constexpr std::string_view utf8_key = "UTF-8";
constexpr std::string_view windows_1252_key = "WINDOWS-1252";
constexpr std::string_view record_tag_key = "R=";
// The lines of the well-formed mode, tried after the four kinds above.
constexpr std::string_view well_formed_key = "WELL-FORMED";
constexpr std::string_view code_page_key = "CODEPAGE=";
constexpr std::string_view schema_key = "SCHEMA";

// A key that a line must begin with, and its kind of line.
struct KeyText {
    SettingsKey key;
    std::string_view text;
};

// The keys sought at the start of a line, in the order they are tried,
// after the table's key, which is sought anywhere.
constexpr KeyText line_keys[] = {
    {SettingsKey::utf8, utf8_key},
    {SettingsKey::windows_1252, windows_1252_key},
    {SettingsKey::record_tag, record_tag_key},
    {SettingsKey::well_formed, well_formed_key},
    {SettingsKey::code_page, code_page_key},
    {SettingsKey::schema, schema_key},
};

// Locales selected by the encoding lines.
constexpr const char* utf8_locale = "en_US.utf8";
constexpr const char* windows_1252_locale = "de_DE";

// Splits the bytes of a settings file into the pieces that are handled as
// lines, carrying an unfinished piece from one block of bytes to the next.
struct PieceSplitter {
    std::string piece;
    bool ended = false;
    // The first bytes were looked at for the form of their text.
    bool started = false;
    SettingsOutcome outcome;
};

void finish_piece(PieceSplitter& splitter, RunSettings& settings)
{
    if (apply_settings_line(settings, splitter.piece)) {
        splitter.outcome.table_named = true;
    }
    splitter.piece.clear();
}

// Handles the bytes of `chunk`: every piece completed by a line feed or by
// reaching the piece size is applied; the rest waits for more bytes.
void feed(PieceSplitter& splitter, RunSettings& settings, std::string_view chunk)
{
    if (!splitter.started) {
        splitter.started = true;
        splitter.outcome.utf16 = looks_like_utf16(chunk);
    }
    for (const char byte : chunk) {
        if (splitter.ended) {
            return;
        }
        if (byte == end_of_file_mark) {
            splitter.ended = true;
            return;
        }
        splitter.piece.push_back(byte);
        if (byte == '\n' || splitter.piece.size() == settings_piece_size) {
            finish_piece(splitter, settings);
        }
    }
}

// Applies the last piece, when the file does not end in a line feed.
SettingsOutcome finish(PieceSplitter& splitter, RunSettings& settings)
{
    if (!splitter.piece.empty()) {
        finish_piece(splitter, settings);
    }
    return splitter.outcome;
}

bool is_ascii_letter(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

bool begins_with_key(std::string_view upper_line, std::string_view key)
{
    return find_text(upper_line, key, 0) == 0;
}

} // namespace

std::optional<SettingsKey> settings_key_of(std::string_view upper_line)
{
    // The table's base is what comes before the line's first ".dbf" in any
    // case, wherever it stands: a table line may go on after the name
    // ("Kunden.dbf ; customers").
    if (find_text(upper_line, table_key, 0) >= 0) {
        return SettingsKey::table;
    }
    for (const KeyText& known : line_keys) {
        if (begins_with_key(upper_line, known.text)) {
            return known.key;
        }
    }
    return std::nullopt;
}

std::string_view settings_key_text(SettingsKey key)
{
    if (key == SettingsKey::table) {
        return table_key;
    }
    for (const KeyText& known : line_keys) {
        if (known.key == key) {
            return known.text;
        }
    }
    return {};
}

SettingsLine settings_line_of(std::string_view piece)
{
    // A NUL inside the piece ends its text.
    SettingsLine line;
    line.text = trim_right(copy_span(piece, 0, piece.size()));
    line.upper = line.text;
    upper_in_place(line.upper);
    line.key = settings_key_of(line.upper);
    return line;
}

void apply_settings_key(RunSettings& settings, SettingsKey key, const SettingsLine& line)
{
    switch (key) {
    case SettingsKey::table: {
        // Everything before the first ".dbf", and not the line without its
        // last extension (table_base_name): what follows is no part of it.
        const int position = find_text(line.upper, table_key, 0);
        settings.table_base.assign(
            copy_span(line.text, 0, position < 0 ? 0 : static_cast<std::size_t>(position)));
        return;
    }
    case SettingsKey::utf8:
        settings.encoding = "UTF-8";
        settings.locale = utf8_locale;
        settings.write_bom = true;
        return;
    case SettingsKey::windows_1252:
        settings.encoding = "windows-1252";
        settings.locale = windows_1252_locale;
        return;
    case SettingsKey::record_tag:
        settings.record_tag.assign(copy_span(line.upper, record_tag_key.size(), record_tag_limit));
        return;
    case SettingsKey::well_formed:
        settings.well_formed = true;
        return;
    case SettingsKey::code_page:
        settings.code_page.assign(std::string_view(line.upper).substr(code_page_key.size()));
        return;
    case SettingsKey::schema:
        settings.write_schema = true;
        return;
    }
}

bool apply_settings_line(RunSettings& settings, std::string_view piece)
{
    const SettingsLine line = settings_line_of(piece);
    if (line.key) {
        apply_settings_key(settings, *line.key, line);
    }
    return line.key == SettingsKey::table;
}

bool looks_like_utf16(std::string_view start)
{
    constexpr std::string_view little_endian_mark = "\xFF\xFE";
    constexpr std::string_view big_endian_mark = "\xFE\xFF";
    if (start.starts_with(little_endian_mark) || start.starts_with(big_endian_mark)) {
        return true;
    }
    for (std::size_t at = 1; at + 1 < start.size(); ++at) {
        if (start[at] == '\0' && is_ascii_letter(start[at - 1]) && is_ascii_letter(start[at + 1])) {
            return true;
        }
    }
    return false;
}

SettingsOutcome apply_settings_text(RunSettings& settings, std::string_view content)
{
    PieceSplitter splitter;
    splitter.outcome.file_found = true;
    feed(splitter, settings, content);
    return finish(splitter, settings);
}

SettingsOutcome apply_settings_file(RunSettings& settings)
{
    const FileKind kind = file_kind(settings_file_name);
    if (kind != FileKind::regular) {
        SettingsOutcome absent;
        absent.not_regular = kind != FileKind::missing;
        return absent;
    }
    // Opened for update although it is never written: a file the process may
    // not write counts as absent.
    const OpenedFile opened = open_binary(settings_file_name, "r+");
    if (!opened.file.is_open()) {
        // Opened for reading only to tell the user why it counts as absent.
        SettingsOutcome absent;
        absent.read_only = open_binary(settings_file_name, "r").file.is_open();
        return absent;
    }
    PieceSplitter splitter;
    splitter.outcome.file_found = true;
    std::array<char, 4096> block{};
    while (!splitter.ended) {
        const std::size_t count = std::fread(block.data(), 1, block.size(), opened.file.get());
        if (count == 0) {
            break;
        }
        feed(splitter, settings, {block.data(), count});
    }
    return finish(splitter, settings);
}
