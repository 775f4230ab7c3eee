#include "document/value_cleaning.h"
#include "text/value_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace std::string_literals;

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

TEST(FixedText, ReplacesValuesBeginningWithTheMarks)
{
    for (int byte = 0; byte < 256; ++byte) {
        const std::string_view fixed = fixed_text(static_cast<char>(byte));
        if (byte == 0x08) {
            EXPECT_EQ(fixed, "True");
        } else if (byte == 0x09) {
            EXPECT_EQ(fixed, "False");
        } else if (byte >= 0x0A && byte <= 0x14) {
            EXPECT_EQ(fixed, " ") << byte;
        } else {
            EXPECT_TRUE(fixed.empty()) << byte;
        }
    }
}
