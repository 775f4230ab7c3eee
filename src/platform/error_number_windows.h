// The error numbers that the Windows parts of the seam give for the system's
// own error codes, written once for all of them.
#pragma once

// Returns the error number for `error`, a code of the system's last error
// (GetLastError, a DWORD): EBUSY when another program holds the file open
// without sharing it or has locked the part being written (a sharing or lock
// violation), the run-time library's own number for the others it knows,
// EIO for any other.
[[nodiscard]] int error_number_of(unsigned long error);
