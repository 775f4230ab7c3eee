#include "platform/held_open.h"

#include "platform/error_number_windows.h"

#include <cerrno>
#include <windows.h>

int held_open_or(int error)
{
    if (error == EACCES && error_number_of(GetLastError()) == EBUSY) {
        return EBUSY;
    }
    return error;
}
