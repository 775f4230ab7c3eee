#include "text/code_page.h"
#include "text/code_page_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::string_view_literals;

namespace {

constexpr char32_t replacement = 0xFFFD;

// The pages of one or two bytes per character.
constexpr CodePage double_byte_pages[] = {CodePage::cp932, CodePage::cp936, CodePage::cp949,
                                          CodePage::cp950};

bool is_double_byte(CodePage page)
{
    for (const CodePage pair_page : double_byte_pages) {
        if (page == pair_page) {
            return true;
        }
    }
    return false;
}

const CodePageTable& table_of(CodePage page)
{
    const CodePageTable* table = code_page_table(static_cast<std::uint16_t>(page));
    EXPECT_NE(table, nullptr) << static_cast<int>(page);
    return *table;
}

// The characters `bytes` decode to in `page`, with the length of each.
std::vector<std::pair<char32_t, std::size_t>> decode_all(std::string_view bytes, CodePage page)
{
    std::vector<std::pair<char32_t, std::size_t>> characters;
    for (std::size_t position = 0; position < bytes.size();) {
        const DecodedCharacter next = decode_character(bytes, position, page);
        EXPECT_GE(next.length, 1U);
        characters.emplace_back(next.code_point, next.length);
        position += next.length;
    }
    return characters;
}

} // namespace

TEST(CodePageByNumber, FindsEveryPageByItsIdentifierAndNothingElse)
{
    for (const CodePage page : known_code_pages) {
        EXPECT_EQ(code_page_by_number(static_cast<std::uint32_t>(page)), page);
    }
    for (const std::uint32_t number :
         {0U, 1U, 20127U, 28592U, 65000U, 1200U, 66537U, 4294967295U}) {
        EXPECT_EQ(code_page_by_number(number), std::nullopt) << number;
    }
}

TEST(CodePageByName, ReadsTheFormsThatCpgFilesAndSettingsWrite)
{
    const std::pair<std::string_view, std::optional<CodePage>> cases[] = {
        {"UTF-8", CodePage::utf8},
        {"utf-8", CodePage::utf8},
        {"UTF8", CodePage::utf8},
        {"Utf8", CodePage::utf8},
        {"65001", CodePage::utf8},
        {"1252", CodePage::windows_1252},
        {"ANSI 1252", CodePage::windows_1252},
        {"ansi 1252", CodePage::windows_1252},
        {"ANSI1252", CodePage::windows_1252},
        {"CP1252", CodePage::windows_1252},
        {"cp1252", CodePage::windows_1252},
        {"CP 1250", CodePage::windows_1250},
        {"windows-1252", CodePage::windows_1252},
        {"WINDOWS-1251", CodePage::windows_1251},
        {"OEM 866", CodePage::cp866},
        {"oem 437", CodePage::cp437},
        {"ISO-8859-1", CodePage::iso_8859_1},
        {"iso-8859-1", CodePage::iso_8859_1},
        {"8859-1", CodePage::iso_8859_1},
        {"88591", CodePage::iso_8859_1},
        {"28591", CodePage::iso_8859_1},
        {"936", CodePage::cp936},
        {"GBK", CodePage::cp936},
        {"big5", CodePage::cp950},
        {"Shift_JIS", CodePage::cp932},
        {"10007", CodePage::mac_cyrillic},
        // As a .cpg file's first line arrives: with its line end, blanks or
        // a byte order mark.
        {"1252\r\n", CodePage::windows_1252},
        {"  UTF-8 \n", CodePage::utf8},
        {"\xEF\xBB\xBFUTF-8\r\n", CodePage::utf8},
        {"", std::nullopt},
        {"\r\n", std::nullopt},
        {"ANSI", std::nullopt},
        {"CP", std::nullopt},
        {"1252x", std::nullopt},
        {"12520", std::nullopt},
        {"-1252", std::nullopt},
        {"+1252", std::nullopt},
        {"CP  1252", std::nullopt},
        {"ISO-8859-2", std::nullopt},
        {"UTF-16", std::nullopt},
        {"0", std::nullopt},
        {"UTF-8 with mark", std::nullopt},
    };
    for (const auto& [text, page] : cases) {
        EXPECT_EQ(code_page_by_name(text), page) << text;
    }
}

TEST(CodePageByLanguageDriver, GivesThePagesOfTheCommonReadersTable)
{
    const std::pair<std::uint8_t, CodePage> drivers[] = {
        {0x01, CodePage::cp437},        {0x02, CodePage::cp850},
        {0x03, CodePage::windows_1252}, {0x04, CodePage::mac_roman},
        {0x08, CodePage::cp865},        {0x09, CodePage::cp437},
        {0x0A, CodePage::cp850},        {0x0B, CodePage::cp437},
        {0x0D, CodePage::cp437},        {0x0E, CodePage::cp850},
        {0x0F, CodePage::cp437},        {0x10, CodePage::cp850},
        {0x11, CodePage::cp437},        {0x12, CodePage::cp850},
        {0x13, CodePage::cp932},        {0x14, CodePage::cp850},
        {0x15, CodePage::cp437},        {0x16, CodePage::cp850},
        {0x17, CodePage::cp865},        {0x18, CodePage::cp437},
        {0x19, CodePage::cp437},        {0x1A, CodePage::cp850},
        {0x1B, CodePage::cp437},        {0x1C, CodePage::cp863},
        {0x1D, CodePage::cp850},        {0x1F, CodePage::cp852},
        {0x22, CodePage::cp852},        {0x23, CodePage::cp852},
        {0x24, CodePage::cp860},        {0x25, CodePage::cp850},
        {0x26, CodePage::cp866},        {0x37, CodePage::cp850},
        {0x40, CodePage::cp852},        {0x4D, CodePage::cp936},
        {0x4E, CodePage::cp949},        {0x4F, CodePage::cp950},
        {0x50, CodePage::cp874},        {0x57, CodePage::windows_1252},
        {0x58, CodePage::windows_1252}, {0x59, CodePage::windows_1252},
        {0x64, CodePage::cp852},        {0x65, CodePage::cp866},
        {0x66, CodePage::cp865},        {0x67, CodePage::cp861},
        {0x6A, CodePage::cp737},        {0x6B, CodePage::cp857},
        {0x78, CodePage::cp950},        {0x79, CodePage::cp949},
        {0x7A, CodePage::cp936},        {0x7B, CodePage::cp932},
        {0x7C, CodePage::cp874},        {0x7D, CodePage::windows_1255},
        {0x7E, CodePage::windows_1256}, {0x96, CodePage::mac_cyrillic},
        {0x97, CodePage::mac_latin2},   {0x98, CodePage::mac_greek},
        {0xC8, CodePage::windows_1250}, {0xC9, CodePage::windows_1251},
        {0xCA, CodePage::windows_1254}, {0xCB, CodePage::windows_1253},
    };
    std::set<int> known;
    for (const auto& [driver, page] : drivers) {
        EXPECT_EQ(code_page_by_language_driver(driver), page) << static_cast<int>(driver);
        known.insert(driver);
    }
    // Byte 0 and every byte the table lacks name no page.
    for (int driver = 0; driver < 256; ++driver) {
        if (known.count(driver) == 0) {
            EXPECT_EQ(code_page_by_language_driver(static_cast<std::uint8_t>(driver)), std::nullopt)
                << driver;
        }
    }
}

TEST(CodePageByDriverName, ReadsTheDbaseSevenNames)
{
    const std::pair<std::string_view, std::optional<CodePage>> cases[] = {
        {"DB437US0", CodePage::cp437},
        {"DB866RU0", CodePage::cp866},
        {"DB850DE0", CodePage::cp850},
        {"DB852CZ0", CodePage::cp852},
        {"DBWINUS0", CodePage::windows_1252},
        {"DBWINWE0", CodePage::windows_1252},
        {"dbwinus0", CodePage::windows_1252},
        // As it stands in the header: NUL-padded to 32 bytes.
        {"DB437US0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"sv, CodePage::cp437},
        {"\0DB437US0"sv, std::nullopt},
        {"", std::nullopt},
        {"DB", std::nullopt},
        {"DB43", std::nullopt},
        {"DB999XX0", std::nullopt},
        {"DBHEBREW", std::nullopt},
        {"XXWINUS0", std::nullopt},
        {"WINUS0", std::nullopt},
    };
    for (const auto& [name, page] : cases) {
        EXPECT_EQ(code_page_by_driver_name(name), page) << name;
    }
}

TEST(DecodeCharacter, SingleBytePagesGiveTheirCharacters)
{
    struct Case {
        CodePage page;
        unsigned char byte;
        char32_t code_point;
    };
    const Case cases[] = {
        {CodePage::cp437, 0x80, 0x00C7},        {CodePage::cp437, 0xDB, 0x2588},
        {CodePage::cp437, 0xFF, 0x00A0},        {CodePage::cp737, 0x80, 0x0391},
        {CodePage::cp850, 0xD5, 0x0131},        {CodePage::cp852, 0xA5, 0x0105},
        {CodePage::cp857, 0x8D, 0x0131},        {CodePage::cp857, 0xD5, replacement},
        {CodePage::cp860, 0x84, 0x00E3},        {CodePage::cp861, 0x8B, 0x00D0},
        {CodePage::cp863, 0x84, 0x00C2},        {CodePage::cp865, 0x9B, 0x00F8},
        {CodePage::cp866, 0x80, 0x0410},        {CodePage::cp866, 0xAF, 0x043F},
        {CodePage::cp866, 0xE0, 0x0440},        {CodePage::cp866, 0xF0, 0x0401},
        {CodePage::cp866, 0xF1, 0x0451},        {CodePage::cp874, 0xA1, 0x0E01},
        {CodePage::cp874, 0xFF, replacement},   {CodePage::windows_1250, 0x8A, 0x0160},
        {CodePage::windows_1250, 0x8C, 0x015A}, {CodePage::windows_1250, 0xB9, 0x0105},
        {CodePage::windows_1250, 0xE8, 0x010D}, {CodePage::windows_1250, 0x81, replacement},
        {CodePage::windows_1251, 0xC0, 0x0410}, {CodePage::windows_1251, 0x98, replacement},
        {CodePage::windows_1253, 0xC1, 0x0391}, {CodePage::windows_1254, 0xD0, 0x011E},
        {CodePage::windows_1255, 0xE0, 0x05D0}, {CodePage::windows_1256, 0xC7, 0x0627},
        {CodePage::windows_1257, 0xC0, 0x0104}, {CodePage::windows_1258, 0xD2, 0x0309},
        {CodePage::mac_roman, 0x80, 0x00C4},    {CodePage::mac_roman, 0xDB, 0x20AC},
        {CodePage::mac_greek, 0x80, 0x00C4},    {CodePage::mac_cyrillic, 0x80, 0x0410},
        {CodePage::mac_latin2, 0x81, 0x0100},   {CodePage::iso_8859_1, 0x80, 0x0080},
    };
    for (const Case& c : cases) {
        const std::string bytes(1, static_cast<char>(c.byte));
        const DecodedCharacter decoded = decode_character(bytes, 0, c.page);
        EXPECT_EQ(decoded.code_point, c.code_point)
            << static_cast<int>(c.page) << " " << static_cast<int>(c.byte);
        EXPECT_EQ(decoded.length, 1U);
    }
}

TEST(DecodeCharacter, EveryByteOfWindows1252AndIso88591)
{
    // 0x80 to 0x9F of windows-1252; the rest is ISO-8859-1.
    const char32_t windows_1252_high[32] = {
        0x20AC,      replacement, 0x201A, 0x0192, 0x201E, 0x2026,      0x2020, 0x2021,
        0x02C6,      0x2030,      0x0160, 0x2039, 0x0152, replacement, 0x017D, replacement,
        replacement, 0x2018,      0x2019, 0x201C, 0x201D, 0x2022,      0x2013, 0x2014,
        0x02DC,      0x2122,      0x0161, 0x203A, 0x0153, replacement, 0x017E, 0x0178,
    };
    for (int byte = 0; byte < 256; ++byte) {
        const std::string bytes(1, static_cast<char>(byte));
        const auto same = static_cast<char32_t>(byte);
        const char32_t expected =
            byte >= 0x80 && byte < 0xA0 ? windows_1252_high[byte - 0x80] : same;
        EXPECT_EQ(decode_character(bytes, 0, CodePage::windows_1252).code_point, expected) << byte;
        EXPECT_EQ(decode_character(bytes, 0, CodePage::iso_8859_1).code_point, same) << byte;
    }
}

TEST(DecodeCharacter, Cp866CyrillicAndEveryPageBelow0x80)
{
    // А to п from 0x80, р to я from 0xE0.
    for (int offset = 0; offset < 0x30; ++offset) {
        const std::string bytes(1, static_cast<char>(0x80 + offset));
        EXPECT_EQ(decode_character(bytes, 0, CodePage::cp866).code_point,
                  static_cast<char32_t>(0x0410 + offset));
    }
    for (int offset = 0; offset < 0x10; ++offset) {
        const std::string bytes(1, static_cast<char>(0xE0 + offset));
        EXPECT_EQ(decode_character(bytes, 0, CodePage::cp866).code_point,
                  static_cast<char32_t>(0x0440 + offset));
    }
    // Below 0x80 every page, the double-byte ones too, is ASCII.
    for (const CodePage page : known_code_pages) {
        for (int byte = 0; byte < 0x80; ++byte) {
            const std::string bytes(1, static_cast<char>(byte));
            const DecodedCharacter decoded = decode_character(bytes, 0, page);
            EXPECT_EQ(decoded.code_point, static_cast<char32_t>(byte));
            EXPECT_EQ(decoded.length, 1U);
        }
    }
}

TEST(DecodeCharacter, DoubleBytePagesGivePairsAndReplaceWhatTheyLeaveUndefined)
{
    struct Case {
        CodePage page;
        std::string_view bytes;
        std::vector<std::pair<char32_t, std::size_t>> characters;
    };
    const Case cases[] = {
        {CodePage::cp932, "\x82\xA0", {{0x3042, 2}}},
        {CodePage::cp932, "\x88\x9F", {{0x4E9C, 2}}},
        {CodePage::cp932, "\x81\x5F", {{0xFF3C, 2}}},
        {CodePage::cp932, "\x87\x40", {{0x2460, 2}}},
        {CodePage::cp932, "\xB1", {{0xFF71, 1}}},
        {CodePage::cp932, "\xA0", {{0xF8F0, 1}}},
        {CodePage::cp932, "\x80", {{0x0080, 1}}},
        {CodePage::cp932, "\x85", {{replacement, 1}}},
        {CodePage::cp932, "A\x82\xA0Z", {{'A', 1}, {0x3042, 2}, {'Z', 1}}},
        // A lead byte cut off by the end of the text.
        {CodePage::cp932, "A\x82", {{'A', 1}, {replacement, 1}}},
        // A lead byte whose pair is undefined stands alone; what follows is
        // read again, so it cannot hide a '<' or a space.
        {CodePage::cp932, "\x82<", {{replacement, 1}, {'<', 1}}},
        {CodePage::cp932, "\x82 A", {{replacement, 1}, {' ', 1}, {'A', 1}}},
        {CodePage::cp932, "\x82\xA0\x82", {{0x3042, 2}, {replacement, 1}}},
        {CodePage::cp936, "\xB0\xA1", {{0x554A, 2}}},
        {CodePage::cp936, "\xD6\xD0", {{0x4E2D, 2}}},
        {CodePage::cp936, "\x81\x40", {{0x4E02, 2}}},
        {CodePage::cp936, "\xFE\x4F", {{0xFA29, 2}}},
        {CodePage::cp936, "\x80", {{replacement, 1}}},
        {CodePage::cp936, "\xFF", {{replacement, 1}}},
        {CodePage::cp949, "\xB0\xA1", {{0xAC00, 2}}},
        {CodePage::cp949, "\x81\x41", {{0xAC02, 2}}},
        {CodePage::cp949, "\xC9", {{replacement, 1}}},
        {CodePage::cp950, "\xA4\x40", {{0x4E00, 2}}},
        {CodePage::cp950, "\xA1\x40", {{0x3000, 2}}},
        {CodePage::cp950, "\xF9\xD5", {{0x9F98, 2}}},
        {CodePage::cp950, "\x81\x40", {{replacement, 1}, {'@', 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_all(c.bytes, c.page), c.characters)
            << static_cast<int>(c.page) << " " << c.bytes;
    }
}

TEST(DecodeCharacter, Utf8IsReadStrictly)
{
    struct Case {
        std::string_view bytes;
        std::vector<std::pair<char32_t, std::size_t>> characters;
        bool valid;
    };
    const Case cases[] = {
        {"A", {{'A', 1}}, true},
        {"\xC3\xA9", {{0xE9, 2}}, true},
        {"\xC2\x80", {{0x80, 2}}, true},
        {"\xDF\xBF", {{0x7FF, 2}}, true},
        {"\xE0\xA0\x80", {{0x800, 3}}, true},
        {"\xE2\x82\xAC", {{0x20AC, 3}}, true},
        {"\xED\x9F\xBF", {{0xD7FF, 3}}, true},
        {"\xEE\x80\x80", {{0xE000, 3}}, true},
        {"\xEF\xBF\xBD", {{0xFFFD, 3}}, true},
        {"\xEF\xBF\xBE", {{0xFFFE, 3}}, true},
        {"\xF0\x90\x80\x80", {{0x10000, 4}}, true},
        {"\xF0\x9F\x98\x80", {{0x1F600, 4}}, true},
        {"\xF4\x8F\xBF\xBF", {{0x10FFFF, 4}}, true},
        {"", {}, true},
        // Overlong forms.
        {"\xC0\x80", {{replacement, 1}, {replacement, 1}}, false},
        {"\xC1\xBF", {{replacement, 1}, {replacement, 1}}, false},
        {"\xE0\x9F\xBF", {{replacement, 1}, {replacement, 1}, {replacement, 1}}, false},
        {"\xF0\x8F\xBF\xBF",
         {{replacement, 1}, {replacement, 1}, {replacement, 1}, {replacement, 1}},
         false},
        // Surrogates and beyond U+10FFFF.
        {"\xED\xA0\x80", {{replacement, 1}, {replacement, 1}, {replacement, 1}}, false},
        {"\xF4\x90\x80\x80",
         {{replacement, 1}, {replacement, 1}, {replacement, 1}, {replacement, 1}},
         false},
        {"\xF5\x80", {{replacement, 1}, {replacement, 1}}, false},
        {"\xFF", {{replacement, 1}}, false},
        // A lone continuation byte.
        {"\x80"
         "A",
         {{replacement, 1}, {'A', 1}},
         false},
        // Sequences cut off by the end or by a byte that cannot follow: one
        // U+FFFD for the bytes that could still have begun a character.
        {"\xE2\x82", {{replacement, 2}}, false},
        {"\xE2\x82"
         "A",
         {{replacement, 2}, {'A', 1}},
         false},
        {"\xF0\x9F\x98", {{replacement, 3}}, false},
        {"\xF0\x9F\x98\xC3\xA9", {{replacement, 3}, {0xE9, 2}}, false},
        {"\xC3"
         "A",
         {{replacement, 1}, {'A', 1}},
         false},
        {"A\xC3", {{'A', 1}, {replacement, 1}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_all(c.bytes, CodePage::utf8), c.characters) << c.bytes;
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    }
}

// Whether `text` cut at `cuts` (ascending places in it) is valid UTF-8 by
// the check that is given it piece by piece.
bool valid_in_pieces(std::string_view text, const std::vector<std::size_t>& cuts)
{
    Utf8Check check;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        check_utf8_piece(check, text.substr(from, cut - from));
        from = cut;
    }
    check_utf8_piece(check, text.substr(from));
    return finish_utf8_check(check);
}

namespace {

// One row of Unicode's table of well-formed UTF-8 byte sequences (Table 3-7
// of the standard): the code points from `first` on, written with a lead
// byte from `lead_low` to `lead_high` and a second byte from `second_low` to
// `second_high`, each later byte 80 to BF.
struct WellFormedRow {
    char32_t first;
    unsigned lead_low;
    unsigned lead_high;
    unsigned second_low;
    unsigned second_high;
    std::size_t length;
};

// The rows of more than one byte, copied from the standard rather than from
// the reader, so that the reader is held to them.
constexpr WellFormedRow well_formed_rows[] = {
    {0x80, 0xC2, 0xDF, 0x80, 0xBF, 2},    {0x800, 0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0x1000, 0xE1, 0xEC, 0x80, 0xBF, 3},  {0xD000, 0xED, 0xED, 0x80, 0x9F, 3},
    {0xE000, 0xEE, 0xEF, 0x80, 0xBF, 3},  {0x10000, 0xF0, 0xF0, 0x90, 0xBF, 4},
    {0x40000, 0xF1, 0xF3, 0x80, 0xBF, 4}, {0x100000, 0xF4, 0xF4, 0x80, 0x8F, 4},
};

// The bytes of `text` as hexadecimal pairs, for failure messages.
std::string hex_of(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        hex += {' ', digits[value >> 4U], digits[value & 0x0FU]};
    }
    return hex;
}

} // namespace

TEST(DecodeCharacter, EveryLeadByteWithEverySecondByteAsTheStandardsTable)
{
    // Each lead byte C2 to F4 with each second byte, followed by as many
    // continuation bytes 80 as its sequences take: the second byte alone
    // decides whether it is well formed, and which character it is then,
    // counted from the first of its row. Where it is not, the lead byte
    // alone is the one replaced.
    std::vector<std::string> wrong;
    std::size_t checked = 0;
    for (const WellFormedRow& row : well_formed_rows) {
        for (unsigned lead = row.lead_low; lead <= row.lead_high; ++lead) {
            for (unsigned second = 0; second <= 0xFF; ++second) {
                std::string bytes = {static_cast<char>(lead), static_cast<char>(second)};
                bytes.append(row.length - 2, '\x80');
                const bool valid = second >= row.second_low && second <= row.second_high;
                const std::size_t seconds = row.second_high - row.second_low + 1;
                const char32_t code_point = static_cast<char32_t>(
                    row.first + (((lead - row.lead_low) * seconds + (second - row.second_low))
                                 << (6 * (row.length - 2))));
                const std::pair<char32_t, std::size_t> character =
                    valid ? std::pair{code_point, row.length}
                          : std::pair{replacement, std::size_t{1}};
                const std::string text = "a" + bytes + "z";

                const DecodedCharacter decoded = decode_character(text, 1, CodePage::utf8);
                const std::pair<char32_t, std::size_t> got = {decoded.code_point, decoded.length};
                std::string failed;
                if (got != character) {
                    failed += " decoded";
                }
                if (is_valid_utf8(bytes) != valid || is_valid_utf8(text) != valid) {
                    failed += " is_valid_utf8";
                }
                // Whole, cut once anywhere, and one byte at a time.
                std::vector<std::size_t> every_byte;
                for (std::size_t cut = 1; cut < text.size(); ++cut) {
                    every_byte.push_back(cut);
                }
                bool pieces_agree = valid_in_pieces(bytes, {}) == valid &&
                                    valid_in_pieces(text, every_byte) == valid;
                for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                    pieces_agree = pieces_agree && valid_in_pieces(text, {cut}) == valid;
                }
                if (!pieces_agree) {
                    failed += " in pieces";
                }
                ++checked;
                if (!failed.empty()) {
                    wrong.push_back(hex_of(bytes) + (valid ? " (well formed):" : " (ill formed):") +
                                    failed);
                }
            }
        }
    }
    EXPECT_EQ(checked, std::size_t{0xF4 - 0xC2 + 1} * 256);
    std::string shown;
    for (std::size_t i = 0; i < std::min<std::size_t>(wrong.size(), 12); ++i) {
        shown += "\n" + wrong[i];
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " sequences read wrongly, among them:" << shown;
}

TEST(Utf8Check, PiecesCutAnywhereAgreeWithTheWholeText)
{
    // Sequences valid and not, each with text before and after it, so that
    // cuts fall before, inside and after them, and a check that has already
    // failed stays failed.
    const std::string_view sequences[] = {
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF",
        "\xEF\xBF\xBD",
        "\xC0\x80",
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xF5\x80",
        "\xFF",
        "\x80",
        "\xE2\x82",
        "\xF0\x9F\x98",
        "\xC3",
        "\xF0\x9F\x98\xC3\xA9",
        "\xE2\x82\xE2\x82\xAC",
    };
    for (const std::string_view sequence : sequences) {
        for (const std::string_view before : {""sv, "a"sv, "\xC3\xA9"sv}) {
            for (const std::string_view after : {""sv, "z"sv, "\xE2\x82\xAC"sv, "\x80"sv}) {
                const std::string text =
                    std::string(before) + std::string(sequence) + std::string(after);
                const bool whole = is_valid_utf8(text);
                for (std::size_t first = 0; first <= text.size(); ++first) {
                    EXPECT_EQ(valid_in_pieces(text, {first}), whole) << text << " at " << first;
                    for (std::size_t second = first; second <= text.size(); ++second) {
                        EXPECT_EQ(valid_in_pieces(text, {first, second}), whole)
                            << text << " at " << first << ", " << second;
                    }
                }
            }
        }
    }
}

TEST(Utf8Check, PiecesOfOneByteAndNoneAtAll)
{
    for (const std::string_view text :
         {"Gr\xC3\xBC\xC3\x9F\xF0\x9F\x98\x80"sv, "Gr\xFC\xDF"sv, "\xE2\x82"sv, ""sv}) {
        Utf8Check check;
        for (const char byte : text) {
            check_utf8_piece(check, ""sv);
            check_utf8_piece(check, std::string_view(&byte, 1));
        }
        EXPECT_EQ(finish_utf8_check(check), is_valid_utf8(text)) << text;
    }
}

TEST(CodePageOfText, ReadsValidUtf8AsUtf8OnlyWhenAsked)
{
    const Decoding automatic{CodePage::windows_1252, true};
    const Decoding fixed{CodePage::windows_1252, false};
    EXPECT_EQ(code_page_of_text("Gr\xC3\xBC\xC3\x9F"
                                "e",
                                automatic),
              CodePage::utf8);
    EXPECT_EQ(code_page_of_text("Gr\xFC\xDF"
                                "e",
                                automatic),
              CodePage::windows_1252);
    EXPECT_EQ(code_page_of_text("plain", automatic), CodePage::utf8);
    EXPECT_EQ(code_page_of_text("", automatic), CodePage::utf8);
    EXPECT_EQ(code_page_of_text("Gr\xC3\xBC\xC3\x9F"
                                "e",
                                fixed),
              CodePage::windows_1252);
}

TEST(CodePageTables, EveryPageHasATableOfTheRightShape)
{
    // The number of lead bytes and of defined pairs of each double-byte page.
    const std::pair<CodePage, std::pair<int, int>> pair_counts[] = {
        {CodePage::cp932, {55, 9604}},
        {CodePage::cp936, {126, 21791}},
        {CodePage::cp949, {124, 17048}},
        {CodePage::cp950, {88, 13752}},
    };
    EXPECT_EQ(code_page_table(static_cast<std::uint16_t>(CodePage::utf8)), nullptr);
    for (const CodePage page : known_code_pages) {
        if (page == CodePage::utf8) {
            continue;
        }
        const CodePageTable& table = table_of(page);
        EXPECT_EQ(table.number, static_cast<std::uint16_t>(page));
        int leads = 0;
        int pairs = 0;
        for (int lead = 0; lead < 256; ++lead) {
            if (table.characters[lead] != lead_byte_value) {
                continue;
            }
            ++leads;
            ASSERT_NE(table.rows, nullptr);
            const LeadByteRow& row = table.rows[lead];
            ASSERT_LE(row.first_trail, row.last_trail) << lead;
            // A row runs from its first defined pair to its last.
            EXPECT_NE(table.pairs[row.start], undefined_value);
            EXPECT_NE(table.pairs[row.start + row.last_trail - row.first_trail], undefined_value);
            for (unsigned trail = row.first_trail; trail <= row.last_trail; ++trail) {
                const std::uint16_t pair = table.pairs[row.start + trail - row.first_trail];
                pairs += pair != undefined_value ? 1 : 0;
                EXPECT_TRUE(pair >= 0x80 && pair != lead_byte_value) << lead << " " << trail;
            }
        }
        if (!is_double_byte(page)) {
            EXPECT_EQ(leads, 0);
            EXPECT_EQ(table.rows, nullptr);
            continue;
        }
        for (const auto& [counted, expected] : pair_counts) {
            if (counted == page) {
                EXPECT_EQ(leads, expected.first) << table.number;
                EXPECT_EQ(pairs, expected.second) << table.number;
            }
        }
    }
}

TEST(CodePageTables, SingleBytePagesEncodeEachOfTheirCharactersBackToItsByte)
{
    for (const CodePage page : known_code_pages) {
        if (page == CodePage::utf8 || is_double_byte(page)) {
            continue;
        }
        const CodePageTable& table = table_of(page);
        std::vector<std::pair<std::uint16_t, std::uint8_t>> expected;
        for (int byte = 0x80; byte < 256; ++byte) {
            if (table.characters[byte] != undefined_value) {
                expected.emplace_back(table.characters[byte], static_cast<std::uint8_t>(byte));
            }
        }
        std::sort(expected.begin(), expected.end());
        std::vector<std::pair<std::uint16_t, std::uint8_t>> encodings;
        for (std::size_t i = 0; i < table.encoding_count; ++i) {
            encodings.emplace_back(table.encodings[i].code_point, table.encodings[i].byte);
        }
        EXPECT_EQ(encodings, expected) << table.number;
    }
}

TEST(IsSingleBytePage, OnlyPagesOfOneCharacterPerByte)
{
    for (const CodePage page : known_code_pages) {
        const bool pairs = page == CodePage::cp932 || page == CodePage::cp936 ||
                           page == CodePage::cp949 || page == CodePage::cp950;
        EXPECT_EQ(is_single_byte_page(page), !pairs && page != CodePage::utf8)
            << static_cast<int>(page);
    }
}
