/*
 * Builds the text that a check prints in place of a conversion: check_report takes the value of
 * most lines from a helper and joins label, value and line end in a fixed order. The helpers read
 * everything through the pointers in CheckFacts, which must all be set, since none is tested for
 * null. Nothing is written here, but the memo and document lines look at the file system, so their
 * answers hold for the moment of the call. The lines of korvane.ini are gone through twice, to
 * find the last of each kind and then to explain those without effect. document_doubt stands apart
 * from the report and gives a reason or an empty string.
 */
#include "run/run_check.h"

#include "platform/file_system.h"
#include "run/run_messages.h"
#include "table/field_decoding.h"
#include "table/format.h"
#include "table/memo_file.h"
#include "table/table_check.h"
#include "text/byte_text.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view line_end = "\r\n";

// The name of `page` as a CODEPAGE= line writes it.
std::string code_page_text(CodePage page)
{
    // The enumerators' values serve as the code page numbers, so the cast alone gives the number
    // to print.
    const auto number = static_cast<unsigned>(page);
    if (page == CodePage::utf8) {
        return "UTF-8";
    }
    if (page == CodePage::iso_8859_1) {
        return "ISO-8859-1 (28591)";
    }
    // Value 1252 lies in this range and becomes windows-1252, while 850 matches none of the tests
    // and is printed as the bare number.
    if (number >= 1250 && number <= 1258) {
        return "windows-" + std::to_string(number);
    }
    return std::to_string(number);
}

// Where the table came from.
std::string table_origin(const CheckFacts& facts)
{
    // A name in the request goes first; the lines of korvane.ini are searched only when it is
    // empty.
    if (!facts.request->table.empty()) {
        return "named on the command line";
    }
    std::size_t number = 0;
    for (const SeenLine& seen : facts.found->lines) {
        if (seen.line.key == SettingsKey::table) {
            number = seen.number;
        }
    }
    return "named by korvane.ini line " + std::to_string(number);
}

// Lists the fields below a line with their count, in two passes: the width of the name column must
// be known before the first field is written. The layout's field_start needs one entry more than
// there are fields, since the last field's length is taken from the entry after it.
std::string field_lines(const TableLayout& layout)
{
    // The width is measured on the shown form, quotes and escapes included, because that is what
    // gets printed: a field named AB takes four characters, just this starting width.
    std::size_t width = 4;
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        width = std::max(width, shown_name(field_name(layout, number)).size());
    }
    std::string text = "fields: " + std::to_string(layout.field_count) +
                       " (name, type, length, "
                       "decimals)" +
                       std::string(line_end);
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        std::string name = shown_name(field_name(layout, number));
        name.resize(width, ' ');
        const char type = layout.field_type[number - 1];
        // Fields count from 1 but the arrays from 0: field 1 reaches from field_start[0] to
        // field_start[1], so starts of 1 and 11 give a length of 10.
        const std::uint64_t length = layout.field_start[number] - layout.field_start[number - 1];
        // A type byte outside 0x21 to 0x7E is shown in hex, so that a blank or control byte stays
        // visible and cannot break the line. Bytes from 0x80 up fail the first comparison where
        // char is signed and the second where it is not.
        text += "  " + name + " " +
                (type >= 0x21 && type < 0x7F ? std::string(1, type)
                                             : hex_byte_text(static_cast<std::uint8_t>(type))) +
                " " + std::to_string(length) + " " +
                std::to_string(layout.field_decimals[number - 1]) + std::string(line_end);
    }
    return text;
}

// Whether the table has fields the well-formed mode reads from a memo file.
bool has_memo_fields(const TableLayout& layout)
{
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        const std::uint64_t length = layout.field_start[number] - layout.field_start[number - 1];
        if (classify_field(layout.field_type[number - 1], layout.version,
                           static_cast<std::size_t>(length)) == FieldKind::memo) {
            return true;
        }
    }
    return false;
}

// The tests run from the cheapest to the dearest: the file system is searched only once the table
// is known to have memo fields and the mode to read them.
std::string memo_line(const CheckFacts& facts)
{
    const RunSettings& settings = *facts.settings;
    if (!has_memo_fields(*facts.layout)) {
        return "none needed: the table has no memo fields";
    }
    if (!settings.well_formed) {
        return "not read in the default mode: memo fields hold their block numbers";
    }
    const std::string found = find_memo_file(settings.table_name);
    if (!found.empty()) {
        return shown_name(found);
    }
    // Asked only after the regular search came back empty, so an irregular file is never reported
    // in place of one that would be read.
    const std::string irregular = find_irregular_memo_file(settings.table_name);
    if (!irregular.empty()) {
        return shown_name(irregular) + " is not a regular file and is not read: memo fields "
                                       "would be empty";
    }
    std::string text = "not found, looked for";
    const std::vector<std::string> names = memo_file_candidates(settings.table_name);
    for (std::size_t at = 0; at < names.size(); ++at) {
        text += (at == 0 ? " " : ", ") + shown_name(names[at]);
    }
    return text + ": memo fields that name a block would be empty (exit status 3)";
}

std::string label_line(const RunSettings& settings)
{
    // The default mode puts the mark before any label, the well-formed mode only before UTF-8:
    // write_bom with windows-1252 in the well-formed mode is reported as no mark.
    const bool mark = settings.write_bom && (!settings.well_formed || settings.encoding == "UTF-8");
    std::string text = settings.encoding;
    if (settings.encoding == "windows-1250") {
        text += " (the label when no encoding line chooses another)";
    }
    return text + (mark ? ", with a byte order mark" : ", no byte order mark");
}

// Origins that name a page return from within the switch. Only per_value leaves it by break, and
// there the page is merely the fallback for texts that are not valid UTF-8, which the last
// sentence says.
std::string code_page_line(const CheckFacts& facts)
{
    if (!facts.code_page) {
        return "none in the default mode: the bytes are written as stored";
    }
    const CodePageChoice& choice = *facts.code_page;
    const std::string page = code_page_text(choice.decoding.code_page);
    switch (choice.origin) {
    case CodePageOrigin::setting:
        return page + ", from CODEPAGE=" + facts.settings->code_page;
    case CodePageOrigin::code_page_file:
        return page + ", from " + shown_name(facts.code_page_file);
    case CodePageOrigin::driver_name:
        return page + ", from the language driver name " +
               shown_name(facts.layout->language_driver_name);
    case CodePageOrigin::driver_byte:
        return page + ", from the language driver byte " +
               hex_byte_text(facts.layout->language_driver);
    case CodePageOrigin::per_value:
        break;
    }
    return "per value, as nothing names one (language driver byte " +
           hex_byte_text(facts.layout->language_driver) +
           "): UTF-8 where a text is valid UTF-8, else " + page +
           "; CODEPAGE=850 names the page of a table written under DOS";
}

std::string document_line(const CheckFacts& facts)
{
    // Tested before the name is used, so no file is examined when the document goes to standard
    // output.
    if (facts.to_standard_output) {
        return "standard output";
    }
    const std::string& name = facts.settings->output_name;
    const FileKind kind = file_kind(name);
    std::string text = shown_name(name);
    if (kind == FileKind::regular) {
        return text + ", replacing the older one";
    }
    if (kind == FileKind::other) {
        return text + ", written directly (no regular file)";
    }
    return text + ", a new file";
}

// Why the line `seen` had no effect, or empty when it had one; `last` holds
// the number of the last line of each kind.
std::string no_effect(const SeenLine& seen, const CheckFacts& facts,
                      const std::array<std::size_t, 8>& last)
{
    const RunSettings& settings = *facts.settings;
    const RunOptions& options = facts.request->options;
    if (!seen.line.key) {
        // A line without a key is a near miss with its own note, an empty line that is passed
        // over, or other text that is quoted. The number is filled in here because near_miss_of is
        // given the line alone.
        if (std::optional<NearMiss> near = near_miss_of(seen.line)) {
            near->number = seen.number;
            return near_miss_note(*near);
        }
        return seen.line.text.empty() ? std::string()
                                      : "line " + std::to_string(seen.number) + " " +
                                            shown_name(seen.line.text) + " has no effect";
    }
    const SettingsKey key = *seen.line.key;
    const std::string line =
        "line " + std::to_string(seen.number) + " " + shown_name(seen.line.text);
    // The encoding lines share one label.
    const auto slot = [](SettingsKey kind) {
        // This folding must match the one in ineffective_lines, which fills the array; otherwise
        // an encoding line would be compared with the wrong slot.
        return kind == SettingsKey::windows_1252 ? static_cast<std::size_t>(SettingsKey::utf8)
                                                 : static_cast<std::size_t>(kind);
    };
    const bool overridden_by_option =
        (key == SettingsKey::code_page && options.code_page) ||
        (key == SettingsKey::record_tag && options.record_tag) ||
        ((key == SettingsKey::utf8 || key == SettingsKey::windows_1252) && options.label);
    // Tested before the later lines are, so a line that both an option and a later line displace
    // is put down to the option.
    if (overridden_by_option) {
        return line + " has no effect: the command line's option takes its place";
    }
    if (last[slot(key)] != seen.number && key != SettingsKey::well_formed &&
        key != SettingsKey::schema) {
        return line + " has no effect: line " + std::to_string(last[slot(key)]) +
               " takes its place";
    }
    if (!settings.well_formed && (key == SettingsKey::code_page || key == SettingsKey::schema)) {
        return line + " has no effect outside the well-formed mode";
    }
    return {};
}

std::string ineffective_lines(const CheckFacts& facts)
{
    // Indexed by the enumerator's value, so the length must stay above the highest SettingsKey
    // value. The first loop must finish before the second starts, since the line that displaces
    // another may stand further down.
    std::array<std::size_t, 8> last{};
    for (const SeenLine& seen : facts.found->lines) {
        if (seen.line.key) {
            const SettingsKey key =
                *seen.line.key == SettingsKey::windows_1252 ? SettingsKey::utf8 : *seen.line.key;
            last[static_cast<std::size_t>(key)] = seen.number;
        }
    }
    std::string text;
    for (const SeenLine& seen : facts.found->lines) {
        const std::string why = no_effect(seen, facts, last);
        if (!why.empty()) {
            text += "korvane.ini: " + why + std::string(line_end);
        }
    }
    return text;
}

} // namespace

std::string check_report(const CheckFacts& facts)
{
    const RunSettings& settings = *facts.settings;
    const TableLayout& layout = *facts.layout;
    const std::string end(line_end);
    std::string text =
        "table: " + shown_name(settings.table_name) + ", " + table_origin(facts) + end;
    text += "version: " + hex_byte_text(layout.version) + ", " +
            std::string(version_meaning(layout.version)) + end;
    text += "records: " + std::to_string(layout.record_count) + " counted by the header, " +
            std::to_string(layout.record_length) + " bytes each, from byte " +
            std::to_string(layout.header_length) + end;
    text += field_lines(layout);
    text += "memo file: " + memo_line(facts) + end;
    text += std::string("mode: ") +
            (settings.well_formed ? "well-formed XML"
                                  : "default (the legacy document, byte for byte)") +
            end;
    text += "label: " + label_line(settings) + end;
    text += "record element: " + shown_name(settings.record_tag) + end;
    text += "code page: " + code_page_line(facts) + end;
    // The line appears only when a schema was asked for; outside the well-formed mode it says that
    // the request comes to nothing.
    if (settings.write_schema) {
        text += std::string("schema: ") +
                (settings.well_formed ? "written beside the document"
                                      : "not written outside the well-formed mode") +
                end;
    }
    text += "document: " + document_line(facts) + end;
    if (facts.found->file_found) {
        text += ineffective_lines(facts);
    }
    // Nothing here tests this sentence: the caller must already have passed every step that would
    // stop a run before the document is made.
    text += "a run would convert this table; --check wrote nothing" + end;
    return text;
}

std::string document_doubt(const std::string& output_name)
{
    const std::string directory = directory_part(output_name);
    // A name without a directory part raises no doubt and costs no look at the file system.
    if (directory.empty() || file_kind(directory) == FileKind::directory) {
        return {};
    }
    return "the document " + shown_name(output_name) + " cannot be made: its directory " +
           shown_name(directory) + " is not there";
}
