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
