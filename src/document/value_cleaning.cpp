#include "document/value_cleaning.h"

#include "text/byte_text.h"

namespace {

// The first bytes that make a value a fixed text.
constexpr char true_mark = 0x08;
constexpr char false_mark = 0x09;
constexpr char blank_first = 0x0A;
constexpr char blank_last = 0x14;

// The fixed texts, each followed by padding up to the bytes that may be
// read from its start.
constexpr char fixed_texts[3][fixed_text_readable] = {"True", "False", " "};
constexpr std::size_t true_length = 4;
constexpr std::size_t false_length = 5;
constexpr std::size_t blank_length = 1;

} // namespace

std::string_view fixed_text(char first)
{
    if (first == true_mark) {
        return {fixed_texts[0], true_length};
    }
    if (first == false_mark) {
        return {fixed_texts[1], false_length};
    }
    if (first >= blank_first && first <= blank_last) {
        return {fixed_texts[2], blank_length};
    }
    return {};
}

std::string replace_first(std::string_view input, char mark, std::string_view replacement)
{
    const std::size_t position = input.find(mark);
    if (position == std::string_view::npos) {
        return std::string(input);
    }
    std::string result(input.substr(0, position));
    result += replacement;
    result += input.substr(position + 1);
    return result;
}

std::string clean_value(std::string_view raw)
{
    std::string value = replace_first(raw, '&', spelled_ampersand);
    if (!value.empty()) {
        const std::string_view fixed = fixed_text(value.front());
        if (!fixed.empty()) {
            value = fixed;
        }
    }
    if (value.size() > 1) {
        trim_right(value);
    }
    return value;
}
