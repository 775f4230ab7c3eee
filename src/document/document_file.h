// The file the document is written into, and how it takes the place of an
// older document: a new file beside the document's final name that replaces
// it only once the last write and the close have succeeded, so that a failed
// run leaves an older document exactly as it was. Where the file system
// allows no such replacement, the whole new document is copied over the
// older one once it is whole; a device or FIFO is written directly.
#pragma once

#include "document/block_writer.h"
#include "document/failure.h"
#include "platform/binary_file.h"

#include <optional>
#include <string>

// What kind of temporary file the document is written into.
enum class TemporaryKind {
    // A file without a name until it is whole (Linux's O_TMPFILE; on
    // Windows one marked for removal until then), which not even SIGKILL
    // can leave behind; a named one where the system or the file system has
    // none.
    unnamed_where_possible,
    // A named file from the start.
    named,
};

// Where the document goes, or the schema beside it, which is replaced the
// same way. Removes a temporary file left behind by a failed or abandoned
// run when it goes out of scope.
class DocumentFile {
  public:
    // Plans the document named `output_name`: the name is followed through
    // symbolic links to the file to replace, but not through a link that
    // another user planted in a shared directory; an existing target that is
    // not a regular file (a device, a FIFO, a directory, a descriptor of the
    // process such as /dev/stdout) is opened directly, as there is nothing
    // to rename over it. `kind` chooses the temporary file; `role` says which
    // output it is, for the failures and for the signals that remove its
    // temporary file, so that the document's and the schema's can exist at
    // the same time. To be made before any other thread starts (it reads the
    // umask).
    DocumentFile(const std::string& output_name, TemporaryKind kind, OutputRole role);
    // Plans a document written straight into the process's descriptor
    // `descriptor` (standard output), called `shown_name` in failures:
    // nothing is made, renamed or replaced, and what a failure cut short
    // stays written there.
    DocumentFile(const std::string& shown_name, int descriptor);
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;
    ~DocumentFile();

    // Opens the file the document is written into, into `file`: a new
    // temporary file, private to its owner, beside the target, or in the
    // temporary directory where none can be made beside an older document,
    // which the whole new one is then copied over. Nothing is opened, and
    // the failure says why, where the output name leads through a link that
    // another user planted in a shared directory, or to another user's file
    // there, which replacing would hand the document to them.
    [[nodiscard]] std::optional<Failure> open(BinaryFile& file);

    // The one end of the document: closes the file the writer handed back
    // and, when every write and the close succeeded, gives it the older
    // document's permissions and attributes (or the plain mode of a new
    // file) and puts it in the target's place, copying it over the target
    // where the rename is refused or the attributes could not be given to
    // it. The copy starts only once the room for it is reserved, and the
    // end signals are held back from then until the destructor; a copy that
    // fails keeps the new file and names it. After any other failure the
    // temporary file is removed, or named in the failure where it could not
    // be. It is close_whole, then put_in_place; a run that puts two files
    // in place calls the halves itself.
    [[nodiscard]] std::optional<Failure> commit(WrittenFile written);

    // The first half of commit: closes the file the writer handed back and,
    // when every write and the close succeeded, gives it its permissions
    // and attributes and its name beside the target, so that only its
    // taking the target's place is left. After a failure the temporary file
    // is removed, or named in the failure where it could not be.
    [[nodiscard]] std::optional<Failure> close_whole(WrittenFile written);

    // The second half of commit, after close_whole succeeded: puts the whole
    // new file in the target's place, by a rename or a copy over the target.
    [[nodiscard]] std::optional<Failure> put_in_place();

    // Removes the closed temporary file after a failure; 0, or the cause
    // when it could not be removed and stays behind.
    [[nodiscard]] int discard();

    // The temporary file's name while it exists.
    [[nodiscard]] const std::string& temporary_name() const { return temporary_; }

  private:
    // The failure of `step` for `error`, with what became of an older
    // document and any file left behind.
    [[nodiscard]] Failure failure(FailureStep step, int error) const;
    // Opens a new temporary file for an output name that leads to a regular
    // file or to none: beside it, else in the temporary directory.
    [[nodiscard]] OpenedFile open_temporary();
    // Creates the temporary file beside `beside`, with the permission bits
    // `mode` while it has no name.
    [[nodiscard]] OpenedFile create_temporary(const std::string& beside, unsigned mode);
    // Names the temporary file beside the target (or in the temporary
    // directory), so that a signal can remove it: a no-op for one that has
    // a name.
    [[nodiscard]] int name_temporary(std::FILE* stream);
    // Gives the whole new file in `stream` the permissions it keeps in the
    // target's place; 0, or the cause, having decided on copying it over
    // where they cannot be given.
    [[nodiscard]] int give_permissions(std::FILE* stream);
    // Copies the whole temporary file over the target, which it may not
    // replace for `reason`, caused by `refusal`.
    [[nodiscard]] std::optional<Failure> write_over_target(InPlaceReason reason, int refusal);

    // The output name as the run names it, for the failures.
    std::string output_name_;
    OutputRole role_ = OutputRole::document;
    // The output name followed through symbolic links.
    std::string target_;
    TemporaryKind kind_;
    // ELOOP when the chain of links is too long to follow.
    int link_error_ = 0;
    // The link or file that another user planted in a shared directory,
    // and its owner.
    std::optional<std::string> planted_;
    bool planted_link_ = false;
    unsigned planted_owner_ = 0;
    // The process's own descriptor that the output name leads to, or -1.
    int descriptor_ = -1;
    bool replaces_ = true;
    bool previous_ = false;
    // The permission bits of a plain new file.
    unsigned plain_mode_ = 0;
    // The older document is being written over, so that a failure loses it.
    bool in_place_ = false;
    // The new document is copied over the older one rather than renamed over
    // it, for `copy_over_reason_` caused by `copy_over_error_`.
    bool copy_over_ = false;
    InPlaceReason copy_over_reason_ = InPlaceReason::no_new_file;
    int copy_over_error_ = 0;
    // The temporary file has no name yet (Linux's O_TMPFILE), or is still
    // marked for removal (Windows).
    bool unnamed_ = false;
    // The name beside which the temporary file is named: the target, or its
    // name in the temporary directory.
    std::string beside_;
    // The temporary directory where the temporary file was made, or tried
    // for this cause.
    std::string elsewhere_;
    int elsewhere_error_ = 0;
    // The temporary file's name while it exists.
    std::string temporary_;
    // The copy over the older document failed: the temporary file holds the
    // whole new one, and stays.
    bool keep_temporary_ = false;
    // The end signals are held back for the copy over the older document.
    bool holding_signals_ = false;
};
