// What a field's bytes mean, by its type letter and the table's version: the
// stored text of most types, a block number in the memo file, or one of the
// binary numbers, dates and times of FoxPro and dBASE 7, decoded to the
// plain text that a reader of the table sees. Base64 for binary memos sits
// here too, as the text form of bytes that are no text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// How a field's bytes become its text.
enum class FieldKind {
    // C, N, F, D, L, V and every type not named below, and a binary type
    // whose length is not its size: the bytes as stored.
    stored_text,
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

// True for memo types whose content is bytes rather than text where the memo
// file itself does not say (dBASE .dbt files): G, P, W and B.
bool is_binary_memo_type(char type);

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
// binary kinds; any other gives an empty valid text). An empty date-time
// (day 0, or a timestamp before its first day) gives an empty valid text.
DecodedValue decode_field(FieldKind kind, std::string_view bytes);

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
