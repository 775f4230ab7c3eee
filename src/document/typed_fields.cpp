#include "document/typed_fields.h"

#include "platform/binary_file.h"
#include "text/byte_text.h"

#include <algorithm>
#include <array>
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
    MemoStart start = start_memo(memos.file, number.block, field.type);
    if (start.status != MemoStatus::ok) {
        count_failure(memos, field, start.status, false);
        return;
    }
    const std::uint64_t written_before = output_size(out);
    MemoStatus status = MemoStatus::ok;
    if (start.binary) {
        status = write_base64_memo(out, memos);
    } else {
        CodePage page = text.decoding.code_page;
        if (text.decoding.utf8_when_valid) {
            // Whether the memo is UTF-8 decides how all of it reads: a
            // first pass over its blocks, then the memo again from its start.
            // A memo that fits in the window is read from the file once.
            hold_memo_in_window(memos.file);
            const Utf8Pass pass = check_utf8_memo(memos.file);
            if (pass.status == MemoStatus::ok) {
                page = pass.valid ? CodePage::utf8 : page;
                start = start_memo(memos.file, number.block, field.type);
            }
            status = pass.status != MemoStatus::ok ? pass.status : start.status;
        }
        if (status == MemoStatus::ok) {
            status = write_text_memo(out, memos, page, text);
        }
    }
    if (status != MemoStatus::ok) {
        count_failure(memos, field, status, output_size(out) > written_before);
    }
}

} // namespace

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
