// The file the document is written into, and how it takes the place of an
// older document: a new file beside the document's final name that replaces
// it only once the last write and the close have succeeded, so that a failed
// run leaves an older document exactly as it was. Where the file system
// allows no such replacement, the older document is written over, as a
// device is.
#pragma once

#include "conversion/block_writer.h"
#include "conversion/run_messages.h"
#include "platform/binary_file.h"

#include <string>

// How the document's end went: 0 when it is in place, else the cause and
// the step that failed.
struct CommitResult {
    int error = 0;
    // The writing or the close failed, rather than putting it in place.
    bool in_writing = false;
    // The rename was refused, and the older document could not be opened to
    // be written in place for this cause; 0 when that was not tried.
    int in_place_error = 0;
};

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

// Where the document goes. Removes a temporary file left behind by a failed
// or abandoned run when it goes out of scope.
class DocumentFile {
  public:
    // Plans the document named `output_name`: the name is followed through
    // symbolic links to the file to replace; an existing target that is not
    // a regular file (a device, a FIFO, a directory, a descriptor of the
    // process such as /dev/stdout) is opened directly, as there is nothing
    // to rename over it. `kind` chooses the temporary file.
    DocumentFile(const std::string& output_name, TemporaryKind kind);
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;
    ~DocumentFile();

    // Opens the file the document is written into: a new temporary file
    // beside the target, given the old document's permissions and extended
    // attributes where it can be, or the target itself where no new file can
    // be made beside it. On failure returns a closed file and the cause.
    [[nodiscard]] OpenedFile open();

    // The one end of the document: closes the file the writer handed back
    // and, when every write and the close succeeded, puts it in the target's
    // place, copying it over the target where the rename is refused or the
    // attributes could not be given to it; after
    // any failure the temporary file is removed (see temporary_name for one
    // that could not be).
    [[nodiscard]] CommitResult commit(WrittenFile written);

    // Removes the closed temporary file after a failure; 0, or the cause
    // when it could not be removed and stays behind.
    [[nodiscard]] int discard();

    // True when an older document is at the target and a failure keeps it.
    [[nodiscard]] bool keeps_previous() const { return replaces_ && previous_ && !in_place_; }
    // True when the document is written through a temporary file.
    [[nodiscard]] bool replaces() const { return replaces_; }
    // True when the older document is being written over, so that a failure
    // loses it; in_place_reason and in_place_error then say why.
    [[nodiscard]] bool in_place() const { return in_place_; }
    [[nodiscard]] InPlaceReason in_place_reason() const { return in_place_reason_; }
    [[nodiscard]] int in_place_error() const { return in_place_error_; }
    // The temporary file's name while it exists: after a failed commit, the
    // name of one that could not be removed.
    [[nodiscard]] const std::string& temporary_name() const { return temporary_; }

  private:
    // Opens the older document to be written over, for `reason` caused by
    // `error`.
    [[nodiscard]] OpenedFile open_in_place_for(InPlaceReason reason, int error);
    // Names the temporary file beside the target, so that a signal can
    // remove it: a no-op for one that has a name.
    [[nodiscard]] int name_temporary(std::FILE* stream);
    // Writes the whole temporary file over the target, which it may not
    // replace for `reason`, caused by `refusal`.
    [[nodiscard]] CommitResult write_over_target(InPlaceReason reason, int refusal);

    // The output name followed through symbolic links.
    std::string target_;
    TemporaryKind kind_;
    // ELOOP when the chain of links is too long to follow.
    int link_error_ = 0;
    // The process's own descriptor that the output name leads to, or -1.
    int descriptor_ = -1;
    bool replaces_ = true;
    bool previous_ = false;
    bool in_place_ = false;
    InPlaceReason in_place_reason_ = InPlaceReason::no_new_file;
    int in_place_error_ = 0;
    // The older document's attributes could not be given to the temporary
    // file for `copy_over_error_`: the document is copied over it.
    bool copy_over_ = false;
    int copy_over_error_ = 0;
    // The temporary file has no name yet (Linux's O_TMPFILE), or is still
    // marked for removal (Windows).
    bool unnamed_ = false;
    // The temporary file's name while it exists.
    std::string temporary_;
};
