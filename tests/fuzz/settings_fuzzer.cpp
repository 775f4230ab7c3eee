// Fuzz target: the handling of settings lines, on the whole input taken as
// the bytes of a settings file. Properties checked:
//   - reading the bytes from a file gives exactly the settings and outcome
//     that applying them as text gives;
//   - nothing after the first byte 0x1A has any effect;
//   - the settings only take the values a line can give them: the record
//     name upper-cased and at most 128 bytes, names without NUL or line
//     feed, one of the encoding labels;
//   - a line and its upper-cased form select the same settings;
//   - find_text only reports real occurrences of the key at or after the
//     start, and finds one that no earlier partial match can hide.
// A violation aborts, so that libFuzzer keeps the input.
#include "fuzz_directory.h"

#include "run/conversion_run.h"
#include "settings/settings_file.h"
#include "text/byte_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

bool same(const RunSettings& a, const RunSettings& b)
{
    return a.table_base == b.table_base && a.record_tag == b.record_tag &&
           a.encoding == b.encoding && a.write_bom == b.write_bom &&
           a.output_name == b.output_name && a.root_name == b.root_name;
}

bool same(const SettingsOutcome& a, const SettingsOutcome& b)
{
    return a.file_found == b.file_found && a.table_named == b.table_named;
}

std::string upper(std::string_view text)
{
    std::string result(text);
    upper_in_place(result);
    return result;
}

void check_values(const RunSettings& settings)
{
    check(settings.record_tag.size() <= record_tag_limit, "the record name keeps 128 bytes");
    check(settings.record_tag == upper(settings.record_tag), "the record name is upper-cased");
    for (const std::string* name : {&settings.record_tag, &settings.table_base}) {
        check(name->find('\0') == std::string::npos, "names hold no NUL");
        check(name->find('\n') == std::string::npos, "names hold no line feed");
    }
    check(settings.encoding == "*" || settings.encoding == "UTF-8" ||
              settings.encoding == "windows-1252",
          "the encoding is unset or one of the labels");
    check(!settings.write_bom || settings.encoding != "*", "a byte order mark comes with a label");
}

void check_find_text(std::string_view line, std::string_view key, std::size_t from)
{
    const int found = find_text(line, key, from);
    if (found >= 0) {
        const auto at = static_cast<std::size_t>(found);
        check(at >= from, "find_text reports no position before the start");
        check(line.substr(at, key.size()) == key, "find_text reports a real occurrence");
    }
    if (key.empty() || from > line.size()) {
        return;
    }
    // No partial match can begin before the first occurrence when the key's
    // first byte appears nowhere between the start and that occurrence.
    const std::size_t first = line.find(key, from);
    if (first != std::string_view::npos &&
        line.substr(from, first - from).find(key.front()) == std::string_view::npos) {
        check(found == static_cast<int>(first), "find_text finds an unhidden occurrence");
    }
    if (first == std::string_view::npos) {
        check(found == -1, "find_text finds nothing where the key does not occur");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    fuzz_directory::create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz_directory::Inside inside;
    const std::string_view content(reinterpret_cast<const char*>(data), size);

    RunSettings from_text;
    const SettingsOutcome text_outcome = apply_settings_text(from_text, content);
    check_values(from_text);
    check(text_outcome.file_found, "text counts as a found file");

    {
        std::ofstream out(settings_file_name, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    RunSettings from_file;
    const SettingsOutcome file_outcome = apply_settings_file(from_file);
    fs::remove(settings_file_name);
    check(same(from_text, from_file) && same(text_outcome, file_outcome),
          "a file is read exactly as its bytes are applied");

    const std::size_t end_mark = content.find('\x1A');
    if (end_mark != std::string_view::npos) {
        RunSettings before_mark;
        const SettingsOutcome before_outcome =
            apply_settings_text(before_mark, content.substr(0, end_mark));
        check(same(from_text, before_mark) && same(text_outcome, before_outcome),
              "nothing after the end mark has an effect");
    }

    // The first piece on its own, as the file is split into them, as it
    // stands and upper-cased.
    const std::size_t line_feed = content.find('\n');
    const std::string_view line = content.substr(
        0, std::min(line_feed == std::string_view::npos ? content.size() : line_feed + 1,
                    settings_piece_size));
    RunSettings as_written;
    RunSettings upper_cased;
    const bool named = apply_settings_line(as_written, line);
    const bool upper_named = apply_settings_line(upper_cased, upper(line));
    check_values(as_written);
    check(named == upper_named, "case does not decide whether a line names the table");
    check(upper(as_written.table_base) == upper_cased.table_base &&
              as_written.record_tag == upper_cased.record_tag &&
              as_written.encoding == upper_cased.encoding &&
              as_written.write_bom == upper_cased.write_bom,
          "a line and its upper-cased form select the same settings");
    if (!named) {
        check(as_written.table_base.empty(), "only a table line names the table");
    }

    // The keys the settings look for, and one taken from the input: its
    // first byte gives the key's length (0 to 7) and the start position.
    const std::string upper_line = upper(line);
    for (const std::string_view key : {".DBF", "UTF-8", "WINDOWS-1252", "R="}) {
        check_find_text(upper_line, key, 0);
    }
    if (!content.empty()) {
        const auto control = static_cast<unsigned char>(content[0]);
        const std::string_view rest = content.substr(1);
        const std::size_t key_length = std::min<std::size_t>(control & 0x07U, rest.size());
        check_find_text(rest.substr(key_length), rest.substr(0, key_length), control >> 3U);
    }
    return 0;
}
