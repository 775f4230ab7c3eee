#include "conversion/typed_fields.h"

#include "conversion/table_check.h"
#include "platform/binary_file.h"
#include "text/byte_text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// The versions whose memo files are .fpt files.
bool is_foxpro_version(std::uint8_t version)
{
    constexpr std::array<std::uint8_t, 5> foxpro_versions = {
        version_visual_foxpro, version_visual_foxpro_autoincrement, version_visual_foxpro_varchar,
        version_foxpro2_memo, version_foxbase_memo};
    return std::ranges::find(foxpro_versions, version) != foxpro_versions.end();
}

// The table's name without its extension.
std::string_view base_of(std::string_view table_name)
{
    const std::size_t dot = table_name.rfind('.');
    return dot == std::string_view::npos ? table_name : table_name.substr(0, dot);
}

// Counts a memo that could not be read, keeping the first one's place.
void count_failure(MemoSource& memos, const TypedField& field, MemoStatus status)
{
    if (memos.failures == 0) {
        memos.first_record = field.record;
        memos.first_field = field.field;
        memos.first_status = status;
        memos.first_errno = memos.file.read_errno;
    }
    ++memos.failures;
}

// Writes the memo of `field` whose block number field holds `bytes`.
void write_memo(OutputStream& out, const TypedField& field, std::string_view bytes,
                const WellFormedText& text, MemoSource& memos)
{
    const MemoBlockNumber number = parse_memo_block(bytes);
    if (!number.valid) {
        count_failure(memos, field, MemoStatus::bad_block_number);
        return;
    }
    if (number.block == 0) {
        return;
    }
    if (!memos.found) {
        // Missing, or there and unreadable, with the cause kept.
        count_failure(memos, field,
                      memos.file.read_errno != 0 ? MemoStatus::read_failed : MemoStatus::ok);
        return;
    }
    const MemoStart start = read_memo(memos.file, number.block, field.type, memos.memo);
    if (start.status != MemoStatus::ok) {
        count_failure(memos, field, start.status);
        return;
    }
    memos.encoded.clear();
    if (start.binary) {
        Base64State state;
        append_base64(state, memos.memo, memos.encoded);
        finish_base64(state, memos.encoded);
    } else {
        append_well_formed_text(memos.encoded, trim_right(std::string_view(memos.memo)),
                                text.decoding, text.encoding);
    }
    put_bytes(out, memos.encoded);
}

} // namespace

MemoSource open_memo_source(const std::string& table_name, std::uint8_t version)
{
    MemoSource memos;
    memos.name = find_memo_file(table_name);
    if (memos.name.empty()) {
        memos.name =
            std::string(base_of(table_name)) + (is_foxpro_version(version) ? ".fpt" : ".dbt");
        return memos;
    }
    OpenedFile opened = open_binary(memos.name.c_str(), "r");
    if (!opened.file.is_open()) {
        // Named but unreadable: every memo it holds fails with the cause.
        memos.file.read_errno = opened.error;
        return memos;
    }
    memos.found = true;
    memos.file = make_memo_file(std::move(opened.file), memo_format_of(memos.name, version));
    return memos;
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
