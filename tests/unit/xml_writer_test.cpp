#include "conversion/xml_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace std::string_literals;

namespace {

// Runs `write` on an output stream over a temporary file and returns the
// bytes that reached the file.
template <typename Write> std::string written_by(Write write)
{
    std::FILE* file = std::tmpfile();
    OutputStream out = make_output_stream(BinaryFile(file));
    write(out);
    EXPECT_TRUE(flush_output(out));
    std::rewind(file);
    std::string bytes;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.append(buffer, count);
    }
    return bytes;
}

} // namespace

TEST(CleanValue, AppliesTheRulesInOrder)
{
    const std::pair<std::string, std::string> cases[] = {
        {"A & B & C", "A and B & C"},
        {"&", "and"},
        {"&&", "and&"},
        {"Smith     ", "Smith"},
        {"   12.50", "   12.50"},
        {" ", " "},
        {"    ", ""},
        {"AB\r\n", "AB"},
        {"AB\r\nCD", "AB\r\nCD"},
        {"AB\t", "AB\t"},
        {"\x08whatever", "True"},
        {"\x09", "False"},
        {"\x0D", " "},
        {"\x0A\x0A\x0A", " "},
        {"\x14x", " "},
        {"\x15x", "\x15x"},
        {"\x07x", "\x07x"},
        {"\x88", "\x88"},
        {"", ""},
        // A value that became "and" is not a control value.
        {"&\x08", "and\x08"},
        {"\n", " "},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(clean_value(raw), expected) << raw;
    }
}

TEST(ReplaceFirst, ReplacesOnlyTheFirstMark)
{
    EXPECT_EQ(replace_first("a-b-c", '-', "+="), "a+=b-c");
    EXPECT_EQ(replace_first("abc", '-', "+"), "abc");
    EXPECT_EQ(replace_first("-", '-', ""), "");
}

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
    layout.field_count = 2;
    layout.field_names = {"", "NAME", "LF\nNAME"};
    layout.field_start = {1, 4, 7};
    layout.record_length = 7;
    const std::string bytes = " A&\nB\0X"s;
    const std::vector<char> record(bytes.begin(), bytes.end());

    EXPECT_EQ(written_by([&](OutputStream& out) {
                  write_prologue(out, true, "UTF-8", "ROOT");
                  write_record(out, "ROW", layout, record);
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
