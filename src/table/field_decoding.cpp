#include "table/field_decoding.h"

#include "table/format.h"
#include "text/byte_order.h"

#include <bit>
#include <charconv>
#include <cmath>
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
