// The texts of the run's failure messages: each says what failed, why, what
// became of the document, and where it helps, what to do. The run writes
// one of them as its single line on standard error.
#pragma once

#include "document/document_file.h"
#include "document/typed_fields.h"
#include "settings/settings_file.h"
#include "table/memo_summary.h"
#include "table/table_check.h"
#include "table/table_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Returns `name` in double quotes, with control bytes and the byte order mark
// EF BB BF written as \xHH, so that nothing invisible hides in a message.
std::string shown_name(std::string_view name);

// Returns the system's description of `error_number`.
std::string cause_of(int error_number);

// When no table is named: where korvane.ini was looked for in `directory`,
// what was found there, and what the file must hold.
std::string no_table_named(const SettingsOutcome& found, const std::string& directory);

// Returns the first of `entries` that differs from the file part of
// `table_name` in the case of its ASCII letters only; empty when none does.
std::string case_variant(const std::string& table_name, const std::vector<std::string>& entries);

// What the run found where a table that cannot be opened was looked for.
struct TableLookup {
    // A file beside it whose name differs only in case, or empty.
    std::string variant;
    // The directory searched, as the message shows it, and whether it is
    // there.
    std::string directory;
    bool directory_found = false;
    // The names of that directory's entries.
    std::vector<std::string> entries;
};

// Returns the names among `entries` that end in ".dbf" in any case, in
// byte order.
std::vector<std::string> table_names(const std::vector<std::string>& entries);

// The table cannot be opened for `error`; for a missing one, `lookup` says
// where it was looked for and what is there.
std::string table_open_failure(const std::string& table_name, int error, const TableLookup& lookup);

// What `doubt` shows of the file `table_name` with the header `layout`:
// that it is not a dBASE table, or a dBASE II one.
std::string not_a_dbase_table(const std::string& table_name, TableDoubt doubt,
                              const TableLayout& layout);

// A read or a seek of the table failed for `error`.
std::string table_read_failure(const std::string& table_name, int error);

std::string table_shorter_than_header(const std::string& table_name);

// The file ended after `descriptors` whole descriptors, before a terminator.
std::string descriptors_unended(const std::string& table_name, std::size_t descriptors);

// A record length of 0 with `counted` records, none of which can be read.
std::string record_length_zero(const std::string& table_name, std::int64_t counted);

std::string records_missing(const std::string& table_name, std::int64_t complete,
                            std::int64_t counted);

// How reading the records the header counts went.
struct RecordsRead {
    // The move to the first record succeeded.
    bool at_records = false;
    // The error number of a failed read or move, 0 when none failed.
    int read_errno = 0;
    std::uint16_t record_length = 0;
    // The records the header counts (none when it counts fewer than one),
    // and how many of them were read whole.
    std::int64_t counted = 0;
    std::int64_t complete = 0;
};

// The failure of the records once the document is finished: a move to the
// first record that failed, a record length of 0, or fewer records than
// counted; nothing when every counted record was read.
std::optional<Failure> records_failure(const std::string& table_name, const RecordsRead& records);

// The message for a table whose reading failed at its structure: that it is
// no table, when the header `layout` of `table_name` shows that, else
// `otherwise`.
std::string unless_no_table(const std::string& table_name, const TableLayout& layout,
                            const std::string& otherwise);

// The run's one line for `failure`, whose table has the header `layout`:
// what failed, why, what became of the document, and what to do.
std::string failure_message(const Failure& failure, const TableLayout& layout);
// Some memos of `memos` could not be read and were written empty, or with
// the part read before they failed: the memo file, the first record and
// field concerned, and how many.
std::string memo_failure(const MemoSummary& memos, const TableLayout& layout);

// Values not valid for their type were written empty with their stored
// text in the attribute `stored`: how many, and the first one's record,
// field and stored text. Informs only: the document holds every value.
std::string stored_values_note(const StoredValues& stored, const TableLayout& layout);

// The records were read, but closing the table failed for `error`.
std::string table_close_failure(const std::string& table_name, int error);

// The note for a settings line that has no effect but comes close to one
// that has: its number and text, and the known forms.
std::string near_miss_note(const NearMiss& near);

// A CODEPAGE= line names `name`, which is no code page the program reads.
std::string unknown_code_page(const std::string& name);

// The output is the same file as the input of `kind` named `input_name`
// (for the schema, the document).
std::string output_is_input(const std::string& output_name, InputKind kind,
                            const std::string& input_name);

// The word of the messages for the output `role`: "document" or "schema".
std::string_view output_noun(OutputRole role);

std::string output_create_failure(const std::string& output_name, OutputRole role, int error,
                                  DocumentFate fate);

// No new file could be made beside the older document for `error`, nor in
// the temporary directory `elsewhere` for `elsewhere_error`: the older one
// was kept.
std::string output_create_nowhere(const std::string& output_name, OutputRole role, int error,
                                  const std::string& elsewhere, int elsewhere_error);

// The output name is the link `name` of user `owner` in a shared directory
// (`is_link`), or leads to `name`, a document of that user there: nothing
// was written.
std::string output_in_shared_directory(const std::string& output_name, const std::string& name,
                                       bool is_link, unsigned owner);

// The messages of the outputs say "document" or "schema" by their `role`.
//
// Writing or closing failed; `left_behind` names a temporary file that could
// not be removed, or is empty; `elsewhere` names the directory the new file
// was written in when that was not the document's own, or is empty.
std::string output_write_failure(const std::string& output_name, OutputRole role, int error,
                                 DocumentFate fate, const std::string& left_behind,
                                 const std::string& elsewhere);

// Why the document is copied over the previous one, as a message says it.
std::string in_place_reason_text(InPlaceReason reason, int reason_error);

// Copying the whole new document over the previous one failed for `error`,
// the previous one being lost; `reason` and its cause `reason_error` say why
// it was copied, and `kept` names the file that holds the whole new one.
std::string output_in_place_failure(const std::string& output_name, OutputRole role, int error,
                                    InPlaceReason reason, int reason_error,
                                    const std::string& kept);

// The whole new document had to be copied over the previous one for
// `reason`, caused by `reason_error`, and there is no room for it there
// (`error`): the previous one was kept.
std::string output_copy_over_refused(const std::string& output_name, OutputRole role, int error,
                                     InPlaceReason reason, int reason_error);

// The whole new document could not take the old one's place for `error`,
// and the old one could not be opened to be written in place for
// `in_place_error` (0 when that was not tried); `left_behind` names the new
// one when it could not be removed, or is empty.
std::string output_replace_refused(const std::string& output_name, OutputRole role, int error,
                                   int in_place_error, const std::string& left_behind);

// The table's field descriptors run past the count that any table can have.
std::string not_a_table(const std::string& table_name, std::size_t descriptors);
