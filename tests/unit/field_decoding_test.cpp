#include "table/field_decoding.h"

#include "corpus_tables.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct ClassifyCase {
    char type;
    std::uint8_t version;
    std::size_t length;
    FieldKind expected;
};

struct DecodeCase {
    FieldKind kind;
    std::string_view hex;
    std::string_view expected;
    bool valid;
};

const char* kind_name(FieldKind kind)
{
    switch (kind) {
    case FieldKind::stored_text:
        return "stored_text";
    case FieldKind::memo:
        return "memo";
    case FieldKind::integer:
        return "integer";
    case FieldKind::dbase7_integer:
        return "dbase7_integer";
    case FieldKind::double_value:
        return "double_value";
    case FieldKind::dbase7_double:
        return "dbase7_double";
    case FieldKind::currency:
        return "currency";
    case FieldKind::datetime:
        return "datetime";
    case FieldKind::timestamp:
        return "timestamp";
    case FieldKind::skipped:
        return "skipped";
    case FieldKind::number:
        return "number";
    case FieldKind::float_number:
        return "float_number";
    case FieldKind::date:
        return "date";
    case FieldKind::logical:
        return "logical";
    case FieldKind::varchar:
        return "varchar";
    case FieldKind::varbinary:
        return "varbinary";
    }
    return "?";
}

} // namespace

TEST(ClassifyField, ByTypeVersionAndLength)
{
    const std::vector<ClassifyCase> cases = {
        {'C', 0x03, 10, FieldKind::stored_text},
        {'N', 0x03, 10, FieldKind::number},
        {'F', 0x8B, 20, FieldKind::float_number},
        {'D', 0x03, 8, FieldKind::date},
        {'L', 0x03, 1, FieldKind::logical},
        // V and Q: varchar and varbinary in Visual FoxPro only.
        {'V', 0x32, 10, FieldKind::varchar},
        {'Q', 0x30, 10, FieldKind::varbinary},
        {'V', 0x03, 10, FieldKind::stored_text},
        {'Q', 0x8B, 10, FieldKind::stored_text},
        {'X', 0x03, 3, FieldKind::stored_text},
        {'M', 0x83, 10, FieldKind::memo},
        {'M', 0x30, 4, FieldKind::memo},
        {'G', 0x8C, 10, FieldKind::memo},
        {'P', 0xF5, 10, FieldKind::memo},
        {'W', 0x32, 4, FieldKind::memo},
        // B: a double in Visual FoxPro only, a binary memo elsewhere.
        {'B', 0x30, 8, FieldKind::double_value},
        {'B', 0x31, 8, FieldKind::double_value},
        {'B', 0x32, 8, FieldKind::double_value},
        {'B', 0x2F, 10, FieldKind::memo},
        {'B', 0x33, 10, FieldKind::memo},
        {'B', 0x8B, 10, FieldKind::memo},
        {'B', 0x30, 10, FieldKind::stored_text},
        {'I', 0x30, 4, FieldKind::integer},
        {'+', 0x31, 4, FieldKind::integer},
        {'I', 0x04, 4, FieldKind::dbase7_integer},
        {'+', 0x8C, 4, FieldKind::dbase7_integer},
        {'I', 0x30, 5, FieldKind::stored_text},
        {'O', 0x30, 8, FieldKind::double_value},
        {'O', 0x04, 8, FieldKind::dbase7_double},
        {'O', 0x8C, 8, FieldKind::dbase7_double},
        {'O', 0x04, 4, FieldKind::stored_text},
        {'Y', 0x30, 8, FieldKind::currency},
        {'Y', 0x30, 4, FieldKind::stored_text},
        {'T', 0x30, 8, FieldKind::datetime},
        {'T', 0x30, 14, FieldKind::stored_text},
        {'@', 0x30, 8, FieldKind::datetime},
        {'@', 0x04, 8, FieldKind::timestamp},
        {'@', 0x8C, 8, FieldKind::timestamp},
        {'0', 0x30, 1, FieldKind::skipped},
        {'0', 0x32, 2, FieldKind::skipped},
        {'0', 0x04, 1, FieldKind::skipped},
    };
    for (const ClassifyCase& c : cases) {
        EXPECT_STREQ(kind_name(classify_field(c.type, c.version, c.length)), kind_name(c.expected))
            << "type " << c.type << " version " << int{c.version} << " length " << c.length;
    }
}

TEST(ClassifyField, OnlyTheNullFlagsAreSkipped)
{
    for (int type = 0; type < 256; ++type) {
        const char letter = static_cast<char>(type);
        EXPECT_EQ(classify_field(letter, 0x30, 1) == FieldKind::skipped, letter == '0') << type;
    }
}

TEST(IsBinaryMemoType, GeneralPictureBlobAndBinaryButNotMemo)
{
    EXPECT_FALSE(is_binary_memo_type('M'));
    EXPECT_TRUE(is_binary_memo_type('G'));
    EXPECT_TRUE(is_binary_memo_type('P'));
    EXPECT_TRUE(is_binary_memo_type('W'));
    EXPECT_TRUE(is_binary_memo_type('B'));
    EXPECT_FALSE(is_binary_memo_type('C'));
}

TEST(DecodeField, TableOfValues)
{
    const std::vector<DecodeCase> cases = {
        // Little-endian signed 32-bit.
        {FieldKind::integer, "00000000", "0", true},
        {FieldKind::integer, "01000000", "1", true},
        {FieldKind::integer, "ffffffff", "-1", true},
        {FieldKind::integer, "00000080", "-2147483648", true},
        {FieldKind::integer, "ffffff7f", "2147483647", true},
        {FieldKind::integer, "39300000", "12345", true},
        // dBASE 7: big-endian with the sign bit flipped.
        {FieldKind::dbase7_integer, "80000000", "0", true},
        {FieldKind::dbase7_integer, "80000001", "1", true},
        {FieldKind::dbase7_integer, "7fffffff", "-1", true},
        {FieldKind::dbase7_integer, "00000000", "-2147483648", true},
        {FieldKind::dbase7_integer, "ffffffff", "2147483647", true},
        // Little-endian doubles, shortest form.
        {FieldKind::double_value, "6666666666660240", "2.3", true},
        {FieldKind::double_value, "9a9999999999b93f", "0.1", true},
        {FieldKind::double_value, "000000000024fe40", "123456", true},
        {FieldKind::double_value, "50efe2d6e41a4b44", "1e+21", true},
        // Plain digits where they are no longer than the exponent form.
        {FieldKind::double_value, "dabc047e3ac51a44", "123456789012345683968", true},
        {FieldKind::double_value, "0000000000000000", "0", true},
        {FieldKind::double_value, "0000000000000080", "-0", true},
        {FieldKind::double_value, "0100000000000000", "5e-324", true},
        {FieldKind::double_value, "000000000000f07f", "INF", true},
        {FieldKind::double_value, "000000000000f0ff", "-INF", true},
        {FieldKind::double_value, "000000000000f87f", "NaN", true},
        {FieldKind::double_value, "000000000000f8ff", "NaN", true},
        {FieldKind::double_value, "010000000000f07f", "NaN", true},
        // dBASE 7 doubles: positive with the sign bit set, negative inverted.
        {FieldKind::dbase7_double, "8000000000000000", "0", true},
        {FieldKind::dbase7_double, "bff0000000000000", "1", true},
        {FieldKind::dbase7_double, "400fffffffffffff", "-1", true},
        {FieldKind::dbase7_double, "c002666666666666", "2.3", true},
        {FieldKind::dbase7_double, "7fffffffffffffff", "-0", true},
        {FieldKind::dbase7_double, "fff0000000000000", "INF", true},
        {FieldKind::dbase7_double, "000fffffffffffff", "-INF", true},
        {FieldKind::dbase7_double, "fff8000000000000", "NaN", true},
        // Currency: ten-thousandths, four decimals.
        {FieldKind::currency, "0000000000000000", "0.0000", true},
        {FieldKind::currency, "20bf020000000000", "18.0000", true},
        {FieldKind::currency, "78ecffffffffffff", "-0.5000", true},
        {FieldKind::currency, "ffffffffffffffff", "-0.0001", true},
        {FieldKind::currency, "0100000000000000", "0.0001", true},
        {FieldKind::currency, "0000000000000080", "-922337203685477.5808", true},
        {FieldKind::currency, "ffffffffffffff7f", "922337203685477.5807", true},
        // Date-time: Julian day and milliseconds, little-endian.
        {FieldKind::datetime, "0000000000000000", "", true},
        {FieldKind::datetime, "00000000ff5b2605", "", true},
        {FieldKind::datetime, "1915230000000000", "1582-10-15T00:00:00", true},
        {FieldKind::datetime, "1815230000000000", "1582-10-14T00:00:00", true},
        {FieldKind::datetime, "8c3d250000000000", "1970-01-01T00:00:00", true},
        {FieldKind::datetime, "5968250000000000", "2000-01-01T00:00:00", true},
        {FieldKind::datetime, "59682500ff5b2605", "2000-01-01T23:59:59.999", true},
        {FieldKind::datetime, "5968250001000000", "2000-01-01T00:00:00.001", true},
        {FieldKind::datetime, "59682500e8030000", "2000-01-01T00:00:01", true},
        {FieldKind::datetime, "014b2400c8dc3700", "1800-01-01T01:01:01", true},
        {FieldKind::datetime, "9468250000000000", "2000-02-29T00:00:00", true},
        // Milliseconds of a whole day run on into the next.
        {FieldKind::datetime, "59682500005c2605", "2000-01-02T00:00:00", true},
        {FieldKind::datetime, "52441a0000000000", "0001-01-01T00:00:00", true},
        {FieldKind::datetime, "51441a0000000000", "", false},
        {FieldKind::datetime, "2cfe510000000000", "9999-12-31T00:00:00", true},
        {FieldKind::datetime, "2cfe5100ff5b2605", "9999-12-31T23:59:59.999", true},
        {FieldKind::datetime, "2cfe5100005c2605", "", false},
        {FieldKind::datetime, "2dfe510000000000", "", false},
        {FieldKind::datetime, "ffffffffffffffff", "", false},
        {FieldKind::datetime, "2020202020202020", "", false},
        // dBASE 7 timestamp: big-endian double of milliseconds, day 1 is
        // 0001-01-01.
        {FieldKind::timestamp, "0000000000000000", "", true},
        {FieldKind::timestamp, "4194996ffffff000", "", true},
        {FieldKind::timestamp, "4194997000000000", "0001-01-01T00:00:00", true},
        {FieldKind::timestamp, "42c6f5f34e660000", "1601-01-01T00:00:00", true},
        {FieldKind::timestamp, "42cc418ba99a0000", "1970-01-01T00:00:00", true},
        {FieldKind::timestamp, "42ccafc111703d80", "2000-01-01T00:00:00.123", true},
        {FieldKind::timestamp, "42ccb20e0340df00", "2000-08-16T17:21:41.310", true},
        {FieldKind::timestamp, "42cce1ec41fb6400", "2013-08-27T19:12:13", true},
        {FieldKind::timestamp, "42f1efae9730fff0", "9999-12-31T23:59:59.999", true},
        {FieldKind::timestamp, "42f1efae97310000", "", false},
        {FieldKind::timestamp, "c194997000000000", "", false},
        {FieldKind::timestamp, "7ff8000000000000", "", false},
        {FieldKind::timestamp, "7ff0000000000000", "", false},
        // A field whose length is not its type's size holds no value.
        {FieldKind::integer, "010000", "", false},
        {FieldKind::currency, "0100000000000000ff", "", false},
        {FieldKind::datetime, "", "", false},
        // Kinds that are not binary decode to nothing.
        {FieldKind::stored_text, "41", "", true},
        {FieldKind::memo, "31", "", true},
        {FieldKind::skipped, "00", "", true},
    };
    for (const DecodeCase& c : cases) {
        const DecodedValue value = decode_field(c.kind, from_hex(c.hex));
        EXPECT_EQ(value.text(), c.expected) << kind_name(c.kind) << " " << c.hex;
        EXPECT_EQ(value.valid, c.valid) << kind_name(c.kind) << " " << c.hex;
        EXPECT_LE(value.size, decoded_value_capacity);
    }
}

TEST(DecodeField, ShortestDoublesReadBack)
{
    const std::vector<double> numbers = {
        0.1, 1.0 / 3, 2.0 / 3, 1e-310, 1.7976931348623157e308, -123.456, 4.35, 9007199254740993.0};
    for (const double number : numbers) {
        std::string bytes(8, '\0');
        std::uint64_t bits = 0;
        static_assert(sizeof bits == sizeof number);
        std::memcpy(&bits, &number, sizeof bits);
        for (std::size_t i = 0; i < 8; ++i) {
            bytes[i] = static_cast<char>((bits >> (8U * i)) & 0xFFU);
        }
        const DecodedValue value = decode_field(FieldKind::double_value, bytes);
        double parsed = 0;
        const std::string_view text = value.text();
        std::from_chars(text.data(), text.data() + text.size(), parsed);
        EXPECT_EQ(parsed, number) << text;
    }
}

TEST(Base64, KnownVectorsOfRfc4648)
{
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string_view("\xFF\xFE\x00\x80", 4), "//4AgA=="},
    };
    for (const auto& [input, expected] : cases) {
        Base64State state;
        std::string out;
        append_base64(state, input, out);
        finish_base64(state, out);
        EXPECT_EQ(out, expected) << input;
    }
}

TEST(Base64, AnySplitOfTheInputGivesTheSameText)
{
    std::string input;
    for (int i = 0; i < 300; ++i) {
        input += static_cast<char>((i * 37 + 11) & 0xFF);
    }
    std::string whole;
    Base64State whole_state;
    append_base64(whole_state, input, whole);
    finish_base64(whole_state, whole);
    ASSERT_EQ(whole.size(), (input.size() + 2) / 3 * 4);

    for (const std::size_t piece : {1U, 2U, 4U, 5U, 7U, 64U, 299U}) {
        Base64State state;
        std::string out;
        for (std::size_t at = 0; at < input.size(); at += piece) {
            append_base64(state, std::string_view(input).substr(at, piece), out);
        }
        // An empty piece between others changes nothing.
        append_base64(state, "", out);
        finish_base64(state, out);
        EXPECT_EQ(out, whole) << piece;
    }
}

// Every binary field of the corpus tables that hold them, decoded: the
// reference reader python3-dbfread (2.0.7) gives the same 9048 values for
// the Visual FoxPro tables (I, Y, T, B), written in these forms. It reads
// the dBASE 7 + and @ fields as FoxPro ones; here + counts 1 to 10 and the
// timestamps are the dates that dbaseVII_ts.dbf was made to hold.
TEST(DecodeField, TheCorpusTablesAsTheReferenceReaderReadsThem)
{
    const std::filesystem::path corpus = corpus_directory();
    if (!std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "no corpus at " << corpus.string();
    }
    struct Case {
        const char* table;
        std::size_t values;
        // FNV-1a of the values, each followed by a line feed, record by
        // record in descriptor order.
        std::uint64_t hash;
        std::size_t sample_record;
        const char* sample_field;
        const char* sample;
    };
    const std::vector<Case> cases = {
        {"phpxbase__vfp.dbf", 15, 0x5df05e772b5fbd44U, 3, "DATETIME", "2020-02-20T20:20:20"},
        {"phpxbase__vfp.dbf", 15, 0x5df05e772b5fbd44U, 3, "DOUBLE", "987.654"},
        {"phpxbase__vfp.dbf", 15, 0x5df05e772b5fbd44U, 3, "CURRENCY", "15.1600"},
        {"phpxbase__vfp.dbf", 15, 0x5df05e772b5fbd44U, 1, "DATETIME", "1800-01-01T01:01:01"},
        {"infused__dbase_31.dbf", 539, 0x3c484855216ba0f2U, 1, "UNITPRICE", "18.0000"},
        {"dbffile__vfp_gb2312_memo.dbf", 8494, 0x78c5c1b8a54635ddU, 3, "PARENTID", "2"},
        {"infused__dbase_8c.dbf", 10, 0x6c797c4b89c890cbU, 10, "ID", "10"},
        {"phpxbase__dBaseVII_ts.dbf", 15, 0xfabe7b5f69abadadU, 15, "TS", "2000-01-10T00:00:00"},
        {"phpxbase__dBaseVII_ts.dbf", 15, 0xfabe7b5f69abadadU, 1, "TS", "1601-01-01T00:00:00"},
    };
    for (const Case& c : cases) {
        const std::string table = read_whole_file(corpus / c.table);
        const RawTable layout = raw_table(table);
        std::size_t values = 0;
        std::uint64_t hash = fnv1a("");
        std::string sample;
        for (std::size_t number = 0; number < layout.record_count; ++number) {
            const std::string_view record = raw_record(table, layout, number);
            for (const RawField& field : layout.fields) {
                const FieldKind kind = classify_field(field.type, layout.version, field.length);
                // The binary kinds only; the stored texts are held to the
                // reference reader by scripts/check_typed_values.py.
                if (kind == FieldKind::stored_text || kind == FieldKind::memo ||
                    kind == FieldKind::skipped || kind == FieldKind::number ||
                    kind == FieldKind::float_number || kind == FieldKind::date ||
                    kind == FieldKind::logical || kind == FieldKind::varchar ||
                    kind == FieldKind::varbinary) {
                    continue;
                }
                const DecodedValue value =
                    decode_field(kind, record.substr(field.first, field.length));
                EXPECT_TRUE(value.valid) << c.table << " " << number + 1 << " " << field.name;
                ++values;
                hash = fnv1a(std::string(value.text()) + "\n", hash);
                if (number + 1 == c.sample_record && field.name == c.sample_field) {
                    sample = value.text();
                }
            }
        }
        EXPECT_EQ(values, c.values) << c.table;
        EXPECT_EQ(hash, c.hash) << c.table;
        EXPECT_EQ(sample, c.sample) << c.table << " " << c.sample_field;
    }
}

TEST(FlagBits, NullableFieldsAndVariableLengthsTakeBitsInFieldOrder)
{
    // The layout of phpxbase's vfp.dbf: a nullable V takes its length bit,
    // then its null bit; a non-nullable Q its length bit only; the
    // autoincrement field (flags 0x0C) and _NullFlags none.
    TableLayout layout;
    layout.version = 0x32;
    clear_fields(layout);
    add_field(layout, "NAME", 20, 'C');
    add_field(layout, "BLOB", 4, 'W', 0, 0x02);
    add_field(layout, "AI", 4, 'I', 0, 0x0C);
    add_field(layout, "VARCHAR", 10, 'V', 0, 0x02);
    add_field(layout, "NAME_BIN", 20, 'C', 0, 0x06);
    add_field(layout, "VARBINARY", 10, 'Q', 0, 0x04);
    add_field(layout, "_NullFlags", 2, '0', 0, 0x05);
    const std::vector<FlagBits> bits = flag_bits_of(layout);
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
        {no_flag_bit, no_flag_bit}, {0, no_flag_bit}, {no_flag_bit, no_flag_bit}, {2, 1},
        {3, no_flag_bit},           {no_flag_bit, 4}, {no_flag_bit, no_flag_bit}};
    ASSERT_EQ(bits.size(), expected.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
        EXPECT_EQ(bits[i].null_bit, expected[i].first) << i;
        EXPECT_EQ(bits[i].length_bit, expected[i].second) << i;
        EXPECT_EQ(is_nullable_field(layout, i + 1), expected[i].first != no_flag_bit) << i;
    }
    EXPECT_EQ(null_flags_field(layout), 7U);
    // Outside Visual FoxPro no field has a bit, whatever its flag byte.
    layout.version = 0xF5;
    for (const FlagBits& none : flag_bits_of(layout)) {
        EXPECT_EQ(none.null_bit, no_flag_bit);
        EXPECT_EQ(none.length_bit, no_flag_bit);
    }
    EXPECT_FALSE(is_nullable_field(layout, 2));
    // Bits are read from bit 0 of the first byte; a bit past the bytes is
    // clear.
    EXPECT_TRUE(flag_bit_set("\x20\x0A", 5));
    EXPECT_TRUE(flag_bit_set("\x20\x0A", 9));
    EXPECT_FALSE(flag_bit_set("\x20\x0A", 10));
    EXPECT_FALSE(flag_bit_set("\x20\x0A", 16));
    EXPECT_FALSE(flag_bit_set("\xFF", no_flag_bit));
}

TEST(StoredNumber, TheSafeReadingAndTheReadingInARecordAgree)
{
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"   -0.50", 2},
        {"      5.", 0},
        {" .5", 1},
        {"    12-3", 0},
        {"", 0},
        {"        ", 2},
        {"  1.250", 2},
        {"  1.255", 2},
        {"+", 0},
        {"1.5E3", 1},
        {std::string(32, '9'), 0},
        {std::string(40, ' ') + "7", 0}};
    for (const auto& [bytes, decimals] : cases) {
        const StoredNumber safe = stored_number(FieldKind::number, bytes, decimals);
        const std::string padded = bytes + std::string(record_padding, '\0');
        const StoredNumber in_record =
            stored_number_in_record(FieldKind::number, {padded.data(), bytes.size()}, decimals);
        EXPECT_EQ(safe.valid, in_record.valid) << bytes;
        EXPECT_EQ(safe.text, in_record.text) << bytes;
    }
    EXPECT_TRUE(stored_number(FieldKind::number, "  1.250", 2).valid);
    EXPECT_FALSE(stored_number(FieldKind::number, "  1.255", 2).valid);
    EXPECT_EQ(stored_number(FieldKind::number, "  1.250", 2).text, "1.250");
}
