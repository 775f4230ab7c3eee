/*
 * Turns each wide argument into UTF-8 through utf8_name, ending at argc or a null pointer.
 */
#include "platform/program_arguments.h"

#include "platform/system_name_windows.h"

std::vector<std::string> program_arguments(int argc, wchar_t** argv)
{
    std::vector<std::string> words;
    for (int at = 0; at < argc && argv[at] != nullptr; ++at) {
        words.push_back(utf8_name(argv[at]));
    }
    return words;
}
