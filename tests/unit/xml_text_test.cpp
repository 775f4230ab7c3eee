#include "text/xml_text.h"

#include "text/byte_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

constexpr DocumentEncoding all_encodings[] = {
    DocumentEncoding::utf8, DocumentEncoding::windows_1252, DocumentEncoding::windows_1250};

constexpr Decoding utf8_text{CodePage::utf8, false};
constexpr Decoding windows_1252_text{CodePage::windows_1252, false};
constexpr Decoding windows_1250_text{CodePage::windows_1250, false};
constexpr Decoding cp866_text{CodePage::cp866, false};
constexpr Decoding cp932_text{CodePage::cp932, false};
constexpr Decoding latin1_text{CodePage::iso_8859_1, false};
constexpr Decoding automatic_1252{CodePage::windows_1252, true};
constexpr Decoding automatic_1250{CodePage::windows_1250, true};

// A byte filled around the written value, which must survive the writing.
constexpr char guard = '\x5A';
constexpr std::size_t guard_size = 16;

// The value through write_well_formed_value into a buffer of exactly the
// bound, with guard bytes after it that must stay untouched.
std::string written_value(std::string_view raw, Decoding decoding, DocumentEncoding encoding)
{
    const std::size_t bound = well_formed_value_bound(raw.size(), encoding);
    std::vector<char> buffer(bound + guard_size, guard);
    const char* end = write_well_formed_value(buffer.data(), raw, decoding, encoding);
    EXPECT_LE(end, buffer.data() + bound);
    for (std::size_t i = bound; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], guard) << "written past the bound";
    }
    return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

// Checks every way of writing a value against the plain rule and `expected`.
void expect_value(std::string_view raw, Decoding decoding, DocumentEncoding encoding,
                  std::string_view expected)
{
    const std::string plain = well_formed_value(raw, decoding, encoding);
    EXPECT_EQ(plain, expected) << raw;
    EXPECT_EQ(written_value(raw, decoding, encoding), plain) << raw;
}

// A small generator of repeatable byte strings.
class Bytes {
  public:
    explicit Bytes(std::uint32_t seed) : state_(seed) {}
    unsigned char next()
    {
        state_ = state_ * 1664525U + 1013904223U;
        return static_cast<unsigned char>(state_ >> 24U);
    }

  private:
    std::uint32_t state_;
};

} // namespace

TEST(DocumentEncoding, LabelsAndTheirPages)
{
    for (const DocumentEncoding encoding : all_encodings) {
        EXPECT_EQ(document_encoding_of_label(encoding_label(encoding)), encoding);
    }
    EXPECT_EQ(encoding_label(DocumentEncoding::utf8), "UTF-8");
    EXPECT_EQ(encoding_label(DocumentEncoding::windows_1252), "windows-1252");
    EXPECT_EQ(encoding_label(DocumentEncoding::windows_1250), "windows-1250");
    EXPECT_EQ(document_encoding_of_label("utf-8"), std::nullopt);
    EXPECT_EQ(document_encoding_of_label("*"), std::nullopt);
    EXPECT_EQ(document_encoding_of_label(""), std::nullopt);
    EXPECT_EQ(encoding_code_page(DocumentEncoding::utf8), CodePage::utf8);
    EXPECT_EQ(encoding_code_page(DocumentEncoding::windows_1252), CodePage::windows_1252);
    EXPECT_EQ(encoding_code_page(DocumentEncoding::windows_1250), CodePage::windows_1250);
}

TEST(DocumentEncoding, TextsOfNoNamedPageFallBackByLabel)
{
    const Decoding under_utf8 = automatic_decoding(DocumentEncoding::utf8);
    EXPECT_EQ(under_utf8.code_page, CodePage::windows_1252);
    EXPECT_TRUE(under_utf8.utf8_when_valid);
    const Decoding under_1250 = automatic_decoding(DocumentEncoding::windows_1250);
    EXPECT_EQ(under_1250.code_page, CodePage::windows_1250);
    EXPECT_TRUE(under_1250.utf8_when_valid);
    EXPECT_EQ(automatic_decoding(DocumentEncoding::windows_1252).code_page, CodePage::windows_1252);
    const Decoding names = element_name_decoding();
    EXPECT_EQ(names.code_page, CodePage::windows_1252);
    EXPECT_TRUE(names.utf8_when_valid);
}

TEST(WriteCharacter, BytesOfTheLabelOrACharacterReference)
{
    struct Case {
        char32_t code_point;
        DocumentEncoding encoding;
        std::string_view expected;
    };
    const Case cases[] = {
        {'A', DocumentEncoding::utf8, "A"},
        {'A', DocumentEncoding::windows_1250, "A"},
        {0x7F, DocumentEncoding::windows_1252, "\x7F"},
        {0x80, DocumentEncoding::utf8, "\xC2\x80"},
        {0x80, DocumentEncoding::windows_1252, "&#x80;"},
        {0xE9, DocumentEncoding::utf8, "\xC3\xA9"},
        {0xE9, DocumentEncoding::windows_1252, "\xE9"},
        {0xE9, DocumentEncoding::windows_1250, "\xE9"},
        {0xC3, DocumentEncoding::windows_1250, "&#xC3;"},
        {0x7FF, DocumentEncoding::utf8, "\xDF\xBF"},
        {0x800, DocumentEncoding::utf8, "\xE0\xA0\x80"},
        {0x20AC, DocumentEncoding::windows_1252, "\x80"},
        {0x20AC, DocumentEncoding::windows_1250, "\x80"},
        {0x0160, DocumentEncoding::windows_1250, "\x8A"},
        {0x010D, DocumentEncoding::windows_1250, "\xE8"},
        {0x010D, DocumentEncoding::windows_1252, "&#x10D;"},
        {0x0416, DocumentEncoding::windows_1252, "&#x416;"},
        {0x0416, DocumentEncoding::utf8, "\xD0\x96"},
        {0xFFFD, DocumentEncoding::utf8, "\xEF\xBF\xBD"},
        {0xFFFD, DocumentEncoding::windows_1252, "&#xFFFD;"},
        {0xFFFD, DocumentEncoding::windows_1250, "&#xFFFD;"},
        {0x10000, DocumentEncoding::utf8, "\xF0\x90\x80\x80"},
        {0x1F600, DocumentEncoding::utf8, "\xF0\x9F\x98\x80"},
        {0x1F600, DocumentEncoding::windows_1252, "&#x1F600;"},
        {0x10FFFF, DocumentEncoding::windows_1250, "&#x10FFFF;"},
    };
    for (const Case& c : cases) {
        char bytes[max_character_bytes + guard_size];
        const char* end = write_character(bytes, c.code_point, c.encoding);
        EXPECT_EQ(std::string_view(bytes, static_cast<std::size_t>(end - bytes)), c.expected)
            << std::hex << static_cast<std::uint32_t>(c.code_point);
        EXPECT_LE(static_cast<std::size_t>(end - bytes), max_character_bytes);
        EXPECT_EQ(encoding_holds(c.encoding, c.code_point), !c.expected.starts_with("&#x"));
    }
}

TEST(WellFormedValue, CleansEscapesAndDecodes)
{
    struct Case {
        std::string_view raw;
        Decoding decoding;
        DocumentEncoding encoding;
        std::string_view expected;
    };
    constexpr DocumentEncoding utf8 = DocumentEncoding::utf8;
    constexpr DocumentEncoding cp1252 = DocumentEncoding::windows_1252;
    constexpr DocumentEncoding cp1250 = DocumentEncoding::windows_1250;
    const Case cases[] = {
        // The escapes; every '&' is a character, not only the first.
        {"A & B & C", utf8_text, utf8, "A &amp; B &amp; C"},
        {"&", utf8_text, utf8, "&amp;"},
        {"<a href>", windows_1252_text, cp1252, "&lt;a href&gt;"},
        {"]]>", utf8_text, utf8, "]]&gt;"},
        {"\"'", utf8_text, utf8, "\"'"},
        // Line ends: CR as a reference, LF as CR LF, TAB as it is.
        {"AB\r\nCD", utf8_text, utf8, "AB&#13;\r\nCD"},
        {"A\rB", utf8_text, cp1252, "A&#13;B"},
        {"A\nB", utf8_text, utf8, "A\r\nB"},
        {"A\tB\t", utf8_text, utf8, "A\tB\t"},
        // The default cleaning: NUL ends the text, leading control bytes
        // make fixed texts, trailing CR, LF and spaces go.
        {"AB\0CD"sv, utf8_text, utf8, "AB"},
        {"\0"sv, windows_1252_text, cp1252, ""},
        {"\x08whatever", utf8_text, utf8, "True"},
        {"\x09", windows_1252_text, cp1252, "False"},
        {"\x0A\x0A\x0A", utf8_text, utf8, " "},
        {"\x0D", utf8_text, utf8, " "},
        {"\x14x", utf8_text, utf8, " "},
        {"AB\r\n", utf8_text, utf8, "AB"},
        {"AB \r\n  ", utf8_text, utf8, "AB"},
        {"   12.50", utf8_text, utf8, "   12.50"},
        {" ", utf8_text, utf8, " "},
        {"    ", utf8_text, utf8, ""},
        {"", utf8_text, utf8, ""},
        // Other control bytes are characters XML forbids.
        {"\x15x", utf8_text, utf8, "\xEF\xBF\xBDx"},
        {"A\x01"
         "B",
         utf8_text, utf8,
         "A\xEF\xBF\xBD"
         "B"},
        {"A\x1F", windows_1252_text, cp1252, "A&#xFFFD;"},
        {"A\x0B", windows_1250_text, cp1250, "A&#xFFFD;"},
        {"\x7F", utf8_text, utf8, "\x7F"},
        // windows-1252 text under each label.
        {"\x80", windows_1252_text, utf8, "\xE2\x82\xAC"},
        {"\x80", windows_1252_text, cp1252, "\x80"},
        {"\x80", windows_1252_text, cp1250, "\x80"},
        {"\x81", windows_1252_text, utf8, "\xEF\xBF\xBD"},
        {"\x81", windows_1252_text, cp1252, "&#xFFFD;"},
        {"Caf\xE9", windows_1252_text, utf8, "Caf\xC3\xA9"},
        {"Caf\xE9", windows_1252_text, cp1250, "Caf\xE9"},
        {"\xC3"
         "x",
         windows_1252_text, cp1250, "&#xC3;x"},
        {"\x8C", windows_1252_text, cp1250, "&#x152;"},
        // Text in other pages.
        {"\x8A\xE8", windows_1250_text, cp1252, "\x8A&#x10D;"},
        {"\x8A\xE8", windows_1250_text, cp1250, "\x8A\xE8"},
        {"\x86", cp866_text, utf8, "\xD0\x96"},
        {"\x86"
         "a",
         cp866_text, cp1252, "&#x416;a"},
        {"\x80", latin1_text, cp1252, "&#x80;"},
        {"\x80", latin1_text, utf8, "\xC2\x80"},
        {"\x82\xA0", cp932_text, utf8, "\xE3\x81\x82"},
        {"\x82\xA0", cp932_text, cp1252, "&#x3042;"},
        {"A\x82", cp932_text, utf8, "A\xEF\xBF\xBD"},
        {"\x82<b>", cp932_text, utf8, "\xEF\xBF\xBD&lt;b&gt;"},
        {"\x82\xA0   ", cp932_text, utf8, "\xE3\x81\x82"},
        // UTF-8 text.
        {"\xC3\xA9", utf8_text, cp1252, "\xE9"},
        {"\xC3\xA9", utf8_text, utf8, "\xC3\xA9"},
        {"\xC3", utf8_text, utf8, "\xEF\xBF\xBD"},
        {"\xC3"
         "A",
         utf8_text, cp1252, "&#xFFFD;A"},
        {"\xEF\xBF\xBE|\xEF\xBF\xBF", utf8_text, utf8, "\xEF\xBF\xBD|\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x80", utf8_text, utf8, "\xF0\x9F\x98\x80"},
        {"\xF0\x9F\x98\x80", utf8_text, cp1250, "&#x1F600;"},
        {"\xED\xA0\x80", utf8_text, utf8, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // No named page: each value as UTF-8 when it is valid UTF-8.
        {"\xC3\xA9", automatic_1252, utf8, "\xC3\xA9"},
        {"\xE9", automatic_1252, utf8, "\xC3\xA9"},
        {"\xC3\xA9\xE9", automatic_1252, utf8, "\xC3\x83\xC2\xA9\xC3\xA9"},
        {"\xE8", automatic_1250, cp1250, "\xE8"},
        {"\xC4\x8D", automatic_1250, cp1250, "\xE8"},
        {"\xE8", automatic_1252, cp1252, "\xE8"},
    };
    for (const Case& c : cases) {
        expect_value(c.raw, c.decoding, c.encoding, c.expected);
    }
}

TEST(WellFormedValue, EveryByteOfWindows1252UnderEachLabel)
{
    const std::u32string high_1252 = U"\u20AC\uFFFD\u201A\u0192\u201E\u2026\u2020\u2021"
                                     U"\u02C6\u2030\u0160\u2039\u0152\uFFFD\u017D\uFFFD"
                                     U"\uFFFD\u2018\u2019\u201C\u201D\u2022\u2013\u2014"
                                     U"\u02DC\u2122\u0161\u203A\u0153\uFFFD\u017E\u0178";
    for (int byte = 0; byte < 256; ++byte) {
        // Between two letters, so that neither a fixed text nor trimming
        // applies.
        const std::string raw = "x"s + static_cast<char>(byte) + "x";
        for (const DocumentEncoding encoding : all_encodings) {
            char32_t character = static_cast<char32_t>(byte);
            if (byte >= 0x80 && byte < 0xA0) {
                character = high_1252[static_cast<std::size_t>(byte - 0x80)];
            }
            std::string middle;
            if (byte == 0) {
                expect_value(raw, windows_1252_text, encoding, "x");
                continue;
            }
            if (byte == '&') {
                middle = "&amp;";
            } else if (byte == '<') {
                middle = "&lt;";
            } else if (byte == '>') {
                middle = "&gt;";
            } else if (byte == '\r') {
                middle = "&#13;";
            } else if (byte == '\n') {
                middle = "\r\n";
            } else {
                const char32_t allowed = byte < 0x20 && byte != '\t' ? 0xFFFD : character;
                char bytes[max_character_bytes];
                middle.assign(bytes, write_character(bytes, allowed, encoding));
            }
            expect_value(raw, windows_1252_text, encoding, "x" + middle + "x");
        }
        // Under its own label a defined byte stays as it is.
        if (byte >= 0x20 && byte != '&' && byte != '<' && byte != '>' &&
            !(byte >= 0x80 && byte < 0xA0 &&
              high_1252[static_cast<std::size_t>(byte - 0x80)] == 0xFFFD)) {
            EXPECT_EQ(well_formed_value(raw, windows_1252_text, DocumentEncoding::windows_1252),
                      raw);
        }
    }
}

TEST(WellFormedValue, TheBoundHoldsAndIsReached)
{
    // One byte that becomes "&#xFFFD;" under a one-byte label, and "False",
    // "&amp;" or "&#13;" under UTF-8: the most each label writes per byte.
    EXPECT_EQ(well_formed_value("\x81", windows_1252_text, DocumentEncoding::windows_1252).size(),
              well_formed_value_bound(1, DocumentEncoding::windows_1252));
    EXPECT_EQ(well_formed_value("\x09", utf8_text, DocumentEncoding::utf8).size(),
              well_formed_value_bound(1, DocumentEncoding::utf8));
    EXPECT_EQ(well_formed_value("&&&&", utf8_text, DocumentEncoding::utf8).size(),
              well_formed_value_bound(4, DocumentEncoding::utf8));
    EXPECT_EQ(value_growth(DocumentEncoding::windows_1250), 8U);
    EXPECT_EQ(value_growth(DocumentEncoding::utf8), 5U);
}

TEST(WellFormedValue, TheWriterAgreesWithThePlainRuleOnEveryPageAndLabel)
{
    // Bytes from the ones that change values, and any byte at all.
    const std::string_view special = "&<>\r\n\t\0\x08\x09\x14\x1F \x7F\x80\x81\xA0\xC3\xA9\xE2\x82"
                                     "\xAC\xEF\xBF\xBE\xF0\x9F\x98\xD0\x96\x82\xFF"sv;
    Bytes bytes(20);
    for (int round = 0; round < 1000; ++round) {
        std::string raw;
        const std::size_t length = bytes.next() % 12U;
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned char pick = bytes.next();
            raw += pick < 0x80 ? special[pick % special.size()] : static_cast<char>(bytes.next());
        }
        for (const CodePage page : known_code_pages) {
            for (const bool utf8_when_valid : {false, true}) {
                for (const DocumentEncoding encoding : all_encodings) {
                    const Decoding decoding{page, utf8_when_valid};
                    const std::string plain = well_formed_value(raw, decoding, encoding);
                    ASSERT_EQ(written_value(raw, decoding, encoding), plain)
                        << raw << " " << static_cast<int>(page);
                }
            }
        }
    }
}

namespace {

// The whole-text rule that a text written piece by piece is held to.
std::string whole_text(std::string_view text, CodePage page, DocumentEncoding encoding)
{
    const std::string_view trimmed = trim_right(text);
    std::string out(well_formed_value_bound(trimmed.size(), encoding), '\0');
    const char* end = write_well_formed_text(out.data(), trimmed, Decoding{page, false}, encoding);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

// Writes the bytes that `write` puts into a buffer of exactly `room`
// bytes after `out`, checking that it stays within them.
template <typename Write> void append_within(std::string& out, std::size_t room, Write write)
{
    std::vector<char> buffer(room + guard_size, guard);
    const char* end = write(buffer.data());
    ASSERT_LE(end, buffer.data() + room);
    for (std::size_t i = room; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], guard) << "written past the room";
    }
    out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

// `text` written through `stream`, started afresh, in pieces whose sizes
// are taken in turn from `sizes`, each piece handed over until all of it is
// taken.
std::string streamed_text(TextStream& stream, std::string_view text,
                          const std::vector<std::size_t>& sizes, CodePage page,
                          DocumentEncoding encoding, const WellFormedText* outputs_of = nullptr)
{
    if (outputs_of != nullptr) {
        start_text(stream, page, *outputs_of);
    } else {
        start_text(stream, page, encoding);
    }
    std::string out;
    for (std::size_t from = 0, turn = 0; from < text.size(); ++turn) {
        std::string_view piece = text.substr(from, sizes[turn % sizes.size()]);
        from += piece.size();
        while (!piece.empty()) {
            std::size_t taken = 0;
            append_within(out, text_piece_room(piece.size(), encoding), [&](char* to) {
                const TextPieceWritten written = write_text_piece(stream, to, piece);
                taken = written.taken;
                return written.end;
            });
            piece.remove_prefix(taken);
        }
    }
    append_within(out, text_piece_room(0, encoding),
                  [&](char* to) { return finish_text(stream, to); });
    return out;
}

// streamed_text through a stream of its own.
std::string streamed_text(std::string_view text, const std::vector<std::size_t>& sizes,
                          CodePage page, DocumentEncoding encoding)
{
    TextStream stream;
    return streamed_text(stream, text, sizes, page, encoding);
}

// Bytes that texts of each page are made of: its characters of one and more
// bytes, the bytes a value's writing changes, the trimmed blanks, and
// sequences cut short or left undefined.
struct TextAlphabet {
    CodePage page;
    std::vector<std::string_view> units;
};

std::vector<TextAlphabet> text_alphabets()
{
    const std::vector<std::string_view> common = {"a",      "Z",    "&",    "<",    ">",   "\t",
                                                  "\x01"sv, "\0"sv, " ",    " ",    "   ", "\r",
                                                  "\n",     "\r\n", "\r\n", " \r\n"};
    std::vector<TextAlphabet> alphabets = {
        {CodePage::cp932,
         {"\x82\xA0", "\x88\x9F", "\x81\x40", "\xA6", "\xDF", "\x82", "\x82 ", "\x82\r", "\x80",
          "\xA0", "\xFD", "\x81\x7F", "\xEF\x40", "\x82\x82\xA0"}},
        {CodePage::cp936, {"\xB0\xA1", "\xD6\xD0", "\x81\x40", "\x80", "\xFF", "\xB0", "\xB0 "}},
        {CodePage::utf8,
         {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\xEF\xBF\xBE",
          "\xE2\x82", "\xF0\x9F\x98", "\xC3", "\x80", "\xED\xA0\x80", "\xC0\x80", "\xF5",
          "\xE2\x82 "}},
        {CodePage::windows_1252, {"\x80", "\x81", "\xE9", "\xFF", "\x9D", "\xA0"}},
        {CodePage::cp866, {"\x80", "\xAF", "\xFF"}},
    };
    for (TextAlphabet& alphabet : alphabets) {
        alphabet.units.insert(alphabet.units.end(), common.begin(), common.end());
    }
    return alphabets;
}

} // namespace

TEST(TextStream, PiecesCutAnywhereComeOutAsTheWholeTrimmedText)
{
    Bytes bytes(21);
    for (const TextAlphabet& alphabet : text_alphabets()) {
        for (int round = 0; round < 300; ++round) {
            std::string text;
            const std::size_t units = bytes.next() % 40U;
            for (std::size_t i = 0; i < units; ++i) {
                text += alphabet.units[bytes.next() % alphabet.units.size()];
            }
            // Pieces of one byte, of a few, and of the whole text at once.
            std::vector<std::size_t> sizes;
            sizes.reserve(5);
            for (int i = 0; i < 5; ++i) {
                sizes.push_back(1 + bytes.next() % 7U);
            }
            for (const DocumentEncoding encoding : all_encodings) {
                const std::string expected = whole_text(text, alphabet.page, encoding);
                ASSERT_EQ(streamed_text(text, sizes, alphabet.page, encoding), expected)
                    << text << " in page " << static_cast<int>(alphabet.page);
                ASSERT_EQ(streamed_text(text, {1}, alphabet.page, encoding), expected) << text;
                ASSERT_EQ(streamed_text(text, {text.size() + 1}, alphabet.page, encoding), expected)
                    << text;
            }
        }
    }
}

TEST(TextStream, LongRunsOfBlanksAreWrittenInsideAndDroppedAtTheEnd)
{
    // Runs longer than are written at a time, of one blank, of CR LF pairs
    // and of blanks that change at every byte; with an unfinished character
    // before them, which the run then ends.
    std::string spaces(10000, ' ');
    std::string lines;
    std::string mixed;
    for (int i = 0; i < 3000; ++i) {
        lines += "\r\n";
        mixed += i % 3 == 0 ? " \r" : "\n";
    }
    for (const std::string& run : {spaces, lines, mixed}) {
        for (const std::string_view before : {"x"sv, "\x82"sv, "\xE2\x82"sv}) {
            const std::string at_end = std::string(before).append(run);
            const std::string inside = std::string(at_end).append("\x82\xA0").append(run) + 'y';
            for (const CodePage page : {CodePage::cp932, CodePage::utf8}) {
                for (const std::string& text : {inside, at_end}) {
                    for (const std::vector<std::size_t>& sizes :
                         {std::vector<std::size_t>{1}, {3, 4096, 1}, {65536}}) {
                        EXPECT_EQ(streamed_text(text, sizes, page, DocumentEncoding::utf8),
                                  whole_text(text, page, DocumentEncoding::utf8));
                    }
                }
            }
        }
    }
}

TEST(TextStream, BlanksForgottenAndWrittenAgainAsInnerText)
{
    // The caller's way with a run of blanks too long to hold back: the
    // stream forgets it, and the caller writes it again once other text is
    // seen to follow; the character carried before it still ends at it.
    std::string run;
    for (std::size_t i = 0; i < 3 * held_blanks_limit; ++i) {
        run += i % 2 == 0 ? " " : "\r\n";
    }
    const std::string before = "a\x82";
    const std::string text = before + run + "b";
    for (const DocumentEncoding encoding : all_encodings) {
        TextStream stream;
        start_text(stream, CodePage::cp932, encoding);
        std::string out;
        const std::string first = before + run;
        for (std::size_t from = 0; from < first.size();) {
            const std::string_view piece = std::string_view(first).substr(from, 100);
            std::size_t taken = 0;
            append_within(out, text_piece_room(piece.size(), encoding), [&](char* to) {
                const TextPieceWritten written = write_text_piece(stream, to, piece);
                taken = written.taken;
                return written.end;
            });
            from += taken;
        }
        EXPECT_TRUE(holds_too_many_blanks(stream));
        EXPECT_EQ(held_blank_bytes(stream), run.size());
        forget_blanks(stream);
        EXPECT_FALSE(holds_too_many_blanks(stream));
        append_within(out, text_piece_room(run.size(), encoding),
                      [&](char* to) { return write_inner_text(stream, to, run); });
        append_within(out, text_piece_room(1, encoding),
                      [&](char* to) { return write_text_piece(stream, to, "b"sv).end; });
        append_within(out, text_piece_room(0, encoding),
                      [&](char* to) { return finish_text(stream, to); });
        EXPECT_EQ(out, whole_text(text, CodePage::cp932, encoding));
    }
}

TEST(TextStream, AStreamServesTextAfterText)
{
    // What one text carries and holds back at its end is gone for the next:
    // neither the lead byte nor the blanks go with the next text's bytes.
    TextStream stream;
    EXPECT_EQ(streamed_text(stream, "a \x82"sv, {2}, CodePage::cp932, DocumentEncoding::utf8),
              "a \xEF\xBF\xBD");
    EXPECT_EQ(streamed_text(stream, "\xA1 b  "sv, {2}, CodePage::cp932, DocumentEncoding::utf8),
              "\xEF\xBD\xA1 b");
    EXPECT_EQ(streamed_text(stream, "\xA1"sv, {1}, CodePage::cp932, DocumentEncoding::utf8),
              "\xEF\xBD\xA1");
}

TEST(WellFormedName, EveryParserTakesTheName)
{
    struct Case {
        std::string_view bytes;
        Decoding decoding;
        DocumentEncoding encoding;
        std::string_view expected;
    };
    constexpr DocumentEncoding utf8 = DocumentEncoding::utf8;
    constexpr DocumentEncoding cp1252 = DocumentEncoding::windows_1252;
    constexpr DocumentEncoding cp1250 = DocumentEncoding::windows_1250;
    const Case cases[] = {
        {"NAME", automatic_1252, utf8, "NAME"},
        {"A.B-C_D9", automatic_1252, utf8, "A.B-C_D9"},
        {"1ST", automatic_1252, utf8, "_1ST"},
        {"A B", automatic_1252, utf8, "A_B"},
        {"", automatic_1252, utf8, "_"},
        {"_X", automatic_1252, utf8, "_X"},
        {"-X", automatic_1252, cp1252, "_-X"},
        {".X", automatic_1252, cp1252, "_.X"},
        // Namespaces would read a colon.
        {":A", automatic_1252, utf8, "_A"},
        {"A:B", automatic_1252, utf8, "A_B"},
        {"A&B<C>", windows_1252_text, cp1252, "A_B_C_"},
        {"A\0B"sv, windows_1252_text, utf8, "A_B"},
        {"A\nB", windows_1252_text, utf8, "A_B"},
        // Letters, extenders, combining characters and digits beyond ASCII.
        {"\xC0\xD6\xD8", windows_1252_text, utf8, "\xC3\x80\xC3\x96\xC3\x98"},
        {"A\xD7"
         "B",
         windows_1252_text, utf8, "A_B"},
        {"\xD7", windows_1252_text, utf8, "_"},
        {"A\xB7"
         "B",
         windows_1252_text, utf8,
         "A\xC2\xB7"
         "B"},
        {"\xB7"
         "A",
         windows_1252_text, cp1252,
         "_\xB7"
         "A"},
        {"\xB5", windows_1252_text, utf8, "_"},
        {"\xC4\xB1\xC4\xB2", utf8_text, utf8, "\xC4\xB1_"},
        {"e\xCC\x81", utf8_text, utf8, "e\xCC\x81"},
        {"\xCC\x81"
         "e",
         utf8_text, utf8,
         "_\xCC\x81"
         "e"},
        {"\xD9\xA0", utf8_text, utf8, "_\xD9\xA0"},
        {"\xE4\xB8\xAD\xE6\x96\x87", utf8_text, utf8, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"\xE9\xBE\xA5\xE9\xBE\xA6", utf8_text, utf8, "\xE9\xBE\xA5_"},
        {"\xE3\x80\x87", utf8_text, utf8, "\xE3\x80\x87"},
        {"\xEA\xB0\x80", utf8_text, utf8, "\xEA\xB0\x80"},
        {"\xED\x9E\xA4", utf8_text, utf8, "_"},
        {"\xF0\x9F\x98\x80", utf8_text, utf8, "_"},
        {"\xFF"
         "A",
         utf8_text, utf8, "_A"},
        // A character the label cannot hold: names take no references.
        {"\x86", cp866_text, utf8, "\xD0\x96"},
        {"\x86", cp866_text, cp1252, "_"},
        {"A\x86", cp866_text, cp1250, "A_"},
        {"\xC9T\xC9", windows_1252_text, cp1252, "\xC9T\xC9"},
        {"\xE8", windows_1250_text, cp1250, "\xE8"},
        {"\xE8", windows_1250_text, cp1252, "_"},
        {"\x82\xA0", cp932_text, utf8, "\xE3\x81\x82"},
        {"\x82", cp932_text, utf8, "_"},
        // No named page: each name as UTF-8 when valid.
        {"GR\xC3\x96\xC3\x9F"
         "E",
         automatic_1252, utf8,
         "GR\xC3\x96\xC3\x9F"
         "E"},
        {"GR\xD6\xDF"
         "E",
         automatic_1252, utf8,
         "GR\xC3\x96\xC3\x9F"
         "E"},
        {"GR\xD6\xDF"
         "E",
         automatic_1252, cp1252,
         "GR\xD6\xDF"
         "E"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(well_formed_name(c.bytes, c.decoding, c.encoding), c.expected) << c.bytes;
    }
}

TEST(WellFormedName, RecordAndRootNames)
{
    EXPECT_EQ(well_formed_record_name("RECORD", DocumentEncoding::utf8), "RECORD");
    EXPECT_EQ(well_formed_record_name("", DocumentEncoding::utf8), "_");
    EXPECT_EQ(well_formed_record_name("R \xC3\x84", DocumentEncoding::utf8), "R_\xC3\x84");
    EXPECT_EQ(well_formed_record_name("R\xC4", DocumentEncoding::utf8), "R\xC3\x84");
    EXPECT_EQ(well_formed_record_name("R\xC4", DocumentEncoding::windows_1252), "R\xC4");
    EXPECT_EQ(well_formed_record_name("\xC3\x84", DocumentEncoding::windows_1250), "\xC4");

    EXPECT_EQ(well_formed_root_name("sub dir/My Table", DocumentEncoding::utf8), "My_Table");
    EXPECT_EQ(well_formed_root_name("C:\\Daten\\1990", DocumentEncoding::utf8), "_1990");
    EXPECT_EQ(well_formed_root_name("dir/", DocumentEncoding::windows_1252), "_");
    EXPECT_EQ(well_formed_root_name("C:Kunden", DocumentEncoding::utf8), "C_Kunden");
    EXPECT_EQ(well_formed_root_name("daten/M\xFCller", DocumentEncoding::utf8), "M\xC3\xBCller");
}

TEST(WellFormedAttributeValue, EscapesWhatAnAttributeValueCannotHoldAsItIs)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Kunden.xsd", "Kunden.xsd"},
        {"A&B <\"1\">.xsd", "A&amp;B &lt;&quot;1&quot;&gt;.xsd"},
        // A parser reads a line end or a tab in an attribute as a space.
        {"a\tb\nc\rd.xsd", "a&#9;b&#10;c&#13;d.xsd"},
        // Nothing is trimmed or cleaned: the bytes are a file name.
        {"\x09 x  ", "&#9; x  "},
        {"K\xF6ln.xsd", "K\xC3\xB6ln.xsd"},
    };
    for (const auto& [bytes, value] : cases) {
        EXPECT_EQ(well_formed_attribute_value(bytes, automatic_1252, DocumentEncoding::utf8), value)
            << value;
    }
    EXPECT_EQ(
        well_formed_attribute_value("\xD0\x96.xsd", utf8_text, DocumentEncoding::windows_1252),
        "&#x416;.xsd");
}

namespace {

// The pages of one byte per character.
std::vector<CodePage> single_byte_pages()
{
    std::vector<CodePage> pages;
    for (const CodePage page : known_code_pages) {
        if (page != CodePage::utf8 && page != CodePage::cp932 && page != CodePage::cp936 &&
            page != CodePage::cp949 && page != CodePage::cp950) {
            pages.push_back(page);
        }
    }
    return pages;
}

// Texts that put each of the 256 bytes at every place of a word and every
// length from 0 to 40 bytes, between letters and before trailing blanks.
std::vector<std::string> every_byte_texts()
{
    std::vector<std::string> texts;
    for (int byte = 0; byte < 256; ++byte) {
        const char b = static_cast<char>(byte);
        texts.push_back("x"s + b + "y");
        texts.push_back(std::string(static_cast<std::size_t>(byte % 41), b));
        texts.push_back("\xE4"
                        "bc"s +
                        b + b + "  \r\n");
    }
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string text(length, 'm');
            text[at] = static_cast<char>((length * 41 + at * 7) % 256);
            texts.push_back(text);
        }
    }
    return texts;
}

} // namespace

TEST(ByteOutputs, EachByteAloneAsTheDecoderWritesIt)
{
    for (const CodePage page : single_byte_pages()) {
        for (const DocumentEncoding encoding : all_encodings) {
            const ByteOutputs outputs = byte_outputs(Decoding{page, false}, encoding);
            ASSERT_TRUE(outputs.single_byte_page);
            EXPECT_FALSE(outputs.values_decoded);
            std::size_t undefined = 0;
            for (int byte = 0; byte < 256; ++byte) {
                const char b = static_cast<char>(byte);
                const std::string alone = whole_text("x"s + b + "x", page, encoding);
                const ByteOutput& output = outputs.of[static_cast<std::size_t>(byte)];
                ASSERT_EQ("x" + std::string(output.bytes.data(), output.length) + "x", alone)
                    << static_cast<int>(page) << " " << byte;
                // Under the page's own label every byte it cannot hold as
                // it is lies from 0x80 to 0x9F, where its marks look.
                const bool as_it_is = alone == "x"s + b + "x";
                if (byte >= 0x80 && outputs.own_page && !as_it_is) {
                    EXPECT_LT(byte, 0xA0) << static_cast<int>(page);
                    ++undefined;
                }
            }
            const bool label_page = encoding_code_page(encoding) == page;
            EXPECT_EQ(outputs.own_page, label_page) << static_cast<int>(page);
            if (label_page) {
                // windows-1252 and windows-1250 each leave five bytes undefined.
                EXPECT_EQ(undefined, 5U);
            }
        }
    }
    // Pages of pairs and UTF-8 keep the decoder for the bytes from 0x80 up.
    for (const CodePage page : {CodePage::cp932, CodePage::utf8}) {
        const ByteOutputs outputs = byte_outputs(Decoding{page, false}, DocumentEncoding::utf8);
        EXPECT_FALSE(outputs.single_byte_page);
        EXPECT_TRUE(outputs.values_decoded);
        EXPECT_EQ(outputs.of[0x82].length, 0U);
        EXPECT_EQ(std::string(outputs.of['<'].bytes.data(), outputs.of['<'].length), "&lt;");
    }
    EXPECT_TRUE(byte_outputs(automatic_1252, DocumentEncoding::utf8).values_decoded);
}

TEST(ByteOutputs, OnlyTheTextTheyWereBuiltForIsWrittenFromThem)
{
    WellFormedText text = well_formed_text(windows_1252_text, DocumentEncoding::utf8);
    EXPECT_TRUE(writes_from_bytes(text));
    text.encoding = DocumentEncoding::windows_1250;
    EXPECT_FALSE(writes_from_bytes(text));
    text = well_formed_text(windows_1252_text, DocumentEncoding::utf8);
    text.decoding = automatic_1252;
    EXPECT_FALSE(writes_from_bytes(text));
    EXPECT_FALSE(writes_from_bytes(WellFormedText{windows_1252_text, DocumentEncoding::utf8, {}}));
}

TEST(TextStream, FromByteOutputsAsTheDecoderWritesOnEverySingleBytePage)
{
    const std::vector<std::string> texts = every_byte_texts();
    for (const CodePage page : single_byte_pages()) {
        for (const DocumentEncoding encoding : all_encodings) {
            // Read in the page by name, and in the page that a text not
            // valid UTF-8 falls back to.
            for (const bool utf8_when_valid : {false, true}) {
                const WellFormedText text =
                    well_formed_text(Decoding{page, utf8_when_valid}, encoding);
                TextStream stream;
                for (const std::string& whole : texts) {
                    const std::string expected = whole_text(whole, page, encoding);
                    for (const std::vector<std::size_t>& sizes :
                         {std::vector<std::size_t>{whole.size() + 1}, {3, 1, 8}}) {
                        ASSERT_EQ(streamed_text(stream, whole, sizes, page, encoding, &text),
                                  expected)
                            << static_cast<int>(page) << " " << whole;
                        ASSERT_NE(stream.outputs, nullptr);
                    }
                }
            }
        }
    }
    // A text read in another page than the outputs' is written by the decoder.
    const WellFormedText text = well_formed_text(automatic_1252, DocumentEncoding::utf8);
    TextStream stream;
    start_text(stream, CodePage::utf8, text);
    EXPECT_EQ(stream.outputs, nullptr);
}
