#include "conversion/conversion_run.h"

#include "conversion/run_settings.h"
#include "conversion/table_reader.h"
#include "conversion/xml_writer.h"
#include "platform/binary_file.h"
#include "settings/settings_file.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <new>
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

std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

std::string cause_of(int error_number)
{
    return error_number != 0 ? std::string(std::strerror(error_number)) : "unknown error";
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
    std::string message = "cannot open table " + quoted(settings.table_base) + ": ";
    if (!found.table_named && settings.table_base == table_extension) {
        message += found.file_found
                       ? "no table named, since korvane.ini names none"
                       : "no table named, since korvane.ini is missing or may not be written";
    } else {
        message += cause_of(error_number);
    }
    return message;
}

std::string table_read_failure(const RunSettings& settings, const TableStream& table,
                               const std::string& otherwise)
{
    if (table.read_errno != 0) {
        return "cannot read table " + quoted(settings.table_base) + ": " +
               cause_of(table.read_errno);
    }
    return "table " + quoted(settings.table_base) + " " + otherwise;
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
        return fail(errors,
                    table_read_failure(settings, table, "is shorter than its 32-byte header"));
    }

    const std::string version = version_line(layout.version);
    // The exit status does not depend on the version line reaching the console.
    static_cast<void>(std::fwrite(version.data(), 1, version.size(), console));
    static_cast<void>(std::fflush(console));

    if (!read_field_layout(table, layout)) {
        return fail(errors,
                    table_read_failure(settings, table, "ends inside its field descriptors"));
    }

    errno = 0;
    BinaryFile output_file = open_binary(settings.output_name.c_str(), "w");
    if (!output_file.is_open()) {
        return fail(errors, "cannot create output " + quoted(settings.output_name) + ": " +
                                cause_of(errno));
    }
    OutputStream out = make_output_stream(std::move(output_file));
    write_prologue(out, settings.write_bom, settings.encoding, settings.root_name);

    const std::int64_t counted = layout.record_count > 0 ? layout.record_count : 0;
    std::int64_t complete = 0;
    if (seek_first_record(table, layout)) {
        std::vector<char> record;
        while (complete < counted && !out.write_error && read_record(table, layout, record)) {
            ++complete;
            if (static_cast<unsigned char>(record[0]) != deleted_flag) {
                write_record(out, settings.record_tag, layout, record);
            }
        }
    }
    write_epilogue(out, settings.root_name);

    // The writer has ended when this returns, whether or not a write failed.
    const bool written = finish_output(out);
    errno = 0;
    const bool output_closed = out.file.close();
    const int write_errno = out.write_errno != 0 ? out.write_errno : errno;
    if (!written || !output_closed) {
        const bool removed = std::remove(settings.output_name.c_str()) == 0;
        return fail(errors, "cannot write output " + quoted(settings.output_name) + ": " +
                                cause_of(write_errno) +
                                (removed ? "; the incomplete document was removed"
                                         : "; the incomplete document could not be removed"));
    }
    if (complete < counted) {
        return fail(errors, table_read_failure(settings, table,
                                               "ends after " + std::to_string(complete) + " of " +
                                                   std::to_string(counted) + " counted records"));
    }
    errno = 0;
    if (!table.file.close()) {
        return fail(errors,
                    "cannot close table " + quoted(settings.table_base) + ": " + cause_of(errno));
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
    set_binary_mode(stdout);
    set_binary_mode(stderr);
    return run_conversion(stdout, stderr);
}
