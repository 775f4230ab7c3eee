// Runs the built korvane binary in a directory, as a user's script would,
// and collects what it leaves behind.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct ProcessResult {
    int exit_status = -1;
    std::string standard_output;
    std::string standard_error;
    // The child ran past the harness's time limit and was killed.
    bool timed_out = false;
};

// A file bound over another, as a container's file mount is.
struct BindMount {
    std::filesystem::path source;
    std::filesystem::path target;
    // The mount lets nothing be written through it.
    bool read_only = false;
};

// A signal sent to the child once a file changes.
struct SignalWhenChanged {
    // The file watched: sent once its size or its time of change differs
    // from what it was when the child started.
    std::filesystem::path file;
    int number = 0;
};

struct ProcessLimits {
    // RLIMIT_FSIZE for the child, with SIGXFSZ ignored, so that writes past
    // it fail the way a full disk makes them fail.
    std::optional<unsigned long> file_size_limit;
    // Leaves SIGXFSZ at its default action even under a file size limit, so
    // that only the program's own handling keeps it alive.
    bool default_signals = false;
    // Standard output is a pipe whose reader is gone before the child starts.
    bool reader_gone = false;
    // Standard output appended to this file (as by ">>") instead of a pipe.
    std::optional<std::filesystem::path> output_file = std::nullopt;
    // Sent to the child once it holds open a file of its directory other
    // than the table: the document it writes.
    std::optional<int> signal_when_writing = std::nullopt;
    // The directory signal_when_writing watches when the document is written
    // elsewhere than in the child's directory; any file open there counts.
    std::optional<std::filesystem::path> writing_directory = std::nullopt;
    std::optional<SignalWhenChanged> signal_when_changed = std::nullopt;
    // Variables set in the child's environment, beside those it inherits.
    std::vector<std::pair<std::string, std::string>> environment = {};
    // The child runs as this user and group (the parent being root), with no
    // supplementary groups.
    std::optional<unsigned> user = std::nullopt;
    // The child runs in a mount namespace of its own with this mount.
    std::optional<BindMount> bind_mount = std::nullopt;
    // The child runs in a mount namespace of its own whose /proc is an empty
    // file system, as where no /proc is mounted.
    bool hide_proc = false;
};

// Nothing when this process may make mount namespaces of its own (root, and
// a system that allows them); otherwise why not, for a test's skip message.
// A child that runs in one makes every mount in it private first, so that
// nothing it mounts appears outside it, in a chroot too.
std::optional<std::string> mount_namespace_refusal();

// A child still running after this many seconds is killed: a hang fails its
// test instead of the whole suite.
inline constexpr int process_time_limit_seconds = 60;

// True when KORVANE_WRAPPER runs the binary under Wine, where the POSIX-only
// cases (links, FIFOs, signals, file size limits of the child) do not apply.
bool under_wine();

// Returns `directory` as the program names its current directory there: the
// canonical path, or under Wine its drive Z: form with backslashes.
std::string shown_directory(const std::filesystem::path& directory);

// Runs korvane with `directory` as its current directory. The binary is
// KORVANE_EXE when set, the one built beside the tests otherwise; when
// KORVANE_WRAPPER is set (for example "wine"), it runs the binary.
ProcessResult run_korvane(const std::filesystem::path& directory, const ProcessLimits& limits = {});

// Runs korvane as run_korvane does, with `arguments` after its name.
ProcessResult run_korvane_with_arguments(const std::filesystem::path& directory,
                                         const std::vector<std::string>& arguments,
                                         const ProcessLimits& limits = {});

// The user the suite runs a child as when it runs as root, so that the
// child is held to the permission bits.
inline constexpr unsigned nobody = 65534;

// Makes `directory`/work the place an ordinary user's run takes: when the
// suite runs as root, the scratch directory world-searchable and `work`
// with all that is in it given to `nobody`, whom `limits` then runs the
// child as; otherwise the suite's own user's. Returns that directory.
std::filesystem::path ordinary_place(const std::filesystem::path& directory, ProcessLimits& limits);

// The names in `directory` and below, as "sub/name".
std::set<std::string> names_in(const std::filesystem::path& directory);
