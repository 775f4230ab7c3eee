#include "document/document_file.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/process_signals.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

// The slot of the signals' removal that the temporary file of `role` takes.
std::size_t removal_slot(OutputRole role)
{
    static_assert(end_removal_slots == 2, "one slot for the document, one for the schema");
    return role == OutputRole::document ? 0 : 1;
}

} // namespace

DocumentFile::DocumentFile(const std::string& output_name, TemporaryKind kind, OutputRole role)
    : output_name_(output_name), role_(role), kind_(kind), plain_mode_(plain_create_mode())
{
    const LinkEnd end = follow_links(output_name);
    target_ = end.name;
    beside_ = target_;
    link_error_ = end.error;
    descriptor_ = end.own_descriptor;
    if (end.foreign_owner) {
        planted_ = end.name;
        planted_link_ = true;
        planted_owner_ = *end.foreign_owner;
        replaces_ = false;
        return;
    }
    if (end.error != 0 || end.descriptor_link) {
        replaces_ = false;
        return;
    }
    const FileKind found = file_kind(target_);
    replaces_ = found == FileKind::missing || found == FileKind::regular;
    previous_ = found == FileKind::regular;
    if (previous_) {
        if (const std::optional<unsigned> owner = foreign_owner_in_shared_directory(target_)) {
            planted_ = target_;
            planted_owner_ = *owner;
        }
    }
}

DocumentFile::DocumentFile(const std::string& shown_name, int descriptor)
    : output_name_(shown_name), target_(shown_name), kind_(TemporaryKind::named),
      descriptor_(descriptor), replaces_(false)
{
}

DocumentFile::~DocumentFile()
{
    if (!keep_temporary_) {
        static_cast<void>(discard());
    }
    if (holding_signals_) {
        release_end_signals();
    }
}

Failure DocumentFile::failure(FailureStep step, int error) const
{
    Failure failure;
    failure.step = step;
    failure.file = output_name_;
    failure.role = role_;
    failure.error = error;
    if (!replaces_) {
        failure.fate = DocumentFate::written_directly;
    } else if (in_place_) {
        failure.fate = DocumentFate::previous_lost;
    } else {
        failure.fate = previous_ ? DocumentFate::previous_kept : DocumentFate::none_written;
    }
    failure.left_behind = temporary_;
    failure.elsewhere = elsewhere_;
    failure.reason = copy_over_reason_;
    failure.reason_error = copy_over_error_;
    return failure;
}

std::optional<Failure> DocumentFile::open(BinaryFile& file)
{
    if (planted_) {
        Failure planted = failure(FailureStep::output_planted, 0);
        planted.other = *planted_;
        planted.is_link = planted_link_;
        planted.owner = planted_owner_;
        return planted;
    }
    if (link_error_ != 0) {
        return failure(FailureStep::output_create, link_error_);
    }
    OpenedFile opened;
    if (descriptor_ >= 0) {
        // What the process wrote to standard output comes first in the file
        // behind the descriptor, which may be that of standard output.
        static_cast<void>(std::fflush(stdout));
        opened = open_descriptor(descriptor_);
    } else if (!replaces_) {
        opened = open_binary(target_.c_str(), "w");
    } else if (const int error = previous_ ? write_access_error(target_) : 0; error != 0) {
        opened.error = error;
    } else {
        opened = open_temporary();
    }
    if (!opened.file.is_open()) {
        Failure create = failure(FailureStep::output_create, opened.error);
        create.other_error = elsewhere_error_;
        return create;
    }
    file = std::move(opened.file);
    return std::nullopt;
}

OpenedFile DocumentFile::open_temporary()
{
    OpenedFile created = create_temporary(target_, plain_mode_);
    if (created.file.is_open() || !previous_ || !refusal_leaves_copying_over(created.error)) {
        return created;
    }
    // The directory refuses a new file: the document is made whole in the
    // temporary directory, private there, and copied over the older one.
    const int refusal = created.error;
    const std::string elsewhere = temporary_directory();
    if (elsewhere.empty()) {
        return created;
    }
    created =
        create_temporary(elsewhere + target_.substr(directory_part(target_).size()), private_mode);
    if (!created.file.is_open()) {
        elsewhere_ = elsewhere;
        elsewhere_error_ = created.error;
        return {BinaryFile(), refusal};
    }
    elsewhere_ = elsewhere;
    copy_over_ = true;
    copy_over_reason_ = InPlaceReason::no_new_file;
    copy_over_error_ = refusal;
    return created;
}

OpenedFile DocumentFile::create_temporary(const std::string& beside, unsigned mode)
{
    OpenedFile created = kind_ == TemporaryKind::unnamed_where_possible
                             ? create_unnamed_beside(beside, mode)
                             : OpenedFile{BinaryFile(), ENOTSUP};
    unnamed_ = created.file.is_open();
    if (!unnamed_) {
        // An end signal between making the named file and listing it for
        // removal would leave it behind: it waits until the file is listed.
        // No other thread runs yet, so holding the signals here holds them.
        hold_end_signals();
        created = create_beside(beside, temporary_);
        if (created.file.is_open()) {
            remove_on_end(removal_slot(role_), temporary_);
        }
        release_end_signals();
    }
    if (!created.file.is_open()) {
        temporary_.clear();
        return created;
    }
    beside_ = beside;
    return created;
}

int DocumentFile::name_temporary(std::FILE* stream)
{
    if (!unnamed_) {
        return 0;
    }
    if (const int error = name_unnamed(stream, beside_, temporary_); error != 0) {
        return error;
    }
    unnamed_ = false;
    remove_on_end(removal_slot(role_), temporary_);
    return 0;
}

int DocumentFile::give_permissions(std::FILE* stream)
{
    // A copy keeps the older file, permissions and all; the temporary file
    // stays private.
    if (copy_over_) {
        return 0;
    }
    if (!previous_) {
        // A file without a name was made with the plain mode already.
        return unnamed_ ? 0 : set_mode(stream, plain_mode_);
    }
    int error = keep_permissions(stream, target_);
    if (error == 0) {
        error = keep_extended_attributes(stream, target_);
    }
    // What cannot be given to a new file stays with the old one, which the
    // whole new document is copied over.
    if (error != 0 && attributes_refused(error)) {
        copy_over_ = true;
        copy_over_reason_ = InPlaceReason::attributes_not_carried;
        copy_over_error_ = error;
        return 0;
    }
    return error;
}

std::optional<Failure> DocumentFile::commit(WrittenFile written)
{
    if (std::optional<Failure> failure = close_whole(std::move(written))) {
        return failure;
    }
    return put_in_place();
}

std::optional<Failure> DocumentFile::close_whole(WrittenFile written)
{
    int write_error = written.error;
    if (write_error == 0 && replaces_) {
        write_error = give_permissions(written.file.get());
    }
    // Named before the close, which would remove a file without a name.
    if (write_error == 0) {
        write_error = name_temporary(written.file.get());
    }
    const int close_error = written.file.close();
    if (write_error == 0) {
        write_error = close_error;
    }
    if (write_error != 0) {
        static_cast<void>(discard());
        return failure(FailureStep::output_write, write_error);
    }
    return std::nullopt;
}

std::optional<Failure> DocumentFile::put_in_place()
{
    if (temporary_.empty()) {
        return std::nullopt;
    }
    if (copy_over_) {
        return write_over_target(copy_over_reason_, copy_over_error_);
    }
    if (const int error = replace_file(temporary_, target_); error != 0) {
        if (previous_ && refusal_leaves_copying_over(error)) {
            return write_over_target(InPlaceReason::rename_refused, error);
        }
        static_cast<void>(discard());
        return failure(FailureStep::output_replace, error);
    }
    forget_on_end(removal_slot(role_));
    temporary_.clear();
    return std::nullopt;
}

std::optional<Failure> DocumentFile::write_over_target(InPlaceReason reason, int refusal)
{
    copy_over_reason_ = reason;
    copy_over_error_ = refusal;
    OpenedFile over = open_to_write_over(target_);
    if (!over.file.is_open()) {
        static_cast<void>(discard());
        Failure replace = failure(FailureStep::output_replace, refusal);
        replace.other_error = over.error;
        return replace;
    }
    // From the first change to the older document (the room reserved for
    // the new one may grow it) until the whole new one is there, a signal
    // waits rather than leaving neither.
    hold_end_signals();
    holding_signals_ = true;
    const std::optional<std::uint64_t> size = size_of(temporary_);
    // A copy that cannot finish never starts.
    if (const int error = size ? reserve_room(over.file.get(), *size) : EIO; error != 0) {
        static_cast<void>(over.file.close());
        static_cast<void>(discard());
        return failure(FailureStep::output_no_room, error);
    }
    in_place_ = true;
    int error = copy_file_over(temporary_, over.file.get());
    const int close_error = over.file.close();
    if (error == 0) {
        error = close_error;
    }
    if (error != 0) {
        // The older document is lost; the whole new one stays for the user.
        forget_on_end(removal_slot(role_));
        keep_temporary_ = true;
        return failure(FailureStep::output_copy, error);
    }
    static_cast<void>(discard());
    return std::nullopt;
}

int DocumentFile::discard()
{
    if (temporary_.empty() || keep_temporary_) {
        return 0;
    }
    if (const int error = remove_file(temporary_); error != 0) {
        return error;
    }
    forget_on_end(removal_slot(role_));
    temporary_.clear();
    return 0;
}
