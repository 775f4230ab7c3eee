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
// While set, the console handler waits before it ends the process: Windows
// runs it in a thread of its own, which cannot be blocked as a signal can.
std::atomic<bool> held{false};
#else
// The signals that end the process from outside.
constexpr std::array<int, 3> end_signals = {SIGINT, SIGTERM, SIGHUP};

// The signal mask before hold_end_signals, which release_end_signals puts
// back: signals that the process was started with blocked stay blocked.
sigset_t mask_before_hold;
bool holding = false;
#endif

#ifdef _WIN32
// Whether a file is between its making and its mark for removal, or the
// console handler is ending the process, which then makes no more files:
// the handler, in a thread of its own, waits for the mark, so that the
// process does not end between the two.
enum EndState : int { free_to_make, making_file, ending };
std::atomic<int> end_state{free_to_make};
// The longest the handler waits for a mark: a file system that takes longer
// to make a file is not waited for.
constexpr int longest_mark_wait_ms = 1000;

// Runs in a thread of its own while the run's threads go on: waits a moment
// for a file between its making and its mark, removes the named file, then
// ends the process with the status that Windows's own handler gives for
// every console event, STATUS_CONTROL_C_EXIT (Wine's handler gives 0).
// TerminateProcess rather than ExitProcess, which would stop the other
// threads wherever they are, then run the libraries' detach code, which may
// wait for a lock one of them held, and flush streams that a signal on
// POSIX systems leaves as they are.
BOOL WINAPI remove_pending_file(DWORD /*event*/)
{
    // A copy over an older document ends before the process does, however
    // long it takes.
    constexpr DWORD wait_milliseconds = 10;
    while (held.load()) {
        Sleep(wait_milliseconds);
    }
    const ULONGLONG deadline = GetTickCount64() + longest_mark_wait_ms;
    for (;;) {
        int expected = free_to_make;
        if (end_state.compare_exchange_strong(expected, ending) || GetTickCount64() > deadline) {
            break;
        }
        Sleep(1);
    }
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
    for (const int number : end_signals) {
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
    held.store(true);
#else
    if (holding) {
        return;
    }
    sigset_t set;
    sigemptyset(&set);
    for (const int number : end_signals) {
        sigaddset(&set, number);
    }
    // Nothing else can be done where the mask cannot be changed.
    holding = ::pthread_sigmask(SIG_BLOCK, &set, &mask_before_hold) == 0;
#endif
}

void release_end_signals()
{
#ifdef _WIN32
    held.store(false);
#else
    if (holding) {
        holding = false;
        static_cast<void>(::pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr));
    }
#endif
}

void hold_end_while_marking()
{
#ifdef _WIN32
    int expected = free_to_make;
    while (!end_state.compare_exchange_strong(expected, making_file)) {
        // The handler is ending the process.
        Sleep(INFINITE);
    }
#endif
}

void allow_end_after_marking()
{
#ifdef _WIN32
    int expected = making_file;
    static_cast<void>(end_state.compare_exchange_strong(expected, free_to_make));
#endif
}
