/*
 * Turns the argument list into a CommandLine and carries it out: it prints the version, help or a
 * usage problem, or converts the tables and returns the exit status. read_command_line walks the
 * arguments once, handing options to take_option, which passes them on to take_flag or take_value,
 * and collecting the rest as tables. The first problem ends the reading, and its text travels in
 * the CommandLine to run_command, which alone prints it. Conversions start only after the whole
 * line has been accepted, so a bad last argument keeps even the first table from being converted.
 */
#include "run/command_line.h"

#include "platform/binary_file.h"
#include "run/conversion_run.h"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view version_option = "--version";
constexpr std::string_view help_option = "--help";
constexpr std::string_view short_help_option = "-h";
constexpr std::string_view check_option = "--check";
constexpr std::string_view well_formed_option = "--well-formed";
constexpr std::string_view schema_option = "--schema";
constexpr std::string_view bom_option = "--bom";
constexpr std::string_view output_option = "--output";
constexpr std::string_view short_output_option = "-o";
constexpr std::string_view output_directory_option = "--output-dir";
constexpr std::string_view code_page_option = "--code-page";
constexpr std::string_view label_option = "--label";
constexpr std::string_view record_option = "--record";
// After it every argument is a table, even one that begins with '-'.
constexpr std::string_view end_of_options = "--";

// Writes `text` to `stream` in binary mode, so that its CR LF reach the
// console unchanged on every system.
void print(std::FILE* stream, const std::string& text)
{
    set_binary_mode(stream);
    // As with the version line, a console that takes nothing changes no
    // exit status.
    static_cast<void>(std::fwrite(text.data(), 1, text.size(), stream));
    static_cast<void>(std::fflush(stream));
}

// The options that take a value, as the next argument or after '='.
bool takes_value(std::string_view option)
{
    // This list and the branches of take_value have to agree: an option added here alone would
    // reach the last branches there and be read as a label.
    return option == output_option || option == short_output_option ||
           option == output_directory_option || option == code_page_option ||
           option == label_option || option == record_option;
}

// Records `value` of the option `option`, which takes one; false, with the
// problem said, when the value is not one the option takes.
bool take_value(CommandLine& line, std::string_view option, const std::string& value)
{
    RunRequest& run = line.run;
    // combination_problem reads an empty output or output directory as one not given, so an empty
    // value must not get that far. --record= is let through and stores an empty tag.
    if (value.empty() && option != record_option) {
        line.problem = "option " + std::string(option) + " needs a value that is not empty";
        return false;
    }
    if (option == output_option || option == short_output_option) {
        // An option given twice overwrites its earlier value: -o a.xml -o b.xml leaves b.xml.
        run.output = value;
    } else if (option == output_directory_option) {
        run.output_directory = value;
    } else if (option == code_page_option) {
        run.options.code_page = value;
    } else if (option == record_option) {
        run.options.record_tag = value;
    } else if (const std::optional<std::string> label = known_label(value)) {
        // What is stored is the label known_label returns, not the text as typed.
        run.options.label = *label;
    } else {
        line.problem = "--label \"" + value +
                       "\" is no label korvane writes: the labels are UTF-8, windows-1252 and "
                       "windows-1250";
        return false;
    }
    return true;
}

// Records the option `option`, which takes no value; false when it is none.
bool take_flag(CommandLine& line, std::string_view option, bool& help, bool& version)
{
    // Help and version only set the caller's flags here, because a problem later in the line still
    // takes precedence over both.
    if (option == help_option || option == short_help_option) {
        help = true;
    } else if (option == version_option) {
        version = true;
    } else if (option == check_option) {
        line.run.check = true;
    } else if (option == well_formed_option) {
        line.run.options.well_formed = true;
    } else if (option == schema_option) {
        line.run.options.write_schema = true;
    } else if (option == bom_option) {
        line.run.options.write_bom = true;
    } else {
        return false;
    }
    return true;
}

// Makes `line` a usage request. An empty `problem` leaves the text already in `line` standing,
// which is how the more exact message of take_value survives.
CommandLine usage(CommandLine line, std::string problem)
{
    line.request = CommandRequest::usage;
    if (!problem.empty()) {
        line.problem = std::move(problem);
    }
    return line;
}

// Takes the option `argument`, the argument at `at`, with its value after
// '=' or as the next argument (`at` then moves past it); returns the
// problem that keeps it from being taken, nothing when it was. An empty
// problem means that take_value has put it in `line` already.
std::optional<std::string> take_option(CommandLine& line, const std::string& argument, int argc,
                                       const char* const* argv, int& at, bool& help, bool& version)
{
    // Only the first '=' divides, so --output=a=b.xml gives the value a=b.xml. Short options are
    // not divided: -o=a.xml stays whole and is refused as an unknown option.
    const std::size_t equals = argument.find('=');
    const bool long_form = argument.starts_with("--");
    const std::string option =
        long_form && equals != std::string::npos ? argument.substr(0, equals) : argument;
    if (!takes_value(option)) {
        // `option` differs from `argument` only when a value was split off, so a flag with a
        // value, such as --bom=1, is refused before take_flag can set anything.
        if (option != argument || !take_flag(line, option, help, version)) {
            return "unknown option \"" + argument + "\"";
        }
        return std::nullopt;
    }
    std::string value;
    if (option != argument) {
        value = argument.substr(equals + 1);
    } else if (at + 1 < argc && argv[at + 1] != nullptr) {
        // Moving `at` moves the caller's loop too, so the value is not read again as a table. It
        // is taken whatever it begins with: -o - gives "-", and -o --bom names a document "--bom".
        value = argv[++at];
    } else {
        return "option " + option + " needs a value";
    }
    if (!take_value(line, option, value)) {
        // Empty, but still a problem: the caller tests whether the optional holds something, not
        // whether the text does.
        return std::string();
    }
    return std::nullopt;
}

// The problem of options that cannot go together, or with the tables
// named; empty when there is none.
std::string combination_problem(const CommandLine& line)
{
    if (!line.run.output.empty() && !line.run.output_directory.empty()) {
        return "-o names the document, --output-dir its directory: give one of them";
    }
    // No table at all passes, because -o can also name the document of the table that korvane.ini
    // gives.
    if (!line.run.output.empty() && line.tables.size() > 1) {
        return "-o names one document, and " + std::to_string(line.tables.size()) +
               " tables are named: use --output-dir for several";
    }
    return {};
}

} // namespace

// Reads from argv[1] on, as argv[0] is the program's own name. Options and tables may be mixed,
// and an option holds for all tables wherever it stands: in a.dbf --bom b.dbf it applies to both.
CommandLine read_command_line(int argc, const char* const* argv)
{
    CommandLine line;
    bool help = false;
    bool version = false;
    bool options_ended = false;
    for (int at = 1; at < argc && argv[at] != nullptr; ++at) {
        const std::string argument = argv[at];
        // Tested before front(), which must not be called on an empty string. An empty option
        // value does not come here, since take_option has already moved past it.
        if (argument.empty()) {
            return usage(line, "a table's name is empty");
        }
        // A lone "-" also counts as an option here and is refused as unknown, unless it follows
        // "--".
        if (options_ended || argument.front() != '-') {
            line.tables.push_back(argument);
        } else if (argument == end_of_options) {
            options_ended = true;
        } else if (const std::optional<std::string> problem =
                       take_option(line, argument, argc, argv, at, help, version)) {
            return usage(line, *problem);
        }
    }
    if (const std::string problem = combination_problem(line); !problem.empty()) {
        return usage(line, problem);
    }
    // Reached only when every argument was taken and the options fit together, so --help beside an
    // unknown option still ends as a usage problem. With both flags set, help wins.
    if (help) {
        line.request = CommandRequest::help;
    } else if (version) {
        line.request = CommandRequest::version;
    }
    // Set once all tables are known, so that each copy run_command makes of the request carries
    // it. It is false for one table and for none.
    line.run.one_of_several = line.tables.size() > 1;
    return line;
}

// The line end is spelled out as CR LF because print writes in binary mode, where nothing adds the
// CR.
std::string version_text()
{
    return std::string("korvane ") + KORVANE_VERSION + "\r\n";
}

std::string help_text()
{
    // Nothing ties this text to the options above: a new or changed option has to be entered here
    // by hand, and in the shorter list of usage_text.
    return "Usage: korvane [OPTIONS] TABLE...\r\n"
           "       korvane [OPTIONS]\r\n"
           "\r\n"
           "Converts each dBASE table named into one XML document beside it (Kunden.dbf\r\n"
           "gives Kunden.xml), one after another, without reading korvane.ini; a name\r\n"
           "without extension gets .dbf. Without a table it converts the table that\r\n"
           "korvane.ini in the current directory names, with that file's settings, and\r\n"
           "the options after them. Each table's version line (DBF Typ 3 0x03) goes to\r\n"
           "standard output, each failure to standard error as one line beginning with\r\n"
           "\"korvane: \".\r\n"
           "\r\n"
           "Options (each does what its korvane.ini line does):\r\n"
           "  --well-formed         well-formed XML (the line WELL-FORMED)\r\n"
           "  --code-page NAME      the table's code page there: 850, 1252, UTF-8 (CODEPAGE=)\r\n"
           "  --label LABEL         UTF-8 (with a byte order mark), windows-1252 or\r\n"
           "                        windows-1250, the default (the line UTF-8 or windows-1252)\r\n"
           "  --bom                 a byte order mark before the document\r\n"
           "  --record NAME         the element of each record, RECORD by default (R=)\r\n"
           "  --schema              a schema beside the well-formed document (SCHEMA)\r\n"
           "  -o, --output PATH     the document's name, one table only; - is standard\r\n"
           "                        output, and the version line then goes to standard error\r\n"
           "  --output-dir DIR      each document into DIR\r\n"
           "  --check               say what a run would do, writing nothing\r\n"
           "  --version             print the version and end\r\n"
           "  -h, --help            print this text and end\r\n"
           "\r\n"
           "korvane.ini, one setting a line, keys in any case at the line's start:\r\n"
           "  Kunden.dbf            the table: the text before .dbf, anywhere in the line\r\n"
           "  UTF-8                 the label UTF-8 and a byte order mark\r\n"
           "  windows-1252          the label windows-1252 (without either: windows-1250)\r\n"
           "  R=KUNDE               the record element's name, upper-cased\r\n"
           "  WELL-FORMED           well-formed XML: values decoded, escaped, memos read\r\n"
           "  CODEPAGE=850          the table's code page in that mode\r\n"
           "  SCHEMA                a schema beside the well-formed document\r\n"
           "\r\n"
           "A well-formed UTF-8 document of Kunden.dbf, by korvane.ini:\r\n"
           "  WELL-FORMED\r\n"
           "  Kunden.dbf\r\n"
           "  UTF-8\r\n"
           "or by the command line: korvane --well-formed --label UTF-8 Kunden.dbf\r\n"
           "\r\n"
           "Exit status: 0 the document is whole; 1 no new document (or a failure after\r\n"
           "it); 3 the document is whole and in place, but memo fields could not be read;\r\n"
           "2 the command line was not understood. With several tables, the worst.\r\n"
           "\r\n"
           "The manual: man korvane; on Windows README.txt beside korvane.exe.\r\n";
}

// Follows the line that states the problem, so it stays short and leaves the details to --help.
std::string usage_text()
{
    return "Usage: korvane [OPTIONS] TABLE...\r\n"
           "       korvane            (the table that korvane.ini names)\r\n"
           "Options: --well-formed, --code-page NAME, --label LABEL, --bom, --record NAME,\r\n"
           "--schema, -o PATH, --output-dir DIR, --check, --version, --help.\r\n"
           "korvane --help says more.\r\n";
}

int worse_status(int first, int second)
{
    // The order of badness, least first.
    const auto rank = [](int status) {
        // Success ranks lowest, losses next, and every other status highest. The numbers
        // themselves would mislead: the help text gives 3 for unread memo fields and 1 for no new
        // document, yet 1 is the worse. Between equal ranks the first status stays.
        if (status == exit_success) {
            return 0;
        }
        return status == exit_losses ? 1 : 2;
    };
    return rank(second) > rank(first) ? second : first;
}

int run_command(int argc, const char* const* argv)
{
    CommandLine line = read_command_line(argc, argv);
    switch (line.request) {
    case CommandRequest::version:
        print(stdout, version_text());
        return 0;
    case CommandRequest::help:
        print(stdout, help_text());
        return 0;
    case CommandRequest::usage:
        print(stderr, "korvane: " + line.problem + "\r\n" + usage_text());
        return exit_usage;
    case CommandRequest::run:
        break;
    }
    // Version, help and usage have returned by now, so this runs only ahead of conversions, and
    // once however many tables follow.
    start_runs();
    // Read here alone, for tests and benchmarks: the conversion itself
    // depends on nothing in the environment.
    line.run.workers = forced_worker_plan(std::getenv(workers_variable));
    // The request goes out with no table set, which leaves the choice to korvane.ini.
    if (line.tables.empty()) {
        return run_conversion(line.run, stdout, stderr);
    }
    int status = exit_success;
    for (const std::string& table : line.tables) {
        // Each table gets a fresh copy of the request that differs only in its table; the options
        // and the worker plan are shared.
        RunRequest run = line.run;
        run.table = table;
        // A failed table does not stop the ones after it. Results of 0, 3, 1 and 0 make the status
        // 0, 3, 1 and 1 in turn, so 1 is returned.
        status = worse_status(status, run_conversion(run, stdout, stderr));
    }
    return status;
}
