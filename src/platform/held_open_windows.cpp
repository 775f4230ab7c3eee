#include "platform/held_open.h"

#include <cerrno>
#include <windows.h>

int held_open_or(int error)
{
    const DWORD last = GetLastError();
    if (error == EACCES && (last == ERROR_SHARING_VIOLATION || last == ERROR_LOCK_VIOLATION)) {
        return EBUSY;
    }
    return error;
}
