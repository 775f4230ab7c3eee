// What reading the memos of a table met, as the run's one message says it:
// why a memo could not be read, and the summary of a run's memo failures.
// Apart from the memo reader, so that a failure can carry it without the
// reader itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Why a memo could not be read.
enum class MemoStatus {
    ok,
    // The file is shorter than its header, so no memo in it can be placed.
    header_too_short,
    // The field holds something other than a block number or blanks.
    bad_block_number,
    // The block, or the mark and length at its start, lies past the end of
    // the file.
    block_past_end,
    // The memo's length reaches past the end of the file.
    length_past_end,
    // A dBASE IV block that does not begin with the memo mark.
    bad_block_mark,
    // A read or seek of the file failed; `read_errno` says why.
    read_failed,
    // The file ended before the size it had when it was opened: another
    // program cut it short while it was read.
    cut_short,
    // A dBASE III memo that runs to the end of the file without its end
    // byte: where it was meant to end is not known.
    no_end_mark,
};

// What became of the memos of a run: where the memo file was looked for,
// what was found there, and the memos that could not be read.
struct MemoSummary {
    // The memo file found beside the table, or the name it was looked for
    // under when none was found, or the name that is there but is no
    // regular file (`not_regular`), which is not opened.
    std::string name;
    bool found = false;
    bool not_regular = false;
    // Why a memo file that is there could not be opened; 0 when it was.
    int open_errno = 0;
    // Memos that could not be read, those of them whose field holds the
    // part read before the failure, and the first of them: its record (from
    // 1, deleted records counted) and field number, and why (ok when the
    // memo file is missing).
    std::int64_t failures = 0;
    std::int64_t incomplete = 0;
    std::int64_t first_record = 0;
    std::size_t first_field = 0;
    MemoStatus first_status = MemoStatus::ok;
    int first_errno = 0;
};
