/*
 * Spells out a value's first ampersand, then passes the result through the shared value rules.
 */
#include "document/value_cleaning.h"

#include "text/value_rules.h"

std::string replace_first(std::string_view input, char mark, std::string_view replacement)
{
    const std::size_t position = input.find(mark);
    if (position == std::string_view::npos) {
        return std::string(input);
    }
    std::string result(input.substr(0, position));
    result += replacement;
    // For "A&", position + 1 is 2, the input's size, where substr still gives an empty tail.
    result += input.substr(position + 1);
    return result;
}

std::string clean_value(std::string_view raw)
{
    const std::string spelled = replace_first(raw, '&', spelled_ampersand);
    return std::string(after_value_rules(spelled));
}
