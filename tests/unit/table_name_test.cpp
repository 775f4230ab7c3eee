#include "text/table_name.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

TEST(TableFileName, IsTheTextAfterTheLastSlashOrBackslash)
{
    const std::pair<std::string_view, std::string_view> file_names[] = {
        {"sub dir/My Table", "My Table"},
        {"C:\\Daten\\Kunden", "Kunden"},
        {"a/b\\c", "c"},
        {"a\\b/c", "c"},
        {"Kunden", "Kunden"},
        {"dir/", ""},
        {"", ""},
        {"C:Kunden", "C:Kunden"},
    };
    for (const auto& [base, file_name] : file_names) {
        EXPECT_EQ(table_file_name(base), file_name) << base;
    }
}

TEST(TableBaseName, DropsTheLastExtensionOfTheFileNameOnly)
{
    const std::pair<std::string_view, std::string_view> base_names[] = {
        {"Kunden.dbf", "Kunden"},
        {"daten/Kunden.DBF", "daten/Kunden"},
        {"x.y.dbf", "x.y"},
        {"Kunden", "Kunden"},
        // A dot in a directory's name is no extension, with either separator.
        {"a.b/Kunden", "a.b/Kunden"},
        {"a.b\\Kunden", "a.b\\Kunden"},
        {"a.b/Kunden.dbf", "a.b/Kunden"},
        // A name of the extension alone, as an empty table line gives it.
        {".dbf", ""},
        {"dir/.dbf", "dir/"},
        {"Kunden.", "Kunden"},
        {"", ""},
    };
    for (const auto& [name, base] : base_names) {
        EXPECT_EQ(table_base_name(name), base) << name;
    }
}
