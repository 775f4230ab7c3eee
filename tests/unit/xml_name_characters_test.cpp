#include "text/xml_name_characters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>

TEST(NameClass, EachListOfAppendixBHoldsItsNumberOfCharacters)
{
    // The sizes of productions [85] to [89]; a range mistyped in the list
    // changes at least one of them.
    std::map<NameClass, int> counts;
    for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        ++counts[name_class(code_point)];
    }
    EXPECT_EQ(counts[NameClass::base_char], 13602);
    EXPECT_EQ(counts[NameClass::ideographic], 20912);
    EXPECT_EQ(counts[NameClass::combining_char], 437);
    EXPECT_EQ(counts[NameClass::digit], 149);
    EXPECT_EQ(counts[NameClass::extender], 18);
}

TEST(NameClass, TheEdgesOfTheLists)
{
    const std::pair<char32_t, NameClass> cases[] = {
        {0x0040, NameClass::other},          {0x0041, NameClass::base_char},
        {0x005A, NameClass::base_char},      {0x005B, NameClass::other},
        {0x002F, NameClass::other},          {0x0030, NameClass::digit},
        {0x0039, NameClass::digit},          {0x003A, NameClass::other},
        {0x00B5, NameClass::other},          {0x00B7, NameClass::extender},
        {0x00C0, NameClass::base_char},      {0x00D6, NameClass::base_char},
        {0x00D7, NameClass::other},          {0x00D8, NameClass::base_char},
        {0x00F7, NameClass::other},          {0x0131, NameClass::base_char},
        {0x0132, NameClass::other},          {0x0133, NameClass::other},
        {0x0134, NameClass::base_char},      {0x02C1, NameClass::base_char},
        {0x02C2, NameClass::other},          {0x02D0, NameClass::extender},
        {0x0300, NameClass::combining_char}, {0x0345, NameClass::combining_char},
        {0x0346, NameClass::other},          {0x0386, NameClass::base_char},
        {0x0387, NameClass::extender},       {0x0410, NameClass::base_char},
        {0x0660, NameClass::digit},          {0x0669, NameClass::digit},
        {0x06DD, NameClass::combining_char}, {0x0E46, NameClass::extender},
        {0x3005, NameClass::extender},       {0x3007, NameClass::ideographic},
        {0x3021, NameClass::ideographic},    {0x3029, NameClass::ideographic},
        {0x302A, NameClass::combining_char}, {0x3041, NameClass::base_char},
        {0x30FC, NameClass::extender},       {0x4DFF, NameClass::other},
        {0x4E00, NameClass::ideographic},    {0x9FA5, NameClass::ideographic},
        {0x9FA6, NameClass::other},          {0xAC00, NameClass::base_char},
        {0xD7A3, NameClass::base_char},      {0xD7A4, NameClass::other},
        {0xFF21, NameClass::other},          {0xFFFD, NameClass::other},
        {0x10000, NameClass::other},         {0x10FFFF, NameClass::other},
    };
    for (const auto& [code_point, kind] : cases) {
        EXPECT_EQ(name_class(code_point), kind)
            << std::hex << static_cast<std::uint32_t>(code_point);
    }
}

TEST(NameCharacters, LettersBeginNamesAndPunctuationOnlyContinuesThem)
{
    struct Case {
        char32_t code_point;
        bool letter;
        bool name_character;
    };
    const Case cases[] = {
        {'A', true, true},      {'z', true, true},      {'0', false, true},
        {'.', false, true},     {'-', false, true},     {'_', false, true},
        {':', false, false},    {' ', false, false},    {'$', false, false},
        {0x00B7, false, true},  {0x0301, false, true},  {0x0660, false, true},
        {0x00E9, true, true},   {0x4E2D, true, true},   {0x3007, true, true},
        {0x00D7, false, false}, {0xFFFD, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_name_letter(c.code_point), c.letter)
            << std::hex << static_cast<std::uint32_t>(c.code_point);
        EXPECT_EQ(is_name_character(c.code_point), c.name_character)
            << std::hex << static_cast<std::uint32_t>(c.code_point);
    }
}
