// The signals that would end the process for what is only a failed write.
#pragma once

// Ignores SIGXFSZ and SIGPIPE on POSIX systems, so that a write past the
// file size limit fails with EFBIG and a write to a closed pipe with EPIPE,
// each an ordinary write failure the run reports, instead of killing the
// process without a word. Windows has neither signal: nothing to do.
void ignore_write_signals();
