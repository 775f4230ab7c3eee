#include "conversion/document_file.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/process_signals.h"

#include <cerrno>
#include <cstdio>

DocumentFile::DocumentFile(const std::string& output_name, TemporaryKind kind) : kind_(kind)
{
    const LinkEnd end = follow_links(output_name);
    target_ = end.name;
    link_error_ = end.error;
    descriptor_ = end.own_descriptor;
    if (end.error != 0 || end.descriptor_link) {
        replaces_ = false;
        return;
    }
    const FileKind found = file_kind(target_);
    replaces_ = found == FileKind::missing || found == FileKind::regular;
    previous_ = found == FileKind::regular;
}

DocumentFile::~DocumentFile()
{
    static_cast<void>(discard());
}

OpenedFile DocumentFile::open()
{
    if (link_error_ != 0) {
        return {BinaryFile(), link_error_};
    }
    if (descriptor_ >= 0) {
        // What the process wrote to standard output comes first in the file
        // behind the descriptor, which may be that of standard output.
        static_cast<void>(std::fflush(stdout));
        return open_descriptor(descriptor_);
    }
    if (!replaces_) {
        return open_binary(target_.c_str(), "w");
    }
    if (previous_) {
        if (const int error = write_access_error(target_); error != 0) {
            return {BinaryFile(), error};
        }
    }
    OpenedFile created = kind_ == TemporaryKind::unnamed_where_possible
                             ? create_unnamed_beside(target_)
                             : OpenedFile{BinaryFile(), ENOTSUP};
    unnamed_ = created.file.is_open();
    if (!unnamed_) {
        created = create_beside(target_, temporary_);
    }
    if (!created.file.is_open()) {
        temporary_.clear();
        if (previous_ && refusal_leaves_writing_in_place(created.error)) {
            return open_in_place_for(InPlaceReason::no_new_file, created.error);
        }
        return created;
    }
    if (!unnamed_) {
        remove_on_end(temporary_);
    }
    if (previous_) {
        int error = keep_permissions(created.file.get(), target_);
        if (error == 0) {
            error = keep_extended_attributes(created.file.get(), target_);
        }
        // What cannot be given to a new file stays with the old one, which
        // the whole new document is copied over.
        if (error != 0 && attributes_refused(error)) {
            copy_over_ = true;
            copy_over_error_ = error;
        } else if (error != 0) {
            static_cast<void>(created.file.close());
            static_cast<void>(discard());
            return {BinaryFile(), error};
        }
    }
    return created;
}

OpenedFile DocumentFile::open_in_place_for(InPlaceReason reason, int error)
{
    unnamed_ = false;
    OpenedFile opened = open_in_place(target_);
    if (opened.file.is_open()) {
        in_place_ = true;
        in_place_reason_ = reason;
        in_place_error_ = error;
    }
    return opened;
}

int DocumentFile::name_temporary(std::FILE* stream)
{
    if (!unnamed_) {
        return 0;
    }
    if (const int error = name_unnamed(stream, target_, temporary_); error != 0) {
        return error;
    }
    unnamed_ = false;
    remove_on_end(temporary_);
    return 0;
}

CommitResult DocumentFile::commit(WrittenFile written)
{
    // Named before the close, which would remove a file without a name.
    const int name_error = written.error == 0 ? name_temporary(written.file.get()) : 0;
    const int close_error = written.file.close();
    const int write_error =
        written.error != 0 ? written.error : (name_error != 0 ? name_error : close_error);
    if (write_error != 0) {
        static_cast<void>(discard());
        return {write_error, true};
    }
    if (temporary_.empty()) {
        return {};
    }
    if (copy_over_) {
        return write_over_target(InPlaceReason::attributes_not_carried, copy_over_error_);
    }
    if (const int error = replace_file(temporary_, target_); error != 0) {
        if (previous_ && refusal_leaves_writing_in_place(error)) {
            return write_over_target(InPlaceReason::rename_refused, error);
        }
        static_cast<void>(discard());
        return {error, false};
    }
    forget_on_end();
    temporary_.clear();
    return {};
}

CommitResult DocumentFile::write_over_target(InPlaceReason reason, int refusal)
{
    OpenedFile over = open_in_place(target_);
    if (!over.file.is_open()) {
        static_cast<void>(discard());
        return {refusal, false, over.error};
    }
    in_place_ = true;
    in_place_reason_ = reason;
    in_place_error_ = refusal;
    const int copy_error = copy_file_into(temporary_, over.file.get());
    const int close_error = over.file.close();
    // The whole document is in the target or lost with the previous one:
    // either way the new file has done its work.
    static_cast<void>(discard());
    if (copy_error != 0 || close_error != 0) {
        return {copy_error != 0 ? copy_error : close_error, true};
    }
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
    forget_on_end();
    temporary_.clear();
    return 0;
}
