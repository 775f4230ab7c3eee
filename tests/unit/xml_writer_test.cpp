#include "document/xml_writer.h"

#include "temporary_file.h"
#include "test_oracles.h"
#include "ways_of_writing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Runs `write` on an output stream over a temporary file in every way of
// writing, handing it the way's chunk path, and returns the bytes that
// reached the file, which must be the same every way.
template <typename Write> std::string written_by(Write write)
{
    std::string first;
    bool written_once = false;
    for (const WayOfWriting& way : every_way_of_writing()) {
        std::FILE* file = open_temporary_file();
        OutputStream out = make_output_stream(BinaryFile(file), way.mode, way.block_size);
        write(out, way.path);
        const WrittenFile written = finish_output(out);
        EXPECT_EQ(written.error, 0) << way_name(way);
        const std::string bytes = read_stream_bytes(written.file.get());
        if (!written_once) {
            first = bytes;
            written_once = true;
        } else {
            EXPECT_EQ(bytes.size(), first.size()) << way_name(way);
            EXPECT_TRUE(bytes == first) << "the ways of writing differ: " << way_name(way);
        }
    }
    return first;
}

} // namespace

TEST(PutText, WritesEveryLineFeedAsCarriageReturnLineFeed)
{
    EXPECT_EQ(written_by([](OutputStream& out, ChunkPath) { put_text(out, "A\nB\r\nC\n\n"); }),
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
    const std::string bytes = written_by([&](OutputStream& out, ChunkPath) {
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

    EXPECT_EQ(written_by([&](OutputStream& out, ChunkPath path) {
                  write_prologue(out, true, "UTF-8", "ROOT", {});
                  write_record(out, prepare_record_tags(layout, "ROW", path), record);
                  write_epilogue(out, "ROOT");
              }),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ROOT>\r\n<ROW>\r\n"
              "<NAME>Aand</NAME>\r\n<LF\r\nNAME>B</LF\r\nNAME>\r\n</ROW>\r\n</ROOT>\r\n");
    EXPECT_EQ(written_by([&](OutputStream& out, ChunkPath) {
                  write_prologue(out, false, "windows-1250", "", {});
                  write_epilogue(out, "");
              }),
              "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<>\r\n</>\r\n");
}
