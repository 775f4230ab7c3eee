// Fuzz target: the whole conversion run on a table (and optionally a settings
// file) given as bytes, in a private directory. Besides "no crash, no
// out-of-bounds access", every run must keep the promises of the program's
// exit status and messages:
//   - the table and the settings file are never changed, and no file but
//     the document is left behind;
//   - standard output is empty or exactly the version line of the table;
//   - exit 0: no message (in the well-formed mode, at most the one line that
//     counts the values kept in their attribute `stored`), and a whole
//     document: declaration (after the byte order mark when chosen), root
//     start, records, root end;
//   - exit 1: exactly one line "korvane: ...", and either no document or a
//     whole one (never one cut off by a failed write).
// A violation aborts, so that libFuzzer keeps the input.
#include "fuzz_directory.h"
#include "fuzz_input.h"
#include "test_oracles.h"

#include "run/conversion_run.h"
#include "settings/settings_file.h"
#include "text/xml_text.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// No run may write more than this: a 2 KB table may announce billions of
// records of length 0. A write past it fails (SIGXFSZ is ignored), which
// makes the run stop and fail as on a full disk.
constexpr rlim_t output_cap = rlim_t{2} << 20U;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

void write_bytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(out.good(), "the harness could write its input file");
}

// A table name the harness can lay out inside its directory: relative,
// printable, no step out of the directory.
bool is_safe_name(const std::string& name)
{
    if (name.empty() || name.front() == '/') {
        return name.empty();
    }
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return c >= 0x20 && c <= 0x7E && c != '\\'; })) {
        return false;
    }
    for (const fs::path& part : fs::path(name)) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

std::string expected_version_line(unsigned char version)
{
    char line[32];
    if (version == 0) {
        std::snprintf(line, sizeof line, "DBF Typ 0 0000\r\n");
    } else {
        std::snprintf(line, sizeof line, "DBF Typ %u 0x%02x\r\n", unsigned{version},
                      unsigned{version});
    }
    return line;
}

bool starts_with(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

bool ends_with(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A whole document: the prologue, then nothing or records from a record
// start line on to a record end line, then the root end.
void check_whole_document(std::string_view document, const RunSettings& settings)
{
    std::string prologue = xml_prologue(settings.write_bom, settings.encoding, settings.root_name);
    const std::string epilogue = xml_epilogue(settings.root_name);
    // The well-formed root of a table with nullable fields declares xsi.
    std::string with_xsi = prologue;
    with_xsi.insert(with_xsi.size() - 3,
                    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");
    if (settings.well_formed && starts_with(document, with_xsi)) {
        prologue = with_xsi;
    }
    check(starts_with(document, prologue), "the document begins with its declaration and root");
    check(document.size() >= prologue.size() + epilogue.size() && ends_with(document, epilogue),
          "the document ends with the root end line");
    const std::string_view body =
        document.substr(prologue.size(), document.size() - prologue.size() - epilogue.size());
    const std::string tag = with_crlf(settings.record_tag);
    check(body.empty() ||
              (starts_with(body, "<" + tag + ">\r\n") && ends_with(body, "</" + tag + ">\r\n")),
          "the records begin with a record start line and end with its end line");
}

// Every file under `directory`, as paths relative to it.
std::set<std::string> files_under(const fs::path& directory)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), directory).string());
        }
    }
    return files;
}

void remove_contents(const fs::path& directory)
{
    for (const auto& entry : fs::directory_iterator(directory)) {
        fs::remove_all(entry.path());
    }
}

// `text` without its note lines: a settings line that comes close to a
// known one, and texts read in a guessed code page.
std::string without_notes(const std::string& text)
{
    std::string kept;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, next - start);
        if (!line.starts_with("korvane: line ") &&
            !line.starts_with("korvane: no code page is named for ")) {
            kept.append(line);
        }
        start = next;
    }
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    fuzz_directory::create();
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = std::min(limit.rlim_max, output_cap);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // libFuzzer installs its own SIGXFSZ handler after the initialisation:
    // a write past the cap must fail instead.
    std::signal(SIGXFSZ, SIG_IGN);
    const fuzz_directory::Inside inside;
    const fuzz_input::Parts parts = fuzz_input::split({reinterpret_cast<const char*>(data), size});

    // What the run will take from the settings file: its own reading of
    // the settings is fuzzed on its own; here it only tells where the table
    // goes and how the document must begin and end.
    RunSettings settings;
    if (parts.has_settings) {
        apply_settings_text(settings, parts.settings);
    }
    if (!is_safe_name(settings.table_base)) {
        return -1; // keeps the input out of the corpus
    }
    if (settings.encoding.empty() || settings.encoding.front() == '*') {
        settings.encoding = "windows-1250";
    }
    settings.root_name = settings.table_base;
    if (settings.well_formed) {
        // The well-formed mode's names, and its mark only before UTF-8.
        const DocumentEncoding encoding =
            document_encoding_of_label(settings.encoding).value_or(DocumentEncoding::utf8);
        settings.root_name = well_formed_root_name(settings.table_base, encoding);
        settings.record_tag = well_formed_record_name(settings.record_tag, encoding);
        settings.write_bom = settings.write_bom && encoding == DocumentEncoding::utf8;
    }
    const std::string table_name = settings.table_base + ".dbf";
    const std::string output_name = settings.table_base + ".xml";

    std::set<std::string> allowed;
    if (parts.has_settings) {
        write_bytes(settings_file_name, parts.settings);
        allowed.insert(settings_file_name);
    }
    if (parts.has_table) {
        const fs::path table_path(table_name);
        std::error_code failed;
        if (table_path.has_parent_path()) {
            fs::create_directories(table_path.parent_path(), failed);
        }
        if (failed || fs::exists(table_path, failed) || failed) {
            remove_contents(fuzz_directory::work());
            return -1; // a name the directory cannot hold beside the settings file
        }
        write_bytes(table_path, parts.table);
        allowed.insert(table_path.lexically_normal().string());
    }

    char* console_bytes = nullptr;
    std::size_t console_size = 0;
    char* error_bytes = nullptr;
    std::size_t error_size = 0;
    std::FILE* console = ::open_memstream(&console_bytes, &console_size);
    std::FILE* errors = ::open_memstream(&error_bytes, &error_size);
    check(console != nullptr && errors != nullptr, "the harness could open its streams");
    const int status = run_conversion(console, errors);
    std::fclose(console);
    std::fclose(errors);
    const std::string console_text(console_bytes, console_size);
    const std::string all_error_text(error_bytes, error_size);
    std::free(console_bytes);
    std::free(error_bytes);

    // Inputs are left as they were, and only the document may be added.
    if (parts.has_settings) {
        check(read_file_bytes(settings_file_name) == parts.settings,
              "the settings file is unchanged");
    }
    if (parts.has_table) {
        check(read_file_bytes(table_name) == parts.table, "the table is unchanged");
    }
    std::error_code unnamable;
    const bool has_document = fs::exists(output_name, unnamable);
    if (has_document) {
        allowed.insert(fs::path(output_name).lexically_normal().string());
    }
    check(files_under(fuzz_directory::work()) == allowed, "no file but the document is written");

    const bool has_header = parts.has_table && parts.table.size() >= 32;
    const std::string version =
        has_header ? expected_version_line(static_cast<unsigned char>(parts.table[0])) : "";
    check(console_text.empty() || console_text == version,
          "standard output is empty or the table's version line");

    // Notes on settings lines without effect and on a guessed code page
    // come before the one failure line, and change nothing else.
    const std::string error_text = without_notes(all_error_text);
    if (status == 0) {
        // The well-formed mode's one line that counts the values kept in
        // their attribute `stored` informs without failing the run.
        check(error_text.empty() || (settings.well_formed && is_one_failure_line(error_text) &&
                                     error_text.find(" not valid for ") != std::string::npos),
              "a successful run writes no message but the stored values' line");
        check(has_header && console_text == version, "a successful run prints the version line");
        check(has_document, "a successful run leaves the document");
        check_whole_document(read_file_bytes(output_name), settings);
    } else if (status == 3) {
        check(is_one_failure_line(error_text) && error_text.starts_with("korvane: memo file "),
              "memos lost: one memo failure line");
        check(has_document, "memos lost: the document is there");
        check_whole_document(read_file_bytes(output_name), settings);
    } else {
        check(status == 1, "the exit status is 0, 1 or 3");
        check(is_one_failure_line(error_text),
              "exactly one failure line \"korvane: ...\", ended with CR LF");
        if (!has_header) {
            check(console_text.empty(), "no version line without a whole header");
        }
        if (console_text.empty()) {
            check(!has_document, "no document without a version line");
        }
        if (has_document) {
            check_whole_document(read_file_bytes(output_name), settings);
        }
    }

    remove_contents(fuzz_directory::work());
    return 0;
}
