#include "conversion/conversion_run.h"

#include "conversion/document_file.h"
#include "conversion/run_messages.h"
#include "conversion/run_settings.h"
#include "conversion/table_reader.h"
#include "conversion/xml_writer.h"
#include "platform/binary_file.h"
#include "platform/file_system.h"
#include "platform/process_signals.h"
#include "settings/settings_file.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;

constexpr std::string_view default_encoding = "windows-1250";
constexpr const char* default_locale = "sk-CZ";
constexpr char unset_marker = '*';

constexpr std::string_view table_extension = ".dbf";
constexpr std::string_view output_extension = ".xml";

// Writes the one failure line and returns the failing exit status.
int fail(std::FILE* errors, const std::string& message)
{
    const std::string line = "korvane: " + message + "\r\n";
    // Nothing is left to report a failure of the failure line to.
    static_cast<void>(std::fwrite(line.data(), 1, line.size(), errors));
    static_cast<void>(std::fflush(errors));
    return exit_failure;
}

// The line "DBF Typ %d %#04x" with its CR LF, formatted here rather than by
// the run-time library so that every platform prints the same bytes: the
// alternate form gives 0 no "0x" and counts the prefix in the width of 4.
std::string version_line(std::uint8_t version)
{
    constexpr std::string_view digits = "0123456789abcdef";
    std::string line = "DBF Typ " + std::to_string(version) + " ";
    if (version == 0) {
        line += "0000";
    } else {
        line += "0x";
        line += digits[version >> 4U];
        line += digits[version & 0x0FU];
    }
    line += "\r\n";
    return line;
}

void apply_encoding_default(RunSettings& settings)
{
    if (settings.encoding.empty() || settings.encoding.front() == unset_marker) {
        settings.encoding = default_encoding;
        static_cast<void>(std::setlocale(LC_ALL, default_locale));
    }
}

void derive_names(RunSettings& settings)
{
    settings.output_name = settings.table_base + std::string(output_extension);
    settings.root_name = settings.table_base;
    settings.table_base += table_extension;
}

std::string open_failure_message(const RunSettings& settings, const SettingsOutcome& found,
                                 int error_number)
{
    if (!found.table_named && settings.table_base == table_extension) {
        return no_table_named(found, current_directory());
    }
    const std::string variant =
        error_number == ENOENT
            ? case_variant(settings.table_base,
                           directory_entries(directory_part(settings.table_base)))
            : std::string();
    return table_open_failure(settings.table_base, error_number, variant);
}

// The number of records the header counts; a negative count counts none.
std::int64_t counted_records(const TableLayout& layout)
{
    return layout.record_count > 0 ? layout.record_count : 0;
}

// The read failure's own cause when a read or seek failed, else `otherwise`.
std::string read_failure_or(const RunSettings& settings, const TableStream& table,
                            const std::string& otherwise)
{
    return table.read_errno != 0 ? table_read_failure(settings.table_base, table.read_errno)
                                 : otherwise;
}

// The input that the document would overwrite, if its name leads to the
// table or to the settings file read: the kind of input, or empty.
std::string_view input_at_output(const RunSettings& settings, const SettingsOutcome& found,
                                 const TableStream& table)
{
    const std::optional<FileIdentity> output = identity_of(settings.output_name);
    if (!output) {
        return {};
    }
    if (output == identity_of(table.file.get())) {
        return "table";
    }
    if (found.file_found && output == identity_of(std::string(settings_file_name))) {
        return "settings file";
    }
    return {};
}

DocumentFate fate_of(const DocumentFile& document)
{
    if (!document.replaces()) {
        return DocumentFate::written_directly;
    }
    return document.keeps_previous() ? DocumentFate::previous_kept : DocumentFate::none_written;
}

// Writes what is left of the document, closes it and puts it in its place;
// returns the failure message, or empty when the document is in place.
std::string finish_document(OutputStream& out, DocumentFile& document,
                            const std::string& output_name)
{
    // The writer has ended when this returns, whether or not a write failed:
    // no other thread touches the file while it is closed and replaced.
    const bool written = finish_output(out);
    errno = 0;
    const bool output_closed = out.file.close();
    const int write_errno = out.write_errno != 0 ? out.write_errno : errno;
    if (!written || !output_closed) {
        const bool removed = document.discard();
        return output_write_failure(output_name, write_errno, fate_of(document),
                                    removed ? std::string() : document.temporary_name());
    }
    if (const int replace_errno = document.commit(); replace_errno != 0) {
        return output_replace_failure(output_name, replace_errno);
    }
    return {};
}

// The failure of the records once the document is finished: a move to the
// first record that failed, a record length of 0, or fewer records than
// counted; empty when all `complete` records the header counts were read.
std::string table_records_failure(const RunSettings& settings, const TableStream& table,
                                  const TableLayout& layout, bool at_records, std::int64_t complete)
{
    const std::int64_t counted = counted_records(layout);
    if (!at_records) {
        return table_read_failure(settings.table_base, table.read_errno);
    }
    if (layout.record_length == 0 && counted > 0) {
        return record_length_zero(settings.table_base, counted);
    }
    if (complete < counted) {
        return read_failure_or(settings, table,
                               records_missing(settings.table_base, complete, counted));
    }
    return {};
}

int convert(std::FILE* console, std::FILE* errors)
{
    RunSettings settings;
    const SettingsOutcome found = apply_settings_file(settings);
    apply_encoding_default(settings);
    derive_names(settings);

    errno = 0;
    BinaryFile table_file = open_binary(settings.table_base.c_str(), "r");
    if (!table_file.is_open()) {
        return fail(errors, open_failure_message(settings, found, errno));
    }
    TableStream table = make_table_stream(std::move(table_file));
    TableLayout layout;

    if (!read_table_header(table, layout)) {
        return fail(errors, read_failure_or(settings, table,
                                            table_shorter_than_header(settings.table_base)));
    }

    const std::string version = version_line(layout.version);
    // The exit status does not depend on the version line reaching the console.
    static_cast<void>(std::fwrite(version.data(), 1, version.size(), console));
    static_cast<void>(std::fflush(console));

    if (!read_field_layout(table, layout)) {
        return fail(errors,
                    read_failure_or(settings, table,
                                    descriptors_unended(settings.table_base, layout.field_count)));
    }

    // Nothing is written to a file that is the table or the settings file.
    const std::string_view input = input_at_output(settings, found, table);
    if (!input.empty()) {
        return fail(errors,
                    output_is_input(settings.output_name, input,
                                    input == "table" ? settings.table_base : settings_file_name));
    }

    DocumentFile document(settings.output_name);
    int open_errno = 0;
    BinaryFile output_file = document.open(open_errno);
    if (!output_file.is_open()) {
        return fail(errors,
                    output_create_failure(settings.output_name, open_errno, fate_of(document)));
    }
    OutputStream out = make_output_stream(std::move(output_file));
    write_prologue(out, settings.write_bom, settings.encoding, settings.root_name);
    const RecordTags tags = prepare_record_tags(layout, settings.record_tag);

    const bool at_records = seek_first_record(table, layout);
    const std::int64_t counted = counted_records(layout);
    // A record of length 0 cannot hold even its deletion flag.
    const bool records_readable = at_records && layout.record_length > 0;
    std::int64_t complete = 0;
    if (records_readable) {
        std::vector<char> record;
        while (complete < counted && !out.write_error && read_record(table, layout, record)) {
            ++complete;
            if (static_cast<unsigned char>(record[0]) != deleted_flag) {
                write_record(out, tags, record);
            }
        }
    }
    write_epilogue(out, settings.root_name);

    const std::string output_failure = finish_document(out, document, settings.output_name);
    if (!output_failure.empty()) {
        return fail(errors, output_failure);
    }
    const std::string records_failure =
        table_records_failure(settings, table, layout, at_records, complete);
    if (!records_failure.empty()) {
        return fail(errors, records_failure);
    }
    errno = 0;
    if (!table.file.close()) {
        return fail(errors, "cannot close table " + shown_name(settings.table_base) + ": " +
                                cause_of(errno));
    }
    return exit_success;
}

} // namespace

int run_conversion(std::FILE* console, std::FILE* errors)
{
    try {
        return convert(console, errors);
    } catch (const std::bad_alloc&) {
        return fail(errors, "out of memory");
    }
}

int run_conversion()
{
    ignore_write_signals();
    set_binary_mode(stdout);
    set_binary_mode(stderr);
    return run_conversion(stdout, stderr);
}
