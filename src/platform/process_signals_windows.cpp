#include "platform/process_signals.h"

#include "platform/system_name_windows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <windows.h>

namespace {

// The one piece of state shared with a signal handler, and so the one that
// cannot be passed as an argument: the names of the new files to remove,
// one per slot, kept ready for the handler, which may call nothing that
// allocates. A slot's name is written only while its `armed` is false, and
// the handler reads it only while it is true.
// The wide functions take names of up to 32,767 characters.
std::array<std::array<wchar_t, 32768>, end_removal_slots> pending_names{};
std::array<std::atomic<bool>, end_removal_slots> armed{};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may read it");
// While set, the console handler waits before it ends the process: Windows
// runs it in a thread of its own, which cannot be blocked as a signal can.
std::atomic<bool> held{false};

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
    for (std::size_t slot = 0; slot < end_removal_slots; ++slot) {
        if (armed[slot].load()) {
            DeleteFileW(pending_names[slot].data());
        }
    }
    static_cast<void>(TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT));
    // Not reached, unless the process could not be ended: then the default
    // handler ends it.
    return FALSE;
}

} // namespace

void ignore_write_signals() {}

void handle_end_signals()
{
    // Nothing is left to do where no handler can be added: a file left
    // behind is what happened without one.
    static_cast<void>(SetConsoleCtrlHandler(remove_pending_file, TRUE));
}

void remove_on_end(std::size_t slot, const std::string& name)
{
    armed[slot].store(false);
    std::array<wchar_t, 32768>& pending = pending_names[slot];
    // The name the file was made under, long names and UTF-8 ones alike.
    const std::wstring wide = system_name(name);
    if (wide.size() >= pending.size()) {
        return;
    }
    std::copy(wide.begin(), wide.end(), pending.begin());
    pending[wide.size()] = L'\0';
    armed[slot].store(true);
}

void forget_on_end(std::size_t slot)
{
    armed[slot].store(false);
}

void hold_end_signals()
{
    held.store(true);
}

void release_end_signals()
{
    held.store(false);
}

void hold_end_while_marking()
{
    int expected = free_to_make;
    while (!end_state.compare_exchange_strong(expected, making_file)) {
        // The handler is ending the process.
        Sleep(INFINITE);
    }
}

void allow_end_after_marking()
{
    int expected = making_file;
    static_cast<void>(end_state.compare_exchange_strong(expected, free_to_make));
}
