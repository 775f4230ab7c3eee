#include "table/table_check.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The header of a narrow table with one field, as the reader fills it.
TableLayout one_field_table(std::uint8_t version)
{
    TableLayout layout;
    layout.version = version;
    layout.header_bytes = header_size;
    layout.header_length = 32 + 32 + 1;
    layout.record_length = 11;
    layout.field_count = 1;
    return layout;
}

} // namespace

TEST(KnownVersion, HoldsTheFamilyAndNothingElse)
{
    int known = 0;
    for (int version = 0; version <= 0xFF; ++version) {
        known += is_known_version(static_cast<std::uint8_t>(version)) ? 1 : 0;
    }
    EXPECT_EQ(known, 20);
    for (const int version : {0x02, 0x03, 0x04, 0x05, 0x07, 0x30, 0x31, 0x32, 0x43, 0x63,
                              0x7B, 0x83, 0x8B, 0x8C, 0x8E, 0xB3, 0xCB, 0xE5, 0xF5, 0xFB}) {
        EXPECT_TRUE(is_known_version(static_cast<std::uint8_t>(version))) << version;
    }
}

TEST(TableDoubt, NamesWhatShowsThatAFileIsNoTable)
{
    struct DoubtCase {
        const char* what;
        TableLayout layout;
        TableDoubt doubt;
    };
    TableLayout empty;
    TableLayout short_known = one_field_table(0x03);
    short_known.header_bytes = 5;
    TableLayout short_unknown = short_known;
    short_unknown.version = 'N';
    TableLayout short_header = one_field_table(0x03);
    short_header.header_length = 64;
    TableLayout no_fields = one_field_table(0x03);
    no_fields.field_count = 0;
    no_fields.record_length = 0;
    TableLayout zero_length = one_field_table(0x03);
    zero_length.record_length = 0;
    // The legacy rule finds a wide table's records after its terminator.
    TableLayout wide_legacy = one_field_table(0x04);
    wide_legacy.wide_form = true;
    wide_legacy.header_length = 3;
    TableLayout wide_every = wide_legacy;
    wide_every.rule = TableRule::every_table;
    TableLayout wide_enough = wide_every;
    wide_enough.header_length = 68 + 48 + 1;
    const DoubtCase cases[] = {
        {"a table", one_field_table(0x03), TableDoubt::none},
        {"FoxPro", one_field_table(0xF5), TableDoubt::none},
        {"empty", empty, TableDoubt::empty},
        {"dBASE II", one_field_table(0x02), TableDoubt::dbase2},
        {"text", one_field_table('N'), TableDoubt::unknown_version},
        {"version 0", one_field_table(0), TableDoubt::unknown_version},
        {"cut inside the header", short_known, TableDoubt::none},
        {"text cut short", short_unknown, TableDoubt::unknown_version},
        {"header one byte short", short_header, TableDoubt::header_too_short},
        {"no fields, header 65", no_fields, TableDoubt::none},
        {"record length 0 with a field", zero_length, TableDoubt::record_length_zero},
        {"wide, legacy rule", wide_legacy, TableDoubt::none},
        {"wide, rule of every table", wide_every, TableDoubt::header_too_short},
        {"wide, header long enough", wide_enough, TableDoubt::none},
    };
    for (const DoubtCase& c : cases) {
        EXPECT_EQ(table_doubt(c.layout), c.doubt) << c.what;
    }
}
