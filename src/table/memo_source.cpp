#include "table/memo_source.h"

#include "platform/binary_file.h"
#include "platform/file_system.h"
#include "table/format.h"
#include "text/table_name.h"

#include <string_view>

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
            memos.summary.name = std::string(table_base_name(table_name)) +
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

void open_memo_copies(MemoSource& memos, std::size_t count)
{
    if (!memos.summary.found) {
        return;
    }
    const std::optional<FileIdentity> identity = identity_of(memos.file.file.get());
    while (identity && memos.copies.size() < count) {
        // Looked at before it is opened, so that no FIFO put there since
        // holds the run.
        if (identity_of(memos.summary.name) != identity) {
            return;
        }
        OpenedFile opened = open_binary(memos.summary.name.c_str(), "r");
        if (!opened.file.is_open() || identity_of(opened.file.get()) != identity) {
            return;
        }
        memos.copies.push_back(make_memo_file(std::move(opened.file), memos.file.format));
    }
}
