#include "text/xml_name_characters.h"

#include <algorithm>
#include <iterator>

namespace {

// One range of characters of one class, both ends included.
struct NameRange {
    char32_t first;
    char32_t last;
    NameClass kind;
};

// Productions [85] BaseChar, [86] Ideographic, [87] CombiningChar, [88]
// Digit and [89] Extender of XML 1.0 Fourth Edition, Appendix B, merged
// into one list in order of their first characters; no two ranges overlap.
constexpr NameRange name_ranges[] = {
    {0x0030, 0x0039, NameClass::digit},          {0x0041, 0x005A, NameClass::base_char},
    {0x0061, 0x007A, NameClass::base_char},      {0x00B7, 0x00B7, NameClass::extender},
    {0x00C0, 0x00D6, NameClass::base_char},      {0x00D8, 0x00F6, NameClass::base_char},
    {0x00F8, 0x00FF, NameClass::base_char},      {0x0100, 0x0131, NameClass::base_char},
    {0x0134, 0x013E, NameClass::base_char},      {0x0141, 0x0148, NameClass::base_char},
    {0x014A, 0x017E, NameClass::base_char},      {0x0180, 0x01C3, NameClass::base_char},
    {0x01CD, 0x01F0, NameClass::base_char},      {0x01F4, 0x01F5, NameClass::base_char},
    {0x01FA, 0x0217, NameClass::base_char},      {0x0250, 0x02A8, NameClass::base_char},
    {0x02BB, 0x02C1, NameClass::base_char},      {0x02D0, 0x02D0, NameClass::extender},
    {0x02D1, 0x02D1, NameClass::extender},       {0x0300, 0x0345, NameClass::combining_char},
    {0x0360, 0x0361, NameClass::combining_char}, {0x0386, 0x0386, NameClass::base_char},
    {0x0387, 0x0387, NameClass::extender},       {0x0388, 0x038A, NameClass::base_char},
    {0x038C, 0x038C, NameClass::base_char},      {0x038E, 0x03A1, NameClass::base_char},
    {0x03A3, 0x03CE, NameClass::base_char},      {0x03D0, 0x03D6, NameClass::base_char},
    {0x03DA, 0x03DA, NameClass::base_char},      {0x03DC, 0x03DC, NameClass::base_char},
    {0x03DE, 0x03DE, NameClass::base_char},      {0x03E0, 0x03E0, NameClass::base_char},
    {0x03E2, 0x03F3, NameClass::base_char},      {0x0401, 0x040C, NameClass::base_char},
    {0x040E, 0x044F, NameClass::base_char},      {0x0451, 0x045C, NameClass::base_char},
    {0x045E, 0x0481, NameClass::base_char},      {0x0483, 0x0486, NameClass::combining_char},
    {0x0490, 0x04C4, NameClass::base_char},      {0x04C7, 0x04C8, NameClass::base_char},
    {0x04CB, 0x04CC, NameClass::base_char},      {0x04D0, 0x04EB, NameClass::base_char},
    {0x04EE, 0x04F5, NameClass::base_char},      {0x04F8, 0x04F9, NameClass::base_char},
    {0x0531, 0x0556, NameClass::base_char},      {0x0559, 0x0559, NameClass::base_char},
    {0x0561, 0x0586, NameClass::base_char},      {0x0591, 0x05A1, NameClass::combining_char},
    {0x05A3, 0x05B9, NameClass::combining_char}, {0x05BB, 0x05BD, NameClass::combining_char},
    {0x05BF, 0x05BF, NameClass::combining_char}, {0x05C1, 0x05C2, NameClass::combining_char},
    {0x05C4, 0x05C4, NameClass::combining_char}, {0x05D0, 0x05EA, NameClass::base_char},
    {0x05F0, 0x05F2, NameClass::base_char},      {0x0621, 0x063A, NameClass::base_char},
    {0x0640, 0x0640, NameClass::extender},       {0x0641, 0x064A, NameClass::base_char},
    {0x064B, 0x0652, NameClass::combining_char}, {0x0660, 0x0669, NameClass::digit},
    {0x0670, 0x0670, NameClass::combining_char}, {0x0671, 0x06B7, NameClass::base_char},
    {0x06BA, 0x06BE, NameClass::base_char},      {0x06C0, 0x06CE, NameClass::base_char},
    {0x06D0, 0x06D3, NameClass::base_char},      {0x06D5, 0x06D5, NameClass::base_char},
    {0x06D6, 0x06DC, NameClass::combining_char}, {0x06DD, 0x06DF, NameClass::combining_char},
    {0x06E0, 0x06E4, NameClass::combining_char}, {0x06E5, 0x06E6, NameClass::base_char},
    {0x06E7, 0x06E8, NameClass::combining_char}, {0x06EA, 0x06ED, NameClass::combining_char},
    {0x06F0, 0x06F9, NameClass::digit},          {0x0901, 0x0903, NameClass::combining_char},
    {0x0905, 0x0939, NameClass::base_char},      {0x093C, 0x093C, NameClass::combining_char},
    {0x093D, 0x093D, NameClass::base_char},      {0x093E, 0x094C, NameClass::combining_char},
    {0x094D, 0x094D, NameClass::combining_char}, {0x0951, 0x0954, NameClass::combining_char},
    {0x0958, 0x0961, NameClass::base_char},      {0x0962, 0x0963, NameClass::combining_char},
    {0x0966, 0x096F, NameClass::digit},          {0x0981, 0x0983, NameClass::combining_char},
    {0x0985, 0x098C, NameClass::base_char},      {0x098F, 0x0990, NameClass::base_char},
    {0x0993, 0x09A8, NameClass::base_char},      {0x09AA, 0x09B0, NameClass::base_char},
    {0x09B2, 0x09B2, NameClass::base_char},      {0x09B6, 0x09B9, NameClass::base_char},
    {0x09BC, 0x09BC, NameClass::combining_char}, {0x09BE, 0x09BE, NameClass::combining_char},
    {0x09BF, 0x09BF, NameClass::combining_char}, {0x09C0, 0x09C4, NameClass::combining_char},
    {0x09C7, 0x09C8, NameClass::combining_char}, {0x09CB, 0x09CD, NameClass::combining_char},
    {0x09D7, 0x09D7, NameClass::combining_char}, {0x09DC, 0x09DD, NameClass::base_char},
    {0x09DF, 0x09E1, NameClass::base_char},      {0x09E2, 0x09E3, NameClass::combining_char},
    {0x09E6, 0x09EF, NameClass::digit},          {0x09F0, 0x09F1, NameClass::base_char},
    {0x0A02, 0x0A02, NameClass::combining_char}, {0x0A05, 0x0A0A, NameClass::base_char},
    {0x0A0F, 0x0A10, NameClass::base_char},      {0x0A13, 0x0A28, NameClass::base_char},
    {0x0A2A, 0x0A30, NameClass::base_char},      {0x0A32, 0x0A33, NameClass::base_char},
    {0x0A35, 0x0A36, NameClass::base_char},      {0x0A38, 0x0A39, NameClass::base_char},
    {0x0A3C, 0x0A3C, NameClass::combining_char}, {0x0A3E, 0x0A3E, NameClass::combining_char},
    {0x0A3F, 0x0A3F, NameClass::combining_char}, {0x0A40, 0x0A42, NameClass::combining_char},
    {0x0A47, 0x0A48, NameClass::combining_char}, {0x0A4B, 0x0A4D, NameClass::combining_char},
    {0x0A59, 0x0A5C, NameClass::base_char},      {0x0A5E, 0x0A5E, NameClass::base_char},
    {0x0A66, 0x0A6F, NameClass::digit},          {0x0A70, 0x0A71, NameClass::combining_char},
    {0x0A72, 0x0A74, NameClass::base_char},      {0x0A81, 0x0A83, NameClass::combining_char},
    {0x0A85, 0x0A8B, NameClass::base_char},      {0x0A8D, 0x0A8D, NameClass::base_char},
    {0x0A8F, 0x0A91, NameClass::base_char},      {0x0A93, 0x0AA8, NameClass::base_char},
    {0x0AAA, 0x0AB0, NameClass::base_char},      {0x0AB2, 0x0AB3, NameClass::base_char},
    {0x0AB5, 0x0AB9, NameClass::base_char},      {0x0ABC, 0x0ABC, NameClass::combining_char},
    {0x0ABD, 0x0ABD, NameClass::base_char},      {0x0ABE, 0x0AC5, NameClass::combining_char},
    {0x0AC7, 0x0AC9, NameClass::combining_char}, {0x0ACB, 0x0ACD, NameClass::combining_char},
    {0x0AE0, 0x0AE0, NameClass::base_char},      {0x0AE6, 0x0AEF, NameClass::digit},
    {0x0B01, 0x0B03, NameClass::combining_char}, {0x0B05, 0x0B0C, NameClass::base_char},
    {0x0B0F, 0x0B10, NameClass::base_char},      {0x0B13, 0x0B28, NameClass::base_char},
    {0x0B2A, 0x0B30, NameClass::base_char},      {0x0B32, 0x0B33, NameClass::base_char},
    {0x0B36, 0x0B39, NameClass::base_char},      {0x0B3C, 0x0B3C, NameClass::combining_char},
    {0x0B3D, 0x0B3D, NameClass::base_char},      {0x0B3E, 0x0B43, NameClass::combining_char},
    {0x0B47, 0x0B48, NameClass::combining_char}, {0x0B4B, 0x0B4D, NameClass::combining_char},
    {0x0B56, 0x0B57, NameClass::combining_char}, {0x0B5C, 0x0B5D, NameClass::base_char},
    {0x0B5F, 0x0B61, NameClass::base_char},      {0x0B66, 0x0B6F, NameClass::digit},
    {0x0B82, 0x0B83, NameClass::combining_char}, {0x0B85, 0x0B8A, NameClass::base_char},
    {0x0B8E, 0x0B90, NameClass::base_char},      {0x0B92, 0x0B95, NameClass::base_char},
    {0x0B99, 0x0B9A, NameClass::base_char},      {0x0B9C, 0x0B9C, NameClass::base_char},
    {0x0B9E, 0x0B9F, NameClass::base_char},      {0x0BA3, 0x0BA4, NameClass::base_char},
    {0x0BA8, 0x0BAA, NameClass::base_char},      {0x0BAE, 0x0BB5, NameClass::base_char},
    {0x0BB7, 0x0BB9, NameClass::base_char},      {0x0BBE, 0x0BC2, NameClass::combining_char},
    {0x0BC6, 0x0BC8, NameClass::combining_char}, {0x0BCA, 0x0BCD, NameClass::combining_char},
    {0x0BD7, 0x0BD7, NameClass::combining_char}, {0x0BE7, 0x0BEF, NameClass::digit},
    {0x0C01, 0x0C03, NameClass::combining_char}, {0x0C05, 0x0C0C, NameClass::base_char},
    {0x0C0E, 0x0C10, NameClass::base_char},      {0x0C12, 0x0C28, NameClass::base_char},
    {0x0C2A, 0x0C33, NameClass::base_char},      {0x0C35, 0x0C39, NameClass::base_char},
    {0x0C3E, 0x0C44, NameClass::combining_char}, {0x0C46, 0x0C48, NameClass::combining_char},
    {0x0C4A, 0x0C4D, NameClass::combining_char}, {0x0C55, 0x0C56, NameClass::combining_char},
    {0x0C60, 0x0C61, NameClass::base_char},      {0x0C66, 0x0C6F, NameClass::digit},
    {0x0C82, 0x0C83, NameClass::combining_char}, {0x0C85, 0x0C8C, NameClass::base_char},
    {0x0C8E, 0x0C90, NameClass::base_char},      {0x0C92, 0x0CA8, NameClass::base_char},
    {0x0CAA, 0x0CB3, NameClass::base_char},      {0x0CB5, 0x0CB9, NameClass::base_char},
    {0x0CBE, 0x0CC4, NameClass::combining_char}, {0x0CC6, 0x0CC8, NameClass::combining_char},
    {0x0CCA, 0x0CCD, NameClass::combining_char}, {0x0CD5, 0x0CD6, NameClass::combining_char},
    {0x0CDE, 0x0CDE, NameClass::base_char},      {0x0CE0, 0x0CE1, NameClass::base_char},
    {0x0CE6, 0x0CEF, NameClass::digit},          {0x0D02, 0x0D03, NameClass::combining_char},
    {0x0D05, 0x0D0C, NameClass::base_char},      {0x0D0E, 0x0D10, NameClass::base_char},
    {0x0D12, 0x0D28, NameClass::base_char},      {0x0D2A, 0x0D39, NameClass::base_char},
    {0x0D3E, 0x0D43, NameClass::combining_char}, {0x0D46, 0x0D48, NameClass::combining_char},
    {0x0D4A, 0x0D4D, NameClass::combining_char}, {0x0D57, 0x0D57, NameClass::combining_char},
    {0x0D60, 0x0D61, NameClass::base_char},      {0x0D66, 0x0D6F, NameClass::digit},
    {0x0E01, 0x0E2E, NameClass::base_char},      {0x0E30, 0x0E30, NameClass::base_char},
    {0x0E31, 0x0E31, NameClass::combining_char}, {0x0E32, 0x0E33, NameClass::base_char},
    {0x0E34, 0x0E3A, NameClass::combining_char}, {0x0E40, 0x0E45, NameClass::base_char},
    {0x0E46, 0x0E46, NameClass::extender},       {0x0E47, 0x0E4E, NameClass::combining_char},
    {0x0E50, 0x0E59, NameClass::digit},          {0x0E81, 0x0E82, NameClass::base_char},
    {0x0E84, 0x0E84, NameClass::base_char},      {0x0E87, 0x0E88, NameClass::base_char},
    {0x0E8A, 0x0E8A, NameClass::base_char},      {0x0E8D, 0x0E8D, NameClass::base_char},
    {0x0E94, 0x0E97, NameClass::base_char},      {0x0E99, 0x0E9F, NameClass::base_char},
    {0x0EA1, 0x0EA3, NameClass::base_char},      {0x0EA5, 0x0EA5, NameClass::base_char},
    {0x0EA7, 0x0EA7, NameClass::base_char},      {0x0EAA, 0x0EAB, NameClass::base_char},
    {0x0EAD, 0x0EAE, NameClass::base_char},      {0x0EB0, 0x0EB0, NameClass::base_char},
    {0x0EB1, 0x0EB1, NameClass::combining_char}, {0x0EB2, 0x0EB3, NameClass::base_char},
    {0x0EB4, 0x0EB9, NameClass::combining_char}, {0x0EBB, 0x0EBC, NameClass::combining_char},
    {0x0EBD, 0x0EBD, NameClass::base_char},      {0x0EC0, 0x0EC4, NameClass::base_char},
    {0x0EC6, 0x0EC6, NameClass::extender},       {0x0EC8, 0x0ECD, NameClass::combining_char},
    {0x0ED0, 0x0ED9, NameClass::digit},          {0x0F18, 0x0F19, NameClass::combining_char},
    {0x0F20, 0x0F29, NameClass::digit},          {0x0F35, 0x0F35, NameClass::combining_char},
    {0x0F37, 0x0F37, NameClass::combining_char}, {0x0F39, 0x0F39, NameClass::combining_char},
    {0x0F3E, 0x0F3E, NameClass::combining_char}, {0x0F3F, 0x0F3F, NameClass::combining_char},
    {0x0F40, 0x0F47, NameClass::base_char},      {0x0F49, 0x0F69, NameClass::base_char},
    {0x0F71, 0x0F84, NameClass::combining_char}, {0x0F86, 0x0F8B, NameClass::combining_char},
    {0x0F90, 0x0F95, NameClass::combining_char}, {0x0F97, 0x0F97, NameClass::combining_char},
    {0x0F99, 0x0FAD, NameClass::combining_char}, {0x0FB1, 0x0FB7, NameClass::combining_char},
    {0x0FB9, 0x0FB9, NameClass::combining_char}, {0x10A0, 0x10C5, NameClass::base_char},
    {0x10D0, 0x10F6, NameClass::base_char},      {0x1100, 0x1100, NameClass::base_char},
    {0x1102, 0x1103, NameClass::base_char},      {0x1105, 0x1107, NameClass::base_char},
    {0x1109, 0x1109, NameClass::base_char},      {0x110B, 0x110C, NameClass::base_char},
    {0x110E, 0x1112, NameClass::base_char},      {0x113C, 0x113C, NameClass::base_char},
    {0x113E, 0x113E, NameClass::base_char},      {0x1140, 0x1140, NameClass::base_char},
    {0x114C, 0x114C, NameClass::base_char},      {0x114E, 0x114E, NameClass::base_char},
    {0x1150, 0x1150, NameClass::base_char},      {0x1154, 0x1155, NameClass::base_char},
    {0x1159, 0x1159, NameClass::base_char},      {0x115F, 0x1161, NameClass::base_char},
    {0x1163, 0x1163, NameClass::base_char},      {0x1165, 0x1165, NameClass::base_char},
    {0x1167, 0x1167, NameClass::base_char},      {0x1169, 0x1169, NameClass::base_char},
    {0x116D, 0x116E, NameClass::base_char},      {0x1172, 0x1173, NameClass::base_char},
    {0x1175, 0x1175, NameClass::base_char},      {0x119E, 0x119E, NameClass::base_char},
    {0x11A8, 0x11A8, NameClass::base_char},      {0x11AB, 0x11AB, NameClass::base_char},
    {0x11AE, 0x11AF, NameClass::base_char},      {0x11B7, 0x11B8, NameClass::base_char},
    {0x11BA, 0x11BA, NameClass::base_char},      {0x11BC, 0x11C2, NameClass::base_char},
    {0x11EB, 0x11EB, NameClass::base_char},      {0x11F0, 0x11F0, NameClass::base_char},
    {0x11F9, 0x11F9, NameClass::base_char},      {0x1E00, 0x1E9B, NameClass::base_char},
    {0x1EA0, 0x1EF9, NameClass::base_char},      {0x1F00, 0x1F15, NameClass::base_char},
    {0x1F18, 0x1F1D, NameClass::base_char},      {0x1F20, 0x1F45, NameClass::base_char},
    {0x1F48, 0x1F4D, NameClass::base_char},      {0x1F50, 0x1F57, NameClass::base_char},
    {0x1F59, 0x1F59, NameClass::base_char},      {0x1F5B, 0x1F5B, NameClass::base_char},
    {0x1F5D, 0x1F5D, NameClass::base_char},      {0x1F5F, 0x1F7D, NameClass::base_char},
    {0x1F80, 0x1FB4, NameClass::base_char},      {0x1FB6, 0x1FBC, NameClass::base_char},
    {0x1FBE, 0x1FBE, NameClass::base_char},      {0x1FC2, 0x1FC4, NameClass::base_char},
    {0x1FC6, 0x1FCC, NameClass::base_char},      {0x1FD0, 0x1FD3, NameClass::base_char},
    {0x1FD6, 0x1FDB, NameClass::base_char},      {0x1FE0, 0x1FEC, NameClass::base_char},
    {0x1FF2, 0x1FF4, NameClass::base_char},      {0x1FF6, 0x1FFC, NameClass::base_char},
    {0x20D0, 0x20DC, NameClass::combining_char}, {0x20E1, 0x20E1, NameClass::combining_char},
    {0x2126, 0x2126, NameClass::base_char},      {0x212A, 0x212B, NameClass::base_char},
    {0x212E, 0x212E, NameClass::base_char},      {0x2180, 0x2182, NameClass::base_char},
    {0x3005, 0x3005, NameClass::extender},       {0x3007, 0x3007, NameClass::ideographic},
    {0x3021, 0x3029, NameClass::ideographic},    {0x302A, 0x302F, NameClass::combining_char},
    {0x3031, 0x3035, NameClass::extender},       {0x3041, 0x3094, NameClass::base_char},
    {0x3099, 0x3099, NameClass::combining_char}, {0x309A, 0x309A, NameClass::combining_char},
    {0x309D, 0x309E, NameClass::extender},       {0x30A1, 0x30FA, NameClass::base_char},
    {0x30FC, 0x30FE, NameClass::extender},       {0x3105, 0x312C, NameClass::base_char},
    {0x4E00, 0x9FA5, NameClass::ideographic},    {0xAC00, 0xD7A3, NameClass::base_char},
};

} // namespace

NameClass name_class(char32_t code_point)
{
    // The first range that ends at or after the character holds it, if any.
    const auto* range = std::lower_bound(
        std::begin(name_ranges), std::end(name_ranges), code_point,
        [](const NameRange& candidate, char32_t value) { return candidate.last < value; });
    if (range == std::end(name_ranges) || range->first > code_point) {
        return NameClass::other;
    }
    return range->kind;
}

bool is_name_letter(char32_t code_point)
{
    const NameClass kind = name_class(code_point);
    return kind == NameClass::base_char || kind == NameClass::ideographic;
}

bool is_name_character(char32_t code_point)
{
    return code_point == '.' || code_point == '-' || code_point == '_' ||
           name_class(code_point) != NameClass::other;
}
