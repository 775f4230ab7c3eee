// The memo file beside a table as a run reads it: found under one of the
// names a memo file may have, opened once, and what reading its memos has
// met, which the run's one message says.
#pragma once

#include "table/memo_file.h"
#include "text/xml_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The memo file of a table, what reading its memos has met, and the
// document's buffers for them.
struct MemoSource {
    MemoSummary summary;
    MemoFile file;
    // The base64 of a memo's piece and the text stream of a memo, kept from
    // record to record for their capacity.
    std::string encoded;
    TextStream text;
    // Text memos that, no code page being named, were not valid UTF-8 and
    // were read in the fallback code page.
    std::int64_t fallback_texts = 0;
    // The same memo file opened again, one for each of the record loop's
    // workers, which read their records' memos each through its own.
    std::vector<MemoFile> copies;
};

// Finds and opens the memo file beside the table `table_name` of version
// byte `version`; a missing one is named as `<table base>.fpt` for the
// FoxPro versions and `.dbt` for the others, and where only something that
// is no regular file has a memo file's name, that name is kept unopened.
MemoSource open_memo_source(const std::string& table_name, std::uint8_t version);

// Opens the memo file that `memos` holds open again, into `memos.copies`,
// until it holds `count`: as many as open and are the very file `memos`
// holds, not another put under its name since.
void open_memo_copies(MemoSource& memos, std::size_t count);
