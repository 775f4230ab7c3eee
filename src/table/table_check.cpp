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
