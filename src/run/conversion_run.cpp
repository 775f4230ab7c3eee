#include "run/conversion_run.h"

#include "document/document_file.h"
#include "document/xml_writer.h"
#include "platform/binary_file.h"
#include "platform/file_system.h"
#include "platform/process_signals.h"
#include "platform/writer_thread.h"
#include "run/run_messages.h"
#include "settings/run_settings.h"
#include "settings/settings_file.h"
#include "table/memo_file.h"
#include "table/table_check.h"
#include "table/table_code_page.h"
#include "table/table_reader.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

void write_records(TableStream& table, const TableLayout& layout, const RecordTags& tags,
                   OutputStream& out, RecordsRead& records, MemoSource& memos,
                   const WorkerPlan& plan)
{
    if (plan.workers > 0) {
        write_records_in_ranges(table, layout, tags, out, records, memos, plan);
    } else {
        write_records_in_turn(table, layout, tags, out, records, memos);
    }
}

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

// The label "windows-1250" and its locale, when no encoding line chose one.
void apply_encoding_default(RunSettings& settings)
{
    if (settings.encoding.empty() || settings.encoding.front() == unset_marker) {
        settings.encoding = default_encoding;
        settings.locale = default_locale;
    }
}

// Selects the locale the settings chose; its result is ignored, as nothing
// the run writes depends on it.
void select_locale(const RunSettings& settings)
{
    if (!settings.locale.empty()) {
        static_cast<void>(std::setlocale(LC_ALL, settings.locale.c_str()));
    }
}

void derive_names(RunSettings& settings)
{
    settings.output_name = settings.table_base + std::string(output_extension);
    settings.root_name = settings.table_base;
    settings.table_name = settings.table_base + std::string(table_extension);
}

std::string open_failure_message(const RunSettings& settings, const SettingsOutcome& found,
                                 int error_number)
{
    if (!found.table_named && settings.table_name == table_extension) {
        return no_table_named(found, current_directory());
    }
    TableLookup lookup;
    if (error_number == ENOENT) {
        const std::string directory = directory_part(settings.table_name);
        lookup.entries = directory_entries(directory);
        lookup.variant = case_variant(settings.table_name, lookup.entries);
        // The directory as the user finds it: a relative one below the
        // current directory.
        const std::filesystem::path searched(directory);
        std::filesystem::path shown = current_directory();
        if (searched.is_absolute()) {
            shown = searched;
        } else if (!directory.empty()) {
            shown /= searched;
        }
        lookup.directory = shown.make_preferred().string();
        lookup.directory_found =
            file_kind(directory.empty() ? "." : directory) == FileKind::directory;
    }
    return table_open_failure(settings.table_name, error_number, lookup);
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
    return table.read_errno != 0 ? table_read_failure(settings.table_name, table.read_errno)
                                 : otherwise;
}

// The document's name that leads to the input `kind` named `input_name`.
Failure output_is_input_failure(const std::string& output_name, InputKind kind,
                                const std::string& input_name)
{
    Failure failure;
    failure.step = FailureStep::output_is_input;
    failure.file = output_name;
    failure.input = kind;
    failure.other = input_name;
    return failure;
}

// The failure when the document's name leads to the table, the settings
// file read, the table's memo file or its code page file, which are never
// written; nothing otherwise.
std::optional<Failure> input_at_output(const RunSettings& settings, const SettingsOutcome& found,
                                       const TableStream& table)
{
    const std::optional<FileIdentity> output = identity_of(settings.output_name);
    if (!output) {
        return std::nullopt;
    }
    if (output == identity_of(table.file.get())) {
        return output_is_input_failure(settings.output_name, InputKind::table, settings.table_name);
    }
    if (found.file_found && output == identity_of(std::string(settings_file_name))) {
        return output_is_input_failure(settings.output_name, InputKind::settings_file,
                                       std::string(settings_file_name));
    }
    for (const std::string& memo_name : memo_file_candidates(settings.table_name)) {
        if (output == identity_of(memo_name)) {
            return output_is_input_failure(settings.output_name, InputKind::memo_file, memo_name);
        }
    }
    const std::string code_page_name = settings.table_base + code_page_file_extension;
    if (output == identity_of(code_page_name)) {
        return output_is_input_failure(settings.output_name, InputKind::code_page_file,
                                       code_page_name);
    }
    return std::nullopt;
}

// How the document is written: its label, mark and element names, and the
// well-formed rule's text when it is written by that rule.
struct DocumentPlan {
    std::string encoding;
    bool write_bom = false;
    std::string root_name;
    std::string record_name;
    std::optional<WellFormedText> well_formed;
};

// The document as the legacy rule writes it: everything as the settings
// give it.
DocumentPlan legacy_plan(const RunSettings& settings)
{
    DocumentPlan plan;
    plan.encoding = settings.encoding;
    plan.write_bom = settings.write_bom;
    plan.root_name = settings.root_name;
    plan.record_name = settings.record_tag;
    return plan;
}

// The well-formed document of the table of `layout`: the mark only before a
// UTF-8 declaration, the root named after the table's file name alone, the
// names made names every parser takes, the texts read in `code_page` when
// one is named, else as the table and the file beside it say.
DocumentPlan well_formed_plan(const RunSettings& settings, const TableLayout& layout,
                              std::optional<CodePage> code_page)
{
    const DocumentEncoding encoding =
        document_encoding_of_label(settings.encoding).value_or(DocumentEncoding::utf8);
    DocumentPlan plan;
    plan.encoding = settings.encoding;
    plan.write_bom = settings.write_bom && encoding == DocumentEncoding::utf8;
    plan.root_name = well_formed_root_name(settings.table_base, encoding);
    plan.record_name = well_formed_record_name(settings.record_tag, encoding);
    const std::optional<CodePage> from_file =
        code_page ? std::nullopt
                  : code_page_of_file(settings.table_base + code_page_file_extension);
    WellFormedText text;
    text.decoding = table_decoding(code_page, from_file, layout, encoding);
    text.encoding = encoding;
    plan.well_formed = text;
    return plan;
}

// Whether records of `tags` name memos in a memo file.
bool has_memo_fields(const RecordTags& tags)
{
    return std::ranges::any_of(
        tags.typed, [](const TypedField& field) { return field.kind == FieldKind::memo; });
}

// Writes the whole document of the open table into `document`: prologue,
// records, epilogue, then puts it in place. Returns the failure of the
// output, or else of the records, or else of the memos; nothing when all
// went well.
std::optional<Failure> write_document(const RunSettings& settings, const DocumentPlan& plan,
                                      TableStream& table, const TableLayout& layout,
                                      DocumentFile& document,
                                      const std::optional<WorkerPlan>& forced)
{
    BinaryFile file;
    if (std::optional<Failure> failure = document.open(file)) {
        return failure;
    }
    const ChunkPath path = fastest_chunk_path();
    const RecordTags tags =
        plan.well_formed
            ? prepare_well_formed_record_tags(layout, plan.record_name, path, *plan.well_formed)
            : prepare_record_tags(layout, plan.record_name, path);
    // The memo file is read once, front to back, by the run's thread.
    WorkerPlan workers = forced.value_or(WorkerPlan{workers_for(processor_count()), 0});
    if (has_memo_fields(tags)) {
        workers.workers = 0;
    }
    OutputStream out =
        workers.workers > 0
            ? make_output_stream(std::move(file), build_write_mode(), range_block_size,
                                 range_block_count(workers.workers))
            : make_output_stream(std::move(file), build_write_mode(), output_block_size);
    write_prologue(out, plan.write_bom, plan.encoding, plan.root_name);

    RecordsRead records;
    records.at_records = seek_first_record(table, layout);
    records.record_length = layout.record_length;
    records.counted = counted_records(layout);
    MemoSource memos = has_memo_fields(tags) ? open_memo_source(settings.table_name, layout.version)
                                             : MemoSource{};
    write_records(table, layout, tags, out, records, memos, workers);
    write_epilogue(out, plan.root_name);
    records.read_errno = table.read_errno;

    // The writer has ended when finish_output returns, whether or not a
    // write failed: no other thread touches the file it hands back.
    if (std::optional<Failure> failure = document.commit(finish_output(out))) {
        return failure;
    }
    if (std::optional<Failure> failure = records_failure(settings.table_name, records)) {
        return failure;
    }
    if (memos.summary.failures == 0) {
        return std::nullopt;
    }
    Failure failure;
    failure.step = FailureStep::memos;
    failure.file = memos.summary.name;
    failure.memos = memos.summary;
    return failure;
}

int convert(std::FILE* console, std::FILE* errors, const std::optional<WorkerPlan>& forced)
{
    RunSettings settings;
    const SettingsOutcome found = apply_settings_file(settings);
    apply_encoding_default(settings);
    select_locale(settings);
    derive_names(settings);
    // A code page the well-formed mode cannot read is named before anything
    // is read or written.
    std::optional<CodePage> code_page;
    if (settings.well_formed && !settings.code_page.empty()) {
        code_page = code_page_by_name(settings.code_page);
        if (!code_page) {
            return fail(errors, unknown_code_page(settings.code_page));
        }
    }

    OpenedFile opened = open_binary(settings.table_name.c_str(), "r");
    if (!opened.file.is_open()) {
        return fail(errors, open_failure_message(settings, found, opened.error));
    }
    TableStream table = make_table_stream(std::move(opened.file));
    TableLayout layout;
    layout.rule = settings.well_formed ? TableRule::every_table : TableRule::legacy;
    if (!read_table_header(table, layout)) {
        return fail(errors, read_failure_or(
                                settings, table,
                                unless_no_table(settings.table_name, layout,
                                                table_shorter_than_header(settings.table_name))));
    }

    const std::string version = version_line(layout.version);
    // The exit status does not depend on the version line reaching the console.
    static_cast<void>(std::fwrite(version.data(), 1, version.size(), console));
    static_cast<void>(std::fflush(console));

    if (!read_field_layout(table, layout)) {
        if (layout.field_count > most_descriptors) {
            return fail(errors, not_a_table(settings.table_name, most_descriptors));
        }
        return fail(errors,
                    read_failure_or(settings, table,
                                    unless_no_table(settings.table_name, layout,
                                                    descriptors_unended(settings.table_name,
                                                                        layout.field_count))));
    }
    // Nothing is written to a file that is one of the inputs.
    if (const std::optional<Failure> refusal = input_at_output(settings, found, table)) {
        return fail(errors, failure_message(*refusal, layout));
    }

    const DocumentPlan plan = settings.well_formed ? well_formed_plan(settings, layout, code_page)
                                                   : legacy_plan(settings);
    DocumentFile document(settings.output_name, TemporaryKind::unnamed_where_possible);
    if (const std::optional<Failure> failure =
            write_document(settings, plan, table, layout, document, forced)) {
        return fail(errors, failure_message(*failure, layout));
    }
    if (const int error = table.file.close(); error != 0) {
        return fail(errors, table_close_failure(settings.table_name, error));
    }
    return exit_success;
}

} // namespace

int run_conversion(std::FILE* console, std::FILE* errors, const std::optional<WorkerPlan>& forced)
{
    try {
        return convert(console, errors, forced);
    } catch (const std::bad_alloc&) {
        return fail(errors, "out of memory");
    }
}

int run_conversion()
{
    ignore_write_signals();
    handle_end_signals();
    set_binary_mode(stdout);
    set_binary_mode(stderr);
    // Read here alone, for tests and benchmarks: the conversion itself
    // depends on nothing in the environment.
    return run_conversion(stdout, stderr, forced_worker_plan(std::getenv(workers_variable)));
}
