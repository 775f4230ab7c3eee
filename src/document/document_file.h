// The file the document is written into, and how it takes the place of an
// older document: a new file beside the document's final name that replaces
// it only once the last write and the close have succeeded, so that a failed
// run leaves an older document exactly as it was. Where the file system
// allows no such replacement, the older document is written over, as a
// device is.
#pragma once

#include "document/block_writer.h"
#include "platform/binary_file.h"

#include <optional>
#include <string>

// What became of the document after a failure at the output.
enum class DocumentFate {
    // An older document is at the output name and stays as it was.
    previous_kept,
    // There was none, and none is left.
    none_written,
    // The output is a device or FIFO written directly: nothing to keep.
    written_directly,
};

// Why the whole new document is copied over the previous one rather than
// renamed over it.
enum class InPlaceReason {
    // No new file could be made beside it: its directory refuses one.
    no_new_file,
    // Its access list or extended attributes could not be given to a new
    // file.
    attributes_not_carried,
    // The whole new one could not be renamed over it: a mount point,
    // another file system, a sticky directory.
    rename_refused,
};

// How the document's end went: 0 when it is in place, else the cause and
// the step that failed.
struct CommitResult {
    int error = 0;
    // The writing or the close failed, or the copy over the older document;
    // rather than putting it in place.
    bool in_writing = false;
    // The rename was refused, and the older document could not be opened to
    // be written over for this cause; 0 when that was not tried.
    int in_place_error = 0;
    // The new document had to be copied over the older one, and there is no
    // room for it there (a full disk, a file size limit): the older one was
    // kept.
    bool no_room = false;
};

// What kind of temporary file the document is written into.
enum class TemporaryKind {
    // A file without a name until it is whole (Linux's O_TMPFILE), which not
    // even SIGKILL can leave behind; a named one where the system or the
    // file system has none.
    unnamed_where_possible,
    // A named file from the start.
    named,
};

// A document name that the run does not write through, since it lies in a
// shared directory (sticky and writable by all) and belongs to another user.
struct SharedRefusal {
    // The link that is not followed, or the document itself.
    std::string name;
    bool is_link = false;
    unsigned owner = 0;
};

// Where the document goes. Removes a temporary file left behind by a failed
// or abandoned run when it goes out of scope.
class DocumentFile {
  public:
    // Plans the document named `output_name`: the name is followed through
    // symbolic links to the file to replace, but not through a link that
    // another user planted in a shared directory; an existing target that is
    // not a regular file (a device, a FIFO, a directory, a descriptor of the
    // process such as /dev/stdout) is opened directly, as there is nothing
    // to rename over it. `kind` chooses the temporary file. To be made
    // before any other thread starts (it reads the umask).
    DocumentFile(const std::string& output_name, TemporaryKind kind);
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;
    ~DocumentFile();

    // Why nothing may be written through the output name: a link that
    // another user planted in a shared directory, or another user's file
    // there, which replacing would hand the document to them. Nothing when
    // it may be written.
    [[nodiscard]] const std::optional<SharedRefusal>& shared_refusal() const { return refusal_; }

    // Opens the file the document is written into: a new temporary file,
    // private to its owner, beside the target, or in the temporary directory
    // where none can be made beside an older document, which the whole new
    // one is then copied over. On failure returns a closed file and the
    // cause.
    [[nodiscard]] OpenedFile open();

    // The one end of the document: closes the file the writer handed back
    // and, when every write and the close succeeded, gives it the older
    // document's permissions and attributes (or the plain mode of a new
    // file) and puts it in the target's place, copying it over the target
    // where the rename is refused or the attributes could not be given to
    // it. The copy starts only once the room for it is reserved, and the
    // end signals are held back from its start until the destructor; a copy
    // that fails keeps the new file (temporary_name). After any other
    // failure the temporary file is removed (see temporary_name for one that
    // could not be).
    [[nodiscard]] CommitResult commit(WrittenFile written);

    // Removes the closed temporary file after a failure; 0, or the cause
    // when it could not be removed and stays behind.
    [[nodiscard]] int discard();

    // True when an older document is at the target and a failure keeps it.
    [[nodiscard]] bool keeps_previous() const { return replaces_ && previous_ && !in_place_; }
    // True when the document is written through a temporary file.
    [[nodiscard]] bool replaces() const { return replaces_; }
    // True when the older document was being written over, so that a
    // failure lost it; in_place_reason and in_place_error then say why.
    [[nodiscard]] bool in_place() const { return in_place_; }
    [[nodiscard]] InPlaceReason in_place_reason() const { return in_place_reason_; }
    [[nodiscard]] int in_place_error() const { return in_place_error_; }
    // The temporary file's name while it exists: after a failed commit, the
    // name of one that could not be removed, or of the whole new document
    // whose copy over the older one failed.
    [[nodiscard]] const std::string& temporary_name() const { return temporary_; }
    // The directory the temporary file is made in when it cannot be made
    // beside the target; empty otherwise.
    [[nodiscard]] const std::string& temporary_elsewhere() const { return elsewhere_; }
    // Why no temporary file could be made there either; 0 when one was, or
    // none was tried.
    [[nodiscard]] int elsewhere_error() const { return elsewhere_error_; }

  private:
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
    [[nodiscard]] CommitResult write_over_target(InPlaceReason reason, int refusal);

    // The output name followed through symbolic links.
    std::string target_;
    TemporaryKind kind_;
    // ELOOP when the chain of links is too long to follow.
    int link_error_ = 0;
    std::optional<SharedRefusal> refusal_;
    // The process's own descriptor that the output name leads to, or -1.
    int descriptor_ = -1;
    bool replaces_ = true;
    bool previous_ = false;
    // The permission bits of a plain new file.
    unsigned plain_mode_ = 0;
    bool in_place_ = false;
    InPlaceReason in_place_reason_ = InPlaceReason::no_new_file;
    int in_place_error_ = 0;
    // The new document is copied over the older one rather than renamed over
    // it, for `copy_over_reason_` caused by `copy_over_error_`.
    bool copy_over_ = false;
    InPlaceReason copy_over_reason_ = InPlaceReason::no_new_file;
    int copy_over_error_ = 0;
    // The temporary file has no name yet (Linux's O_TMPFILE).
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
