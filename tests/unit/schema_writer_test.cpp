// The schema of a well-formed document: each field type's declaration, with
// facets that the values written for it satisfy, and the whole text.
#include "document/schema_writer.h"

#include "table/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The second member is what sets automatic_1252 apart from windows_1252_text. With it true, bytes
// that are valid UTF-8 are read as UTF-8 and the page serves for the rest, so a C field has no
// length facet there, while the plain single-byte page gives it one.
constexpr Decoding windows_1252_text{CodePage::windows_1252, false};
constexpr Decoding cp866_text{CodePage::cp866, false};
constexpr Decoding cp932_text{CodePage::cp932, false};
constexpr Decoding utf8_text{CodePage::utf8, false};
constexpr Decoding automatic_1252{CodePage::windows_1252, true};

// The version byte decides what a type letter means. B with 8 bytes is a double under foxpro,
// while B with 10 bytes under dbase3 is a memo and expects base64. dbase7 carries the value of
// version_dbase4, and the rows for I, +, O and @ build their layouts with it.
constexpr std::uint8_t dbase3 = version_dbase3;
constexpr std::uint8_t foxpro = version_visual_foxpro;
constexpr std::uint8_t dbase7 = version_dbase4;

// One row describes a table with a single field and the declaration expected for it. `what` is
// printed with a failed check, since the rows share one loop and the source line alone would not
// tell which one failed.
struct FieldCase {
    const char* what;
    std::uint8_t version;
    char type;
    std::size_t length;
    std::uint8_t decimals;
    std::uint8_t flags;
    // Matters to the C rows: ten bytes in a single-byte page expect a limit of ten characters,
    // while the same ten bytes in cp932 or UTF-8 expect plain text without a limit.
    Decoding decoding;
    // Nothing: the field is not written.
    std::optional<SchemaField> expected;
};

// Sets the kind of value alone. The facets and the nillable mark keep their defaults, so a row
// built with this also fails if the writer adds a facet that does not belong there.
SchemaField declared(SchemaValue value)
{
    SchemaField field;
    field.value = value;
    return field;
}

// `value` is left at the default of SchemaField, so rows built with this depend on that default
// being the kind that schema_field returns for a C field.
SchemaField text_of_at_most(std::size_t characters)
{
    SchemaField field;
    field.max_length = characters;
    return field;
}

// `total` counts the digits on both sides of the point and `fraction` those after it, so
// decimal(7, 2) leaves five digits before the point. XML Schema does not allow more fraction
// digits than total digits.
SchemaField decimal(std::size_t total, std::size_t fraction)
{
    SchemaField field;
    field.value = SchemaValue::decimal;
    field.total_digits = total;
    field.fraction_digits = fraction;
    return field;
}

// Takes its argument by value, so it can wrap the result of another helper and change nothing but
// the mark.
SchemaField nillable(SchemaField field)
{
    field.nillable = true;
    return field;
}

} // namespace

// Each row goes through schema_field as the only field of its own table, and the members of the
// result are compared with the row's expectation.
TEST(SchemaField, DeclaresEachTypeAsTheValueWrittenForIt)
{
    const SchemaValue text = SchemaValue::text;
    // The N rows follow one calculation. Length 8 with 2 decimals loses a byte to the point,
    // giving 7 total and 2 fraction digits; length 4 with 3 gives 3 and 3. Length 1 with 3
    // decimals stops at 1 and 1, because the total cannot fall below one and the fraction cannot
    // exceed it. A field of no bytes also gets a total of 1, since totalDigits must be positive.
    const FieldCase cases[] = {
        {"C in a single-byte page", dbase3, 'C', 10, 0, 0, windows_1252_text, text_of_at_most(10)},
        {"C in an OEM page", dbase3, 'C', 254, 0, 0, cp866_text, text_of_at_most(254)},
        // 0x09 first is written "False" whatever the field's length.
        {"a C shorter than \"False\"", dbase3, 'C', 1, 0, 0, windows_1252_text, text_of_at_most(5)},
        {"C in a double-byte page", dbase3, 'C', 10, 0, 0, cp932_text, declared(text)},
        {"C in UTF-8", dbase3, 'C', 10, 0, 0, utf8_text, declared(text)},
        {"C read as UTF-8 where valid", dbase3, 'C', 10, 0, 0, automatic_1252, declared(text)},
        // The point takes a byte where there are decimals; a sign takes one
        // of a negative number, which has one digit fewer.
        {"N with decimals", dbase3, 'N', 8, 2, 0, windows_1252_text, decimal(7, 2)},
        {"N without decimals", dbase3, 'N', 5, 0, 0, windows_1252_text, decimal(5, 0)},
        {"N all decimals", dbase3, 'N', 4, 3, 0, windows_1252_text, decimal(3, 3)},
        {"N with more decimals than room", dbase3, 'N', 1, 3, 0, windows_1252_text, decimal(1, 1)},
        {"N of no bytes", dbase3, 'N', 0, 0, 0, windows_1252_text, decimal(1, 0)},
        {"F", dbase3, 'F', 20, 10, 0, windows_1252_text, declared(SchemaValue::double_number)},
        {"I", foxpro, 'I', 4, 0, 0, windows_1252_text, declared(SchemaValue::integer)},
        {"I of dBASE 7", dbase7, 'I', 4, 0, 0, windows_1252_text, declared(SchemaValue::integer)},
        {"+ of dBASE 7", dbase7, '+', 4, 0, 0, windows_1252_text, declared(SchemaValue::integer)},
        {"I of another length, written as stored", foxpro, 'I', 2, 0, 0, windows_1252_text,
         declared(text)},
        {"Y", foxpro, 'Y', 8, 4, 0, windows_1252_text, declared(SchemaValue::currency)},
        {"Y of another length", foxpro, 'Y', 7, 0, 0, windows_1252_text, declared(text)},
        {"B of Visual FoxPro", foxpro, 'B', 8, 2, 0, windows_1252_text,
         declared(SchemaValue::double_number)},
        {"B of Visual FoxPro of another length", foxpro, 'B', 4, 0, 0, windows_1252_text,
         declared(text)},
        {"B of dBASE, a binary memo", dbase3, 'B', 10, 0, 0, windows_1252_text,
         declared(SchemaValue::base64)},
        {"O", dbase7, 'O', 8, 0, 0, windows_1252_text, declared(SchemaValue::double_number)},
        {"D", dbase3, 'D', 8, 0, 0, windows_1252_text, declared(SchemaValue::date)},
        {"T", foxpro, 'T', 8, 0, 0, windows_1252_text, declared(SchemaValue::date_time)},
        {"@ of dBASE 7", dbase7, '@', 8, 0, 0, windows_1252_text, declared(SchemaValue::date_time)},
        {"T of another length", foxpro, 'T', 6, 0, 0, windows_1252_text, declared(text)},
        {"L", dbase3, 'L', 1, 0, 0, windows_1252_text, declared(SchemaValue::boolean)},
        {"M", dbase3, 'M', 10, 0, 0, windows_1252_text, declared(text)},
        {"V", foxpro, 'V', 10, 0, 0, windows_1252_text, declared(text)},
        {"G", foxpro, 'G', 4, 0, 0, windows_1252_text, declared(SchemaValue::base64)},
        {"P", foxpro, 'P', 4, 0, 0, windows_1252_text, declared(SchemaValue::base64)},
        {"W", foxpro, 'W', 4, 0, 0, windows_1252_text, declared(SchemaValue::base64)},
        {"Q", foxpro, 'Q', 10, 0, 0, windows_1252_text, declared(SchemaValue::base64)},
        {"Q outside Visual FoxPro, written as stored", dbase3, 'Q', 10, 0, 0, windows_1252_text,
         declared(text)},
        {"an unknown letter, written as stored", dbase3, 'X', 3, 0, 0, windows_1252_text,
         declared(text)},
        {"_NullFlags", foxpro, '0', 1, 0, 0x05, windows_1252_text, std::nullopt},
        {"nullable in Visual FoxPro", foxpro, 'D', 8, 0, nullable_field_flag, windows_1252_text,
         nillable(declared(SchemaValue::date))},
        {"nullable C", foxpro, 'C', 10, 0, nullable_field_flag | binary_field_flag,
         windows_1252_text, nillable(text_of_at_most(10))},
        {"the flag byte outside Visual FoxPro", dbase3, 'D', 8, 0, nullable_field_flag,
         windows_1252_text, declared(SchemaValue::date)},
    };
    for (const FieldCase& c : cases) {
        // A new layout for each row keeps the field of the row before out of this one.
        TableLayout layout;
        layout.version = c.version;
        clear_fields(layout);
        add_field(layout, "F", c.length, c.type, c.decimals, c.flags);
        // A record starts with one byte for the deletion mark, before the first field. The C field
        // of 254 bytes therefore makes a record of 255.
        layout.record_length = static_cast<std::uint16_t>(1 + c.length);
        // Fields are counted from one, so 1 is the field just added.
        const std::optional<SchemaField> field = schema_field(layout, 1, c.decoding);
        // This has to be an ASSERT: the checks below dereference both optionals, which is
        // undefined if only one holds a value. A failure leaves the whole test, so later rows do
        // not run.
        ASSERT_EQ(field.has_value(), c.expected.has_value()) << c.what;
        // Both are empty here, as for _NullFlags, and there is nothing further to compare.
        if (!field) {
            continue;
        }
        // Comparing member by member lets a failure name the facet that differs. A member added to
        // SchemaField goes unchecked until it has a line of its own here.
        EXPECT_EQ(field->value, c.expected->value) << c.what;
        EXPECT_EQ(field->max_length, c.expected->max_length) << c.what;
        EXPECT_EQ(field->total_digits, c.expected->total_digits) << c.what;
        EXPECT_EQ(field->fraction_digits, c.expected->fraction_digits) << c.what;
        EXPECT_EQ(field->nillable, c.expected->nillable) << c.what;
    }
}

namespace {

// The schema of the fields `fields` of a table of `version`, written under
// `text` with the element names `names`.
struct PlannedField {
    // The name stored in the table. The element name comes separately through `names`, so a test
    // can give two different fields the same element.
    std::string name;
    char type;
    std::size_t length;
    // The defaults let a row stop after the length, as {"NAME", 'C', 20} does.
    std::uint8_t decimals = 0;
    std::uint8_t flags = 0;
};

// `names` runs parallel to `fields`, with an entry even for a field that is not written:
// _NullFlags keeps its place so that SOLD, the fifth field, still meets the fifth name.
std::string schema_of(std::uint8_t version, const std::vector<PlannedField>& fields,
                      const std::vector<std::string>& names, const WellFormedText& text,
                      const std::string& root = "t", const std::string& record = "RECORD")
{
    TableLayout layout;
    layout.version = version;
    clear_fields(layout);
    // Starts at one for the deletion mark. The five fields of the first test below add 20, 8, 8, 1
    // and 8 bytes, which makes 46.
    std::size_t length = 1;
    for (const PlannedField& field : fields) {
        add_field(layout, field.name, field.length, field.type, field.decimals, field.flags);
        length += field.length;
    }
    // The record length has 16 bits, so the planned fields must stay below 65536 bytes together or
    // the cast drops the upper part.
    layout.record_length = static_cast<std::uint16_t>(length);
    return schema_text(layout, root, record, names, text);
}

// The prolog names UTF-8 whatever encoding the document itself has.
const std::string schema_start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\r\n";

// The declaration of a field element as the schema writes it.
std::string element(const std::string& name, const std::string& type, const std::string& note,
                    bool nillable = false)
{
    // The indentation is that of a field inside the record's sequence, so the result matches at
    // that depth only. `note` is inserted as it is, and a caller must pass it already escaped, as
    // in "type &lt;". The nillable attribute appears only when true.
    return "              <xs:element name=\"" + name + "\" type=\"" + type + "\"" +
           (nillable ? " nillable=\"true\"" : "") +
           ">\r\n"
           "                <xs:annotation>\r\n"
           "                  <xs:documentation>" +
           note +
           "</xs:documentation>\r\n"
           "                </xs:annotation>\r\n"
           "              </xs:element>\r\n";
}

} // namespace

// Compares the whole text, which fixes the order as well: the root element first, then each type
// at its first use, followed by the types it builds on. BORN and SOLD share date-value, and both
// unions need `empty`, yet each is defined once.
TEST(SchemaText, DeclaresRootRecordAndFieldsThenTheirTypesOnce)
{
    const WellFormedText text = well_formed_text(windows_1252_text, DocumentEncoding::utf8);
    const std::string schema =
        schema_of(foxpro,
                  {{"NAME", 'C', 20},
                   {"PRICE", 'N', 8, 2, nullable_field_flag},
                   {"BORN", 'D', 8},
                   {"_NullFlags", '0', 1, 0, 0x05},
                   {"SOLD", 'D', 8}},
                  {"NAME", "PRICE", "BORN", "_NullFlags", "SOLD"}, text, "Kunden", "ROW");
    // An empty element is neither a valid xs:decimal nor a valid xs:date, hence the unions with
    // `empty`. A simple type cannot carry an attribute, so the types with `stored` are complex
    // types around simple content, while string-20 stays simple. PRICE has its nillable mark on
    // the element and not in the type's name.
    EXPECT_EQ(schema,
              schema_start +
                  "  <xs:element name=\"Kunden\">\r\n"
                  "    <xs:complexType>\r\n"
                  "      <xs:sequence>\r\n"
                  "        <xs:element name=\"ROW\" minOccurs=\"0\" maxOccurs=\"unbounded\">\r\n"
                  "          <xs:complexType>\r\n"
                  "            <xs:sequence>\r\n" +
                  element("NAME", "string-20", "type C, length 20, decimals 0") +
                  element("PRICE", "decimal-7-2-value", "type N, length 8, decimals 2", true) +
                  element("BORN", "date-value", "type D, length 8, decimals 0") +
                  element("SOLD", "date-value", "type D, length 8, decimals 0") +
                  "            </xs:sequence>\r\n"
                  "          </xs:complexType>\r\n"
                  "        </xs:element>\r\n"
                  "      </xs:sequence>\r\n"
                  "    </xs:complexType>\r\n"
                  "  </xs:element>\r\n"
                  "  <xs:simpleType name=\"string-20\">\r\n"
                  "    <xs:restriction base=\"xs:string\">\r\n"
                  "      <xs:maxLength value=\"20\"/>\r\n"
                  "    </xs:restriction>\r\n"
                  "  </xs:simpleType>\r\n"
                  "  <xs:complexType name=\"decimal-7-2-value\">\r\n"
                  "    <xs:simpleContent>\r\n"
                  "      <xs:extension base=\"decimal-7-2-or-empty\">\r\n"
                  "        <xs:attribute name=\"stored\" type=\"xs:string\"/>\r\n"
                  "      </xs:extension>\r\n"
                  "    </xs:simpleContent>\r\n"
                  "  </xs:complexType>\r\n"
                  "  <xs:simpleType name=\"decimal-7-2-or-empty\">\r\n"
                  "    <xs:union memberTypes=\"empty\">\r\n"
                  "      <xs:simpleType>\r\n"
                  "        <xs:restriction base=\"xs:decimal\">\r\n"
                  "          <xs:totalDigits value=\"7\"/>\r\n"
                  "          <xs:fractionDigits value=\"2\"/>\r\n"
                  "        </xs:restriction>\r\n"
                  "      </xs:simpleType>\r\n"
                  "    </xs:union>\r\n"
                  "  </xs:simpleType>\r\n"
                  "  <xs:simpleType name=\"empty\">\r\n"
                  "    <xs:restriction base=\"xs:string\">\r\n"
                  "      <xs:length value=\"0\"/>\r\n"
                  "    </xs:restriction>\r\n"
                  "  </xs:simpleType>\r\n"
                  "  <xs:complexType name=\"date-value\">\r\n"
                  "    <xs:simpleContent>\r\n"
                  "      <xs:extension base=\"date-or-empty\">\r\n"
                  "        <xs:attribute name=\"stored\" type=\"xs:string\"/>\r\n"
                  "      </xs:extension>\r\n"
                  "    </xs:simpleContent>\r\n"
                  "  </xs:complexType>\r\n"
                  "  <xs:simpleType name=\"date-or-empty\">\r\n"
                  "    <xs:union memberTypes=\"xs:date empty\"/>\r\n"
                  "  </xs:simpleType>\r\n"
                  "</xs:schema>\r\n");
}

// The names arrive in the document's encoding, but the schema is UTF-8, so they must be converted
// and not copied.
TEST(SchemaText, WritesTheDocumentsNamesInUtf8AndEveryTypeLetterReadably)
{
    // A windows-1252 document writes U+00DC as the byte 0xDC.
    const WellFormedText text = well_formed_text(windows_1252_text, DocumentEncoding::windows_1252);
    const std::string schema = schema_of(dbase3, {{"A", '<', 1}, {"B", '\x01', 2}},
                                         {"M\xDC"
                                          "LLER",
                                          "B"},
                                         text, "K\xF6ln", "R");
    // The root name takes the same path as the field names: the byte 0xF6 becomes C3 B6.
    EXPECT_NE(schema.find("<xs:element name=\"K\xC3\xB6ln\">"), std::string::npos);
    EXPECT_NE(schema.find(element("M\xC3\x9CLLER", "xs:string", "type &lt;, length 1, decimals 0")),
              std::string::npos);
    // XML 1.0 cannot hold the character U+0001, not even as a reference, so the note spells out
    // its number.
    EXPECT_NE(schema.find(element("B", "xs:string", "type 0x01, length 2, decimals 0")),
              std::string::npos);
    // Looks at the first line end only: the first line feed must directly follow the first
    // carriage return. With no line ends at all, npos + 1 wraps to 0 and the check still fails.
    EXPECT_EQ(schema.find("\n", 0), schema.find("\r\n", 0) + 1);
}

TEST(SchemaText, FieldsOfOneNameButOtherTypesShareAnElementThatHoldsEither)
{
    // Elements of one name in one sequence must have one type.
    const WellFormedText text = well_formed_text(windows_1252_text, DocumentEncoding::utf8);
    // "A B" and "A_B" are different fields in the table but get the same element name. C shares
    // its name with no other field and shows that the fallback stays with the clashing ones.
    const std::string schema =
        schema_of(foxpro, {{"A B", 'D', 8}, {"A_B", 'N', 5, 0, nullable_field_flag}, {"C", 'D', 8}},
                  {"A_B", "A_B", "C"}, text);
    EXPECT_NE(schema.find(element("A_B", "any-value", "type D, length 8, decimals 0")),
              std::string::npos);
    // Only the type is shared. The note and the nillable mark still describe each field by itself.
    EXPECT_NE(schema.find(element("A_B", "any-value", "type N, length 5, decimals 0", true)),
              std::string::npos);
    EXPECT_NE(schema.find(element("C", "date-value", "type D, length 8, decimals 0")),
              std::string::npos);
    EXPECT_NE(schema.find("  <xs:complexType name=\"any-value\">\r\n"
                          "    <xs:simpleContent>\r\n"
                          "      <xs:extension base=\"xs:string\">\r\n"),
              std::string::npos);
    // Only the types that an element has are defined.
    EXPECT_EQ(schema.find("decimal-5-0"), std::string::npos);
}
