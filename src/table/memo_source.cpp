#include "table/memo_source.h"

#include "platform/binary_file.h"
#include "table/format.h"

#include <string_view>

namespace {

// The table's name without its extension.
std::string_view base_of(std::string_view table_name)
{
    const std::size_t dot = table_name.rfind('.');
    return dot == std::string_view::npos ? table_name : table_name.substr(0, dot);
}

} // namespace

MemoSource open_memo_source(const std::string& table_name, std::uint8_t version)
{
    MemoSource memos;
    memos.summary.name = find_memo_file(table_name);
    if (memos.summary.name.empty()) {
        // A FIFO would hold the run until some writer came, a device need
        // never end: neither is opened.
        memos.summary.name = find_irregular_memo_file(table_name);
        memos.summary.not_regular = !memos.summary.name.empty();
        if (!memos.summary.not_regular) {
            memos.summary.name = std::string(base_of(table_name)) +
                                 std::string(is_foxpro_version(version) ? foxpro_memo_extension
                                                                        : dbase_memo_extension);
        }
        return memos;
    }
    OpenedFile opened = open_binary(memos.summary.name.c_str(), "r");
    if (!opened.file.is_open()) {
        // Named but unreadable: every memo it holds fails with the cause.
        memos.summary.open_errno = opened.error;
        memos.file.read_errno = opened.error;
        return memos;
    }
    memos.summary.found = true;
    memos.file =
        make_memo_file(std::move(opened.file), memo_format_of(memos.summary.name, version));
    return memos;
}
