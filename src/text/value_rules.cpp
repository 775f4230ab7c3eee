#include "text/value_rules.h"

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

std::string_view after_value_rules(std::string_view text)
{
    if (!text.empty()) {
        if (const std::string_view fixed = fixed_text(text.front()); !fixed.empty()) {
            return fixed;
        }
    }
    return text.size() > 1 ? trim_right(text) : text;
}

std::string_view cleaned_text(std::string_view raw)
{
    return after_value_rules(copy_span(raw, 0, raw.size()));
}
