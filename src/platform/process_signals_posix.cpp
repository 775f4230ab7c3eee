#include "platform/process_signals.h"

#include <array>
#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// The one piece of state shared with a signal handler, and so the one that
// cannot be passed as an argument: the name of the new file to remove,
// kept ready for the handler, which may call nothing that allocates. It is
// written only while `armed` is false, and the handler reads it only while
// `armed` is true.
// PATH_MAX of Linux: a longer name cannot be opened as one.
std::array<char, 4096> pending_name{};
std::atomic<bool> armed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may read it");
// The signals that end the process from outside.
constexpr std::array<int, 3> end_signals = {SIGINT, SIGTERM, SIGHUP};

// The signal mask before hold_end_signals, which release_end_signals puts
// back: signals that the process was started with blocked stay blocked.
sigset_t mask_before_hold;
bool holding = false;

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

} // namespace

void ignore_write_signals()
{
    // Ignoring a signal cannot fail for these two; nothing would be done
    // differently if it did.
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

void handle_end_signals()
{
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
}

void remove_on_end(const std::string& name)
{
    armed.store(false);
    if (name.size() >= pending_name.size()) {
        return;
    }
    name.copy(pending_name.data(), name.size());
    pending_name[name.size()] = '\0';
    armed.store(true);
}

void forget_on_end()
{
    armed.store(false);
}

void hold_end_signals()
{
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
}

void release_end_signals()
{
    if (holding) {
        holding = false;
        static_cast<void>(::pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr));
    }
}

void hold_end_while_marking() {}

void allow_end_after_marking() {}
