#include "table/field_decoding.h"
#include "table/memo_file.h"

#include "corpus_tables.h"
#include "memo_builder.h"
#include "memo_status_name.h"
#include "scratch_directory.h"
#include "temporary_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace std::string_literals;

namespace {

// Replaces `out` with the whole memo at `block`, as start_memo and
// next_memo_piece hand it out (empty for block 0); on a status other than
// ok, `out` is empty.
MemoStart read_memo(MemoFile& memo, std::uint64_t block, char field_type, std::string& out)
{
    out.clear();
    MemoStart start = start_memo(memo, block, field_type);
    if (start.status != MemoStatus::ok) {
        return start;
    }
    for (;;) {
        const MemoPiece piece = next_memo_piece(memo);
        if (piece.status != MemoStatus::ok) {
            out.clear();
            start.status = piece.status;
            return start;
        }
        if (piece.bytes.empty()) {
            return start;
        }
        out.append(piece.bytes);
    }
}

// A memo file of layout `format` over an anonymous temporary file holding
// `bytes`.
MemoFile memo_of(const std::string& bytes, MemoFormat format)
{
    std::FILE* file = open_temporary_file();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return make_memo_file(BinaryFile(file), format);
}

MemoFormat format_of(MemoFlavour flavour)
{
    switch (flavour) {
    case MemoFlavour::dbase3:
        return MemoFormat::dbase3;
    case MemoFlavour::dbase4:
        return MemoFormat::dbase4;
    case MemoFlavour::foxpro:
        return MemoFormat::foxpro;
    }
    return MemoFormat::dbase3;
}

// A memo of `size` bytes that no marker ends early and no two windows share.
std::string long_memo(std::size_t size)
{
    std::string memo;
    for (std::size_t i = 0; memo.size() < size; ++i) {
        memo += "line " + std::to_string(i) + "\r\n";
    }
    memo.resize(size);
    return memo;
}

// The memo at `block` read piece by piece, each piece checked against the
// window's size.
std::string read_in_pieces(MemoFile& memo, std::uint64_t block, char field_type)
{
    const MemoStart start = start_memo(memo, block, field_type);
    EXPECT_EQ(start.status, MemoStatus::ok);
    std::string whole;
    for (;;) {
        const MemoPiece piece = next_memo_piece(memo);
        EXPECT_EQ(piece.status, MemoStatus::ok);
        if (piece.bytes.empty()) {
            return whole;
        }
        EXPECT_LE(piece.bytes.size(), memo_window_size);
        whole += piece.bytes;
    }
}

struct BlockCase {
    std::string field;
    bool valid;
    std::uint64_t block;
};

} // namespace

TEST(ParseMemoBlock, DigitsBlanksAndBinary)
{
    const std::vector<BlockCase> cases = {
        {"         1", true, 1},
        {"      4711", true, 4711},
        {"0000000012", true, 12},
        {"0000000000", true, 0},
        {"          ", true, 0},
        {std::string(10, '\0'), true, 0},
        {"12        ", true, 12},
        {"\0\0\0\0\0\0\0\0\x31\x32"s, true, 12},
        {"  12  ", true, 12},
        {"", true, 0},
        {"9999999999", true, 9'999'999'999},
        {"4294967296", true, 4'294'967'296},
        {"000000000000000000000000000007", true, 7},
        {"1 2       ", false, 0},
        {"       -12", false, 0},
        {"       +12", false, 0},
        {"      12a ", false, 0},
        {"\x01        1", false, 0},
        {"99999999999999999999", false, 0},
        // A field of 4 bytes holds a little-endian number, even of digits.
        {"\x01\x00\x00\x00"s, true, 1},
        {"\x00\x01\x00\x00"s, true, 256},
        {"\xFF\xFF\xFF\xFF"s, true, 4'294'967'295},
        {"\x00\x00\x00\x00"s, true, 0},
        {"   1", true, 0x3120'2020},
    };
    for (const BlockCase& c : cases) {
        const MemoBlockNumber number = parse_memo_block(c.field);
        EXPECT_EQ(number.valid, c.valid) << '"' << c.field << '"';
        EXPECT_EQ(number.block, c.block) << '"' << c.field << '"';
    }
}

TEST(MemoFileCandidates, BaseWithEachExtensionInOrder)
{
    const std::vector<std::string> expected = {"daten/Kunden.fpt", "daten/Kunden.FPT",
                                               "daten/Kunden.dbt", "daten/Kunden.DBT"};
    EXPECT_EQ(memo_file_candidates("daten/Kunden.dbf"), expected);
    EXPECT_EQ(memo_file_candidates("daten/Kunden.DBF"), expected);
    EXPECT_EQ(memo_file_candidates("daten/Kunden"), expected);
    // A dot in a directory's name is no extension.
    EXPECT_EQ(memo_file_candidates("a.b/Kunden")[0], "a.b/Kunden.fpt");
    EXPECT_EQ(memo_file_candidates("a.b\\Kunden")[0], "a.b\\Kunden.fpt");
    EXPECT_EQ(memo_file_candidates("x.y.dbf")[2], "x.y.dbt");
}

TEST(FindMemoFile, FoxProFirstThenDbaseInEitherCase)
{
    struct Case {
        std::vector<std::string> files;
        std::string expected;
        // Where names that differ in case name one file, the case of the
        // table's base does not matter.
        bool case_sensitive_only = false;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"T.dbt"}, "T.dbt"},
        {{"T.DBT"}, "T.DBT"},
        {{"T.FPT"}, "T.FPT"},
        {{"T.dbt", "T.fpt"}, "T.fpt"},
        {{"T.DBT", "T.FPT"}, "T.FPT"},
        {{"T.dbt", "T.FPT"}, "T.FPT"},
        {{"t.fpt", "T.txt"}, "", true},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        if (c.case_sensitive_only) {
            continue;
        }
#endif
        ScratchDirectory dir;
        dir.write("T.dbf", "table");
        for (const std::string& name : c.files) {
            dir.write(name, "memo");
        }
        const std::string found = find_memo_file((dir.path() / "T.dbf").string());
        if (c.expected.empty()) {
            EXPECT_EQ(found, "");
            continue;
        }
        const std::string expected = (dir.path() / c.expected).string();
#ifdef _WIN32
        // The name tried first finds the file whatever the case of its
        // extension.
        EXPECT_TRUE(!found.empty() && std::filesystem::equivalent(found, expected)) << expected;
#else
        EXPECT_EQ(found, expected);
#endif
    }
}

TEST(FindMemoFile, ADirectoryOfThatNameIsNoMemoFile)
{
    ScratchDirectory dir;
    std::filesystem::create_directory(dir.path() / "T.fpt");
    dir.write("T.dbt", "memo");
    EXPECT_EQ(std::filesystem::path(find_memo_file((dir.path() / "T.dbf").string())).extension(),
              ".dbt");
}

TEST(FindIrregularMemoFile, NamesTheFirstMemoFileNameThatIsThereButNoFile)
{
    struct Case {
        const char* what;
        // Made as directories, or on POSIX systems as FIFOs, and as files.
        std::vector<std::string> directories;
        std::vector<std::string> fifos;
        std::vector<std::string> files;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"nothing there", {}, {}, {}, ""},
        {"a file only", {}, {}, {"T.dbt"}, ""},
        {"a directory", {"T.dbt"}, {}, {}, "T.dbt"},
        {"a directory before a file", {"T.fpt"}, {}, {"T.dbt"}, "T.fpt"},
    };
#ifndef _WIN32
    cases.push_back({"a FIFO", {}, {"T.DBT"}, {}, "T.DBT"});
    cases.push_back({"the first in the order of names", {"T.dbt"}, {"T.FPT"}, {}, "T.FPT"});
#endif
    for (const Case& c : cases) {
        ScratchDirectory dir;
        for (const std::string& name : c.directories) {
            std::filesystem::create_directory(dir.path() / name);
        }
#ifndef _WIN32
        for (const std::string& name : c.fifos) {
            ASSERT_EQ(::mkfifo((dir.path() / name).c_str(), 0600), 0);
        }
#endif
        for (const std::string& name : c.files) {
            dir.write(name, "memo");
        }
        const std::string found = find_irregular_memo_file((dir.path() / "T.dbf").string());
        EXPECT_EQ(found, c.expected.empty() ? "" : (dir.path() / c.expected).string()) << c.what;
    }
}

TEST(MemoFormatOf, ByExtensionThenTableVersion)
{
    EXPECT_EQ(memo_format_of("t.fpt", 0x83), MemoFormat::foxpro);
    EXPECT_EQ(memo_format_of("dir/T.FPT", 0x30), MemoFormat::foxpro);
    EXPECT_EQ(memo_format_of("t.dbt", 0x83), MemoFormat::dbase3);
    EXPECT_EQ(memo_format_of("t.DBT", 0x83), MemoFormat::dbase3);
    EXPECT_EQ(memo_format_of("t.dbt", 0x8B), MemoFormat::dbase4);
    EXPECT_EQ(memo_format_of("t.dbt", 0x8C), MemoFormat::dbase4);
    EXPECT_EQ(memo_format_of("t.dbt", 0x03), MemoFormat::dbase4);
}

TEST(ReadMemo, EachFormatGivesBackWhatWasStored)
{
    struct Case {
        MemoFileBuilder builder;
        std::string stored;
        char field_type;
        std::uint32_t foxpro_type;
        std::string expected;
        bool binary;
    };
    const std::string with_markers = "a\x1F"
                                     "b\x1A"
                                     "c";
    const std::vector<Case> cases = {
        {dbase3_memo_builder(), "Our Original assortment.\r\n", 'M', 0,
         "Our Original assortment.\r\n", false},
        {dbase3_memo_builder(), "", 'M', 0, "", false},
        // dBASE III: the memo ends at its first 0x1A, a 0x1F is text.
        {dbase3_memo_builder(), with_markers, 'M', 0,
         "a\x1F"
         "b",
         false},
        {dbase3_memo_builder(), "\x00\x01\xFF"s, 'G', 0, "\x00\x01\xFF"s, true},
        {dbase3_memo_builder(), long_memo(3 * memo_window_size + 17), 'M', 0,
         long_memo(3 * memo_window_size + 17), false},
        {dbase4_memo_builder(512), "First memo\r\n", 'M', 0, "First memo\r\n", false},
        {dbase4_memo_builder(0), "block size 0 is 512", 'M', 0, "block size 0 is 512", false},
        {dbase4_memo_builder(1024), "blocks of 1024", 'M', 0, "blocks of 1024", false},
        {dbase4_memo_builder(512), "", 'M', 0, "", false},
        // dBASE IV text ends at 0x1F or 0x1A; binary memos keep them.
        {dbase4_memo_builder(512), with_markers, 'M', 0, "a", false},
        {dbase4_memo_builder(512),
         "b\x1A"
         "c",
         'M', 0, "b", false},
        {dbase4_memo_builder(512), with_markers, 'G', 0, with_markers, true},
        {dbase4_memo_builder(512), with_markers, 'B', 0, with_markers, true},
        {dbase4_memo_builder(512), long_memo(2 * memo_window_size), 'M', 0,
         long_memo(2 * memo_window_size), false},
        {foxpro_memo_builder(64), "Domestic Life\r\nWeddings\r\n", 'M', foxpro_text,
         "Domestic Life\r\nWeddings\r\n", false},
        {foxpro_memo_builder(512), with_markers, 'M', foxpro_text, with_markers, false},
        {foxpro_memo_builder(1), "by the byte", 'M', foxpro_text, "by the byte", false},
        // FoxPro: the memo's own type decides, whatever the field's letter.
        {foxpro_memo_builder(64), "\xFF\xD8\xFF\xE0"s, 'M', foxpro_picture, "\xFF\xD8\xFF\xE0"s,
         true},
        {foxpro_memo_builder(64), "object", 'G', foxpro_object, "object", true},
        {foxpro_memo_builder(64), "text", 'G', foxpro_text, "text", false},
        {foxpro_memo_builder(64), "other", 'M', 7, "other", true},
        {foxpro_memo_builder(64), "", 'M', foxpro_text, "", false},
        {foxpro_memo_builder(32), long_memo(memo_window_size + 1), 'W', foxpro_object,
         long_memo(memo_window_size + 1), true},
    };
    for (const Case& c : cases) {
        MemoFileBuilder builder = c.builder;
        const std::uint32_t before = add_memo(builder, "before", foxpro_text);
        const std::uint32_t block = add_memo(builder, c.stored, c.foxpro_type);
        const std::uint32_t after = add_memo(builder, "after", foxpro_text);
        MemoFile memo = memo_of(memo_file_bytes(builder), format_of(builder.flavour));
        ASSERT_EQ(memo.header_status, MemoStatus::ok);
        std::string out = "left over";
        const MemoStart start = read_memo(memo, block, c.field_type, out);
        EXPECT_EQ(start.status, MemoStatus::ok);
        EXPECT_EQ(start.binary, c.binary) << c.expected.substr(0, 20);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(read_in_pieces(memo, block, c.field_type), c.expected);
        // The neighbours, in the order of their blocks and out of it.
        EXPECT_EQ(read_memo(memo, after, 'M', out).status, MemoStatus::ok);
        EXPECT_EQ(out, "after");
        EXPECT_EQ(read_memo(memo, before, 'M', out).status, MemoStatus::ok);
        EXPECT_EQ(out, "before");
    }
}

TEST(ReadMemo, BlockZeroIsAnEmptyMemoEvenInABrokenFile)
{
    for (const MemoFormat format : {MemoFormat::dbase3, MemoFormat::dbase4, MemoFormat::foxpro}) {
        MemoFile memo = memo_of("", format);
        EXPECT_EQ(memo.header_status, MemoStatus::header_too_short);
        std::string out = "left over";
        const MemoStart start = read_memo(memo, 0, 'M', out);
        EXPECT_EQ(start.status, MemoStatus::ok);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(read_memo(memo, 1, 'M', out).status, MemoStatus::header_too_short);
    }
}

TEST(ReadMemo, BadMemoFiles)
{
    struct Case {
        const char* what;
        std::string bytes;
        MemoFormat format;
        std::uint64_t block;
        MemoStatus expected;
    };
    MemoFileBuilder dbase3 = dbase3_memo_builder();
    add_memo(dbase3, "one");
    const std::string dbase3_bytes = memo_file_bytes(dbase3);

    MemoFileBuilder dbase4 = dbase4_memo_builder(512);
    add_memo(dbase4, "one");
    // Block 2: a length of 4 GB.
    add_raw(dbase4, "\xFF\xFF\x08\x00\xFF\xFF\xFF\xFF"s + std::string(504, 'x'));
    // Block 3: no memo mark.
    add_raw(dbase4, "\x00\x00\x00\x00\x10\x00\x00\x00"s + std::string(504, 'x'));
    // Block 4: a length one byte beyond the end of the file.
    add_raw(dbase4, "\xFF\xFF\x08\x00\x01\x02\x00\x00"s + std::string(504, 'x'));
    const std::string dbase4_bytes = memo_file_bytes(dbase4);

    MemoFileBuilder foxpro = foxpro_memo_builder(64);
    const std::uint32_t foxpro_first = add_memo(foxpro, "one");
    // Block 9: a length of 4 GB.
    add_raw(foxpro, "\x00\x00\x00\x01\xFF\xFF\xFF\xFF"s + std::string(56, 'x'));
    // Block 10: a length one byte beyond the end of the file.
    add_raw(foxpro, "\x00\x00\x00\x01\x00\x00\x00\x39"s + std::string(56, 'x'));
    const std::string foxpro_bytes = memo_file_bytes(foxpro);
    EXPECT_EQ(foxpro_first, 8U);

    const std::vector<Case> cases = {
        {"dBASE III header cut", std::string(511, '\0'), MemoFormat::dbase3, 1,
         MemoStatus::header_too_short},
        {"dBASE IV header cut before the block size", std::string(21, '\0'), MemoFormat::dbase4, 1,
         MemoStatus::header_too_short},
        {"FoxPro header cut", std::string(511, '\0'), MemoFormat::foxpro, 8,
         MemoStatus::header_too_short},
        {"dBASE III block at the end", dbase3_bytes, MemoFormat::dbase3, 2,
         MemoStatus::block_past_end},
        {"dBASE III block far past the end", dbase3_bytes, MemoFormat::dbase3, 9'999'999'999,
         MemoStatus::block_past_end},
        {"dBASE III block past any file", dbase3_bytes, MemoFormat::dbase3, std::uint64_t{1} << 62U,
         MemoStatus::block_past_end},
        {"dBASE IV block past the end", dbase4_bytes, MemoFormat::dbase4, 5,
         MemoStatus::block_past_end},
        {"dBASE IV block ending inside its mark", dbase4_bytes + "\xFF\xFF\x08", MemoFormat::dbase4,
         5, MemoStatus::block_past_end},
        {"dBASE IV length of 4 GB", dbase4_bytes, MemoFormat::dbase4, 2,
         MemoStatus::length_past_end},
        {"dBASE IV block without the memo mark", dbase4_bytes, MemoFormat::dbase4, 3,
         MemoStatus::bad_block_mark},
        {"dBASE IV length one past the end", dbase4_bytes, MemoFormat::dbase4, 4,
         MemoStatus::length_past_end},
        {"FoxPro length of 4 GB", foxpro_bytes, MemoFormat::foxpro, 9, MemoStatus::length_past_end},
        {"FoxPro length one past the end", foxpro_bytes, MemoFormat::foxpro, 10,
         MemoStatus::length_past_end},
        {"FoxPro block past the end", foxpro_bytes, MemoFormat::foxpro, 11,
         MemoStatus::block_past_end},
        {"FoxPro block ending inside its type and length", foxpro_bytes + "\0\0\0\x01\0\0\0"s,
         MemoFormat::foxpro, 11, MemoStatus::block_past_end},
    };
    for (const Case& c : cases) {
        MemoFile memo = memo_of(c.bytes, c.format);
        std::string out = "left over";
        const MemoStart start = read_memo(memo, c.block, 'M', out);
        EXPECT_STREQ(memo_status_name(start.status), memo_status_name(c.expected)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        // Nothing that a length field asks for is allocated.
        EXPECT_LT(out.capacity(), memo_window_size) << c.what;
        // The memo yields no pieces, and the file still reads.
        EXPECT_TRUE(next_memo_piece(memo).bytes.empty()) << c.what;
    }
    MemoFile memo = memo_of(foxpro_bytes, MemoFormat::foxpro);
    std::string out;
    EXPECT_EQ(read_memo(memo, 10, 'M', out).status, MemoStatus::length_past_end);
    EXPECT_EQ(read_memo(memo, foxpro_first, 'M', out).status, MemoStatus::ok);
    EXPECT_EQ(out, "one");
}

TEST(ReadMemo, AFoxProBlockInsideTheHeaderIsReadFromThere)
{
    MemoFileBuilder builder = foxpro_memo_builder(64);
    add_memo(builder, "one");
    std::string bytes = memo_file_bytes(builder);
    // Block 2 of 64 bytes: a text memo of 3 bytes written into the header.
    bytes.replace(128, 11, "\0\0\0\x01\0\0\0\x03two"s);
    MemoFile memo = memo_of(bytes, MemoFormat::foxpro);
    std::string out = "left over";
    MemoStart start = read_memo(memo, 1, 'G', out);
    EXPECT_EQ(start.status, MemoStatus::ok);
    EXPECT_TRUE(start.binary);
    EXPECT_EQ(out, "");
    start = read_memo(memo, 2, 'G', out);
    EXPECT_EQ(start.status, MemoStatus::ok);
    EXPECT_FALSE(start.binary);
    EXPECT_EQ(out, "two");
}

namespace {

// The pieces of the memo begun in `memo`, read to its end, and the status
// that ended it.
struct ReadToEnd {
    std::string bytes;
    MemoStatus status = MemoStatus::ok;
};
ReadToEnd read_to_end(MemoFile& memo)
{
    ReadToEnd read;
    for (;;) {
        const MemoPiece piece = next_memo_piece(memo);
        read.bytes.append(piece.bytes);
        if (piece.status != MemoStatus::ok || piece.bytes.empty()) {
            read.status = piece.status;
            return read;
        }
    }
}

} // namespace

TEST(ReadMemo, ADbase3MemoWithoutItsEndRunsToTheEndOfTheFileAndSaysSo)
{
    // Its bytes up to the file's end are handed out, then the status; an
    // end byte anywhere before the end, the last byte of the file too, is
    // the memo's end.
    struct Case {
        const char* what;
        std::string after_header;
        char field_type;
        std::string expected;
        MemoStatus status;
    };
    const std::string long_text = long_memo(2 * memo_window_size + 100);
    const std::vector<Case> cases = {
        {"no end byte", "no end byte", 'M', "no end byte", MemoStatus::no_end_mark},
        {"no end byte in a binary memo", "\x00\x01\xFF"s, 'G', "\x00\x01\xFF"s,
         MemoStatus::no_end_mark},
        {"no end byte in three windows", long_text, 'M', long_text, MemoStatus::no_end_mark},
        {"blocks of zeros and no end byte", "a" + std::string(1100, '\0'), 'M',
         "a" + std::string(1100, '\0'), MemoStatus::no_end_mark},
        {"the end byte as the file's last byte", "ends\x1A", 'M', "ends", MemoStatus::ok},
        {"the end byte two windows on", long_text + "\x1A" + "after", 'M', long_text,
         MemoStatus::ok},
    };
    for (const Case& c : cases) {
        MemoFile memo =
            memo_of(std::string(dbase3_header_size, '\0') + c.after_header, MemoFormat::dbase3);
        ASSERT_EQ(start_memo(memo, 1, c.field_type).status, MemoStatus::ok) << c.what;
        const ReadToEnd read = read_to_end(memo);
        EXPECT_TRUE(read.bytes == c.expected) << c.what;
        EXPECT_STREQ(memo_status_name(read.status), memo_status_name(c.status)) << c.what;
        // Read again from a place inside it, it ends the same way.
        move_in_memo(memo, 1);
        const ReadToEnd again = read_to_end(memo);
        EXPECT_TRUE(again.bytes == c.expected.substr(1)) << c.what;
        EXPECT_STREQ(memo_status_name(again.status), memo_status_name(c.status)) << c.what;
        std::string out = "left over";
        EXPECT_STREQ(memo_status_name(read_memo(memo, 1, c.field_type, out).status),
                     memo_status_name(c.status))
            << c.what;
        EXPECT_EQ(out, c.status == MemoStatus::ok ? c.expected : "") << c.what;
    }
}

TEST(ReadMemo, ADbase4LengthShortOfItsOwnBytesIsEmpty)
{
    for (const std::uint32_t length : {0U, 7U, 8U}) {
        std::string block = "\xFF\xFF\x08\x00"s + std::string(4, '\0') + "text";
        block[4] = static_cast<char>(length);
        MemoFileBuilder builder = dbase4_memo_builder(512);
        add_raw(builder, block);
        MemoFile memo = memo_of(memo_file_bytes(builder), MemoFormat::dbase4);
        std::string out = "left over";
        EXPECT_EQ(read_memo(memo, 1, 'M', out).status, MemoStatus::ok) << length;
        EXPECT_EQ(out, "") << length;
    }
}

TEST(MoveInMemo, ReadsAgainFromAnyPlaceAndStopsAtTheSameEnd)
{
    // A memo longer than the window, so that moving back reads the file
    // again; a memo ended by its end byte ends there again.
    const std::string memo = long_memo(memo_window_size + 1000);
    for (MemoFileBuilder builder :
         {dbase3_memo_builder(), dbase4_memo_builder(512), foxpro_memo_builder(64)}) {
        const std::uint32_t block = add_memo(builder, memo);
        add_memo(builder, "next");
        MemoFile file = memo_of(memo_file_bytes(builder), format_of(builder.flavour));
        EXPECT_EQ(read_in_pieces(file, block, 'M'), memo);
        for (const std::size_t place :
             {std::size_t{0}, std::size_t{5}, memo_window_size + 3, memo.size()}) {
            move_in_memo(file, place);
            std::string rest;
            for (MemoPiece piece = next_memo_piece(file); !piece.bytes.empty();
                 piece = next_memo_piece(file)) {
                EXPECT_EQ(piece.status, MemoStatus::ok);
                rest.append(piece.bytes);
            }
            EXPECT_EQ(rest, memo.substr(place)) << place;
        }
    }
}

TEST(HoldMemoInWindow, AMemoThatFitsIsReadAgainWithoutTheFile)
{
#ifndef _WIN32
    // The memo held straddles the first window's end; once held, the file
    // loses everything after its header and the memo still reads, twice.
    // A memo longer than the window is not held, and then meets the loss.
    struct Case {
        MemoFileBuilder builder;
        std::size_t held_size;
        bool held;
    };
    const std::vector<Case> cases = {
        {dbase3_memo_builder(), 40000, true},
        {dbase4_memo_builder(512), 40000, true},
        {foxpro_memo_builder(64), 40000, true},
        {foxpro_memo_builder(64), 2 * memo_window_size, false},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        MemoFileBuilder builder = c.builder;
        const std::string before = long_memo(50000);
        const std::string memo = long_memo(c.held_size);
        const std::uint32_t first = add_memo(builder, before);
        const std::uint32_t block = add_memo(builder, memo);
        dir.write("t.dbt", memo_file_bytes(builder));
        const std::filesystem::path path = dir.path() / "t.dbt";
        MemoFile file = make_memo_file(open_binary(path.string().c_str(), "r").file,
                                       format_of(c.builder.flavour));
        EXPECT_EQ(read_in_pieces(file, first, 'M'), before);
        ASSERT_EQ(start_memo(file, block, 'M').status, MemoStatus::ok);
        hold_memo_in_window(file);
        std::filesystem::resize_file(path, 1024);
        if (c.held) {
            EXPECT_EQ(read_in_pieces(file, block, 'M'), memo);
            EXPECT_EQ(read_in_pieces(file, block, 'M'), memo);
        } else {
            MemoPiece piece;
            do {
                piece = next_memo_piece(file);
            } while (piece.status == MemoStatus::ok && !piece.bytes.empty());
            EXPECT_EQ(piece.status, MemoStatus::cut_short);
        }
    }
#else
    GTEST_SKIP() << "an open file cannot be cut short on Windows";
#endif
}

TEST(ReadMemo, AFileThatShrankAfterOpeningEndsTheMemoWithAStatus)
{
#ifndef _WIN32
    // The file is cut after it was opened: after the memo's first piece
    // was handed out, 100 bytes into it, or before its block. Whatever the
    // layout, what is left of the memo is handed out and then the file's
    // end is met before the size it had, which is no end of the memo.
    struct Case {
        const char* what;
        MemoFileBuilder builder;
        MemoFormat format;
        // Bytes of the memo's block (mark and length included) left.
        std::uint64_t kept;
        bool first_piece_read;
        std::size_t kept_memo;
    };
    const std::vector<Case> cases = {
        {"FoxPro, after the first piece", foxpro_memo_builder(512), MemoFormat::foxpro, 8, true, 0},
        {"FoxPro, inside its first piece", foxpro_memo_builder(512), MemoFormat::foxpro, 108, false,
         100},
        {"FoxPro, inside its type and length", foxpro_memo_builder(512), MemoFormat::foxpro, 4,
         false, 0},
        {"dBASE IV, after the first piece", dbase4_memo_builder(512), MemoFormat::dbase4, 8, true,
         0},
        {"dBASE IV, inside its first piece", dbase4_memo_builder(512), MemoFormat::dbase4, 108,
         false, 100},
        {"dBASE IV, inside its mark", dbase4_memo_builder(512), MemoFormat::dbase4, 2, false, 0},
        {"dBASE III, after the first piece", dbase3_memo_builder(), MemoFormat::dbase3, 0, true, 0},
        {"dBASE III, inside its first piece", dbase3_memo_builder(), MemoFormat::dbase3, 100, false,
         100},
        {"dBASE III, at its block", dbase3_memo_builder(), MemoFormat::dbase3, 0, false, 0},
    };
    // A memo before it, so that the window that read the header holds
    // none of its bytes.
    const std::string before = long_memo(memo_window_size + 1000);
    const std::string text = long_memo(3 * memo_window_size);
    for (const Case& c : cases) {
        ScratchDirectory dir;
        MemoFileBuilder builder = c.builder;
        add_memo(builder, before);
        const std::uint32_t block = add_memo(builder, text);
        dir.write("t.memo", memo_file_bytes(builder));
        const std::filesystem::path path = dir.path() / "t.memo";
        MemoFile memo = make_memo_file(open_binary(path.string().c_str(), "r").file, c.format);
        std::string read;
        MemoStatus status = MemoStatus::ok;
        if (c.first_piece_read) {
            status = start_memo(memo, block, 'M').status;
            const MemoPiece first = next_memo_piece(memo);
            EXPECT_EQ(first.status, MemoStatus::ok) << c.what;
            EXPECT_FALSE(first.bytes.empty()) << c.what;
            read = first.bytes;
        }
        std::filesystem::resize_file(path, std::uint64_t{block} * builder.block_size + c.kept);
        if (!c.first_piece_read) {
            status = start_memo(memo, block, 'M').status;
        }
        if (status == MemoStatus::ok) {
            const ReadToEnd rest = read_to_end(memo);
            read += rest.bytes;
            status = rest.status;
        }
        EXPECT_STREQ(memo_status_name(status), "cut_short") << c.what;
        EXPECT_LT(read.size(), text.size()) << c.what;
        EXPECT_EQ(read, text.substr(0, read.size())) << c.what;
        if (!c.first_piece_read) {
            EXPECT_EQ(read.size(), c.kept_memo) << c.what;
        }
        EXPECT_TRUE(next_memo_piece(memo).bytes.empty()) << c.what;
    }
#else
    GTEST_SKIP() << "an open file cannot be cut short on Windows";
#endif
}

namespace {

// What the memos of a table add up to.
struct MemoTotals {
    std::size_t memos = 0;
    std::size_t bytes = 0;
    std::size_t binary = 0;
    // FNV-1a of all the memos' bytes one after another.
    std::uint64_t hash = 0xcbf29ce484222325U;
    std::size_t failures = 0;
};

// The totals of every memo that the records of `table` name, deleted ones
// included, read through `memo`.
MemoTotals memo_totals(std::string_view table, MemoFile& memo)
{
    const RawTable layout = raw_table(table);
    MemoTotals totals;
    std::string content;
    for (std::size_t number = 0; number < layout.record_count; ++number) {
        const std::string_view record = raw_record(table, layout, number);
        if (record.empty()) {
            break;
        }
        for (const RawField& field : layout.fields) {
            if (classify_field(field.type, layout.version, field.length) != FieldKind::memo) {
                continue;
            }
            const MemoBlockNumber block =
                parse_memo_block(record.substr(field.first, field.length));
            if (!block.valid || block.block == 0) {
                continue;
            }
            const MemoStart start = read_memo(memo, block.block, field.type, content);
            if (start.status != MemoStatus::ok) {
                ++totals.failures;
                continue;
            }
            ++totals.memos;
            totals.bytes += content.size();
            totals.binary += start.binary ? 1 : 0;
            totals.hash = fnv1a(content, totals.hash);
        }
    }
    return totals;
}

} // namespace

// The memo tables of the corpus, against the reference reader python3-dbfread
// (2.0.7). It agrees memo for memo on the dBASE III and FoxPro files. On the
// dBASE IV files it reads 8 bytes more than each memo's length, which counts
// its own mark and length: client.dbt then gains 8 NUL bytes or the start of
// the next memo, dbase_8b.dbt stale bytes of an earlier, longer memo or a
// line feed; its text is the one here followed by those bytes.
TEST(ReadMemo, TheCorpusTablesAsTheReferenceReaderReadsThem)
{
    const std::filesystem::path corpus = corpus_directory();
    if (!std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "no corpus at " << corpus.string();
    }
    struct Case {
        const char* table;
        const char* memo_file;
        MemoTotals expected;
        // The first memo named: its block, length and first bytes.
        std::uint64_t first_block;
        std::size_t first_length;
        std::string first_bytes;
    };
    const std::vector<Case> cases = {
        {"dbfdatareader__client.dbf",
         "dbfdatareader__client.dbt",
         {6, 1446, 0, 0x70697404e3500566U, 0},
         1,
         67,
         "85-200  08/0"},
        {"infused__dbase_30.dbf",
         "infused__dbase_30.fpt",
         {303, 33909, 0, 0xc69e0373e1c94115U, 0},
         8,
         25,
         "Domestic Lif"},
        {"infused__dbase_83.dbf",
         "infused__dbase_83.dbt",
         {67, 24754, 0, 0x0c99e174474514c3U, 0},
         1,
         524,
         "Our Original"},
        {"infused__dbase_8b.dbf",
         "infused__dbase_8b.dbt",
         {9, 98, 0, 0xa020eef078891725U, 0},
         1,
         12,
         "First memo\r\n"},
        {"infused__dbase_f5.dbf",
         "infused__dbase_f5.fpt",
         {211, 27470, 0, 0xa1b719cadd954a08U, 0},
         8,
         2752,
         "El meu pare."},
        {"phpxbase__vfp.dbf",
         "phpxbase__vfp.fpt",
         {13, 325235, 3, 0xd5be48971479bbf8U, 0},
         5046,
         1483,
         "Groot (/?ru?"},
        {"dbfdatareader__INNAKLKVT20180904.dbf",
         "dbfdatareader__INNAKLKVT20180904.dbt",
         {79, 27342, 0, 0xd98ded8a00424aabU, 0},
         1,
         989,
         "\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2"},
    };
    for (const Case& c : cases) {
        const std::string table = read_whole_file(corpus / c.table);
        ASSERT_GT(table.size(), 32U) << c.table;
        const std::string found = find_memo_file((corpus / c.table).string());
        ASSERT_FALSE(found.empty()) << c.table;
        EXPECT_EQ(std::filesystem::path(found).filename().string(), c.memo_file);
        MemoFile memo = make_memo_file(open_binary(found.c_str(), "r").file,
                                       memo_format_of(found, static_cast<std::uint8_t>(table[0])));
        ASSERT_EQ(memo.header_status, MemoStatus::ok) << c.table;

        const MemoTotals totals = memo_totals(table, memo);
        EXPECT_EQ(totals.memos, c.expected.memos) << c.table;
        EXPECT_EQ(totals.bytes, c.expected.bytes) << c.table;
        EXPECT_EQ(totals.binary, c.expected.binary) << c.table;
        EXPECT_EQ(totals.hash, c.expected.hash) << c.table;
        EXPECT_EQ(totals.failures, 0U) << c.table;

        std::string first;
        EXPECT_EQ(read_memo(memo, c.first_block, 'M', first).status, MemoStatus::ok);
        EXPECT_EQ(first.size(), c.first_length) << c.table;
        EXPECT_EQ(first.substr(0, c.first_bytes.size()), c.first_bytes) << c.table;
    }
    // Tables whose memo file the corpus lacks.
    for (const char* table :
         {"dbffile__vfp_gb2312_memo.dbf", "infused__dbase_8c.dbf", "phpxbase__1.dbf"}) {
        EXPECT_EQ(find_memo_file((corpus / table).string()), "") << table;
    }
}

// How many bytes a memo holds at most, without reading it: the length its
// block states, or where its end byte lies in the window, for each layout,
// around the limit asked for; a dBASE III memo whose end byte lies past
// the window, or that runs to the file's end, has no size within a smaller
// limit.
TEST(MemoSizeWithin, TheStatedLengthOrTheEndByteInTheWindow)
{
    struct Case {
        MemoFileBuilder builder;
        std::size_t size;
        std::uint64_t most;
        std::optional<std::uint64_t> expected;
    };
    const std::vector<Case> cases = {
        {foxpro_memo_builder(64), 1000, 1000, 1000},
        {foxpro_memo_builder(64), 1000, 999, std::nullopt},
        {foxpro_memo_builder(64), 3 * memo_window_size, 4 * memo_window_size, 3 * memo_window_size},
        {dbase4_memo_builder(512), 1000, 1000, 1000},
        {dbase4_memo_builder(512), 1000, 999, std::nullopt},
        {dbase3_memo_builder(), 1000, 1000, 1000},
        {dbase3_memo_builder(), 1000, 999, std::nullopt},
        {dbase3_memo_builder(), 0, 10, 0},
        {dbase3_memo_builder(), 2 * memo_window_size, 4 * memo_window_size, std::nullopt},
    };
    for (const Case& c : cases) {
        MemoFileBuilder builder = c.builder;
        static_cast<void>(add_memo(builder, long_memo(50)));
        const std::uint32_t block = add_memo(builder, long_memo(c.size));
        MemoFile file = memo_of(memo_file_bytes(builder), format_of(builder.flavour));
        ASSERT_EQ(start_memo(file, block, 'M').status, MemoStatus::ok);
        EXPECT_EQ(memo_size_within(file, c.most), c.expected) << c.size << " within " << c.most;
        // The memo still reads whole afterwards.
        EXPECT_EQ(read_in_pieces(file, block, 'M'), long_memo(c.size));
    }
    // Without its end byte a dBASE III memo runs to the file's end: its size
    // when the window holds all of it.
    MemoFileBuilder builder = dbase3_memo_builder();
    add_raw(builder, "no end byte");
    MemoFile file = memo_of(memo_file_bytes(builder), MemoFormat::dbase3);
    ASSERT_EQ(start_memo(file, 1, 'M').status, MemoStatus::ok);
    EXPECT_EQ(memo_size_within(file, 100), 11U);
    EXPECT_EQ(memo_size_within(file, 10), std::nullopt);
}
