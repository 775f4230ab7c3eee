// The list of chunk paths and the choice among them, the bound of what the
// kernel writes, and the well-formed values written from the byte outputs
// held to the general writer, byte by byte. What each path writes is held
// to the plain rule by the harness (harness_test.cpp); the numbers, dates
// and logicals that the well-formed kernel writes itself held to
// write_typed_column.
#include "document/value_kernel.h"

#include "document/typed_fields.h"
#include "table/field_decoding.h"

#include "ways_of_writing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;
using namespace std::string_view_literals;

TEST(ChunkPaths, ThePortablePathAndTheFastestRun)
{
    EXPECT_TRUE(chunk_path_runs(ChunkPath::portable));
    EXPECT_TRUE(chunk_path_runs(fastest_chunk_path()));
    const std::span<const ChunkPath> paths = all_chunk_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), ChunkPath::portable), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), fastest_chunk_path()), paths.end());
#if defined(__x86_64__) || (defined(_WIN32) && defined(__i386__))
    // Every x86-64 processor has SSE2, and the Windows build is made for
    // processors that have it: both take its path.
    EXPECT_TRUE(chunk_path_runs(ChunkPath::sse2));
    EXPECT_EQ(fastest_chunk_path(), ChunkPath::sse2);
#endif
#if defined(_WIN32) && defined(__i386__)
    // Compiled for SSE2, with its floating point.
#if !defined(__SSE2__) || !defined(__SSE2_MATH__)
    ADD_FAILURE() << "the Windows build is not compiled for SSE2";
#endif
#endif
    for (const ChunkPath path : paths) {
        RecordProperty(chunk_path_name(path), chunk_path_runs(path) ? "runs" : "does not run");
    }
}

TEST(ColumnBound, HoldsWhatEveryPathWritesForTheValuesThatGrowMost)
{
    // A piece of tags, followed by the bytes the kernel may read past it.
    const std::string piece = "</NAME>\r\n<NAME>";
    const std::string glue = piece + std::string(chunk_overrun, '\0');
    constexpr char untouched = '\x5A';
    for (std::size_t length = 1; length <= 255; ++length) {
        // Line feeds between two letters, each written as two bytes; an
        // ampersand spelled out; the longest fixed text.
        const std::vector<std::string> values = {
            length == 1 ? "\n" : "x" + std::string(length - 2, '\n') + "x",
            length == 1 ? "&" : "&" + std::string(length - 2, '\n') + "x",
            std::string(length, '&'),
            "\x09" + std::string(length - 1, 'y'),
        };
        for (const std::string& value : values) {
            std::vector<char> record(1 + value.size() + 1 + chunk_overrun, '\0');
            std::copy(value.begin(), value.end(), record.begin() + 1);
            FieldColumn column = make_column(1, length);
            column.glue = glue.data();
            column.glue_length = piece.size();
            const std::size_t bound = column_bound(column);
            for (const ChunkPath path : runnable_chunk_paths()) {
                SCOPED_TRACE(chunk_path_name(path));
                // Room for twice the bound, so that a path that writes past
                // the bound is seen doing so.
                std::vector<char> out(2 * bound, untouched);
                const char* const end =
                    write_columns(path, out.data(), record.data(), &column, &column + 1);
                EXPECT_LE(static_cast<std::size_t>(end - out.data()) + chunk_overrun, bound)
                    << length;
                EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(bound), out.end(),
                                        [](char byte) { return byte == untouched; }))
                    << length;
            }
        }
    }
}

namespace {

// A byte filled after the written bytes, which must survive the writing.
constexpr char untouched = '\x5A';
constexpr std::size_t guard_size = 64;

// The bytes after a field in its record, which the kernel may read but
// must never take for the value: NUL first (no field text ends there),
// marks and blanks.
constexpr std::string_view after_field = "\x81&<\n \r\xE4\x00Q\x9D \x08\x1F>x\xFF"
                                         "\x81&<\n \r\xE4\x00Q\x9D \x08\x1F>x\xFF"sv;

// Writes one value and its piece of tags by write_well_formed_columns, and
// by the general writer, and compares them, checking that the kernel
// writes nothing past the column's bound.
class ValueCheck {
  public:
    void expect(ChunkPath path, std::string_view value, std::size_t first,
                const WellFormedText& text)
    {
        static_assert(after_field.size() >= chunk_overrun);
        record_.assign(first, '<');
        record_.insert(record_.end(), value.begin(), value.end());
        record_.insert(record_.end(), after_field.begin(), after_field.end());
        FieldColumn column = make_column(first, value.size());
        column.glue = glue_.data();
        column.glue_length = piece_.size();
        const std::size_t bound = well_formed_column_bound(column, text.encoding);
        out_.assign(bound + guard_size, untouched);
        const char* const end = write_well_formed_columns(path, out_.data(), record_.data(),
                                                          &column, &column + 1, text);
        ASSERT_LE(static_cast<std::size_t>(end - out_.data()) + chunk_overrun, bound);
        ASSERT_TRUE(std::all_of(out_.begin() + static_cast<std::ptrdiff_t>(bound), out_.end(),
                                [](char byte) { return byte == untouched; }))
            << "written past the bound";
        expected_.assign(well_formed_value_bound(value.size(), text.encoding), '\0');
        const char* const expected_end =
            write_well_formed_value(expected_.data(), value, text.decoding, text.encoding);
        expected_.resize(static_cast<std::size_t>(expected_end - expected_.data()));
        expected_ += piece_;
        ASSERT_EQ(std::string_view(out_.data(), static_cast<std::size_t>(end - out_.data())),
                  expected_);
    }

  private:
    std::string piece_ = "</F>\r\n<F>";
    std::string glue_ = piece_ + std::string(chunk_overrun, '\0');
    std::vector<char> record_;
    std::vector<char> out_;
    std::string expected_;
};

constexpr DocumentEncoding all_labels[] = {DocumentEncoding::utf8, DocumentEncoding::windows_1252,
                                           DocumentEncoding::windows_1250};

// The pages of one byte per character.
std::vector<CodePage> single_byte_pages()
{
    std::vector<CodePage> pages;
    for (const CodePage page : known_code_pages) {
        const ByteOutputs outputs = byte_outputs(Decoding{page, false}, DocumentEncoding::utf8);
        if (outputs.single_byte_page) {
            pages.push_back(page);
        }
    }
    return pages;
}

std::string trace_of(const WellFormedText& text, ChunkPath path)
{
    return "page " + std::to_string(static_cast<int>(text.decoding.code_page)) +
           (text.decoding.utf8_when_valid ? " or UTF-8" : "") + " under " +
           std::string(encoding_label(text.encoding)) + ", " + chunk_path_name(path);
}

} // namespace

TEST(WellFormedColumns, EveryByteOfEverySingleBytePageUnderEachLabelAsTheGeneralWriterWritesIt)
{
    ValueCheck check;
    for (const CodePage page : single_byte_pages()) {
        for (const DocumentEncoding label : all_labels) {
            const WellFormedText text = well_formed_text(Decoding{page, false}, label);
            ASSERT_TRUE(writes_from_bytes(text));
            for (const ChunkPath path : runnable_chunk_paths()) {
                SCOPED_TRACE(trace_of(text, path));
                for (int byte = 0; byte < 256; ++byte) {
                    const char b = static_cast<char>(byte);
                    // Runs of the byte of every length from 0 to 40, starting
                    // at every place of a chunk.
                    for (std::size_t length = 0; length <= 40; ++length) {
                        check.expect(path, std::string(length, b), length % 16, text);
                    }
                    // The byte between letters, first, and before blanks.
                    for (const std::string& value :
                         {"x"s + b + "y", b + "\xE4xyz"s, "ab\xFC"s + b + "  \r\n",
                          std::string(17, 'q') + b + std::string(14, ' ')}) {
                        check.expect(path, value, 3, text);
                    }
                }
            }
        }
    }
}

TEST(WellFormedColumns, EveryKindOfByteAtEveryPlaceInValuesOfUpTo40Bytes)
{
    // The bytes that end, replace, trim, escape or mark a value, and letters
    // of each half.
    const std::string_view kinds = "\0\x08\x09\x0A\x0D\x14\x1F\t &<>\x7F\x80\x81\x8D\x9D\xA0"
                                   "\xC3\xE4\xFF"
                                   "a"sv;
    // Fillers around the byte: letters, 8-bit letters, blanks.
    const std::string_view fillers[] = {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH",
                                        "M\xFCller \xE4\xF6\xDF\xC9\xA9\x80 ", "  \r\n \n"};
    const WellFormedText texts[] = {
        well_formed_text(Decoding{CodePage::windows_1252, false}, DocumentEncoding::windows_1252),
        well_formed_text(Decoding{CodePage::windows_1252, false}, DocumentEncoding::utf8),
        well_formed_text(Decoding{CodePage::windows_1250, false}, DocumentEncoding::windows_1250),
        well_formed_text(Decoding{CodePage::cp866, false}, DocumentEncoding::windows_1250),
        well_formed_text(automatic_decoding(DocumentEncoding::windows_1252),
                         DocumentEncoding::windows_1252),
        well_formed_text(Decoding{CodePage::cp932, false}, DocumentEncoding::utf8),
        well_formed_text(Decoding{CodePage::utf8, false}, DocumentEncoding::windows_1252),
        WellFormedText{Decoding{CodePage::windows_1252, false}, DocumentEncoding::utf8, {}},
    };
    ValueCheck check;
    for (const WellFormedText& text : texts) {
        for (const ChunkPath path : runnable_chunk_paths()) {
            SCOPED_TRACE(trace_of(text, path));
            for (const std::string_view filler : fillers) {
                for (std::size_t length = 0; length <= 40; ++length) {
                    std::string value;
                    for (std::size_t i = 0; i < length; ++i) {
                        value += filler[i % filler.size()];
                    }
                    for (std::size_t at = 0; at < length; ++at) {
                        for (const char kind : kinds) {
                            std::string marked = value;
                            marked[at] = kind;
                            for (const std::size_t first : {std::size_t{0}, std::size_t{7}}) {
                                check.expect(path, marked, first, text);
                            }
                        }
                    }
                }
            }
        }
    }
}

namespace {

// The bytes after a typed field in its record, which the kernel may read
// but must never take for the value: digits, points, signs and blanks that
// would lengthen a number, and marks.
constexpr std::string_view after_typed_field = "1.5 -+0\x00"
                                               "9&<\n\x81 7e."
                                               "0123456789.+- \x00*"sv;

// Writes one typed column, or a whole record of columns, by
// write_typed_well_formed_columns, and by the general writers
// (write_typed_column for a field that writes its own start, the kernel's
// text path for the others), and compares the bytes and the values counted
// as not valid, checking that the kernel writes nothing past each column's
// bound.
class TypedColumnCheck {
  public:
    // One field of `type`, `decimals`, holding `bytes`, from byte `first`
    // of the record; `bits` and `flags` its _NullFlags.
    void expect(ChunkPath path, char type, std::string_view bytes, std::size_t first,
                std::uint8_t decimals = 0, FlagBits bits = {}, std::string_view flags = {})
    {
        TypedField field;
        field.record = 0;
        field.field = 3;
        field.type = type;
        field.kind = classify_field(type, 0x30, bytes.size());
        field.decimals = decimals;
        field.bits = bits;
        field.end_tag_size = 4;
        expect_record(path, {{field, std::string(bytes)}}, first, flags);
    }

    // The fields of `fields`, each with its bytes, one after another in the
    // record from byte `first`, in one call of the kernel.
    void expect_record(ChunkPath path,
                       const std::vector<std::pair<TypedField, std::string>>& fields,
                       std::size_t first, std::string_view flags = {})
    {
        record_.assign(first, '9');
        std::vector<FieldColumn> columns;
        std::vector<TypedField> typed;
        // Column 0 holds no value: the record's start.
        columns.push_back(make_column(0, 0));
        typed.emplace_back();
        for (const auto& [field, bytes] : fields) {
            FieldColumn column = make_column(record_.size(), bytes.size());
            column.way = column_way(field, bytes.size());
            column.decimals = field.decimals;
            columns.push_back(column);
            typed.push_back(field);
            record_.insert(record_.end(), bytes.begin(), bytes.end());
        }
        record_.insert(record_.end(), after_typed_field.begin(), after_typed_field.end());
        // Each column's piece: the end tag of its field and the start of
        // the next, left open before a field that writes its own start.
        std::vector<std::size_t> bounds;
        std::size_t bound = 0;
        pieces_.assign(columns.size(), std::string());
        for (std::size_t at = 0; at < columns.size(); ++at) {
            std::string& piece = pieces_[at];
            piece = at == 0 ? "<R>\r\n" : "</F>\r\n";
            if (at + 1 < columns.size()) {
                piece += "<F";
                piece += writes_own_start(typed[at + 1]) ? "" : ">";
            } else {
                piece += "</R>\r\n";
            }
            piece += std::string(chunk_overrun, '\0');
            columns[at].glue = piece.data();
            columns[at].glue_length = piece.size() - chunk_overrun;
            const std::size_t most =
                at == 0 || !writes_own_start(typed[at])
                    ? well_formed_column_bound(columns[at], text_.encoding)
                    : typed_column_bound(typed[at], columns[at].length, text_.encoding) +
                          columns[at].glue_length + chunk_overrun;
            bound += most - chunk_overrun;
        }
        bound += chunk_overrun;
        // The general writers, column by column.
        StoredValues expected_stored;
        expected_.clear();
        for (std::size_t at = 0; at < columns.size(); ++at) {
            const FieldColumn& column = columns[at];
            std::vector<char> room(column.length * 16 + column.glue_length + 256, '\0');
            char* end = nullptr;
            if (at != 0 && writes_own_start(typed[at])) {
                end = write_typed_column(path, room.data(), typed[at], 11,
                                         {record_.data() + column.first, column.length}, flags,
                                         {column.glue, column.glue_length}, text_, expected_stored);
            } else {
                end = write_well_formed_value(room.data(),
                                              {record_.data() + column.first, column.length},
                                              text_.decoding, text_.encoding);
                end = std::copy_n(column.glue, column.glue_length, end);
            }
            expected_.append(room.data(), end);
        }
        // The kernel, in one call.
        StoredValues stored;
        TypedRecord record;
        record.columns = columns.data();
        record.fields = typed.data();
        record.number = 11;
        record.null_flags = flags;
        record.stored = &stored;
        out_.assign(bound + guard_size, untouched);
        const char* const end =
            write_typed_well_formed_columns(path, out_.data(), record_.data(), columns.data(),
                                            columns.data() + columns.size(), text_, record);
        ASSERT_LE(static_cast<std::size_t>(end - out_.data()) + chunk_overrun, bound);
        ASSERT_TRUE(std::all_of(out_.begin() + static_cast<std::ptrdiff_t>(bound), out_.end(),
                                [](char byte) { return byte == untouched; }))
            << "written past the bound";
        ASSERT_EQ(std::string_view(out_.data(), static_cast<std::size_t>(end - out_.data())),
                  expected_);
        ASSERT_EQ(stored.count, expected_stored.count);
        ASSERT_EQ(stored.first_record, expected_stored.first_record);
        ASSERT_EQ(stored.first_field, expected_stored.first_field);
        ASSERT_EQ(stored.first_text, expected_stored.first_text);
    }

  private:
    WellFormedText text_ =
        well_formed_text(Decoding{CodePage::windows_1252, false}, DocumentEncoding::utf8);
    std::vector<std::string> pieces_;
    std::vector<char> record_;
    std::vector<char> out_;
    std::string expected_;
};

// `text` in a field of `length` bytes: right-aligned, left-aligned with
// blanks or NULs after it, or between blanks; empty when it does not fit.
std::vector<std::string> placed(std::string_view text, std::size_t length)
{
    if (text.size() > length) {
        return {};
    }
    const std::size_t pad = length - text.size();
    std::vector<std::string> ways = {
        std::string(pad, ' ') + std::string(text), std::string(text) + std::string(pad, ' '),
        std::string(text) + std::string(pad, '\0'),
        std::string(pad / 2, ' ') + std::string(text) + std::string(pad - pad / 2, ' ')};
    return ways;
}

} // namespace

TEST(TypedColumns, NumbersOfEveryLengthAsTheGeneralWriterWritesThem)
{
    // Blanks, signs, points, zeros, and texts that are no xs:decimal or
    // have more decimals than the descriptor's.
    const std::vector<std::string> texts = {"",
                                            "0",
                                            "5",
                                            "-5",
                                            "+5",
                                            "5.",
                                            ".5",
                                            "-.5",
                                            "-0.50",
                                            "1.2500",
                                            "00000012",
                                            "12-3",
                                            "1 2",
                                            ".",
                                            "-",
                                            "+",
                                            "+-1",
                                            "--1",
                                            "1..2",
                                            "1.5E3",
                                            "1,5",
                                            "***",
                                            "1.234",
                                            "123456789.1234",
                                            "-12345.6789",
                                            "9999999999999999",
                                            "1234567890123456789012.5000",
                                            "0.0000",
                                            "x",
                                            "\x81",
                                            "1\x00"s + "2"};
    TypedColumnCheck check;
    for (const ChunkPath path : runnable_chunk_paths()) {
        SCOPED_TRACE(chunk_path_name(path));
        for (std::size_t length = 1; length <= 40; ++length) {
            for (const int decimals : {0, 2, 4, 40}) {
                for (const std::string& text : texts) {
                    for (const std::string& bytes : placed(text, length)) {
                        // Every place of a chunk.
                        for (std::size_t first = 0; first < 16; ++first) {
                            check.expect(path, 'N', bytes, first,
                                         static_cast<std::uint8_t>(decimals));
                        }
                    }
                }
                // A field of digits, and one with a point before the last 1,
                // 2 or 4 of them, with each kind of byte at each place.
                const std::string digits = "1234567890123456789012345678901234567890";
                std::vector<std::string> fields = {digits.substr(0, length)};
                for (const std::size_t after : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
                    if (after < length) {
                        std::string with_point = digits.substr(0, length);
                        with_point[length - 1 - after] = '.';
                        fields.push_back(with_point);
                    }
                }
                for (const std::string& field : fields) {
                    for (std::size_t at = 0; at < length; ++at) {
                        for (const char kind : " \0.+-0a*e/:\xB5"sv) {
                            std::string bytes = field;
                            bytes[at] = kind;
                            check.expect(path, 'N', bytes, at % 16,
                                         static_cast<std::uint8_t>(decimals));
                        }
                    }
                }
            }
        }
    }
}

TEST(TypedColumns, DatesOfEveryMonthAndDayAsTheGeneralWriterWritesThem)
{
    std::vector<std::string> dates = {"        ", "00000000", "\0\0\0\0\0\0\0\0"s, "2005 1 3",
                                      "1.1.2005", "20051340", "0000\x00"s + "101"};
    for (const unsigned year : {0U, 1U, 4U, 100U, 400U, 1600U, 1900U, 2000U, 2023U, 2024U, 9999U}) {
        for (unsigned month = 0; month <= 13; ++month) {
            for (unsigned day = 0; day <= 32; ++day) {
                char text[16];
                std::snprintf(text, sizeof text, "%04u%02u%02u", year, month, day);
                dates.emplace_back(text);
            }
        }
    }
    // Each byte near the digits, and each that carries, at each place.
    for (std::size_t at = 0; at < 8; ++at) {
        for (const int byte : {0x00, 0x20, 0x2F, 0x3A, 0x3F, 0x40, 0x70, 0xB0, 0xF0, 0xFA, 0xFF}) {
            std::string date = "20240229";
            date[at] = static_cast<char>(byte);
            dates.push_back(date);
        }
    }
    TypedColumnCheck check;
    for (const ChunkPath path : runnable_chunk_paths()) {
        SCOPED_TRACE(chunk_path_name(path));
        for (const std::string& date : dates) {
            for (const std::size_t first : {std::size_t{0}, std::size_t{5}, std::size_t{13}}) {
                check.expect(path, 'D', date, first);
            }
        }
        // Other lengths are the general writer's.
        check.expect(path, 'D', "2005010", 3);
        check.expect(path, 'D', "202401011", 3);
    }
}

TEST(TypedColumns, LogicalsOfEveryByteAsTheGeneralWriterWritesThem)
{
    TypedColumnCheck check;
    for (const ChunkPath path : runnable_chunk_paths()) {
        SCOPED_TRACE(chunk_path_name(path));
        for (int byte = 0; byte < 256; ++byte) {
            check.expect(path, 'L', std::string(1, static_cast<char>(byte)), 7);
        }
        for (const std::string_view bytes : {"  T"sv, " ? "sv, "TT"sv}) {
            check.expect(path, 'L', bytes, 7);
        }
    }
}

TEST(TypedColumns, NullsAndOtherTypesGoThroughTheGeneralWriter)
{
    TypedColumnCheck check;
    for (const ChunkPath path : runnable_chunk_paths()) {
        SCOPED_TRACE(chunk_path_name(path));
        // Nullable numbers, dates, logicals and texts, null and not.
        for (const std::string_view flags : {"\x01"sv, "\x00"sv}) {
            check.expect(path, 'N', "   12", 3, 0, {0, no_flag_bit}, flags);
            check.expect(path, 'D', "20240229", 3, 0, {0, no_flag_bit}, flags);
            check.expect(path, 'L', "T", 3, 0, {0, no_flag_bit}, flags);
            check.expect(path, 'C', "a&b ", 3, 0, {0, no_flag_bit}, flags);
            check.expect(path, 'V', "ab  \x00\x02"s, 3, 0, {1, 0}, flags);
        }
        check.expect(path, 'F', "  1.5E+3", 3, 1);
        check.expect(path, 'F', "    1e5e", 3);
        check.expect(path, 'I', "\x01\x02\x03\x04"s, 3);
        check.expect(path, 'T', "\x8F\x5F\x25\x00\x00\x00\x00\x00"s, 3);
        check.expect(path, 'Q', "\x12\x34"s, 3);
        check.expect(path, 'N', std::string(41, ' ') + "-7.25", 3, 2);
    }
}

TEST(TypedColumns, ARecordOfTextAndTypedColumnsInOnePass)
{
    const auto field = [](char type, std::uint8_t decimals, std::size_t length) {
        TypedField typed;
        typed.type = type;
        typed.kind = classify_field(type, 0x03, length);
        typed.decimals = decimals;
        typed.end_tag_size = 4;
        return typed;
    };
    std::vector<std::pair<TypedField, std::string>> fields = {
        {field('N', 0, 8), "      87"},
        {field('C', 0, 6), "M\xFC"
                           "ller"},
        {field('D', 0, 8), "19601101"},
        {field('N', 2, 12), "   -12345.67"},
        {field('L', 0, 1), "T"},
        {field('C', 0, 5), "A&B  "},
        {field('N', 0, 4), "12-3"},
        {field('D', 0, 8), "20051340"},
        {field('L', 0, 1), "X"},
        {field('N', 4, 20), "          -1.5000   "},
        {field('D', 0, 8), "        "},
        {field('C', 0, 1), "\x08"},
    };
    for (std::size_t at = 0; at < fields.size(); ++at) {
        fields[at].first.field = at + 1;
    }
    TypedColumnCheck check;
    for (const ChunkPath path : runnable_chunk_paths()) {
        SCOPED_TRACE(chunk_path_name(path));
        for (std::size_t first = 0; first < 16; ++first) {
            check.expect_record(path, fields, first);
        }
    }
}
