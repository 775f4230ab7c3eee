// Micro-benchmarks of the functions that run once per field: cleaning a
// value, writing text with its line ends, and writing a whole record.
#include "document/value_cleaning.h"
#include "document/xml_writer.h"
#include "table/table_reader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Values as they stand in typical character and numeric fields.
const std::vector<std::string> typical_values = {
    "Meier                    ",
    "Schulz & Partner         ",
    "    1234.50",
    "19741231",
    "T",
    "Bahnhofstr. 112          ",
    "\x0A",
    "A&B ",
};

// A layout of 12 fields in 150-byte records, like the benchmark table.
TableLayout typical_layout()
{
    TableLayout layout;
    const unsigned lengths[] = {8, 25, 15, 25, 5, 20, 8, 12, 1, 15, 4, 11};
    const char* names[] = {"ID",    "NAME",    "FIRSTNAME", "STREET", "ZIP",  "CITY",
                           "BIRTH", "BALANCE", "ACTIVE",    "PHONE",  "CODE", "NOTE"};
    clear_fields(layout);
    for (int i = 0; i < 12; ++i) {
        add_field(layout, names[i], lengths[i]);
    }
    layout.record_length = 150;
    return layout;
}

std::vector<char> typical_record()
{
    std::string bytes =
        "       1Meier                    Anna           Hauptstrasse 1           "
        "10115Wien                19740101    -1234.50T+421 2 1234567X1  call back  ";
    bytes.insert(bytes.begin(), ' ');
    bytes.resize(150, ' ');
    std::vector<char> record(150 + 1 + record_padding, '\0');
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return record;
}

OutputStream null_output()
{
#ifdef _WIN32
    constexpr const char* null_device = "NUL";
#else
    constexpr const char* null_device = "/dev/null";
#endif
    return make_output_stream(open_binary(null_device, "w").file, build_write_mode(),
                              output_block_size);
}

void clean_typical_values(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string& value : typical_values) {
            benchmark::DoNotOptimize(clean_value(value));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(typical_values.size()));
}
BENCHMARK(clean_typical_values);

void put_text_with_line_feeds(benchmark::State& state)
{
    OutputStream out = null_output();
    const std::string text = "first line\nsecond line\r\nthird line without an end";
    for (auto _ : state) {
        put_text(out, text);
    }
    static_cast<void>(finish_output(out));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(put_text_with_line_feeds);

// One typical record on each path; a path the processor cannot run is
// skipped.
void write_typical_record(benchmark::State& state)
{
    const auto path = static_cast<ChunkPath>(state.range(0));
    if (!chunk_path_runs(path)) {
        state.SkipWithError("the processor cannot run this path");
        return;
    }
    OutputStream out = null_output();
    const RecordTags tags = prepare_record_tags(typical_layout(), "RECORD", path);
    const std::vector<char> record = typical_record();
    for (auto _ : state) {
        write_record(out, tags, record);
    }
    static_cast<void>(finish_output(out));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 150);
}
BENCHMARK(write_typical_record)->ArgName("path")->Apply([](benchmark::internal::Benchmark* run) {
    for (const ChunkPath path : all_chunk_paths()) {
        run->Arg(static_cast<int>(path));
    }
});

} // namespace

BENCHMARK_MAIN();
