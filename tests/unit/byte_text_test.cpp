#include "text/byte_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

struct SpanCase {
    std::string source;
    std::size_t first;
    std::size_t limit;
    std::string expected;
};

TEST(CopySpan, TakesBytesFromFirstUpToLimitOrNul)
{
    const SpanCase cases[] = {
        {"ABCDEF", 0, 3, "ABC"},
        {"ABCDEF", 2, 10, "CDEF"},
        {"AB\0CD"s, 0, 5, "AB"},
        // Bytes before `first` are never looked at, NULs among them included.
        {"\0\0XY\0Z"s, 2, 4, "XY"},
        {"\0A"s, 0, 2, ""},
        {"ABC", 3, 5, ""},
        {"ABC", 7, 5, ""},
        {"ABC", 1, 0, ""},
    };
    for (const SpanCase& c : cases) {
        EXPECT_EQ(copy_span(c.source, c.first, c.limit), c.expected)
            << "first " << c.first << " limit " << c.limit;
    }
}

TEST(TrimRight, RemovesTrailingCarriageReturnsLineFeedsAndSpacesOnly)
{
    const std::pair<std::string, std::string> cases[] = {
        {"AB \r\n", "AB"}, {"AB\t ", "AB\t"}, {"  AB", "  AB"},
        {" \r\n ", ""},    {"", ""},          {"A\nB\n", "A\nB"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(trim_right(std::string_view(input)), expected);
        std::string in_place = input;
        trim_right(in_place);
        EXPECT_EQ(in_place, expected);
    }
}

namespace {

// The bytes of `source` from `first` on, at most `limit`, up to a NUL, one
// byte at a time.
std::string plain_span(const std::string& source, std::size_t first, std::size_t limit)
{
    std::string span;
    for (std::size_t at = first; at < source.size() && at - first < limit; ++at) {
        if (source[at] == '\0') {
            break;
        }
        span += source[at];
    }
    return span;
}

std::string plain_trim(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

} // namespace

TEST(CopySpan, FindsTheNulAtEveryPositionAndAlignmentOfLongInputs)
{
    // Inputs long enough for several words, the NUL at every position or
    // missing, from every alignment of the source, with every limit around
    // the NUL and the end.
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t nul = 0; nul <= length; ++nul) {
            std::string source;
            for (std::size_t i = 0; i < 8 + length; ++i) {
                source += static_cast<char>(i < 8 ? '\0' : 0x01 + (i * 37) % 0xFE);
            }
            if (nul < length) {
                source[8 + nul] = '\0';
            }
            for (std::size_t first = 0; first <= 8; ++first) {
                for (const std::size_t limit : {length, nul, nul + 1, length + 8 - first,
                                                std::size_t{7}, std::size_t{8}, std::size_t{9}}) {
                    ASSERT_EQ(copy_span(source, first, limit), plain_span(source, first, limit))
                        << "length " << length << " NUL at " << nul << " first " << first
                        << " limit " << limit;
                }
            }
        }
    }
}

TEST(TrimRight, TrimsRunsOfEveryLengthAtEveryAlignment)
{
    const std::string trimmed = " \r\n";
    // A kept part of every length ending in a kept byte of every kind, then
    // a trailing run of every length, seen from every alignment.
    for (const char last : {'x', '\t', '\0', '\x80', '&', '\x0B'}) {
        for (std::size_t kept = 0; kept <= 20; ++kept) {
            for (std::size_t run = 0; run <= 40; ++run) {
                std::string text(kept, ' ');
                for (std::size_t i = 0; i < kept; ++i) {
                    text[i] = i + 1 == kept ? last : static_cast<char>(i % 3 == 0 ? ' ' : 'a');
                }
                for (std::size_t i = 0; i < run; ++i) {
                    text += trimmed[(i * 7 + kept) % trimmed.size()];
                }
                const std::string padded = "12345678" + text;
                for (std::size_t offset = 0; offset < 8; ++offset) {
                    const std::string_view view(padded.data() + 8 - offset, text.size() + offset);
                    ASSERT_EQ(trim_right(view), plain_trim(std::string(view)))
                        << "kept " << kept << " run " << run << " offset " << offset;
                }
            }
        }
    }
}

TEST(WithLineEnds, WritesEveryLineFeedAsCarriageReturnLineFeed)
{
    EXPECT_EQ(with_line_ends("a\nb\r\n\n"), "a\r\nb\r\r\n\r\n");
    EXPECT_EQ(with_line_ends(""), "");
    EXPECT_EQ(with_line_ends("\n"), "\r\n");
    char buffer[8] = {};
    EXPECT_EQ(copy_with_line_ends(buffer, "x\ny") - buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "x\r\ny");
}

struct FindCase {
    std::string line;
    std::string key;
    std::size_t from;
    int expected;
};

TEST(FindText, ScansForwardWithoutSteppingBack)
{
    const FindCase cases[] = {
        {"KUNDEN.DBF", ".DBF", 0, 6},
        {".DBF", ".DBF", 0, 0},
        {"A.DBF.DBF", ".DBF", 2, 5},
        {"X..DBF", ".DBF", 0, -1}, // the second dot broke the match and is not retried
        {"..DBF", ".DBF", 0, -1},
        {"A.D.DBF", ".DBF", 0, -1}, // the dot that broke ".D" is not tried as a start
        {"A.DX.DBF", ".DBF", 0, 4},
        {"UTF-UTF-8", "UTF-8", 0, -1},
        {"KUNDEN.DB", ".DBF", 0, -1},
        {"A.", ".DBF", 0, -1},
        {"", ".DBF", 0, -1},
        {"ABC", "ABC", 3, -1},
        {"ABC", "ABC", 4, -1},
        {" UTF-8", "UTF-8", 0, 1},
        {"ABC", "", 0, 0}, // an empty key is found where the scan starts
        {"ABC", "", 3, 3},
        {"", "", 0, 0},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(find_text(c.line, c.key, c.from), c.expected) << c.line << " / " << c.key;
    }
}

TEST(UpperInPlace, ChangesAsciiLettersOnly)
{
    std::string line = "abz AZ 09 \xE4\xFC-=_{}"s;
    upper_in_place(line);
    EXPECT_EQ(line, "ABZ AZ 09 \xE4\xFC-=_{}"s);
}

TEST(UpperAscii, ChangesTheLettersAToZOnlyOfEveryByte)
{
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<char>(value);
        const bool lower = value >= 'a' && value <= 'z';
        EXPECT_EQ(upper_ascii(byte), lower ? static_cast<char>(value - 'a' + 'A') : byte) << value;
    }
}

struct CaseCase {
    std::string a;
    std::string b;
    bool equal;
};

TEST(EqualButCase, IgnoresTheCaseOfAsciiLettersOnly)
{
    const CaseCase cases[] = {
        {"Kunden.DBF", "kunden.dbf", true},
        {"", "", true},
        {"AbC", "aBc", true},
        {"ABC", "ABCD", false},
        // '@' and '`' lie beside the letters, '[' and '{' after them.
        {"@[", "`{", false},
        {"\xC4", "\xE4", false},
        {"a\0b"s, "A\0B"s, true},
        {"a\0b"s, "A\0C"s, false},
    };
    for (const CaseCase& c : cases) {
        EXPECT_EQ(equal_but_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(equal_but_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}
