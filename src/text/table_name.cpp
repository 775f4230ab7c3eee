#include "text/table_name.h"

std::string_view table_file_name(std::string_view table_base)
{
    const std::size_t separator = table_base.find_last_of(name_separators);
    return separator == std::string_view::npos ? table_base : table_base.substr(separator + 1);
}

std::string_view table_base_name(std::string_view table_name)
{
    const std::size_t file_start = table_name.size() - table_file_name(table_name).size();
    const std::size_t dot = table_name.rfind('.');
    if (dot == std::string_view::npos || dot < file_start) {
        return table_name;
    }
    return table_name.substr(0, dot);
}
