// What failed in a run, as one value: which step, which file, the cause,
// what became of an older document, and any file left behind. The
// document's file reports its own failures in it, the run those of the
// records and of the names; run_messages turns it into the run's one line.
#pragma once

#include "table/memo_summary.h"

#include <cstdint>
#include <string>

// What became of an older document (or schema) of the output's name after
// a failure.
enum class DocumentFate {
    // An older document is at the output name and stays as it was, or there
    // was none and none is left.
    previous_kept,
    none_written,
    // The output is a device or FIFO written directly: nothing to keep.
    written_directly,
    // The older document was being written over and is lost.
    previous_lost,
};

// Why the whole new document is copied over the previous one rather than
// renamed over it.
enum class InPlaceReason {
    // No new file could be made beside it: its directory refuses one.
    no_new_file,
    // Its access list or extended attributes could not be given to a new
    // file.
    attributes_not_carried,
    // The whole new one could not be renamed over it: a mount point,
    // another file system, a sticky directory.
    rename_refused,
};

// The run's outputs: the document, and the schema written beside it.
enum class OutputRole { document, schema };

// The files that an output's name may lead to, which it is never written
// over: the inputs, and for the schema the document.
enum class InputKind { table, settings_file, memo_file, code_page_file, document };

// The step that failed.
enum class FailureStep {
    // The document's name leads to the input `input` named `other`.
    output_is_input,
    // The document's name is, or leads through, a link (`is_link`) or a file
    // named `other` of user `owner` in a shared directory.
    output_planted,
    // No file could be made for the document; where the temporary directory
    // `other` was tried too, `other_error` says why it refused one as well.
    output_create,
    // Writing or closing the document failed.
    output_write,
    // The whole new document could not take the older one's place; where
    // the older one could not be opened to be written over either,
    // `other_error` says why.
    output_replace,
    // The whole new document had to be copied over the older one, for
    // `reason`, and there is no room for it there.
    output_no_room,
    // Copying the whole new document over the older one failed partway, and
    // `left_behind` keeps it whole.
    output_copy,
    // Moving to the records or reading one failed.
    table_read,
    // The table ended after `complete` of its `counted` records.
    records_missing,
    // A record length of 0 with `counted` records.
    record_length_zero,
    // Memos could not be read: `memos` says which.
    memos,
};

struct Failure {
    FailureStep step = FailureStep::output_create;
    // The file of the step: the document's name, the schema's or the
    // table's, as the run names it.
    std::string file;
    // For a failure of an output, which one it is.
    OutputRole role = OutputRole::document;
    // The cause, an error number; 0 where the step has none of its own.
    int error = 0;
    DocumentFate fate = DocumentFate::none_written;
    // A temporary file that could not be removed, or that keeps the whole
    // new document; empty for none.
    std::string left_behind;
    // Where the document was made when not beside its name (the temporary
    // directory), or empty.
    std::string elsewhere;
    // Why the document was copied over the older one, and its cause.
    InPlaceReason reason = InPlaceReason::no_new_file;
    int reason_error = 0;
    // A second file of the step and its cause (see FailureStep).
    std::string other;
    int other_error = 0;
    InputKind input = InputKind::table;
    unsigned owner = 0;
    bool is_link = false;
    std::int64_t complete = 0;
    std::int64_t counted = 0;
    MemoSummary memos;
};
