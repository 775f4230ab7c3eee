#include "settings/settings_file.h"

#include "platform/binary_file.h"
#include "platform/file_system.h"
#include "text/byte_text.h"

#include <algorithm>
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
    // The number of the line the piece belongs to, from 1.
    std::size_t line_number = 1;
    SettingsOutcome outcome;
};

void finish_piece(PieceSplitter& splitter, RunSettings& settings)
{
    SettingsLine line = settings_line_of(splitter.piece);
    if (line.key) {
        apply_settings_key(settings, *line.key, line);
        splitter.outcome.table_named =
            splitter.outcome.table_named || line.key == SettingsKey::table;
    } else if (std::optional<NearMiss> near = near_miss_of(line);
               near && splitter.outcome.near_misses.size() < kept_lines_limit) {
        near->number = splitter.line_number;
        splitter.outcome.near_misses.push_back(std::move(*near));
    }
    if (splitter.outcome.lines.size() < kept_lines_limit) {
        splitter.outcome.lines.push_back({splitter.line_number, std::move(line)});
    }
    if (!splitter.piece.empty() && splitter.piece.back() == '\n') {
        ++splitter.line_number;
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

namespace {

// The bytes a near miss may hold in its key, or before it, beyond the key's
// own letters.
bool is_ignorable(char byte)
{
    return byte == ' ' || byte == '-' || byte == '_' || byte == '\t';
}

// The byte order mark that a UTF-8 editor writes before the first line.
constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

// Where the key `key` (upper-cased) ends in `upper_line` when the line
// begins with it once the ignorable bytes of both are left out (and a
// leading byte order mark); npos when it does not.
std::size_t loose_key_end(std::string_view upper_line, std::string_view key)
{
    std::size_t at = upper_line.starts_with(utf8_mark) ? utf8_mark.size() : 0;
    for (const char wanted : key) {
        if (is_ignorable(wanted)) {
            continue;
        }
        while (at < upper_line.size() && is_ignorable(upper_line[at])) {
            ++at;
        }
        if (at == upper_line.size() || upper_line[at] != wanted) {
            return std::string_view::npos;
        }
        ++at;
    }
    return at;
}

// The line's text without ignorable bytes, upper-cased, from its start.
std::string squeezed(std::string_view upper_line)
{
    std::string text;
    for (const char byte : upper_line) {
        if (!is_ignorable(byte)) {
            text += byte;
        }
    }
    return text;
}

bool is_digit(char byte)
{
    return byte >= '0' && byte <= '9';
}

// Whether the squeezed line names a character set korvane writes no label
// for: an ISO 8859 or Latin set, a DOS or Windows code page, another UTF,
// ASCII.
bool names_other_character_set(std::string_view text)
{
    for (const std::string_view prefix :
         {"ISO8859", "8859", "LATIN", "CP", "WINDOWS", "UTF", "IBM", "DOS", "OEM", "ANSI"}) {
        if (text.starts_with(prefix) && text.size() > prefix.size() &&
            is_digit(text[prefix.size()])) {
            return true;
        }
    }
    return text == "ASCII" || text == "USASCII" || text == "ANSI" || text == "OEM";
}

// The key of each kind of line as a user writes it.
std::string_view written_key(SettingsKey key)
{
    switch (key) {
    case SettingsKey::windows_1252:
        return "windows-1252";
    default:
        return settings_key_text(key);
    }
}

} // namespace

std::optional<NearMiss> near_miss_of(const SettingsLine& line)
{
    if (line.key || line.text.empty()) {
        return std::nullopt;
    }
    NearMiss near;
    near.text = line.text;
    for (const KeyText& known : line_keys) {
        const std::size_t end = loose_key_end(line.upper, known.text);
        if (end == std::string_view::npos) {
            continue;
        }
        // "CODEPAGE = 850": the spaces after the '=' go too.
        std::string_view rest = std::string_view(line.text).substr(end);
        if (known.text.ends_with('=')) {
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        }
        near.key = known.key;
        if (known.key != SettingsKey::utf8 && known.key != SettingsKey::windows_1252) {
            near.known_form = std::string(written_key(known.key)) + std::string(rest);
        }
        return near;
    }
    const std::string text = squeezed(line.upper);
    if (text.starts_with(squeezed(utf8_key)) || names_other_character_set(text)) {
        near.key = SettingsKey::utf8;
        near.code_page = !text.starts_with("UTF") && !text.starts_with("WINDOWS125");
        return near;
    }
    return std::nullopt;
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
