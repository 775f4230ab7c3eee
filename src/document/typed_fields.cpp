#include "document/typed_fields.h"

#include "document/value_chunks.h"

#include "platform/binary_file.h"
#include "text/byte_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

// Counts a memo that could not be read, keeping the first one's place;
// `incomplete` when its field holds the part read before the failure.
void count_failure(MemoSource& memos, const TypedField& field, MemoStatus status, bool incomplete)
{
    if (memos.summary.failures == 0) {
        memos.summary.first_record = field.record;
        memos.summary.first_field = field.field;
        memos.summary.first_status = status;
        memos.summary.first_errno = memos.file.read_errno;
    }
    ++memos.summary.failures;
    memos.summary.incomplete += incomplete ? 1 : 0;
}

// Writes the base64 of the memo begun in `memos.file`, piece by piece;
// returns the status that ended it, after which what was read stays
// written, finished as a whole encoding.
MemoStatus write_base64_memo(OutputStream& out, MemoSource& memos)
{
    Base64State state;
    MemoStatus status = MemoStatus::ok;
    for (;;) {
        const MemoPiece piece = next_memo_piece(memos.file);
        if (piece.status != MemoStatus::ok || piece.bytes.empty()) {
            status = piece.status;
            break;
        }
        memos.encoded.clear();
        append_base64(state, piece.bytes, memos.encoded);
        put_bytes(out, memos.encoded);
    }
    memos.encoded.clear();
    finish_base64(state, memos.encoded);
    put_bytes(out, memos.encoded);
    return status;
}

// The bytes of a memo's piece handed to the text stream at a time: as many
// as the output block has room for.
std::size_t text_slice_size(const OutputStream& out, DocumentEncoding encoding)
{
    const std::size_t growth = value_growth(encoding);
    return std::max<std::size_t>(out.block_size / growth, 2 + max_utf8_carry) - max_utf8_carry;
}

// Writes `bytes` of a memo's text through `memos.text` in slices of
// `slice` bytes: as text that more may follow, or, with `inner`, as text
// that other text follows.
void write_text_slices(OutputStream& out, MemoSource& memos, std::string_view bytes,
                       std::size_t slice, bool inner)
{
    const DocumentEncoding encoding = memos.text.encoding;
    while (!bytes.empty()) {
        const std::string_view part = bytes.substr(0, slice);
        char* room = reserve_output(out, text_piece_room(part.size(), encoding));
        if (inner) {
            commit_output(out, write_inner_text(memos.text, room, part));
            bytes.remove_prefix(part.size());
            continue;
        }
        const TextPieceWritten written = write_text_piece(memos.text, room, part);
        commit_output(out, written.end);
        bytes.remove_prefix(written.taken);
    }
}

// How a long run of blanks in a memo ended.
struct BlankRun {
    MemoStatus status = MemoStatus::ok;
    // True when the memo ended within the run, which is then dropped.
    bool memo_ended = false;
};

// Writes the blanks that `memos.text` holds back, too many to keep, which
// end the `consumed` bytes of the memo read so far: looks on for other
// text, then reads the run again from the memo file and writes it, and
// leaves the memo at that text, counted in `consumed`. When the memo ends
// first, or fails, the run is trailing and nothing is written.
BlankRun write_long_blank_run(OutputStream& out, MemoSource& memos, std::uint64_t& consumed,
                              std::size_t slice)
{
    const std::uint64_t run_start = consumed - held_blank_bytes(memos.text);
    forget_blanks(memos.text);
    std::uint64_t other = consumed;
    for (;;) {
        const MemoPiece piece = next_memo_piece(memos.file);
        if (piece.status != MemoStatus::ok || piece.bytes.empty()) {
            return {piece.status, true};
        }
        const std::size_t found = piece.bytes.find_first_not_of(" \r\n");
        if (found != std::string_view::npos) {
            other += found;
            break;
        }
        other += piece.bytes.size();
    }
    move_in_memo(memos.file, run_start);
    for (std::uint64_t left = other - run_start; left > 0;) {
        const MemoPiece piece = next_memo_piece(memos.file);
        if (piece.status != MemoStatus::ok) {
            return {piece.status, true};
        }
        if (piece.bytes.empty()) {
            // Read before, gone now: the file has lost bytes.
            return {MemoStatus::cut_short, true};
        }
        const std::string_view blanks = piece.bytes.substr(
            0, static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.bytes.size())));
        write_text_slices(out, memos, blanks, slice, true);
        left -= blanks.size();
    }
    move_in_memo(memos.file, other);
    consumed = other;
    return {};
}

// Writes the text of the memo begun in `memos.file`, read in `page` and
// written under `text`, piece by piece; returns the status that ended it,
// after which the text read so far stays written, as a whole memo of those
// bytes would be.
MemoStatus write_text_memo(OutputStream& out, MemoSource& memos, CodePage page,
                           const WellFormedText& text)
{
    const DocumentEncoding encoding = text.encoding;
    start_text(memos.text, page, text);
    const std::size_t slice = text_slice_size(out, encoding);
    MemoStatus status = MemoStatus::ok;
    std::uint64_t consumed = 0;
    for (;;) {
        const MemoPiece piece = next_memo_piece(memos.file);
        if (piece.status != MemoStatus::ok || piece.bytes.empty()) {
            status = piece.status;
            break;
        }
        write_text_slices(out, memos, piece.bytes, slice, false);
        consumed += piece.bytes.size();
        if (holds_too_many_blanks(memos.text)) {
            const BlankRun run = write_long_blank_run(out, memos, consumed, slice);
            if (run.memo_ended) {
                status = run.status;
                break;
            }
        }
    }
    char* room = reserve_output(out, text_piece_room(0, encoding));
    commit_output(out, finish_text(memos.text, room));
    return status;
}

// Reads the memo begun in `memos.file` to its end and tells whether all of
// it is valid UTF-8, or the status that ended it early. A memo without its
// end mark has been read to its end, every byte of it: the pass that writes
// it meets that again and reports it.
struct Utf8Pass {
    MemoStatus status = MemoStatus::ok;
    bool valid = false;
};
Utf8Pass check_utf8_memo(MemoFile& file)
{
    Utf8Check check;
    for (;;) {
        const MemoPiece piece = next_memo_piece(file);
        if (piece.status != MemoStatus::ok && piece.status != MemoStatus::no_end_mark) {
            return {piece.status, false};
        }
        if (piece.bytes.empty()) {
            return {MemoStatus::ok, finish_utf8_check(check)};
        }
        check_utf8_piece(check, piece.bytes);
    }
}

// Writes the text of the memo of `field` that begins at block `block`,
// started already: in the code page `text` reads it in, or, where a text
// that is valid UTF-8 is read so, in the page that a first pass over the
// memo's blocks tells.
MemoStatus write_memo_text(OutputStream& out, const TypedField& field, std::uint64_t block,
                           const WellFormedText& text, MemoSource& memos)
{
    CodePage page = text.decoding.code_page;
    if (text.decoding.utf8_when_valid) {
        // Whether the memo is UTF-8 decides how all of it reads: a first
        // pass over its blocks, then the memo again from its start. A memo
        // that fits in the window is read from the file once.
        hold_memo_in_window(memos.file);
        const Utf8Pass pass = check_utf8_memo(memos.file);
        if (pass.status != MemoStatus::ok) {
            return pass.status;
        }
        page = pass.valid ? CodePage::utf8 : page;
        memos.fallback_texts += pass.valid ? 0 : 1;
        if (const MemoStart start = start_memo(memos.file, block, field.type);
            start.status != MemoStatus::ok) {
            return start.status;
        }
    }
    return write_text_memo(out, memos, page, text);
}

// Writes the memo of `field` whose block number field holds `bytes`,
// streamed from the memo file so that memory stays the same whatever the
// memo's length.
void write_memo(OutputStream& out, const TypedField& field, std::string_view bytes,
                const WellFormedText& text, MemoSource& memos)
{
    const MemoBlockNumber number = parse_memo_block(bytes);
    if (!number.valid) {
        count_failure(memos, field, MemoStatus::bad_block_number, false);
        return;
    }
    if (number.block == 0) {
        return;
    }
    if (!memos.summary.found) {
        // Missing, no regular file, or there and unreadable, with the cause
        // kept.
        count_failure(memos, field,
                      memos.file.read_errno != 0 ? MemoStatus::read_failed : MemoStatus::ok, false);
        return;
    }
    const MemoStart start = start_memo(memos.file, number.block, field.type);
    if (start.status != MemoStatus::ok) {
        count_failure(memos, field, start.status, false);
        return;
    }
    const std::uint64_t written_before = output_size(out);
    // By the field's type, whatever a FoxPro block's type word says: a
    // picture or blob marked as text would otherwise lose its bytes.
    const MemoStatus status = is_binary_memo_type(field.type)
                                  ? write_base64_memo(out, memos)
                                  : write_memo_text(out, field, number.block, text, memos);
    if (status != MemoStatus::ok) {
        count_failure(memos, field, status, output_size(out) > written_before);
    }
}

// Copies `text` to `to` and returns its end.
char* put_at(char* to, std::string_view text)
{
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

// Copies `text`, which at least chunk_overrun readable bytes follow, to
// `to`, which has room for chunk_overrun bytes past it, in whole chunks of
// that size, and returns its end.
char* put_in_chunks(char* to, std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); at += chunk_overrun) {
        std::memcpy(to + at, text.data() + at, chunk_overrun);
    }
    return to + text.size();
}

// The bytes of a field that an invalid value's attribute holds: all but
// its trailing blanks.
std::string_view stored_bytes(std::string_view bytes)
{
    const std::size_t end = bytes.find_last_not_of(std::string_view(" \0\r\n", 4));
    return bytes.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// Writes the attribute form of an invalid value at `to`: its stored text
// as a value's text is written, with what an attribute's normalisation
// would change (quotes, tabs and line ends) as character references.
[[gnu::noinline, gnu::cold]] char* write_stored_form(char* to, std::string_view bytes,
                                                     const WellFormedText& text)
{
    const std::string_view kept = stored_bytes(bytes);
    std::array<char, std::size_t{256} * 16> escaped{};
    std::string_view written;
    if (well_formed_value_bound(kept.size(), text.encoding) <= escaped.size()) {
        char* const end =
            write_well_formed_text(escaped.data(), kept, text.decoding, text.encoding);
        written = {escaped.data(), static_cast<std::size_t>(end - escaped.data())};
    }
    to = put_at(to, stored_attribute);
    for (std::size_t at = 0; at < written.size(); ++at) {
        const char c = written[at];
        if (c == '"') {
            to = put_at(to, "&quot;");
        } else if (c == '\t') {
            to = put_at(to, "&#9;");
        } else if (c == '\r' && at + 1 < written.size() && written[at + 1] == '\n') {
            to = put_at(to, "&#10;");
            ++at;
        } else {
            *to++ = c;
        }
    }
    return put_at(to, "\"/>");
}

#if KORVANE_X86_CHUNKS

// number_bytes of the `count` bytes at `bytes` (at most masked_number_size,
// padding after them), 16 bytes at a time.
[[gnu::target(KORVANE_SSE2_TARGET)]] NumberBytes number_bytes_sse2(const char* bytes,
                                                                   std::size_t count)
{
    NumberBytes kinds;
    for (std::size_t at = 0; at < count; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')),
                                           _mm_cmpeq_epi8(chunk, _mm_setzero_si128()));
        // A digit less '0' is at most 9, unsigned.
        const __m128i from_zero = _mm_sub_epi8(chunk, _mm_set1_epi8('0'));
        const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(9)), from_zero);
        const __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('+')),
                                          _mm_cmpeq_epi8(chunk, _mm_set1_epi8('-')));
        const auto shift = static_cast<unsigned>(at);
        kinds.blank |= static_cast<std::uint32_t>(_mm_movemask_epi8(blank)) << shift;
        kinds.digit |= static_cast<std::uint32_t>(_mm_movemask_epi8(digit)) << shift;
        kinds.zero |=
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('0'))))
            << shift;
        kinds.point |=
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('.'))))
            << shift;
        kinds.sign |= static_cast<std::uint32_t>(_mm_movemask_epi8(sign)) << shift;
    }
    return kinds;
}

#endif

// The kinds of the bytes of a number field `bytes` in a record, read on
// `path`.
NumberBytes number_kinds(ChunkPath path, std::string_view bytes)
{
#if KORVANE_X86_CHUNKS
    if (path == ChunkPath::sse2) {
        return number_bytes_sse2(bytes.data(), bytes.size());
    }
#endif
    static_cast<void>(path);
    return number_bytes(bytes.data(), bytes.size());
}

// Counts an invalid value of field `field` of record `record`, keeping the
// first one's place.
[[gnu::noinline, gnu::cold]] void count_stored(StoredValues& stored, std::int64_t record,
                                               std::size_t field, std::string_view bytes)
{
    if (stored.count == 0) {
        stored.first_record = record;
        stored.first_field = field;
        stored.first_text = stored_bytes(bytes);
    }
    ++stored.count;
}

// Writes the value of `field` after the '>' of its start tag, or its
// attribute form; returns its end and whether the element is closed (an
// invalid value, counted in `stored` as one of record `record`).
struct ValueWritten {
    char* end = nullptr;
    bool closed = false;
};
ValueWritten write_value(ChunkPath path, char* to, const TypedField& field, std::int64_t record,
                         std::string_view bytes, std::string_view null_flags,
                         const WellFormedText& text, StoredValues& stored)
{
    if (flag_bit_set(null_flags, field.bits.null_bit)) [[unlikely]] {
        return {put_at(to, nil_ending), true};
    }
    *to = '>';
    char* const value = to + 1;
    ValueEnd end;
    switch (field.kind) {
    case FieldKind::number:
    case FieldKind::float_number: {
        // The record's padding lets its text be read in whole chunks.
        const StoredNumber number =
            field.kind == FieldKind::number && bytes.size() <= masked_number_size
                ? decimal_of(bytes, number_kinds(path, bytes), field.decimals)
                : stored_number_in_record(field.kind, bytes, field.decimals);
        end = {put_in_chunks(value, number.text), number.valid};
        break;
    }
    case FieldKind::date:
        end = write_date_value(value, bytes);
        break;
    case FieldKind::logical:
        end = write_logical_value(value, bytes);
        break;
    case FieldKind::varchar:
        end.end = write_well_formed_text(
            value, variable_length_bytes(bytes, flag_bit_set(null_flags, field.bits.length_bit)),
            text.decoding, text.encoding);
        break;
    case FieldKind::varbinary:
        end.end = write_base64(
            value, variable_length_bytes(bytes, flag_bit_set(null_flags, field.bits.length_bit)));
        break;
    case FieldKind::stored_text:
        end.end = write_well_formed_value(value, bytes, text.decoding, text.encoding);
        break;
    case FieldKind::integer:
    case FieldKind::dbase7_integer:
    case FieldKind::double_value:
    case FieldKind::dbase7_double:
    case FieldKind::currency:
    case FieldKind::datetime:
    case FieldKind::timestamp:
    case FieldKind::memo:
    case FieldKind::skipped: {
        const DecodedValue decoded = decode_field(field.kind, bytes);
        end.end = put_at(value, decoded.text());
        break;
    }
    }
    if (end.valid) [[likely]] {
        return {end.end, false};
    }
    count_stored(stored, record, field.field, bytes);
    return {write_stored_form(to, bytes, text), true};
}

} // namespace

bool writes_own_start(const TypedField& field)
{
    return field.kind != FieldKind::stored_text || field.bits.null_bit != no_flag_bit;
}

ColumnWay column_way(const TypedField& field, std::size_t length)
{
    if (!writes_own_start(field)) {
        return length > short_text_size ? ColumnWay::long_text : ColumnWay::text;
    }
    if (field.bits.null_bit != no_flag_bit) {
        return ColumnWay::typed;
    }
    switch (field.kind) {
    case FieldKind::number:
        return length <= masked_number_size ? ColumnWay::number : ColumnWay::typed;
    case FieldKind::date:
        return length == date_field_size ? ColumnWay::date : ColumnWay::typed;
    case FieldKind::logical:
        return length == 1 ? ColumnWay::logical : ColumnWay::typed;
    default:
        return ColumnWay::typed;
    }
}

std::size_t typed_column_bound(const TypedField& field, std::size_t length,
                               DocumentEncoding encoding)
{
    // The attribute form: each byte as its text's widest character, or
    // as the 6 bytes of "&quot;".
    const std::size_t attribute =
        stored_attribute.size() + 3 + length * std::max<std::size_t>(value_growth(encoding), 6);
    std::size_t value = 1 + decoded_value_capacity;
    switch (field.kind) {
    case FieldKind::varbinary:
        value = 1 + base64_size(length);
        break;
    case FieldKind::number:
    case FieldKind::float_number:
        value = 1 + length;
        break;
    case FieldKind::varchar:
    case FieldKind::stored_text:
    case FieldKind::memo:
        value = 1 + well_formed_value_bound(length, encoding);
        break;
    default:
        break;
    }
    return std::max({value, attribute, nil_ending.size()});
}

char* write_typed_column(ChunkPath path, char* to, const TypedField& field, std::int64_t record,
                         std::string_view bytes, std::string_view null_flags, std::string_view glue,
                         const WellFormedText& text, StoredValues& stored)
{
    const ValueWritten value =
        write_value(path, to, field, record, bytes, null_flags, text, stored);
    const std::string_view rest = value.closed ? glue.substr(field.end_tag_size) : glue;
    return put_in_chunks(value.end, rest);
}

void write_typed_value(OutputStream& out, const TypedField& field, std::string_view bytes,
                       const WellFormedText& text, MemoSource& memos)
{
    if (field.kind == FieldKind::memo) {
        write_memo(out, field, bytes, text, memos);
        return;
    }
    const DecodedValue value = decode_field(field.kind, bytes);
    put_bytes(out, value.text());
}
