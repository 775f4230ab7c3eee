/*
 * Counts EDQUOT as well as ENOSPC, where the platform defines it.
 */
#include "platform/error_number.h"

bool is_out_of_room(int error)
{
#ifdef EDQUOT
    if (error == EDQUOT) {
        return true;
    }
#endif
    return error == ENOSPC;
}
