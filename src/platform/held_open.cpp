#include "platform/held_open.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

int held_open_or(int error)
{
#ifdef _WIN32
    const DWORD last = GetLastError();
    if (error == EACCES && (last == ERROR_SHARING_VIOLATION || last == ERROR_LOCK_VIOLATION)) {
        return EBUSY;
    }
#endif
    return error;
}
