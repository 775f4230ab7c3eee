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
#include "table/memo_source.h"
#include "table/table_reader.h"

#include <cstdio>
#include <optional>

// The run's record loop: writes every live record of the `records.counted`
// ones from the first record on, each by its tags (typed fields through
// write_typed_record, their memos from `memos`), until one cannot be read
// whole or a write fails; fills `records`. With the workers of `plan`, the
// records are converted a range at a time on other threads
// (write_records_in_ranges), into the same document.
void write_records(TableStream& table, const TableLayout& layout, const RecordTags& tags,
                   OutputStream& out, RecordsRead& records, MemoSource& memos,
                   const WorkerPlan& plan = {});

// Performs the whole run in the current directory, writing the version line
// to `console` and any failure to `errors` as one line; returns the exit
// status, 0 on success and 1 on any failure. Its record loop takes the
// workers of `forced` when it is set, else as many as the processors allow
// (workers_for); a table whose memos the well-formed mode reads from its
// memo file is converted without workers either way.
int run_conversion(std::FILE* console, std::FILE* errors,
                   const std::optional<WorkerPlan>& forced = std::nullopt);

// The run with the process's standard output and standard error, and the
// workers that the environment variable workers_variable fixes, if any.
int run_conversion();
