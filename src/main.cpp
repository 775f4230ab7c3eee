#include "platform/program_arguments.h"
#include "run/command_line.h"

#include <string>
#include <vector>

namespace {

// Runs the command line `words`.
int run_words(const std::vector<std::string>& words)
{
    std::vector<const char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    argv.push_back(nullptr);
    return run_command(static_cast<int>(words.size()), argv.data());
}

} // namespace

#ifdef _WIN32
// The wide entry point, so that an argument the ANSI code page cannot hold
// reaches the run intact.
int wmain(int argc, wchar_t** argv)
{
    return run_words(program_arguments(argc, argv));
}
#else
int main(int argc, char** argv)
{
    return run_words(program_arguments(argc, argv));
}
#endif
