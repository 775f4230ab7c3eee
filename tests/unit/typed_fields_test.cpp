#include "document/typed_fields.h"

#include "text/byte_text.h"

#include "memo_builder.h"
#include "memo_status_name.h"
#include "scratch_directory.h"
#include "temporary_file.h"
#include "test_oracles.h"
#include "ways_of_writing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace std::string_literals;

namespace {

// The bytes that `write` puts through an output stream over a temporary
// file, written as the run writes. (Once only: a memo read counts its
// failures in the memo source.)
template <typename Write> std::string written_by(Write write)
{
    std::FILE* file = open_temporary_file();
    const WayOfWriting way = the_runs_way();
    OutputStream out = make_output_stream(BinaryFile(file), way.mode, way.block_size);
    write(out);
    const WrittenFile written = finish_output(out);
    EXPECT_EQ(written.error, 0);
    std::rewind(file);
    std::string bytes;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.append(buffer, count);
    }
    return bytes;
}

// Texts read in windows-1252 and written under a UTF-8 label.
WellFormedText windows_1252_text()
{
    WellFormedText text;
    text.decoding.code_page = CodePage::windows_1252;
    text.encoding = DocumentEncoding::utf8;
    return text;
}

// What write_typed_value writes for the field of `type` holding `bytes` in a
// table of `version`, as field `number` of record `record`.
std::string typed_value(char type, std::uint8_t version, const std::string& bytes,
                        MemoSource& memos, const WellFormedText& text = windows_1252_text(),
                        std::int64_t record = 1, std::size_t number = 1)
{
    TypedField field;
    field.record = record;
    field.field = number;
    field.type = type;
    field.kind = classify_field(type, version, bytes.size());
    return written_by(
        [&](OutputStream& out) { write_typed_value(out, field, bytes, text, memos); });
}

// The name of the memo file of the table "t.dbf", with `extension`.
std::string memo_name(const std::string& extension)
{
    return "t" + extension;
}

// The path of that memo file in `dir`.
std::string memo_path(const ScratchDirectory& dir, const std::string& extension)
{
    return (dir.path() / memo_name(extension)).string();
}

// The memo source of the table "t.dbf" of `version` in `dir`.
MemoSource source_in(const ScratchDirectory& dir, std::uint8_t version)
{
    return open_memo_source((dir.path() / "t.dbf").string(), version);
}

struct DecodedCase {
    char type;
    std::uint8_t version;
    std::string_view hex;
    std::string_view expected;
};

} // namespace

TEST(WriteTypedValue, EachBinaryTypeByItsTableVersion)
{
    const std::vector<DecodedCase> cases = {
        // FoxPro integer and autoincrement: little-endian.
        {'I', 0x30, "00000080", "-2147483648"},
        {'I', 0x30, "ffffff7f", "2147483647"},
        {'+', 0x31, "39300000", "12345"},
        // dBASE 7: big-endian with the sign bit flipped.
        {'I', 0x04, "80000001", "1"},
        {'+', 0x8C, "7fffffff", "-1"},
        {'I', 0x8C, "00000000", "-2147483648"},
        // Currency: four decimals, the sign before the whole part.
        {'Y', 0x30, "78ecffffffffffff", "-0.5000"},
        {'Y', 0xF5, "20bf020000000000", "18.0000"},
        {'Y', 0x30, "0000000000000080", "-922337203685477.5808"},
        // Date-time: the first day of the Gregorian calendar, the last
        // millisecond of a day, day 0 as no date.
        {'T', 0x30, "1915230000000000", "1582-10-15T00:00:00"},
        {'T', 0x30, "59682500ff5b2605", "2000-01-01T23:59:59.999"},
        {'T', 0x32, "0000000000000000", ""},
        // @ outside dBASE 7 is a FoxPro date-time.
        {'@', 0x30, "5968250001000000", "2000-01-01T00:00:00.001"},
        // dBASE 7 timestamp.
        {'@', 0x8C, "42cce1ec41fb6400", "2013-08-27T19:12:13"},
        {'@', 0x04, "42ccafc111703d80", "2000-01-01T00:00:00.123"},
        // B in Visual FoxPro and O: doubles, shortest form.
        {'B', 0x30, "6666666666660240", "2.3"},
        {'B', 0x31, "000000000000f87f", "NaN"},
        {'B', 0x30, "0000000000000080", "-0"},
        {'B', 0x30, "000000000000f0ff", "-INF"},
        {'O', 0x30, "000000000024fe40", "123456"},
        // O in dBASE 7: sign bit flipped, or every bit inverted.
        {'O', 0x04, "bff0000000000000", "1"},
        {'O', 0x8C, "400fffffffffffff", "-1"},
        {'O', 0x8C, "7fffffffffffffff", "-0"},
    };
    for (const DecodedCase& c : cases) {
        MemoSource memos;
        EXPECT_EQ(typed_value(c.type, c.version, from_hex(c.hex), memos), c.expected)
            << c.type << " " << int{c.version} << " " << c.hex;
        EXPECT_EQ(memos.summary.failures, 0);
    }
}

struct MemoCase {
    const char* what;
    MemoFileBuilder builder;
    std::string extension;
    std::uint8_t version;
    char type;
    std::string stored;
    std::uint32_t foxpro_type;
    std::string expected;
};

TEST(WriteTypedValue, MemosOfEachLayoutAsTextOrBase64)
{
    // Escaped like values: & < > as references, CR as &#13;, LF as CR LF,
    // forbidden characters as U+FFFD, the code page's characters in UTF-8;
    // trailing CR, LF and spaces trimmed, leading ones and tabs kept.
    const std::string text = "  Line & <1>\r\nLine\t\x80\x01\0 2\t\r\n \r\n  "s;
    const std::string text_written = "  Line &amp; &lt;1&gt;&#13;\r\nLine\t\xE2\x82\xAC"
                                     "\xEF\xBF\xBD\xEF\xBF\xBD 2\t";
    const std::string bytes = "\x00\x01\xFF\x1A\x1F\r\nxyz"s;
    const std::string bytes_base64 = "AAH/Gh8NCnh5eg==";
    const std::vector<MemoCase> cases = {
        {"dBASE III text", dbase3_memo_builder(), ".dbt", 0x83, 'M', text, 0, text_written},
        {"dBASE III general", dbase3_memo_builder(), ".dbt", 0x83, 'G', "\x00\x01\xFF"s, 0, "AAH/"},
        {"dBASE IV text", dbase4_memo_builder(512), ".dbt", 0x8B, 'M', text, 0, text_written},
        {"dBASE IV text in blocks of 64", dbase4_memo_builder(64), ".DBT", 0x8B, 'M', text, 0,
         text_written},
        {"dBASE IV binary", dbase4_memo_builder(512), ".dbt", 0x8B, 'B', bytes, 0, bytes_base64},
        {"dBASE IV blob", dbase4_memo_builder(1024), ".dbt", 0x8C, 'W', bytes, 0, bytes_base64},
        {"dBASE IV picture", dbase4_memo_builder(512), ".dbt", 0x8B, 'P', "abc", 0, "YWJj"},
        {"FoxPro text", foxpro_memo_builder(64), ".fpt", 0xF5, 'M', text, foxpro_text,
         text_written},
        {"FoxPro text, upper-case extension", foxpro_memo_builder(512), ".FPT", 0x30, 'M', text,
         foxpro_text, text_written},
        {"FoxPro picture", foxpro_memo_builder(64), ".fpt", 0x30, 'P', bytes, foxpro_picture,
         bytes_base64},
        // By the field's type, whatever the block's type word says.
        {"FoxPro picture block in a memo field", foxpro_memo_builder(64), ".fpt", 0x30, 'M', "a&b",
         foxpro_picture, "a&amp;b"},
        {"FoxPro text in a blob field", foxpro_memo_builder(64), ".fpt", 0x32, 'W',
         "\x89PNG\r\n\x1A\n"s, foxpro_text, "iVBORw0KGgo="},
        {"FoxPro object in a general field", foxpro_memo_builder(32), ".fpt", 0x30, 'G', bytes,
         foxpro_object, bytes_base64},
        {"FoxPro text in a general field", foxpro_memo_builder(32), ".fpt", 0x30, 'G', "a&b",
         foxpro_text, "YSZi"},
        {"FoxPro empty text", foxpro_memo_builder(64), ".fpt", 0x30, 'M', "", foxpro_text, ""},
        {"FoxPro text of blanks only", foxpro_memo_builder(64), ".fpt", 0x30, 'M', " \r\n \n",
         foxpro_text, ""},
        {"FoxPro empty binary", foxpro_memo_builder(64), ".fpt", 0x30, 'M', "", foxpro_picture, ""},
    };
    for (const MemoCase& c : cases) {
        MemoFileBuilder builder = c.builder;
        add_memo(builder, "before", foxpro_text);
        const std::uint32_t block = add_memo(builder, c.stored, c.foxpro_type);
        add_memo(builder, "after", foxpro_text);
        ScratchDirectory dir;
        dir.write(memo_name(c.extension), memo_file_bytes(builder));
        MemoSource memos = source_in(dir, c.version);
        ASSERT_TRUE(memos.summary.found) << c.what;
        EXPECT_EQ(typed_value(c.type, c.version, memo_field(block), memos), c.expected) << c.what;
        // Block numbers of 4 bytes, of zero-padded digits, and none.
        EXPECT_EQ(typed_value(c.type, c.version, binary_memo_field(block), memos), c.expected)
            << c.what;
        std::string zero_padded = memo_field(block);
        std::replace(zero_padded.begin(), zero_padded.end(), ' ', '0');
        EXPECT_EQ(typed_value(c.type, c.version, zero_padded, memos), c.expected) << c.what;
        EXPECT_EQ(typed_value(c.type, c.version, memo_field(0), memos), "") << c.what;
        EXPECT_EQ(typed_value(c.type, c.version, binary_memo_field(0), memos), "") << c.what;
        EXPECT_EQ(memos.summary.failures, 0) << c.what;
    }
}

TEST(WriteTypedValue, TextMemosAreWrittenInTheLabelsEncoding)
{
    MemoFileBuilder builder = foxpro_memo_builder(64);
    const std::uint32_t block = add_memo(builder, "Gr\xFC\xDF \x80 \xC6", foxpro_text);
    ScratchDirectory dir;
    dir.write(memo_name(".fpt"), memo_file_bytes(builder));
    MemoSource memos = source_in(dir, 0x30);

    WellFormedText latin2 = windows_1252_text();
    latin2.encoding = DocumentEncoding::windows_1250;
    // The euro sign is 0x80 in both; the AE is no character of windows-1250.
    EXPECT_EQ(typed_value('M', 0x30, memo_field(block), memos, latin2), "Gr\xFC\xDF \x80 &#xC6;");
    WellFormedText utf8_when_valid;
    utf8_when_valid.decoding = automatic_decoding(DocumentEncoding::utf8);
    EXPECT_EQ(typed_value('M', 0x30, memo_field(block), memos, utf8_when_valid),
              "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xC3\x86");
    EXPECT_EQ(memos.summary.failures, 0);
}

namespace {

// A memo of `size` bytes built from `units` taken in a varying order, whose
// lengths differ so that the memo file's windows end inside each of them
// somewhere; a run of blanks longer than a window in its middle and blanks
// at its end.
std::string long_text_memo(std::size_t size, const std::vector<std::string_view>& units)
{
    std::string memo;
    memo.reserve(size);
    std::uint32_t state = 7;
    while (memo.size() < size / 2) {
        state = state * 1664525U + 1013904223U;
        memo += units[(state >> 24U) % units.size()];
    }
    for (std::size_t i = 0; i < memo_window_size; ++i) {
        memo += i % 5 == 0 ? "\r\n" : " ";
    }
    while (memo.size() < size) {
        state = state * 1664525U + 1013904223U;
        memo += units[(state >> 24U) % units.size()];
    }
    return memo + "  \r\n \r\n   ";
}

// The memo text rule for the whole memo at once.
std::string whole_memo_text(std::string_view memo, const WellFormedText& text)
{
    const std::string_view trimmed = trim_right(memo);
    std::string out(well_formed_value_bound(trimmed.size(), text.encoding), '\0');
    const char* end = write_well_formed_text(out.data(), trimmed, text.decoding, text.encoding);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

// The base64 of the whole memo at once.
std::string whole_memo_base64(std::string_view memo)
{
    std::string out;
    Base64State state;
    append_base64(state, memo, out);
    finish_base64(state, out);
    return out;
}

// Texts read in `page` or, with `utf8_when_valid`, as UTF-8 when valid,
// written under `encoding`.
WellFormedText text_in(CodePage page, bool utf8_when_valid, DocumentEncoding encoding)
{
    WellFormedText text;
    text.decoding = Decoding{page, utf8_when_valid};
    text.encoding = encoding;
    return text;
}

// A memo far longer than the memo file's window, with how it is read.
struct LongMemoCase {
    const char* what;
    std::string memo;
    std::uint32_t foxpro_type;
    WellFormedText text;
};

std::vector<LongMemoCase> long_memo_cases()
{
    constexpr std::size_t size = std::size_t{3} << 20U;
    const std::string cp932 =
        long_text_memo(size, {"\x82\xA0", "\x88\x9F\x82\xA2", "a&b", "  \r\n", "\r\n\r\n", "\xA6",
                              "x   ", "\x82\x20", "<\x81\x40>"});
    const std::string utf8 =
        long_text_memo(size, {"\xC3\xA9", "\xE2\x82\xAC ", "\xF0\x9F\x98\x80", "a&b", "  \r\n",
                              "\r\n\r\n", "x   ", "<\xE4\xB8\xAD>"});
    // Blanks that change at every byte, too many runs to hold back, at the
    // end.
    std::string trailing_blanks = cp932;
    for (std::size_t i = 0; i < 2 * memo_window_size; ++i) {
        trailing_blanks += i % 3 == 0 ? '\n' : ' ';
    }
    std::string not_utf8 = utf8;
    not_utf8.insert(not_utf8.size() - 20, "\xE9");
    std::string bytes(size + 1, '\0');
    std::uint32_t state = 3;
    for (char& byte : bytes) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<char>(state >> 24U);
    }
    return {
        {"cp932 text under a UTF-8 label", cp932, foxpro_text,
         text_in(CodePage::cp932, false, DocumentEncoding::utf8)},
        {"cp932 text under a windows-1252 label", cp932, foxpro_text,
         text_in(CodePage::cp932, false, DocumentEncoding::windows_1252)},
        {"cp932 text ending in many runs of blanks", trailing_blanks, foxpro_text,
         text_in(CodePage::cp932, false, DocumentEncoding::utf8)},
        {"UTF-8 text read as UTF-8 when valid", utf8, foxpro_text,
         text_in(CodePage::windows_1252, true, DocumentEncoding::utf8)},
        {"UTF-8 text under a windows-1250 label", utf8, foxpro_text,
         text_in(CodePage::utf8, false, DocumentEncoding::windows_1250)},
        {"a byte that is no UTF-8 near the end", not_utf8, foxpro_text,
         text_in(CodePage::windows_1252, true, DocumentEncoding::utf8)},
        {"bytes", bytes, foxpro_picture, windows_1252_text()},
    };
}

} // namespace

TEST(WriteTypedValue, AMemoFarLongerThanTheWindowComesOutAsTheWholeMemo)
{
    for (const LongMemoCase& c : long_memo_cases()) {
        MemoFileBuilder builder = foxpro_memo_builder(64);
        add_memo(builder, "before", foxpro_text);
        const std::uint32_t block = add_memo(builder, c.memo, c.foxpro_type);
        const std::uint32_t after = add_memo(builder, "after", foxpro_text);
        ScratchDirectory dir;
        dir.write(memo_name(".fpt"), memo_file_bytes(builder));
        MemoSource memos = source_in(dir, 0x30);
        const std::string expected = c.foxpro_type == foxpro_text ? whole_memo_text(c.memo, c.text)
                                                                  : whole_memo_base64(c.memo);
        const char type = c.foxpro_type == foxpro_text ? 'M' : 'G';
        EXPECT_TRUE(typed_value(type, 0x30, memo_field(block), memos, c.text) == expected)
            << c.what;
        // The memo after it is read whole too, with nothing carried over.
        EXPECT_EQ(typed_value('M', 0x30, memo_field(after), memos, c.text), "after") << c.what;
        EXPECT_EQ(memos.summary.failures, 0) << c.what;
    }
}

TEST(WriteTypedValue, AMemoThatFailsHalfwayKeepsWhatWasWritten)
{
#ifndef _WIN32
    // The memo file loses its end after it was opened: the pieces read
    // before stay written, as the rule writes a memo of those bytes, and
    // the failure is counted. A memo read as UTF-8 when valid is read
    // whole once before any of it is written, so nothing of it is.
    struct Case {
        const char* what;
        std::uint32_t foxpro_type;
        WellFormedText text;
        bool written;
    };
    const Case cases[] = {
        {"text", foxpro_text, text_in(CodePage::cp932, false, DocumentEncoding::utf8), true},
        {"bytes", foxpro_picture, windows_1252_text(), true},
        {"text read as UTF-8 when valid", foxpro_text,
         text_in(CodePage::windows_1252, true, DocumentEncoding::utf8), false},
    };
    constexpr std::size_t kept = 100000;
    const std::string memo =
        long_text_memo(3 * memo_window_size, {"\x82\xA0", "ab ", "\r\n", "\x82\xA0 "});
    for (const Case& c : cases) {
        MemoFileBuilder builder = foxpro_memo_builder(512);
        const std::uint32_t block = add_memo(builder, memo, c.foxpro_type);
        ScratchDirectory dir;
        const std::string path = memo_path(dir, ".fpt");
        dir.write(memo_name(".fpt"), memo_file_bytes(builder));
        MemoSource memos = source_in(dir, 0x30);
        std::filesystem::resize_file(path, std::uint64_t{block} * 512 + 8 + kept);
        const std::string part = memo.substr(0, kept);
        const std::string expected = !c.written                     ? ""
                                     : c.foxpro_type == foxpro_text ? whole_memo_text(part, c.text)
                                                                    : whole_memo_base64(part);
        const char type = c.foxpro_type == foxpro_text ? 'M' : 'G';
        EXPECT_TRUE(typed_value(type, 0x30, memo_field(block), memos, c.text, 4, 2) == expected)
            << c.what;
        EXPECT_EQ(memos.summary.failures, 1) << c.what;
        EXPECT_EQ(memos.summary.first_record, 4) << c.what;
        EXPECT_EQ(memos.summary.first_field, 2U) << c.what;
        EXPECT_STREQ(memo_status_name(memos.summary.first_status), "cut_short") << c.what;
        // Counted as a field that holds part of its memo only when it does.
        EXPECT_EQ(memos.summary.incomplete, c.written ? 1 : 0) << c.what;
    }
#else
    GTEST_SKIP() << "an open file cannot be cut short on Windows";
#endif
}

TEST(WriteTypedValue, ADbase3MemoWithoutItsEndMarkIsWrittenToTheFilesEndAndCounted)
{
    // The memo file ends without a 0x1A after the second memo: that memo
    // is written up to the file's end, however its text is decoded, the
    // first pass that tells UTF-8 apart included, and counted as holding
    // part of what it may be; a memo of blanks leaves nothing written.
    struct Case {
        const char* what;
        char type;
        std::string unended;
        WellFormedText text;
        std::string expected;
        std::int64_t incomplete;
    };
    const std::string text = "caf\xC3\xA9 & more\r\n";
    const Case cases[] = {
        {"text in a named code page", 'M', text,
         text_in(CodePage::windows_1252, false, DocumentEncoding::utf8),
         "caf\xC3\x83\xC2\xA9 &amp; more", 1},
        {"text read as UTF-8 when valid", 'M', text,
         text_in(CodePage::windows_1252, true, DocumentEncoding::utf8), "caf\xC3\xA9 &amp; more",
         1},
        {"bytes", 'G', "\x00\x01\xFF"s, windows_1252_text(), "AAH/", 1},
        {"blanks only", 'M', " \r\n ", windows_1252_text(), "", 0},
    };
    for (const Case& c : cases) {
        MemoFileBuilder builder = dbase3_memo_builder();
        const std::uint32_t marked = add_memo(builder, "marked");
        const std::uint32_t unended = static_cast<std::uint32_t>(builder.bytes.size() / 512);
        add_raw(builder, c.unended);
        ScratchDirectory dir;
        dir.write(memo_name(".dbt"), memo_file_bytes(builder));
        MemoSource memos = source_in(dir, 0x83);
        EXPECT_EQ(typed_value(c.type, 0x83, memo_field(marked), memos, c.text, 1, 2),
                  c.type == 'M' ? "marked" : "bWFya2Vk")
            << c.what;
        EXPECT_EQ(memos.summary.failures, 0) << c.what;
        EXPECT_EQ(typed_value(c.type, 0x83, memo_field(unended), memos, c.text, 2, 2), c.expected)
            << c.what;
        EXPECT_EQ(memos.summary.failures, 1) << c.what;
        EXPECT_EQ(memos.summary.incomplete, c.incomplete) << c.what;
        EXPECT_EQ(memos.summary.first_record, 2) << c.what;
        EXPECT_STREQ(memo_status_name(memos.summary.first_status), "no_end_mark") << c.what;
    }
}

TEST(WriteTypedValue, AMemoFileNameThatIsNoFileIsNotOpenedAndEveryMemoFails)
{
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
    };
    std::vector<Case> cases = {
        {"a directory", "t.dbt",
         [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
    };
#ifndef _WIN32
    // Opening the FIFO would wait for a writer that never comes.
    cases.push_back({"a FIFO", "t.fpt", [](const std::filesystem::path& path) {
                         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                     }});
    cases.push_back({"a link to a device", "t.DBT", [](const std::filesystem::path& path) {
                         std::filesystem::create_symlink("/dev/zero", path);
                     }});
#endif
    for (const Case& c : cases) {
        ScratchDirectory dir;
        c.make(dir.path() / c.name);
        MemoSource memos = source_in(dir, 0x83);
        EXPECT_FALSE(memos.summary.found) << c.what;
        EXPECT_TRUE(memos.summary.not_regular) << c.what;
        EXPECT_EQ(memos.summary.name, (dir.path() / c.name).string()) << c.what;
        EXPECT_EQ(typed_value('M', 0x83, memo_field(1), memos), "") << c.what;
        EXPECT_EQ(typed_value('M', 0x83, memo_field(0), memos), "") << c.what;
        EXPECT_EQ(memos.summary.failures, 1) << c.what;
        EXPECT_EQ(memos.summary.first_errno, 0) << c.what;
    }
    // A regular file of a later name is read before any of them.
    ScratchDirectory dir;
    std::filesystem::create_directory(dir.path() / "t.fpt");
    MemoFileBuilder builder = dbase3_memo_builder();
    const std::uint32_t block = add_memo(builder, "read");
    dir.write(memo_name(".dbt"), memo_file_bytes(builder));
    MemoSource memos = source_in(dir, 0x83);
    EXPECT_TRUE(memos.summary.found);
    EXPECT_FALSE(memos.summary.not_regular);
    EXPECT_EQ(typed_value('M', 0x83, memo_field(block), memos), "read");
}

// A memo file for the bad cases: the bytes and the name it has, none when
// `extension` is empty.
struct BadMemoCase {
    const char* what;
    std::uint8_t version;
    std::string extension;
    std::string file;
    // The block number fields of one field in consecutive records, and
    // what each is written as.
    std::vector<std::string> fields;
    std::vector<std::string> expected;
    std::int64_t failures;
    std::int64_t first_record;
    MemoStatus first_status;
    bool found;
};

TEST(WriteTypedValue, BadMemosAreEmptyCountedAndTheFirstKept)
{
    MemoFileBuilder foxpro = foxpro_memo_builder(64);
    const std::uint32_t fox_good = add_memo(foxpro, "good", foxpro_text);
    const std::uint32_t fox_long = static_cast<std::uint32_t>(foxpro.bytes.size() / 64);
    // Type text, a length of 64 KiB in a file far shorter.
    add_raw(foxpro, "\x00\x00\x00\x01\x00\x01\x00\x00"s + std::string(56, 'x'));
    const std::string fox_file = memo_file_bytes(foxpro);
    const std::uint32_t fox_past = static_cast<std::uint32_t>(fox_file.size() / 64 + 1);

    MemoFileBuilder dbase4 = dbase4_memo_builder(512);
    const std::uint32_t db4_good = add_memo(dbase4, "good");
    const std::uint32_t db4_long = static_cast<std::uint32_t>(dbase4.bytes.size() / 512);
    add_raw(dbase4, "\xFF\xFF\x08\x00\xA0\x86\x01\x00"s + std::string(504, 'x'));
    const std::uint32_t db4_unmarked = static_cast<std::uint32_t>(dbase4.bytes.size() / 512);
    add_raw(dbase4, "\x01\x02\x03\x04\x10\x00\x00\x00"s + std::string(504, 'x'));
    const std::string db4_file = memo_file_bytes(dbase4);

    MemoFileBuilder dbase3 = dbase3_memo_builder();
    const std::uint32_t db3_good = add_memo(dbase3, "good");
    const std::string db3_file = memo_file_bytes(dbase3);

    const std::string good = "good";
    const std::vector<BadMemoCase> cases = {
        {"FoxPro block past the end",
         0x30,
         ".fpt",
         fox_file,
         {memo_field(fox_good), memo_field(fox_past), memo_field(fox_good), memo_field(99999)},
         {good, "", good, ""},
         2,
         2,
         MemoStatus::block_past_end,
         true},
        {"FoxPro length past the end",
         0xF5,
         ".fpt",
         fox_file,
         {memo_field(0), memo_field(fox_long), memo_field(fox_good)},
         {"", "", good},
         1,
         2,
         MemoStatus::length_past_end,
         true},
        {"FoxPro file shorter than its header",
         0x30,
         ".fpt",
         fox_file.substr(0, 100),
         {memo_field(0), memo_field(fox_good), binary_memo_field(0), memo_field(fox_good)},
         {"", "", "", ""},
         2,
         2,
         MemoStatus::header_too_short,
         true},
        {"dBASE IV length past the end",
         0x8B,
         ".dbt",
         db4_file,
         {memo_field(db4_long), memo_field(db4_good)},
         {"", good},
         1,
         1,
         MemoStatus::length_past_end,
         true},
        {"dBASE IV block past the end",
         0x8B,
         ".dbt",
         db4_file,
         {memo_field(db4_good), memo_field(4000000000U), memo_field(db4_good)},
         {good, "", good},
         1,
         2,
         MemoStatus::block_past_end,
         true},
        {"dBASE IV block without the memo mark",
         0x8B,
         ".dbt",
         db4_file,
         {memo_field(db4_unmarked), memo_field(db4_good)},
         {"", good},
         1,
         1,
         MemoStatus::bad_block_mark,
         true},
        {"dBASE IV file shorter than its header fields",
         0x8B,
         ".dbt",
         db4_file.substr(0, 21),
         {memo_field(db4_good)},
         {""},
         1,
         1,
         MemoStatus::header_too_short,
         true},
        {"dBASE III block past the end",
         0x83,
         ".dbt",
         db3_file,
         {memo_field(db3_good), memo_field(db3_good + 1), memo_field(db3_good)},
         {good, "", good},
         1,
         2,
         MemoStatus::block_past_end,
         true},
        {"dBASE III file shorter than its header",
         0x83,
         ".dbt",
         db3_file.substr(0, 511),
         {memo_field(db3_good), memo_field(db3_good)},
         {"", ""},
         2,
         1,
         MemoStatus::header_too_short,
         true},
        {"no block number",
         0x30,
         ".fpt",
         fox_file,
         {memo_field(fox_good), "      12a ", "        -1", memo_field(fox_good)},
         {good, "", "", good},
         2,
         2,
         MemoStatus::bad_block_number,
         true},
        {"missing FoxPro memo file",
         0x30,
         "",
         "",
         {memo_field(0), memo_field(1), binary_memo_field(7), memo_field(0)},
         {"", "", "", ""},
         2,
         2,
         MemoStatus::ok,
         false},
        {"missing dBASE memo file, a bad block number first",
         0x83,
         "",
         "",
         {"  x       ", memo_field(3)},
         {"", ""},
         2,
         1,
         MemoStatus::bad_block_number,
         false},
    };
    for (const BadMemoCase& c : cases) {
        ScratchDirectory dir;
        if (!c.extension.empty()) {
            dir.write(memo_name(c.extension), c.file);
        }
        MemoSource memos = source_in(dir, c.version);
        EXPECT_EQ(memos.summary.found, c.found) << c.what;
        for (std::size_t at = 0; at < c.fields.size(); ++at) {
            EXPECT_EQ(typed_value('M', c.version, c.fields[at], memos, windows_1252_text(),
                                  static_cast<std::int64_t>(at + 1), 3),
                      c.expected[at])
                << c.what << ", record " << at + 1;
        }
        EXPECT_EQ(memos.summary.failures, c.failures) << c.what;
        EXPECT_EQ(memos.summary.first_record, c.first_record) << c.what;
        EXPECT_EQ(memos.summary.first_field, 3U) << c.what;
        EXPECT_STREQ(memo_status_name(memos.summary.first_status), memo_status_name(c.first_status))
            << c.what;
        EXPECT_EQ(memos.summary.first_errno, 0) << c.what;
    }
}

TEST(WriteTypedValue, AMissingMemoFileIsNamedByTheTablesVersion)
{
    const std::pair<std::uint8_t, std::string> cases[] = {
        {0x30, ".fpt"}, {0x31, ".fpt"}, {0x32, ".fpt"}, {0xF5, ".fpt"}, {0xFB, ".fpt"},
        {0x83, ".dbt"}, {0x8B, ".dbt"}, {0x8C, ".dbt"}, {0x03, ".dbt"},
    };
    for (const auto& [version, extension] : cases) {
        ScratchDirectory dir;
        const MemoSource memos = source_in(dir, version);
        EXPECT_FALSE(memos.summary.found);
        EXPECT_EQ(memos.summary.name, memo_path(dir, extension)) << int{version};
    }
}

TEST(WriteTypedValue, AMemoFileThatCannotBeReadFailsEveryMemoWithTheCause)
{
#ifdef _WIN32
    GTEST_SKIP() << "msvcrt reads nothing from a stream open for appending, but reports no error";
#endif
    MemoFileBuilder builder = foxpro_memo_builder(64);
    const std::uint32_t block = add_memo(builder, "never read", foxpro_text);
    ScratchDirectory dir;
    const std::string name = memo_path(dir, ".fpt");
    dir.write(memo_name(".fpt"), memo_file_bytes(builder));
    // Open for appending only, so that every read of it fails.
    std::FILE* write_only = std::fopen(name.c_str(), "ab");
    ASSERT_NE(write_only, nullptr);
    MemoSource memos;
    memos.summary.name = name;
    memos.summary.found = true;
    memos.file = make_memo_file(BinaryFile(write_only), MemoFormat::foxpro);

    EXPECT_EQ(typed_value('M', 0x30, memo_field(0), memos), "");
    EXPECT_EQ(typed_value('M', 0x30, memo_field(block), memos, windows_1252_text(), 4, 2), "");
    EXPECT_EQ(typed_value('M', 0x30, memo_field(block), memos, windows_1252_text(), 5, 2), "");
    EXPECT_EQ(memos.summary.failures, 2);
    EXPECT_EQ(memos.summary.first_record, 4);
    EXPECT_EQ(memos.summary.first_field, 2U);
    EXPECT_STREQ(memo_status_name(memos.summary.first_status), "read_failed");
    EXPECT_NE(memos.summary.first_errno, 0);
}

namespace {

// What write_typed_column writes for field 2, named F, of `type` (with
// `decimals`) holding `bytes` in a table of `version`, its start tag `<F`
// before it, followed by the rest of a record; `bits` are its bits in the
// record's _NullFlags bytes `flags`.
std::string typed_column(char type, std::uint8_t version, const std::string& bytes,
                         StoredValues& stored, std::uint8_t decimals = 0, FlagBits bits = {},
                         const std::string& flags = "", ChunkPath path = fastest_chunk_path())
{
    TypedField field;
    field.field = 2;
    field.type = type;
    field.kind = classify_field(type, version, bytes.size());
    field.decimals = decimals;
    field.bits = bits;
    // The field and the piece of tags with the padding that a record and
    // the tags have after them, for the chunks read past them.
    const std::string glue = "</F>\r\n</R>\r\n";
    const std::string padded_glue = glue + std::string(chunk_overrun, '\0');
    const std::string padded_bytes = bytes + std::string(record_padding, '\0');
    field.end_tag_size = 4;
    std::string out(typed_column_bound(field, bytes.size(), DocumentEncoding::utf8) + glue.size() +
                        chunk_overrun,
                    '\0');
    char* const end =
        write_typed_column(path, out.data(), field, 7, {padded_bytes.data(), bytes.size()}, flags,
                           {padded_glue.data(), glue.size()}, windows_1252_text(), stored);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return "<F" + out;
}

// The element of a value, and of a stored text that is not valid.
std::string element(const std::string& value)
{
    return "<F>" + value + "</F>\r\n</R>\r\n";
}
std::string stored_element(const std::string& attribute)
{
    return "<F stored=\"" + attribute + "\"/>\r\n</R>\r\n";
}

struct ColumnCase {
    char type;
    std::uint8_t version;
    std::string bytes;
    std::uint8_t decimals;
    std::string expected;
};

} // namespace

TEST(WriteTypedColumn, EachStoredTypeInItsSchemaFormOrItsStoredText)
{
    const std::vector<ColumnCase> cases = {
        // N: xs:decimal between blanks, as stored; blank is empty.
        {'N', 0x03, "   -0.50", 2, element("-0.50")},
        {'N', 0x03, "      5.", 0, element("5.")},
        {'N', 0x03, "     .5 ", 1, element(".5")},
        {'N', 0x03, "      +5", 0, element("+5")},
        {'N', 0x03, "00000012", 0, element("00000012")},
        {'N', 0x03, "        ", 2, element("")},
        {'N', 0x03, "\0\0\0\0"s, 2, element("")},
        {'N', 0x03, "  1.2500", 2, element("1.2500")},
        // Past one chunk, and the widest that the masks read.
        {'N', 0x03, "          -12345.6789", 4, element("-12345.6789")},
        {'N', 0x03, "      1234567890123456789012.5000", 4, element("1234567890123456789012.5000")},
        {'N', 0x03, "      1234567890123456789012.5 0 ", 4,
         stored_element("      1234567890123456789012.5 0")},
        {'N', 0x03, std::string(40, ' ') + "-7.25", 2, element("-7.25")},
        {'N', 0x03, std::string(40, ' ') + "-7.255", 2,
         stored_element(std::string(40, ' ') + "-7.255")},
        // Not xs:decimal, or more decimals than the descriptor's.
        {'N', 0x03, "    12-3", 0, stored_element("    12-3")},
        {'N', 0x03, "********", 2, stored_element("********")},
        {'N', 0x03, "   1.5E3", 1, stored_element("   1.5E3")},
        {'N', 0x03, "     1,5", 1, stored_element("     1,5")},
        {'N', 0x03, "   1.234", 2, stored_element("   1.234")},
        {'N', 0x03, "     1 2", 0, stored_element("     1 2")},
        {'N', 0x03, "       .", 0, stored_element("       .")},
        {'N', 0x03, "       -", 0, stored_element("       -")},
        // F: xs:double, exponents and INF, -INF, NaN included.
        {'F', 0x03, "  1.5E+3", 1, element("1.5E+3")},
        {'F', 0x03, "   -1e-5", 0, element("-1e-5")},
        {'F', 0x03, "     INF", 0, element("INF")},
        {'F', 0x03, "    -INF", 0, element("-INF")},
        {'F', 0x03, "     NaN", 0, element("NaN")},
        {'F', 0x03, "   1.234", 1, element("1.234")},
        {'F', 0x03, "    1.E5", 0, element("1.E5")},
        {'F', 0x03, "    1e5e", 0, stored_element("    1e5e")},
        {'F', 0x03, "      1e", 0, stored_element("      1e")},
        {'F', 0x03, "    +INF", 0, stored_element("    +INF")},
        {'F', 0x03, "*********", 0, stored_element("*********")},
        // D: a real date of the years 1 to 9999; blank and zeros are empty.
        {'D', 0x03, "20240229", 0, element("2024-02-29")},
        {'D', 0x03, "00010101", 0, element("0001-01-01")},
        {'D', 0x03, "99991231", 0, element("9999-12-31")},
        {'D', 0x03, "        ", 0, element("")},
        {'D', 0x03, "00000000", 0, element("")},
        {'D', 0x03, "\0\0\0\0\0\0\0\0"s, 0, element("")},
        {'D', 0x03, "20051340", 0, stored_element("20051340")},
        {'D', 0x03, "20230229", 0, stored_element("20230229")},
        {'D', 0x03, "19000229", 0, stored_element("19000229")},
        {'D', 0x03, "00001231", 0, stored_element("00001231")},
        {'D', 0x03, "2005 1 3", 0, stored_element("2005 1 3")},
        {'D', 0x03, "1.1.2005", 0, stored_element("1.1.2005")},
        {'D', 0x03, "2005010", 0, stored_element("2005010")},
        // L: T t Y y true, F f N n false, ? and blank empty.
        {'L', 0x03, "T", 0, element("true")},
        {'L', 0x03, "y", 0, element("true")},
        {'L', 0x03, "f", 0, element("false")},
        {'L', 0x03, "N", 0, element("false")},
        {'L', 0x03, "?", 0, element("")},
        {'L', 0x03, " ", 0, element("")},
        {'L', 0x03, "\0"s, 0, element("")},
        {'L', 0x03, "X", 0, stored_element("X")},
        {'L', 0x03, "1", 0, stored_element("1")},
        // The stored text escaped as any value, with what an attribute
        // would lose as references.
        {'D', 0x03, "<\"&\t>\xE9\n\x01", 0,
         stored_element("&lt;&quot;&amp;&#9;&gt;\xC3\xA9&#10;\xEF\xBF\xBD")},
        // V and Q outside Visual FoxPro: stored text.
        {'V', 0x03, "ab  ", 0, element("ab")},
        // Visual FoxPro V and Q without a length bit: the whole field.
        {'V', 0x30, "ab  ", 0, element("ab  ")},
        {'Q', 0x30, "\x89PNG\r\n\x1A\n"s, 0, element("iVBORw0KGgo=")},
    };
    // Every path that reads numbers, held to the same cases.
    for (const ChunkPath path : all_chunk_paths()) {
        if (!chunk_path_runs(path)) {
            continue;
        }
        for (const ColumnCase& c : cases) {
            StoredValues stored;
            EXPECT_EQ(typed_column(c.type, c.version, c.bytes, stored, c.decimals, {}, "", path),
                      c.expected)
                << c.type << " " << c.bytes;
            const bool invalid = c.expected.find(" stored=") != std::string::npos;
            EXPECT_EQ(stored.count, invalid ? 1 : 0) << c.type << " " << c.bytes;
            if (invalid) {
                EXPECT_EQ(stored.first_record, 7);
                EXPECT_EQ(stored.first_field, 2U);
            }
        }
    }
}

TEST(WriteTypedColumn, NullsAndVariableLengthsByTheirBitsInNullFlags)
{
    struct Case {
        const char* what;
        char type;
        std::string bytes;
        FlagBits bits;
        std::string flags;
        std::string expected;
    };
    const std::string nil = "<F xsi:nil=\"true\"/>\r\n</R>\r\n";
    const std::vector<Case> cases = {
        {"a null number", 'N', "   12", {3, no_flag_bit}, "\x08", nil},
        {"a number whose null bit is clear", 'N', "   12", {3, no_flag_bit}, "\xF7", element("12")},
        {"a null text", 'C', "abc", {9, no_flag_bit}, "\x00\x02"s, nil},
        {"a text whose null bit is clear",
         'C',
         "a&c ",
         {9, no_flag_bit},
         "\xFF\xFD",
         element("a&amp;c")},
        {"a null bit past the flags", 'C', "abc", {9, no_flag_bit}, "\xFF", element("abc")},
        {"an invalid date that is null", 'D', "20051340", {0, no_flag_bit}, "\x01", nil},
        {"a varchar cut by its last byte", 'V', "ab  \0\x02"s, {1, 0}, "\x01", element("ab")},
        {"a varchar of blanks cut by its last byte",
         'V',
         "  x \0\x03"s,
         {1, 0},
         "\x01",
         element("  x")},
        {"a varchar whose length bit is clear is full",
         'V',
         "abcd\x02"s,
         {1, 0},
         "\x00"s,
         element("abcd\xEF\xBF\xBD")},
        {"a varchar whose last byte counts too many",
         'V',
         "abc\x09"s,
         {1, 0},
         "\x01",
         element("abc")},
        {"a null varchar", 'V', "abc\x03"s, {1, 0}, "\x03", nil},
        {"a varbinary cut by its last byte",
         'Q',
         "\x12\x34\0\0\x02"s,
         {no_flag_bit, 4},
         "\x10",
         element("EjQ=")},
        {"an empty varbinary", 'Q', "\0\0\0"s, {no_flag_bit, 0}, "\x01", element("")},
    };
    for (const Case& c : cases) {
        StoredValues stored;
        EXPECT_EQ(typed_column(c.type, 0x30, c.bytes, stored, 0, c.bits, c.flags), c.expected)
            << c.what;
        EXPECT_EQ(stored.count, 0) << c.what;
    }
}

TEST(WriteTypedColumn, TheFirstInvalidValueIsKeptAndAllAreCounted)
{
    StoredValues stored;
    typed_column('D', 0x03, "20051340", stored);
    typed_column('N', 0x03, "   **  ", stored);
    EXPECT_EQ(stored.count, 2);
    EXPECT_EQ(stored.first_text, "20051340");
}
