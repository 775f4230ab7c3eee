#include "document/value_kernel.h"

#include "document/typed_fields.h"
#include "document/value_chunks.h"
#include "document/value_cleaning.h"
#include "text/byte_text.h"
#include "text/value_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace {

// Bits 0 to count - 1.
[[gnu::always_inline]] inline std::uint32_t first_bits(std::size_t count)
{
    return count >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << count) - 1;
}

// The number of bits up to the highest set bit of `bits`.
[[gnu::always_inline]] inline std::size_t bits_up_to_last(std::uint32_t bits)
{
    return static_cast<std::size_t>(std::bit_width(bits));
}

// Copies `count` bytes in whole chunks, at least one; returns the end of
// the `count` bytes.
template <class Chunk>
[[gnu::always_inline]] inline char* copy_chunks(char* to, const char* from, std::size_t count)
{
    // Most pieces fit one chunk: the first is copied without a test.
    Chunk(from).store(to);
    for (std::size_t at = Chunk::size; at < count; at += Chunk::size)
        [[unlikely]]
        {
            Chunk(from + at).store(to + at);
        }
    return to + count;
}

// Writes `value` with its byte at `ampersand` spelled out, each line feed
// as CR LF when `line_feed` is set.
template <class Chunk>
[[gnu::always_inline]] inline char* write_spelled(char* to, std::string_view value,
                                                  std::size_t ampersand, bool line_feed)
{
    if (ampersand == value.size()) {
        return line_feed ? copy_with_line_ends(to, value)
                         : copy_chunks<Chunk>(to, value.data(), value.size());
    }
    const std::string_view head = value.substr(0, ampersand);
    const std::string_view tail = value.substr(ampersand + 1);
    if (line_feed) {
        to = copy_with_line_ends(to, head);
        std::memcpy(to, spelled_ampersand.data(), spelled_ampersand.size());
        return copy_with_line_ends(to + spelled_ampersand.size(), tail);
    }
    to = copy_chunks<Chunk>(to, head.data(), head.size());
    std::memcpy(to, spelled_ampersand.data(), spelled_ampersand.size());
    return copy_chunks<Chunk>(to + spelled_ampersand.size(), tail.data(), tail.size());
}

// Where the text of a marked value ends and what it holds: found in one
// pass over its chunks.
struct MarkedScan {
    // The end of the text when it is trimmed: after its last byte that is no
    // space, carriage return or line feed.
    std::size_t kept = 0;
    // The end of the text: its first NUL, or the field's end.
    std::size_t text = 0;
    // The first ampersand of the text, or the field's length.
    std::size_t ampersand = 0;
    // The first line feed of the text, or the field's length.
    std::size_t line_feed = 0;
};

// Scans the `length` bytes at `field` chunk by chunk, up to the first NUL.
template <class Chunk>
[[gnu::always_inline]] inline MarkedScan scan_marked(const char* field, std::size_t length)
{
    constexpr std::size_t size = Chunk::size;
    MarkedScan scan{0, length, length, length};
    for (std::size_t at = 0; at < length; at += size) {
        const Chunk chunk(field + at);
        std::uint32_t inside = first_bits(std::min(length - at, size));
        const std::uint32_t nul = chunk.equal('\0') & inside;
        if (nul != 0) {
            scan.text = at + static_cast<std::size_t>(std::countr_zero(nul));
            inside &= first_bits(scan.text - at);
        }
        const std::uint32_t ampersands = chunk.equal('&') & inside;
        if (ampersands != 0 && scan.ampersand == length) {
            scan.ampersand = at + static_cast<std::size_t>(std::countr_zero(ampersands));
        }
        const std::uint32_t line_feeds = chunk.equal('\n') & inside;
        if (line_feeds != 0 && scan.line_feed == length) {
            scan.line_feed = at + static_cast<std::size_t>(std::countr_zero(line_feeds));
        }
        const std::uint32_t stays =
            ~(chunk.equal(' ') | chunk.equal('\r') | chunk.equal('\n')) & inside;
        scan.kept = stays != 0 ? at + bits_up_to_last(stays) : scan.kept;
        if (nul != 0) {
            break;
        }
    }
    // A value of one byte is never trimmed.
    if (scan.text <= 1) {
        scan.kept = scan.text;
    }
    return scan;
}

// Writes the cleaned value of the `length` bytes at `field` when they hold
// a control byte or an ampersand: the value may be a fixed text, its text
// ends at its first NUL, it is trimmed, its first ampersand is spelled out
// and its line feeds are written as CR LF.
template <class Chunk>
[[gnu::always_inline]] inline char* write_marked_value(char* to, const char* field,
                                                       std::size_t length)
{
    // No fixed-text mark is a NUL, so a value that begins with one has a
    // text of at least that byte.
    const std::string_view fixed = fixed_text(field[0]);
    if (!fixed.empty()) {
        static_assert(fixed_text_readable >= Chunk::size);
        return copy_chunks<Chunk>(to, fixed.data(), fixed.size());
    }
    const MarkedScan scan = scan_marked<Chunk>(field, length);
    // An ampersand is never trimmed, so one in the text lies among the kept
    // bytes; so does any line feed that is written.
    return write_spelled<Chunk>(to, {field, scan.kept}, std::min(scan.ampersand, scan.kept),
                                scan.line_feed < scan.kept);
}

// The legacy rule: a value is marked by a control byte up to the last one
// that may change it, or by an ampersand.
struct LegacyMarks {
    template <class Chunk> [[gnu::always_inline]] static std::uint32_t of(const Chunk& chunk)
    {
        return chunk.control_or_ampersand();
    }
};

// The well-formed rule under any label: a value is marked by a control
// byte, '&', '<', '>' or a byte from 0x80 up.
struct WellFormedMarks {
    explicit WellFormedMarks(const ByteOutputs& /*outputs*/) {}
    // The marks of `chunk` among its bytes `inside`.
    template <class Chunk>
    [[gnu::always_inline]] [[nodiscard]] std::uint32_t of(const Chunk& chunk,
                                                          std::uint32_t inside) const
    {
        return chunk.well_formed_marks() & inside;
    }
};

// The well-formed rule under the label of the values' own single-byte code
// page, whose bytes from 0x80 up that the label cannot hold all lie from
// 0x80 to 0x9F: of the bytes from 0x80 up only those mark a value, and the
// 8-bit letters from 0xA0 up are copied as the label holds them.
struct OwnPageMarks {
    explicit OwnPageMarks(const ByteOutputs& /*outputs*/) {}
    // The marks of `chunk` among its bytes `inside`.
    template <class Chunk>
    [[gnu::always_inline]] [[nodiscard]] std::uint32_t of(const Chunk& chunk,
                                                          std::uint32_t inside) const
    {
        return chunk.own_page_marks() & inside;
    }
};

// Writes the value of the `length` bytes at `field`, longer than one chunk;
// `write_marked` takes a value that one of its bytes marks under `Marks`.
template <class Chunk, class Marks, auto write_marked>
[[gnu::always_inline]] inline char* write_long_value(char* to, const char* field,
                                                     std::size_t length, const WellFormedText* text)
{
    constexpr std::size_t size = Chunk::size;
    std::uint32_t marked = 0;
    std::size_t kept = 0;
    std::size_t at = 0;
    // Every chunk but the last lies wholly inside the field.
    for (; at + size < length; at += size) {
        const Chunk chunk(field + at);
        chunk.store(to + at);
        marked |= Marks::of(chunk);
        const std::uint32_t stays = ~chunk.equal(' ') & first_bits(size);
        kept = stays != 0 ? at + bits_up_to_last(stays) : kept;
    }
    const Chunk chunk(field + at);
    chunk.store(to + at);
    const std::uint32_t inside = first_bits(length - at);
    marked |= Marks::of(chunk) & inside;
    const std::uint32_t stays = ~chunk.equal(' ') & inside;
    kept = stays != 0 ? at + bits_up_to_last(stays) : kept;
    return marked != 0 ? write_marked(to, field, length, text) : to + kept;
}

// Writes the value and the piece of tags of each column from `column` up to
// `stop`. Most values fit one chunk and hold no byte that marks them: they
// are copied whole and end after their last byte that is no space, or
// after their one byte.
template <class Chunk, class Marks, auto write_marked>
[[gnu::always_inline]] inline char*
write_columns_in(char* to, const char* record, const FieldColumn* column, const FieldColumn* stop,
                 const WellFormedText* text)
{
    for (; column != stop; ++column) {
        const char* const field = record + column->first;
        const std::size_t length = column->length;
        if (length > Chunk::size) [[unlikely]] {
            to = write_long_value<Chunk, Marks, write_marked>(to, field, length, text);
        } else {
            const Chunk chunk(field);
            chunk.store(to);
            const std::uint32_t inside = column->inside;
            const std::uint32_t marked = Marks::of(chunk) & inside;
            const std::size_t kept =
                bits_up_to_last((~chunk.equal(' ') & inside) | column->keep_one);
            to = marked != 0 ? write_marked(to, field, length, text) : to + kept;
        }
        to = copy_chunks<Chunk>(to, column->glue, column->glue_length);
    }
    return to;
}

// A marked value of the well-formed rule, decoded character by character:
// the same for every chunk. The `at` first bytes of the field, already
// written as they are, are written again.
[[gnu::noinline]] char* write_marked_well_formed(char* to, const char* field, std::size_t length,
                                                 std::size_t /*at*/, std::size_t /*kept*/,
                                                 const WellFormedText* text)
{
    return write_well_formed_value(to, {field, length}, text->decoding, text->encoding);
}

// Writes the well-formed value of the `length` bytes at `field` at `to`,
// longer than one chunk; `write_marked` takes it from its first chunk that
// `marks` marks on, with the chunks before it written as they are.
template <class Chunk, class Marks, auto write_marked>
[[gnu::always_inline]] inline char* write_long_well_formed(char* to, const char* field,
                                                           std::size_t length, const Marks& marks,
                                                           const WellFormedText* text)
{
    constexpr std::size_t size = Chunk::size;
    std::size_t kept = 0;
    std::size_t at = 0;
    // Every chunk but the last lies wholly inside the field. A chunk that no
    // byte marks holds no NUL, CR or LF: only spaces are trimmed from it.
    for (; at + size < length; at += size) {
        const Chunk chunk(field + at);
        if (marks.of(chunk, first_bits(size)) != 0) [[unlikely]] {
            return write_marked(to, field, length, at, kept, text);
        }
        chunk.store(to + at);
        const std::uint32_t stays = ~chunk.equal(' ') & first_bits(size);
        kept = stays != 0 ? at + bits_up_to_last(stays) : kept;
    }
    const Chunk chunk(field + at);
    const std::uint32_t inside = first_bits(length - at);
    if (marks.of(chunk, inside) != 0) {
        return write_marked(to, field, length, at, kept, text);
    }
    chunk.store(to + at);
    const std::uint32_t stays = ~chunk.equal(' ') & inside;
    kept = stays != 0 ? at + bits_up_to_last(stays) : kept;
    return to + kept;
}

// Writes at `to` the well-formed value of the column `column` of `record`,
// of at most one chunk, and returns its end. A value that no byte marks is
// copied whole, as by the legacy rule; `write_marked` writes the others,
// from the kernel's scan on.
template <class Chunk, class Marks, auto write_marked>
[[gnu::always_inline]] inline char*
write_short_well_formed(char* to, const char* record, const FieldColumn* column, const Marks& marks,
                        const WellFormedText* text)
{
    const char* const field = record + column->first;
    const Chunk chunk(field);
    chunk.store(to);
    const std::uint32_t inside = column->inside;
    const std::uint32_t marked = marks.of(chunk, inside);
    const std::size_t kept = bits_up_to_last((~chunk.equal(' ') & inside) | column->keep_one);
    return marked != 0 ? write_marked(to, field, column->length, 0, 0, text) : to + kept;
}

// Writes the well-formed value and the piece of tags of the column
// `column` of `record`.
template <class Chunk, class Marks, auto write_marked>
[[gnu::always_inline]] inline char*
write_well_formed_column(char* to, const char* record, const FieldColumn* column,
                         const Marks& marks, const WellFormedText* text)
{
    const std::size_t length = column->length;
    if (length > Chunk::size) [[unlikely]] {
        to = write_long_well_formed<Chunk, Marks, write_marked>(to, record + column->first, length,
                                                                marks, text);
    } else {
        to = write_short_well_formed<Chunk, Marks, write_marked>(to, record, column, marks, text);
    }
    return copy_chunks<Chunk>(to, column->glue, column->glue_length);
}

// Writes the value and the piece of tags of each column from `column` up to
// `stop` by the well-formed rule, every column's value as text.
template <class Chunk, class Marks, auto write_marked>
[[gnu::always_inline]] inline char*
write_well_formed_columns_in(char* to, const char* record, const FieldColumn* column,
                             const FieldColumn* stop, const WellFormedText* text)
{
    const Marks marks(text->bytes);
    for (; column != stop; ++column) {
        to = write_well_formed_column<Chunk, Marks, write_marked>(to, record, column, marks, text);
    }
    return to;
}

// The kinds of the bytes of `chunk` that a decimal number is read by.
template <class Chunk> [[gnu::always_inline]] inline NumberBytes number_kinds_of(const Chunk& chunk)
{
    NumberBytes kinds;
    kinds.blank = chunk.blank_or_nul();
    kinds.digit = chunk.digits();
    kinds.zero = chunk.equal('0');
    kinds.point = chunk.equal('.');
    kinds.sign = chunk.equal('+') | chunk.equal('-');
    return kinds;
}

// Whether the body `body` of the number in the column `column` at `field`,
// from its byte `first` to its byte `last`, whose first chunk is `low` and
// whose digits are `digit`, holds its one
// point with the descriptor's decimals after it, digits elsewhere and
// perhaps a sign first: a valid number, as most that are no integer are.
template <class Chunk>
[[gnu::always_inline]] inline bool
fixed_point_number(const Chunk& low, const char* field, const FieldColumn* column, unsigned first,
                   unsigned last, std::uint32_t body, std::uint32_t digit)
{
    std::uint32_t point = low.equal('.');
    if (column->length > Chunk::size) [[unlikely]] {
        point |= Chunk(field + Chunk::size).equal('.') << Chunk::size;
    }
    point &= body;
    const unsigned decimals = column->decimals;
    // Without a branch on the sign, which numbers take at random.
    const char lead = field[first];
    const std::uint32_t sign = (lead == '-') | (lead == '+') ? 1U << first : 0U;
    const std::uint32_t rest = body & ~(digit | point | sign);
    return (decimals != 0) & (decimals <= last) & (point == 1U << ((last - decimals) & 31U)) &
           (rest == 0);
}

// Writes at `to` the decimal number of the column `column` of `record`
// (at most masked_number_size bytes, padding after them) without its
// blanks and returns its end: a text of digits with at most one point and
// a sign before them, none of its digits past the point beyond the
// descriptor's decimals but zeros, as decimal_of reads it, or nothing for
// a blank field; nullptr, writing nothing that counts, for any other text.
template <class Chunk>
[[gnu::always_inline]] inline char* write_decimal(char* to, const char* record,
                                                  const FieldColumn* column)
{
    static_assert(2 * Chunk::size == masked_number_size);
    const char* const field = record + column->first;
    const bool two_chunks = column->length > Chunk::size;
    // The blanks and digits first: most numbers are digits alone.
    const Chunk low(field);
    std::uint32_t blank = low.blank_or_nul();
    std::uint32_t digit = low.digits();
    if (two_chunks) [[unlikely]] {
        const Chunk high(field + Chunk::size);
        blank |= high.blank_or_nul() << Chunk::size;
        digit |= high.digits() << Chunk::size;
    }
    const std::uint32_t filled = ~blank & column->inside;
    if (filled == 0) [[unlikely]] {
        // Blank: an empty element.
        return to;
    }
    const auto first = static_cast<unsigned>(std::countr_zero(filled));
    const auto last = static_cast<unsigned>(31 - std::countl_zero(filled));
    // The bits from `first` to `last`, counted modulo 2^32.
    const std::uint32_t body = (2U << last) - (1U << first);
    if ((body & ~digit) != 0 &&
        !fixed_point_number<Chunk>(low, field, column, first, last, body, digit)) [[unlikely]] {
        // A sign or a point elsewhere, or a text that is no number.
        NumberBytes kinds = number_kinds_of(low);
        if (two_chunks) [[unlikely]] {
            const NumberBytes high = number_kinds_of(Chunk(field + Chunk::size));
            kinds.zero |= high.zero << Chunk::size;
            kinds.point |= high.point << Chunk::size;
            kinds.sign |= high.sign << Chunk::size;
        }
        const std::uint32_t point = kinds.point & body;
        // The digits after the point (none without one) but zeros lie no
        // further than the descriptor's decimals past it, counted in 64
        // bits.
        const std::uint32_t after_point = body & ~((point << 1U) - 1U);
        const std::uint64_t allowed = (std::uint64_t{point} << (column->decimals + 1U)) - 1U;
        const std::uint32_t stray =
            (body & ~(digit | point | (kinds.sign & (1U << first)))) | (point & (point - 1U));
        if (stray != 0 || (digit & body) == 0 ||
            (after_point & digit & ~kinds.zero & ~allowed) != 0) [[unlikely]] {
            return nullptr;
        }
    }
    return copy_chunks<Chunk>(to, field + first, last + 1 - first);
}

// Writes at `to` the date that the eight bytes at `field` hold, as
// YYYY-MM-DD, when they are a real date of the years 1 to 9999 other than
// 29 February, and returns its end; nullptr for any other bytes (blanks,
// zeros and 29 February among them, which the general writer writes),
// writing nothing.
[[gnu::always_inline]] inline char* write_real_date(char* to, const char* field)
{
    // Every byte is an ASCII digit when its high nibble is 3 before and
    // after adding 6, which carries no byte into the next.
    constexpr std::uint64_t high_nibbles = 0xF0 * low_bits;
    constexpr std::uint64_t digit_nibbles = 0x30 * low_bits;
    const std::uint64_t word = load_word(field);
    if ((word & high_nibbles) != digit_nibbles ||
        ((word + 6 * low_bits) & high_nibbles) != digit_nibbles) [[unlikely]] {
        return nullptr;
    }
    // The digits' values, the first byte lowest: YYYYMMDD.
    const std::uint64_t digits = word - digit_nibbles;
    constexpr unsigned byte_bits_count = 8;
    // The two digits of month and of day each as one number: the tens
    // times ten plus the units, in the byte of the tens, none carrying.
    const auto month_day = static_cast<std::uint32_t>(digits >> 32U);
    const std::uint32_t pairs = month_day * 10 + (month_day >> byte_bits_count);
    const unsigned month = pairs & 0xFFU;
    const unsigned day = (pairs >> (2 * byte_bits_count)) & 0xFFU;
    // The days of each month, February's of a common year.
    static constexpr std::array<std::uint8_t, 13> month_days = {0,  31, 28, 31, 30, 31, 30,
                                                                31, 31, 30, 31, 30, 31};
    constexpr std::uint64_t four_bytes = 0xFFFF'FFFFU;
    if ((digits & four_bytes) == 0 || month - 1 >= 12 || day - 1 >= month_days[month])
        [[unlikely]] {
        return nullptr;
    }
    // YYYY-MM- in one word, DD after it.
    constexpr std::uint64_t dash = '-';
    store_word(to,
               (word & four_bytes) | dash << 32U | ((word >> 32U) & 0xFFFFU) << 40U | dash << 56U);
    std::memcpy(to + 8, field + 6, 2);
    return to + 10;
}

// Writes at `to` the logical that the byte `letter` of a logical of one
// byte holds ("true", "false" or empty) and returns its end; nullptr for a
// letter that is no logical, writing nothing that counts.
[[gnu::always_inline]] inline char* write_logical_letter(char* to, const char* letter)
{
    const ValueEnd end = write_logical_value(to, {letter, 1});
    return end.valid ? end.end : nullptr;
}

// Writes the column `column` of `record` by write_typed_column, with the
// field that `typed` gives it: a column that the kernel does not write
// itself, or a value of one that it hands on.
[[gnu::noinline]] char* write_by_field(ChunkPath path, char* to, const char* record,
                                       const FieldColumn* column, const WellFormedText* text,
                                       const TypedRecord& typed)
{
    const TypedField& field = typed.fields[column - typed.columns];
    return write_typed_column(path, to, field, typed.number,
                              {record + column->first, column->length}, typed.null_flags,
                              {column->glue, column->glue_length}, *text, *typed.stored);
}

// Writes the value and the piece of tags of the typed column `column` of
// `record`, on `path`, whose chunk is `Chunk`: the element's start tag
// ended, a number, date or logical that the kernel writes itself, its
// piece; any other through write_by_field.
template <class Chunk>
[[gnu::always_inline]] inline char*
write_typed_column_in(ChunkPath path, char* to, const char* record, const FieldColumn* column,
                      const WellFormedText* text, const TypedRecord& typed)
{
    const char* const field = record + column->first;
    char* const value = to + 1;
    char* end = nullptr;
    switch (column->way) {
    case ColumnWay::number:
        end = write_decimal<Chunk>(value, record, column);
        break;
    case ColumnWay::date:
        end = write_real_date(value, field);
        break;
    case ColumnWay::logical:
        end = write_logical_letter(value, field);
        break;
    case ColumnWay::text:
    case ColumnWay::long_text:
    case ColumnWay::typed:
        break;
    }
    if (end == nullptr) [[unlikely]] {
        return write_by_field(path, to, record, column, text, typed);
    }
    *to = '>';
    return copy_chunks<Chunk>(end, column->glue, column->glue_length);
}

// Writes the value and the piece of tags of each column from `column` up to
// `stop`, by its way, on `path`.
template <class Chunk, class Marks, auto write_marked>
[[gnu::always_inline]] inline char*
write_typed_columns_in(ChunkPath path, char* to, const char* record, const FieldColumn* column,
                       const FieldColumn* stop, const WellFormedText* text,
                       const TypedRecord& typed)
{
    static_assert(Chunk::size == short_text_size);
    const Marks marks(text->bytes);
    for (; column != stop; ++column) {
        if (column->way == ColumnWay::text) [[likely]] {
            to = write_short_well_formed<Chunk, Marks, write_marked>(to, record, column, marks,
                                                                     text);
            to = copy_chunks<Chunk>(to, column->glue, column->glue_length);
        } else if (column->way == ColumnWay::long_text) {
            to = write_well_formed_column<Chunk, Marks, write_marked>(to, record, column, marks,
                                                                      text);
        } else {
            to = write_typed_column_in<Chunk>(path, to, record, column, text, typed);
        }
    }
    return to;
}

// Writes `output` at `to` and returns the end of its bytes; writes
// max_byte_output bytes.
[[gnu::always_inline]] inline char* put_output(char* to, const ByteOutput& output)
{
    std::memcpy(to, output.bytes.data(), max_byte_output);
    return to + output.length;
}

// Writes at `value_to` the well-formed value of the `length` bytes at
// `field`, whose `at` first bytes (whole chunks that no byte marks) are
// already written there as they are, trimmed to `kept`: each later chunk
// once, its text up to the first NUL copied where `Marks` marks nothing and
// written from the byte outputs where it marks, the output's end kept after
// its last byte that is no space, CR or LF. A value whose first byte makes
// it a fixed text is that text; a value whose bytes from 0x80 up are
// decoded goes to the decoder when it holds one.
template <class Chunk, class Marks>
[[gnu::always_inline]] inline char* write_from_outputs(char* value_to, const char* field,
                                                       std::size_t length, std::size_t at,
                                                       std::size_t kept, const WellFormedText* text)
{
    constexpr std::size_t size = Chunk::size;
    constexpr unsigned char first_high = 0x80;
    if (at == 0) {
        // No fixed-text mark is a NUL, so a value that begins with one has a
        // text of at least that byte.
        const std::string_view fixed = fixed_text(field[0]);
        if (!fixed.empty()) {
            static_assert(fixed_text_readable >= Chunk::size);
            return copy_chunks<Chunk>(value_to, fixed.data(), fixed.size());
        }
    }
    const ByteOutputs& outputs = text->bytes;
    const Marks marks(outputs);
    const bool decoded = outputs.values_decoded;
    char* to = value_to + at;
    char* kept_to = value_to + kept;
    std::size_t text_end = length;
    for (; at < length; at += size) {
        const Chunk chunk(field + at);
        std::uint32_t inside = first_bits(std::min(length - at, size));
        const std::uint32_t nul = chunk.equal('\0') & inside;
        if (nul != 0) {
            text_end = at + static_cast<std::size_t>(std::countr_zero(nul));
            inside &= first_bits(text_end - at);
        }
        // The chunk's bytes up to its last one that trimming keeps.
        const std::size_t last =
            bits_up_to_last(~(chunk.equal(' ') | chunk.equal('\r') | chunk.equal('\n')) & inside);
        const std::size_t count = bits_up_to_last(inside);
        const char* const from = field + at;
        std::size_t position = 0;
        for (std::uint32_t marked = marks.of(chunk, inside); marked != 0; marked &= marked - 1) {
            const auto mark = static_cast<std::size_t>(std::countr_zero(marked));
            const auto byte = static_cast<unsigned char>(from[mark]);
            if (decoded && byte >= first_high) [[unlikely]] {
                return write_marked_well_formed(value_to, field, length, 0, 0, text);
            }
            // The bytes before the mark, copied as they are.
            Chunk(from + position).store(to);
            kept_to = last > position && last <= mark ? to + (last - position) : kept_to;
            to = put_output(to + (mark - position), outputs.of[byte]);
            kept_to = last == mark + 1 ? to : kept_to;
            position = mark + 1;
        }
        Chunk(from + position).store(to);
        kept_to = last > position ? to + (last - position) : kept_to;
        to += count - position;
        if (nul != 0) {
            break;
        }
    }
    // A text of one byte is never trimmed.
    return text_end <= 1 ? to : kept_to;
}

// How the values of a well-formed text are marked and written: marked
// values by the decoder alone, when its byte outputs were not built for
// it; from the byte outputs under the label of the values' own page, whose
// marks leave out the 8-bit letters from 0xA0 up; from the byte outputs
// otherwise.
enum class WellFormedWay { decoder, own_page, outputs };

WellFormedWay well_formed_way(const WellFormedText& text)
{
    if (!writes_from_bytes(text)) {
        return WellFormedWay::decoder;
    }
    return text.bytes.own_page && !text.bytes.values_decoded ? WellFormedWay::own_page
                                                             : WellFormedWay::outputs;
}

// The kernel and its path for marked values built for each chunk. Every
// call in them is inlined, so that the chunks' functions are built into
// code for their instruction sets; the marked values' path stays out of the
// loop, which keeps the loop's registers for the common case.
[[gnu::flatten, gnu::noinline]] char* write_marked_portable(char* to, const char* field,
                                                            std::size_t length,
                                                            const WellFormedText* /*text*/)
{
    return write_marked_value<PortableChunk>(to, field, length);
}

[[gnu::flatten]] char* write_columns_portable(char* to, const char* record,
                                              const FieldColumn* column, const FieldColumn* stop)
{
    return write_columns_in<PortableChunk, LegacyMarks, write_marked_portable>(to, record, column,
                                                                               stop, nullptr);
}

[[gnu::flatten, gnu::noinline]] char* write_outputs_portable(char* to, const char* field,
                                                             std::size_t length, std::size_t at,
                                                             std::size_t kept,
                                                             const WellFormedText* text)
{
    return write_from_outputs<PortableChunk, WellFormedMarks>(to, field, length, at, kept, text);
}

[[gnu::flatten, gnu::noinline]] char* write_own_page_portable(char* to, const char* field,
                                                              std::size_t length, std::size_t at,
                                                              std::size_t kept,
                                                              const WellFormedText* text)
{
    return write_from_outputs<PortableChunk, OwnPageMarks>(to, field, length, at, kept, text);
}

// The well-formed kernel on one way, a function of its own for each way so
// that each loop is laid out apart from the others.
template <class Marks, auto write_marked>
[[gnu::flatten, gnu::noinline]] char*
write_well_formed_way_portable(char* to, const char* record, const FieldColumn* column,
                               const FieldColumn* stop, const WellFormedText* text)
{
    return write_well_formed_columns_in<PortableChunk, Marks, write_marked>(to, record, column,
                                                                            stop, text);
}

// The typed kernel on one way, as the well-formed kernel is.
template <class Marks, auto write_marked>
[[gnu::flatten, gnu::noinline]] char*
write_typed_way_portable(char* to, const char* record, const FieldColumn* column,
                         const FieldColumn* stop, const WellFormedText* text,
                         const TypedRecord& typed)
{
    return write_typed_columns_in<PortableChunk, Marks, write_marked>(
        ChunkPath::portable, to, record, column, stop, text, typed);
}

TypedColumnsKernel typed_kernel_portable(const WellFormedText& text)
{
    switch (well_formed_way(text)) {
    case WellFormedWay::decoder:
        return write_typed_way_portable<WellFormedMarks, write_marked_well_formed>;
    case WellFormedWay::own_page:
        return write_typed_way_portable<OwnPageMarks, write_own_page_portable>;
    case WellFormedWay::outputs:
        break;
    }
    return write_typed_way_portable<WellFormedMarks, write_outputs_portable>;
}

char* write_well_formed_portable(char* to, const char* record, const FieldColumn* column,
                                 const FieldColumn* stop, const WellFormedText* text)
{
    switch (well_formed_way(*text)) {
    case WellFormedWay::decoder:
        return write_well_formed_way_portable<WellFormedMarks, write_marked_well_formed>(
            to, record, column, stop, text);
    case WellFormedWay::own_page:
        return write_well_formed_way_portable<OwnPageMarks, write_own_page_portable>(
            to, record, column, stop, text);
    case WellFormedWay::outputs:
        break;
    }
    return write_well_formed_way_portable<WellFormedMarks, write_outputs_portable>(
        to, record, column, stop, text);
}

#if KORVANE_X86_CHUNKS

[[gnu::target(KORVANE_SSE2_TARGET), gnu::flatten, gnu::noinline]] char*
write_marked_sse2(char* to, const char* field, std::size_t length, const WellFormedText* /*text*/)
{
    return write_marked_value<Sse2Chunk>(to, field, length);
}

[[gnu::target(KORVANE_SSE2_TARGET), gnu::flatten]] char*
write_columns_sse2(char* to, const char* record, const FieldColumn* column, const FieldColumn* stop)
{
    return write_columns_in<Sse2Chunk, LegacyMarks, write_marked_sse2>(to, record, column, stop,
                                                                       nullptr);
}

[[gnu::target(KORVANE_SSE2_TARGET), gnu::flatten, gnu::noinline]] char*
write_outputs_sse2(char* to, const char* field, std::size_t length, std::size_t at,
                   std::size_t kept, const WellFormedText* text)
{
    return write_from_outputs<Sse2Chunk, WellFormedMarks>(to, field, length, at, kept, text);
}

[[gnu::target(KORVANE_SSE2_TARGET), gnu::flatten, gnu::noinline]] char*
write_own_page_sse2(char* to, const char* field, std::size_t length, std::size_t at,
                    std::size_t kept, const WellFormedText* text)
{
    return write_from_outputs<Sse2Chunk, OwnPageMarks>(to, field, length, at, kept, text);
}

template <class Marks, auto write_marked>
[[gnu::target(KORVANE_SSE2_TARGET), gnu::flatten, gnu::noinline]] char*
write_well_formed_way_sse2(char* to, const char* record, const FieldColumn* column,
                           const FieldColumn* stop, const WellFormedText* text)
{
    return write_well_formed_columns_in<Sse2Chunk, Marks, write_marked>(to, record, column, stop,
                                                                        text);
}

template <class Marks, auto write_marked>
[[gnu::target(KORVANE_SSE2_TARGET), gnu::flatten, gnu::noinline]] char*
write_typed_way_sse2(char* to, const char* record, const FieldColumn* column,
                     const FieldColumn* stop, const WellFormedText* text, const TypedRecord& typed)
{
    return write_typed_columns_in<Sse2Chunk, Marks, write_marked>(ChunkPath::sse2, to, record,
                                                                  column, stop, text, typed);
}

TypedColumnsKernel typed_kernel_sse2(const WellFormedText& text)
{
    switch (well_formed_way(text)) {
    case WellFormedWay::decoder:
        return write_typed_way_sse2<WellFormedMarks, write_marked_well_formed>;
    case WellFormedWay::own_page:
        return write_typed_way_sse2<OwnPageMarks, write_own_page_sse2>;
    case WellFormedWay::outputs:
        break;
    }
    return write_typed_way_sse2<WellFormedMarks, write_outputs_sse2>;
}

char* write_well_formed_sse2(char* to, const char* record, const FieldColumn* column,
                             const FieldColumn* stop, const WellFormedText* text)
{
    switch (well_formed_way(*text)) {
    case WellFormedWay::decoder:
        return write_well_formed_way_sse2<WellFormedMarks, write_marked_well_formed>(
            to, record, column, stop, text);
    case WellFormedWay::own_page:
        return write_well_formed_way_sse2<OwnPageMarks, write_own_page_sse2>(to, record, column,
                                                                             stop, text);
    case WellFormedWay::outputs:
        break;
    }
    return write_well_formed_way_sse2<WellFormedMarks, write_outputs_sse2>(to, record, column, stop,
                                                                           text);
}

#endif

} // namespace

bool chunk_path_runs(ChunkPath path)
{
    if (path == ChunkPath::portable) {
        return true;
    }
#if KORVANE_X86_CHUNKS && defined(__SSE2__)
    // The whole build runs on processors that have it.
    return true;
#elif KORVANE_X86_CHUNKS
    // The compilers' tests give an int or a bool.
    return static_cast<bool>(__builtin_cpu_supports("sse2"));
#else
    return false;
#endif
}

std::span<const ChunkPath> all_chunk_paths()
{
    static constexpr std::array<ChunkPath, 2> paths = {ChunkPath::portable, ChunkPath::sse2};
    return paths;
}

ChunkPath fastest_chunk_path()
{
    return chunk_path_runs(ChunkPath::sse2) ? ChunkPath::sse2 : ChunkPath::portable;
}

FieldColumn make_column(std::size_t first, std::size_t length)
{
    FieldColumn column;
    column.first = static_cast<std::uint32_t>(first);
    column.length = static_cast<std::uint32_t>(length);
    column.inside = first_bits(length);
    column.keep_one = length == 1 ? 1 : 0;
    column.way = length > short_text_size ? ColumnWay::long_text : ColumnWay::text;
    return column;
}

std::size_t well_formed_column_bound(const FieldColumn& column, DocumentEncoding encoding)
{
    return well_formed_value_bound(column.length, encoding) + column.glue_length + chunk_overrun;
}

std::size_t column_bound(const FieldColumn& column)
{
    return 2 * std::size_t{column.length} + spelled_ampersand.size() + column.glue_length +
           chunk_overrun;
}

char* write_columns(ChunkPath path, char* to, const char* record, const FieldColumn* column,
                    const FieldColumn* stop)
{
#if KORVANE_X86_CHUNKS
    if (path == ChunkPath::sse2) {
        return write_columns_sse2(to, record, column, stop);
    }
#endif
    static_cast<void>(path);
    return write_columns_portable(to, record, column, stop);
}

char* write_well_formed_columns(ChunkPath path, char* to, const char* record,
                                const FieldColumn* column, const FieldColumn* stop,
                                const WellFormedText& text)
{
#if KORVANE_X86_CHUNKS
    if (path == ChunkPath::sse2) {
        return write_well_formed_sse2(to, record, column, stop, &text);
    }
#endif
    static_cast<void>(path);
    return write_well_formed_portable(to, record, column, stop, &text);
}

TypedColumnsKernel typed_columns_kernel(ChunkPath path, const WellFormedText& text)
{
#if KORVANE_X86_CHUNKS
    if (path == ChunkPath::sse2) {
        return typed_kernel_sse2(text);
    }
#endif
    static_cast<void>(path);
    return typed_kernel_portable(text);
}

char* write_typed_well_formed_columns(ChunkPath path, char* to, const char* record,
                                      const FieldColumn* column, const FieldColumn* stop,
                                      const WellFormedText& text, const TypedRecord& typed)
{
    return typed_columns_kernel(path, text)(to, record, column, stop, &text, typed);
}
