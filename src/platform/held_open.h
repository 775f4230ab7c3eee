// Tells a file that another program holds open from one the user may not
// open: on Windows both reach the run-time library's callers as EACCES.
#pragma once

// Returns EBUSY when the open that just failed with `error` was refused
// because another program holds the file open without sharing it (Windows:
// a sharing or lock violation as the system's last error), else `error`.
// Call it right after the failed open, before any other system call.
[[nodiscard]] int held_open_or(int error);
