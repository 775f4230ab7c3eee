// The record loop with workers against the loop without: each table is
// read back through the reader and written by write_records with no
// worker and with one to three workers over ranges of several sizes, the
// ranges' edges falling on deleted records, on a cut in the table and on a
// failed read or write; the documents, the records counted whole and the
// failures must be the same. Also the plan that the environment variable
// fixes and the workers a machine gets.
#include "document/xml_writer.h"
#include "run/conversion_run.h"
#include "run/record_workers.h"
#include "table/table_reader.h"

#include "dbf_builder.h"
#include "temporary_file.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ForcedWorkerPlan, TakesACountAndARangeSizeAndNothingElse)
{
    struct Case {
        const char* text;
        std::optional<std::size_t> workers;
        std::size_t range_records;
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"1", 1, 0},
        {"3", 3, 0},
        {"2,5", 2, 5},
        {"3,1", 3, 1},
        {"64", 64, 0},
        {"", std::nullopt, 0},
        {"x", std::nullopt, 0},
        {"-1", std::nullopt, 0},
        {"2,", std::nullopt, 0},
        {"2,0", std::nullopt, 0},
        {"2,x", std::nullopt, 0},
        {"2;3", std::nullopt, 0},
        {"65", std::nullopt, 0},
        {"3 ", std::nullopt, 0},
        {"2,3,4", std::nullopt, 0},
    };
    EXPECT_FALSE(forced_worker_plan(nullptr));
    for (const Case& c : cases) {
        const std::optional<WorkerPlan> plan = forced_worker_plan(c.text);
        ASSERT_EQ(plan.has_value(), c.workers.has_value()) << '"' << c.text << '"';
        if (plan) {
            EXPECT_EQ(plan->workers, *c.workers) << c.text;
            EXPECT_EQ(plan->range_records, c.range_records) << c.text;
        }
    }
}

TEST(WorkersFor, LeavesTwoProcessorsAndTakesAtMostThree)
{
    const std::pair<unsigned, std::size_t> cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1},
                                                      {4, 2}, {5, 3}, {6, 3}, {15, 3}};
    for (const auto& [processors, workers] : cases) {
        EXPECT_EQ(workers_for(processors), workers) << processors;
    }
}

#ifdef __GLIBC__

// A file in memory whose reads fail from `fail_from` on, and whose writes
// fail with "no space left" beyond `room` bytes: a stream of the C library
// over functions of the test's own (fopencookie).
struct FailingFile {
    std::string bytes;
    std::size_t position = 0;
    std::size_t fail_from = std::string::npos;
    std::size_t room = std::string::npos;
};

ssize_t read_failing(void* cookie, char* into, std::size_t size)
{
    FailingFile& file = *static_cast<FailingFile*>(cookie);
    if (file.position >= file.fail_from) {
        errno = EIO;
        return -1;
    }
    const std::size_t end = std::min({file.bytes.size(), file.fail_from, file.position + size});
    const std::size_t count = end > file.position ? end - file.position : 0;
    std::memcpy(into, file.bytes.data() + file.position, count);
    file.position += count;
    return static_cast<ssize_t>(count);
}

ssize_t write_failing(void* cookie, const char* from, std::size_t size)
{
    FailingFile& file = *static_cast<FailingFile*>(cookie);
    const std::size_t room = file.room > file.bytes.size() ? file.room - file.bytes.size() : 0;
    if (room == 0) {
        errno = ENOSPC;
        return -1;
    }
    const std::size_t count = std::min(room, size);
    file.bytes.append(from, count);
    // The C library may end the write at a short count, as a full disk
    // makes a system's write end.
    if (count < size) {
        errno = ENOSPC;
    }
    return static_cast<ssize_t>(count);
}

int seek_failing(void* cookie, off64_t* offset, int whence)
{
    FailingFile& file = *static_cast<FailingFile*>(cookie);
    const off64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<off64_t>(file.position)
                                              : static_cast<off64_t>(file.bytes.size());
    file.position = static_cast<std::size_t>(base + *offset);
    *offset = static_cast<off64_t>(file.position);
    return 0;
}

std::FILE* open_failing(FailingFile& file, const char* mode)
{
    const cookie_io_functions_t functions = {read_failing, write_failing, seek_failing, nullptr};
    return fopencookie(&file, mode, functions);
}

// How a record loop went: the bytes that reached the file and what it
// counted.
struct LoopResult {
    std::string document;
    std::int64_t complete = 0;
    int read_errno = 0;
    int write_errno = 0;

    bool operator==(const LoopResult&) const = default;
};

// Writes the document of the table `table_bytes` by write_records with
// `plan`, into a file with `room` bytes, the table's reads failing from
// `fail_from`; the stream made as the run makes it for the plan.
LoopResult run_loop(const std::string& table_bytes, const WorkerPlan& plan,
                    std::size_t fail_from = std::string::npos, std::size_t room = std::string::npos)
{
    FailingFile input;
    input.bytes = table_bytes;
    input.fail_from = fail_from;
    std::FILE* in = open_failing(input, "r");
    EXPECT_NE(in, nullptr);
    TableStream table = make_table_stream(BinaryFile(in));
    TableLayout layout;
    EXPECT_TRUE(read_table_header(table, layout));
    EXPECT_TRUE(read_field_layout(table, layout));

    FailingFile output;
    output.room = room;
    std::FILE* file = open_failing(output, "w");
    EXPECT_NE(file, nullptr);
    // Every write reaches the file, and fails, when the writer makes it.
    static_cast<void>(std::setvbuf(file, nullptr, _IONBF, 0));
    OutputStream out =
        plan.workers > 0
            ? make_output_stream(BinaryFile(file), WriteMode::behind, range_block_size,
                                 range_block_count(plan.workers))
            : make_output_stream(BinaryFile(file), WriteMode::behind, output_block_size);
    write_prologue(out, false, "windows-1250", "T", {});
    const RecordTags tags = prepare_record_tags(layout, "R", fastest_chunk_path());
    RecordsRead records;
    records.at_records = seek_first_record(table, layout);
    records.record_length = layout.record_length;
    records.counted = layout.record_count;
    MemoSource memos;
    const FallbackCount fallback;
    RecordTallies tallies;
    write_records(table, layout, tags, out, records, memos, fallback, tallies, plan);
    write_epilogue(out, "T");
    WrittenFile written = finish_output(out);
    static_cast<void>(std::fflush(written.file.get()));
    LoopResult result;
    result.complete = records.complete;
    result.read_errno = table.read_errno;
    result.write_errno = written.error;
    written.file = BinaryFile();
    result.document = output.bytes;
    return result;
}

// The plans every case is written with beside the loop without workers:
// each worker count over ranges of one record, of a few, and as the loop
// sizes them.
std::vector<WorkerPlan> plans()
{
    std::vector<WorkerPlan> all;
    for (const std::size_t workers : {1U, 2U, 3U}) {
        for (const std::size_t range : {1U, 2U, 3U, 7U, 0U}) {
            all.push_back({workers, range});
        }
    }
    return all;
}

// A table of `count` records of two fields, whose records are deleted where
// `deleted` says, and the offset of its first record.
struct PlannedTable {
    std::string bytes;
    std::size_t first_record = 0;
    std::size_t record_length = 0;
};

PlannedTable table_of(std::size_t count, const std::vector<std::size_t>& deleted)
{
    TablePlan plan;
    plan.fields = {{"NAME", 12}, {"TEXT", 20}};
    for (std::size_t i = 0; i < count; ++i) {
        const bool gone = std::ranges::find(deleted, i) != deleted.end();
        plan.records.push_back(make_record(
            plan, gone ? '*' : ' ',
            {"N" + std::to_string(i), i % 5 == 0 ? "a&b\nc  " : "line " + std::to_string(i)}));
    }
    PlannedTable table;
    table.bytes = build_table(plan);
    table.first_record = 32 + 2 * 32 + 1;
    table.record_length = 1 + 12 + 20;
    return table;
}

TEST(WriteRecordsInRanges, WritesTheDocumentOfTheLoopWithoutWorkers)
{
    // Deleted records at the ranges' edges, and a run of them as long as
    // a range of seven.
    const PlannedTable table =
        table_of(60, {0, 2, 3, 6, 7, 13, 14, 20, 21, 22, 23, 24, 25, 26, 27, 59});
    const LoopResult alone = run_loop(table.bytes, {0, 0});
    EXPECT_EQ(alone.complete, 60);
    EXPECT_NE(alone.document.find("<NAME>N1</NAME>"), std::string::npos);
    EXPECT_EQ(alone.document.find("<NAME>N0</NAME>"), std::string::npos);
    for (const WorkerPlan& plan : plans()) {
        EXPECT_EQ(run_loop(table.bytes, plan), alone)
            << plan.workers << " workers, ranges of " << plan.range_records;
    }
}

TEST(WriteRecordsInRanges, RangesThatOutgrowTheirBlockAreWrittenFromTheirOwnMemory)
{
    // Ranges of thousands of records, whose output is larger than a block:
    // each range moves into memory of its own, whose next use waits until
    // the writer has written it.
    const PlannedTable table = table_of(40000, {0, 7999, 8000, 39999});
    const LoopResult alone = run_loop(table.bytes, {0, 0});
    ASSERT_GT(alone.document.size(), 8 * range_block_size);
    for (const WorkerPlan& plan : {WorkerPlan{1, 6000}, WorkerPlan{2, 20000}, WorkerPlan{3, 5000},
                                   WorkerPlan{3, 7000}, WorkerPlan{3, 1}}) {
        const LoopResult result = run_loop(table.bytes, plan);
        EXPECT_EQ(result, alone) << plan.workers << " workers, ranges of " << plan.range_records;
    }
}

TEST(WriteRecordsInRanges, ACutTableEndsWhereTheLoopWithoutWorkersEnds)
{
    const PlannedTable table = table_of(30, {5, 6});
    // Cuts on the edges of records 6, 7 and 21 and inside them.
    for (const std::size_t record : {6U, 7U, 21U}) {
        for (const std::size_t into : {std::size_t{0}, std::size_t{1}, table.record_length - 1}) {
            const std::string cut =
                table.bytes.substr(0, table.first_record + record * table.record_length + into);
            const LoopResult alone = run_loop(cut, {0, 0});
            EXPECT_EQ(alone.complete, static_cast<std::int64_t>(record));
            for (const WorkerPlan& plan : plans()) {
                EXPECT_EQ(run_loop(cut, plan), alone)
                    << "cut in record " << record << " at " << into << ", " << plan.workers
                    << " workers, ranges of " << plan.range_records;
            }
        }
    }
}

TEST(WriteRecordsInRanges, AFailedReadEndsWhereTheLoopWithoutWorkersEnds)
{
    const PlannedTable table = table_of(30, {});
    for (const std::size_t record : {3U, 4U, 14U}) {
        for (const std::size_t into : {std::size_t{0}, std::size_t{5}}) {
            const std::size_t fail_from = table.first_record + record * table.record_length + into;
            const LoopResult alone = run_loop(table.bytes, {0, 0}, fail_from);
            EXPECT_EQ(alone.read_errno, EIO);
            EXPECT_EQ(alone.complete, static_cast<std::int64_t>(record));
            for (const WorkerPlan& plan : plans()) {
                EXPECT_EQ(run_loop(table.bytes, plan, fail_from), alone)
                    << "read failing in record " << record << " at " << into << ", " << plan.workers
                    << " workers, ranges of " << plan.range_records;
            }
        }
    }
}

TEST(WriteRecordsInRanges, AFailedWriteEndsTheLoopWithManyMoreRangesThanSlots)
{
    // Far more ranges than blocks, and a disk that fills inside the first
    // block, in a later one, and just before the end.
    const PlannedTable table = table_of(20000, {});
    const LoopResult whole = run_loop(table.bytes, {0, 0});
    ASSERT_GT(whole.document.size(), 3 * range_block_size);
    for (const std::size_t room :
         {std::size_t{100}, 2 * range_block_size + 17, whole.document.size() - 1}) {
        for (const WorkerPlan& plan :
             {WorkerPlan{1, 1}, WorkerPlan{3, 1}, WorkerPlan{2, 5}, WorkerPlan{3, 0}}) {
            const LoopResult cut = run_loop(table.bytes, plan, std::string::npos, room);
            EXPECT_EQ(cut.write_errno, ENOSPC) << room;
            EXPECT_EQ(cut.document, whole.document.substr(0, room))
                << "room " << room << ", " << plan.workers << " workers, ranges of "
                << plan.range_records;
        }
    }
}

#endif

} // namespace
