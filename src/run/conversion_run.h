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
#include "run/record_workers.h"
#include "run/run_messages.h"
#include "run/run_request.h"
#include "table/memo_source.h"
#include "table/table_reader.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

// The run's record loop: writes every live record of the `records.counted`
// ones from the first record on, each by its tags (typed fields through
// write_typed_record, their memos from `memos`), until one cannot be read
// whole or a write fails; fills `records`, and tallies in `tallies` the
// values kept in their attribute `stored` and, when `fallback` counts,
// those read in the fallback code page. With the workers of `plan`, the
// records are converted a range at a time on other threads
// (write_records_in_ranges), into the same document.
void write_records(TableStream& table, const TableLayout& layout, const RecordTags& tags,
                   OutputStream& out, RecordsRead& records, MemoSource& memos,
                   const FallbackCount& fallback, RecordTallies& tallies,
                   const WorkerPlan& plan = {});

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
