#include "run/command_line.h"

#include "platform/binary_file.h"
#include "run/conversion_run.h"

#include <string_view>

namespace {

constexpr std::string_view version_option = "--version";
constexpr std::string_view help_option = "--help";

// Writes `text` to standard output in binary mode, so that its CR LF reach
// the console unchanged on every system.
void print(const std::string& text)
{
    set_binary_mode(stdout);
    // As with the version line, a console that takes nothing changes no
    // exit status.
    static_cast<void>(std::fwrite(text.data(), 1, text.size(), stdout));
    static_cast<void>(std::fflush(stdout));
}

} // namespace

CommandRequest command_request(int argc, const char* const* argv)
{
    if (argc != 2 || argv[1] == nullptr) {
        return CommandRequest::run;
    }
    const std::string_view argument = argv[1];
    if (argument == version_option) {
        return CommandRequest::version;
    }
    if (argument == help_option) {
        return CommandRequest::help;
    }
    return CommandRequest::run;
}

std::string version_text()
{
    return std::string("korvane ") + KORVANE_VERSION + "\r\n";
}

std::string help_text()
{
    return "Usage: korvane\r\n"
           "\r\n"
           "Converts one dBASE table into one XML document. korvane takes no arguments:\r\n"
           "it reads korvane.ini in the current directory, whose line such as Kunden.dbf\r\n"
           "names the table, prints the table's version line (DBF Typ 3 0x03) and writes\r\n"
           "the document beside the table (Kunden.xml). On failure it prints one line\r\n"
           "beginning with \"korvane: \" on standard error and ends with exit status 1.\r\n"
           "\r\n"
           "  korvane --version   print the version and end\r\n"
           "  korvane --help      print this text and end\r\n"
           "\r\n"
           "The manual: man korvane; on Windows README.txt beside korvane.exe.\r\n";
}

int run_command(int argc, const char* const* argv)
{
    switch (command_request(argc, argv)) {
    case CommandRequest::version:
        print(version_text());
        return 0;
    case CommandRequest::help:
        print(help_text());
        return 0;
    case CommandRequest::run:
        break;
    }
    return run_conversion();
}
