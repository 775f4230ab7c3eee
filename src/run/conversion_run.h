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
#include "table/memo_source.h"
#include "table/table_reader.h"

#include <cstdio>

// The run's record loop: writes every live record of the `records.counted`
// ones from the first record on, each by its tags (typed fields through
// write_typed_record, their memos from `memos`, invalid values counted in
// `stored`), until one cannot be read whole or a write fails; fills
// `records`.
void write_records(TableStream& table, const TableLayout& layout, const RecordTags& tags,
                   OutputStream& out, RecordsRead& records, MemoSource& memos,
                   StoredValues& stored);

// Performs the whole run in the current directory, writing the version line
// to `console` and any failure to `errors` as one line; returns the exit
// status, 0 on success and 1 on any failure.
int run_conversion(std::FILE* console, std::FILE* errors);

// The run with the process's standard output and standard error.
int run_conversion();
