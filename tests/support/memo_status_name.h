// The name of a memo read's status in the tests' failure messages.
#pragma once

#include "table/memo_file.h"

// Returns the enumerator's name of `status`.
inline const char* memo_status_name(MemoStatus status)
{
    switch (status) {
    case MemoStatus::ok:
        return "ok";
    case MemoStatus::header_too_short:
        return "header_too_short";
    case MemoStatus::bad_block_number:
        return "bad_block_number";
    case MemoStatus::block_past_end:
        return "block_past_end";
    case MemoStatus::length_past_end:
        return "length_past_end";
    case MemoStatus::bad_block_mark:
        return "bad_block_mark";
    case MemoStatus::read_failed:
        return "read_failed";
    case MemoStatus::cut_short:
        return "cut_short";
    case MemoStatus::no_end_mark:
        return "no_end_mark";
    }
    return "?";
}
