#include "platform/process_signals.h"

#include <array>
#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// The one piece of state shared with a signal handler, and so the one that
// cannot be passed as an argument: the names of the new files to remove,
// one per slot, kept ready for the handler, which may call nothing that
// allocates. A slot's name is written only while its `armed` is false, and
// the handler reads it only while it is true.
// PATH_MAX of Linux: a longer name cannot be opened as one.
std::array<std::array<char, 4096>, end_removal_slots> pending_names{};
std::array<std::atomic<bool>, end_removal_slots> armed{};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may read it");
// The signals that end the process from outside.
constexpr std::array<int, 3> end_signals = {SIGINT, SIGTERM, SIGHUP};

// The signal mask before hold_end_signals, which release_end_signals puts
// back: signals that the process was started with blocked stay blocked.
sigset_t mask_before_hold;
bool holding = false;

extern "C" void remove_pending_file(int number)
{
    for (std::size_t slot = 0; slot < end_removal_slots; ++slot) {
        if (armed[slot].load()) {
            static_cast<void>(::unlink(pending_names[slot].data()));
        }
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

void remove_on_end(std::size_t slot, const std::string& name)
{
    armed[slot].store(false);
    std::array<char, 4096>& pending = pending_names[slot];
    if (name.size() >= pending.size()) {
        return;
    }
    name.copy(pending.data(), name.size());
    pending[name.size()] = '\0';
    armed[slot].store(true);
}

void forget_on_end(std::size_t slot)
{
    armed[slot].store(false);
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
