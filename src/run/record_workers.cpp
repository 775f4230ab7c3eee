#include "run/record_workers.h"

#include "platform/writer_thread.h"
#include "text/value_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

namespace {

// One range of records and what converting it gave.
struct RecordRange {
    // The table bytes of the range's records, one after another, and the
    // padding take_record reads after the last.
    std::vector<char> bytes;
    std::size_t count = 0;
    // The number of its first record in the table, from 1.
    std::int64_t first_number = 0;
    // The range's document bytes: in a block of the document lent to it,
    // or in its own memory when they outgrew the block.
    OutputStream output;
    // What its records' memos met, and what they tallied, added to the
    // run's in record order.
    MemoSource memos;
    RecordTallies tallies;
    // When its output outgrew the block and was handed over from its own
    // memory: how many blocks must be written before that memory is free.
    std::uint64_t memory_written_at = 0;
    // Set once the range's output is complete, or once its worker could
    // not get the memory to complete it.
    bool converted = false;     // guarded by the loop's lock
    bool out_of_memory = false; // guarded by the loop's lock
};

// The loop's state that the run's thread and the workers share.
struct RangeLoop {
    const TableLayout* layout = nullptr;
    const RecordTags* tags = nullptr;
    const FallbackCount* fallback = nullptr;
    // Whether the table's memo file was found, and the copies of it that
    // the workers take, one each, to read their ranges' memos through.
    bool memos_found = false;
    // Whether the records name memos, whose bytes bound a range.
    bool reads_memos = false;
    std::vector<MemoFile> memo_files; // guarded by lock
    std::size_t memo_files_taken = 0; // guarded by lock
    std::vector<RecordRange> slots;
    ThreadLock lock;
    // Signalled when a range is handed to the workers, and when they stop.
    ThreadCondition ranges_handed;
    // Signalled when a range has been converted.
    ThreadCondition ranges_converted;
    // Ranges handed to the workers and ranges taken by one, since the
    // start; range n lies in slot n modulo the slots.
    std::uint64_t handed = 0; // guarded by lock
    std::uint64_t taken = 0;  // guarded by lock
    // Set when the run's thread wants no more ranges converted.
    bool stopping = false; // guarded by lock
    // The range the run's thread sleeps for, or the largest number while
    // it sleeps for none: only that range's conversion wakes it.
    std::uint64_t awaited = ~std::uint64_t{0}; // guarded by lock
};

RecordRange& slot_of(RangeLoop& loop, std::uint64_t number)
{
    return loop.slots[static_cast<std::size_t>(number % loop.slots.size())];
}

// Converts the records of `range` into its output, each through the
// record buffer `record`. Only the thread that took the range touches it
// until it counts as converted.
void convert_range(const RangeLoop& loop, RecordRange& range, std::vector<char>& record)
{
    const std::size_t length = loop.layout->record_length;
    for (std::size_t i = 0; i < range.count; ++i) {
        take_record(*loop.layout, range.bytes.data() + i * length, record);
        write_live_record(range.output, *loop.tags, record,
                          range.first_number + static_cast<std::int64_t>(i), range.memos,
                          *loop.fallback, range.tallies);
    }
}

// Converts `range` as convert_range does, its memos read through `file`,
// which it lends the range meanwhile; false when memory ran out.
bool convert_range_through(const RangeLoop& loop, RecordRange& range, std::vector<char>& record,
                           MemoFile& file)
{
    std::swap(range.memos.file, file);
    range.memos.summary.found = loop.memos_found;
    bool converted = true;
    try {
        convert_range(loop, range, record);
    } catch (const std::bad_alloc&) {
        converted = false;
    }
    std::swap(range.memos.file, file);
    return converted;
}

// A worker: converts the ranges handed over, the oldest first, until the
// run's thread stops the loop.
void run_worker(void* shared)
{
    RangeLoop& loop = *static_cast<RangeLoop*>(shared);
    std::vector<char> record;
    std::unique_lock<ThreadLock> guard(loop.lock);
    MemoFile memo_file;
    if (loop.memo_files_taken < loop.memo_files.size()) {
        memo_file = std::move(loop.memo_files[loop.memo_files_taken++]);
    }
    for (;;) {
        while (loop.taken == loop.handed && !loop.stopping) {
            loop.ranges_handed.wait(loop.lock);
        }
        if (loop.stopping) {
            return;
        }
        const std::uint64_t number = loop.taken;
        RecordRange& range = slot_of(loop, number);
        ++loop.taken;
        guard.unlock();
        // The run's thread ends the run for want of memory in its place.
        const bool out_of_memory = !convert_range_through(loop, range, record, memo_file);
        guard.lock();
        range.out_of_memory = out_of_memory;
        range.converted = true;
        if (number == loop.awaited) {
            loop.ranges_converted.wake_one();
        }
    }
}

// The workers of a loop, stopped and joined however the loop ends.
class Workers {
  public:
    Workers(RangeLoop& loop, std::size_t count)
        : loop_(loop), threads_(std::make_unique<JoinableThread[]>(count))
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (!threads_[i].start(&run_worker, &loop_)) {
                break;
            }
            ++started_;
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    Workers(Workers&&) = delete;
    Workers& operator=(Workers&&) = delete;
    ~Workers() { stop(); }

    [[nodiscard]] std::size_t started() const { return started_; }

    // Asks the workers to take no further range and waits for them to end.
    void stop()
    {
        {
            const std::lock_guard<ThreadLock> guard(loop_.lock);
            loop_.stopping = true;
        }
        loop_.ranges_handed.wake_all();
        for (std::size_t i = 0; i < started_; ++i) {
            threads_[i].join();
        }
        started_ = 0;
    }

  private:
    RangeLoop& loop_;
    std::unique_ptr<JoinableThread[]> threads_;
    std::size_t started_ = 0;
};

// Waits, however the loop ends, until the writer has written every range
// handed over from a slot's own memory, before the slots go.
class MemoryInUse {
  public:
    explicit MemoryInUse(OutputStream& out) : out_(out) {}
    MemoryInUse(const MemoryInUse&) = delete;
    MemoryInUse& operator=(const MemoryInUse&) = delete;
    MemoryInUse(MemoryInUse&&) = delete;
    MemoryInUse& operator=(MemoryInUse&&) = delete;
    ~MemoryInUse()
    {
        if (until_ > 0) {
            wait_written(out_, until_);
        }
    }

    // The memory of a range is written once `count` blocks are.
    void written_at(std::uint64_t count) { until_ = std::max(until_, count); }

  private:
    OutputStream& out_;
    std::uint64_t until_ = 0;
};

// How many times the records of a range by their bound the ranges may grow
// to, and the table bytes they may then hold at most.
constexpr std::size_t range_growth = 8;
constexpr std::size_t range_table_bytes = std::size_t{192} << 10U;

// The records in each range: as `plan` fixes them, else as many as the
// block of `block_size` bytes holds by their bound; 0 when not even one
// record's bound fits a block.
std::size_t range_size(const WorkerPlan& plan, const RecordTags& tags, std::size_t block_size)
{
    if (plan.range_records > 0) {
        return plan.range_records;
    }
    return block_size / std::max<std::size_t>(tags.record_bound, 1);
}

} // namespace

std::size_t workers_for(unsigned processors)
{
    return processors <= 2 ? 0 : std::min<std::size_t>(processors - 2, most_workers);
}

std::optional<WorkerPlan> forced_worker_plan(const char* text)
{
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view value(text);
    const char* const end = value.data() + value.size();
    WorkerPlan plan;
    auto [rest, error] = std::from_chars(value.data(), end, plan.workers);
    if (error != std::errc() || rest == value.data() || plan.workers > most_forced_workers) {
        return std::nullopt;
    }
    if (rest != end) {
        if (*rest != ',') {
            return std::nullopt;
        }
        const char* const first = rest + 1;
        auto [after, range_error] = std::from_chars(first, end, plan.range_records);
        if (range_error != std::errc() || after == first || after != end ||
            plan.range_records == 0) {
            return std::nullopt;
        }
    }
    return plan;
}

void write_records_in_turn(TableStream& table, const TableLayout& layout, const RecordTags& tags,
                           OutputStream& out, RecordsRead& records, MemoSource& memos,
                           const FallbackCount& fallback, RecordTallies& tallies)
{
    // A record of length 0 cannot hold even its deletion flag.
    if (!records.at_records || layout.record_length == 0) {
        return;
    }
    std::vector<char> record;
    while (records.complete < records.counted && out.write_errno == 0 &&
           read_record(table, layout, record)) {
        ++records.complete;
        write_live_record(out, tags, record, records.complete, memos, fallback, tallies);
    }
}

void add_memo_tallies(MemoSummary& summary, const MemoSummary& later)
{
    if (later.failures == 0) {
        return;
    }
    if (summary.failures == 0) {
        summary.first_record = later.first_record;
        summary.first_field = later.first_field;
        summary.first_status = later.first_status;
        summary.first_errno = later.first_errno;
    }
    summary.failures += later.failures;
    summary.incomplete += later.incomplete;
}

std::int64_t fallback_values(const std::vector<char>& record, const FallbackCount& fallback)
{
    const std::string_view bytes(record.data(), std::min(record.size(), fallback.record_length));
    std::int64_t values = 0;
    for (const auto& [first, length] : fallback.text_fields) {
        if (first >= bytes.size()) {
            continue;
        }
        const std::string_view text = cleaned_text(bytes.substr(first, length));
        values += code_page_of_text(text, fallback.decoding) == CodePage::utf8 ? 0 : 1;
    }
    return values;
}

void add_record_tallies(RecordTallies& tallies, RecordTallies& later)
{
    if (tallies.stored.count == 0 && later.stored.count > 0) {
        tallies.stored.first_record = later.stored.first_record;
        tallies.stored.first_field = later.stored.first_field;
        tallies.stored.first_text = std::move(later.stored.first_text);
    }
    tallies.stored.count += later.stored.count;
    tallies.fallback_values += later.fallback_values;
    later = RecordTallies{};
}

std::size_t range_block_count(std::size_t workers)
{
    return workers + writer_wake_blocks + 2;
}

namespace {

// The bytes of the last page that a range's output does not fill (at
// first, the prologue's), put into the page kept free before the next
// range's output, so that every write is of whole pages from a page
// boundary of the file, as the loop without workers writes.
struct CarriedPage {
    std::array<char, write_page_size> bytes{};
    std::size_t size = 0;
};

// Hands over the whole pages of what `out` holds so far and carries the
// rest into `carried`.
void start_carrying(OutputStream& out, CarriedPage& carried)
{
    const std::size_t whole = out.used - out.used % write_page_size;
    carried.size = out.used - whole;
    std::memcpy(carried.bytes.data(), out.block + whole, carried.size);
    if (whole > 0) {
        hand_over_filled(out, out.block, whole);
    }
    out.used = 0;
}

// Waits for the range numbered `number`, the oldest not yet written, to be
// converted, unless `may_read` lets the run's thread read another range
// meanwhile; returns whether it is converted, and throws when its worker
// ran out of memory, as the loop without workers fails.
bool wait_for_range(RangeLoop& loop, std::uint64_t number, bool may_read)
{
    RecordRange& range = slot_of(loop, number);
    bool converted = false;
    bool out_of_memory = false;
    {
        std::unique_lock<ThreadLock> guard(loop.lock);
        while (!range.converted && !may_read) {
            loop.awaited = number;
            loop.ranges_converted.wait(loop.lock);
        }
        loop.awaited = ~std::uint64_t{0};
        converted = range.converted;
        out_of_memory = range.out_of_memory;
    }
    if (out_of_memory) {
        throw std::bad_alloc();
    }
    return converted;
}

// Hands the converted range `range` over to be written after the page
// `carried` holds, carrying its own unfilled last page on.
void hand_over_range(OutputStream& out, RecordRange& range, CarriedPage& carried,
                     MemoryInUse& memory_in_use)
{
    if (!range.output.memory.empty() &&
        range.output.block == range.output.memory.data() + range.output.front) {
        range.memory_written_at = blocks_handed(out) + 1;
        memory_in_use.written_at(range.memory_written_at);
    }
    char* const start = range.output.block - carried.size;
    std::memcpy(start, carried.bytes.data(), carried.size);
    const std::size_t bytes = carried.size + range.output.used;
    const std::size_t whole = bytes - bytes % write_page_size;
    carried.size = bytes - whole;
    std::memcpy(carried.bytes.data(), start + whole, carried.size);
    hand_over_filled(out, start, whole);
}

// Records read from the table but in no range yet: those after the last
// that a range's memos had room for. The first of them waits for the run's
// thread to convert it in turn when not even it fits a range.
struct HeldRecords {
    std::vector<char> bytes;
    // The first of them in `bytes`, how many, and its number in the table.
    std::size_t first = 0;
    std::size_t count = 0;
    std::int64_t first_number = 0;
    bool in_turn = false;
};

// The memo bytes that a range's records may name together: a quarter of
// the range's block, so that what a range's output needs beyond its block
// stays small however its memos' text grows when written.
constexpr std::uint64_t range_memo_bytes = range_block_size / 4;

// How many of the first records of `range` a worker may convert: those
// whose memos, found in `file` by record_memo_bytes, come to at most
// range_memo_bytes together.
std::size_t records_within_memo_bytes(const RangeLoop& loop, const RecordRange& range,
                                      MemoFile& file)
{
    const std::size_t length = loop.layout->record_length;
    std::uint64_t left = range_memo_bytes;
    for (std::size_t i = 0; i < range.count; ++i) {
        const char* const record = range.bytes.data() + i * length;
        if (static_cast<unsigned char>(record[0]) == deleted_flag) {
            continue;
        }
        const std::optional<std::uint64_t> bytes =
            record_memo_bytes(*loop.tags, record, file, left);
        if (!bytes) {
            return i;
        }
        left -= *bytes;
    }
    return range.count;
}

// Keeps the records of `range` after its first `kept` in `held`, which
// holds none, and leaves the range the `kept`.
void hold_records(const TableLayout& layout, RecordRange& range, std::size_t kept,
                  HeldRecords& held)
{
    const std::size_t length = layout.record_length;
    const char* const from = range.bytes.data() + kept * length;
    held.bytes.assign(from, from + (range.count - kept) * length);
    // take_record reads past the last record.
    held.bytes.resize(held.bytes.size() + records_padding);
    held.first = 0;
    held.count = range.count - kept;
    held.first_number = range.first_number + static_cast<std::int64_t>(kept);
    held.in_turn = kept == 0;
    range.count = kept;
}

// Fills `range` with the records `held` holds, then with records still to
// come up to `per_range` in all, its output going into the block `ahead`
// blocks ahead of `out`'s own; counts those read in `records`. Records past
// those whose memos, found in `memo_file`, a range has room for go back
// into `held`. Returns whether the table has records left to read.
bool read_range(TableStream& table, const RangeLoop& loop, OutputStream& out, RecordRange& range,
                RecordsRead& records, HeldRecords& held, std::size_t per_range, std::size_t ahead,
                MemoFile& memo_file)
{
    const TableLayout& layout = *loop.layout;
    const std::size_t length = layout.record_length;
    // A worker may write into the range's memory from now on.
    if (range.memory_written_at > 0) {
        wait_written(out, range.memory_written_at);
        range.memory_written_at = 0;
    }
    const std::size_t taken = held.count;
    const auto left = static_cast<std::size_t>(records.counted - records.complete);
    // Room for no more records than are left, however large a range the
    // plan asks for.
    const std::size_t room = std::min(std::max(per_range, taken), taken + left);
    if (range.bytes.size() < room * length + records_padding) {
        range.bytes.resize(room * length + records_padding);
    }
    if (taken > 0) {
        std::memcpy(range.bytes.data(), held.bytes.data() + held.first * length, taken * length);
    }
    range.first_number = taken > 0 ? held.first_number : records.complete + 1;
    held.count = 0;
    const std::size_t wanted = room - taken;
    const std::size_t arrived =
        wanted > 0 ? read_records(table, layout, range.bytes.data() + taken * length, wanted) : 0;
    range.count = taken + arrived;
    records.complete += static_cast<std::int64_t>(arrived);
    const bool input_left = arrived == wanted && records.complete < records.counted;
    if (loop.reads_memos) {
        const std::size_t kept = records_within_memo_bytes(loop, range, memo_file);
        if (kept < range.count) {
            hold_records(layout, range, kept, held);
        }
    }
    if (range.count > 0) {
        // The writer may still be writing the block's earlier bytes.
        lend_block(range.output, block_ahead(out, ahead), out.block_size, write_page_size);
    }
    return input_left;
}

// Hands `range`, read, to the workers, or converts it in the run's thread,
// its memos read through `memo_file`, where none started.
void hand_to_workers(RangeLoop& loop, const Workers& workers, RecordRange& range,
                     std::vector<char>& record, MemoFile& memo_file)
{
    if (workers.started() == 0) {
        if (!convert_range_through(loop, range, record, memo_file)) {
            throw std::bad_alloc();
        }
        range.converted = true;
        return;
    }
    {
        const std::lock_guard<ThreadLock> guard(loop.lock);
        range.converted = false;
        ++loop.handed;
    }
    loop.ranges_handed.wake_one();
}

// Writes the first record that `held` holds in turn, into `out` itself,
// every range before it written: after the page `carried` holds, which
// then carries the unfilled last page on.
void write_held_in_turn(const RangeLoop& loop, OutputStream& out, HeldRecords& held,
                        CarriedPage& carried, std::vector<char>& record, MemoSource& memos,
                        RecordTallies& tallies)
{
    put_bytes(out, {carried.bytes.data(), carried.size});
    take_record(*loop.layout, held.bytes.data() + held.first * loop.layout->record_length, record);
    write_live_record(out, *loop.tags, record, held.first_number, memos, *loop.fallback, tallies);
    ++held.first;
    --held.count;
    ++held.first_number;
    held.in_turn = false;
    start_carrying(out, carried);
}

// Adds what the written range `range` tallied, its memos' too, to the
// run's `memos` and `tallies`.
void add_range_tallies(RecordRange& range, MemoSource& memos, RecordTallies& tallies)
{
    add_memo_tallies(memos.summary, range.memos.summary);
    range.memos.summary = MemoSummary{};
    memos.fallback_texts += range.memos.fallback_texts;
    range.memos.fallback_texts = 0;
    add_record_tallies(tallies, range.tallies);
}

// The records of the next range, once `range` is written: as many as fit
// `room` with room to spare at the largest output per record so far,
// `largest`, which `range` updates; at most `most`. A plan that fixes the
// records of a range keeps `per_range`.
std::size_t next_range_size(const RecordRange& range, const WorkerPlan& plan, std::size_t& largest,
                            std::size_t per_range, std::size_t room, std::size_t most)
{
    if (range.count == 0) {
        return per_range;
    }
    largest = std::max(largest, (range.output.used + range.count - 1) / range.count);
    if (plan.range_records != 0) {
        return per_range;
    }
    return std::clamp<std::size_t>(room / 8 * 7 / std::max<std::size_t>(largest, 1), 1, most);
}

} // namespace

void write_records_in_ranges(TableStream& table, const TableLayout& layout, const RecordTags& tags,
                             OutputStream& out, RecordsRead& records, MemoSource& memos,
                             const FallbackCount& fallback, RecordTallies& tallies,
                             const WorkerPlan& plan)
{
    if (!records.at_records || layout.record_length == 0) {
        return;
    }
    const std::size_t length = layout.record_length;
    // A range's output follows a page kept free at the front of its block.
    const std::size_t range_room = out.block_size - std::min(out.block_size, write_page_size);
    std::size_t per_range = range_size(plan, tags, range_room);
    // Each range goes into a block of its own: without blocks ahead of the
    // stream's own (the blocks written in the caller), or where a record
    // takes more than a block, the records go in turn.
    const std::size_t most_ahead = most_blocks_ahead(out);
    if (most_ahead == 0 || per_range == 0 || out.block_size < 2 * write_page_size) {
        write_records_in_turn(table, layout, tags, out, records, memos, fallback, tallies);
        return;
    }
    RangeLoop loop;
    loop.layout = &layout;
    loop.tags = &tags;
    loop.fallback = &fallback;
    loop.memos_found = memos.summary.found;
    loop.memo_files = std::move(memos.copies);
    loop.reads_memos = has_memo_fields(tags);
    // Range n goes into the block n - (ranges handed over) ahead.
    loop.slots.resize(most_ahead + 1);
    // Ranges grow to what the outputs so far show fits a block, their
    // table bytes within range_table_bytes.
    const std::size_t most_per_range =
        std::max(per_range, std::min(per_range * range_growth, range_table_bytes / length));
    std::size_t largest_per_record = 0;
    Workers workers(loop, plan.workers);
    MemoryInUse memory_in_use(out);
    // Without a worker the run's thread converts each range itself, with
    // this buffer.
    std::vector<char> record;
    CarriedPage carried;
    start_carrying(out, carried);

    // Ranges read (and handed to the workers) and ranges handed over to be
    // written.
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    bool input_left = records.complete < records.counted;
    HeldRecords held;
    for (;;) {
        // The oldest range first, as soon as it is converted; waits only
        // when no other range may be read meanwhile, or when a record held
        // for the run's thread waits for every range before it.
        const bool may_read =
            !held.in_turn && (input_left || held.count > 0) && read - written < loop.slots.size();
        if (written < read && wait_for_range(loop, written, may_read)) {
            RecordRange& oldest = slot_of(loop, written);
            hand_over_range(out, oldest, carried, memory_in_use);
            per_range = next_range_size(oldest, plan, largest_per_record, per_range, range_room,
                                        most_per_range);
            add_range_tallies(oldest, memos, tallies);
            ++written;
            // The document is lost: nothing more is read.
            if (out.write_errno != 0) {
                break;
            }
            continue;
        }
        if (held.in_turn) {
            write_held_in_turn(loop, out, held, carried, record, memos, tallies);
            if (out.write_errno != 0) {
                break;
            }
            continue;
        }
        if (!input_left && held.count == 0) {
            break;
        }
        RecordRange& range = slot_of(loop, read);
        input_left = read_range(table, loop, out, range, records, held, per_range,
                                static_cast<std::size_t>(read - written), memos.file);
        if (range.count > 0) {
            ++read;
            hand_to_workers(loop, workers, range, record, memos.file);
        }
    }
    workers.stop();
    // The last range's last page goes on in the stream's own block.
    put_bytes(out, {carried.bytes.data(), carried.size});
}
