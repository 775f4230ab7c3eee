#include "platform/file_system.h"

#include "platform/file_system_internal.h"

std::string directory_part(const std::string& path)
{
    for (std::size_t at = path.size(); at > 0; --at) {
        if (is_separator(path[at - 1])) {
            return path.substr(0, at);
        }
    }
    return {};
}
