#include "conversion/xml_writer.h"

#include "conversion/value_cleaning.h"
#include "temporary_file.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Runs `write` on an output stream over a temporary file, once with a writer
// thread and once writing in the caller, and returns the bytes that reached
// the file, which must be the same both ways.
template <typename Write> std::string written_by(Write write)
{
    std::string first;
    for (const WriteMode mode : {WriteMode::behind, WriteMode::in_caller}) {
        std::FILE* file = open_temporary_file();
        OutputStream out = make_output_stream(BinaryFile(file), mode, output_block_size);
        write(out);
        const WrittenFile written = finish_output(out);
        EXPECT_EQ(written.error, 0);
        const std::string bytes = read_stream_bytes(file);
        if (mode == WriteMode::behind) {
            first = bytes;
        } else {
            EXPECT_EQ(bytes.size(), first.size());
            EXPECT_TRUE(bytes == first) << "the two ways of writing differ";
        }
    }
    return first;
}

} // namespace

TEST(PutText, WritesEveryLineFeedAsCarriageReturnLineFeed)
{
    EXPECT_EQ(written_by([](OutputStream& out) { put_text(out, "A\nB\r\nC\n\n"); }),
              "A\r\nB\r\r\nC\r\n\r\n");
}

TEST(PutText, CarriesTextLargerThanTheBlock)
{
    std::string big(3 << 20, 'x');
    big[100] = '\n';
    big[big.size() - 1] = '\n';
    std::string expected = big;
    expected.replace(expected.size() - 1, 1, "\r\n");
    expected.replace(100, 1, "\r\n");
    const std::string bytes = written_by([&](OutputStream& out) {
        put_bytes(out, "<");
        put_text(out, big);
        put_bytes(out, std::string(2 << 20, 'y'));
    });
    EXPECT_EQ(bytes, "<" + expected + std::string(2 << 20, 'y'));
}

TEST(WriteDocument, WritesEveryPieceWithCarriageReturnLineFeed)
{
    TableLayout layout;
    clear_fields(layout);
    add_field(layout, "NAME", 3);
    add_field(layout, "LF\nNAME", 3);
    layout.record_length = 7;
    const std::string bytes = " A&\nB\0X"s;
    const std::vector<char> record(bytes.begin(), bytes.end());

    EXPECT_EQ(written_by([&](OutputStream& out) {
                  write_prologue(out, true, "UTF-8", "ROOT");
                  write_record(out, prepare_record_tags(layout, "ROW", fastest_chunk_path()),
                               record);
                  write_epilogue(out, "ROOT");
              }),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ROOT>\r\n<ROW>\r\n"
              "<NAME>Aand</NAME>\r\n<LF\r\nNAME>B</LF\r\nNAME>\r\n</ROW>\r\n</ROOT>\r\n");
    EXPECT_EQ(written_by([&](OutputStream& out) {
                  write_prologue(out, false, "windows-1250", "");
                  write_epilogue(out, "");
              }),
              "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<>\r\n</>\r\n");
}

namespace {

// Writes one record holding `values`, each in a field of its own length and
// named `stem` and its number, as read from a table file, so that the record
// buffer is laid out as in a run; on `path`.
std::string written_record(const std::vector<std::string>& values, const std::string& stem,
                           ChunkPath path)
{
    TableLayout layout;
    clear_fields(layout);
    std::string bytes = " ";
    for (const std::string& value : values) {
        add_field(layout, stem + std::to_string(layout.field_count + 1), value.size());
        bytes += value;
    }
    layout.record_length = static_cast<std::uint16_t>(bytes.size());

    std::FILE* file = open_temporary_file();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    TableStream table = make_table_stream(BinaryFile(file));
    std::vector<char> record;
    EXPECT_TRUE(read_record(table, layout, record));
    const RecordTags tags = prepare_record_tags(layout, "R", path);
    return written_by([&](OutputStream& out) { write_record(out, tags, record); });
}

// Short and long names, each on every path the processor runs.
std::vector<std::pair<std::string, ChunkPath>> names_on_every_path()
{
    std::vector<std::pair<std::string, ChunkPath>> cases;
    const std::string long_name(30, 'N');
    for (const ChunkPath path : all_chunk_paths()) {
        if (chunk_path_runs(path)) {
            cases.emplace_back("F", path);
            cases.emplace_back(long_name, path);
        }
    }
    return cases;
}

} // namespace

TEST(WriteRecord, EveryFieldLengthAndValueKindGivesItsCleanedValue)
{
    const std::vector<std::string> values = {
        "",
        " ",
        "&",
        "x",
        "\x08",
        "A & B & C",
        std::string(15, ' ') + "x",
        "x" + std::string(15, ' '),
        std::string(16, 'y'),
        std::string(17, 'y'),
        "ab\r \r  " + std::string(20, ' '),
        std::string(31, 'z') + "&",
        std::string(63, ' ') + "&",
        std::string(64, 'w'),
        std::string(40, 'v') + "&" + std::string(23, ' '),
        std::string(65, 'u') + "  ",
        std::string(200, 't') + "&t   ",
        "line\nfeed  ",
        "nul\0after"s,
        // Texts that end at a NUL, with what lies after it ignored.
        "x\0  "s,
        " \0zz"s,
        "\0abc"s,
        "ab  \0zz  "s,
        "&\0&"s,
        "a&b  \0&\n"s,
        std::string(20, 'n') + "\0\x08\n"s,
        std::string(17, 'm') + "  \0" + std::string(12, ' '),
        "lf\n\0  "s,
        // Line feeds inside and at the end, with spaces and ampersands.
        "a\nb&c\n  \n",
        "&\n",
        "x\n\n",
        " \n",
        "a&&\n&b",
        std::string(14, 'p') + "\n\n" + std::string(10, 'q') + " \n",
        "lf\ncr\r",
        "\x08\0"s,
        "\x14 fixed",
        "&" + std::string(20, ' '),
        "  leading",
        "\xE4\xF6\xFC  ",
        "&" + std::string(31, 'q'),
        std::string(15, 'a') + "&" + std::string(9, 'b'),
        std::string(16, 'c') + "&",
        "  x" + std::string(14, ' '),
        std::string(20, 'd') + std::string(12, ' '),
        "tab\t" + std::string(20, ' '),
        "cr\rcr  ",
    };
    // Short names, and names whose tags take more than two chunks, on every
    // path the processor runs.
    for (const auto& [stem, path] : names_on_every_path()) {
        SCOPED_TRACE(static_cast<int>(path));
        std::string expected = "<R>\r\n";
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string name = stem + std::to_string(i + 1);
            std::string value = clean_value(values[i].substr(0, values[i].find('\0')));
            for (std::size_t at = 0; (at = value.find('\n', at)) != std::string::npos; at += 2) {
                value.replace(at, 1, "\r\n");
            }
            expected += "<" + name + ">" + value + "</" + name + ">\r\n";
        }
        expected += "</R>\r\n";
        EXPECT_EQ(written_record(values, stem, path), expected);
        // Each value alone, so that it also meets the end of the record.
        const std::string name = stem + "1";
        for (const std::string& value : values) {
            const std::string cleaned = clean_value(value.substr(0, value.find('\0')));
            if (cleaned.find('\n') == std::string::npos) {
                EXPECT_EQ(written_record({value}, stem, path),
                          "<R>\r\n<" + name + ">" + cleaned + "</" + name + ">\r\n</R>\r\n")
                    << value;
            }
        }
    }
}
