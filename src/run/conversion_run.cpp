#include "run/conversion_run.h"

#include "document/document_file.h"
#include "document/schema_writer.h"
#include "document/xml_writer.h"
#include "platform/binary_file.h"
#include "platform/file_system.h"
#include "platform/process_signals.h"
#include "platform/writer_thread.h"
#include "run/run_check.h"
#include "run/run_messages.h"
#include "settings/run_settings.h"
#include "settings/settings_file.h"
#include "table/field_decoding.h"
#include "table/memo_file.h"
#include "table/table_check.h"
#include "table/table_code_page.h"
#include "table/table_reader.h"
#include "text/table_name.h"
#include "text/value_rules.h"
#include "text/xml_text.h"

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
#include <utility>
#include <vector>

void write_records(TableStream& table, const TableLayout& layout, const RecordTags& tags,
                   OutputStream& out, RecordsRead& records, MemoSource& memos,
                   const FallbackCount& fallback, RecordTallies& tallies, const WorkerPlan& plan)
{
    if (plan.workers > 0) {
        write_records_in_ranges(table, layout, tags, out, records, memos, fallback, tallies, plan);
    } else {
        write_records_in_turn(table, layout, tags, out, records, memos, fallback, tallies);
    }
}

namespace {

constexpr std::string_view default_encoding = "windows-1250";
constexpr const char* default_locale = "sk-CZ";
constexpr char unset_marker = '*';

constexpr std::string_view table_extension = ".dbf";
constexpr std::string_view output_extension = ".xml";
constexpr std::string_view schema_extension = ".xsd";

// The descriptor of standard output, which `-o -` writes the document into.
constexpr int standard_output_descriptor = 1;

// Where a run writes, and how its failures name their table.
struct RunStreams {
    std::FILE* console = nullptr;
    std::FILE* errors = nullptr;
    // One of several tables: a failure line that does not name it names it
    // first.
    bool name_table = false;
    std::string table_name;
};

// Writes `line` with its CR LF to `stream`, whose failure changes nothing.
void write_line(std::FILE* stream, const std::string& line)
{
    const std::string bytes = line + "\r\n";
    // Nothing is left to report a failure of the line to.
    static_cast<void>(std::fwrite(bytes.data(), 1, bytes.size(), stream));
    static_cast<void>(std::fflush(stream));
}

// Writes the one failure line and returns `status`, the failing exit
// status.
int fail(const RunStreams& streams, const std::string& message, int status = exit_failure)
{
    const std::string shown = shown_name(streams.table_name);
    const bool named = !streams.name_table || message.find(shown) != std::string::npos;
    write_line(streams.errors, "korvane: " + (named ? message : shown + ": " + message));
    return status;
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

// The names of the table `table` that the command line gives: the file as
// given, .dbf added to a name without extension, and the document and the
// root named after the name without its extension, as a table line names
// them.
void name_given_table(RunSettings& settings, const std::string& table)
{
    settings.table_base = table_base_name(table);
    const bool has_extension = settings.table_base.size() != table.size();
    settings.table_name = has_extension ? table : table + std::string(table_extension);
    settings.output_name = settings.table_base + std::string(output_extension);
    settings.root_name = settings.table_base;
}

// The document's name when the command line gives it (-o) or its directory
// (--output-dir, where the document keeps the name it has beside the
// table).
void place_document(RunSettings& settings, const RunRequest& request)
{
    if (!request.output.empty()) {
        settings.output_name = request.output;
        return;
    }
    if (request.output_directory.empty()) {
        return;
    }
    std::string directory = request.output_directory;
    if (name_separators.find(directory.back()) == std::string_view::npos) {
        directory += '/';
    }
    settings.output_name = directory + std::string(table_file_name(settings.table_base)) +
                           std::string(output_extension);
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

// The name `output_name` of the output `role` that leads to the input
// `kind` named `input_name`.
Failure output_is_input_failure(const std::string& output_name, OutputRole role, InputKind kind,
                                const std::string& input_name)
{
    Failure failure;
    failure.step = FailureStep::output_is_input;
    failure.file = output_name;
    failure.role = role;
    failure.input = kind;
    failure.other = input_name;
    return failure;
}

// The failure when `output_name`, the name of the output `role` (standard
// output when `to_standard_output`), leads to the table, the settings file
// read, the table's memo file or its code page file, which are never
// written; nothing otherwise.
std::optional<Failure> input_at_output(const std::string& output_name, OutputRole role,
                                       const RunSettings& settings, const SettingsOutcome& found,
                                       const TableStream& table, bool to_standard_output)
{
    const std::optional<FileIdentity> output =
        to_standard_output ? identity_of(stdout) : identity_of(output_name);
    if (!output) {
        return std::nullopt;
    }
    if (output == identity_of(table.file.get())) {
        return output_is_input_failure(output_name, role, InputKind::table, settings.table_name);
    }
    if (found.file_found && output == identity_of(std::string(settings_file_name))) {
        return output_is_input_failure(output_name, role, InputKind::settings_file,
                                       std::string(settings_file_name));
    }
    for (const std::string& memo_name : memo_file_candidates(settings.table_name)) {
        if (output == identity_of(memo_name)) {
            return output_is_input_failure(output_name, role, InputKind::memo_file, memo_name);
        }
    }
    const std::string code_page_name = settings.table_base + code_page_file_extension;
    if (output == identity_of(code_page_name)) {
        return output_is_input_failure(output_name, role, InputKind::code_page_file,
                                       code_page_name);
    }
    return std::nullopt;
}

// The failure when the schema's name `schema_name` leads to an input, or to
// the document, which would lose the one or the other; nothing otherwise.
std::optional<Failure> input_at_schema(const std::string& schema_name, const RunSettings& settings,
                                       const SettingsOutcome& found, const TableStream& table)
{
    if (std::optional<Failure> refusal =
            input_at_output(schema_name, OutputRole::schema, settings, found, table, false)) {
        return refusal;
    }
    // A document named as its schema would be is that schema before either
    // file is there.
    const std::optional<FileIdentity> schema = identity_of(schema_name);
    if (schema_name == settings.output_name ||
        (schema && schema == identity_of(settings.output_name))) {
        return output_is_input_failure(schema_name, OutputRole::schema, InputKind::document,
                                       settings.output_name);
    }
    return std::nullopt;
}

// The schema written beside a well-formed document: its file's name, as
// the run names it, and its whole text.
struct SchemaPlan {
    std::string name;
    std::string text;
};

// How the document is written: its label, mark and element names, and the
// well-formed rule's text when it is written by that rule.
struct DocumentPlan {
    std::string encoding;
    bool write_bom = false;
    std::string root_name;
    std::string record_name;
    RootAttributes root;
    std::optional<WellFormedText> well_formed;
    // The schema beside the document, when one is written.
    std::optional<SchemaPlan> schema;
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

// The encoding the well-formed document is written in.
DocumentEncoding well_formed_encoding(const RunSettings& settings)
{
    return document_encoding_of_label(settings.encoding).value_or(DocumentEncoding::utf8);
}

// How the well-formed document reads the texts of the table of `layout`:
// in `code_page` when one is named, else as the file beside the table and
// the table say.
CodePageChoice well_formed_code_page(const RunSettings& settings, const TableLayout& layout,
                                     std::optional<CodePage> code_page)
{
    const std::optional<CodePage> from_file =
        code_page ? std::nullopt
                  : code_page_of_file(settings.table_base + code_page_file_extension);
    return choose_table_code_page(code_page, from_file, layout, well_formed_encoding(settings));
}

// The well-formed document of the table of `layout`: the mark only before a
// UTF-8 declaration, the root named after the table's file name alone, the
// names made names every parser takes, the texts read in `code_page` when
// one is named, else as the table and the file beside it say.
DocumentPlan well_formed_plan(const RunSettings& settings, const TableLayout& layout,
                              std::optional<CodePage> code_page)
{
    const DocumentEncoding encoding = well_formed_encoding(settings);
    DocumentPlan plan;
    plan.encoding = settings.encoding;
    plan.write_bom = settings.write_bom && encoding == DocumentEncoding::utf8;
    plan.root_name = well_formed_root_name(settings.table_base, encoding);
    plan.record_name = well_formed_record_name(settings.record_tag, encoding);
    const WellFormedText text =
        well_formed_text(well_formed_code_page(settings, layout, code_page).decoding, encoding);
    plan.well_formed = text;
    if (settings.write_schema) {
        // The schema lies beside the document and is named after it, so its
        // file name alone finds it.
        const std::string schema_name =
            std::string(table_base_name(settings.output_name)) + std::string(schema_extension);
        const std::string file_name(table_file_name(schema_name));
        plan.root.declare_xsi = true;
        plan.root.schema_location =
            well_formed_attribute_value(file_name, element_name_decoding(), encoding);
        SchemaPlan schema;
        schema.name = schema_name;
        schema.text = schema_text(layout, plan.root_name, plan.record_name,
                                  well_formed_field_names(layout, text), text);
        plan.schema = std::move(schema);
    }
    return plan;
}

// Writes the schema's text `text` into a new file of `schema`, which is
// not put in place yet; returns the failure to make it or to write it.
std::optional<Failure> write_schema(const std::string& text, DocumentFile& schema,
                                    WrittenFile& written)
{
    BinaryFile file;
    if (std::optional<Failure> failure = schema.open(file)) {
        return failure;
    }
    written.error = write_bytes(file.get(), text.data(), text.size());
    written.file = std::move(file);
    if (written.error != 0) {
        return schema.close_whole(std::move(written));
    }
    return std::nullopt;
}

// Readies `fallback` to count the texts of the table of `layout` that
// `text`, which reads each text on its own, reads in its fallback code
// page: the field names now, the values of the stored-text fields as the
// records are written.
void start_fallback_count(const TableLayout& layout, const WellFormedText& text,
                          FallbackCount& fallback)
{
    fallback.counting = true;
    fallback.decoding = text.decoding;
    fallback.record_length = layout.record_length;
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        const std::uint64_t first = layout.field_start[number - 1];
        const std::uint64_t length = layout.field_start[number] - first;
        const bool stored_text =
            classify_field(layout.field_type[number - 1], layout.version,
                           static_cast<std::size_t>(length)) == FieldKind::stored_text;
        if (stored_text && first < layout.record_length) {
            fallback.text_fields.emplace_back(static_cast<std::size_t>(first),
                                              static_cast<std::size_t>(length));
        }
        fallback.names +=
            code_page_of_text(field_name(layout, number), text.decoding) == CodePage::utf8 ? 0 : 1;
    }
}

// The note on texts read in the fallback code page of `fallback`, no code
// page being named: `values` values, `memos` memos and the field names it
// counted; empty when there were none.
std::string fallback_note(const RunSettings& settings, const FallbackCount& fallback,
                          std::int64_t values, std::int64_t memos)
{
    if (!fallback.counting || values + fallback.names + memos == 0) {
        return {};
    }
    const auto count = [](std::int64_t number, std::string_view one, std::string_view more) {
        return std::to_string(number) + " " + std::string(number == 1 ? one : more);
    };
    std::vector<std::string> parts;
    if (values > 0) {
        parts.push_back(count(values, "value", "values"));
    }
    if (fallback.names > 0) {
        parts.push_back(count(fallback.names, "field name", "field names"));
    }
    if (memos > 0) {
        parts.push_back(count(memos, "memo", "memos"));
    }
    std::string counted;
    for (std::size_t at = 0; at < parts.size(); ++at) {
        counted += (at == 0 ? "" : at + 1 == parts.size() ? " and " : ", ") + parts[at];
    }
    const bool one = parts.size() == 1 && counted.starts_with("1 ");
    const unsigned page = static_cast<unsigned>(fallback.decoding.code_page);
    return "no code page is named for " + shown_name(settings.table_name) +
           " (no CODEPAGE=, .cpg or language driver): " + counted + (one ? " was" : " were") +
           " not UTF-8 and read as windows-" + std::to_string(page) +
           "; name the table's code page with a line such as CODEPAGE=850 (tables written "
           "under DOS) or --code-page 850";
}

// Writes the whole document of the open table into `document`, and its
// schema, when the plan has one, into `schema`, planned for it. The schema's
// new file comes first, so that a schema that cannot be made is found before
// the records are written; then prologue, records, epilogue; then the schema
// takes the older one's place, and only then the document, so that a failed
// schema leaves the older document and schema as they were and a new
// document never names a schema that is not there. Counts into `fallback`
// and `fallback_memos` the texts read in the fallback code page. Returns the
// failure of an output, or else of the records, or else of the memos;
// nothing when all went well.
std::optional<Failure> write_document(const RunSettings& settings, const DocumentPlan& plan,
                                      TableStream& table, const TableLayout& layout,
                                      DocumentFile& document, std::optional<DocumentFile>& schema,
                                      FallbackCount& fallback, std::int64_t& fallback_memos,
                                      RecordTallies& tallies,
                                      const std::optional<WorkerPlan>& forced)
{
    WrittenFile schema_written;
    if (plan.schema && schema) {
        if (std::optional<Failure> failure =
                write_schema(plan.schema->text, *schema, schema_written)) {
            return failure;
        }
    }
    BinaryFile file;
    if (std::optional<Failure> failure = document.open(file)) {
        return failure;
    }
    const ChunkPath path = fastest_chunk_path();
    const RecordTags tags =
        plan.well_formed
            ? prepare_well_formed_record_tags(layout, plan.record_name, path, *plan.well_formed)
            : prepare_record_tags(layout, plan.record_name, path);
    WorkerPlan workers = forced.value_or(WorkerPlan{workers_for(processor_count()), 0});
    MemoSource memos = has_memo_fields(tags) ? open_memo_source(settings.table_name, layout.version)
                                             : MemoSource{};
    if (has_memo_fields(tags)) {
        // Each worker reads its records' memos through a copy of its own.
        open_memo_copies(memos, workers.workers);
        workers.workers = std::min(workers.workers, memos.copies.size());
    }
    const bool in_ranges = workers.workers > 0;
    OutputStream out = make_output_stream(
        std::move(file), build_write_mode(), in_ranges ? range_block_size : output_block_size,
        in_ranges ? range_block_count(workers.workers) : default_write_block_count);
    RootAttributes root = plan.root;
    root.declare_xsi = root.declare_xsi || tags.nullable;
    write_prologue(out, plan.write_bom, plan.encoding, plan.root_name, root);

    RecordsRead records;
    records.at_records = seek_first_record(table, layout);
    records.record_length = layout.record_length;
    records.counted = counted_records(layout);
    if (plan.well_formed && plan.well_formed->decoding.utf8_when_valid) {
        start_fallback_count(layout, *plan.well_formed, fallback);
    }
    write_records(table, layout, tags, out, records, memos, fallback, tallies, workers);
    fallback_memos = memos.fallback_texts;
    write_epilogue(out, plan.root_name);
    records.read_errno = table.read_errno;

    // The writer has ended when finish_output returns, whether or not a
    // write failed: no other thread touches the file it hands back.
    if (std::optional<Failure> failure = document.close_whole(finish_output(out))) {
        return failure;
    }
    if (plan.schema && schema) {
        if (std::optional<Failure> failure = schema->commit(std::move(schema_written))) {
            return failure;
        }
    }
    if (std::optional<Failure> failure = document.put_in_place()) {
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

// What the document of standard output adds to a failure of writing it: the
// bytes that reached it make no whole document.
std::string standard_output_failure(const Failure& failure, const TableLayout& layout)
{
    std::string message = failure_message(failure, layout);
    if (failure.step == FailureStep::output_write) {
        message += "; what reached standard output is no whole document";
    }
    return message;
}

// Writes what the run would do, having come as far as the document: the
// report on `streams.console`, exit status 0; or the failure a run would
// meet in making the document, as far as it can be told.
int check(const RunRequest& request, const RunStreams& streams, const RunSettings& settings,
          const SettingsOutcome& found, const TableLayout& layout,
          std::optional<CodePage> code_page, bool to_standard_output)
{
    if (!to_standard_output) {
        if (const std::string doubt = document_doubt(settings.output_name); !doubt.empty()) {
            return fail(streams, doubt);
        }
    }
    CheckFacts facts;
    facts.settings = &settings;
    facts.found = &found;
    facts.request = &request;
    facts.layout = &layout;
    facts.to_standard_output = to_standard_output;
    if (settings.well_formed) {
        facts.code_page = well_formed_code_page(settings, layout, code_page);
        facts.code_page_file = settings.table_base + code_page_file_extension;
    }
    const std::string report = check_report(facts);
    static_cast<void>(std::fwrite(report.data(), 1, report.size(), streams.console));
    static_cast<void>(std::fflush(streams.console));
    return exit_success;
}

// Settles the settings of the run that `request` asks for: the settings
// file's lines when no table is named, the options after them, the
// defaults and the names; says the lines and options that have no effect.
void settle_settings(const RunRequest& request, const RunStreams& streams, RunSettings& settings,
                     SettingsOutcome& found)
{
    if (request.table.empty()) {
        found = apply_settings_file(settings);
        // Said, and nothing else changed: the run goes on as without them.
        // The check lists them with the other lines that have no effect.
        for (const NearMiss& near : request.check ? std::vector<NearMiss>() : found.near_misses) {
            write_line(streams.errors, "korvane: " + near_miss_note(near));
        }
    }
    apply_run_options(request.options, settings);
    // An option that only the well-formed mode reads is said, as a line
    // that comes close to a known one is: the run goes on as without it.
    for (const auto& [given, option] :
         {std::pair{request.options.code_page.has_value(), "--code-page"},
          std::pair{request.options.write_schema, "--schema"}}) {
        if (given && !settings.well_formed) {
            write_line(streams.errors, "korvane: " + std::string(option) +
                                           " has no effect outside the well-formed mode "
                                           "(--well-formed)");
        }
    }
    apply_encoding_default(settings);
    select_locale(settings);
    if (request.table.empty()) {
        derive_names(settings);
    } else {
        name_given_table(settings, request.table);
    }
    place_document(settings, request);
}

// Opens the table of `settings` into `table` and reads its header and
// field layout into `layout`, writing the version line (to standard error
// when the document goes to standard output; not at all for the check);
// returns the failing exit status, or nothing when the table is read.
std::optional<int> open_table(const RunRequest& request, const RunStreams& streams,
                              const RunSettings& settings, const SettingsOutcome& found,
                              TableStream& table, TableLayout& layout)
{
    const bool to_standard_output = request.output == standard_output_name;
    OpenedFile opened = open_binary(settings.table_name.c_str(), "r");
    if (!opened.file.is_open()) {
        return fail(streams, open_failure_message(settings, found, opened.error));
    }
    table = make_table_stream(std::move(opened.file));
    layout.rule = settings.well_formed ? TableRule::every_table : TableRule::legacy;
    if (!read_table_header(table, layout)) {
        return fail(streams, read_failure_or(
                                 settings, table,
                                 unless_no_table(settings.table_name, layout,
                                                 table_shorter_than_header(settings.table_name))));
    }

    const std::string version = version_line(layout.version);
    // The exit status does not depend on the version line reaching the console.
    // A document on standard output has it to itself.
    std::FILE* const console = to_standard_output ? streams.errors : streams.console;
    // The check says the version byte in its own words.
    if (!request.check) {
        static_cast<void>(std::fwrite(version.data(), 1, version.size(), console));
        static_cast<void>(std::fflush(console));
    }

    if (!read_field_layout(table, layout)) {
        if (layout.field_count > most_descriptors) {
            return fail(streams, not_a_table(settings.table_name, most_descriptors));
        }
        return fail(streams,
                    read_failure_or(settings, table,
                                    unless_no_table(settings.table_name, layout,
                                                    descriptors_unended(settings.table_name,
                                                                        layout.field_count))));
    }
    return std::nullopt;
}

// Converts the open table `table` of `layout` as `settings` and `request`
// ask, or checks what a conversion would do; returns the exit status.
int convert_table(const RunRequest& request, const RunStreams& streams, const RunSettings& settings,
                  const SettingsOutcome& found, TableStream& table, const TableLayout& layout,
                  std::optional<CodePage> code_page)
{
    const bool to_standard_output = request.output == standard_output_name;
    // Nothing is written to a file that is one of the inputs.
    if (const std::optional<Failure> refusal =
            input_at_output(settings.output_name, OutputRole::document, settings, found, table,
                            to_standard_output)) {
        return fail(streams, failure_message(*refusal, layout));
    }

    if (request.check) {
        return check(request, streams, settings, found, layout, code_page, to_standard_output);
    }
    const DocumentPlan plan = settings.well_formed ? well_formed_plan(settings, layout, code_page)
                                                   : legacy_plan(settings);
    if (plan.schema && to_standard_output) {
        return fail(streams, "cannot write a schema beside a document written to standard "
                             "output: name the document's file with -o PATH, or leave out "
                             "--schema and the SCHEMA line");
    }
    if (plan.schema) {
        if (const std::optional<Failure> refusal =
                input_at_schema(plan.schema->name, settings, found, table)) {
            return fail(streams, failure_message(*refusal, layout));
        }
    }
    DocumentFile document =
        to_standard_output
            ? DocumentFile(settings.output_name, standard_output_descriptor)
            : DocumentFile(settings.output_name, TemporaryKind::unnamed_where_possible,
                           OutputRole::document);
    // Planned, as the document is, before any thread starts.
    std::optional<DocumentFile> schema;
    if (plan.schema) {
        schema.emplace(plan.schema->name, TemporaryKind::unnamed_where_possible,
                       OutputRole::schema);
    }
    FallbackCount fallback;
    std::int64_t fallback_memos = 0;
    RecordTallies tallies;
    const std::optional<Failure> failure =
        write_document(settings, plan, table, layout, document, schema, fallback, fallback_memos,
                       tallies, request.workers);
    // The guess is told once the document is in place, lost memos or not.
    if (!failure || failure->step == FailureStep::memos) {
        if (const std::string note =
                fallback_note(settings, fallback, tallies.fallback_values, fallback_memos);
            !note.empty()) {
            write_line(streams.errors, "korvane: " + note);
        }
    }
    if (failure) {
        // The memos are the one loss that leaves a whole document in place.
        const int status = failure->step == FailureStep::memos ? exit_losses : exit_failure;
        return fail(streams,
                    to_standard_output ? standard_output_failure(*failure, layout)
                                       : failure_message(*failure, layout),
                    status);
    }
    // The document holds every value, some in their attribute `stored`: the
    // run's one line says so, unless a failure takes its place.
    if (tallies.stored.count > 0) {
        write_line(streams.errors, "korvane: " + stored_values_note(tallies.stored, layout));
    }
    if (const int error = table.file.close(); error != 0) {
        return fail(streams, table_close_failure(settings.table_name, error));
    }
    return exit_success;
}

int convert(const RunRequest& request, RunStreams& streams)
{
    RunSettings settings;
    SettingsOutcome found;
    settle_settings(request, streams, settings, found);
    streams.name_table = request.one_of_several;
    streams.table_name = settings.table_name;
    // A code page the well-formed mode cannot read is named before anything
    // is read or written.
    std::optional<CodePage> code_page;
    if (settings.well_formed && !settings.code_page.empty()) {
        code_page = code_page_by_name(settings.code_page);
        if (!code_page) {
            return fail(streams, unknown_code_page(settings.code_page));
        }
    }

    TableStream table;
    TableLayout layout;
    if (const std::optional<int> status =
            open_table(request, streams, settings, found, table, layout)) {
        return *status;
    }
    return convert_table(request, streams, settings, found, table, layout, code_page);
}

} // namespace

int run_conversion(const RunRequest& request, std::FILE* console, std::FILE* errors)
{
    RunStreams streams;
    streams.console = console;
    streams.errors = errors;
    try {
        return convert(request, streams);
    } catch (const std::bad_alloc&) {
        return fail(streams, "out of memory");
    }
}

int run_conversion(std::FILE* console, std::FILE* errors)
{
    return run_conversion(RunRequest{}, console, errors);
}

void start_runs()
{
    ignore_write_signals();
    handle_end_signals();
    set_binary_mode(stdout);
    set_binary_mode(stderr);
}
