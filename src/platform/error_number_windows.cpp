#include "platform/error_number_windows.h"
#include "platform/error_number.h"

#include <cstring>
#include <windows.h>

// DWORD, the type of the system's error codes, is the header's unsigned long.
static_assert(sizeof(DWORD) == sizeof(unsigned long));

std::string error_description(int error)
{
    if (error == 0) {
        return "unknown error";
    }
    // The run-time library's descriptions are the same in every locale.
    return std::strerror(error);
}

int error_number_of(unsigned long error)
{
    switch (error) {
    // The run-time library gives EACCES for both, the same as for a missing
    // permission; the seam's callers tell a file in use apart by EBUSY.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}
