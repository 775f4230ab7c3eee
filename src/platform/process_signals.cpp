#include "platform/process_signals.h"

#include <csignal>

void ignore_write_signals()
{
#ifndef _WIN32
    // Ignoring a signal cannot fail for these two; nothing would be done
    // differently if it did.
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
#endif
}
