#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace std::string_literals;

struct SettingsCase {
    const char* what;
    std::string content;
    std::string table_base;
    std::string encoding;
    bool write_bom;
    std::string record_tag;
};

TEST(ApplySettingsText, HandlesEachKindOfLine)
{
    const std::string long_name(600, 'n');
    const SettingsCase cases[] = {
        {"table line", "Kunden.dbf\n", "Kunden", "*", false, "RECORD"},
        {"path kept", "C:\\Daten\\Kunden.DBF\r\n", "C:\\Daten\\Kunden", "*", false, "RECORD"},
        {"comment after key", "Kunden.dbf ; comment\n", "Kunden", "*", false, "RECORD"},
        {"comment holding key", "; converts Kunden.dbf\n", "; converts Kunden", "*", false,
         "RECORD"},
        {"leading spaces stay", "  Kunden.dbf\n", "  Kunden", "*", false, "RECORD"},
        {"never steps back", "x..dbf\n", "", "*", false, "RECORD"},
        {"only the key", ".dbf", "", "*", false, "RECORD"},
        {"table test first", "R=Kunden.dbf\n", "R=Kunden", "*", false, "RECORD"},
        {"last table wins", "A.dbf\nB.dbf\n\nKunden.db\n", "B", "*", false, "RECORD"},
        {"utf-8 any case", "utf-8\n", "", "UTF-8", true, "RECORD"},
        {"utf-8 with text", "UTF-8 with mark\n", "", "UTF-8", true, "RECORD"},
        {"space before key", " UTF-8\n", "", "*", false, "RECORD"},
        {"bom stays on", "UTF-8\nWindows-1252\n", "", "windows-1252", true, "RECORD"},
        {"record tag", "r=artikel\n", "", "*", false, "ARTIKEL"},
        {"empty record tag", "R=\n", "", "*", false, ""},
        {"record tag cut", "R=" + std::string(200, 'a') + "\n", "", "*", false,
         std::string(128, 'A')},
        {"last record tag wins", "R=one\nR=two\n", "", "*", false, "TWO"},
        {"end marker", "r=artikel\x1A\nB.dbf\n", "", "*", false, "ARTIKEL"},
        {"leading bom", "\xEF\xBB\xBFKunden.dbf\nR=x\n", "\xEF\xBB\xBFKunden", "*", false, "X"},
        {"leading bom hides utf-8", "\xEF\xBB\xBFUTF-8\n", "", "*", false, "RECORD"},
        {"nul ends line", "Kun\0den.dbf\nR=a\0b\n"s, "", "*", false, "A"},
        // 511-byte pieces: the key split across two pieces is found in neither.
        {"key across pieces", std::string(509, 'k') + ".dbf\n", "", "*", false, "RECORD"},
        {"second piece", std::string(511, 'k') + "Z.dbf\n", "Z", "*", false, "RECORD"},
        {"long table name", long_name.substr(0, 500) + ".dbf\n", long_name.substr(0, 500), "*",
         false, "RECORD"},
    };
    for (const SettingsCase& c : cases) {
        RunSettings settings;
        apply_settings_text(settings, c.content);
        EXPECT_EQ(settings.table_base, c.table_base) << c.what;
        EXPECT_EQ(settings.encoding, c.encoding) << c.what;
        EXPECT_EQ(settings.write_bom, c.write_bom) << c.what;
        EXPECT_EQ(settings.record_tag, c.record_tag) << c.what;
    }
}

TEST(ApplySettingsText, WellFormedAndCodePageLinesComeAfterTheFourKinds)
{
    struct ModeCase {
        const char* what;
        std::string content;
        bool well_formed;
        std::string code_page;
        std::string table_base;
        bool write_schema = false;
    };
    const ModeCase cases[] = {
        {"none", "Kunden.dbf\n", false, "", "Kunden"},
        {"switch", "well-formed\nKunden.dbf\n", true, "", "Kunden"},
        {"switch with text", "Well-Formed please\n", true, "", ""},
        {"a table line first", "well-formed T.dbf\n", false, "", "well-formed T"},
        {"indented", " WELL-FORMED\n", false, "", ""},
        {"code page", "codepage=866\n", false, "866", ""},
        {"code page utf-8", "CODEPAGE=utf-8\nWELL-FORMED\n", true, "UTF-8", ""},
        {"last code page wins", "CODEPAGE=437\nCODEPAGE=1251\n", false, "1251", ""},
        {"never off again", "WELL-FORMED\nUTF-8\nWELL-FORMEX\n", true, "", ""},
        {"a record tag line first", "R=WELL-FORMED\n", false, "", ""},
        {"schema", "WELL-FORMED\nschema T.xsd\n", true, "", "", true},
        {"schema alone", "SCHEMA\n", false, "", "", true},
        {"indented schema", " SCHEMA\n", false, "", "", false},
        {"a table named schema", "schema.dbf\n", false, "", "schema", false},
    };
    for (const ModeCase& c : cases) {
        RunSettings settings;
        apply_settings_text(settings, c.content);
        EXPECT_EQ(settings.well_formed, c.well_formed) << c.what;
        EXPECT_EQ(settings.code_page, c.code_page) << c.what;
        EXPECT_EQ(settings.table_base, c.table_base) << c.what;
        EXPECT_EQ(settings.write_schema, c.write_schema) << c.what;
    }
}

TEST(ApplySettingsText, EncodingLinesRecordTheirLocaleWithoutSelectingIt)
{
    RunSettings settings;
    apply_settings_text(settings, "UTF-8\n");
    EXPECT_EQ(settings.locale, "en_US.utf8");
    apply_settings_text(settings, "windows-1252\n");
    EXPECT_EQ(settings.locale, "de_DE");
}

TEST(ApplySettingsText, ReportsWhetherATableWasNamed)
{
    RunSettings settings;
    EXPECT_TRUE(apply_settings_text(settings, "UTF-8\n.dbf\n").table_named);
    EXPECT_FALSE(apply_settings_text(settings, "UTF-8\n").table_named);
}

TEST(LooksLikeUtf16, TellsUtf16TextFromAnsiAndUtf8)
{
    const std::pair<std::string, bool> cases[] = {
        {"\xFF\xFEK\0u\0"s, true},
        {"\xFE\xFF\0K\0u"s, true},
        {"K\0u\0n\0"s, true},
        {"\0K\0u\0n"s, true},
        // A mark alone is enough: the file may hold nothing else.
        {"\xFF\xFE", true},
        {"Kunden.dbf\r\nUTF-8\r\n", false},
        {"\xEF\xBB\xBFKunden.dbf\r\n", false},
        {"M\xFCller.dbf\r\n", false},
        // A NUL ends a line's text; beside other bytes than letters it says
        // nothing of the file's form.
        {"Kunden.dbf\r\n\0\r\n"s, false},
        {"K\0"s, false},
        {"", false},
    };
    for (const auto& [start, utf16] : cases) {
        EXPECT_EQ(looks_like_utf16(start), utf16) << start;
    }
}

TEST(ApplySettingsText, ReportsUtf16Text)
{
    RunSettings settings;
    const SettingsOutcome outcome = apply_settings_text(settings, "\xFF\xFEK\0.\0d\0b\0f\0"s);
    EXPECT_TRUE(outcome.utf16);
    EXPECT_FALSE(outcome.table_named);
    RunSettings plain;
    EXPECT_FALSE(apply_settings_text(plain, "Kunden.dbf\r\n").utf16);
}
