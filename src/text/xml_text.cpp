#include "text/xml_text.h"

#include "text/byte_scan.h"
#include "text/byte_text.h"
#include "text/code_page_tables.h"
#include "text/table_name.h"
#include "text/value_rules.h"
#include "text/xml_name_characters.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// The byte order noncharacters that XML 1.0 forbids beside the controls.
constexpr char32_t forbidden_fffe = 0xFFFE;
constexpr char32_t forbidden_ffff = 0xFFFF;

// The first character that a UTF-8 label writes in two, three, four bytes.
constexpr char32_t first_of_two = 0x80;
constexpr char32_t first_of_three = 0x800;
constexpr char32_t first_of_four = 0x10000;

// Bytes that stand for themselves in every code page and every label.
constexpr unsigned char first_non_ascii = 0x80;
// The first byte that is no control byte.
constexpr unsigned char first_printable_byte = 0x20;

// What the escaped characters become.
constexpr std::string_view escaped_ampersand = "&amp;";
constexpr std::string_view escaped_less = "&lt;";
constexpr std::string_view escaped_greater = "&gt;";
constexpr std::string_view escaped_carriage_return = "&#13;";
constexpr std::string_view line_end = "\r\n";

// The start and end of a hexadecimal character reference.
constexpr std::string_view reference_start = "&#x";
constexpr char reference_end = ';';
constexpr int hexadecimal = 16;

// A one-byte label's growth: the longest reference to a character of the
// Basic Multilingual Plane, "&#xFFFD;", for one byte.
constexpr std::size_t single_byte_label_growth = 8;
// A UTF-8 label's growth: "False", "&amp;" and "&#13;" for one byte.
constexpr std::size_t utf8_label_growth = 5;

// Whether XML 1.0 allows `code_point` in a document.
bool is_allowed(char32_t code_point)
{
    if (code_point < 0x20) {
        return code_point == '\t' || code_point == '\n' || code_point == '\r';
    }
    return code_point != forbidden_fffe && code_point != forbidden_ffff;
}

// The table of the code page that `encoding` writes, nullptr for UTF-8.
const CodePageTable* encoding_table(DocumentEncoding encoding)
{
    if (encoding == DocumentEncoding::utf8) {
        return nullptr;
    }
    return code_page_table(static_cast<std::uint16_t>(encoding_code_page(encoding)));
}

// The table that `page` is decoded with, nullptr for UTF-8.
const CodePageTable* decoding_table(CodePage page)
{
    return page == CodePage::utf8 ? nullptr : code_page_table(static_cast<std::uint16_t>(page));
}

// The byte of `table` that stands for `code_point` from 0x80 up, or nothing.
std::optional<unsigned char> byte_of(const CodePageTable& table, char32_t code_point)
{
    const CodePointByte* begin = table.encodings;
    const CodePointByte* end = table.encodings + table.encoding_count;
    const CodePointByte* found =
        std::lower_bound(begin, end, code_point, [](const CodePointByte& entry, char32_t value) {
            return entry.code_point < value;
        });
    if (found == end || found->code_point != code_point) {
        return std::nullopt;
    }
    return found->byte;
}

// Copies `text` to `to` and returns the end of the copy.
char* put(char* to, std::string_view text)
{
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

// Writes `code_point` as UTF-8.
char* put_utf8(char* to, char32_t code_point)
{
    if (code_point < first_of_two) {
        *to++ = static_cast<char>(code_point);
    } else if (code_point < first_of_three) {
        *to++ = static_cast<char>(0xC0U | (code_point >> 6U));
        *to++ = static_cast<char>(0x80U | (code_point & 0x3FU));
    } else if (code_point < first_of_four) {
        *to++ = static_cast<char>(0xE0U | (code_point >> 12U));
        *to++ = static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU));
        *to++ = static_cast<char>(0x80U | (code_point & 0x3FU));
    } else {
        *to++ = static_cast<char>(0xF0U | (code_point >> 18U));
        *to++ = static_cast<char>(0x80U | ((code_point >> 12U) & 0x3FU));
        *to++ = static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU));
        *to++ = static_cast<char>(0x80U | (code_point & 0x3FU));
    }
    return to;
}

// Writes the hexadecimal character reference to `code_point`, in capitals.
char* put_reference(char* to, char32_t code_point)
{
    to = put(to, reference_start);
    const std::to_chars_result digits = std::to_chars(
        to, to + max_character_bytes, static_cast<std::uint32_t>(code_point), hexadecimal);
    for (; to != digits.ptr; ++to) {
        *to = upper_ascii(*to);
    }
    *to++ = reference_end;
    return to;
}

// Writes `code_point`, which XML allows and which lies at or above 0x80,
// in the encoding whose table is `table` (nullptr for UTF-8).
char* put_non_ascii(char* to, char32_t code_point, const CodePageTable* table)
{
    if (table == nullptr) {
        return put_utf8(to, code_point);
    }
    if (const std::optional<unsigned char> byte = byte_of(*table, code_point)) {
        *to++ = static_cast<char>(*byte);
        return to;
    }
    return put_reference(to, code_point);
}

// Writes the ASCII character `byte` of a value, escaped, under the label
// whose table is `table`.
char* put_ascii(char* to, unsigned char byte, const CodePageTable* table)
{
    switch (byte) {
    case '&':
        return put(to, escaped_ampersand);
    case '<':
        return put(to, escaped_less);
    case '>':
        return put(to, escaped_greater);
    case '\r':
        return put(to, escaped_carriage_return);
    case '\n':
        return put(to, line_end);
    case '\t':
        *to++ = '\t';
        return to;
    default:
        break;
    }
    if (byte < 0x20) {
        return put_non_ascii(to, replacement_character, table);
    }
    *to++ = static_cast<char>(byte);
    return to;
}

// Whether the ASCII byte `byte` of a value is written as it is in every
// code page and label: printable, and no '&', '<' or '>'.
bool stays_as_is(char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x20U && value < first_non_ascii && value != '&' && value != '<' &&
           value != '>';
}

// The tables a text is decoded and written with.
struct TextTables {
    // The table of the text's page, nullptr for UTF-8.
    const CodePageTable* table = nullptr;
    // The table of the label's page, nullptr for UTF-8.
    const CodePageTable* label_table = nullptr;
    // The outputs of the text's bytes, when it is written from them.
    const ByteOutputs* outputs = nullptr;
};

// The tables for a text read in `page` and written in `encoding`.
TextTables text_tables(CodePage page, DocumentEncoding encoding)
{
    return {decoding_table(page), encoding_table(encoding), nullptr};
}

// The tables of the text that `stream` writes.
TextTables stream_tables(const TextStream& stream)
{
    return {decoding_table(stream.page), encoding_table(stream.encoding), stream.outputs};
}

// Writes `output` at `to`, which has room for max_byte_output bytes, and
// returns the end of its bytes.
char* put_output(char* to, const ByteOutput& output)
{
    std::memcpy(to, output.bytes.data(), max_byte_output);
    return to + output.length;
}

// The high bit of each byte of `word` that the outputs may write otherwise
// than as it is: a control byte, '&', '<', '>', and a byte from 0x80 up,
// or with `own_page` (the label's own page) a byte from 0x80 to 0x9F.
std::uint64_t output_marks(std::uint64_t word, bool own_page)
{
    // Without its high bit, a byte from 0x80 to 0x9F is a control byte.
    const std::uint64_t control_or_high =
        own_page ? below_bytes(word & ~high_bits, first_printable_byte)
                 : below_bytes(word, first_printable_byte) | (word & high_bits);
    // The two brackets differ in bit 1 alone, and no other byte with that
    // bit set is either.
    return control_or_high | equal_bytes(word, '&') | equal_bytes(word | (low_bits * 0x02U), '>');
}

// Writes the `limit` first bytes of `text` from `outputs`: a word that no
// byte marks at once, the others byte by byte; `to` has room for their
// outputs and max_byte_output bytes more.
char* write_from_outputs(char* to, std::string_view text, const ByteOutputs& outputs,
                         std::size_t limit)
{
    const char* const bytes = text.data();
    const bool own_page = outputs.own_page;
    std::size_t position = 0;
    for (; position + word_size <= limit; position += word_size) {
        const std::uint64_t word = load_word(bytes + position);
        if (output_marks(word, own_page) == 0) {
            store_word(to, word);
            to += word_size;
            continue;
        }
        // A word with a mark is written byte by byte, a fixed count that
        // the processor predicts, whatever its marks.
        for (std::size_t at = 0; at < word_size; ++at) {
            to = put_output(to, outputs.of[static_cast<unsigned char>(bytes[position + at])]);
        }
    }
    for (; position < limit; ++position) {
        to = put_output(to, outputs.of[static_cast<unsigned char>(bytes[position])]);
    }
    return to;
}

// What write_text_run wrote and how far it read.
struct TextRun {
    char* end = nullptr;
    std::size_t taken = 0;
};

// Writes the characters of `text` that begin before `limit`, decoded and
// escaped as write_well_formed_text does, at `to`; a character may take
// bytes past `limit`. With `hold_cut`, a U+FFFD that ends at the text's
// end is neither written nor taken, since the bytes that follow the text
// may make it a character: an unfinished UTF-8 sequence or a lead byte
// whose trail is still to come.
TextRun write_text_run(char* to, std::string_view text, TextTables tables, std::size_t limit,
                       bool hold_cut)
{
    if (tables.outputs != nullptr) {
        // A page of single bytes: no character spans two bytes.
        return {write_from_outputs(to, text, *tables.outputs, limit), limit};
    }
    const CodePageTable* table = tables.table;
    const CodePageTable* label_table = tables.label_table;
    // A value in the label's own code page keeps its defined bytes.
    const bool own_page = table != nullptr && table == label_table;
    // Pages of single bytes are read straight from their table, whose bytes
    // from 0x80 up are all characters from 0x80 up that XML allows.
    const bool single_bytes = table != nullptr && table->rows == nullptr;
    std::size_t position = 0;
    while (position < limit) {
        // A run of bytes that stand for themselves, copied at once.
        std::size_t run_end = position;
        while (run_end < limit && stays_as_is(text[run_end])) {
            ++run_end;
        }
        std::memcpy(to, text.data() + position, run_end - position);
        to += run_end - position;
        position = run_end;
        if (position == limit) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte < first_non_ascii) {
            to = put_ascii(to, byte, label_table);
            ++position;
            continue;
        }
        if (single_bytes) {
            const std::uint16_t character = table->characters[byte];
            ++position;
            if (own_page && character != undefined_value) {
                *to++ = static_cast<char>(byte);
            } else {
                to = put_non_ascii(to, character, label_table);
            }
            continue;
        }
        const DecodedCharacter next = decode_with_table(text, position, table);
        if (hold_cut && next.code_point == replacement_character &&
            position + next.length == text.size()) {
            break;
        }
        position += next.length;
        const char32_t allowed =
            is_allowed(next.code_point) ? next.code_point : replacement_character;
        to = allowed < first_non_ascii
                 ? put_ascii(to, static_cast<unsigned char>(allowed), label_table)
                 : put_non_ascii(to, allowed, label_table);
    }
    return {to, position};
}

// The plain rule's writing of one decoded character of a value.
std::string escaped_character(char32_t code_point, DocumentEncoding encoding)
{
    switch (code_point) {
    case '&':
        return std::string(escaped_ampersand);
    case '<':
        return std::string(escaped_less);
    case '>':
        return std::string(escaped_greater);
    case '\r':
        return std::string(escaped_carriage_return);
    case '\n':
        return std::string(line_end);
    default:
        break;
    }
    const char32_t allowed = is_allowed(code_point) ? code_point : replacement_character;
    char bytes[max_character_bytes];
    return {bytes, write_character(bytes, allowed, encoding)};
}

} // namespace

ByteOutputs byte_outputs(Decoding decoding, DocumentEncoding encoding)
{
    ByteOutputs outputs;
    outputs.decoding = decoding;
    outputs.encoding = encoding;
    outputs.built = true;
    const CodePageTable* const table = decoding_table(decoding.code_page);
    outputs.single_byte_page = table != nullptr && table->rows == nullptr;
    outputs.values_decoded = !outputs.single_byte_page || decoding.utf8_when_valid;
    // A byte alone in its page; below 0x80 every page reads it as ASCII.
    const Decoding alone{outputs.single_byte_page ? decoding.code_page : CodePage::utf8, false};
    // The bytes from 0x80 up that the label's own page cannot hold as they
    // are must lie where its marks look for them.
    constexpr std::size_t own_page_marks_end = 0xA0;
    bool own_page = outputs.single_byte_page && encoding != DocumentEncoding::utf8 &&
                    encoding_code_page(encoding) == decoding.code_page;
    for (std::size_t byte = 0; byte < outputs.of.size(); ++byte) {
        if (byte >= first_non_ascii && !outputs.single_byte_page) {
            break;
        }
        const char text = static_cast<char>(byte);
        std::array<char, max_byte_output> written{};
        static_assert(max_byte_output >= single_byte_label_growth &&
                      max_byte_output >= utf8_label_growth);
        const char* const end = write_well_formed_text(written.data(), {&text, 1}, alone, encoding);
        ByteOutput& output = outputs.of[byte];
        output.bytes = written;
        output.length = static_cast<std::uint8_t>(end - written.data());
        const bool as_it_is = output.length == 1 && written[0] == text;
        if (byte >= own_page_marks_end && !as_it_is) {
            own_page = false;
        }
    }
    outputs.own_page = own_page;
    return outputs;
}

WellFormedText well_formed_text(Decoding decoding, DocumentEncoding encoding)
{
    return {decoding, encoding, byte_outputs(decoding, encoding)};
}

bool writes_from_bytes(const WellFormedText& text)
{
    const ByteOutputs& outputs = text.bytes;
    return outputs.built && outputs.encoding == text.encoding &&
           outputs.decoding.code_page == text.decoding.code_page &&
           outputs.decoding.utf8_when_valid == text.decoding.utf8_when_valid;
}

std::optional<DocumentEncoding> document_encoding_of_label(std::string_view label)
{
    for (const DocumentEncoding encoding :
         {DocumentEncoding::utf8, DocumentEncoding::windows_1252, DocumentEncoding::windows_1250}) {
        if (label == encoding_label(encoding)) {
            return encoding;
        }
    }
    return std::nullopt;
}

std::string_view encoding_label(DocumentEncoding encoding)
{
    switch (encoding) {
    case DocumentEncoding::windows_1252:
        return "windows-1252";
    case DocumentEncoding::windows_1250:
        return "windows-1250";
    case DocumentEncoding::utf8:
        break;
    }
    return "UTF-8";
}

CodePage encoding_code_page(DocumentEncoding encoding)
{
    switch (encoding) {
    case DocumentEncoding::windows_1252:
        return CodePage::windows_1252;
    case DocumentEncoding::windows_1250:
        return CodePage::windows_1250;
    case DocumentEncoding::utf8:
        break;
    }
    return CodePage::utf8;
}

Decoding automatic_decoding(DocumentEncoding encoding)
{
    const CodePage fallback =
        encoding == DocumentEncoding::utf8 ? CodePage::windows_1252 : encoding_code_page(encoding);
    return {fallback, true};
}

Decoding element_name_decoding()
{
    return {CodePage::windows_1252, true};
}

bool encoding_holds(DocumentEncoding encoding, char32_t code_point)
{
    if (code_point < first_non_ascii || encoding == DocumentEncoding::utf8) {
        return true;
    }
    return byte_of(*encoding_table(encoding), code_point).has_value();
}

char* write_character(char* to, char32_t code_point, DocumentEncoding encoding)
{
    if (code_point < first_non_ascii) {
        *to++ = static_cast<char>(code_point);
        return to;
    }
    return put_non_ascii(to, code_point, encoding_table(encoding));
}

std::string well_formed_value(std::string_view raw, Decoding decoding, DocumentEncoding encoding)
{
    // The value rules without the default document's ampersand.
    const std::string text(cleaned_text(raw));
    // Then characters of the table's code page, one by one.
    const CodePage page = code_page_of_text(text, decoding);
    std::u32string characters;
    for (std::size_t position = 0; position < text.size();) {
        const DecodedCharacter next = decode_character(text, position, page);
        characters += next.code_point;
        position += next.length;
    }
    std::string value;
    for (const char32_t code_point : characters) {
        value += escaped_character(code_point, encoding);
    }
    return value;
}

std::size_t value_growth(DocumentEncoding encoding)
{
    return encoding == DocumentEncoding::utf8 ? utf8_label_growth : single_byte_label_growth;
}

std::size_t well_formed_value_bound(std::size_t raw_size, DocumentEncoding encoding)
{
    return raw_size * value_growth(encoding);
}

char* write_well_formed_value(char* to, std::string_view raw, Decoding decoding,
                              DocumentEncoding encoding)
{
    return write_well_formed_text(to, cleaned_text(raw), decoding, encoding);
}

char* write_well_formed_text(char* to, std::string_view text, Decoding decoding,
                             DocumentEncoding encoding)
{
    const TextTables tables = text_tables(code_page_of_text(text, decoding), encoding);
    return write_text_run(to, text, tables, text.size(), false).end;
}

std::string well_formed_attribute_value(std::string_view bytes, Decoding decoding,
                                        DocumentEncoding encoding)
{
    std::string text(well_formed_value_bound(bytes.size(), encoding), '\0');
    text.resize(static_cast<std::size_t>(
        write_well_formed_text(text.data(), bytes, decoding, encoding) - text.data()));
    // A CR of the text is a reference already: each CR LF left is a line
    // feed written as a line end.
    std::string value;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '"') {
            value += "&quot;";
        } else if (text[at] == '\t') {
            value += "&#9;";
        } else if (text.compare(at, 2, "\r\n") == 0) {
            value += "&#10;";
            ++at;
        } else {
            value += text[at];
        }
    }
    return value;
}

namespace {

// Held-back blanks written at a time.
constexpr std::size_t released_blanks = 4096;

// The bytes that end a text and that a value's trimming drops.
constexpr std::string_view blank_bytes = " \r\n";

// The runs that held-back blanks are kept in.
constexpr std::string_view held_space = " ";
constexpr std::string_view held_carriage_return = "\r";
constexpr std::string_view held_line_feed = "\n";
constexpr std::string_view held_line_end = "\r\n";

// Whether `stream` holds back blanks.
bool holds_blanks(const TextStream& stream)
{
    return stream.held_first < stream.held.size();
}

// Adds the blanks `blanks` to those `stream` holds back, a CR LF as one
// unit so that the common run of empty lines takes one entry.
void hold_blanks(TextStream& stream, std::string_view blanks)
{
    for (const char byte : blanks) {
        std::string_view unit = byte == ' '    ? held_space
                                : byte == '\r' ? held_carriage_return
                                               : held_line_feed;
        if (byte == '\n' && holds_blanks(stream) &&
            stream.held.back().bytes == held_carriage_return) {
            if (--stream.held.back().count == 0) {
                stream.held.pop_back();
            }
            unit = held_line_end;
        }
        if (holds_blanks(stream) && stream.held.back().bytes == unit) {
            ++stream.held.back().count;
        } else {
            stream.held.push_back({unit, 1});
        }
    }
}

// Writes `bytes`, which follow the character `stream` carries, and carries
// the character they leave unfinished in turn.
char* write_stream_bytes(TextStream& stream, char* to, std::string_view bytes)
{
    const TextTables tables = stream_tables(stream);
    if (stream.carried > 0) {
        // The carried character and the bytes that may finish it: a
        // character begun in the carry ends within the next four bytes.
        constexpr std::size_t longest_character = max_utf8_carry + 1;
        std::array<char, max_utf8_carry + longest_character> joined{};
        const std::size_t added = std::min(bytes.size(), longest_character);
        std::copy_n(stream.carry.begin(), stream.carried, joined.begin());
        std::copy_n(bytes.begin(), added,
                    joined.begin() + static_cast<std::ptrdiff_t>(stream.carried));
        const std::string_view joint(joined.data(), stream.carried + added);
        const TextRun run = write_text_run(to, joint, tables, stream.carried, true);
        to = run.end;
        if (run.taken < stream.carried) {
            // Still unfinished: the bytes were too few to finish it.
            stream.carried = joint.size() - run.taken;
            std::copy_n(joint.begin() + static_cast<std::ptrdiff_t>(run.taken), stream.carried,
                        stream.carry.begin());
            return to;
        }
        bytes.remove_prefix(run.taken - stream.carried);
        stream.carried = 0;
    }
    const TextRun run = write_text_run(to, bytes, tables, bytes.size(), true);
    stream.carried = bytes.size() - run.taken;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(run.taken), stream.carried,
                stream.carry.begin());
    return run.end;
}

// Writes up to `limit` (at most released_blanks) of the blanks `stream`
// holds back, which another byte has shown to be no trailing blanks.
char* release_blanks(TextStream& stream, char* to, std::size_t limit)
{
    std::array<char, released_blanks> blanks{};
    std::size_t size = 0;
    while (holds_blanks(stream)) {
        HeldBlanks& run = stream.held[stream.held_first];
        const std::size_t unit = run.bytes.size();
        const std::uint64_t fitting = (limit - size) / unit;
        if (fitting == 0) {
            break;
        }
        const std::uint64_t count = std::min(run.count, fitting);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::copy_n(run.bytes.begin(), unit,
                        blanks.begin() + static_cast<std::ptrdiff_t>(size));
            size += unit;
        }
        run.count -= count;
        if (run.count > 0) {
            break;
        }
        ++stream.held_first;
    }
    if (!holds_blanks(stream)) {
        stream.held.clear();
        stream.held_first = 0;
    }
    return write_stream_bytes(stream, to, std::string_view(blanks.data(), size));
}

} // namespace

void start_text(TextStream& stream, CodePage page, DocumentEncoding encoding)
{
    stream.page = page;
    stream.encoding = encoding;
    stream.outputs = nullptr;
    stream.carried = 0;
    stream.held.clear();
    stream.held_first = 0;
}

void start_text(TextStream& stream, CodePage page, const WellFormedText& text)
{
    start_text(stream, page, text.encoding);
    const ByteOutputs& outputs = text.bytes;
    if (writes_from_bytes(text) && outputs.single_byte_page && page == outputs.decoding.code_page) {
        stream.outputs = &outputs;
    }
}

std::size_t text_piece_room(std::size_t piece_size, DocumentEncoding encoding)
{
    // Held-back blanks go out in whole units, a CR LF of two bytes even
    // for a piece of one.
    return well_formed_value_bound(std::max<std::size_t>(piece_size, 2) + max_utf8_carry, encoding);
}

TextPieceWritten write_text_piece(TextStream& stream, char* to, std::string_view piece)
{
    if (holds_blanks(stream)) {
        if (piece.find_first_not_of(blank_bytes) == std::string_view::npos) {
            hold_blanks(stream, piece);
            return {to, piece.size()};
        }
        // A piece of one byte still lets a CR LF out: held before it, the
        // next call takes that byte.
        const std::size_t limit = std::clamp<std::size_t>(piece.size(), 2, released_blanks);
        return {release_blanks(stream, to, limit), 0};
    }
    const std::size_t last = piece.find_last_not_of(blank_bytes);
    const std::size_t kept = last == std::string_view::npos ? 0 : last + 1;
    to = write_stream_bytes(stream, to, piece.substr(0, kept));
    hold_blanks(stream, piece.substr(kept));
    return {to, piece.size()};
}

bool holds_too_many_blanks(const TextStream& stream)
{
    return stream.held.size() - stream.held_first > held_blanks_limit;
}

std::uint64_t held_blank_bytes(const TextStream& stream)
{
    std::uint64_t bytes = 0;
    for (std::size_t at = stream.held_first; at < stream.held.size(); ++at) {
        bytes += stream.held[at].count * stream.held[at].bytes.size();
    }
    return bytes;
}

void forget_blanks(TextStream& stream)
{
    stream.held.clear();
    stream.held_first = 0;
}

char* write_inner_text(TextStream& stream, char* to, std::string_view piece)
{
    return write_stream_bytes(stream, to, piece);
}

char* finish_text(TextStream& stream, char* to)
{
    const TextTables tables = stream_tables(stream);
    const std::string_view carried(stream.carry.data(), stream.carried);
    to = write_text_run(to, carried, tables, carried.size(), false).end;
    const ByteOutputs* const outputs = stream.outputs;
    start_text(stream, stream.page, stream.encoding);
    stream.outputs = outputs;
    return to;
}

std::string well_formed_name(std::string_view bytes, Decoding decoding, DocumentEncoding encoding)
{
    const CodePage page = code_page_of_text(bytes, decoding);
    std::string name;
    bool starts_well = false;
    for (std::size_t position = 0; position < bytes.size();) {
        const DecodedCharacter next = decode_character(bytes, position, page);
        const bool first = position == 0;
        position += next.length;
        if (!is_name_character(next.code_point) || !encoding_holds(encoding, next.code_point)) {
            starts_well = starts_well || first;
            name += '_';
            continue;
        }
        if (first) {
            starts_well = next.code_point == '_' || is_name_letter(next.code_point);
        }
        char character[max_character_bytes];
        name.append(character, write_character(character, next.code_point, encoding));
    }
    if (!starts_well) {
        name.insert(0, 1, '_');
    }
    return name;
}

std::string well_formed_record_name(std::string_view record_tag, DocumentEncoding encoding)
{
    return well_formed_name(record_tag, element_name_decoding(), encoding);
}

std::string well_formed_root_name(std::string_view table_base, DocumentEncoding encoding)
{
    return well_formed_name(table_file_name(table_base), element_name_decoding(), encoding);
}
