// What a field's bytes mean, by its type letter and the table's version: the
// stored text of most types, a block number in the memo file, or one of the
// binary numbers, dates and times of FoxPro and dBASE 7, decoded to the
// plain text that a reader of the table sees. Base64 for binary memos sits
// here too, as the text form of bytes that are no text.
#pragma once

#include "table/table_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Field type letters, byte 11 of a narrow descriptor and byte 32 of a wide
// one.
inline constexpr char memo_type = 'M';
inline constexpr char general_type = 'G';
inline constexpr char picture_type = 'P';
inline constexpr char blob_type = 'W';
// A binary memo, except in Visual FoxPro, where it is a double.
inline constexpr char binary_type = 'B';
inline constexpr char integer_type = 'I';
inline constexpr char autoincrement_type = '+';
inline constexpr char double_type = 'O';
inline constexpr char currency_type = 'Y';
inline constexpr char datetime_type = 'T';
inline constexpr char timestamp_type = '@';
// The system field _NullFlags of Visual FoxPro (and _dbase_nullflags of
// dBASE 7): one bit per nullable field, nothing a user entered.
inline constexpr char null_flags_type = '0';
// The stored texts: numeric, float, date, logical; and in Visual FoxPro
// varchar and varbinary, whose length may be shorter than the field's.
inline constexpr char numeric_type = 'N';
inline constexpr char float_type = 'F';
inline constexpr char date_type = 'D';
inline constexpr char logical_type = 'L';
inline constexpr char varchar_type = 'V';
inline constexpr char varbinary_type = 'Q';

// Sizes of the binary fields.
inline constexpr std::size_t integer_size = 4;
inline constexpr std::size_t double_size = 8;
inline constexpr std::size_t currency_size = 8;
// Date-time: 4-byte Julian day number, then 4-byte milliseconds since
// midnight, both little-endian.
inline constexpr std::size_t datetime_size = 8;
inline constexpr std::size_t datetime_part_size = 4;
inline constexpr std::size_t datetime_time_offset = 4;
// dBASE 7 timestamp: one big-endian double.
inline constexpr std::size_t timestamp_size = 8;
// A stored date: YYYYMMDD.
inline constexpr std::size_t date_field_size = 8;

// How a field's bytes become its text.
enum class FieldKind {
    // C and every type not named below, V and Q outside Visual FoxPro, and
    // a binary type whose length is not its size: the bytes as stored.
    stored_text,
    // N: a decimal number as stored, between blanks.
    number,
    // F: a floating-point number as stored, between blanks.
    float_number,
    // D: YYYYMMDD.
    date,
    // L: one letter, T t Y y or F f N n, or ? or blank for none.
    logical,
    // V in Visual FoxPro: text whose length is the field's, or the field's
    // last byte when its length bit in _NullFlags is set.
    varchar,
    // Q in Visual FoxPro: bytes, cut as varchar is.
    varbinary,
    // M, G, P, W, and B outside Visual FoxPro: a block number in the memo
    // file.
    memo,
    // I and +: little-endian signed 32-bit.
    integer,
    // I and + in dBASE 7: big-endian 32-bit with the sign bit flipped.
    dbase7_integer,
    // O, and B in Visual FoxPro: little-endian IEEE double.
    double_value,
    // O in dBASE 7: big-endian double, sign bit flipped when it was clear,
    // every bit inverted when it was set.
    dbase7_double,
    // Y: little-endian signed 64-bit count of ten-thousandths.
    currency,
    // T, and @ outside dBASE 7: Julian day and milliseconds.
    datetime,
    // @ in dBASE 7: big-endian double of milliseconds, day 1 = 0001-01-01.
    timestamp,
    // _NullFlags: not written at all.
    skipped,
};

// Returns how a field of type `type` and `length` bytes in a table of
// version byte `version` is written.
FieldKind classify_field(char type, std::uint8_t version, std::size_t length);

// True for memo types whose content is bytes rather than text: G, P, W and
// B. The well-formed document writes their memos as base64 whatever a
// FoxPro memo block's type word says, and those of M as text.
bool is_binary_memo_type(char type);

// Whether field `number` (1 to field_count) of `layout` can hold a null: a
// Visual FoxPro table's field whose flag byte has nullable_field_flag.
bool is_nullable_field(const TableLayout& layout, std::size_t number);

// No bit of _NullFlags.
inline constexpr std::int32_t no_flag_bit = -1;

// The bits of _NullFlags that a field has, counted from bit 0 of its first
// byte and taken in field order: each field takes first a length bit when
// it is a V or Q field of Visual FoxPro, then a null bit when it is
// nullable (the record of a nullable V whose length bit is 5 has its null
// bit at 6).
struct FlagBits {
    std::int32_t null_bit = no_flag_bit;
    std::int32_t length_bit = no_flag_bit;
};

// The bits of every field of `layout`, entry n - 1 for field n; all
// no_flag_bit outside Visual FoxPro.
std::vector<FlagBits> flag_bits_of(const TableLayout& layout);

// The number of the table's _NullFlags field (the first of type '0'), 0
// when it has none.
std::size_t null_flags_field(const TableLayout& layout);

// Whether `bit` (no_flag_bit for none) is set in the _NullFlags bytes
// `flags`; a bit past them is clear.
bool flag_bit_set(std::string_view flags, std::int32_t bit);

// The bytes that a varchar or varbinary field `bytes` holds: all of them,
// or, when `length_bit_set`, as many as its last byte counts, at most all
// the bytes before that byte.
std::string_view variable_length_bytes(std::string_view bytes, bool length_bit_set);

// What a stored number is: its text between blanks (spaces and NULs at
// either end), empty for a blank field, and whether it is valid.
struct StoredNumber {
    std::string_view text;
    bool valid = true;
};

// The number that `bytes` of a field of kind number (with `decimals`
// decimals in its descriptor) or float_number holds. Valid when the text
// is empty or in the lexical form of xs:decimal (N: an optional sign,
// digits with an optional point, "5." and ".5" included; no exponent) with
// at most `decimals` digits after the point once its trailing zeros are
// dropped, or of xs:double (F: the same with an optional exponent, or INF,
// -INF, NaN).
StoredNumber stored_number(FieldKind kind, std::string_view bytes, std::size_t decimals);

// stored_number of `bytes` inside a record buffer, after which
// record_padding bytes can be read: whole words are read past the field.
StoredNumber stored_number_in_record(FieldKind kind, std::string_view bytes, std::size_t decimals);

// The most bytes of a decimal number read through masks, one bit per byte.
inline constexpr std::size_t masked_number_size = 32;

// The bytes of a stored number of at most masked_number_size bytes, one
// bit per byte (bit i for byte i) for each kind of byte.
struct NumberBytes {
    // Space or NUL.
    std::uint32_t blank = 0;
    // '0' to '9', of which '0' also in `zero`.
    std::uint32_t digit = 0;
    std::uint32_t zero = 0;
    std::uint32_t point = 0;
    // '+' or '-'.
    std::uint32_t sign = 0;
};

// The kinds of the `count` bytes (at most masked_number_size) at `bytes`,
// of which whole 8-byte words are read: padding must follow them.
NumberBytes number_bytes(const char* bytes, std::size_t count);

// stored_number of a decimal number `bytes` of at most masked_number_size
// bytes whose kinds are `kinds`, as number_bytes or a faster reader of the
// same bits gives them.
StoredNumber decimal_of(std::string_view bytes, const NumberBytes& kinds, std::size_t decimals);

// Room that every decoded value fits in: "-922337203685477.5808" and
// "9999-12-31T23:59:59.999" and the longest shortest double.
inline constexpr std::size_t decoded_value_capacity = 32;

// The text of a decoded binary field.
struct DecodedValue {
    std::array<char, decoded_value_capacity> bytes{};
    std::size_t size = 0;
    // False when the bytes hold no value that can be written: a length that
    // is not the type's size, or a date outside the years 1 to 9999. The
    // text is then empty.
    bool valid = true;

    [[nodiscard]] std::string_view text() const { return {bytes.data(), size}; }
};

// Returns the text of `bytes`, all of a field of kind `kind` (one of the
// binary kinds, date or logical; any other gives an empty valid text). An
// empty date-time (day 0, or a timestamp before its first day) gives an
// empty valid text. A date is YYYY-MM-DD for a real date of the years 1 to
// 9999, empty for blanks, NULs and zeros, invalid otherwise; a logical is
// "true" for T t Y y, "false" for F f N n, empty for ? or blanks, invalid
// otherwise.
DecodedValue decode_field(FieldKind kind, std::string_view bytes);

// What a write of a stored text's value gave: the end of what it wrote,
// or, for a stored text that is not valid for its type, nothing written.
struct ValueEnd {
    char* end = nullptr;
    bool valid = true;
};

// Writes at `to` the date that `bytes` of a date field hold, as
// decode_field gives it (at most 10 bytes).
ValueEnd write_date_value(char* to, std::string_view bytes);

// Writes at `to` the logical that `bytes` of a logical field hold, as
// decode_field gives it (at most 5 bytes).
ValueEnd write_logical_value(char* to, std::string_view bytes);

// Where a base64 encoding stands between pieces of its input: the bytes of
// an unfinished group of three.
struct Base64State {
    std::array<unsigned char, 2> carry{};
    std::size_t carried = 0;
};

// Appends to `out` the base64 (RFC 4648, no line breaks) of `bytes`, which
// follow whatever `state` carries; up to two bytes are kept in `state` for
// the next piece or for `finish_base64`.
void append_base64(Base64State& state, std::string_view bytes, std::string& out);

// Appends the last group of the encoding that `state` carries, padded with
// '=', and empties `state`.
void finish_base64(Base64State& state, std::string& out);

// The most bytes write_base64 writes for `size` bytes.
constexpr std::size_t base64_size(std::size_t size)
{
    return (size + 2) / 3 * 4;
}

// Writes the whole base64 of `bytes` at `to`, padded, and returns its end.
char* write_base64(char* to, std::string_view bytes);
