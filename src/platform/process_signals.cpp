#include "platform/process_signals.h"

#include <array>
#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The one piece of state shared with a signal handler, and so the one that
// cannot be passed as an argument: the name of the new file to remove,
// kept ready for the handler, which may call nothing that allocates. It is
// written only while `armed` is false, and the handler reads it only while
// `armed` is true.
#ifdef _WIN32
// The wide functions take names of up to 32,767 characters.
std::array<wchar_t, 32768> pending_name{};
#else
// PATH_MAX of Linux: a longer name cannot be opened as one.
std::array<char, 4096> pending_name{};
#endif
std::atomic<bool> armed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may read it");

#ifdef _WIN32
// Held while a file is made and marked for removal, and taken for good by
// the console handler, which runs in a thread of its own and so may wait
// for it: the process never ends between the two.
SRWLOCK making_file = SRWLOCK_INIT;

// Runs in a thread of its own while the run's threads go on: waits until no
// file is between its making and its mark, removes the named file, then
// ends the process with the status that Windows's own handler gives for
// every console event, STATUS_CONTROL_C_EXIT (Wine's handler gives 0).
// TerminateProcess rather than ExitProcess, which would stop the other
// threads wherever they are, then run the libraries' detach code, which may
// wait for a lock one of them held, and flush streams that a signal on
// POSIX systems leaves as they are.
BOOL WINAPI remove_pending_file(DWORD /*event*/)
{
    AcquireSRWLockExclusive(&making_file);
    if (armed.load()) {
        DeleteFileW(pending_name.data());
    }
    static_cast<void>(TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT));
    // Not reached, unless the process could not be ended: then the default
    // handler ends it.
    return FALSE;
}
#else
extern "C" void remove_pending_file(int number)
{
    if (armed.load()) {
        static_cast<void>(::unlink(pending_name.data()));
    }
    // Back to the default action; the signal raised again, blocked until
    // the handler returns, then ends the process with its own status.
    static_cast<void>(std::signal(number, SIG_DFL));
    static_cast<void>(std::raise(number));
}
#endif

} // namespace

void ignore_write_signals()
{
#ifndef _WIN32
    // Ignoring a signal cannot fail for these two; nothing would be done
    // differently if it did.
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
#endif
}

void handle_end_signals()
{
#ifdef _WIN32
    // Nothing is left to do where no handler can be added: a file left
    // behind is what happened without one.
    static_cast<void>(SetConsoleCtrlHandler(remove_pending_file, TRUE));
#else
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = remove_pending_file;
        sigemptyset(&action.sa_mask);
        static_cast<void>(::sigaction(number, &action, nullptr));
    }
#endif
}

void remove_on_end(const std::string& name)
{
    armed.store(false);
#ifdef _WIN32
    const int length = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, pending_name.data(),
                                           static_cast<int>(pending_name.size()));
    if (length <= 0) {
        return;
    }
#else
    if (name.size() >= pending_name.size()) {
        return;
    }
    name.copy(pending_name.data(), name.size());
    pending_name[name.size()] = '\0';
#endif
    armed.store(true);
}

void forget_on_end()
{
    armed.store(false);
}

void hold_end_signals()
{
#ifdef _WIN32
    AcquireSRWLockExclusive(&making_file);
#endif
}

void allow_end_signals()
{
#ifdef _WIN32
    ReleaseSRWLockExclusive(&making_file);
#endif
}
