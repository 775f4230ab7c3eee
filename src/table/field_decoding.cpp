#include "table/field_decoding.h"

#include "table/format.h"
#include "text/byte_order.h"
#include "text/byte_scan.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Milliseconds in a day.
constexpr std::uint64_t day_milliseconds = 86'400'000;
// Julian day number of 1970-01-01, the origin of the civil-date arithmetic.
constexpr std::int64_t julian_day_of_1970 = 2'440'588;
// The dBASE 7 day number (0001-01-01 = 1) of 1970-01-01.
constexpr std::int64_t dbase7_day_of_1970 = 719'163;
// Days from 1970-01-01 to 0001-01-01 and to 9999-12-31, the years that the
// ISO form takes with four digits and that XML Schema readers accept.
constexpr std::int64_t first_writable_day = -719'162;
constexpr std::int64_t last_writable_day = 2'932'896;

// Sign bit of the big-endian numbers of dBASE 7.
constexpr std::uint32_t sign_bit_32 = 0x8000'0000U;
constexpr std::uint64_t sign_bit_64 = std::uint64_t{1} << 63U;

// The byte order readers below take the binary fields' sizes as these.
static_assert(integer_size == 4 && datetime_part_size == 4);
static_assert(double_size == 8 && currency_size == 8 && timestamp_size == 8);

// Appends `text` to `value`; the caller keeps within the capacity.
void put(DecodedValue& value, std::string_view text)
{
    for (const char c : text) {
        value.bytes[value.size++] = c;
    }
}

// Appends `number` in decimal to `value`.
template <typename Integer> void put_number(DecodedValue& value, Integer number)
{
    char* const first = value.bytes.data() + value.size;
    const auto result = std::to_chars(first, value.bytes.data() + value.bytes.size(), number);
    value.size += static_cast<std::size_t>(result.ptr - first);
}

// Appends `number` (below 10^width) in decimal with `width` digits.
void put_digits(DecodedValue& value, std::uint64_t number, std::size_t width)
{
    for (std::size_t i = width; i-- > 0;) {
        value.bytes[value.size + i] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    value.size += width;
}

DecodedValue invalid_value()
{
    DecodedValue value;
    value.valid = false;
    return value;
}

// The shortest text that reads back as `number`, with the infinities and
// NaN spelled as XML Schema spells them.
DecodedValue double_text(double number)
{
    DecodedValue value;
    if (std::isnan(number)) {
        put(value, "NaN");
    } else if (std::isinf(number)) {
        put(value, number < 0 ? "-INF" : "INF");
    } else {
        put_number(value, number);
    }
    return value;
}

// The ISO 8601 form of `day` days after 1970-01-01 and `milliseconds`
// (below one day) after its midnight; invalid outside the years 1 to 9999.
DecodedValue iso_date_time(std::int64_t day, std::uint64_t milliseconds)
{
    if (day < first_writable_day || day > last_writable_day) {
        return invalid_value();
    }
    // Civil date from a day count, in 400-year eras that begin on March 1
    // so that the leap day ends each year (H. Hinnant's days_from_civil
    // inverse); the range checked above keeps every term non-negative.
    constexpr std::int64_t era_days = 146'097;
    const std::int64_t shifted = day + 719'468;
    const std::int64_t era = shifted / era_days;
    const std::int64_t day_of_era = shifted - era * era_days;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t march_month = (5 * day_of_year + 2) / 153;
    const std::int64_t day_of_month = day_of_year - (153 * march_month + 2) / 5 + 1;
    const std::int64_t month = march_month < 10 ? march_month + 3 : march_month - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

    DecodedValue value;
    put_digits(value, static_cast<std::uint64_t>(year), 4);
    put(value, "-");
    put_digits(value, static_cast<std::uint64_t>(month), 2);
    put(value, "-");
    put_digits(value, static_cast<std::uint64_t>(day_of_month), 2);
    put(value, "T");
    put_digits(value, milliseconds / 3'600'000, 2);
    put(value, ":");
    put_digits(value, milliseconds / 60'000 % 60, 2);
    put(value, ":");
    put_digits(value, milliseconds / 1000 % 60, 2);
    if (milliseconds % 1000 != 0) {
        put(value, ".");
        put_digits(value, milliseconds % 1000, 3);
    }
    return value;
}

DecodedValue integer_text(std::string_view bytes)
{
    DecodedValue value;
    put_number(value, static_cast<std::int32_t>(little_endian_32(bytes.data())));
    return value;
}

DecodedValue dbase7_integer_text(std::string_view bytes)
{
    DecodedValue value;
    const auto stored = big_endian_32(bytes.data());
    put_number(value, static_cast<std::int32_t>(stored ^ sign_bit_32));
    return value;
}

DecodedValue currency_text(std::string_view bytes)
{
    constexpr std::uint64_t scale = 10'000;
    const std::uint64_t stored = little_endian_64(bytes.data());
    const bool negative = (stored & sign_bit_64) != 0;
    // The magnitude in unsigned arithmetic, which holds that of INT64_MIN.
    const std::uint64_t magnitude = negative ? 0 - stored : stored;
    DecodedValue value;
    if (negative) {
        put(value, "-");
    }
    put_number(value, magnitude / scale);
    put(value, ".");
    put_digits(value, magnitude % scale, 4);
    return value;
}

DecodedValue datetime_text(std::string_view bytes)
{
    const std::uint64_t julian_day = little_endian_32(bytes.data());
    if (julian_day == 0) {
        return {};
    }
    // Milliseconds of a day or more run on into the days after it.
    const std::uint64_t milliseconds = little_endian_32(bytes.data() + datetime_time_offset);
    const auto day = static_cast<std::int64_t>(julian_day + milliseconds / day_milliseconds);
    return iso_date_time(day - julian_day_of_1970, milliseconds % day_milliseconds);
}

DecodedValue timestamp_text(std::string_view bytes)
{
    const double milliseconds = std::bit_cast<double>(big_endian_64(bytes.data()));
    if (!(milliseconds >= 0)) {
        return invalid_value();
    }
    if (milliseconds < static_cast<double>(day_milliseconds)) {
        return {};
    }
    // Past the last writable day, and well within what a 64-bit count holds.
    constexpr double limit = 3'652'060.0 * 86'400'000.0;
    if (milliseconds >= limit) {
        return invalid_value();
    }
    const auto count = static_cast<std::uint64_t>(milliseconds);
    const auto day = static_cast<std::int64_t>(count / day_milliseconds);
    return iso_date_time(day - dbase7_day_of_1970, count % day_milliseconds);
}

DecodedValue dbase7_double_text(std::string_view bytes)
{
    std::uint64_t stored = big_endian_64(bytes.data());
    stored = (stored & sign_bit_64) != 0 ? stored & ~sign_bit_64 : ~stored;
    return double_text(std::bit_cast<double>(stored));
}

// Whether `c` pads a stored text: a space or a NUL.
bool is_blank(char c)
{
    return c == ' ' || c == '\0';
}

// `bytes` without the blanks at either end.
std::string_view without_blanks(std::string_view bytes)
{
    while (!bytes.empty() && is_blank(bytes.front())) {
        bytes.remove_prefix(1);
    }
    while (!bytes.empty() && is_blank(bytes.back())) {
        bytes.remove_suffix(1);
    }
    return bytes;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Where the digits from `at` on in `text` end.
std::size_t digits_end(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_digit(text[at])) {
        ++at;
    }
    return at;
}

// How a decimal mantissa reads: an optional sign, digits, an optional point
// and digits, at least one digit in all; where it ends, and how many digits
// follow its point once their trailing zeros are dropped.
struct Mantissa {
    bool valid = false;
    std::size_t end = 0;
    std::size_t fraction_digits = 0;
};

Mantissa read_mantissa(std::string_view text)
{
    Mantissa mantissa;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    const std::size_t whole_end = digits_end(text, at);
    std::size_t digits = whole_end - at;
    at = whole_end;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction_end = digits_end(text, at + 1);
        digits += fraction_end - at - 1;
        std::size_t significant = fraction_end;
        while (significant > at + 1 && text[significant - 1] == '0') {
            --significant;
        }
        mantissa.fraction_digits = significant - at - 1;
        at = fraction_end;
    }
    mantissa.valid = digits > 0;
    mantissa.end = at;
    return mantissa;
}

// Whether `text` is in the lexical form of xs:double.
bool is_double_text(std::string_view text)
{
    if (text == "INF" || text == "-INF" || text == "NaN") {
        return true;
    }
    const Mantissa mantissa = read_mantissa(text);
    if (!mantissa.valid) {
        return false;
    }
    std::size_t at = mantissa.end;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        const std::size_t exponent_end = digits_end(text, at);
        if (exponent_end == at) {
            return false;
        }
        at = exponent_end;
    }
    return at == text.size();
}

// The number of the `count` digits at `text`.
unsigned digits_value(const char* text, std::size_t count)
{
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

// Days in `month` of `year`, by the Gregorian calendar.
unsigned days_in_month(unsigned year, unsigned month)
{
    static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30,
                                                      31, 31, 30, 31, 30, 31};
    if (month != 2) {
        return days[month - 1];
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
}

constexpr std::size_t date_size = date_field_size;
static_assert(date_size == sizeof(std::uint64_t));
// Every byte of a word, and the high nibble of every byte.
constexpr std::uint64_t every_byte = 0x0101'0101'0101'0101U;
constexpr std::uint64_t high_nibbles = 0xF0 * every_byte;

// Whether all 8 bytes at `bytes` are ASCII digits: each byte's high nibble
// is 3 before and after adding 6 (no byte carries into the next).
bool eight_digits(const char* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return (word & high_nibbles) == 0x30 * every_byte &&
           ((word + 6 * every_byte) & high_nibbles) == 0x30 * every_byte;
}

// Writes `text` at `to` and returns its end.
char* put_text_at(char* to, std::string_view text)
{
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

} // namespace

ValueEnd write_date_value(char* to, std::string_view bytes)
{
    if (bytes.size() == date_size && eight_digits(bytes.data())) {
        const unsigned year = digits_value(bytes.data(), 4);
        const unsigned month = digits_value(bytes.data() + 4, 2);
        const unsigned day = digits_value(bytes.data() + 6, 2);
        if (year != 0 && month != 0 && month <= 12 && day != 0 &&
            day <= days_in_month(year, month)) {
            std::memcpy(to, bytes.data(), 4);
            to[4] = '-';
            std::memcpy(to + 5, bytes.data() + 4, 2);
            to[7] = '-';
            std::memcpy(to + 8, bytes.data() + 6, 2);
            return {to + 10, true};
        }
    }
    // Blanks, NULs and zeros are no date; any other text is not valid.
    const bool empty =
        bytes.find_first_not_of(std::string_view(" 0\0", 3)) == std::string_view::npos;
    return {to, empty};
}

namespace {

// What each logical byte reads as: 0 none, 1 true, 2 false, 3 not valid.
constexpr std::array<std::uint8_t, 256> make_logical_meanings()
{
    std::array<std::uint8_t, 256> meanings{};
    for (std::size_t c = 0; c < meanings.size(); ++c) {
        meanings[c] = 3;
    }
    for (const char c : {'?', ' ', '\0'}) {
        meanings[static_cast<unsigned char>(c)] = 0;
    }
    for (const char c : {'T', 't', 'Y', 'y'}) {
        meanings[static_cast<unsigned char>(c)] = 1;
    }
    for (const char c : {'F', 'f', 'N', 'n'}) {
        meanings[static_cast<unsigned char>(c)] = 2;
    }
    return meanings;
}

constexpr std::array<std::uint8_t, 256> logical_meanings = make_logical_meanings();

// The texts of those meanings, padded to 8 bytes, and their lengths.
constexpr std::array<std::array<char, 8>, 4> logical_texts = {
    {{}, {'t', 'r', 'u', 'e'}, {'f', 'a', 'l', 's', 'e'}, {}}};
constexpr std::array<std::uint8_t, 4> logical_sizes = {0, 4, 5, 0};

} // namespace

ValueEnd write_logical_value(char* to, std::string_view bytes)
{
    if (bytes.size() == 1) {
        // The common field of one byte, without a branch on its letter.
        const std::uint8_t meaning = logical_meanings[static_cast<unsigned char>(bytes[0])];
        std::memcpy(to, logical_texts[meaning].data(), logical_texts[meaning].size());
        return {to + logical_sizes[meaning], meaning != 3};
    }
    const std::string_view letter = without_blanks(bytes);
    if (letter.size() != 1) {
        return {to, letter.empty()};
    }
    switch (letter.front()) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
        return {put_text_at(to, "true"), true};
    case 'F':
    case 'f':
    case 'N':
    case 'n':
        return {put_text_at(to, "false"), true};
    case '?':
    case ' ':
    case '\0':
        return {to, true};
    default:
        return {to, false};
    }
}

namespace {

// The text of a stored date or logical.
DecodedValue stored_value_text(ValueEnd (*write)(char*, std::string_view), std::string_view bytes)
{
    DecodedValue value;
    const ValueEnd end = write(value.bytes.data(), bytes);
    value.size = static_cast<std::size_t>(end.end - value.bytes.data());
    value.valid = end.valid;
    return value;
}

// The size that a field of a binary kind has.
std::size_t binary_size(FieldKind kind)
{
    switch (kind) {
    case FieldKind::integer:
    case FieldKind::dbase7_integer:
        return integer_size;
    case FieldKind::double_value:
    case FieldKind::dbase7_double:
        return double_size;
    case FieldKind::currency:
        return currency_size;
    case FieldKind::datetime:
        return datetime_size;
    case FieldKind::timestamp:
        return timestamp_size;
    case FieldKind::stored_text:
    case FieldKind::number:
    case FieldKind::float_number:
    case FieldKind::date:
    case FieldKind::logical:
    case FieldKind::varchar:
    case FieldKind::varbinary:
    case FieldKind::memo:
    case FieldKind::skipped:
        break;
    }
    return 0;
}

// `kind` when the field has that kind's size, else its stored text.
FieldKind sized(FieldKind kind, std::size_t length)
{
    return length == binary_size(kind) ? kind : FieldKind::stored_text;
}

const char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends the four characters of the group `a b c`.
void put_group(std::string& out, unsigned a, unsigned b, unsigned c)
{
    const unsigned group = (a << 16U) | (b << 8U) | c;
    out += base64_alphabet[(group >> 18U) & 63U];
    out += base64_alphabet[(group >> 12U) & 63U];
    out += base64_alphabet[(group >> 6U) & 63U];
    out += base64_alphabet[group & 63U];
}

} // namespace

FieldKind classify_field(char type, std::uint8_t version, std::size_t length)
{
    switch (type) {
    case null_flags_type:
        return FieldKind::skipped;
    case memo_type:
    case general_type:
    case picture_type:
    case blob_type:
        return FieldKind::memo;
    case binary_type:
        return is_visual_foxpro_version(version) ? sized(FieldKind::double_value, length)
                                                 : FieldKind::memo;
    case integer_type:
    case autoincrement_type:
        return sized(is_dbase7_version(version) ? FieldKind::dbase7_integer : FieldKind::integer,
                     length);
    case double_type:
        return sized(is_dbase7_version(version) ? FieldKind::dbase7_double
                                                : FieldKind::double_value,
                     length);
    case currency_type:
        return sized(FieldKind::currency, length);
    case datetime_type:
        return sized(FieldKind::datetime, length);
    case timestamp_type:
        return sized(is_dbase7_version(version) ? FieldKind::timestamp : FieldKind::datetime,
                     length);
    case numeric_type:
        return FieldKind::number;
    case float_type:
        return FieldKind::float_number;
    case date_type:
        return FieldKind::date;
    case logical_type:
        return FieldKind::logical;
    case varchar_type:
        return is_visual_foxpro_version(version) ? FieldKind::varchar : FieldKind::stored_text;
    case varbinary_type:
        return is_visual_foxpro_version(version) ? FieldKind::varbinary : FieldKind::stored_text;
    default:
        return FieldKind::stored_text;
    }
}

bool is_binary_memo_type(char type)
{
    return type == general_type || type == picture_type || type == blob_type || type == binary_type;
}

DecodedValue decode_field(FieldKind kind, std::string_view bytes)
{
    if (kind == FieldKind::date) {
        return stored_value_text(write_date_value, bytes);
    }
    if (kind == FieldKind::logical) {
        return stored_value_text(write_logical_value, bytes);
    }
    const std::size_t size = binary_size(kind);
    if (size == 0) {
        return {};
    }
    if (bytes.size() != size) {
        return invalid_value();
    }
    switch (kind) {
    case FieldKind::integer:
        return integer_text(bytes);
    case FieldKind::dbase7_integer:
        return dbase7_integer_text(bytes);
    case FieldKind::double_value:
        return double_text(std::bit_cast<double>(little_endian_64(bytes.data())));
    case FieldKind::dbase7_double:
        return dbase7_double_text(bytes);
    case FieldKind::currency:
        return currency_text(bytes);
    case FieldKind::datetime:
        return datetime_text(bytes);
    case FieldKind::timestamp:
        return timestamp_text(bytes);
    case FieldKind::stored_text:
    case FieldKind::number:
    case FieldKind::float_number:
    case FieldKind::date:
    case FieldKind::logical:
    case FieldKind::varchar:
    case FieldKind::varbinary:
    case FieldKind::memo:
    case FieldKind::skipped:
        break;
    }
    return {};
}

void append_base64(Base64State& state, std::string_view bytes, std::string& out)
{
    std::size_t at = 0;
    // Complete the group begun in an earlier piece.
    while (state.carried > 0 && at < bytes.size()) {
        if (state.carried == 2) {
            put_group(out, state.carry[0], state.carry[1], static_cast<unsigned char>(bytes[at]));
            state.carried = 0;
        } else {
            state.carry[state.carried++] = static_cast<unsigned char>(bytes[at]);
        }
        ++at;
    }
    for (; at + 3 <= bytes.size(); at += 3) {
        put_group(out, static_cast<unsigned char>(bytes[at]),
                  static_cast<unsigned char>(bytes[at + 1]),
                  static_cast<unsigned char>(bytes[at + 2]));
    }
    for (; at < bytes.size(); ++at) {
        state.carry[state.carried++] = static_cast<unsigned char>(bytes[at]);
    }
}

void finish_base64(Base64State& state, std::string& out)
{
    if (state.carried == 0) {
        return;
    }
    const unsigned second = state.carried == 2 ? state.carry[1] : 0U;
    put_group(out, state.carry[0], second, 0);
    out[out.size() - 1] = '=';
    if (state.carried == 1) {
        out[out.size() - 2] = '=';
    }
    state.carried = 0;
}

bool is_nullable_field(const TableLayout& layout, std::size_t number)
{
    return is_visual_foxpro_version(layout.version) &&
           (layout.field_flags[number - 1] & nullable_field_flag) != 0;
}

std::vector<FlagBits> flag_bits_of(const TableLayout& layout)
{
    std::vector<FlagBits> bits(layout.field_count);
    if (!is_visual_foxpro_version(layout.version)) {
        return bits;
    }
    std::int32_t next = 0;
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        const char type = layout.field_type[number - 1];
        if (type == varchar_type || type == varbinary_type) {
            bits[number - 1].length_bit = next++;
        }
        if (is_nullable_field(layout, number)) {
            bits[number - 1].null_bit = next++;
        }
    }
    return bits;
}

std::size_t null_flags_field(const TableLayout& layout)
{
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        if (layout.field_type[number - 1] == null_flags_type) {
            return number;
        }
    }
    return 0;
}

bool flag_bit_set(std::string_view flags, std::int32_t bit)
{
    if (bit < 0) {
        return false;
    }
    const auto byte = static_cast<std::size_t>(bit) / 8;
    return byte < flags.size() &&
           ((static_cast<unsigned>(static_cast<unsigned char>(flags[byte])) >>
             (static_cast<unsigned>(bit) % 8U)) &
            1U) != 0;
}

std::string_view variable_length_bytes(std::string_view bytes, bool length_bit_set)
{
    if (!length_bit_set || bytes.empty()) {
        return bytes;
    }
    const std::size_t held = static_cast<unsigned char>(bytes.back());
    return bytes.substr(0, std::min(held, bytes.size() - 1));
}

namespace {

// The bits from `first` to `last` (both below 32, first <= last).
std::uint32_t bits_between(unsigned first, unsigned last)
{
    const std::uint32_t up_to_last = last == 31 ? ~0U : (1U << (last + 1)) - 1;
    return up_to_last & ~((1U << first) - 1);
}

} // namespace

NumberBytes number_bytes(const char* bytes, std::size_t count)
{
    NumberBytes kinds;
    for (std::size_t at = 0; at < count; at += word_size) {
        const std::uint64_t word = load_word(bytes + at);
        const auto shift = static_cast<unsigned>(at);
        kinds.blank |= byte_bits(equal_bytes(word, ' ') | equal_bytes(word, 0)) << shift;
        // Digits are the bytes below 10 once '0' is taken from them.
        kinds.digit |= byte_bits(below_bytes(word ^ (low_bits * '0'), 10)) << shift;
        kinds.zero |= byte_bits(equal_bytes(word, '0')) << shift;
        kinds.point |= byte_bits(equal_bytes(word, '.')) << shift;
        kinds.sign |= byte_bits(equal_bytes(word, '+') | equal_bytes(word, '-')) << shift;
    }
    return kinds;
}

// Reads the number through one bit per byte for each kind of byte, so
// that the length of its blanks and digits takes no branch.
StoredNumber decimal_of(std::string_view bytes, const NumberBytes& kinds, std::size_t decimals)
{
    const std::uint32_t blank = kinds.blank;
    const std::uint32_t digit = kinds.digit;
    const std::uint32_t zero = kinds.zero;
    const std::uint32_t point = kinds.point;
    const std::uint32_t sign = kinds.sign;
    const std::uint32_t inside =
        bytes.size() == masked_number_size ? ~0U : (1U << bytes.size()) - 1;
    const std::uint32_t filled = ~blank & inside;
    StoredNumber number;
    number.text = bytes.substr(0, 0);
    if (filled == 0) {
        return number;
    }
    const auto first = static_cast<unsigned>(std::countr_zero(filled));
    const auto last = static_cast<unsigned>(31 - std::countl_zero(filled));
    number.text = bytes.substr(first, last - first + 1);
    const std::uint32_t body = bits_between(first, last);
    const std::uint32_t body_point = point & body;
    // The digits after the point (none without one) up to the last that is
    // not 0 may be at most `decimals`: none lies past the point's bit plus
    // that many, counted in 64 bits so that no shift runs over.
    const std::uint32_t after_point = body & ~((body_point << 1U) - 1U);
    const std::uint32_t significant = after_point & digit & ~zero;
    const std::uint64_t allowed_fraction = decimals >= masked_number_size
                                               ? ~std::uint64_t{0}
                                               : (std::uint64_t{body_point} << (decimals + 1)) - 1;
    number.valid = (body & ~(digit | point | sign)) == 0 && (body_point & (body_point - 1)) == 0 &&
                   (sign & body & ~(1U << first)) == 0 && (digit & body) != 0 &&
                   (significant & ~allowed_fraction) == 0;
    return number;
}

namespace {

// stored_number of a decimal number of at most masked_number_size bytes at
// `bytes`, which padding follows.
StoredNumber masked_decimal(std::string_view bytes, std::size_t decimals)
{
    return decimal_of(bytes, number_bytes(bytes.data(), bytes.size()), decimals);
}

} // namespace

StoredNumber stored_number_in_record(FieldKind kind, std::string_view bytes, std::size_t decimals)
{
    if (kind == FieldKind::number && bytes.size() <= masked_number_size) {
        return masked_decimal(bytes, decimals);
    }
    return stored_number(kind, bytes, decimals);
}

StoredNumber stored_number(FieldKind kind, std::string_view bytes, std::size_t decimals)
{
    if (kind == FieldKind::number && bytes.size() <= masked_number_size) {
        // Padded, for the words that the masks read.
        std::array<char, masked_number_size + word_size> padded{};
        std::copy(bytes.begin(), bytes.end(), padded.begin());
        StoredNumber number = masked_decimal({padded.data(), bytes.size()}, decimals);
        number.text = bytes.substr(static_cast<std::size_t>(number.text.data() - padded.data()),
                                   number.text.size());
        return number;
    }
    StoredNumber number;
    number.text = without_blanks(bytes);
    if (number.text.empty()) {
        return number;
    }
    if (kind == FieldKind::float_number) {
        number.valid = is_double_text(number.text);
        return number;
    }
    const Mantissa mantissa = read_mantissa(number.text);
    number.valid = mantissa.valid && mantissa.end == number.text.size() &&
                   mantissa.fraction_digits <= decimals;
    return number;
}

char* write_base64(char* to, std::string_view bytes)
{
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const unsigned group = static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 16U |
                               static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1]))
                                   << 8U |
                               static_cast<unsigned char>(bytes[at + 2]);
        *to++ = base64_alphabet[(group >> 18U) & 63U];
        *to++ = base64_alphabet[(group >> 12U) & 63U];
        *to++ = base64_alphabet[(group >> 6U) & 63U];
        *to++ = base64_alphabet[group & 63U];
    }
    if (at < bytes.size()) {
        const bool two = at + 1 < bytes.size();
        const unsigned group =
            static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 16U |
            (two ? static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8U : 0U);
        *to++ = base64_alphabet[(group >> 18U) & 63U];
        *to++ = base64_alphabet[(group >> 12U) & 63U];
        *to++ = two ? base64_alphabet[(group >> 6U) & 63U] : '=';
        *to++ = '=';
    }
    return to;
}
