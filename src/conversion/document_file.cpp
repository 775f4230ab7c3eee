#include "conversion/document_file.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"

DocumentFile::DocumentFile(const std::string& output_name) : target_(follow_links(output_name))
{
    const FileKind kind = file_kind(target_);
    replaces_ = kind == FileKind::missing || kind == FileKind::regular;
    previous_ = kind == FileKind::regular;
}

DocumentFile::~DocumentFile()
{
    static_cast<void>(discard());
}

OpenedFile DocumentFile::open()
{
    if (!replaces_) {
        return open_binary(target_.c_str(), "w");
    }
    if (previous_) {
        if (const int error = write_access_error(target_); error != 0) {
            return {BinaryFile(), error};
        }
    }
    OpenedFile created = create_beside(target_, temporary_);
    if (!created.file.is_open()) {
        temporary_.clear();
        return created;
    }
    if (previous_) {
        if (const int error = keep_permissions(created.file.get(), target_); error != 0) {
            static_cast<void>(created.file.close());
            static_cast<void>(discard());
            return {BinaryFile(), error};
        }
    }
    return created;
}

CommitResult DocumentFile::commit(WrittenFile written)
{
    const int close_error = written.file.close();
    const int write_error = written.error != 0 ? written.error : close_error;
    if (write_error != 0) {
        static_cast<void>(discard());
        return {write_error, true};
    }
    if (temporary_.empty()) {
        return {};
    }
    if (const int error = replace_file(temporary_, target_); error != 0) {
        static_cast<void>(discard());
        return {error, false};
    }
    temporary_.clear();
    return {};
}

int DocumentFile::discard()
{
    if (temporary_.empty()) {
        return 0;
    }
    if (const int error = remove_file(temporary_); error != 0) {
        return error;
    }
    temporary_.clear();
    return 0;
}
