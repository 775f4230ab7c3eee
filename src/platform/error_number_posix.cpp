#include "platform/error_number.h"

#include <clocale>
#include <cstring>
#include <locale.h>

std::string error_description(int error)
{
    if (error == 0) {
        return "unknown error";
    }
    // strerror follows LC_MESSAGES, which a settings line may have chosen.
    const locale_t plain = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (plain == static_cast<locale_t>(nullptr)) {
        return std::strerror(error);
    }
    std::string text = ::strerror_l(error, plain);
    ::freelocale(plain);
    return text;
}
