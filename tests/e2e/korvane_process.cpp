#include "korvane_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <iterator>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string korvane_binary()
{
    const char* chosen = std::getenv("KORVANE_EXE");
    return chosen != nullptr && *chosen != '\0' ? chosen : KORVANE_DEFAULT_EXE;
}

// The words of KORVANE_WRAPPER, split at spaces.
std::vector<std::string> wrapper_words()
{
    std::vector<std::string> words;
    const char* wrapper = std::getenv("KORVANE_WRAPPER");
    if (wrapper != nullptr) {
        std::istringstream stream(wrapper);
        for (std::string word; stream >> word;) {
            words.push_back(word);
        }
    }
    return words;
}

// Whether the child `child` holds open a file in `directory` other than
// those `skipped` names: the document, once the table is open. A child in a
// mount namespace of its own (`own_namespace`) names its files from that
// namespace's top, which differs from our names when we run in a chroot;
// its files are then also found by device and inode among the directory's.
bool writes_in(pid_t child, const fs::path& directory, std::size_t skipped, bool own_namespace)
{
    const std::string prefix = fs::canonical(directory).string() + "/";
    std::set<std::pair<dev_t, ino_t>> entries;
    std::error_code error;
    if (own_namespace) {
        for (fs::directory_iterator entry(directory, error);
             !error && entry != fs::directory_iterator(); entry.increment(error)) {
            struct stat status {};
            if (::lstat(entry->path().c_str(), &status) == 0) {
                entries.emplace(status.st_dev, status.st_ino);
            }
        }
    }
    std::size_t found = 0;
    for (fs::directory_iterator entry("/proc/" + std::to_string(child) + "/fd", error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code ignored;
        const std::string target = fs::read_symlink(entry->path(), ignored).string();
        struct stat status {};
        if (target.rfind(prefix, 0) == 0 ||
            (own_namespace && ::stat(entry->path().c_str(), &status) == 0 &&
             entries.count({status.st_dev, status.st_ino}) != 0)) {
            ++found;
        }
    }
    return found > skipped;
}

// What tells that a file changed: its size and its time of change.
struct FileState {
    off_t size = 0;
    timespec changed{};

    friend bool operator==(const FileState& a, const FileState& b)
    {
        return a.size == b.size && a.changed.tv_sec == b.changed.tv_sec &&
               a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

std::optional<FileState> state_of(const fs::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileState{status.st_size, status.st_ctim};
}

// In the child: becomes `user`, keeping only the right to read and search
// every directory, as the ordinary-user pass of CI does, so that a binary
// in a checkout under /root stays within reach; false when it cannot.
bool become_user(unsigned user)
{
    if (::prctl(PR_SET_KEEPCAPS, 1L, 0L, 0L, 0L) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setgid(user) != 0 || ::setuid(user) != 0) {
        return false;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    const unsigned read_search = 1U << CAP_DAC_READ_SEARCH;
    data[0].effective = read_search;
    data[0].permitted = read_search;
    data[0].inheritable = read_search;
    return ::syscall(SYS_capset, &header, data) == 0 &&
           ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_DAC_READ_SEARCH, 0L, 0L) == 0;
}

// In the child, just after unshare(CLONE_NEWNS): makes every mount of the
// new namespace private, so that what the child mounts stays in it. A copied
// namespace keeps the propagation of the mounts it copied, and a mount made
// under a shared one (systemd makes / shared) is made in each of its peers
// too, the parent namespace's among them, where it would stay after the
// child. The kernel changes a mount's propagation only when named by the
// mount's root; in a chroot "/" is a directory inside a mount whose root
// lies above it (mount --make-rprivate / gives EINVAL), and binding a
// directory onto itself to make a root here would itself be such a mount,
// made in the parent namespace as well. So the child goes up past its root
// (a chroot into `inside`, a directory below the root, leaves the current
// directory outside it, where ".." goes on up to the top), makes the whole
// namespace private from its top, and comes back to its root. Returns what
// failed, or nullptr.
const char* make_mounts_private(const fs::path& inside)
{
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        return nullptr;
    }
    if (errno != EINVAL) {
        return "mount --make-rprivate /";
    }
    const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0 || ::chdir("/") != 0 || ::chroot(inside.c_str()) != 0) {
        return "chroot to reach the namespace's top";
    }
    // At the top, ".." is "." itself.
    for (int steps = 0;; ++steps) {
        struct stat here {};
        struct stat up {};
        if (steps == 4096 || ::stat(".", &here) != 0 || ::stat("..", &up) != 0) {
            return "the way up to the namespace's top";
        }
        if (here.st_dev == up.st_dev && here.st_ino == up.st_ino) {
            break;
        }
        if (::chdir("..") != 0) {
            return "the way up to the namespace's top";
        }
    }
    if (::chroot(".") != 0) {
        return "chroot to the namespace's top";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "mount --make-rprivate at the namespace's top";
    }
    if (::fchdir(root) != 0 || ::chroot(".") != 0) {
        return "chroot back to the root";
    }
    ::close(root);
    return nullptr;
}

// In the child: a mount namespace of its own, every mount in it private,
// with the mounts `limits` asks for; `directory` is where the child runs, as
// an absolute path. Returns what failed, or nullptr.
const char* enter_own_namespace(const ProcessLimits& limits, const fs::path& directory)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        return "unshare(CLONE_NEWNS)";
    }
    if (const char* failed = make_mounts_private(directory)) {
        return failed;
    }
    if (limits.hide_proc && ::mount("none", "/proc", "tmpfs", 0, "size=64k") != 0) {
        return "mount a tmpfs on /proc";
    }
    if (!limits.bind_mount) {
        return nullptr;
    }
    const BindMount& mount = *limits.bind_mount;
    if (::mount(mount.source.c_str(), mount.target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return "mount --bind";
    }
    if (mount.read_only && ::mount(nullptr, mount.target.c_str(), nullptr,
                                   MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        return "mount -o remount,bind,ro";
    }
    return nullptr;
}

} // namespace

std::optional<std::string> mount_namespace_refusal()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : (errno & 0x7F) + 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return "no child could be started to try unshare(CLONE_NEWNS)";
    }
    if (WEXITSTATUS(status) == 0) {
        return std::nullopt;
    }
    return std::string("unshare(CLONE_NEWNS) is refused: ") +
           std::strerror(WEXITSTATUS(status) - 1);
}

bool under_wine()
{
    const char* wrapper = std::getenv("KORVANE_WRAPPER");
    return wrapper != nullptr && std::string(wrapper).find("wine") != std::string::npos;
}

std::string shown_directory(const fs::path& directory)
{
    std::string shown = fs::canonical(directory).string();
    if (under_wine()) {
        std::replace(shown.begin(), shown.end(), '/', '\\');
        shown = "Z:" + shown;
    }
    return shown;
}

namespace {

ProcessResult run_words(const fs::path& directory, const ProcessLimits& limits,
                        const std::vector<std::string>& program_arguments)
{
    std::vector<std::string> words = wrapper_words();
    words.push_back(fs::absolute(korvane_binary()).string());
    words.insert(words.end(), program_arguments.begin(), program_arguments.end());
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);

    // Pipes rather than files, so that a file size limit leaves them alone.
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (limits.reader_gone) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    const fs::path absolute_directory = fs::absolute(directory);
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int none = ::open("/dev/null", O_RDONLY);
        const int out = limits.output_file ? ::open(limits.output_file->c_str(),
                                                    O_WRONLY | O_APPEND | O_CREAT, 0644)
                                           : out_pipe[1];
        if (none < 0 || out < 0 || ::dup2(out, 1) < 0 || ::dup2(err_pipe[1], 2) < 0 ||
            ::dup2(none, 0) < 0) {
            ::_exit(126);
        }
        if (limits.bind_mount || limits.hide_proc) {
            if (const char* failed = enter_own_namespace(limits, absolute_directory)) {
                // Why, on standard error, which the test shows.
                const char* cause = std::strerror(errno);
                for (const char* part : {"korvane_e2e_tests: ", failed, ": ", cause, "\n"}) {
                    static_cast<void>(::write(2, part, std::strlen(part)));
                }
                ::_exit(125);
            }
        }
        if (limits.user && !become_user(*limits.user)) {
            ::_exit(124);
        }
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        for (const auto& [name, value] : limits.environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        if (out_pipe[0] >= 0) {
            ::close(out_pipe[0]);
        }
        ::close(err_pipe[0]);
        // The test runner may ignore these; the program must not rely on it.
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        if (limits.file_size_limit) {
            if (!limits.default_signals) {
                std::signal(SIGXFSZ, SIG_IGN);
            }
            const rlimit limit{*limits.file_size_limit, *limits.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    ProcessResult result;
    std::optional<int> signal = limits.signal_when_writing;
    const fs::path watched = limits.writing_directory.value_or(directory);
    const std::size_t open_before = limits.writing_directory ? 0 : 1;
    std::optional<SignalWhenChanged> on_change = limits.signal_when_changed;
    const std::optional<FileState> state_before =
        on_change ? state_of(on_change->file) : std::nullopt;
    pollfd streams[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* targets[2] = {&result.standard_output, &result.standard_error};
    int open_streams = out_pipe[0] >= 0 ? 2 : 1;
    int status = 0;
    bool exited = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(process_time_limit_seconds);
    while (open_streams > 0) {
        if (!exited && !result.timed_out && std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            result.timed_out = true;
        }
        // The table is open in the directory; the document makes two.
        if (!exited && signal &&
            writes_in(child, watched, open_before, limits.bind_mount || limits.hide_proc)) {
            ::kill(child, *signal);
            signal.reset();
        }
        if (!exited && on_change && state_of(on_change->file) != state_before) {
            ::kill(child, on_change->number);
            on_change.reset();
        }
        // Once the child has ended, what it wrote is in the pipes: read it
        // and stop, even while a process it left behind (Wine starts some)
        // still holds the pipes open. A change is watched for closely, as
        // the step it marks may be short.
        const int wait = exited ? 0 : (on_change ? 1 : (signal ? 10 : 100));
        const int ready = ::poll(streams, 2, wait);
        if (ready < 0) {
            continue;
        }
        if (ready == 0) {
            if (exited) {
                break;
            }
            exited = ::waitpid(child, &status, WNOHANG) == child;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = ::read(streams[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(count));
            } else {
                ::close(streams[i].fd);
                streams[i].fd = -1;
                --open_streams;
            }
        }
    }
    for (const pollfd& stream : streams) {
        if (stream.fd >= 0) {
            ::close(stream.fd);
        }
    }
    while (!exited && ::waitpid(child, &status, 0) < 0) {
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace

ProcessResult run_korvane(const fs::path& directory, const ProcessLimits& limits)
{
    return run_words(directory, limits, {});
}

ProcessResult run_korvane_with_arguments(const fs::path& directory,
                                         const std::vector<std::string>& arguments,
                                         const ProcessLimits& limits)
{
    return run_words(directory, limits, arguments);
}

std::filesystem::path ordinary_place(const std::filesystem::path& directory, ProcessLimits& limits)
{
    namespace fs = std::filesystem;
    const fs::path work = directory / "work";
    fs::create_directories(work);
    if (::geteuid() == 0) {
        fs::permissions(directory, fs::perms(0755));
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work)) {
            static_cast<void>(::lchown(entry.path().c_str(), nobody, nobody));
        }
        static_cast<void>(::chown(work.c_str(), nobody, nobody));
        limits.user = nobody;
    }
    return work;
}

std::set<std::string> names_in(const std::filesystem::path& directory)
{
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::recursive_directory_iterator(directory)) {
        names.insert(entry.path().lexically_relative(directory).generic_string());
    }
    return names;
}
