// The list of chunk paths and the choice among them, the bound of what the
// kernel writes, and the well-formed values written from the byte outputs
// held to the general writer, byte by byte. What each path writes is held
// to the plain rule by the harness (harness_test.cpp).
#include "document/value_kernel.h"

#include "ways_of_writing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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
