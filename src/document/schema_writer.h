// The schema of a well-formed document: an XML Schema (1.0) that declares
// the root element, the record element and, in field order, one element per
// written field with the type of the value the document writes for it, so
// that a reader knows what each element holds without guessing. It is text
// of its own, always UTF-8 with CR LF line ends, whatever the document's
// label; the names in it are the document's names.
#pragma once

#include "table/table_reader.h"
#include "text/xml_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a field's element holds, by the field's type letter.
enum class SchemaValue : std::uint8_t {
    // Text (C, M, V, and every type written as its stored text): xs:string.
    text,
    // N: xs:decimal, with the digits its descriptor leaves room for.
    decimal,
    // F, O, and B in Visual FoxPro: xs:double.
    double_number,
    // I and +: xs:int.
    integer,
    // Y: xs:decimal with four fraction digits.
    currency,
    // D: xs:date.
    date,
    // T and @: xs:dateTime.
    date_time,
    // L: xs:boolean.
    boolean,
    // G, P, W, Q and binary memos: xs:base64Binary.
    base64,
};

// How the schema declares one field's element.
struct SchemaField {
    SchemaValue value = SchemaValue::text;
    // xs:string: the most characters a value holds, where the field's bytes
    // are read one character each.
    std::optional<std::size_t> max_length;
    // xs:decimal of N: its totalDigits and fractionDigits.
    std::size_t total_digits = 0;
    std::size_t fraction_digits = 0;
    // The field may be null (xsi:nil).
    bool nillable = false;
};

// Returns how the schema declares field `number` (1 to field_count) of
// `layout`, whose texts are read under `decoding`; nothing for a field the
// document does not write (_NullFlags).
std::optional<SchemaField> schema_field(const TableLayout& layout, std::size_t number,
                                        Decoding decoding);

// Returns the whole schema of the well-formed document of `layout`: its root
// element `root_name`, record element `record_name` and field elements
// `field_names` (entry n - 1 for field n), each as the document writes it in
// `text.encoding`; texts read under `text.decoding`.
std::string schema_text(const TableLayout& layout, std::string_view root_name,
                        std::string_view record_name, const std::vector<std::string>& field_names,
                        const WellFormedText& text);
