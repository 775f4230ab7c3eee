#include "table/table_check.h"

#include <algorithm>

namespace {

// The shortest header that holds one descriptor of the table's form and
// the terminator after it.
std::uint64_t shortest_header(const TableLayout& layout)
{
    const std::uint64_t first =
        layout.wide_form ? wide_descriptors_offset : narrow_descriptors_offset;
    const std::uint64_t unit = layout.wide_form ? wide_descriptor_size : narrow_descriptor_size;
    return first + unit + descriptor_terminator_size;
}

} // namespace

bool is_known_version(std::uint8_t version)
{
    return std::find(known_versions.begin(), known_versions.end(), version) != known_versions.end();
}

TableDoubt table_doubt(const TableLayout& layout)
{
    if (layout.header_bytes == 0) {
        return TableDoubt::empty;
    }
    if (layout.version == version_dbase2) {
        return TableDoubt::dbase2;
    }
    if (!is_known_version(layout.version)) {
        return TableDoubt::unknown_version;
    }
    // A table cut inside its header may have been a table.
    if (layout.header_bytes < header_size) {
        return TableDoubt::none;
    }
    // The header length says nothing where the reader never looks at it:
    // the legacy rule's wide form finds its records after the terminator.
    const bool length_used = !layout.wide_form || layout.rule == TableRule::every_table;
    if (length_used && layout.header_length < shortest_header(layout)) {
        return TableDoubt::header_too_short;
    }
    if (layout.record_length == 0 && layout.field_count > 0) {
        return TableDoubt::record_length_zero;
    }
    return TableDoubt::none;
}

std::string_view version_meaning(std::uint8_t version)
{
    struct Meaning {
        std::uint8_t version;
        std::string_view text;
    };
    static constexpr Meaning meanings[] = {
        {version_dbase2, "dBASE II, which is not read"},
        {version_dbase3, "dBASE III, FoxBASE+ or FoxPro, without a memo file"},
        {version_dbase4, "dBASE IV or 7, without a memo file"},
        {version_dbase5, "dBASE 5, without a memo file"},
        {version_visual_objects, "Visual Objects, without a memo file"},
        {version_visual_foxpro, "Visual FoxPro"},
        {version_visual_foxpro_autoincrement, "Visual FoxPro with an autoincrement field"},
        {version_visual_foxpro_varchar, "Visual FoxPro with varchar or varbinary fields"},
        {version_dbase4_sql_table, "dBASE IV SQL table, without a memo file"},
        {version_dbase4_sql_system, "dBASE IV SQL system file, without a memo file"},
        {version_dbase4_wide_memo, "dBASE IV with a memo file, wide descriptors"},
        {version_dbase3_memo, "dBASE III or FoxBASE+ with a memo file"},
        {version_dbase4_memo, "dBASE IV with a memo file"},
        {version_dbase7_memo, "dBASE 7 with a memo file"},
        {version_dbase4_sql_memo, "dBASE IV SQL table with a memo file"},
        {version_flagship_memo, "Flagship with a memo file"},
        {version_dbase4_sql_table_memo, "dBASE IV SQL table with a memo file"},
        {version_clipper_six_memo, "Clipper SIX with a memo file"},
        {version_foxpro2_memo, "FoxPro 2 with a memo file"},
        {version_foxbase_memo, "FoxBASE with a memo file"},
    };
    for (const Meaning& meaning : meanings) {
        if (meaning.version == version) {
            return meaning.text;
        }
    }
    return "no version byte of the dBASE family";
}
