/*
 * Copies each argument into a string of its own, its bytes unchanged.
 */
#include "platform/program_arguments.h"

std::vector<std::string> program_arguments(int argc, char** argv)
{
    std::vector<std::string> words;
    for (int at = 0; at < argc && argv[at] != nullptr; ++at) {
        words.emplace_back(argv[at]);
    }
    return words;
}
