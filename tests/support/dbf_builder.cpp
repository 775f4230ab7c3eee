#include "dbf_builder.h"

#include <algorithm>
#include <fstream>

namespace {

void put_u16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFFU);
    bytes[at + 1] = static_cast<char>(value >> 8U);
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8U * i)) & 0xFFU);
    }
}

} // namespace

bool is_wide_version(std::uint8_t version)
{
    return version == 4 || version == 123;
}

std::string build_table(const TablePlan& plan)
{
    const bool wide = plan.wide.value_or(is_wide_version(plan.version));
    const std::size_t unit = wide ? 48 : 32;
    const std::size_t name_area = wide ? 32 : 11;
    const std::size_t length_at = wide ? 33 : 16;

    std::string bytes(wide ? 68 : 32, '\0');
    bytes[0] = static_cast<char>(plan.version);
    bytes[29] = static_cast<char>(plan.language_driver);
    if (wide) {
        bytes.replace(32, std::min<std::size_t>(plan.driver_name.size(), 32), plan.driver_name);
    }
    for (const FieldPlan& field : plan.fields) {
        std::string descriptor(unit, '\0');
        descriptor.replace(0, std::min(field.name.size(), name_area), field.name, 0, name_area);
        if (field.type.has_value()) {
            descriptor[wide ? 32 : 11] = *field.type;
        } else if (!wide) {
            descriptor[11] = 'C';
        }
        descriptor[length_at] = static_cast<char>(field.length);
        descriptor[length_at + 1] = static_cast<char>(field.decimals);
        if (!wide) {
            descriptor[18] = static_cast<char>(field.flags);
        }
        bytes += descriptor;
    }
    if (plan.terminator.has_value()) {
        bytes += *plan.terminator;
    }
    const std::size_t header_length = bytes.size();
    bytes += plan.gap;

    std::uint16_t record_length = 1;
    for (const FieldPlan& field : plan.fields) {
        record_length = static_cast<std::uint16_t>(record_length + field.length);
    }
    put_u32(bytes, 4,
            static_cast<std::uint32_t>(
                plan.record_count.value_or(static_cast<std::int32_t>(plan.records.size()))));
    put_u16(
        bytes, 8,
        plan.header_length.value_or(static_cast<std::uint16_t>(header_length + plan.gap.size())));
    put_u16(bytes, 10, plan.record_length.value_or(record_length));
    for (const std::string& record : plan.records) {
        bytes += record;
    }
    if (plan.end_marker) {
        bytes += '\x1A';
    }
    return bytes;
}

std::string make_record(const TablePlan& plan, char flag, const std::vector<std::string>& values)
{
    std::string record(1, flag);
    for (std::size_t i = 0; i < plan.fields.size(); ++i) {
        std::string value = i < values.size() ? values[i] : std::string();
        value.resize(plan.fields[i].length, ' ');
        record += value;
    }
    return record;
}

TablePlan kunden_table()
{
    TablePlan plan;
    plan.version = 3;
    plan.fields = {{"NAME", 20}, {"BETRAG", 8}};
    plan.records = {make_record(plan, ' ', {"Meier & Co", "  125.50"}),
                    make_record(plan, '*', {"Alt", "    1.00"}),
                    make_record(plan, ' ', {"Schulz", "   -7.25"})};
    return plan;
}

std::string kunden_records(const std::string& tag)
{
    return "<" + tag + ">\r\n<NAME>Meier and Co</NAME>\r\n<BETRAG>  125.50</BETRAG>\r\n</" + tag +
           ">\r\n<" + tag + ">\r\n<NAME>Schulz</NAME>\r\n<BETRAG>   -7.25</BETRAG>\r\n</" + tag +
           ">\r\n";
}

namespace {

// The endless table's records and their length.
constexpr std::int32_t endless_records = 100000000;
constexpr std::uint16_t endless_record_length = 65535;

} // namespace

std::string one_memo_table()
{
    TablePlan plan;
    plan.version = 0x83;
    plan.fields = {{"NAME", 4, 'C'}, {"NOTES", 10, 'M'}};
    plan.records = {make_record(plan, ' ', {"Abc", "         1"})};
    return build_table(plan);
}

void write_endless_table(const std::filesystem::path& path)
{
    TablePlan plan;
    plan.fields = {{"NAME", 10}};
    plan.record_count = endless_records;
    plan.record_length = endless_record_length;
    plan.end_marker = false;
    std::ofstream(path, std::ios::binary) << build_table(plan);
    std::filesystem::resize_file(path,
                                 65ULL + std::uint64_t{endless_records} * endless_record_length);
}
