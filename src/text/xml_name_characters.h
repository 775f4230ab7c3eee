// The characters of XML 1.0 names as the Fourth Edition's Appendix B lists
// them: the list that every XML 1.0 parser accepts, where the Fifth
// Edition's wider one is not accepted by older parsers.
#pragma once

#include <cstdint>

// The class of a character in Appendix B; `other` for every character
// outside its five lists ('.', '-', '_' and ':' among them).
enum class NameClass : std::uint8_t {
    other,
    base_char,
    ideographic,
    combining_char,
    digit,
    extender
};

// The Appendix B class of `code_point`.
NameClass name_class(char32_t code_point);

// Whether `code_point` is a Letter (a BaseChar or an Ideographic), with which
// a name may begin.
bool is_name_letter(char32_t code_point);

// Whether `code_point` may stand in a name after its first character: a
// Letter, Digit, CombiningChar or Extender, '.', '-' or '_'. The colon, which
// names may hold only as a namespace prefix's end, is left out.
bool is_name_character(char32_t code_point);
