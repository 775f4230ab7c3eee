// The run's room, src/run/: the conversion run from its settings to its
// exit status, the one message it writes when anything fails
// (run_messages), and the command line that starts it (command_line). It
// is the only room that knows every other, and none knows it.
//
// The conversion run: settings, names, table header, version line, field
// layout, document, records, end.
#pragma once

#include "document/output_stream.h"
#include "document/xml_writer.h"
#include "run/run_messages.h"
#include "run/run_request.h"
#include "table/memo_source.h"
#include "table/table_reader.h"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

// The texts that per-value decoding, no code page being named, found not
// to be UTF-8 and read in the fallback code page: counted so that the run
// can say which page it guessed, and how to name another.
struct FallbackCount {
    // The texts are read per value; nothing is counted otherwise.
    bool counting = false;
    Decoding decoding;
    // The fields written as stored text: their first byte in the record
    // and their length.
    std::vector<std::pair<std::size_t, std::size_t>> text_fields;
    // Values of those fields in live records, and field names.
    std::int64_t values = 0;
    std::int64_t names = 0;
};

// The run's record loop: writes every live record of the `records.counted`
// ones from the first record on, each by its tags (typed fields through
// write_typed_record, their memos from `memos`, invalid values counted in
// `stored`), until one cannot be read whole or a write fails; fills
// `records`, and counts in `fallback` the values read in the fallback code
// page.
void write_records(TableStream& table, const TableLayout& layout, const RecordTags& tags,
                   OutputStream& out, RecordsRead& records, MemoSource& memos,
                   FallbackCount& fallback, StoredValues& stored);

// The run's exit statuses: the document is whole and in place; no new
// document, or a failure after it; the document is whole and has taken the
// older one's place, but memo fields could not be read.
inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_losses = 3;

// Performs the run that `request` asks for, in the current directory: of
// its table, else of the one korvane.ini names, with the settings file's
// lines then, and the options of `request` after them. Writes the version
// line to `console` (to `errors` when the document goes to standard
// output) and any failure to `errors` as one line; returns the exit status.
int run_conversion(const RunRequest& request, std::FILE* console, std::FILE* errors);

// The run without arguments: the table korvane.ini names.
int run_conversion(std::FILE* console, std::FILE* errors);

// Readies the process for runs: the signals that end one, and standard
// output and error in binary mode.
void start_runs();

// The run without arguments with the process's standard output and error.
int run_conversion();
