#include "document/schema_writer.h"

#include "table/field_decoding.h"
#include "table/format.h"
#include "text/byte_text.h"
#include "text/code_page.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

namespace {

// The type letter of character fields, which only the schema tells apart
// from other stored text; the others are named in field_decoding.h.
constexpr char character_type = 'C';

// The longest text a value of a short field becomes: a value beginning with
// 0x09 is written "False", whatever the field's length.
constexpr std::size_t longest_fixed_value = 5;

// The fraction digits of a currency value: ten-thousandths.
constexpr std::size_t currency_fraction_digits = 4;

// The type of the empty text, which every typed element also takes: the
// value of a blank field, and that of a field whose stored text is no value
// of its type and is kept in the attribute `stored` instead.
constexpr std::string_view empty_type = "empty";
// The type that the elements of fields of one name but different types
// share: any text, and the attribute `stored`.
constexpr std::string_view any_value_type = "any-value";

// Whether every text read under `decoding` holds one character per byte.
bool one_character_per_byte(Decoding decoding)
{
    return !decoding.utf8_when_valid && is_single_byte_page(decoding.code_page);
}

// `value` for a binary field of kind `kind`, or text where the field's
// length is not its type's size and the document writes its stored text.
SchemaValue unless_stored(FieldKind kind, SchemaValue value)
{
    return kind == FieldKind::stored_text ? SchemaValue::text : value;
}

// The element name `name`, written in `encoding`, as UTF-8: a name holds
// no character reference, only characters that `encoding` holds.
std::string utf8_name(std::string_view name, DocumentEncoding encoding)
{
    if (encoding == DocumentEncoding::utf8) {
        return std::string(name);
    }
    const CodePage page = encoding_code_page(encoding);
    std::string utf8;
    std::array<char, max_character_bytes> bytes{};
    for (std::size_t at = 0; at < name.size();) {
        const DecodedCharacter next = decode_character(name, at, page);
        const char* const end =
            write_character(bytes.data(), next.code_point, DocumentEncoding::utf8);
        utf8.append(bytes.data(), static_cast<std::size_t>(end - bytes.data()));
        at += next.length;
    }
    return utf8;
}

// The field's type letter as the annotation shows it: a printable ASCII
// letter as it is, escaped where XML needs it, any other byte as 0xHH.
std::string shown_type_letter(char type)
{
    const auto byte = static_cast<unsigned char>(type);
    switch (type) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        break;
    }
    constexpr unsigned char first_shown = 0x21;
    constexpr unsigned char last_shown = 0x7E;
    if (byte >= first_shown && byte <= last_shown) {
        return std::string(1, type);
    }
    return hex_byte_text(byte);
}

// The stem of the names of the types of `field`'s value; empty for text.
std::string type_stem(const SchemaField& field)
{
    switch (field.value) {
    case SchemaValue::text:
        break;
    case SchemaValue::decimal:
        return "decimal-" + std::to_string(field.total_digits) + "-" +
               std::to_string(field.fraction_digits);
    case SchemaValue::double_number:
        return "double";
    case SchemaValue::integer:
        return "int";
    case SchemaValue::currency:
        return "currency";
    case SchemaValue::date:
        return "date";
    case SchemaValue::date_time:
        return "dateTime";
    case SchemaValue::boolean:
        return "boolean";
    case SchemaValue::base64:
        return "base64Binary";
    }
    return {};
}

// The name of the type that `field`'s element has.
std::string element_type(const SchemaField& field)
{
    if (field.value != SchemaValue::text) {
        return type_stem(field) + "-value";
    }
    return field.max_length ? "string-" + std::to_string(*field.max_length) : "xs:string";
}

// The type definitions of a schema, each once, in the order of first use.
struct TypeDefinitions {
    std::set<std::string> named;
    std::string text;
};

// Adds the definition `definition` of the type `name` unless it is there.
void define(TypeDefinitions& types, const std::string& name, const std::string& definition)
{
    if (types.named.insert(name).second) {
        types.text += definition;
    }
}

// A simple type `name` that is the built-in `base`, or the empty text.
std::string union_with_empty(const std::string& name, std::string_view base)
{
    return "  <xs:simpleType name=\"" + name + "\">\r\n    <xs:union memberTypes=\"" +
           std::string(base) + " " + std::string(empty_type) + "\"/>\r\n  </xs:simpleType>\r\n";
}

// A simple type `name` that is `base` restricted by `facets` (whole lines
// at the depth of a restriction inside a union), or the empty text.
std::string restricted_union_with_empty(const std::string& name, std::string_view base,
                                        const std::string& facets)
{
    return "  <xs:simpleType name=\"" + name + "\">\r\n    <xs:union memberTypes=\"" +
           std::string(empty_type) +
           "\">\r\n      <xs:simpleType>\r\n        <xs:restriction base=\"" + std::string(base) +
           "\">\r\n" + facets +
           "        </xs:restriction>\r\n      </xs:simpleType>\r\n    </xs:union>\r\n"
           "  </xs:simpleType>\r\n";
}

// A facet line inside a restriction of restricted_union_with_empty.
std::string facet(std::string_view facet_name, std::size_t value)
{
    return "          <xs:" + std::string(facet_name) + " value=\"" + std::to_string(value) +
           "\"/>\r\n";
}

// A complex type `name`: the value of the simple type `base`, with the
// optional attribute `stored` for the stored text of a value not valid for
// it.
std::string with_stored_attribute(const std::string& name, std::string_view base)
{
    return "  <xs:complexType name=\"" + name +
           "\">\r\n    <xs:simpleContent>\r\n      <xs:extension base=\"" + std::string(base) +
           "\">\r\n        <xs:attribute name=\"stored\" type=\"xs:string\"/>\r\n"
           "      </xs:extension>\r\n    </xs:simpleContent>\r\n  </xs:complexType>\r\n";
}

void define_empty(TypeDefinitions& types)
{
    define(types, std::string(empty_type),
           "  <xs:simpleType name=\"" + std::string(empty_type) +
               "\">\r\n    <xs:restriction base=\"xs:string\">\r\n"
               "      <xs:length value=\"0\"/>\r\n    </xs:restriction>\r\n"
               "  </xs:simpleType>\r\n");
}

// Adds the types that an element of `field` needs.
void define_types_of(TypeDefinitions& types, const SchemaField& field)
{
    if (field.value == SchemaValue::text) {
        if (field.max_length) {
            const std::string name = element_type(field);
            define(types, name,
                   "  <xs:simpleType name=\"" + name +
                       "\">\r\n    <xs:restriction base=\"xs:string\">\r\n"
                       "      <xs:maxLength value=\"" +
                       std::to_string(*field.max_length) +
                       "\"/>\r\n    </xs:restriction>\r\n  </xs:simpleType>\r\n");
        }
        return;
    }
    // Base64 has the empty text among its own.
    if (field.value == SchemaValue::base64) {
        define(types, element_type(field),
               with_stored_attribute(element_type(field), "xs:base64Binary"));
        return;
    }
    const std::string stem = type_stem(field);
    const std::string simple = stem + "-or-empty";
    define(types, element_type(field), with_stored_attribute(element_type(field), simple));
    switch (field.value) {
    case SchemaValue::decimal:
        define(types, simple,
               restricted_union_with_empty(simple, "xs:decimal",
                                           facet("totalDigits", field.total_digits) +
                                               facet("fractionDigits", field.fraction_digits)));
        break;
    case SchemaValue::currency:
        define(types, simple,
               restricted_union_with_empty(simple, "xs:decimal",
                                           facet("fractionDigits", currency_fraction_digits)));
        break;
    default:
        define(types, simple, union_with_empty(simple, "xs:" + stem));
        break;
    }
    define_empty(types);
}

// The declaration of the element `name` of type `type` for field `number`
// of `layout`.
std::string field_element(const TableLayout& layout, std::size_t number, const std::string& name,
                          const std::string& type, bool nillable)
{
    const std::uint64_t length = layout.field_start[number] - layout.field_start[number - 1];
    std::string text = "              <xs:element name=\"" + name + "\" type=\"" + type + "\"";
    if (nillable) {
        text += " nillable=\"true\"";
    }
    text += ">\r\n                <xs:annotation>\r\n"
            "                  <xs:documentation>type " +
            shown_type_letter(layout.field_type[number - 1]) + ", length " +
            std::to_string(length) + ", decimals " +
            std::to_string(layout.field_decimals[number - 1]) +
            "</xs:documentation>\r\n                </xs:annotation>\r\n"
            "              </xs:element>\r\n";
    return text;
}

} // namespace

std::optional<SchemaField> schema_field(const TableLayout& layout, std::size_t number,
                                        Decoding decoding)
{
    const char type = layout.field_type[number - 1];
    const std::size_t length = field_span(layout, number).length;
    const FieldKind kind = classify_field(type, layout.version, length);
    if (kind == FieldKind::skipped) {
        return std::nullopt;
    }
    SchemaField field;
    field.nillable = is_nullable_field(layout, number);
    switch (type) {
    case character_type:
        if (one_character_per_byte(decoding)) {
            field.max_length = std::max(length, longest_fixed_value);
        }
        break;
    case numeric_type: {
        // The digits that the field's bytes hold: all of them, but for the
        // decimal point where it has decimals.
        const std::size_t decimals = layout.field_decimals[number - 1];
        const std::size_t digits = decimals > 0 && length > 0 ? length - 1 : length;
        field.value = SchemaValue::decimal;
        field.total_digits = std::max<std::size_t>(digits, 1);
        field.fraction_digits = std::min(decimals, field.total_digits);
        break;
    }
    case float_type:
        field.value = SchemaValue::double_number;
        break;
    case integer_type:
    case autoincrement_type:
        field.value = unless_stored(kind, SchemaValue::integer);
        break;
    case currency_type:
        field.value = unless_stored(kind, SchemaValue::currency);
        break;
    case binary_type:
        field.value = kind == FieldKind::memo ? SchemaValue::base64
                                              : unless_stored(kind, SchemaValue::double_number);
        break;
    case double_type:
        field.value = unless_stored(kind, SchemaValue::double_number);
        break;
    case date_type:
        field.value = SchemaValue::date;
        break;
    case datetime_type:
    case timestamp_type:
        field.value = unless_stored(kind, SchemaValue::date_time);
        break;
    case logical_type:
        field.value = SchemaValue::boolean;
        break;
    case general_type:
    case picture_type:
    case blob_type:
        field.value = SchemaValue::base64;
        break;
    case varbinary_type:
        // Base64 in Visual FoxPro; elsewhere the letter names no type and
        // the document holds the stored text.
        field.value = unless_stored(kind, SchemaValue::base64);
        break;
    case memo_type:
    case varchar_type:
    default:
        break;
    }
    return field;
}

std::string schema_text(const TableLayout& layout, std::string_view root_name,
                        std::string_view record_name, const std::vector<std::string>& field_names,
                        const WellFormedText& text)
{
    // Each written field: its number, element name and declaration.
    struct Declared {
        std::size_t number = 0;
        std::string name;
        SchemaField field;
        std::string type;
    };
    std::vector<Declared> declared;
    for (std::size_t number = 1; number <= layout.field_count; ++number) {
        if (const std::optional<SchemaField> field = schema_field(layout, number, text.decoding)) {
            declared.push_back({number, utf8_name(field_names[number - 1], text.encoding), *field,
                                element_type(*field)});
        }
    }
    // Elements of one name in a sequence must have one type: fields of one
    // name but different types share one that holds any of their values.
    std::map<std::string, std::string> type_of_name;
    std::set<std::string> mixed;
    for (const Declared& each : declared) {
        const auto [found, added] = type_of_name.emplace(each.name, each.type);
        if (!added && found->second != each.type) {
            mixed.insert(each.name);
        }
    }

    TypeDefinitions types;
    std::string fields;
    for (Declared& each : declared) {
        if (mixed.contains(each.name)) {
            each.type = std::string(any_value_type);
            define(types, each.type, with_stored_attribute(each.type, "xs:string"));
        } else {
            define_types_of(types, each.field);
        }
        fields += field_element(layout, each.number, each.name, each.type, each.field.nillable);
    }

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\r\n"
           "  <xs:element name=\"" +
           utf8_name(root_name, text.encoding) +
           "\">\r\n    <xs:complexType>\r\n      <xs:sequence>\r\n"
           "        <xs:element name=\"" +
           utf8_name(record_name, text.encoding) +
           "\" minOccurs=\"0\" maxOccurs=\"unbounded\">\r\n"
           "          <xs:complexType>\r\n            <xs:sequence>\r\n" +
           fields +
           "            </xs:sequence>\r\n          </xs:complexType>\r\n        </xs:element>\r\n"
           "      </xs:sequence>\r\n    </xs:complexType>\r\n  </xs:element>\r\n" +
           types.text + "</xs:schema>\r\n";
}
