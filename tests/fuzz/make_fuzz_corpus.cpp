// Writes the seed corpora of the fuzz targets: small tables as they arrive
// from the field (cut off, with headers that lie, with odd descriptor areas)
// and settings files, built with the test table builder. Run as
//   make_fuzz_corpus <corpus directory>
// it fills <corpus directory>/conversion and <corpus directory>/settings.
#include "dbf_builder.h"
#include "fuzz_input.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

struct Seed {
    std::string name;
    std::string bytes;
};

void put_u16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFFU);
    bytes[at + 1] = static_cast<char>(value >> 8U);
}

// A dBASE II table: version 2, a 16-bit record count at 1, the record length
// at 6, 16-byte descriptors from 8 ended by 0x0D; read as a later table its
// header values mean something else.
std::string dbase2_table()
{
    std::string bytes(8, '\0');
    bytes[0] = 0x02;
    put_u16(bytes, 1, 2);
    put_u16(bytes, 6, 1 + 10 + 5);
    for (const auto& [name, length] : {std::pair{"NAME", 10}, std::pair{"NUM", 5}}) {
        std::string descriptor(16, '\0');
        descriptor.replace(0, std::string(name).size(), name);
        descriptor[11] = 'C';
        descriptor[12] = static_cast<char>(length);
        bytes += descriptor;
    }
    bytes += '\x0D';
    bytes += " Alpha     00001";
    bytes += "*Beta      00002";
    bytes += '\x1A';
    return bytes;
}

std::vector<Seed> table_seeds()
{
    std::vector<Seed> seeds;
    const auto add = [&seeds](const std::string& name, const std::string& table) {
        seeds.push_back({name, table});
    };

    const TablePlan kunden = kunden_table();
    const std::string kunden_bytes = build_table(kunden);
    add("kunden", kunden_bytes);

    for (const std::uint8_t version : {std::uint8_t{4}, std::uint8_t{123}}) {
        TablePlan wide = kunden_table();
        wide.version = version;
        wide.fields[0].name = "A_FIELD_NAME_OF_TWENTY_SIX";
        add("wide_" + std::to_string(version), build_table(wide));
    }
    for (const std::uint8_t version : {std::uint8_t{0x30}, std::uint8_t{0x31}}) {
        // Visual FoxPro: the 263-byte backlink area after the terminator.
        TablePlan foxpro = kunden_table();
        foxpro.version = version;
        foxpro.gap = std::string(263, '\0');
        add("foxpro_backlink_" + std::to_string(version), build_table(foxpro));
    }
    for (const std::uint8_t version :
         {std::uint8_t{0x83}, std::uint8_t{0x8C}, std::uint8_t{0xF5}}) {
        TablePlan other = kunden_table();
        other.version = version;
        add("version_" + std::to_string(version), build_table(other));
    }

    // Header terminator 0x0A, or none at all before the records.
    std::string lf_terminator = kunden_bytes;
    lf_terminator[32 + 2 * 32] = '\x0A';
    add("terminator_line_feed", lf_terminator);
    add("terminator_missing",
        kunden_bytes.substr(0, 96) + kunden_bytes.substr(97, std::string::npos));

    TablePlan longer_record = kunden_table();
    longer_record.record_length = 40;
    add("record_length_above_fields", build_table(longer_record));
    TablePlan shorter_record = kunden_table();
    shorter_record.record_length = 12;
    add("record_length_below_fields", build_table(shorter_record));

    TablePlan stray = kunden_table();
    stray.end_marker = false;
    add("no_end_marker", build_table(stray));
    add("stray_bytes_after_records", build_table(kunden) + "\x00\x1A garbage\r\n"s);

    TablePlan millions = kunden_table();
    millions.record_count = 4'000'000;
    add("count_of_millions", build_table(millions));
    TablePlan empty_records = kunden_table();
    empty_records.record_length = 0;
    empty_records.record_count = 3'000'000;
    add("record_length_zero_millions", build_table(empty_records));
    TablePlan negative = kunden_table();
    negative.record_count = -5;
    add("count_negative", build_table(negative));

    TablePlan header_short = kunden_table();
    header_short.header_length = 40;
    add("header_length_inside_descriptors", build_table(header_short));
    TablePlan header_long = kunden_table();
    header_long.header_length = 0xFFFF;
    add("header_length_past_end", build_table(header_long));

    // Records of several kilobytes.
    TablePlan wide_record;
    for (int i = 0; i < 16; ++i) {
        wide_record.fields.push_back({"F" + std::to_string(i), 250});
    }
    wide_record.records = {make_record(wide_record, ' ', {"first", std::string(250, 'x')}),
                           make_record(wide_record, '*', {"deleted"})};
    add("record_of_4_kilobytes", build_table(wide_record));

    // Line feeds, NULs and control bytes inside values and names.
    TablePlan control;
    control.fields = {{"MEMO", 10}, {"FL\nAG", 1}, {"N\0UL"s, 4}};
    control.records = {make_record(control, ' ', {"A\nB\r\n\0xyz\x08"s, "\x08", "a&b "}),
                       make_record(control, ' ',
                                   {"\x09"
                                    "bc&&\x1A\x7F\xFF\n",
                                    "\x0A", "\0\0\0\0"s}),
                       make_record(control, '*', {"\x14\x13 \r\r\n   T", " ", "\r\n  "}),
                       make_record(control, ' ', {"   lead", "&", "x\n\n "})};
    add("control_bytes_in_values", build_table(control));

    add("dbase2", dbase2_table());
    add("header_only", kunden_bytes.substr(0, 32));
    add("cut_in_descriptors", kunden_bytes.substr(0, 70));
    add("cut_in_record", kunden_bytes.substr(0, 97 + 29 + 10));
    add("shorter_than_header", kunden_bytes.substr(0, 20));

    std::vector<Seed> inputs;
    for (const Seed& seed : seeds) {
        inputs.push_back({seed.name, fuzz_input::join(0, "", seed.bytes)});
    }
    const auto with_settings = [&inputs](const std::string& name, const std::string& settings,
                                         const std::string& table, std::uint8_t flags = 0) {
        inputs.push_back(
            {name, fuzz_input::join(fuzz_input::with_settings | flags, settings, table)});
    };
    with_settings("settings_example", "Kunden.dbf\r\nUTF-8\r\n", kunden_bytes);
    with_settings("settings_tag_and_1252", "; Kunden\nwindows-1252\nr=kunde\nKunden.dbf\n",
                  kunden_bytes);
    with_settings("settings_directory", "daten/Kunden.DBF\n", kunden_bytes);
    with_settings("settings_names_none", "UTF-8\n", kunden_bytes);
    with_settings("settings_missing_table", "Fehlt.dbf\n", kunden_bytes, fuzz_input::without_table);
    with_settings("settings_end_mark", "Kunden.dbf\r\nR=artikel\x1AUTF-8\r\n", kunden_bytes);
    with_settings("settings_line_feed_tag", "R=a\rb\nT.dbf\n", kunden_bytes);
    // The well-formed mode over the same tables, and the tables only it
    // reads as they are meant: typed fields, dBASE 7 with a memo file.
    with_settings("well_formed_example", "WELL-FORMED\nKunden.dbf\nUTF-8\n", kunden_bytes);
    with_settings("well_formed_control_bytes", "WELL-FORMED\nwindows-1252\nr=1 a:b\nT.dbf\n",
                  build_table(control));
    with_settings("well_formed_code_page", "WELL-FORMED\nCODEPAGE=932\nT.dbf\n",
                  build_table(control));
    TablePlan typed;
    typed.version = 0x30;
    typed.fields = {{"I", 4, 'I'}, {"Y", 8, 'Y'}, {"T", 8, 'T'},
                    {"B", 8, 'B'}, {"M", 4, 'M'}, {"_NullFlags", 1, '0'}};
    typed.records = {make_record(typed, ' ',
                                 {"\xFF\xFF\xFF\x7F", "\x01\x02\x03\x04\x05\x06\x07\x80",
                                  "\x8F\x15\x25\x00\xFF\x5B\x26\x05",
                                  "\x00\x00\x00\x00\x00\x00\xF0\x7F", "\x01\x00\x00\x00", "\x01"})};
    with_settings("well_formed_typed_fields", "WELL-FORMED\nT.dbf\n", build_table(typed));
    TablePlan dbase7;
    dbase7.version = 0x8C;
    dbase7.wide = true;
    dbase7.driver_name = "DB866RU0";
    dbase7.fields = {{"NAME", 6, 'C'}, {"N", 4, 'I'}, {"O", 8, 'O'}, {"TS", 8, '@'}};
    dbase7.gap = std::string(20, '\x01');
    dbase7.records = {
        make_record(dbase7, ' ',
                    {"\x8F\xE0\xA8\xA2\xA5\xE2", "\x80\x00\x00\x05",
                     "\xC0\x00\x00\x00\x00\x00\x00\x00", "\x42\xCC\xC8\x4F\xA0\xD1\xE0\x00"})};
    with_settings("well_formed_dbase7", "WELL-FORMED\nUTF-8\nT.dbf\n", build_table(dbase7));
    // Stored types in their schema forms: nullable fields, a varchar and a
    // varbinary cut by their length bits, and values not valid for their
    // type.
    TablePlan nullable;
    nullable.version = 0x32;
    nullable.fields = {{"C", 3, 'C', 0, 0x02}, {"N", 6, 'N', 2, 0x02}, {"D", 8, 'D'},
                       {"L", 1, 'L'},          {"V", 4, 'V', 0, 0x02}, {"Q", 4, 'Q'},
                       {"_NullFlags", 1, '0'}};
    nullable.records = {
        make_record(nullable, ' ',
                    {"ab", " -1.50", "20240229", "T", "ab\0\x02", "\xFF\0\0\x01", "\x14"}),
        make_record(nullable, ' ', {"", "", "20051340", "X", "", "", "\x0B"}),
        make_record(nullable, ' ', {"x", " 1.5E3", "        ", "?", "abcd", "wxyz", "\x00"})};
    with_settings("well_formed_nullable", "WELL-FORMED\nUTF-8\nT.dbf\n", build_table(nullable));
    inputs.push_back({"no_table", fuzz_input::join(fuzz_input::without_table, "", "")});
    return inputs;
}

std::vector<Seed> settings_seeds()
{
    const std::string bom = "\xEF\xBB\xBF";
    return {
        {"example", "Kunden.dbf\r\nUTF-8\r\n"},
        {"all_kinds", "; comment\nwindows-1252\nr=kunde\ndaten/Kunden.DBF\n"},
        {"bom_stays", "UTF-8\nwindows-1252\nKunden.dbf"},
        {"end_mark", "Kunden.dbf\r\nR=artikel\x1AUTF-8\r\nR=other\r\n"},
        {"leading_bom", bom + "UTF-8\r\nKunden.dbf\r\n"},
        {"long_pieces", std::string(511, '#') + "R=piece\n" + std::string(600, '-') + "\nK.dbf\n"},
        {"long_tag", "R=" + std::string(200, 't') + "\n"},
        {"nul_ends_line", "R=ab\0cd\nK\0.dbf\nX.dbf\n"s},
        {"no_backtracking", "X..dbf\nA.D.DBF\nUTF-UTF-8\n"},
        {"comment_with_table", "; reads Kunden.dbf\nR=Kunden.dbf\n"},
        {"crlf_only", "\r\n\r\n\n\r"},
    };
}

void write_seeds(const fs::path& directory, const std::vector<Seed>& seeds)
{
    fs::create_directories(directory);
    for (const Seed& seed : seeds) {
        std::ofstream(directory / seed.name, std::ios::binary) << seed.bytes;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus <corpus directory>\n");
        return 2;
    }
    const fs::path root = argv[1];
    write_seeds(root / "conversion", table_seeds());
    write_seeds(root / "settings", settings_seeds());
    return 0;
}
