// The one scratch directory of the unit and end-to-end tests: a fresh, empty
// directory of the test's own, in the system's temporary directory (TMPDIR
// where it is set), removed with everything in it. The tests make their
// files, links, FIFOs and device nodes in it, never in the machine's own
// places.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

class ScratchDirectory {
  public:
    // Makes the directory, readable and writable by its owner alone on POSIX
    // systems; throws std::runtime_error when none can be made.
    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    // Removes the directory and all it holds, giving its owner back the
    // permissions a test took away from it first; what cannot be removed
    // stays.
    ~ScratchDirectory();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` to the file `name` inside the directory (a relative
    // path: the directories on its way are made), replacing what it held.
    void write(const std::string& name, const std::string& bytes) const;
    // Returns the bytes of the file `name`, or nothing when it does not exist.
    [[nodiscard]] std::optional<std::string> read(const std::string& name) const;
    [[nodiscard]] bool exists(const std::string& name) const;

  private:
    std::filesystem::path path_;
};
