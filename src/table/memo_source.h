// The memo file beside a table as a run reads it: found under one of the
// names a memo file may have, opened once, and what reading its memos has
// met, which the run's one message says.
#pragma once

#include "table/memo_file.h"
#include "text/xml_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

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

// The memo file of a table, what reading its memos has met, and the
// document's buffers for them.
struct MemoSource {
    MemoSummary summary;
    MemoFile file;
    // The base64 of a memo's piece and the text stream of a memo, kept from
    // record to record for their capacity.
    std::string encoded;
    TextStream text;
};

// Finds and opens the memo file beside the table `table_name` of version
// byte `version`; a missing one is named as `<table base>.fpt` for the
// FoxPro versions and `.dbt` for the others, and where only something that
// is no regular file has a memo file's name, that name is kept unopened.
MemoSource open_memo_source(const std::string& table_name, std::uint8_t version);
