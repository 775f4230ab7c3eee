#include "platform/held_open.h"

int held_open_or(int error)
{
    return error;
}
