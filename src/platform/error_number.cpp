#include "platform/error_number.h"

#include <cstring>

#ifndef _WIN32
#include <clocale>
#include <locale.h>
#endif

std::string error_description(int error)
{
    if (error == 0) {
        return "unknown error";
    }
#ifdef _WIN32
    // The run-time library's descriptions are the same in every locale.
    return std::strerror(error);
#else
    // strerror follows LC_MESSAGES, which a settings line may have chosen.
    const locale_t plain = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (plain == static_cast<locale_t>(nullptr)) {
        return std::strerror(error);
    }
    std::string text = ::strerror_l(error, plain);
    ::freelocale(plain);
    return text;
#endif
}

bool is_out_of_room(int error)
{
#ifdef EDQUOT
    if (error == EDQUOT) {
        return true;
    }
#endif
    return error == ENOSPC;
}
