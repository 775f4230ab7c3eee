#include "text/code_page.h"

#include "text/byte_text.h"
#include "text/code_page_tables.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// The language driver bytes the common dBASE readers know and their pages.
constexpr std::pair<std::uint8_t, CodePage> language_drivers[] = {
    {0x01, CodePage::cp437},        {0x02, CodePage::cp850},        {0x03, CodePage::windows_1252},
    {0x04, CodePage::mac_roman},    {0x08, CodePage::cp865},        {0x09, CodePage::cp437},
    {0x0A, CodePage::cp850},        {0x0B, CodePage::cp437},        {0x0D, CodePage::cp437},
    {0x0E, CodePage::cp850},        {0x0F, CodePage::cp437},        {0x10, CodePage::cp850},
    {0x11, CodePage::cp437},        {0x12, CodePage::cp850},        {0x13, CodePage::cp932},
    {0x14, CodePage::cp850},        {0x15, CodePage::cp437},        {0x16, CodePage::cp850},
    {0x17, CodePage::cp865},        {0x18, CodePage::cp437},        {0x19, CodePage::cp437},
    {0x1A, CodePage::cp850},        {0x1B, CodePage::cp437},        {0x1C, CodePage::cp863},
    {0x1D, CodePage::cp850},        {0x1F, CodePage::cp852},        {0x22, CodePage::cp852},
    {0x23, CodePage::cp852},        {0x24, CodePage::cp860},        {0x25, CodePage::cp850},
    {0x26, CodePage::cp866},        {0x37, CodePage::cp850},        {0x40, CodePage::cp852},
    {0x4D, CodePage::cp936},        {0x4E, CodePage::cp949},        {0x4F, CodePage::cp950},
    {0x50, CodePage::cp874},        {0x57, CodePage::windows_1252}, {0x58, CodePage::windows_1252},
    {0x59, CodePage::windows_1252}, {0x64, CodePage::cp852},        {0x65, CodePage::cp866},
    {0x66, CodePage::cp865},        {0x67, CodePage::cp861},        {0x6A, CodePage::cp737},
    {0x6B, CodePage::cp857},        {0x78, CodePage::cp950},        {0x79, CodePage::cp949},
    {0x7A, CodePage::cp936},        {0x7B, CodePage::cp932},        {0x7C, CodePage::cp874},
    {0x7D, CodePage::windows_1255}, {0x7E, CodePage::windows_1256}, {0x96, CodePage::mac_cyrillic},
    {0x97, CodePage::mac_latin2},   {0x98, CodePage::mac_greek},    {0xC8, CodePage::windows_1250},
    {0xC9, CodePage::windows_1251}, {0xCA, CodePage::windows_1254}, {0xCB, CodePage::windows_1253},
};

// Names of pages that carry no number, as .cpg files write them (upper case).
constexpr std::pair<std::string_view, CodePage> page_names[] = {
    {"UTF-8", CodePage::utf8},
    {"UTF8", CodePage::utf8},
    {"ISO-8859-1", CodePage::iso_8859_1},
    {"ISO8859-1", CodePage::iso_8859_1},
    {"ISO 8859-1", CodePage::iso_8859_1},
    {"ISO88591", CodePage::iso_8859_1},
    {"8859-1", CodePage::iso_8859_1},
    {"88591", CodePage::iso_8859_1},
    {"LATIN1", CodePage::iso_8859_1},
    {"SHIFT_JIS", CodePage::cp932},
    {"SJIS", CodePage::cp932},
    {"GBK", CodePage::cp936},
    {"GB2312", CodePage::cp936},
    {"EUC-KR", CodePage::cp949},
    {"BIG5", CodePage::cp950},
    {"MACINTOSH", CodePage::mac_roman},
};

// Words that .cpg files put before a code page number (upper case).
constexpr std::string_view number_prefixes[] = {"ANSI", "OEM", "CP", "WINDOWS", "IBM", "MS"};

// The prefix of the dBASE 7 language driver names and the one that stands
// for windows-1252.
constexpr std::string_view driver_prefix = "DB";
constexpr std::string_view windows_driver_prefix = "DBWIN";
// The digits of the code page in a driver name such as DB437US0.
constexpr std::size_t driver_number_digits = 3;

// Whether `byte` is a blank that may surround a code page's name on its line.
bool is_blank(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// Whether `text` begins with `prefix` in any case.
bool starts_with_upper(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equal_but_case(text.substr(0, prefix.size()), prefix);
}

// The code page whose number is all of `digits`, nothing for other texts.
std::optional<CodePage> page_of_digits(std::string_view digits)
{
    std::uint32_t number = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    if (digits.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return code_page_by_number(number);
}

// The table of `page`, nullptr for UTF-8.
const CodePageTable* table_of(CodePage page)
{
    return page == CodePage::utf8 ? nullptr : code_page_table(static_cast<std::uint16_t>(page));
}

// Whether `byte` is one of the bytes 0x80 to 0xBF that continue a UTF-8
// sequence.
bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

// A UTF-8 sequence read from a text: the character, or U+FFFD for the
// longest start of a valid sequence (at least one byte) when not `valid`.
struct Utf8Sequence {
    DecodedCharacter character;
    bool valid = false;
};

// The UTF-8 sequence that begins at `position`, which is inside `bytes`.
Utf8Sequence read_utf8(std::string_view bytes, std::size_t position)
{
    const auto lead = static_cast<unsigned char>(bytes[position]);
    if (lead < 0x80U) {
        return {{lead, 1}, true};
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    // The range of the second byte narrows for the leads whose sequences
    // could otherwise be overlong, surrogates or above U+10FFFF.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
        code_point = lead & 0x1FU;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        code_point = lead & 0x0FU;
        second_low = lead == 0xE0U ? 0xA0 : 0x80;
        second_high = lead == 0xEDU ? 0x9F : 0xBF;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        code_point = lead & 0x07U;
        second_low = lead == 0xF0U ? 0x90 : 0x80;
        second_high = lead == 0xF4U ? 0x8F : 0xBF;
    } else {
        return {{replacement_character, 1}, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (position + i >= bytes.size()) {
            return {{replacement_character, i}, false};
        }
        const auto next = static_cast<unsigned char>(bytes[position + i]);
        const bool fits =
            i == 1 ? next >= second_low && next <= second_high : is_continuation(next);
        if (!fits) {
            return {{replacement_character, i}, false};
        }
        code_point = (code_point << 6U) | (next & 0x3FU);
    }
    return {{code_point, length}, true};
}

} // namespace

bool is_single_byte_page(CodePage page)
{
    const CodePageTable* const table = code_page_table(static_cast<std::uint16_t>(page));
    return table != nullptr && table->rows == nullptr;
}

std::optional<CodePage> code_page_by_number(std::uint32_t number)
{
    for (const CodePage page : known_code_pages) {
        if (static_cast<std::uint32_t>(page) == number) {
            return page;
        }
    }
    return std::nullopt;
}

std::optional<CodePage> code_page_by_name(std::string_view text)
{
    if (text.starts_with(utf8_byte_order_mark)) {
        text.remove_prefix(utf8_byte_order_mark.size());
    }
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    for (const auto& [name, page] : page_names) {
        if (equal_but_case(text, name)) {
            return page;
        }
    }
    if (const std::optional<CodePage> page = page_of_digits(text)) {
        return page;
    }
    for (const std::string_view prefix : number_prefixes) {
        if (!starts_with_upper(text, prefix)) {
            continue;
        }
        std::string_view digits = text.substr(prefix.size());
        if (!digits.empty() && (digits.front() == ' ' || digits.front() == '-')) {
            digits.remove_prefix(1);
        }
        if (const std::optional<CodePage> page = page_of_digits(digits)) {
            return page;
        }
    }
    return std::nullopt;
}

std::optional<CodePage> code_page_by_language_driver(std::uint8_t driver)
{
    for (const auto& [byte, page] : language_drivers) {
        if (byte == driver) {
            return page;
        }
    }
    return std::nullopt;
}

std::optional<CodePage> code_page_by_driver_name(std::string_view name)
{
    name = name.substr(0, name.find('\0'));
    if (starts_with_upper(name, windows_driver_prefix)) {
        return CodePage::windows_1252;
    }
    if (!starts_with_upper(name, driver_prefix)) {
        return std::nullopt;
    }
    return page_of_digits(name.substr(driver_prefix.size(), driver_number_digits));
}

DecodedCharacter decode_with_table(std::string_view bytes, std::size_t position,
                                   const CodePageTable* table)
{
    if (table == nullptr) {
        return read_utf8(bytes, position).character;
    }
    const auto lead = static_cast<unsigned char>(bytes[position]);
    const std::uint16_t single = table->characters[lead];
    if (single != lead_byte_value) {
        return {single, 1};
    }
    if (position + 1 >= bytes.size()) {
        return {replacement_character, 1};
    }
    const LeadByteRow& row = table->rows[lead];
    const auto trail = static_cast<unsigned char>(bytes[position + 1]);
    if (trail < row.first_trail || trail > row.last_trail) {
        return {replacement_character, 1};
    }
    const std::uint16_t pair = table->pairs[row.start + (trail - row.first_trail)];
    if (pair == undefined_value) {
        return {replacement_character, 1};
    }
    return {pair, 2};
}

DecodedCharacter decode_character(std::string_view bytes, std::size_t position, CodePage page)
{
    return decode_with_table(bytes, position, table_of(page));
}

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t position = 0;
    while (position < bytes.size()) {
        if (static_cast<unsigned char>(bytes[position]) < 0x80U) {
            ++position;
            continue;
        }
        const Utf8Sequence next = read_utf8(bytes, position);
        if (!next.valid) {
            return false;
        }
        position += next.character.length;
    }
    return true;
}

namespace {

// The bytes of the UTF-8 sequence that `lead` begins; 1 for a byte that
// begins none, which is then a character, or an error, alone.
std::size_t utf8_sequence_length(unsigned char lead)
{
    if (lead >= 0xC2U && lead <= 0xDFU) {
        return 2;
    }
    if (lead >= 0xE0U && lead <= 0xEFU) {
        return 3;
    }
    if (lead >= 0xF0U && lead <= 0xF4U) {
        return 4;
    }
    return 1;
}

// Where the sequence that `bytes` may leave unfinished at its end begins:
// the last byte of its last max_utf8_carry that is no continuation byte,
// when the sequence it begins needs more bytes than are left; else the
// size. No sequence spans a byte that is no continuation byte, so the text
// before that place is valid exactly when its part of the whole text is.
std::size_t unfinished_utf8_start(std::string_view bytes)
{
    const std::size_t first = bytes.size() > max_utf8_carry ? bytes.size() - max_utf8_carry : 0;
    for (std::size_t at = bytes.size(); at > first; --at) {
        const auto byte = static_cast<unsigned char>(bytes[at - 1]);
        if (is_continuation(byte)) {
            continue;
        }
        return utf8_sequence_length(byte) > bytes.size() - (at - 1) ? at - 1 : bytes.size();
    }
    return bytes.size();
}

} // namespace

void check_utf8_piece(Utf8Check& check, std::string_view piece)
{
    if (!check.valid) {
        return;
    }
    if (check.carried > 0) {
        // The carried sequence takes what it lacks from the piece's start.
        const std::size_t needed = utf8_sequence_length(static_cast<unsigned char>(check.carry[0]));
        const std::size_t taken = std::min(needed - check.carried, piece.size());
        std::array<char, max_utf8_carry + 1> sequence{};
        std::copy_n(check.carry.begin(), check.carried, sequence.begin());
        std::copy_n(piece.begin(), taken,
                    sequence.begin() + static_cast<std::ptrdiff_t>(check.carried));
        const std::size_t length = check.carried + taken;
        piece.remove_prefix(taken);
        if (length < needed) {
            std::copy_n(sequence.begin(), length, check.carry.begin());
            check.carried = length;
            return;
        }
        check.carried = 0;
        if (!is_valid_utf8(std::string_view(sequence.data(), length))) {
            check.valid = false;
            return;
        }
    }
    const std::size_t tail = unfinished_utf8_start(piece);
    if (!is_valid_utf8(piece.substr(0, tail))) {
        check.valid = false;
        return;
    }
    check.carried = piece.size() - tail;
    std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>(tail), check.carried,
                check.carry.begin());
}

bool finish_utf8_check(const Utf8Check& check)
{
    return check.valid && check.carried == 0;
}

CodePage code_page_of_text(std::string_view text, Decoding decoding)
{
    if (decoding.utf8_when_valid && is_valid_utf8(text)) {
        return CodePage::utf8;
    }
    return decoding.code_page;
}
