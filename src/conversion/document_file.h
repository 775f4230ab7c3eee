// The file the document is written into, and how it takes the place of an
// older document: a new file beside the document's final name that replaces
// it only once the last write and the close have succeeded, so that a failed
// run leaves an older document exactly as it was.
#pragma once

#include "conversion/block_writer.h"
#include "platform/binary_file.h"

#include <string>

// How the document's end went: 0 when it is in place, else the cause and
// the step that failed.
struct CommitResult {
    int error = 0;
    // The writing or the close failed, rather than putting it in place.
    bool in_writing = false;
};

// Where the document goes. Removes a temporary file left behind by a failed
// or abandoned run when it goes out of scope.
class DocumentFile {
  public:
    // Plans the document named `output_name`: the name is followed through
    // symbolic links to the file to replace; an existing target that is not
    // a regular file (a device, a FIFO, a directory) is opened directly, as
    // there is nothing to rename over it.
    explicit DocumentFile(const std::string& output_name);
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;
    ~DocumentFile();

    // Opens the file the document is written into: a new temporary file
    // beside the target, given the old document's permissions, or the
    // target itself. On failure returns a closed file and the cause.
    [[nodiscard]] OpenedFile open();

    // The one end of the document: closes the file the writer handed back
    // and, when every write and the close succeeded, puts it in the target's
    // place; after any failure the temporary file is removed (see
    // temporary_name for one that could not be).
    [[nodiscard]] CommitResult commit(WrittenFile written);

    // Removes the closed temporary file after a failure; 0, or the cause
    // when it could not be removed and stays behind.
    [[nodiscard]] int discard();

    // True when an older document is at the target and a failure keeps it.
    [[nodiscard]] bool keeps_previous() const { return replaces_ && previous_; }
    // True when the document is written through a temporary file.
    [[nodiscard]] bool replaces() const { return replaces_; }
    // The temporary file's name while it exists: after a failed commit, the
    // name of one that could not be removed.
    [[nodiscard]] const std::string& temporary_name() const { return temporary_; }

  private:
    // The output name followed through symbolic links.
    std::string target_;
    bool replaces_ = true;
    bool previous_ = false;
    // The temporary file's name while it exists.
    std::string temporary_;
};
