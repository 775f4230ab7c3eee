// The record loop's ranges on other processors: the run's thread reads the
// records a range at a time, each straight into a slot of its own, worker
// threads convert each range into the slot's output by the same per-record
// writing the sequential loop does, and the run's thread puts the outputs
// into the document in record order. Everything the records have in common
// (the tags, the settings, the code page tables) is built before the
// workers start and only read by them; what crosses records (how many were
// read whole, a failed read, a failed write) stays with the run's thread,
// so that the document, its cut and the run's message are those of the
// sequential loop.
#pragma once

#include "document/output_stream.h"
#include "document/xml_writer.h"
#include "run/run_messages.h"
#include "table/memo_source.h"
#include "table/table_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// How the record loop shares out its records.
struct WorkerPlan {
    // Worker threads converting ranges of records; with none, the run's
    // thread converts each record as it reads it.
    std::size_t workers = 0;
    // Records in a range; 0 lets the loop size the ranges to its slots.
    std::size_t range_records = 0;
};

// The most workers the run starts on its own: beyond three, the run's
// thread, which reads the table and copies every range's output into the
// document, is what the others wait for.
inline constexpr std::size_t most_workers = 3;

// Workers for a machine with `processors` processors: none on two or
// fewer, where the run's thread and the document's writer thread already
// take them, else one for each processor beyond those two, at most
// most_workers.
std::size_t workers_for(unsigned processors);

// The size of the document's blocks when workers convert into them: each
// range's output takes one block, so more of them rotate, and smaller ones
// keep the run within its memory.
inline constexpr std::size_t range_block_size = std::size_t{1} << 18U;

// The blocks in rotation for `workers` workers: one for each, those the
// writer thread writes at once, one being handed over and one to spare.
std::size_t range_block_count(std::size_t workers);

// The environment variable that fixes the plan for tests and benchmarks,
// whatever the processors: "N" for N workers (0 for none), "N,R" for N
// workers converting ranges of R records.
inline constexpr const char* workers_variable = "KORVANE_WORKERS";

// The most workers the variable may ask for.
inline constexpr std::size_t most_forced_workers = 64;

// The plan that `text`, the variable's value, asks for; nothing when it is
// absent or not of either form.
std::optional<WorkerPlan> forced_worker_plan(const char* text);

// What the run counts of the texts that per-value decoding, no code page
// being named, reads in its fallback code page, so that it can say which
// page it guessed and how to name another: set before the records are
// written and only read while they are.
struct FallbackCount {
    // The texts are read per value; nothing is counted otherwise.
    bool counting = false;
    Decoding decoding;
    std::size_t record_length = 0;
    // The fields written as stored text: their first byte in the record
    // and their length.
    std::vector<std::pair<std::size_t, std::size_t>> text_fields;
    // The field names read in the fallback code page.
    std::int64_t names = 0;
};

// Returns how many values of the text fields of `record` the per-value
// decoding of `fallback` reads in its fallback code page, each cleaned as
// the document writes it.
std::int64_t fallback_values(const std::vector<char>& record, const FallbackCount& fallback);

// What the records tally besides their memos, in the whole run or in one
// range: the values kept in their attribute `stored`, and the values read
// in the fallback code page.
struct RecordTallies {
    StoredValues stored;
    std::int64_t fallback_values = 0;
};

// Adds the tallies of a later range, `later`, to `tallies`: the counts
// summed, the first stored value kept from the earliest range that had one.
void add_record_tallies(RecordTallies& tallies, RecordTallies& later);

// Writes one record of the table, numbered `record_number` from 1, when it
// is live: by its tags, typed fields through write_typed_record with their
// memos from `memos`, tallied in `tallies`, the fallback code page's values
// too when `fallback` counts them. The one per-record step of every record
// loop, inline so that the loop without workers costs what it did before
// it was shared.
inline void write_live_record(OutputStream& out, const RecordTags& tags,
                              const std::vector<char>& record, std::int64_t record_number,
                              MemoSource& memos, const FallbackCount& fallback,
                              RecordTallies& tallies)
{
    if (static_cast<unsigned char>(record[0]) == deleted_flag) {
        return;
    }
    if (tags.typed.empty()) {
        write_record(out, tags, record);
    } else {
        write_typed_record(out, tags, record, record_number, memos, tallies.stored);
    }
    if (fallback.counting) {
        tallies.fallback_values += fallback_values(record, fallback);
    }
}

// The record loop without workers: reads each record in turn and writes it
// by write_live_record, until one cannot be read whole or a write fails;
// fills `records`. Built apart from the run, where its loop costs the
// fewest instructions.
[[gnu::noinline]] void write_records_in_turn(TableStream& table, const TableLayout& layout,
                                             const RecordTags& tags, OutputStream& out,
                                             RecordsRead& records, MemoSource& memos,
                                             const FallbackCount& fallback, RecordTallies& tallies);

// Adds what the memos of a later range met, `later`, to `summary`: the
// counts summed, the first failure kept from the earliest range that had
// one.
void add_memo_tallies(MemoSummary& summary, const MemoSummary& later);

// The record loop with `plan.workers` workers (at least one): writes every
// live record of the `records.counted` ones from the first record on, as
// write_records does, until one cannot be read whole or a write fails;
// fills `records`. A write failure ends the reading at once. Where no
// worker thread can be started the run's thread converts the ranges itself.
// Records that name memos are converted by workers each reading the memo
// file through one of `memos.copies`, which the loop takes; the run's
// thread reads through `memos.file` the memos' sizes, which bound each
// range, and writes in turn a record whose memos no range could hold.
void write_records_in_ranges(TableStream& table, const TableLayout& layout, const RecordTags& tags,
                             OutputStream& out, RecordsRead& records, MemoSource& memos,
                             const FallbackCount& fallback, RecordTallies& tallies,
                             const WorkerPlan& plan);
