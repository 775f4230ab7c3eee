#include "platform/error_number.h"

#include <cstring>

std::string error_description(int error)
{
    if (error == 0) {
        return "unknown error";
    }
    // The run-time library's descriptions are the same in every locale.
    return std::strerror(error);
}
